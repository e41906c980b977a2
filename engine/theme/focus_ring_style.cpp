#include "engine/theme/focus_ring_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOption>

#include "engine/theme/focus_ring.h"

namespace nestova {

namespace {
constexpr qreal kFocusBoxRadius = 4;
constexpr const char *kInstalledKey = "nestovaFocusRingStyle";
} // namespace

FocusRingStyle::FocusRingStyle() : QProxyStyle() { setObjectName(QStringLiteral("nestova-focus-ring")); }

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    if (element != PE_FrameFocusRect || !option) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // As the platform style does, the ring shows once the keyboard moved the focus.
    if (!(option->state & State_KeyboardFocusChange))
        return;
    const auto *button = qobject_cast<const QAbstractButton *>(widget);
    if (button && !qobject_cast<const QCheckBox *>(button) && !qobject_cast<const QRadioButton *>(button)) {
        // The whole control is the button: the ring goes on its outline, not around its label.
        FocusRing::paint(painter, widget);
        return;
    }
    FocusRing::paint(painter, widget, QRectF(option->rect), kFocusBoxRadius);
}

void FocusRingStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // Qt's automatic format would read text that starts like a tag as markup.
    if (auto *label = qobject_cast<QLabel *>(widget); label && label->textFormat() == Qt::AutoText)
        label->setTextFormat(Qt::PlainText);
}

void FocusRingStyle::install()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || app->property(kInstalledKey).toBool())
        return;
    // The style sheet style, when a sheet is already set, wraps the new style as its base.
    QApplication::setStyle(new FocusRingStyle);
    app->setProperty(kInstalledKey, true);
}

} // namespace nestova
