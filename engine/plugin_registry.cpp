/*
 * Gives callers one shared registry, created on the first call.
 */
#include "engine/plugin_registry.h"

namespace nestova {

PluginRegistry &PluginRegistry::instance()
{
    static PluginRegistry registry;
    return registry;
}

} // namespace nestova
