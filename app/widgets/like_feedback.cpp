/*
 * Plays a short icon animation, started by a counter that the owner changes. setState compares
 * that counter with the last one seen and starts the clock. Each tick asks for a repaint, and
 * paintEvent turns the clock's progress into scale, opacity, shift and rotation through frameAt.
 * While the clock is not running, nothing is drawn.
 */
#include "app/widgets/like_feedback.h"

#include <QPainter>
#include <QtMath>
#include <cmath>

#include "app/utils/clock_animation.h"
#include "engine/app_fonts.h"

namespace nestova {

namespace {

const QColor kBurstRed(0xF4, 0x43, 0x36);

} // namespace

LikeFeedback::LikeFeedback(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
}

LikeFeedback::~LikeFeedback() = default;

void LikeFeedback::setState(int trigger, bool liked)
{
    // Taken before the triggers are compared, so a call with an unchanged trigger still changes
    // the icon that a running burst paints.
    m_liked = liked;
    if (trigger == m_trigger)
        return;
    m_trigger = trigger;
    // The clock is made for the first burst only; until then m_animation is null, which running()
    // and resetState check for.
    if (!m_animation) {
        m_animation = new ClockAnimation(this);
        connect(m_animation, &ClockAnimation::ticked, this, qOverload<>(&QWidget::update));
        connect(m_animation, &ClockAnimation::finished, this, qOverload<>(&QWidget::update));
    }
    m_animation->start(std::chrono::milliseconds(kDurationMs));
    raise();
    update();
}

void LikeFeedback::resetState(int trigger, bool liked)
{
    // Storing the trigger keeps a later setState with the same number from playing.
    m_trigger = trigger;
    m_liked = liked;
    if (m_animation)
        m_animation->stop();
    update();
}

bool LikeFeedback::running() const
{
    return m_animation && m_animation->isRunning();
}

QString LikeFeedback::burstKey() const
{
    if (!running())
        return {};
    return m_liked ? QStringLiteral("likeBurst") : QStringLiteral("unlikeBurst");
}

LikeFeedback::Frame LikeFeedback::frameAt(double t, bool liked)
{
    static const QEasingCurve backOut = cubicBezierCurve(0.175, 0.885, 0.32, 1.275);
    static const QEasingCurve easeOut = cubicBezierCurve(0.25, 0.1, 0.25, 1.0);
    Frame frame{};
    // Grows from 0.4 to 1.25 at t = 0.32, then settles to 1.0 at t = 0.60. Both branches meet at
    // 1.25, so the size does not jump.
    if (t < 0.32)
        frame.scale = 0.4 + 0.85 * backOut.valueForProgress(t / 0.32);
    else
        frame.scale = 1.25 - 0.25 * easeOut.valueForProgress(std::min(1.0, (t - 0.32) / 0.28));
    // Opaque until t = 0.65, then a straight fade: at t = 0.825 the opacity is 0.175 / 0.35 = 0.5.
    frame.opacity = t < 0.65 ? 1.0 : std::clamp((1 - t) / 0.35, 0.0, 1.0);
    frame.shift = liked ? -12 * t : 18 * t;
    // Four full swings that die out towards t = 1; at t = 1/16 the angle is 0.16 * 15/16 = 0.15
    // radians.
    frame.rotation = liked ? 0.0 : std::sin(8 * M_PI * t) * 0.16 * (1 - t);
    return frame;
}

void LikeFeedback::paintEvent(QPaintEvent *)
{
    if (!running())
        return;
    const Frame frame = frameAt(m_animation->progress(), m_liked);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(frame.opacity);
    // The origin goes to the shifted centre first, so that the rotation and scaling below act
    // about the icon's own middle.
    painter.translate(width() / 2.0, height() / 2.0 + frame.shift);
    painter.rotate(qRadiansToDegrees(frame.rotation));
    painter.scale(frame.scale, frame.scale);
    const QString glyph = AppFonts::iconGlyph(m_liked ? QStringLiteral("favorite") : QStringLiteral("heart_broken"));
    painter.setFont(AppFonts::iconFont(kIconSize));
    const QRectF box(-kIconSize / 2.0, -kIconSize / 2.0, kIconSize, kIconSize);
    // A soft shadow: a few offset, faint copies beneath the icon.
    painter.setPen(QColor(0, 0, 0, 18));
    for (int d = 1; d <= 4; ++d)
        painter.drawText(box.translated(0, d), Qt::AlignCenter, glyph);
    painter.setPen(kBurstRed);
    painter.drawText(box, Qt::AlignCenter, glyph);
}

} // namespace nestova
