#pragma once

#include "embedder/nestova_embedder.h"

// Registers the platform plugins with `engine`, in a fixed order: later plugins may rely on
// earlier ones.
void RegisterAllPlugins(NestovaEngine engine);
