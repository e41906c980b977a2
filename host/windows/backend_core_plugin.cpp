/*
 * Records one plugin name on the given registrar, nothing more.
 */
#include "backend_core_plugin.h"

void BackendCorePluginRegister(NestovaPluginRegistrar registrar)
{
    NestovaPluginRegistrarAddPlugin(registrar, "backend_core");
}
