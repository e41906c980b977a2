// Registration operations of the platform plugins the Windows host links. Each plugin library
// exports one; these are stand-ins that only register with the engine, until the plugins have
// Windows builds of their own.
#pragma once

#include "embedder/nestova_embedder.h"

#ifdef NESTOVA_PLUGINS_BUILD
#define NESTOVA_PLUGIN_API __declspec(dllexport)
#else
#define NESTOVA_PLUGIN_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

NESTOVA_PLUGIN_API void AudioPlaybackPluginRegister(NestovaPluginRegistrar registrar);
NESTOVA_PLUGIN_API void ConnectivityPluginRegister(NestovaPluginRegistrar registrar);
NESTOVA_PLUGIN_API void EmojiPickerPluginRegister(NestovaPluginRegistrar registrar);
NESTOVA_PLUGIN_API void FileDialogsPluginRegister(NestovaPluginRegistrar registrar);
NESTOVA_PLUGIN_API void SecureStoragePluginRegister(NestovaPluginRegistrar registrar);
NESTOVA_PLUGIN_API void GeolocationPluginRegister(NestovaPluginRegistrar registrar);
NESTOVA_PLUGIN_API void VideoNativeLibrariesPluginRegister(NestovaPluginRegistrar registrar);
NESTOVA_PLUGIN_API void PermissionsPluginRegister(NestovaPluginRegistrar registrar);
NESTOVA_PLUGIN_API void UrlLauncherPluginRegister(NestovaPluginRegistrar registrar);
NESTOVA_PLUGIN_API void VideoOutputPluginRegister(NestovaPluginRegistrar registrar);

#ifdef __cplusplus
}
#endif
