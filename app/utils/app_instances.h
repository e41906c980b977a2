#pragma once

// The root of the app's shared instances is the engine's, so that the engine's app-wide
// instances (the lifecycle) end with the app's.
#include "engine/app_instances.h"
