#pragma once

#include <QRgb>

namespace nestova::brand {

// The brand's own colours, used where a page is drawn in the brand's look whatever the theme
// (the first-run pages, the wordmark).
inline constexpr QRgb kViolet = 0xFF4F3E94;
inline constexpr QRgb kDarkBlue = 0xFF203A70;
inline constexpr QRgb kTeal = 0xFF0F9D8F;
// Their light counterparts, for the brand's marks on dark surfaces.
inline constexpr QRgb kPaleViolet = 0xFFB6A5F1;
inline constexpr QRgb kPaleBlue = 0xFFB8CAFF;

} // namespace nestova::brand
