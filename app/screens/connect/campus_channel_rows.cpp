/*
 * Turns a channel's updates into timeline rows and shows them. ChannelUpdateSource compares the
 * screen's updates with the rows it last built and signals the difference; ChannelRowKind measures
 * that row data and creates row widgets, which borrow their content widget from the screen when
 * bound. Measuring and placing both go through channelRowGeometry(), so a row's reserved height
 * and its drawn parts agree. Heights of embedded widgets travel the other way: the content
 * measures them after placement and reports them to the screen, and the source keeps them in the
 * row data for the next geometry. Row ids, row data and the id index must agree before a signal
 * goes out.
 */
#include "app/screens/connect/campus_channel_rows.h"

#include "app/widgets/keyed_row_source.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QLayoutItem>
#include <QAbstractButton>
#include <QTextCharFormat>
#include <algorithm>
#include <cmath>

#include "app/screens/connect/campus_channel_screen.h"
#include "app/screens/connect/channel_row_gestures.h"
#include "app/screens/chat/chat_attachment.h"
#include "app/screens/chat/chat_date_divider.h"
#include "app/screens/chat/chat_location_card.h"
#include "app/screens/chat/chat_poll.h"
#include "app/screens/chat/conversation_timeline.h"
#include "app/screens/chat/dm_message_parts.h"
#include "app/screens/chat/dm_search_text.h"
#include "engine/app_fonts.h"
#include "engine/clock.h"
#include "app/utils/campus_date.h"
#include "app/utils/campus_links.h"
#include "app/utils/chat_days.h"
#include "app/utils/chat_location.h"
#include "app/utils/iso_time.h"
#include "app/widgets/rounded_box.h"
#include "engine/motion.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// Ids arrive as JSON strings or numbers and are brought to one text form: 42 and "42" both give
// "42". Other types, null and a missing key give an empty string, which callers treat as no id.
QString channelRowIdText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(wholeNumber<qint64>(value.toDouble()));
    return {};
}

// A themed value of 0 counts as not set and falls back to the fixed light or dark colour, so a
// theme cannot ask for fully transparent black here.
QColor channelColour(QRgb themed, QRgb light, QRgb dark, bool isDark)
{
    if (themed != 0)
        return QColor::fromRgba(themed);
    return QColor::fromRgba(isDark ? dark : light);
}

} // namespace

// ---- Body kinds ----

std::optional<QString> channelPollId(const QString &body)
{
    // Anchored on the whole text: "$" alone would let a trailing line break through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\[\\[nestova:poll:([0-9a-fA-F-]{36})\\]\\]")));
    // The id part is matched by length and character set, 36 hex digits or hyphens; group 1 is
    // that id without the surrounding brackets.
    const QRegularExpressionMatch match = pattern.match(body);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// The order of the tests decides. A prompt id wins whatever the body says, then the parsers for
// special bodies run, and a body that none of them accepts is plain text. For example, a body with
// a poll marker on an update that also has a prompt id gives spillBoxPrompt.
ChannelBodyKind channelBodyKind(const QJsonObject &update)
{
    if (!channelRowIdText(update.value(QStringLiteral("spillboxPromptId"))).isEmpty())
        return ChannelBodyKind::spillBoxPrompt;
    const QString body = update.value(QStringLiteral("body")).toString();
    if (sharedChatLocation(body))
        return ChannelBodyKind::location;
    if (channelPollId(body))
        return ChannelBodyKind::poll;
    if (groupInviteToken(body))
        return ChannelBodyKind::groupInvite;
    if (sharedChannelId(body))
        return ChannelBodyKind::channel;
    // An empty body gives none, which lets an update with just an attachment take no room for
    // text.
    return body.isEmpty() ? ChannelBodyKind::none : ChannelBodyKind::text;
}

const char *channelBodyKindName(ChannelBodyKind kind)
{
    // Without a default label the compiler can warn when a new kind has no case; the return after
    // the switch covers values outside the enum.
    switch (kind) {
    case ChannelBodyKind::spillBoxPrompt:
        return "spillBoxPrompt";
    case ChannelBodyKind::location:
        return "location";
    case ChannelBodyKind::poll:
        return "poll";
    case ChannelBodyKind::groupInvite:
        return "groupInvite";
    case ChannelBodyKind::channel:
        return "channel";
    case ChannelBodyKind::text:
        return "text";
    case ChannelBodyKind::none:
        return "none";
    }
    return "none";
}

// The flat replyToId is preferred and the id inside the nested replyTo object is the fallback. An
// empty result means that the update answers nothing.
QString answeredUpdateId(const QJsonObject &update)
{
    const QString direct = channelRowIdText(update.value(QStringLiteral("replyToId")));
    if (!direct.isEmpty())
        return direct;
    return channelRowIdText(update.value(QStringLiteral("replyTo")).toObject().value(QStringLiteral("id")));
}

// ---- Source ----

ChannelUpdateSource::ChannelUpdateSource(CampusChannelScreen *screen, QObject *parent)
    : TimelineSource(parent), m_screen(screen)
{
}

QVariant ChannelUpdateSource::rowData(int row) const
{
    // The row must lie within the current rows: the index is not checked.
    return QVariant::fromValue(m_rows[size_t(row)]);
}

// Compares the screen's state with the state last built from and does one of three things:
// nothing, the next slice of a staged first history, or a full rebuild that is told to the list as
// small changes where possible.
void ChannelUpdateSource::refresh()
{
    // The screen keeps the updates newest first; the list shows them oldest first.
    const QJsonArray &updates = m_screen->updates();
    const bool userKnown = m_screen->userId().has_value();
    const bool admin = m_screen->canAdmin();
    const bool placeholder = m_screen->loadingOlder();
    // The flags are compared before the updates, so that the array comparison runs last and is
    // skipped when a flag already differs.
    const bool sameAsBuilt = m_built && userKnown == m_builtUserKnown && admin == m_builtAdmin
        && placeholder == m_builtPlaceholder && updates == m_builtFrom;
    if (sameAsBuilt && !m_handing)
        return;
    // Unchanged input while a history is still being handed over means that this call came for the
    // next slice. Changed input goes on to the full build below, which takes in the rest at once.
    if (sameAsBuilt && !placeholder) {
        handOlderRows(updates, userKnown, admin);
        return;
    }
    // A long first history: the window's rows first, the older ones after the first paint.
    qsizetype from = updates.size() - 1;
    // Staging is for an empty list without a placeholder. Once rows are shown, a rebuild covers
    // all updates.
    const bool staged = m_ids.isEmpty() && !placeholder && updates.size() > kStageFrom;
    if (staged) {
        // Index 0 is the newest update, so this range holds the newest kFirstStage updates, the
        // ones at the bottom of the list.
        from = kFirstStage - 1;
        m_handing = true;
        handAfterPaints();
    } else {
        // Ends a running hand-over. A callback still waiting for a paint then finds the flag off
        // and does nothing.
        m_handing = false;
    }
    m_built = true;
    // The snapshot holds all updates even when a first stage makes rows for some, so that the next
    // staged call sees unchanged input.
    m_builtFrom = updates;
    m_builtUserKnown = userKnown;
    m_builtAdmin = admin;
    m_builtPlaceholder = placeholder;

    QStringList ids;
    std::vector<ChannelRowData> rows;
    makeRows(updates, from, 0, userKnown, admin, ids, rows);

    // The placeholder of an older page is taken away before the updates change and put back
    // after, so that an older page arriving under it is a plain insertion at the top.
    const bool hadPlaceholder = !m_ids.isEmpty() && m_ids.first() == kOlderId;
    // Counts without the placeholder: 80 new ids against 51 old ones, placeholder included, give
    // 80 - 50 = 30 added. Without a placeholder the number means nothing, so hadPlaceholder is
    // tested first.
    const int added = int(ids.size()) - int(m_ids.size() - 1);
    // Everything after the added ids must equal the old rows under the placeholder; otherwise more
    // than an older page changed and the general path takes over.
    if (hadPlaceholder && added > 0 && ids.mid(added) == m_ids.mid(1)) {
        // An older page under the placeholder: the page goes in above it, then the placeholder
        // goes, so that nothing below it moves even when the list rests at its top.
        const std::vector<ChannelRowData> before(m_rows.begin() + 1, m_rows.end());
        // With P as the placeholder, old rows P c d and new rows a b c d go through a b P c d
        // first. The list hears of two rows inserted at the top, then of one removed at index 2.
        m_ids = ids.mid(0, added) + QStringList{kOlderId} + m_ids.mid(1);
        std::vector<ChannelRowData> withPlaceholder(rows.begin(), rows.begin() + added);
        // The old placeholder row is still at the front of m_rows here, as the vector is replaced
        // two statements later.
        withPlaceholder.push_back(m_rows.front());
        withPlaceholder.insert(withPlaceholder.end(), before.begin(), before.end());
        m_rows = std::move(withPlaceholder);
        reindex();
        Q_EMIT olderInserted(added);
        m_ids = std::move(ids);
        m_rows = std::move(rows);
        reindex();
        Q_EMIT rowsRemoved(added, 1);
        // Rows that were there before may still differ in data; the formerly oldest one, for
        // instance, loses its divider when the page above it ends on the same day. Old row k -
        // added is now row k.
        for (int k = added; k < int(m_rows.size()); ++k)
            if (!(before[size_t(k - added)] == m_rows[size_t(k)]))
                Q_EMIT rowChanged(k);
        // Another older page is already loading, so a fresh placeholder goes on top.
        if (placeholder) {
            m_ids.prepend(kOlderId);
            m_rows.insert(m_rows.begin(), ChannelRowData{ChannelRowData::Type::Older, {}, false});
            reindex();
            Q_EMIT olderInserted(1);
        }
        return;
    }
    // The placeholder leaves when loading has ended, or for a moment when the ids changed, so that
    // applyRows() compares updates with updates.
    if (hadPlaceholder && (!placeholder || ids != m_ids.mid(1))) {
        m_ids.removeFirst();
        m_rows.erase(m_rows.begin());
        reindex();
        Q_EMIT rowsRemoved(0, 1);
    } else if (hadPlaceholder) {
        // Same ids and still loading: the new rows get the placeholder too, so the comparison
        // finds equal ids and reports just the rows whose data changed.
        ids.prepend(kOlderId);
        rows.insert(rows.begin(), ChannelRowData{ChannelRowData::Type::Older, {}, false});
    }
    applyRows(std::move(ids), std::move(rows));
    // Covers both a load that has just begun and a placeholder taken away above while loading goes
    // on.
    if (placeholder && (m_ids.isEmpty() || m_ids.first() != kOlderId)) {
        m_ids.prepend(kOlderId);
        m_rows.insert(m_rows.begin(), ChannelRowData{ChannelRowData::Type::Older, {}, false});
        reindex();
        Q_EMIT olderInserted(1);
    }
}

// Gives the local calendar day of an ISO time, or nothing when it cannot be read. The last day is
// kept with its bounds in milliseconds, start included and end excluded, so neighbouring updates
// mostly cost one comparison.
std::optional<QDate> ChannelUpdateSource::localDay(const QString &iso)
{
    // Most times fall in the day of the time before: no time zone, no pattern.
    if (m_dayStart < m_dayEnd)
        if (const std::optional<qint64> ms = readUtcTimeMs(iso); ms && *ms >= m_dayStart && *ms < m_dayEnd)
            return m_day;
    const std::optional<QDateTime> at = readIsoTime(iso);
    if (!at)
        return std::nullopt;
    const qint64 ms = at->toMSecsSinceEpoch();
    // Tested again because the full parser may read a time that the quick one above did not.
    if (m_dayStart < m_dayEnd && ms >= m_dayStart && ms < m_dayEnd)
        return m_day;
    const QDate day = at->toLocalTime().date();
    const QDateTime start(day, QTime(0, 0), Qt::LocalTime);
    // The end is the next day's midnight, not start plus 24 hours, because a day with a clock
    // change lasts 23 or 25 hours in many zones.
    const QDateTime end(day.addDays(1), QTime(0, 0), Qt::LocalTime);
    // Equal bounds mean that no day is kept: the start < end tests then fail and the next call
    // takes the full path.
    m_dayStart = m_dayEnd = 0;
    // A day whose midnight a clock change skips keeps no bounds.
    if (start.isValid() && end.isValid() && start.date() == day && end.date() == day.addDays(1)) {
        const qint64 from = start.toMSecsSinceEpoch();
        const qint64 to = end.toMSecsSinceEpoch();
        if (from <= ms && ms < to) {
            m_dayStart = from;
            m_dayEnd = to;
            m_day = day;
        }
    }
    return day;
}

// Heights are stored by update id as well as in the row, because rebuilt rows take them from the
// map. An update without a row at the moment keeps its heights for when it gets one.
void ChannelUpdateSource::setPartHeights(const QString &updateId, const ChannelPartHeights &heights)
{
    // Equal heights end here without a signal, which stops the circle of measuring, reporting and
    // placing again.
    if (m_partHeights.value(updateId) == heights)
        return;
    m_partHeights.insert(updateId, heights);
    const int row = rowOf(QStringLiteral("u:") + updateId);
    if (row < 0)
        return;
    m_rows[size_t(row)].parts = heights;
    Q_EMIT rowChanged(row);
}

std::optional<QDate> ChannelUpdateSource::dayOf(const QJsonObject &update)
{
    const QString createdAt = update.value(QStringLiteral("createdAt")).toString();
    // Results are kept by the text of the time. A text that cannot be read is stored as an empty
    // optional, so it is not parsed again on the next build.
    auto known = m_days.constFind(createdAt);
    if (known == m_days.cend())
        known = m_days.insert(createdAt, localDay(createdAt));
    return *known;
}

// Appends rows for the updates from index `from` down to `to`, both included, which turns newest
// first into oldest first. With from 2 and to 0 the rows hold updates 2, 1, 0. No updates gives
// from -1 and no rows.
void ChannelUpdateSource::makeRows(const QJsonArray &updates, qsizetype from, qsizetype to, bool userKnown, bool admin,
                                   QStringList &ids, std::vector<ChannelRowData> &rows)
{
    // One place for each update and one spare for the placeholder that refresh() may put in front.
    ids.reserve(from - to + 2);
    rows.reserve(size_t(from - to) + 2);
    std::optional<QDate> olderDay;
    bool first = true;
    for (qsizetype k = from; k >= to; --k) {
        const QJsonObject update = updates[k].toObject();
        const std::optional<QDate> day = dayOf(update);
        // A divider above the oldest loaded update and above the first update of each day.
        const bool divider = day && (first || !olderDay || *olderDay != *day);
        const QString id = channelRowIdText(update.value(QStringLiteral("id")));
        ids << QStringLiteral("u:") + id;
        rows.push_back(ChannelRowData{ChannelRowData::Type::Update, update, divider, userKnown, admin,
                                      m_partHeights.isEmpty() ? ChannelPartHeights{} : m_partHeights.value(id)});
        // An update with an unreadable time gets no divider itself and leaves this empty, so the
        // next dated update gets one.
        olderDay = day;
        first = false;
    }
}

// Waits for pending paints before the next slice, so that the rows already handed over appear
// first. The flag is read when the callback runs because a full rebuild may have ended the
// hand-over by then.
void ChannelUpdateSource::handAfterPaints()
{
    afterPendingPaints(this, [this] {
        if (m_handing)
            refresh();
    });
}

void ChannelUpdateSource::handOlderRows(const QJsonArray &updates, bool userKnown, bool admin)
{
    // The next slice of a long first history goes in above the rows handed so far, so that no
    // turn of the event loop makes thousands of rows at once.
    const qsizetype handed = m_ids.size();
    // With 40 rows handed and a slice of 50 out of 70 updates, this gives 70, and the rows made
    // are for updates 69 down to 40.
    const qsizetype until = std::min<qsizetype>(updates.size(), handed + kHandSlice);
    QStringList ids;
    std::vector<ChannelRowData> rows;
    makeRows(updates, until - 1, handed, userKnown, admin, ids, rows);
    const int added = int(ids.size());
    // The row that was the oldest took a divider for being so; now it keeps one only where a day
    // starts.
    const std::optional<QDate> boundaryDay = m_rows.empty() ? std::nullopt : dayOf(m_rows.front().update);
    const std::optional<QDate> olderDay = added > 0 ? dayOf(rows.back().update) : std::nullopt;
    const bool boundaryDivider = boundaryDay && (!olderDay || *olderDay != *boundaryDay);
    m_ids = ids + m_ids;
    m_rows.insert(m_rows.begin(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    reindex();
    // Set before the signals, so that code reacting to them sees whether more slices are due.
    m_handing = until < updates.size();
    if (m_handing)
        handAfterPaints();
    if (added > 0)
        Q_EMIT olderInserted(added);
    // The boundary row now sits at index `added`. Its divider is corrected after the insertion is
    // told, because the changed index counts in the new order.
    if (added > 0 && size_t(added) < m_rows.size() && m_rows[size_t(added)].divider != boundaryDivider) {
        m_rows[size_t(added)].divider = boundaryDivider;
        Q_EMIT rowChanged(added);
    }
}

// Rebuilds the id to row map that row lookups use. It has to run after every change of m_ids and
// before the signal that tells of it.
void ChannelUpdateSource::reindex()
{
    m_index.clear();
    m_index.reserve(m_ids.size());
    for (int k = 0; k < m_ids.size(); ++k)
        m_index.insert(m_ids[k], k);
}

// Finds the common start and end of the old and new ids and treats what lies between as replaced.
// Old a b c and new a b c d share a prefix of 3, which leaves one new row at the bottom.
void ChannelUpdateSource::applyRows(QStringList ids, std::vector<ChannelRowData> rows)
{
    // Rows replaced at the top (an older page, the placeholder going) or at the bottom (new
    // updates) are told as removals and insertions there, so that the list keeps what the user
    // reads in place; a change in the middle that is not a plain removal resets the list.
    const int oldCount = int(m_ids.size());
    const int newCount = int(ids.size());
    if (oldCount == 0 && newCount == 0)
        return;
    int prefix = 0;
    while (prefix < oldCount && prefix < newCount && ids[prefix] == m_ids[prefix])
        ++prefix;
    // The suffix stops where the prefix ended, so that no row is counted twice when ids repeat or
    // one list contains the other.
    int suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && ids[newCount - 1 - suffix] == m_ids[oldCount - 1 - suffix])
        ++suffix;
    const int oldMiddle = oldCount - prefix - suffix;
    const int newMiddle = newCount - prefix - suffix;
    const bool atTop = prefix == 0 && suffix > 0;
    const bool atBottom = suffix == 0 && prefix > 0;
    const bool removalOnly = newMiddle == 0;
    // && binds tighter than ||: the last part resets when something changed and it is neither at
    // one end nor a plain removal. Old a b c with new a x c has one row on each side of the change
    // and resets; new a c is a removal and does not.
    if (oldCount == 0 || newCount == 0 || !(oldMiddle == 0 && newMiddle == 0) && !(atTop || atBottom || removalOnly)) {
        m_ids = std::move(ids);
        m_rows = std::move(rows);
        reindex();
        Q_EMIT reset();
        return;
    }
    // The old data is kept for the comparison at the end, since m_rows is replaced on the way.
    const std::vector<ChannelRowData> before = m_rows;
    const auto assign = [this](QStringList newIds, std::vector<ChannelRowData> newRows) {
        m_ids = std::move(newIds);
        m_rows = std::move(newRows);
        reindex();
    };
    if (oldMiddle > 0) {
        // First the removal alone, then the insertion.
        QStringList keptIds = m_ids.mid(0, prefix) + m_ids.mid(prefix + oldMiddle);
        std::vector<ChannelRowData> keptRows(m_rows.begin(), m_rows.begin() + prefix);
        keptRows.insert(keptRows.end(), m_rows.begin() + prefix + oldMiddle, m_rows.end());
        // The model is brought to the state between the two steps before the signal, so that a
        // listener reading rows finds the count it was told.
        assign(std::move(keptIds), std::move(keptRows));
        Q_EMIT rowsRemoved(prefix, oldMiddle);
    }
    assign(std::move(ids), std::move(rows));
    if (newMiddle > 0) {
        // A change that starts at index 0 is told as older rows; otherwise the new rows stand at
        // the bottom and are told as newer.
        if (prefix == 0)
            Q_EMIT olderInserted(newMiddle);
        else
            Q_EMIT newerInserted(newMiddle);
    }
    // Kept rows whose data changed (a divider moved, an update changed).
    for (int k = 0; k < newCount; ++k) {
        // Inserted rows were already told as new and have no old data to compare with.
        if (k >= prefix && k < prefix + newMiddle)
            continue;
        // Rows after the middle shift by the difference of the two middles. Old a b c and new x y
        // b c have middles of 1 and 2, so new row 2 is old row 2 - 2 + 1 = 1, which is b.
        const int old = k < prefix ? k : k - newMiddle + oldMiddle;
        if (!(before[size_t(old)] == m_rows[size_t(k)]))
            Q_EMIT rowChanged(k);
    }
}

// ---- Geometry ----

namespace {

constexpr int kChannelSide = 16;      // between the list's edge and the column
constexpr int kChannelPartGap = 8;    // between the parts of a card
constexpr int kChannelChipsGap = 4;   // above the reaction chips
constexpr int kChannelRowGap = 12;    // under each update

// A first guess of a card body's height, until its widget tells its own.
int channelCardGuess(ChannelBodyKind kind)
{
    switch (kind) {
    case ChannelBodyKind::location:
        return ChatLocationCard::kHeight;
    case ChannelBodyKind::poll:
        return ChatPoll::kInitialHeight;
    default:
        return 156;
    }
}

int channelExtrasGuess(const QJsonObject &update)
{
    // Sums the optional lines above a text body. An anonymous spill that also has a reply question
    // takes 24 + 56 = 80 pixels. Zero means that there are none, and channelTextHasExtras() relies
    // on that.
    int height = 0;
    if (update.value(QStringLiteral("anonymousSpill")) == QJsonValue(true))
        height += 16 + kChannelPartGap;
    if (!update.value(QStringLiteral("spillboxReplyPromptId")).isNull() && update.contains(QStringLiteral("spillboxReplyPromptId"))
        && update.contains(QStringLiteral("spillboxReplyQuestion")) && !update.value(QStringLiteral("spillboxReplyQuestion")).isNull())
        height += 56;
    if (update.value(QStringLiteral("questionResponse")).isString())
        height += DmReplyCard::kHeight;
    return height;
}

// The height a part widget takes at `width`, as a layout would give it.
int channelPartHeight(QWidget *part, int width)
{
    if (!part)
        return 0;
    // QWidgetItem applies the size policy and size limits as a layout does. It treats a hidden
    // widget as empty, so parts must be shown before they are measured.
    QWidgetItem item(part);
    if (item.hasHeightForWidth()) {
        const int height = item.heightForWidth(width);
        // A negative height means that the widget has no answer for this width; the size hint is
        // used then.
        if (height >= 0)
            return height;
    }
    return item.sizeHint().height();
}

// The width of a part that keeps its own width (aligned left), at most `width`, as a layout
// would give it.
int channelPartWidth(QWidget *part, int width)
{
    QWidgetItem item(part);
    // The lower bound is itself capped at `width`, because std::clamp needs low <= high. A part
    // with a minimum of 120 in a width of 100 gets 100 and not undefined behaviour.
    return std::clamp(item.sizeHint().width(), std::min(width, item.minimumSize().width()), width);
}

} // namespace

// Built once on the first call and read-only afterwards; C++ guarantees that initialising a
// function's static is safe across threads. The first call should come from the UI thread, which
// ChannelRowKind's constructor sees to.
const ChannelRowMetrics &channelRowMetrics()
{
    static const ChannelRowMetrics metrics = [] {
        ChannelRowMetrics m;
        m.textFamily = AppFonts::textFamily();
        m.text = QFont(m.textFamily);
        m.text.setPixelSize(14);
        m.time = m.text;
        m.time.setPixelSize(11);
        m.divider = m.text;
        m.timeHeight = QFontMetrics(m.time).height();
        m.dividerHeight = 8 + QFontMetrics(m.divider).height() + 8;
        return m;
    }();
    return metrics;
}

bool channelTextHasExtras(const QJsonObject &update)
{
    return channelExtrasGuess(update) > 0;
}

QFont channelTextFont()
{
    // A font of its own for each caller: copies of one font share their engine cache, which
    // measuring threads must not write at the same time.
    QFont font(channelRowMetrics().textFamily);
    font.setPixelSize(14);
    return font;
}

// Both the measuring and the painted layout go through here, so the font and the line breaking are
// the same and the text fits the height reserved for it.
int layOutChannelText(QTextLayout &layout, int width)
{
    layout.setFont(channelTextFont());
    return layOutMessageText(layout, width);
}

// Computes where everything in a row goes for a given width, from the row data alone and without
// touching widgets. The divider, card and reactions are in row coordinates, while the reply,
// attachment, extras, body and time are relative to the card's corner.
ChannelRowGeometry channelRowGeometry(const ChannelRowData &data, int width)
{
    ChannelRowGeometry g;
    const ChannelRowMetrics &m = channelRowMetrics();
    const QJsonObject &update = data.update;
    // The column is limited by its own maximum and by the side margins; the lower limit of 1 keeps
    // rectangles valid when the list is narrower than its margins.
    const int columnWidth = std::max(1, std::min(ChannelUpdateContent::kColumnWidth, width - 2 * kChannelSide));
    // If the column's maximum is 600 and the list is 832 wide, 800 remain between the margins and
    // the column starts at 16 + 100 = 116.
    const int columnX = kChannelSide + std::max(0, (width - 2 * kChannelSide - columnWidth) / 2);
    int y = 0;
    if (data.divider) {
        g.divider = QRect(columnX, 0, columnWidth, m.dividerHeight);
        y += m.dividerHeight;
    }
    const int cardWidth = std::min(ChannelUpdateCard::kMaxWidth, columnWidth);
    const int pad = ChannelUpdateCard::kPadding;
    const int inner = std::max(1, cardWidth - 2 * pad);
    int cy = pad;
    if (update.value(QStringLiteral("replyTo")).isObject()) {
        g.reply = QRect(pad, cy, inner, DmReplyCard::kHeight);
        cy += DmReplyCard::kHeight + kChannelPartGap;
    }
    const ChannelBodyKind kind = channelBodyKind(update);
    if (data.userKnown && !channelRowIdText(update.value(QStringLiteral("attachmentId"))).isEmpty()) {
        const QString name = update.value(QStringLiteral("fileName")).toString();
        // The reported height is used once there is one; 0 means not measured yet, and the guess
        // for the file's kind stands in. The other parts below follow the same rule.
        const int height = data.parts.attachment > 0
                               ? data.parts.attachment
                               : ChatAttachment::heightOf(ChatAttachment::kindOf(name.isEmpty() ? QStringLiteral("Attachment") : name));
        g.attachment = QRect(pad, cy, inner, height);
        cy += height;
        // The gap follows the attachment only if a body comes next, since the gap above the time
        // is added in either case.
        if (kind != ChannelBodyKind::none)
            cy += kChannelPartGap;
    }
    if (kind == ChannelBodyKind::text) {
        // Extras get room above a plain text body only; other kinds are a single widget that fills
        // the body's place.
        const int extras = channelExtrasGuess(update);
        if (extras > 0) {
            const int height = data.parts.extras > 0 ? data.parts.extras : extras;
            g.extras = QRect(pad, cy, inner, height);
            cy += height;
        }
        // The layout is local to the call, so measuring shares no text state with the widget that
        // paints it.
        QTextLayout layout(update.value(QStringLiteral("body")).toString(), channelTextFont());
        const int height = layOutChannelText(layout, inner);
        g.body = QRect(pad, cy, inner, height);
        cy += height;
    } else if (kind != ChannelBodyKind::none) {
        const int height = data.parts.card > 0 ? data.parts.card : channelCardGuess(kind);
        g.body = QRect(pad, cy, inner, height);
        cy += height;
    }
    cy += kChannelPartGap;
    g.time = QRect(pad, cy, inner, m.timeHeight);
    cy += m.timeHeight + pad;
    // The height of the card is known only here, after its inner parts have been stacked from top
    // padding to bottom padding.
    g.card = QRect(columnX, y, cardWidth, cy);
    y += cy;
    if (!update.value(QStringLiteral("reactionCounts")).toArray().isEmpty()) {
        y += kChannelChipsGap;
        const int height = data.parts.reactions > 0 ? data.parts.reactions : DmReactionChips::kHeight;
        g.reactions = QRect(columnX, y, columnWidth, height);
        y += height;
    }
    y += kChannelRowGap;
    g.height = y;
    return g;
}

// ---- Card ----

ChannelUpdateCard::ChannelUpdateCard(CampusChannelScreen *screen, QString updateId, QWidget *parent)
    : QFrame(parent), m_screen(screen), m_updateId(std::move(updateId))
{
    setObjectName(QStringLiteral("channel-highlight-") + m_updateId);
    setMaximumWidth(kMaxWidth);
    // The corners outside the rounded box stay transparent and show what the row painted behind.
    setAttribute(Qt::WA_TranslucentBackground);
}

// Called on each placement, also during a swipe, so unchanged values return without asking for a
// repaint.
void ChannelUpdateCard::setTime(QString text, QRect rect)
{
    if (text == m_time && rect == m_timeRect)
        return;
    m_time = std::move(text);
    m_timeRect = rect;
    update();
}

// The emphasis is read from the screen at each paint and not stored, so a change on the screen
// shows only after the card is repainted. A highlight wins over an open menu.
ChannelUpdateCard::Emphasis ChannelUpdateCard::emphasis() const
{
    if (!m_screen)
        return Emphasis::none;
    const bool searchMatch = m_screen->searchOpen() && m_screen->selectedMatchId() == m_updateId;
    if (m_screen->highlightedUpdateId() == m_updateId || searchMatch)
        return Emphasis::highlighted;
    const std::optional<QJsonObject> &menu = m_screen->menuUpdate();
    if (menu && channelRowIdText(menu->value(QStringLiteral("id"))) == m_updateId)
        return Emphasis::menu;
    return Emphasis::none;
}

QColor ChannelUpdateCard::backgroundColor() const
{
    const MaterialTheme theme = ThemeScope::of(this);
    if (emphasis() == Emphasis::highlighted) {
        QColor primary = channelColour(theme.scheme.primary, 0xff6750a4, 0xffd0bcff, theme.isDark());
        // One fifth opacity tints the card, while the border takes the same colour at full
        // strength. A card with its menu open changes the border alone.
        primary.setAlphaF(0.2f);
        return primary;
    }
    return channelColour(theme.scheme.surface, 0xfffffbfe, 0xff1c1b1f, theme.isDark());
}

QColor ChannelUpdateCard::borderColor() const
{
    const MaterialTheme theme = ThemeScope::of(this);
    if (emphasis() != Emphasis::none)
        return channelColour(theme.scheme.primary, 0xff6750a4, 0xffd0bcff, theme.isDark());
    return channelColour(theme.scheme.outlineVariant, 0xffcac4d0, 0xff49454f, theme.isDark());
}

void ChannelUpdateCard::paintEvent(QPaintEvent *)
{
    const QColor background = backgroundColor();
    const QColor border = borderColor();
    // The first paint has no earlier colours to fade from, and reduced motion wants no fade, so
    // both take the target colours at once.
    if (!m_shownBackground.isValid() || Motion::reduced()) {
        m_shownBackground = m_toBackground = background;
        m_shownBorder = m_toBorder = border;
    } else if (background != m_toBackground || border != m_toBorder) {
        // A change of the colours eases in over 300 ms.
        m_fromBackground = m_shownBackground;
        m_fromBorder = m_shownBorder;
        m_toBackground = background;
        m_toBorder = border;
        if (!m_fade) {
            m_fade = new QVariantAnimation(this);
            m_fade->setStartValue(0.0);
            m_fade->setEndValue(1.0);
            m_fade->setDuration(kColourMs);
            connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                const double t = value.toDouble();
                const auto mix = [t](const QColor &a, const QColor &b) {
                    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
                };
                m_shownBackground = mix(m_fromBackground, m_toBackground);
                m_shownBorder = mix(m_fromBorder, m_toBorder);
                update();
            });
        }
        m_fade->stop();
        m_fade->start();
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of half a pixel puts a one pixel line on whole pixels when drawn with
    // antialiasing.
    drawRoundedBox(painter, rect(), {.radius = qreal(kRadius), .fill = m_shownBackground, .border = m_shownBorder, .inset = 0.5});
    if (!m_time.isEmpty()) {
        const MaterialTheme theme = ThemeScope::of(this);
        painter.setFont(channelRowMetrics().time);
        painter.setPen(channelColour(theme.scheme.onSurfaceVariant, 0xff49454f, 0xffcac4d0, theme.isDark()));
        painter.drawText(m_timeRect, Qt::AlignLeft | Qt::AlignVCenter, m_time);
    }
}

// ---- Body text ----

ChannelBodyText::ChannelBodyText(QString text, QString query, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_query(std::move(query))
{
    // Links are found once, because the text of this widget does not change after construction.
    if (GroupLinkText::hasLinks(m_text))
        m_links = GroupLinkText::findLinks(m_text);
    m_layout.setText(m_text);
    setAccessibleName(m_text);
    // Without tracking, move events arrive only while a button is down, and the pointing hand
    // would not show on hover.
    setMouseTracking(!m_links.isEmpty());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChannelBodyText::setSearchQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    // A width of -1 marks the layout as out of date; the next paint runs layOut() with the new
    // marks.
    m_layoutWidth = -1;
    update();
}

// Answers from the painted layout if the width is the same. Otherwise a separate layout is
// measured and the last answer kept, so that a question about another width leaves the painted
// lines alone.
int ChannelBodyText::heightForWidth(int width) const
{
    if (width == m_layoutWidth)
        return m_height;
    if (width != m_askedWidth) {
        QTextLayout layout(m_text);
        m_askedHeight = layOutChannelText(layout, width);
        m_askedWidth = width;
    }
    return m_askedHeight;
}

QSize ChannelBodyText::sizeHint() const
{
    // Before the first layout the widest text a card can hold is assumed.
    const int width = m_layoutWidth > 0 ? m_layoutWidth : ChannelUpdateCard::kMaxWidth - 2 * ChannelUpdateCard::kPadding;
    return QSize(width, heightForWidth(width));
}

void ChannelBodyText::layOut()
{
    // Links are underlined in the link colour (not bold: the row was measured without them);
    // the search's marks go over them.
    QList<QTextLayout::FormatRange> formats;
    for (const GroupLinkText::Link &link : std::as_const(m_links)) {
        QTextCharFormat format;
        format.setFontUnderline(true);
        // The formats change decoration and colour only, as the row's height was computed for the
        // plain text.
        format.setForeground(QColor::fromRgba(ThemeScope::of(this).scheme.primary));
        formats.append(QTextLayout::FormatRange{link.start, link.length, format});
    }
    if (!m_query.trimmed().isEmpty())
        formats.append(dmSearchFormats(m_text, m_query));
    m_layout.setFormats(formats);
    m_height = layOutChannelText(m_layout, std::max(1, width()));
    m_layoutWidth = width();
}

void ChannelBodyText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (width() != m_layoutWidth)
        m_layoutWidth = -1;
}

void ChannelBodyText::paintEvent(QPaintEvent *)
{
    // Laying out is put off until painting, so several resizes or query changes before a paint
    // cost one layout.
    if (m_layoutWidth != width())
        layOut();
    QPainter painter(this);
    const MaterialTheme theme = ThemeScope::of(this);
    painter.setPen(channelColour(theme.bodyTextColor, 0xff1c1b1f, 0xffe6e1e5, theme.isDark()));
    m_layout.draw(&painter, QPointF(0, 0));
}

// Returns the index of the link under a point. Until the text has been laid out for the current
// width there is no answer, because the line positions would be stale.
std::optional<int> ChannelBodyText::linkAt(QPoint point) const
{
    if (m_links.isEmpty() || m_layoutWidth != width())
        return std::nullopt;
    for (int i = 0; i < m_layout.lineCount(); ++i) {
        const QTextLine line = m_layout.lineAt(i);
        if (point.y() < line.y() || point.y() >= line.y() + line.height())
            continue;
        // xToCursor() gives the nearest position even beyond the end of the text, so a click in
        // the empty space after a line would otherwise hit a link that ends it.
        if (point.x() > line.naturalTextWidth())
            return std::nullopt;
        const int position = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
        // The end is excluded: a link with start 5 and length 10 covers positions 5 to 14.
        for (int k = 0; k < m_links.size(); ++k)
            if (position >= m_links.at(k).start && position < m_links.at(k).start + m_links.at(k).length)
                return k;
        return std::nullopt;
    }
    return std::nullopt;
}

void ChannelBodyText::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    setCursor(linkAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ChannelBodyText::mouseReleaseEvent(QMouseEvent *event)
{
    // The content's event filter sees this release first. When it takes the release as the end of
    // a swipe, the event does not arrive here and no link opens.
    if (event->button() == Qt::LeftButton)
        if (const std::optional<int> link = linkAt(event->position().toPoint())) {
            event->accept();
            GroupLinkText::open(this, m_links.at(*link));
            return;
        }
    QWidget::mouseReleaseEvent(event);
}

// ---- Content ----

ChannelUpdateContent::ChannelUpdateContent(CampusChannelScreen *screen, const ChannelRowData &data, QWidget *parent)
    : QWidget(parent), m_screen(screen), m_data(data), m_kind(channelBodyKind(data.update))
{
    const QString id = channelRowIdText(data.update.value(QStringLiteral("id")));
    setObjectName(QStringLiteral("channelUpdate-") + id);
    const QString createdAt = data.update.value(QStringLiteral("createdAt")).toString();
    if (data.divider)
        m_dividerText = ChatDateDivider(createdAt, chatToday()).label(); // drawn in the channel's own plain form
    m_card = new ChannelUpdateCard(screen, id, this);
    m_card->setTime(formatCampusDate(data.update.value(QStringLiteral("createdAt"))), QRect());
    // The parts come from the screen, which keeps the ones with state of their own.
    m_reply = screen->replyPartFor(this);
    m_attachment = screen->attachmentPartFor(this);
    m_extras = screen->extrasPartFor(this);
    m_body = screen->bodyPartFor(this);
    for (QWidget *part : {m_reply, m_attachment, m_extras, m_body}) {
        if (!part)
            continue;
        // setParent() hides a widget, so the show() that follows is needed for new parts as well.
        part->setParent(m_card);
        // A kept part was hidden while parked.
        part->show();
    }
    m_reactions = screen->reactionsPartFor(this);
    // The reactions are a child of the content and not of the card: they sit under it, and
    // watchParts() below does not cover them.
    if (m_reactions) {
        m_reactions->setParent(this);
        m_reactions->show();
    }
    m_gestures = screen->updateInteractions(data.update);
    watchParts(m_card);
}

ChannelUpdateContent::~ChannelUpdateContent() = default;

// Equal data changes nothing. Otherwise the geometry is computed again, while the parts, the body
// kind and the divider label stay those picked in the constructor.
void ChannelUpdateContent::setData(const ChannelRowData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    m_geometryWidth = -1;
    placeParts();
}

// Measures the embedded widgets at the widths placeParts() gives them. Text bodies are left out
// because channelRowGeometry() measures them itself.
ChannelPartHeights ChannelUpdateContent::partHeights()
{
    ChannelPartHeights heights;
    const int inner = m_geometry.time.width();
    // The time line spans the inner width of the card. Before the first placement it is empty, and
    // the known heights are returned so that nothing looks changed.
    if (inner <= 0)
        return m_data.parts;
    if (m_attachment)
        heights.attachment = channelPartHeight(m_attachment, channelPartWidth(m_attachment, inner));
    if (m_extras)
        heights.extras = channelPartHeight(m_extras, inner);
    if (m_body && m_kind != ChannelBodyKind::text) {
        const bool fill = m_kind == ChannelBodyKind::spillBoxPrompt;
        heights.card = channelPartHeight(m_body, fill ? inner : channelPartWidth(m_body, inner));
    }
    if (m_reactions)
        heights.reactions = channelPartHeight(m_reactions, channelPartWidth(m_reactions, m_geometry.reactions.width()));
    return heights;
}

// Several requests within one turn of the event loop end in a single check. As the call is queued
// with this object as its context, Qt drops it if the content is destroyed first.
void ChannelUpdateContent::checkPartHeights()
{
    // After the event that changed a part: the row is told outside of the list's own work.
    if (m_checkQueued)
        return;
    m_checkQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_checkQueued = false;
            if (!m_screen || m_geometryWidth <= 0)
                return;
            const ChannelPartHeights heights = partHeights();
            // Only a difference is reported. Once the new heights have come back in the row data,
            // the next check finds them equal and the exchange ends.
            if (heights != m_data.parts)
                m_screen->setPartHeights(channelRowIdText(m_data.update.value(QStringLiteral("id"))), heights);
        },
        Qt::QueuedConnection);
}

// Computes the geometry only when the width or the data changed and then moves the widgets. During
// a swipe the width stays the same, so each step is just a shift by the rounded offset.
void ChannelUpdateContent::placeParts()
{
    if (width() <= 0)
        return;
    if (m_geometryWidth != width()) {
        m_geometry = channelRowGeometry(m_data, width());
        m_geometryWidth = width();
        checkPartHeights();
    }
    const ChannelRowGeometry &g = m_geometry;
    const int dx = int(std::lround(m_gestures ? m_gestures->offset() : 0));
    // Parts inside the card move along as its children; the reactions and the painted divider need
    // the offset added by themselves.
    m_card->setGeometry(g.card.translated(dx, 0));
    m_card->setTime(m_card->timeText(), g.time);
    if (m_reply)
        m_reply->setGeometry(g.reply);
    if (m_attachment)
        m_attachment->setGeometry(QRect(g.attachment.topLeft(), QSize(channelPartWidth(m_attachment, g.attachment.width()), g.attachment.height())));
    if (m_extras)
        m_extras->setGeometry(g.extras);
    if (m_body) {
        // Text and prompts take the whole inner width, and other cards keep their own width at the
        // left. partHeights() has to use the same widths, or the reported height would belong to
        // another shape.
        const bool fill = m_kind == ChannelBodyKind::text || m_kind == ChannelBodyKind::spillBoxPrompt;
        m_body->setGeometry(QRect(g.body.topLeft(), QSize(fill ? g.body.width() : channelPartWidth(m_body, g.body.width()), g.body.height())));
    }
    if (m_reactions)
        m_reactions->setGeometry(QRect(g.reactions.topLeft() + QPoint(dx, 0),
                                       QSize(channelPartWidth(m_reactions, g.reactions.width()), g.reactions.height())));
    update();
}

void ChannelUpdateContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeParts();
}

void ChannelUpdateContent::paintEvent(QPaintEvent *)
{
    if (m_dividerText.isEmpty() || m_geometry.divider.isEmpty())
        return;
    QPainter painter(this);
    const MaterialTheme theme = ThemeScope::of(this);
    painter.setFont(channelRowMetrics().divider);
    painter.setPen(channelColour(theme.scheme.onSurfaceVariant, 0xff49454f, 0xffcac4d0, theme.isDark()));
    const int dx = int(std::lround(m_gestures ? m_gestures->offset() : 0));
    painter.drawText(m_geometry.divider.translated(dx, 0), Qt::AlignCenter, m_dividerText);
}

// Mouse events over the card go to its inner widgets first. Filtering all of them lets a swipe or
// a context menu start on top of a link, a button or a picture.
void ChannelUpdateContent::watchParts(QWidget *widget)
{
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

// Passes one mouse event to the gestures, with `at` in this widget's coordinates, and tells
// whether they took it.
bool ChannelUpdateContent::pointer(QEvent::Type type, QPointF at, Qt::MouseButton button)
{
    if (!m_gestures || !m_card)
        return false;
    // Mapped from the card itself, so the rectangle includes the current swipe offset.
    const QRectF card(m_card->mapTo(this, QPoint(0, 0)), QSizeF(m_card->size()));
    switch (type) {
    case QEvent::MouseButtonPress:
        if (button == Qt::LeftButton)
            m_gestures->press(at, card, Clock::current().monotonicMs());
        // A press is noted but not taken, because at this point it may still become an ordinary
        // click on a part.
        return false;
    case QEvent::MouseMove:
        if (m_gestures->move(at)) {
            followSwipe();
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease: {
        if (button != Qt::LeftButton)
            return false;
        const bool taken = m_gestures->release(at, Clock::current().monotonicMs());
        // The offset may change with the release whether or not it was taken, so the parts are
        // placed again in both cases.
        followSwipe();
        return taken;
    }
    default:
        return false;
    }
}

void ChannelUpdateContent::followSwipe()
{
    // The column follows the drag; its height does not change.
    placeParts();
}

bool ChannelUpdateContent::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // Events of this widget itself come through its own handlers below and must not be handled
    // here as well.
    if (!widget || widget == this)
        return false;
    switch (event->type()) {
    case QEvent::ChildAdded:
        // Widgets that a part creates later are watched too. Windows such as menus and dialogs
        // keep their events to themselves.
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()); child && !child->isWindow())
            child->installEventFilter(this);
        return false;
    case QEvent::LayoutRequest:
        // A part inside the card asks for another size.
        if (widget == m_card)
            checkPartHeights();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool taken = pointer(event->type(), widget->mapTo(this, mouse->position().toPoint()), mouse->button());
        // A release that is taken does not reach the button, which would stay drawn as pressed.
        // setDown(false) lifts it without a click.
        if (taken && event->type() == QEvent::MouseButtonRelease)
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                button->setDown(false);
        return taken;
    }
    case QEvent::ContextMenu: {
        auto *menu = static_cast<QContextMenuEvent *>(event);
        if (m_gestures && m_card)
            return m_gestures->contextMenu(widget->mapTo(this, menu->pos()),
                                           QRectF(m_card->mapTo(this, QPoint(0, 0)), QSizeF(m_card->size())));
        return false;
    }
    default:
        return false;
    }
}

// Handles presses beside the filtered parts, such as next to the card. The base class ignores the
// event, so it still travels on to the parent.
void ChannelUpdateContent::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    pointer(QEvent::MouseButtonPress, event->position(), event->button());
}

void ChannelUpdateContent::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    pointer(QEvent::MouseMove, event->position(), event->button());
}

bool ChannelUpdateContent::event(QEvent *event)
{
    // A part's own size changed (the reaction chips directly, the card's parts through it).
    if (event->type() == QEvent::LayoutRequest)
        checkPartHeights();
    return QWidget::event(event);
}

void ChannelUpdateContent::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    pointer(QEvent::MouseButtonRelease, event->position(), event->button());
}

// The event is accepted even when the gestures do nothing with it, so the request does not go on
// to the parent.
void ChannelUpdateContent::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    if (m_gestures && m_card)
        m_gestures->contextMenu(event->pos(), QRectF(m_card->mapTo(this, QPoint(0, 0)), QSizeF(m_card->size())));
}

// ---- Kinds ----

bool ChannelRowKind::handles(const QVariant &data) const
{
    // The type check must come before the cast. measure() and estimate() cast the same way without
    // checking, so they rely on being given data of the kind accepted here.
    return data.metaType() == QMetaType::fromType<ChannelRowData>()
        && static_cast<const ChannelRowData *>(data.constData())->type == m_type;
}

ChannelRowKind::ChannelRowKind(ChannelRowData::Type type, CampusChannelScreen *screen) : m_type(type), m_screen(screen)
{
    // The fonts and sizes are read here, on the UI thread, before any measuring thread needs them;
    // the first text laid out loads the fonts (the colour emoji's too), while the first page is
    // still on its way rather than when its rows are shown.
    const ChannelRowMetrics &metrics = channelRowMetrics();
    for (const QFont &font : {metrics.text, metrics.time}) {
        QTextLayout layout(QStringLiteral("Aa 0 👍"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
    }
}

// May run on a measuring thread, so it reads nothing but the row data and the shared metrics and
// must not touch the screen or widgets.
int ChannelRowKind::measure(const QVariant &data, int width) const
{
    if (m_type == ChannelRowData::Type::Older)
        return ChannelOlderRow::kHeight;
    return channelRowGeometry(*static_cast<const ChannelRowData *>(data.constData()), width).height;
}

// Gives a cheap height without laying out text, so it may differ from measure(). The branches go
// from special bodies to plain text, and the first match counts.
int ChannelRowKind::estimate(const QVariant &data, int width) const
{
    Q_UNUSED(width);
    if (m_type == ChannelRowData::Type::Older)
        return ChannelOlderRow::kHeight;
    // A guess without the parsers: a body that may be a card counts as one.
    const ChannelRowData &row = *static_cast<const ChannelRowData *>(data.constData());
    const ChannelRowMetrics &metrics = channelRowMetrics();
    int height = 2 * ChannelUpdateCard::kPadding + kChannelPartGap + metrics.timeHeight + kChannelRowGap
        + (row.divider ? metrics.dividerHeight : 0);
    const QString body = row.update.value(QStringLiteral("body")).toString();
    // A key that is present counts here even if its value is null, which is close enough for a
    // guess.
    if (row.update.contains(QStringLiteral("spillboxPromptId")) || body.startsWith(QLatin1String("[[")))
        height += 156;
    else if (body.startsWith(QLatin1String("Shared location")))
        height += 250;
    else if (body.contains(QLatin1String("https://")) && !body.trimmed().contains(QLatin1Char(' ')))
        height += 156;
    else if (!body.isEmpty())
        height += 20 * (1 + int(body.size() / 70));
    if (row.update.contains(QStringLiteral("replyTo")))
        height += 56;
    if (row.update.contains(QStringLiteral("reactionCounts")))
        height += 28;
    return height;
}

QString ChannelRowKind::accessibleName(const QVariant &data) const
{
    const ChannelRowData row = data.value<ChannelRowData>();
    if (row.type == ChannelRowData::Type::Older)
        return QStringLiteral("Loading older updates");
    // Long bodies are cut to 200 characters so that a screen reader is not given a whole article
    // as a name.
    return row.update.value(QStringLiteral("body")).toString().left(200);
}

TimelineRow *ChannelRowKind::create(QWidget *parent) const
{
    if (m_type == ChannelRowData::Type::Older)
        return new ChannelOlderRow(parent);
    return new ChannelUpdateRow(m_screen, parent);
}

// ---- Rows ----

ChannelUpdateRow::ChannelUpdateRow(CampusChannelScreen *screen, QWidget *parent) : TimelineRow(parent), m_screen(screen)
{
    // Qt does not clear the background of an opaque widget, so paintEvent() has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Asks the screen for the content of this update and shows it across the row. The row does not
// create contents itself, and the screen may return one that still sits in another row.
void ChannelUpdateRow::bind(const QString &, const QVariant &data, RowStateStore &)
{
    if (!m_screen)
        return;
    ChannelUpdateContent *content = m_screen->contentFor(*static_cast<const ChannelRowData *>(data.constData()), this);
    // A content no longer shown only hides where it is: moving a widget tree to another parent
    // restyles all of it.
    if (m_content && m_content != content)
        m_content->hide();
    m_content = content;
    if (!content)
        return;
    // A content that is already a child here skips the costly change of parent.
    if (content->parentWidget() != this)
        content->setParent(this);
    content->setGeometry(rect());
    content->show();
}

// The content stays a child of this row while hidden, so binding the same update here again needs
// no new parent.
void ChannelUpdateRow::unbind()
{
    if (m_content)
        m_content->hide();
    m_content = nullptr;
}

void ChannelUpdateRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scaffoldBackground));
}

void ChannelUpdateRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    // The content may have moved to another row in the meantime; its size is then that row's
    // concern.
    if (m_content && m_content->parentWidget() == this)
        m_content->setGeometry(rect());
}

ChannelOlderRow::ChannelOlderRow(QWidget *parent) : TimelineRow(parent)
{
    setObjectName(QStringLiteral("olderSkeleton"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The placeholder looks the same for any data, so there is nothing to bind.
void ChannelOlderRow::bind(const QString &, const QVariant &, RowStateStore &) {}

void ChannelOlderRow::paintEvent(QPaintEvent *)
{
    // One placeholder row of the conversation layout: a round picture and two bars.
    QPainter painter(this);
    const MaterialTheme theme = ThemeScope::of(this);
    painter.fillRect(rect(), QColor::fromRgba(theme.scaffoldBackground));
    painter.setRenderHint(QPainter::Antialiasing);
    QColor shape = channelColour(theme.scheme.surfaceVariant, 0xffe7e0ec, 0xff49454f, theme.isDark());
    // Centres the column as the update rows do and keeps at least 16 pixels of margin in a narrow
    // list.
    const int left = std::max(16, (width() - ChannelUpdateContent::kColumnWidth) / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shape);
    painter.drawEllipse(QRect(left, 16, 40, 40));
    // The bars start 12 pixels after the 40 pixel circle and shrink with the list. At a width of
    // 600 the upper one is 200 wide, a third of the list, and the lower one stops at its limit of
    // 140.
    painter.drawRoundedRect(QRect(left + 52, 20, std::min(220, width() / 3), 12), 6, 6);
    painter.drawRoundedRect(QRect(left + 52, 40, std::min(140, width() / 4), 12), 6, 6);
}

} // namespace nestova
