#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

#include "engine/engine_export.h"

namespace nestova {

// The composition root of the app's shared instances (the plain and account stores, the theme
// service, the deletion events, the live connection, the unread counters, the app's lifecycle):
// `X::shared()` reads from the root in force. The app's entry point makes one that lives as long
// as its root view, which the host destroys before its QApplication; tests make their own.
// Nothing shared outlives the root that made it, and no view outlives the root: a destructor
// never calls `X::shared()` (what it needs at the end, it kept from its construction).
//
// An instance is made on first use, so one that uses another in its constructor is made after
// it; the root destroys them in the reverse order, dependents first. Roots nest (a test's root
// over the process's) and must end in the reverse order of their making. It lives in the engine
// so that every layer, the engine's own app-wide instances included, can register into it; it
// knows none of the types it holds.
class NESTOVA_ENGINE_EXPORT AppInstances {
public:
    AppInstances();
    ~AppInstances();
    AppInstances(const AppInstances &) = delete;
    AppInstances &operator=(const AppInstances &) = delete;

    // The root in force; fails (std::logic_error) when none was made.
    static AppInstances &current();
    static bool exists();
    // Makes a root that `owner` destroys with itself (the app's root view), after every other
    // child of `owner`: the widget tree is torn down while the instances it uses still stand.
    static void attachTo(QObject *owner);

    // The instance of T in this root, made by `make` on first use.
    template<class T>
    std::shared_ptr<T> shared(const std::function<std::shared_ptr<T>()> &make)
    {
        if (auto found = find<T>())
            return found;
        std::shared_ptr<T> made = make();
        // `make` may have made T itself meanwhile (through another instance): keep the first.
        if (auto found = find<T>())
            return found;
        m_entries.push_back({std::type_index(typeid(T)), made});
        return made;
    }
    template<class T>
    std::shared_ptr<T> shared()
    {
        return shared<T>([] { return std::make_shared<T>(); });
    }

    template<class T>
    std::shared_ptr<T> find() const
    {
        for (const auto &entry : m_entries) {
            if (entry.type == std::type_index(typeid(T)))
                return std::static_pointer_cast<T>(entry.instance);
        }
        return {};
    }

    // How many instances the root holds now.
    std::size_t size() const { return m_entries.size(); }

    // Drops the instance of T, so that the next use makes a fresh one (tests).
    template<class T>
    void reset()
    {
        std::shared_ptr<void> dropped;
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->type == std::type_index(typeid(T))) {
                dropped = std::move(it->instance);
                m_entries.erase(it);
                break;
            }
        }
        // Destroyed here, after the entry left the root, so that its destructor may use the root.
        dropped.reset();
    }

    // Puts `instance` in place of the instance of T (tests).
    template<class T>
    void set(std::shared_ptr<T> instance)
    {
        reset<T>();
        if (instance)
            m_entries.push_back({std::type_index(typeid(T)), std::move(instance)});
    }

    // Destroys every instance, the last made first.
    void clear();

private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> instance;
    };
    std::vector<Entry> m_entries;
    AppInstances *m_previous = nullptr;
};

} // namespace nestova
