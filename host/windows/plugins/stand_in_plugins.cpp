/*
 * Each function adds one fixed plugin name to the registrar it is given and does nothing else.
 * NESTOVA_PLUGINS_BUILD has to be defined before the header is included, because it turns the
 * declarations into dllexport, while code without it gets dllimport. The host tests compare these
 * names letter by letter with what the engine recorded, so renaming one here means changing the
 * expected list there too.
 */
#define NESTOVA_PLUGINS_BUILD
#include "plugins/stand_in_plugins.h"

extern "C" {

void AudioPlaybackPluginRegister(NestovaPluginRegistrar registrar) { NestovaPluginRegistrarAddPlugin(registrar, "audio_playback"); }
void ConnectivityPluginRegister(NestovaPluginRegistrar registrar) { NestovaPluginRegistrarAddPlugin(registrar, "connectivity"); }
void EmojiPickerPluginRegister(NestovaPluginRegistrar registrar) { NestovaPluginRegistrarAddPlugin(registrar, "emoji_picker"); }
void FileDialogsPluginRegister(NestovaPluginRegistrar registrar) { NestovaPluginRegistrarAddPlugin(registrar, "file_dialogs"); }
void SecureStoragePluginRegister(NestovaPluginRegistrar registrar) { NestovaPluginRegistrarAddPlugin(registrar, "secure_storage"); }
void GeolocationPluginRegister(NestovaPluginRegistrar registrar) { NestovaPluginRegistrarAddPlugin(registrar, "geolocation"); }
void VideoNativeLibrariesPluginRegister(NestovaPluginRegistrar registrar) { NestovaPluginRegistrarAddPlugin(registrar, "video_native_libraries"); }
void PermissionsPluginRegister(NestovaPluginRegistrar registrar) { NestovaPluginRegistrarAddPlugin(registrar, "permissions"); }
void UrlLauncherPluginRegister(NestovaPluginRegistrar registrar) { NestovaPluginRegistrarAddPlugin(registrar, "url_launcher"); }
void VideoOutputPluginRegister(NestovaPluginRegistrar registrar) { NestovaPluginRegistrarAddPlugin(registrar, "video_output"); }

} // extern "C"
