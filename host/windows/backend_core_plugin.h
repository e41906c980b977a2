#pragma once

#include "embedder/nestova_embedder.h"

// The backend-core plugin is part of the program itself. The backend's desktop client library
// has no Windows build here, so the plugin registers and answers nothing yet.
void BackendCorePluginRegister(NestovaPluginRegistrar registrar);
