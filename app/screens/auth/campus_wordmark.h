#pragma once

#include "app/widgets/app_wordmark.h"

namespace nestova {

// The wordmark of the sign-in pages: the app's wordmark, or its light variant (white and pale
// blue) for the brand panel's coloured background.
class CampusWordmark : public AppWordmark {
    Q_OBJECT
public:
    static constexpr QRgb kLightLeading = 0xFFFFFFFF;
    static constexpr QRgb kLightTrailing = 0xFFB8CAFF;

    explicit CampusWordmark(bool light = false, double size = 24, QWidget *parent = nullptr);

    bool isLight() const { return m_light; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_light;
};

} // namespace nestova
