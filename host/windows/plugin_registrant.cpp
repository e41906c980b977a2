/*
 * Walks one constant table and gives each plugin's register function a registrar that the engine
 * hands out under that plugin's own name. Row order is registration order, so inserting or moving
 * a row changes what is already registered when later plugins run.
 */
#include "plugin_registrant.h"

#include "backend_core_plugin.h"
#include "plugins/stand_in_plugins.h"

namespace {

struct Plugin {
    const char *registrar_name;
    void (*register_with)(NestovaPluginRegistrar);
};

// The compiler cannot tell whether a name belongs to the function beside it.
constexpr Plugin kPlugins[] = {
    {"AudioPlaybackPlugin", AudioPlaybackPluginRegister},
    {"ConnectivityPlugin", ConnectivityPluginRegister},
    {"EmojiPickerPlugin", EmojiPickerPluginRegister},
    {"FileDialogsPlugin", FileDialogsPluginRegister},
    {"BackendCorePlugin", BackendCorePluginRegister},
    {"SecureStoragePlugin", SecureStoragePluginRegister},
    {"GeolocationPlugin", GeolocationPluginRegister},
    {"VideoNativeLibrariesPlugin", VideoNativeLibrariesPluginRegister},
    {"PermissionsPlugin", PermissionsPluginRegister},
    {"UrlLauncherPlugin", UrlLauncherPluginRegister},
    {"VideoOutputPlugin", VideoOutputPluginRegister},
};

} // namespace

void RegisterAllPlugins(NestovaEngine engine)
{
    for (const Plugin &plugin : kPlugins)
        plugin.register_with(NestovaEngineGetRegistrar(engine, plugin.registrar_name));
}
