/*
 * Draws a rounded pill with an icon and a count, and runs one of two callbacks when it is used.
 * Painting, the size hint and the count's press area share the same paddings, so a change to one
 * constant moves all three. A mouse release picks the callback by position, while the keyboard
 * reaches only the main one.
 */
#include "app/widgets/moment_action_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "app/config/campus_palette.h"
#include "engine/app_fonts.h"

namespace nestova {

namespace {

constexpr int kPillPadding = 14;
constexpr int kPillGap = 6;

// Used for both measuring and painting, so the width in sizeHint fits the text that is drawn.
QFont countFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPixelSize(14);
    font.setBold(true);
    return font;
}

} // namespace

MomentActionButton::MomentActionButton(QString label, QString icon, QString countText, bool active,
                                       std::function<void()> onPressed, std::function<void()> onCountPressed,
                                       QWidget *parent)
    : QWidget(parent), m_label(std::move(label)), m_icon(std::move(icon)), m_countText(std::move(countText)),
      m_active(active), m_onPressed(std::move(onPressed)), m_onCountPressed(std::move(onCountPressed))
{
    // The label is not painted; it is available only as the tooltip and to screen readers.
    setToolTip(m_label);
    setAccessibleName(m_label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setMinimumSize(kMinimumSize);
}

QSize MomentActionButton::sizeHint() const
{
    const int text = QFontMetrics(countFont(this)).horizontalAdvance(m_countText);
    // A text 20 pixels wide needs 14 * 2 + 22 + 6 + 20 = 76 pixels; with no text the sum is 56 and
    // the minimum of 64 applies.
    return QSize(std::max(kMinimumSize.width(), kPillPadding * 2 + kIconSize + kPillGap + text), kMinimumSize.height());
}

QRect MomentActionButton::countRect() const
{
    // Begins 4 pixels before the text, at 14 + 22 + 6 - 4 = 38, and runs to the right edge over
    // the full height, which makes a short count easier to hit.
    const int left = kPillPadding + kIconSize + kPillGap - 4;
    return QRect(left, 0, std::max(0, width() - left), height());
}

void MomentActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = QColor::fromRgba(CampusPalette::of(this).onMedia());
    QColor fill = ink;
    // The stronger fill is the only sign of keyboard focus.
    fill.setAlphaF(hasFocus() ? 0.28 : 0.16);
    QPainterPath pill;
    // At a height of 48 the pill is 40 tall with a radius of 20; the 4 pixel strips above and
    // below it still take presses.
    pill.addRoundedRect(QRectF(rect()).adjusted(0, 4, 0, -4), (height() - 8) / 2.0, (height() - 8) / 2.0);
    painter.fillPath(pill, fill);
    const QColor iconColour = m_active ? QColor::fromRgba(kActiveColour) : ink;
    painter.drawPixmap(kPillPadding, (height() - kIconSize) / 2, AppFonts::icon(m_icon, iconColour, kIconSize).pixmap(kIconSize));
    painter.setFont(countFont(this));
    painter.setPen(ink);
    painter.drawText(QRect(kPillPadding + kIconSize + kPillGap, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     m_countText);
}

void MomentActionButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Acting on release lets the user back out by dragging off the button before letting go.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The action may close the viewer that holds this button.
    if (m_onCountPressed && countRect().contains(event->position().toPoint())) {
        // Runs a local copy, because destroying the button would destroy the stored function while
        // it is executing. Nothing after the call may touch a member.
        auto action = m_onCountPressed;
        action();
    } else if (m_onPressed) {
        auto action = m_onPressed;
        action();
    }
}

void MomentActionButton::keyPressEvent(QKeyEvent *event)
{
    // Without a main action these keys go on to the base class like any other key.
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_onPressed) {
        event->accept();
        auto action = m_onPressed;
        action();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace nestova
