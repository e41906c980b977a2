#pragma once

#include "engine/theme/material_theme.h"

namespace nestova {

// Gives a theme that did not come from the catalogue the client's house look; a catalogue theme
// is returned unchanged. Applying it twice gives what applying it once gives.
MaterialTheme polishCampusTheme(const MaterialTheme &theme);

} // namespace nestova
