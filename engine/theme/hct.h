#pragma once

#include <QRgb>

#include "engine/engine_export.h"

namespace nestova {

// A colour in the HCT space (CAM16 hue and chroma, CIE L* tone), the space in which the
// Material 3 tonal palettes are built.
class NESTOVA_ENGINE_EXPORT Hct {
public:
    static Hct fromArgb(QRgb argb);
    // The sRGB colour closest to the given hue, chroma and tone; chroma is reduced when the
    // combination lies outside sRGB. Fully opaque.
    static QRgb solve(double hue, double chroma, double tone);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    double tone() const { return m_tone; }
    QRgb argb() const { return m_argb; }

private:
    double m_hue = 0;
    double m_chroma = 0;
    double m_tone = 0;
    QRgb m_argb = 0;
};

} // namespace nestova
