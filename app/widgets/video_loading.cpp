/*
 * Draws a dark loading card centred in the widget, with a wrapped label and pulsing bars. One
 * private function works out the card's rectangle from the label's height; the resize handler uses
 * it to place the label and the paint handler to draw around it, so both must keep the same
 * padding and placeholder offsets. A looping animation stores its value in a shared opacity and
 * asks for a repaint, and painting only reads that opacity.
 */
#include "app/widgets/video_loading.h"

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "app/config/campus_palette.h"
#include "engine/app_fonts.h"
#include "engine/motion.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kFullWidth = 360;
constexpr int kCompactWidth = 240;
constexpr int kPlaceholderNeeds = 320;
constexpr int kPadding = 16;
constexpr QRgb kCard = 0xEB101318;

} // namespace

VideoLoading::VideoLoading(const QString &text, bool compact, QWidget *parent)
    : QWidget(parent), m_compact(compact), m_label(new QLabel(text, this)), m_pulse(new QVariantAnimation(this))
{
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    QFont font = m_label->font();
    font.setPixelSize(compact ? 13 : 15);
    font.setWeight(QFont::DemiBold);
    m_label->setFont(font);
    m_label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ThemeStyle::css(CampusPalette().onMedia())));
    setAccessibleName(text);
    setAttribute(Qt::WA_TranslucentBackground);

    // A stand-in for the shared skeleton pulse: opacity easing between 0.45 and 1.
    m_pulse->setStartValue(0.45);
    m_pulse->setKeyValueAt(0.5, 1.0);
    m_pulse->setEndValue(0.45);
    m_pulse->setDuration(1200);
    // Loops until stopped. The start and end values are equal, so the brightness does not jump
    // where one round meets the next.
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        update();
    });
    // With reduced motion the animation never starts, so the opacity keeps its initial 1.0 and the
    // card is drawn steadily at full strength.
    if (!Motion::reduced())
        m_pulse->start();
}

void VideoLoading::setText(const QString &text)
{
    // An unchanged text returns early, so assistive technology is not told the same status again.
    if (text == m_label->text())
        return;
    m_label->setText(text);
    setAccessibleName(text);
    // Announced as a live region: assistive technology hears the new status.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString VideoLoading::text() const { return m_label->text(); }

// The limit is strict: a full card in a widget exactly 320 px high still has no placeholder.
bool VideoLoading::showsPlaceholder() const { return !m_compact && height() > kPlaceholderNeeds; }

QSize VideoLoading::sizeHint() const { return {m_compact ? kCompactWidth : kFullWidth, m_compact ? 72 : 120}; }

// Heights add up from the padding, the wrapped label, a 12 px gap and the 4 px bars. In the full
// form at 360 px, the inner width is 328, so the placeholder adds 328 * 9 / 16 = 184 plus a 14 px
// gap. Both sides are capped by the widget's own size.
QRect VideoLoading::cardRect() const
{
    const int width = std::min(this->width(), m_compact ? kCompactWidth : kFullWidth);
    const int inner = width - 2 * kPadding;
    int height = kPadding + m_label->heightForWidth(inner) + 12 + 4 + kPadding;
    if (showsPlaceholder())
        height += inner * 9 / 16 + 14;
    height = std::min(height, this->height());
    return QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void VideoLoading::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect card = cardRect();
    const int inner = card.width() - 2 * kPadding;
    int top = card.top() + kPadding;
    // Must match the height added in cardRect(), or the label would overlap the placeholder.
    if (showsPlaceholder())
        top += inner * 9 / 16 + 14;
    m_label->setGeometry(card.left() + kPadding, top, inner, m_label->heightForWidth(inner));
}

void VideoLoading::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect();
    painter.setPen(Qt::NoPen);
    // fromRgba keeps the alpha byte 0xEB (235 of 255); building a QColor straight from the QRgb
    // would make the card opaque.
    painter.setBrush(QColor::fromRgba(kCard));
    painter.drawRoundedRect(card, 16, 16);

    const int inner = card.width() - 2 * kPadding;
    QColor pulse(255, 255, 255);
    pulse.setAlphaF(0.16 * m_opacity);
    if (showsPlaceholder()) {
        const QRect placeholder(card.left() + kPadding, card.top() + kPadding, inner, inner * 9 / 16);
        painter.setBrush(pulse);
        painter.drawRoundedRect(placeholder, 10, 10);
        painter.setPen(QColor(255, 255, 255, int(200 * m_opacity)));
        painter.setFont(AppFonts::iconFont(40));
        painter.drawText(placeholder, Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("play_arrow")));
        painter.setPen(Qt::NoPen);
    }
    // Three pulsing bars, 4 px high, under the text.
    const int barsTop = m_label->geometry().bottom() + 12;
    // At an inner width of 208 the bars are 48 px wide, and with two gaps take 160 px, centred on
    // the card.
    const int barWidth = std::min(48, inner / 4);
    const int gap = 8;
    const int left = card.center().x() - (3 * barWidth + 2 * gap) / 2;
    painter.setBrush(pulse.lighter());
    for (int i = 0; i < 3; ++i) {
        QColor bar(255, 255, 255);
        // At full opacity the middle bar reaches alpha 0.60 and the outer two 0.495, so the middle
        // one pulses more strongly.
        bar.setAlphaF(0.25 + 0.35 * m_opacity * (i == 1 ? 1.0 : 0.7));
        painter.setBrush(bar);
        painter.drawRoundedRect(QRect(left + i * (barWidth + gap), barsTop, barWidth, 4), 2, 2);
    }
}

} // namespace nestova
