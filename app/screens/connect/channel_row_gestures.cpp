/*
 * Sorts a pointer's press, moves and release into a swipe, a long press or nothing. press() arms
 * the long press inside the card, move() disarms it beyond the slop and may start a drag, and
 * release() ends the drag or measures the hold. No timer runs: the caller passes the time in, and
 * a long press fires on release.
 */
#include "app/screens/connect/channel_row_gestures.h"

#include <QPainterPath>
#include <cmath>

namespace nestova {

ChannelRowGestures::ChannelRowGestures(bool swipeToReply, std::function<void()> onReply, std::function<void()> onLongPress)
    : m_onLongPress(std::move(onLongPress))
{
    // The channel's updates are never the viewer's own rows: they move to the right.
    if (swipeToReply)
        m_swipe.emplace(false, std::move(onReply), m_onLongPress);
}

bool ChannelRowGestures::inCard(QPointF at, QRectF card)
{
    QPainterPath path;
    path.addRoundedRect(card, kRadius, kRadius);
    return path.contains(at);
}

void ChannelRowGestures::press(QPointF at, QRectF card, qint64 nowMs)
{
    m_dragging = false;
    m_pressPos = m_lastPos = at;
    m_pressedAt = inCard(at, card) ? std::optional<qint64>(nowMs) : std::nullopt;
}

bool ChannelRowGestures::move(QPointF at)
{
    const QPointF moved = at - m_pressPos;
    // Decided once per press: a move by (6, 6) is about 8.5 long, ends the long press and, not
    // being mainly sideways, rules out a swipe.
    if (!m_dragging && m_pressedAt && QLineF(at, m_pressPos).length() > kSlop) {
        // Any movement ends a long press; a sideways one starts a swipe on admins' rows.
        if (m_swipe && std::abs(moved.x()) > std::abs(moved.y())) {
            m_dragging = true;
            m_lastPos = m_pressPos;
        }
        m_pressedAt.reset();
    }
    if (!m_dragging)
        return false;
    m_swipe->dragBy(at.x() - m_lastPos.x());
    m_lastPos = at;
    return true;
}

bool ChannelRowGestures::release(QPointF, qint64 nowMs)
{
    if (m_dragging) {
        m_dragging = false;
        m_pressedAt.reset();
        m_swipe->end();
        return true;
    }
    // A hold of exactly 500 ms counts; 499 does not.
    const bool longPress = m_pressedAt && nowMs - *m_pressedAt >= kLongPressMs;
    m_pressedAt.reset();
    if (!longPress)
        return false;
    if (m_onLongPress)
        m_onLongPress();
    return true;
}

bool ChannelRowGestures::contextMenu(QPointF at, QRectF card)
{
    if (!inCard(at, card))
        return false;
    // Disarms the press first, so its release cannot open the options again.
    cancel();
    if (m_onLongPress)
        m_onLongPress();
    return true;
}

void ChannelRowGestures::cancel()
{
    if (m_dragging && m_swipe)
        m_swipe->cancel();
    m_dragging = false;
    m_pressedAt.reset();
}

} // namespace nestova
