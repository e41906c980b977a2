#pragma once

#include <QPointF>
#include <QRectF>
#include <functional>
#include <optional>

#include "app/screens/chat/dm_message_parts.h"

namespace nestova {

// What a pointer does on one update row of a channel, kept apart from the widgets that draw the
// row: a press held for half a second inside the card's rounded area opens the update's options,
// and on an admin's timeline a sideways drag past the swipe threshold answers the update (the
// row follows the drag by `offset`). A plain tap does nothing here; the parts inside the card
// (links, a poll's buttons) keep their own taps.
class ChannelRowGestures {
public:
    static constexpr qint64 kLongPressMs = 500;
    static constexpr double kRadius = 18;
    static constexpr double kSlop = 8;

    ChannelRowGestures(bool swipeToReply, std::function<void()> onReply, std::function<void()> onLongPress);

    // A left press at `at`, in the row's coordinates; `card` is the card's rectangle there.
    void press(QPointF at, QRectF card, qint64 nowMs);
    // A move with the button held; true while the row is being dragged sideways.
    bool move(QPointF at);
    // The release; true when the gesture took it (a drag's end or a long press), so that the
    // part under the pointer must not see it as a tap.
    bool release(QPointF at, qint64 nowMs);
    // A context menu (right click, menu key) inside the card opens the options at once.
    bool contextMenu(QPointF at, QRectF card);
    void cancel();

    bool swipes() const { return m_swipe.has_value(); }
    bool dragging() const { return m_dragging; }
    double offset() const { return m_swipe ? m_swipe->offset() : 0; }
    // Whether `at` lies inside the card's rounded rectangle.
    static bool inCard(QPointF at, QRectF card);

private:
    std::optional<DmSwipeReply> m_swipe;
    std::function<void()> m_onLongPress;
    std::optional<qint64> m_pressedAt;
    QPointF m_pressPos;
    QPointF m_lastPos;
    bool m_dragging = false;
};

} // namespace nestova
