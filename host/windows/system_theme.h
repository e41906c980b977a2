#pragma once

#include <windows.h>

// Not in every SDK's dwmapi.h.
#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

// Gives `window` a dark title bar when the user chose the dark app theme, a light one when they
// chose the light theme, and leaves it alone when no choice is recorded.
void ApplySystemTheme(HWND window);
