/*
 * Turns a conversation's messages into measured, painted and clickable timeline rows. refresh()
 * compares the screen's messages with the rows of the last call, rebuilds the data of those that
 * differ and emits signals describing the change. messageRowGeometry() derives a row's rectangles
 * from that data and a width; measuring and the row widget share it, so heights and drawing agree.
 * A MessageRowWidget shows one row at a time: bind() makes or borrows child widgets, placeParts()
 * positions them, paintEvent() draws the rest, and the mouse handlers turn presses and drags into
 * replies, actions or opened links.
 */
#include "app/screens/chat/conversation_timeline.h"
#include "app/screens/moments/moment_reply_preview.h"

#include "app/screens/chat/dm_search_text.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QLineF>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/screens/accommodation/application_message.h"
#include "app/screens/chat/chat_invite_card.h"
#include "app/screens/chat/chat_location_card.h"
#include "app/screens/chat/chat_poll.h"
#include "app/screens/chat/shared_listing_preview.h"
#include "app/screens/forum/shared_reel_preview.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/screens/chat/conversation_view.h"
#include "app/screens/chat/message_ticks.h"
#include "app/utils/campus_links.h"
#include "app/utils/chat_days.h"
#include "app/utils/chat_file_kinds.h"
#include "app/utils/chat_location.h"
#include "app/utils/chat_markers.h"
#include "app/utils/iso_time.h"
#include "engine/app_fonts.h"
#include "engine/clock.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kFrameGap = 4;      // above and below the highlight frame
constexpr int kSide = 12;         // between the list's edge and a bubble
constexpr int kPadH = 12;
constexpr int kPadV = 8;
constexpr int kDividerHeight = ChatDateDivider::kHeight;
constexpr int kSenderHeight = 18;
constexpr int kPartGap = 6;
constexpr int kTimelineTimeHeight = 17;
constexpr int kTimeGap = 4;
constexpr int kTimeWidth = 36;
constexpr int kTicksGap = 5;
constexpr int kRetryWidth = 24;
constexpr qint64 kLongPressMs = 500;
// How far a press moves sideways before it becomes a swipe.
constexpr double kSwipeSlop = 6;
// The limit is exclusive: 64 changed rows are still announced one by one, 65 cause a reset.
constexpr long kManyChangedRows = 64;

// The size a card gets before its real height is known; messageRowGeometry() and estimate() prefer
// data.cardHeight once that is above zero. Text and empty bodies have no card and yield an invalid
// QSize, so both callers rule them out first.
QSize cardSize(const MessageRowData &data, int maxWidth)
{
    switch (data.kind) {
    case ChatBodyKind::location:
        return {ChatLocationCard::kWidth, ChatLocationCard::kHeight};
    case ChatBodyKind::groupInvite:
    case ChatBodyKind::channel:
        return {ChatInviteCard::kCompactWidth, ChatInviteCard::kCompactHeight};
    case ChatBodyKind::poll:
        return {ChatPoll::kWidth, ChatPoll::kInitialHeight};
    case ChatBodyKind::reel:
        return {SharedReelPreview::kWidth, SharedReelPreview::kHeight};
    case ChatBodyKind::listing:
        return {SharedListingPreview::kWidth, SharedListingPreview::kLoadingHeight};
    case ChatBodyKind::momentReply:
        return MomentReplyPreview::sizeFor(data.body, maxWidth);
    case ChatBodyKind::application:
        return ApplicationMessage::sizeFor(data.body, maxWidth);
    case ChatBodyKind::text:
    case ChatBodyKind::empty:
        break;
    }
    return {};
}

// Width of the time and what stands right of it. Others' rows need 36; own rows add 5 plus the
// tick icon, and a failed own row adds another 5 + 24 for the retry button. placeParts() relies on
// this same order and these same gaps.
int timeLineWidth(const MessageRowData &data)
{
    int width = kTimeWidth;
    if (data.own)
        width += kTicksGap + MessageTicks::kIconSize;
    if (data.own && data.deliveryStatus == QLatin1String("failed"))
        width += kTicksGap + kRetryWidth;
    return width;
}

} // namespace

// 80% of the list's width, capped at 480: a width of 400 gives 320, while 600 and anything wider
// give 480. A negative width gives 0.
int maxBubbleWidth(int width)
{
    return std::max(0, std::min(int(width * 0.8), 480));
}

QFont messageFont()
{
    QFont font(AppFonts::textFamily());
    font.setPixelSize(15);
    return font;
}

// Breaks the text into lines of the given width, stacks them from y = 0 and returns the total
// height rounded up. Both the measuring code and the painted layout go through here, so they wrap
// alike. The width is raised to at least 1 to keep a very narrow list from asking for empty lines.
int layOutMessageText(QTextLayout &layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return int(std::ceil(y));
}

// Works in two passes. The first walks the contents downwards with cy, relative to the bubble's
// top, and records sizes and offsets; the second knows the widest part, fixes the bubble's width
// and x, and turns the offsets into rectangles in row coordinates. Parts that are absent keep an
// empty rectangle, which the painting code takes as "do not draw".
MessageRowGeometry messageRowGeometry(const MessageRowData &data, int width)
{
    MessageRowGeometry g;
    int y = 0;
    if (data.divider) {
        g.divider = QRect(0, 0, width, kDividerHeight);
        y += kDividerHeight;
    }
    const int frameTop = y;
    y += kFrameGap;
    const int maxBubble = maxBubbleWidth(width);
    // The width left for contents inside the padding: a list 400 wide has bubbles of at most 320
    // and contents of at most 296.
    const int inner = std::max(1, maxBubble - 2 * kPadH);

    // Contents, top to bottom, with their natural widths.
    int contentWidth = timeLineWidth(data);
    int cy = kPadV;
    QSize senderSize, replySize, attachmentSize, bodySize;
    int senderY = 0, replyY = 0, attachmentY = 0, bodyY = 0;
    // The sender's name stands only above other people's messages in a group. Its font must match
    // the one paintEvent() uses, or the measured width would not fit the drawn name.
    if (data.group && !data.own) {
        senderY = cy;
        const QString sender = data.message.value(QStringLiteral("senderUsername")).toString();
        QFont font = messageFont();
        font.setPixelSize(12);
        font.setBold(true);
        senderSize = QSize(std::min(inner, QFontMetrics(font).horizontalAdvance(sender.isEmpty() ? QStringLiteral("Member") : sender) + 2),
                           kSenderHeight);
        cy += kSenderHeight;
    }
    if (data.hasReply) {
        replyY = cy;
        replySize = QSize(std::min(inner, 260), DmReplyCard::kHeight);
        cy += DmReplyCard::kHeight + kPartGap;
    }
    if (data.hasAttachment) {
        attachmentY = cy;
        attachmentSize = QSize(std::min(inner, ChatAttachment::widthOf(data.attachmentKind)),
                               ChatAttachment::heightOf(data.attachmentKind, data.attachmentLabelLines));
        cy += attachmentSize.height() + kPartGap;
    }
    // The text wraps at the full inner width, then the box shrinks to the widest line, so a short
    // message gets a narrow bubble without changing its line breaks.
    if (data.kind == ChatBodyKind::text) {
        bodyY = cy;
        QTextLayout layout(data.body, messageFont());
        const int height = layOutMessageText(layout, inner);
        qreal natural = 0;
        for (int i = 0; i < layout.lineCount(); ++i)
            natural = std::max(natural, layout.lineAt(i).naturalTextWidth());
        bodySize = QSize(std::min(inner, int(std::ceil(natural)) + 1), height);
        cy += height;
    } else if (data.kind != ChatBodyKind::empty) {
        bodyY = cy;
        QSize card = cardSize(data, inner);
        // A card that has reported its height overrides the default; zero means that none is known
        // yet.
        if (data.cardHeight > 0)
            card.setHeight(data.cardHeight);
        bodySize = QSize(std::min(inner, card.width()), card.height());
        cy += card.height();
    } else if (data.hasAttachment) {
        // An attachment reserves a gap for the part below it. With an empty body nothing follows,
        // so the gap is taken back before the time line.
        cy -= kPartGap;
    }
    cy += kTimeGap;
    const int timeY = cy;
    cy += kTimelineTimeHeight + kPadV;

    // The bubble is as wide as its widest part, the time line included. Absent parts have an
    // invalid size and a negative width, so they do not influence the maximum.
    for (const QSize &s : {senderSize, replySize, attachmentSize, bodySize})
        contentWidth = std::max(contentWidth, s.width());
    const int bubbleWidth = std::min(maxBubble, contentWidth + 2 * kPadH);
    // Own bubbles keep to the right edge, others to the left: a bubble 125 wide in a list 400 wide
    // starts at x 263 when own and at x 12 otherwise.
    const int bubbleX = data.own ? width - kSide - bubbleWidth : kSide;
    g.bubble = QRect(bubbleX, y, bubbleWidth, cy);
    const int left = bubbleX + kPadH;
    if (!senderSize.isEmpty())
        g.sender = QRect(left, y + senderY, senderSize.width(), senderSize.height());
    if (!replySize.isEmpty())
        g.reply = QRect(left, y + replyY, replySize.width(), replySize.height());
    if (!attachmentSize.isEmpty())
        g.attachment = QRect(left, y + attachmentY, attachmentSize.width(), attachmentSize.height());
    if (!bodySize.isEmpty())
        g.body = QRect(left, y + bodyY, bodySize.width(), bodySize.height());
    const int timeWidth = timeLineWidth(data);
    // The time line ends at the bubble's right padding, whatever the width of the contents.
    g.time = QRect(bubbleX + bubbleWidth - kPadH - timeWidth, y + timeY, timeWidth, kTimelineTimeHeight);
    y += cy;
    if (data.hasReactions) {
        // As wide as the chips in one line, up to a bubble's width; past it they wrap.
        y += 4;
        const QList<DmReactionChips::Entry> entries =
            DmReactionChips::entries(data.message.value(QStringLiteral("reactions")).toArray());
        // The chips sit below the bubble and may be wider than it, up to the maximum bubble width.
        // The height is asked for with the final width, because wrapping depends on it.
        const int chipsWidth = std::min(ChatReactionSummary::naturalWidth(entries), std::max(1, maxBubble));
        const int chipsHeight = std::max(DmReactionChips::kHeight, ChatReactionSummary::heightFor(entries, chipsWidth));
        g.chips = QRect(data.own ? width - kSide - chipsWidth : kSide, y, chipsWidth, chipsHeight);
        y += chipsHeight + 10;
    }
    y += kFrameGap;
    // The frame starts below the date divider, so a highlight marks the message but not the day
    // above it.
    g.frame = QRect(0, frameTop, width, y - frameTop);
    g.height = y;
    return g;
}

// ---- Source ----

ConversationTimelineSource::ConversationTimelineSource(ConversationScreen *screen, QObject *parent)
    : TimelineSource(parent), m_screen(screen)
{
}

// The cast is unchecked: it holds because m_data is filled only with variants that wrap a
// MessageRowData. The reference goes stale when that element is replaced, as setCardHeight() and
// refresh() do, so copy the data before changing a row.
const MessageRowData &ConversationTimelineSource::row(int index) const
{
    return *static_cast<const MessageRowData *>(m_data[size_t(index)].constData());
}

// Derives everything the geometry and the widget need from the message, so that they do not have
// to ask the screen. The entry must already hold the current snapshot and local-bytes flag;
// refresh() updates it first.
QVariant ConversationTimelineSource::makeData(const ChatMessage &message, Entry &entry, bool divider) const
{
    MessageRowData data;
    data.message = entry.snapshot;
    data.id = message.id();
    data.body = message.value(QStringLiteral("body")).toString();
    data.createdAt = message.createdAt();
    data.kind = chatBodyKind(data.body);
    const std::optional<QString> &userId = m_screen->userId();
    // Without a known user id no row counts as own. refresh() makes the same test to notice when
    // the answer changes.
    data.own = userId && message.senderId() == *userId;
    data.group = m_screen->isGroup();
    data.divider = divider;
    data.local = message.isLocal();
    // A message still being sent may have no attachmentId yet; bytes held locally make it an
    // attachment row as well.
    data.hasAttachment = message.contains(QStringLiteral("attachmentId")) || entry.hasLocalBytes;
    const QString fileName = message.value(QStringLiteral("fileName")).toString();
    data.attachmentKind = ChatAttachment::kindOf(fileName.isEmpty() ? QStringLiteral("Attachment") : fileName);
    if (data.hasAttachment && data.attachmentKind == ChatAttachment::Kind::document) {
        // The label takes one or two lines of the document line's text width.
        QFont font = messageFont();
        font.setPixelSize(14);
        font.setWeight(QFont::DemiBold);
        const int labelWidth = ChatAttachment::widthOf(ChatAttachment::Kind::document) - 28 - 10 - 10 - 24;
        const QString label = chatAttachmentLabel(fileName.isEmpty() ? std::nullopt : std::optional<QString>(fileName));
        // Decided here because the row's height depends on it: a label wider than labelWidth takes
        // two lines, otherwise one.
        data.attachmentLabelLines = QFontMetrics(font).horizontalAdvance(label) > labelWidth ? 2 : 1;
    }
    data.hasReply = message.value(QStringLiteral("replyTo")).isObject();
    data.hasReactions = !message.value(QStringLiteral("reactions")).toArray().isEmpty();
    const QString status = message.value(QStringLiteral("deliveryStatus")).toString();
    // A message without a delivery state is treated as sent.
    data.deliveryStatus = status.isEmpty() ? QStringLiteral("sent") : status;
    // Restores a height reported earlier for this id, so rebuilding the row does not shrink its
    // card back to the default. An unknown id gives 0.
    data.cardHeight = m_cardHeights.value(data.id);
    return QVariant::fromValue(data);
}

// Takes the real height of a card once it is known. An unchanged height returns early, which also
// stops a loop of layout and report. The height is stored even when the id is not among the rows,
// and makeData() picks it up if the row appears later.
void ConversationTimelineSource::setCardHeight(const QString &id, int height)
{
    if (m_cardHeights.value(id) == height)
        return;
    m_cardHeights.insert(id, height);
    const int index = rowOf(id);
    if (index < 0)
        return;
    MessageRowData data = row(index);
    data.cardHeight = height;
    m_data[size_t(index)] = QVariant::fromValue(data);
    Q_EMIT rowChanged(index);
}

// Brings the rows in line with the screen's messages and returns true when it emitted reset, false
// when finer signals, or none, were enough. The new data is prepared completely before the members
// are replaced, because the comparison needs the old rows and the old index until then.
bool ConversationTimelineSource::refresh()
{
    const MessageRows &messages = m_screen->messages();
    const int n = int(messages.size());
    // A redraw of a long conversation usually shows the same rows: then the ids and the row index
    // stay as they are, and only what changed in a row is made again.
    bool sameIds = n == int(m_ids.size());
    for (int i = 0; sameIds && i < n; ++i)
        sameIds = messages[i]->id() == m_ids[i];
    QStringList ids;
    if (!sameIds) {
        ids.reserve(n);
        for (const MessageRow &message : messages)
            ids << message->id();
    }
    std::vector<QVariant> data;
    data.reserve(size_t(n));
    std::vector<bool> changed(size_t(n), false);
    if (!sameIds)
        m_entries.reserve(n);

    const std::optional<QString> &userId = m_screen->userId();
    const bool group = m_screen->isGroup();
    std::optional<QDate> previousDay;
    for (int i = 0; i < n; ++i) {
        const ChatMessage &message = *messages[i];
        const QString &id = message.id();
        // Creates an empty entry for an id seen for the first time; its dayRead is what tells it
        // from one that has been filled.
        Entry &entry = m_entries[id];
        const QJsonObject &snapshot = message;
        // Only rows made from an outbox task have a task id (it comes with the record as a whole).
        const bool localBytes = message.isLocal()
            && m_screen->localBytes(message.value(QStringLiteral("taskId")).toString()).has_value();
        // The row can be reused only if its record and the presence of its local bytes are both
        // unchanged; the bytes are not part of the record, so they need their own test.
        const bool same = entry.dayRead && entry.snapshot == snapshot && entry.hasLocalBytes == localBytes;
        if (!same) {
            entry.snapshot = snapshot;
            entry.hasLocalBytes = localBytes;
            entry.day = chatDay(message.createdAt());
            entry.dayRead = true;
        }
        // A row starts a day when its own day parses and differs from the older row's (the
        // oldest loaded row always does).
        const bool divider = entry.day && (i == 0 || previousDay != entry.day);
        // Stored even when the day did not parse. A row after such a message therefore gets a
        // divider of its own if its day is known.
        previousDay = entry.day;

        // m_rows still describes m_data as it was before this call. With unchanged ids the
        // position is the same, which saves the lookup.
        const int oldRow = sameIds ? i : m_rows.value(id, -1);
        const MessageRowData *old =
            oldRow >= 0 ? static_cast<const MessageRowData *>(m_data[size_t(oldRow)].constData()) : nullptr;
        const bool own = userId && message.senderId() == *userId;
        // An unchanged message can still look different: an older page may take away its divider,
        // or the user id or group flag may have changed since. Only when these agree too is the
        // old variant shared instead of rebuilt.
        if (same && old && old->divider == divider && old->group == group && old->own == own) {
            data.push_back(m_data[size_t(oldRow)]);
        } else {
            data.push_back(makeData(message, entry, divider));
            // Rows that did not exist before are not marked, since the insert or reset signal
            // already announces them.
            changed[size_t(i)] = old != nullptr;
        }
    }

    // Names the one change that turns the old ids into the new ones. What fits none of the simple
    // shapes, such as the same number of rows with a different id, stays a reset.
    enum class Shape { same, older, newer, removed, reset } shape = Shape::reset;
    int delta = 0, removedAt = 0;
    if (sameIds) {
        shape = Shape::same;
    } else {
        const QStringList &oldIds = m_ids;
        const int o = int(oldIds.size());
        // The old ids are the tail of the new ones: from [c, d] to [a, b, c, d] is older with
        // delta 2. An empty old list is excluded here, so a first load counts as newer.
        if (o > 0 && n > o && std::equal(oldIds.begin(), oldIds.end(), ids.begin() + (n - o))) {
            shape = Shape::older;
            delta = n - o;
        } else if (n > o && std::equal(oldIds.begin(), oldIds.end(), ids.begin())) {
            shape = Shape::newer;
            delta = n - o;
        } else if (n < o) {
            // Looks for one contiguous gap. From [a, b, c, d] to [a, d] the common prefix is 1 and
            // 2 rows are missing; the rest, [d], matches the old list from index 1 + 2, so rows 1
            // and 2 were removed. Two separate gaps fail the comparison and end in a reset.
            int prefix = 0;
            while (prefix < n && ids[prefix] == oldIds[prefix])
                ++prefix;
            const int removed = o - n;
            if (std::equal(ids.begin() + prefix, ids.end(), oldIds.begin() + prefix + removed)) {
                shape = Shape::removed;
                removedAt = prefix;
                delta = removed;
            }
        }
        // oldIds refers to m_ids, so the comparisons above have to be finished before this move.
        m_ids = std::move(ids);
        m_rows.clear();
        m_rows.reserve(n);
        for (int i = 0; i < n; ++i)
            m_rows.insert(m_ids[i], i);
        // The state of rows that are gone goes with them.
        for (auto it = m_entries.begin(); it != m_entries.end();)
            it = m_rows.contains(it.key()) ? std::next(it) : m_entries.erase(it);
    }
    // Replaced before the first signal goes out, so that a listener calling row() reads the new
    // rows at the new indexes.
    m_data = std::move(data);

    switch (shape) {
    case Shape::reset:
        Q_EMIT reset();
        return true;
    case Shape::older:
        Q_EMIT olderInserted(delta);
        break;
    case Shape::newer:
        Q_EMIT newerInserted(delta);
        break;
    case Shape::removed:
        Q_EMIT rowsRemoved(removedAt, delta);
        break;
    case Shape::same:
        break;
    }
    // Many changed rows at once (receipts that reach a long history): one re-layout, not one per row.
    if (std::count(changed.begin(), changed.end(), true) > kManyChangedRows) {
        Q_EMIT reset();
        return true;
    }
    // Sent after the insert or removal signal because i counts in the new list.
    for (int i = 0; i < n; ++i)
        if (changed[size_t(i)])
            Q_EMIT rowChanged(i);
    return false;
}

// ---- Kind ----

bool MessageRowKind::handles(const QVariant &data) const
{
    return data.canConvert<MessageRowData>();
}

// Uses the geometry function that also places the row's parts, which makes this the exact height
// and not an approximation.
int MessageRowKind::measure(const QVariant &data, int width) const
{
    return messageRowGeometry(*static_cast<const MessageRowData *>(data.constData()), width).height;
}

int MessageRowKind::estimate(const QVariant &variant, int width) const
{
    const MessageRowData &data = *static_cast<const MessageRowData *>(variant.constData());
    const int inner = std::max(1, maxBubbleWidth(width) - 2 * kPadH);
    int height = 2 * kFrameGap + 2 * kPadV + kTimeGap + kTimelineTimeHeight;
    if (data.divider)
        height += kDividerHeight;
    if (data.group && !data.own)
        height += kSenderHeight;
    if (data.hasReply)
        height += DmReplyCard::kHeight + kPartGap;
    if (data.hasAttachment)
        height += ChatAttachment::heightOf(data.attachmentKind, data.attachmentLabelLines) + kPartGap;
    if (data.kind == ChatBodyKind::text)
        height += 20 * (1 + int(data.body.size()) * 8 / inner);
    else if (data.kind != ChatBodyKind::empty)
        height += data.cardHeight > 0 ? data.cardHeight : cardSize(data, inner).height();
    if (data.hasReactions)
        height += 4 + DmReactionChips::kHeight + 10;
    return height;
}

// A message without text is named after its file; long texts are cut at 200 characters.
QString MessageRowKind::accessibleName(const QVariant &variant) const
{
    const MessageRowData &data = *static_cast<const MessageRowData *>(variant.constData());
    return data.body.isEmpty() ? chatAttachmentLabel(data.message.value(QStringLiteral("fileName")).toString())
                               : data.body.left(200);
}

TimelineRow *MessageRowKind::create(QWidget *parent) const
{
    return new MessageRowWidget(m_view, parent);
}

// ---- Row widget ----

MessageRowWidget::MessageRowWidget(ConversationView *view, QWidget *parent) : TimelineRow(parent), m_view(view)
{
    m_text.setCacheEnabled(true);
    setMouseTracking(true); // the pointing hand over links
}

// Releases the widgets of the current row so that the object can show another. Event filters come
// off first, while the widgets still exist. Parts made by bind() are deleted, whereas the
// attachment goes back to the view, which hands it out again through attachmentFor().
void MessageRowWidget::clearParts()
{
    for (QWidget *part : {static_cast<QWidget *>(m_attachment), m_bodyWidget, m_reply})
        if (part)
            unwatchPart(part);
    m_partPressedAt = -1;
    // A part that has been destroyed in the meantime reads as null here, and deleting null does
    // nothing.
    for (const QPointer<QWidget> &part : std::as_const(m_parts))
        delete part.data();
    m_parts.clear();
    if (m_attachment)
        m_view->park(m_attachment);
    if (m_bodyWidget && m_bodyWidget->property("kept").toBool())
        m_view->park(m_bodyWidget);
    m_attachment = nullptr;
    m_bodyWidget = nullptr;
    m_reply = m_chips = m_ticks = m_retry = nullptr;
    m_swipe.reset();
    m_dragging = false;
}

void MessageRowWidget::unbind()
{
    clearParts();
}

// Fills the row for one message. It starts with clearParts(), so binding twice in a row leaves no
// parts behind, and it creates the swipe before placing and watching the parts, because both steps
// depend on it.
void MessageRowWidget::bind(const QString &id, const QVariant &variant, RowStateStore &state)
{
    Q_UNUSED(state);
    clearParts();
    m_data = *static_cast<const MessageRowData *>(variant.constData());
    // Invalidates the cached geometry; the new message may have another layout at the same width.
    m_layoutWidth = -1;
    m_divider.reset();
    if (m_data.divider)
        m_divider.emplace(m_data.createdAt, m_view->today());
    m_time = chatTime(m_data.createdAt);
    m_text.setText(m_data.kind == ChatBodyKind::text ? m_data.body : QString());
    m_text.setFont(messageFont());
    m_textQuery = m_data.kind == ChatBodyKind::text ? m_view->searchQuery() : QString();
    m_links = m_data.kind == ChatBodyKind::text ? GroupLinkText::findLinks(m_data.body) : QList<GroupLinkText::Link>();
    m_text.setFormats(textFormats());

    if (m_data.hasAttachment) {
        m_attachment = m_view->attachmentFor(m_data);
        m_attachment->setParent(this);
    }
    if (m_data.kind != ChatBodyKind::text && m_data.kind != ChatBodyKind::empty) {
        m_bodyWidget = m_view->cardFor(m_data);
        m_bodyWidget->setParent(this);
    }
    if (m_data.hasReply) {
        const QJsonObject reply = m_data.message.value(QStringLiteral("replyTo")).toObject();
        QString target = m_data.message.value(QStringLiteral("replyToId")).toString();
        if (target.isEmpty())
            target = rowIdText(reply.value(QStringLiteral("id")));
        // The callbacks hold the view through a QPointer and check it, so a click that arrives
        // after the view is gone does nothing. The target id is copied because m_data may belong
        // to another row by then.
        auto *card = new DmReplyCard(reply, m_view->replyAuthor(reply), {}, [view = QPointer(m_view), target] {
            if (view)
                view->scrollToMessage(target);
        }, this);
        m_reply = card;
        m_parts << card;
    }
    if (m_data.hasReactions) {
        const QString id = m_data.id;
        auto *chips = new DmReactionChips(m_data.message.value(QStringLiteral("reactions")).toArray(),
                                          m_view->screen()->userId().value_or(QString()),
                                          [view = QPointer(m_view), id](const QString &emoji) {
                                              if (view)
                                                  view->react(id, emoji);
                                          },
                                          this);
        chips->summary()->setAlignRight(m_data.own);
        m_chips = chips;
        m_parts << m_chips;
    }
    if (m_data.own) {
        m_ticks = new MessageTicks(m_data.deliveryStatus, this);
        m_parts << m_ticks;
        if (m_data.deliveryStatus == QLatin1String("failed")) {
            auto *retry = new QToolButton(this);
            retry->setObjectName(QStringLiteral("retryMessage"));
            retry->setToolTip(QStringLiteral("Retry message"));
            retry->setAccessibleName(QStringLiteral("Retry message"));
            retry->setAutoRaise(true);
            retry->setIcon(AppFonts::icon(QStringLiteral("refresh"), Qt::white, 16));
            retry->setIconSize(QSize(16, 16));
            const QString taskId = m_data.message.value(QStringLiteral("taskId")).toString();
            connect(retry, &QToolButton::clicked, this, [view = QPointer(m_view), taskId] {
                if (view)
                    view->retryMessage(taskId);
            });
            m_retry = retry;
            m_parts << retry;
        }
    }
    // Local rows get no swipe object. As the long press also goes through m_swipe, they offer
    // neither reply nor actions.
    if (!m_data.local) {
        const QString id = m_data.id;
        m_swipe.emplace(
            m_data.own,
            [view = QPointer(m_view), id] {
                if (view)
                    view->replyTo(id);
            },
            [view = QPointer(m_view), id] {
                if (view)
                    view->openActions(id);
            },
            QPointer<QWidget>(this));
    }
    placeParts();
    // Widgets added to a parent that is already visible stay hidden until they are shown
    // explicitly. Placing them first avoids a flash at the wrong position.
    for (QWidget *part : {static_cast<QWidget *>(m_attachment), m_bodyWidget, m_reply, m_chips, m_ticks, m_retry})
        if (part)
            part->show();
    // Only the large parts are watched for a long press; chips, ticks and the retry button keep
    // their clicks to themselves.
    if (m_swipe)
        for (QWidget *part : {static_cast<QWidget *>(m_attachment), m_bodyWidget, m_reply})
            if (part)
                watchPart(part);
    setToolTip(QString());
}

// Covers the part and its descendants, because a mouse event goes to the innermost widget and may
// be accepted there without reaching the row. Separate windows are left out.
void MessageRowWidget::watchPart(QWidget *part)
{
    part->removeEventFilter(this);
    part->installEventFilter(this);
    for (QWidget *inner : part->findChildren<QWidget *>())
        if (!inner->isWindow()) {
            inner->removeEventFilter(this);
            inner->installEventFilter(this);
        }
}

void MessageRowWidget::unwatchPart(QWidget *part)
{
    part->removeEventFilter(this);
    for (QWidget *inner : part->findChildren<QWidget *>())
        inner->removeEventFilter(this);
}

// Recognises a long press on a child widget. Presses and moves are only observed and passed on, so
// cards keep working; the one event it consumes is the release that ends a long press. Widgets
// that no longer sit inside this row are ignored.
bool MessageRowWidget::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !isAncestorOf(widget))
        return false;
    switch (event->type()) {
    // A widget added to a watched part later gets the filter too, along with its own children.
    case QEvent::ChildAdded:
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()); child && !child->isWindow())
            watchPart(child);
        return false;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_partPressedAt = Clock::current().monotonicMs();
            // Global coordinates, since the press and the move may be reported by different
            // widgets, each with its own origin.
            m_partPressPos = mouse->globalPosition();
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_partPressedAt >= 0 && QLineF(mouse->globalPosition(), m_partPressPos).length() > kSwipeSlop)
            m_partPressedAt = -1; // a drag (a scroll, a slider), not a long press
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A press at 1000 ms released at 1500 ms just counts. The time is negative when there was
        // no press or when it turned into a drag.
        const bool longPress = mouse->button() == Qt::LeftButton && m_partPressedAt >= 0 &&
                               Clock::current().monotonicMs() - m_partPressedAt >= kLongPressMs;
        m_partPressedAt = -1;
        if (!longPress || !m_swipe)
            return false;
        // The long press opens the actions instead of the card's own tap.
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            button->setDown(false);
        m_swipe->longPress();
        // Consuming the release keeps it from the child, so a button there, already lifted above,
        // does not emit clicked.
        return true;
    }
    default:
        return false;
    }
}

// Computes the geometry only when the width differs from the cached one; a drag at the same width
// merely shifts the rectangles. Without a width it does nothing, and resizeEvent() calls it again
// once there is one.
void MessageRowWidget::placeParts()
{
    if (width() <= 0)
        return;
    if (m_layoutWidth != width()) {
        m_layoutWidth = width();
        m_geometry = messageRowGeometry(m_data, width());
        // Must use the same inner width as messageRowGeometry(), or the painted lines would break
        // differently from the measured ones.
        if (m_data.kind == ChatBodyKind::text)
            layOutMessageText(m_text, std::max(1, maxBubbleWidth(width()) - 2 * kPadH));
    }
    const MessageRowGeometry &g = m_geometry;
    const int dx = m_swipe ? int(std::lround(m_swipe->offset())) : 0;
    if (m_attachment)
        m_attachment->setGeometry(g.attachment.translated(dx, 0));
    if (m_bodyWidget)
        m_bodyWidget->setGeometry(g.body.translated(dx, 0));
    if (m_reply)
        m_reply->setGeometry(g.reply.translated(dx, 0));
    if (m_chips)
        m_chips->setGeometry(g.chips.translated(dx, 0));
    const QRect time = g.time.translated(dx, 0);
    if (m_ticks)
        m_ticks->setGeometry(time.x() + kTimeWidth + kTicksGap, time.y(), MessageTicks::kIconSize, MessageTicks::kIconSize);
    // QRect::right() is x + width - 1, so the + 1 makes the button end flush with the time line.
    if (m_retry)
        m_retry->setGeometry(time.right() - kRetryWidth + 1, time.y() - 3, kRetryWidth, kRetryWidth);
}

void MessageRowWidget::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    placeParts();
}

// Paints what is not a child widget: background, reply arrow, divider, highlight, bubble, sender,
// text and time. The order matters, as later steps cover earlier ones.
void MessageRowWidget::paintEvent(QPaintEvent *)
{
    if (m_data.kind == ChatBodyKind::text) {
        const QString query = m_view->searchQuery();
        const QRgb linkColour = bubbleColours(ThemeScope::of(this), m_data.own).link;
        // The search and the theme can change without a new bind(), so they are compared at paint
        // time. Resetting the cached width makes placeParts() lay the text out again with the new
        // formats.
        if (query != m_textQuery || (!m_links.isEmpty() && linkColour != m_textLinkColour)) {
            m_textQuery = query;
            m_text.setFormats(textFormats());
            m_layoutWidth = -1;
        }
    }
    if (m_layoutWidth != width())
        placeParts();
    const MaterialTheme theme = ThemeScope::of(this);
    const bool dark = theme.isDark();
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(theme.scaffoldBackground));
    painter.setRenderHint(QPainter::Antialiasing);
    const MessageRowGeometry &g = m_geometry;
    if (m_swipe && m_swipe->offset() != 0) {
        // The reply arrow behind the row, then the row shifted by the drag.
        const QRect arrow = m_swipe->arrowRect(width(), height());
        // The saved state confines the opacity and rotation to the arrow. The translation after
        // restore() is meant to last: everything painted from there on follows the drag, as the
        // child widgets do in placeParts().
        painter.save();
        painter.setOpacity(m_swipe->arrowOpacity());
        QColor colour = QColor::fromRgba(theme.scheme.primary);
        colour.setAlphaF(0.8);
        // Turns the arrow half a circle around its own centre, so that it points the other way for
        // others' messages.
        if (!m_swipe->own()) {
            painter.translate(arrow.center());
            painter.rotate(180);
            painter.translate(-arrow.center());
        }
        AppFonts::icon(QStringLiteral("reply"), colour, DmSwipeReply::kArrowSize).paint(&painter, arrow);
        painter.restore();
        painter.translate(m_swipe->offset(), 0);
    }

    if (!g.divider.isEmpty() && m_divider)
        m_divider->paint(painter, g.divider, theme);

    // The highlight frame: the open actions' target, else the search match or a jump's target.
    const ConversationView::Highlight highlight = m_view->highlightOf(m_data.id);
    if (highlight != ConversationView::Highlight::none) {
        QColor fill, border;
        if (highlight == ConversationView::Highlight::actions) {
            fill = QColor::fromRgba(theme.scheme.surface);
            fill.setAlphaF(0.5);
            border = QColor(Qt::gray);
            border.setAlphaF(0.3);
        } else {
            fill = QColor::fromRgba(theme.scheme.primary);
            fill.setAlphaF(0.2);
            border = QColor::fromRgba(theme.scheme.primary);
            border.setAlphaF(0.5);
        }
        painter.setBrush(fill);
        painter.setPen(QPen(border, 1));
        // The half-pixel inset centres the one-pixel border on whole pixels, which keeps its
        // straight edges sharp.
        painter.drawRoundedRect(QRectF(g.frame).adjusted(4.5, 0.5, -4.5, -0.5), 12, 12);
    }

    // The bubble.
    const BubbleColours colours = bubbleColours(theme, m_data.own);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(colours.fill));
    painter.drawRoundedRect(g.bubble, 16, 16);

    const QColor textColour = QColor::fromRgba(colours.text);
    if (!g.sender.isEmpty()) {
        QFont font = messageFont();
        font.setPixelSize(12);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(theme.scheme.primary));
        painter.drawText(g.sender, Qt::AlignLeft | Qt::AlignVCenter, senderText());
    }
    if (m_data.kind == ChatBodyKind::text) {
        painter.setPen(textColour);
        m_text.draw(&painter, g.body.topLeft());
    }
    QFont timeFont = messageFont();
    timeFont.setPixelSize(11);
    painter.setFont(timeFont);
    QColor timeColour = m_data.own ? QColor(255, 255, 255) : dark ? QColor::fromRgba(theme.scheme.onSurface) : QColor(0, 0, 0);
    timeColour.setAlphaF(m_data.own ? 0.7 : 0.54);
    painter.setPen(timeColour);
    // The time takes only the first 36 pixels of its rectangle; the ticks and the retry button
    // fill the rest as child widgets.
    painter.drawText(QRect(g.time.x(), g.time.y(), kTimeWidth, kTimelineTimeHeight), Qt::AlignRight | Qt::AlignVCenter, m_time);
}

MessageRowWidget::BubbleColours MessageRowWidget::bubbleColours(const MaterialTheme &theme, bool own)
{
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    if (own) // the dark violet bubble in every theme; links in the theme's primary would hardly show on it
        return {palette.ownBubble(), 0xFFFFFFFF, palette.ownBubbleLink()};
    // Others' texts are dark navy on light bubbles; on the dark surfaces of dark themes that
    // would not read, so they follow the theme's text colour there.
    return {theme.scheme.surface, theme.isDark() ? theme.scheme.onSurface : palette.othersBubbleText(), theme.scheme.primary};
}

QString MessageRowWidget::senderText() const
{
    if (m_geometry.sender.isEmpty())
        return {};
    const QString sender = m_data.message.value(QStringLiteral("senderUsername")).toString();
    return sender.isEmpty() ? QStringLiteral("Member") : sender;
}

void MessageRowWidget::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted for local rows too, so the event does not travel on to a parent when there are no
    // actions to open.
    event->accept();
    if (!m_data.local)
        m_view->openActions(m_data.id);
}

void MessageRowWidget::mousePressEvent(QMouseEvent *event)
{
    TimelineRow::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_pressedAt = Clock::current().monotonicMs();
        m_pressPos = m_lastPos = event->position();
        m_dragging = false;
    }
}

// Decides what the press was, in this order: the end of a drag, a long press on the bubble, or a
// tap on a link. Each of the first two returns, so one gesture has one effect.
void MessageRowWidget::mouseReleaseEvent(QMouseEvent *event)
{
    TimelineRow::mouseReleaseEvent(event);
    if (m_dragging) {
        // The end of a horizontal drag: a reply past the threshold, never a tap or long press.
        m_dragging = false;
        m_pressedAt = -1;
        if (m_swipe)
            m_swipe->end();
        // Puts the parts where the offset left by end() says they belong.
        placeParts();
        return;
    }
    const bool longPress = m_pressedAt >= 0 && Clock::current().monotonicMs() - m_pressedAt >= kLongPressMs;
    m_pressedAt = -1;
    // Restricted to the bubble, as the row also covers the empty space beside it.
    if (longPress && m_swipe && m_geometry.bubble.contains(event->position().toPoint())) {
        m_swipe->longPress();
        return;
    }
    if (event->button() == Qt::LeftButton)
        if (const std::optional<int> link = linkAt(event->position().toPoint()))
            GroupLinkText::open(this, m_links.at(*link));
}

// Moves the row along with a horizontal drag, and otherwise picks the cursor. Once m_dragging is
// set it stays so until the release, so a later vertical move does not end the swipe.
void MessageRowWidget::mouseMoveEvent(QMouseEvent *event)
{
    TimelineRow::mouseMoveEvent(event);
    if (m_swipe && (event->buttons() & Qt::LeftButton)) {
        const QPointF moved = event->position() - m_pressPos;
        // A drag becomes a swipe once it runs sideways more than it runs up or down.
        if (!m_dragging && std::abs(moved.x()) >= kSwipeSlop && std::abs(moved.x()) > std::abs(moved.y())) {
            m_dragging = true;
            // The first step is measured from the press, not from where the drag was recognised:
            // pressed at x 100 and recognised at 108, the row moves by 8 at once.
            m_lastPos = m_pressPos;
        }
        if (m_dragging) {
            m_swipe->dragBy(event->position().x() - m_lastPos.x());
            m_lastPos = event->position();
            placeParts();
            return;
        }
    }
    setCursor(linkAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QList<QTextLayout::FormatRange> MessageRowWidget::textFormats()
{
    // Links are underlined in the link colour (not bold: the row's height was measured without
    // them); the search highlight goes over them.
    QList<QTextLayout::FormatRange> formats;
    // Remembered so that paintEvent() can tell when a theme change has made these formats
    // outdated.
    m_textLinkColour = bubbleColours(ThemeScope::of(this), m_data.own).link;
    for (const GroupLinkText::Link &link : m_links) {
        QTextCharFormat format;
        format.setFontUnderline(true);
        format.setForeground(QColor::fromRgba(m_textLinkColour));
        formats.append(QTextLayout::FormatRange{link.start, link.length, format});
    }
    formats.append(dmSearchFormats(m_data.body, m_textQuery));
    return formats;
}

// Returns the index into m_links of the link under a point in row coordinates, or nothing. It
// finds the line by height first, then the character in that line, then the link whose range holds
// this character.
std::optional<int> MessageRowWidget::linkAt(QPoint point) const
{
    if (m_links.isEmpty() || m_data.kind != ChatBodyKind::text || !m_geometry.body.contains(point))
        return std::nullopt;
    const QPointF at = point - m_geometry.body.topLeft();
    for (int i = 0; i < m_text.lineCount(); ++i) {
        const QTextLine line = m_text.lineAt(i);
        if (at.y() < line.y() || at.y() >= line.y() + line.height())
            continue;
        // xToCursor answers with the nearest character even for a point beyond the line's end, so
        // without this test the blank space after a closing link would open it.
        if (at.x() > line.naturalTextWidth())
            return std::nullopt;
        const int position = line.xToCursor(at.x(), QTextLine::CursorOnCharacter);
        // The end is exclusive: a link with start 10 and length 5 covers positions 10 to 14.
        for (int k = 0; k < m_links.size(); ++k)
            if (position >= m_links.at(k).start && position < m_links.at(k).start + m_links.at(k).length)
                return k;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace nestova
