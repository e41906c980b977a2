#pragma once

#include <QProxyStyle>

#include "engine/engine_export.h"

namespace nestova {

// The application's style: the platform style, with the focus frame drawn by FocusRing. Buttons
// (pill buttons, chips, rows built on QAbstractButton) take the ring on their own rounded
// outline in place of the toolkit's square box inside them; other controls take a ring with
// slightly rounded corners where the toolkit puts its box. The theme's style sheet sits on top.
class NESTOVA_ENGINE_EXPORT FocusRingStyle : public QProxyStyle {
    Q_OBJECT
public:
    FocusRingStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

    // Makes it the application's style, once.
    static void install();
};

} // namespace nestova
