#pragma once

#include <QProxyStyle>

#include "engine/engine_export.h"

namespace nestova {

// The application's style: the platform style, with the focus frame drawn by FocusRing. Buttons
// (pill buttons, chips, rows built on QAbstractButton) take the ring on their own rounded
// outline in place of the toolkit's square box inside them; other controls take a ring with
// slightly rounded corners where the toolkit puts its box. The theme's style sheet sits on top.
// It also makes every label that did not choose a text format show plain text: much of what
// labels show comes from other people (titles, descriptions, answers), and markup in it must
// read as characters, never as a red heading or a local picture. A label that shows markup of
// its own says so with Qt::RichText (and escapes what it did not write).
class NESTOVA_ENGINE_EXPORT FocusRingStyle : public QProxyStyle {
    Q_OBJECT
public:
    FocusRingStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    using QProxyStyle::polish;
    void polish(QWidget *widget) override;

    // Makes it the application's style, once.
    static void install();
};

} // namespace nestova
