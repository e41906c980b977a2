#pragma once

#include <QString>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include "engine/engine_export.h"
#include "engine/platform_exception.h"

namespace nestova {

// The registry of platform plugins. Each platform interface is an abstract class with a
// static `kInterfaceName`; a plugin provides one implementation of it, and tests put fakes
// in its place. Looking up an interface nobody provided fails with MissingPluginException.
class NESTOVA_ENGINE_EXPORT PluginRegistry {
public:
    static PluginRegistry &instance();

    template<class Interface>
    void provide(std::shared_ptr<Interface> implementation)
    {
        m_plugins[std::type_index(typeid(Interface))] = std::move(implementation);
    }

    template<class Interface>
    std::shared_ptr<Interface> find() const
    {
        auto it = m_plugins.find(std::type_index(typeid(Interface)));
        if (it == m_plugins.end())
            return {};
        return std::static_pointer_cast<Interface>(it->second);
    }

    template<class Interface>
    Interface &get() const
    {
        auto plugin = find<Interface>();
        if (!plugin)
            throw MissingPluginException(QString::fromLatin1(Interface::kInterfaceName));
        return *plugin;
    }

    template<class Interface>
    void remove()
    {
        m_plugins.erase(std::type_index(typeid(Interface)));
    }

    void clear() { m_plugins.clear(); }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_plugins;
};

// What a plugin's registration function receives.
class NESTOVA_ENGINE_EXPORT PluginRegistrar {
public:
    explicit PluginRegistrar(PluginRegistry &registry, QString pluginName)
        : m_registry(registry), m_pluginName(std::move(pluginName))
    {
    }

    template<class Interface>
    void provide(std::shared_ptr<Interface> implementation)
    {
        m_registry.provide<Interface>(std::move(implementation));
    }

    const QString &pluginName() const { return m_pluginName; }

private:
    PluginRegistry &m_registry;
    QString m_pluginName;
};

// Shorthand for the common lookup.
template<class Interface>
Interface &platform()
{
    return PluginRegistry::instance().get<Interface>();
}

} // namespace nestova
