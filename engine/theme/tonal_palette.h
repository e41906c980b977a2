#pragma once

#include "engine/theme/hct.h"

namespace nestova {

// The colours of one hue and chroma at every tone from 0 (black) to 100 (white).
class TonalPalette {
public:
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    QRgb tone(double tone) const { return Hct::solve(m_hue, m_chroma, tone); }

private:
    double m_hue;
    double m_chroma;
};

} // namespace nestova
