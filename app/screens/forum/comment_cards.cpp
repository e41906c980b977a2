/*
 * Turns comment and reply records into the rows of a scrolling thread and draws them as cards.
 * CommentRowCache reads JSON records into CommentRowData; CommentRowSource compares new rows with
 * those it holds and signals the differences, so the list view changes as little as possible. The
 * row kinds measure rows and create the widgets, which are bound to one row's data at a time and
 * send taps and keys back to the comments screen. Measuring, placing, painting and hit testing
 * share CommentCardGeometry, so a layout change belongs there. The heart animation and the
 * full-screen picture page stand apart from that flow.
 */
#include "app/screens/forum/comment_cards.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStaticText>
#include <QThread>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/reel_theme.h"
#include "app/screens/forum/wendrix_comments_screen.h"
#include "app/services/business/wendrix_comment_api.h"
#include "app/utils/account_verification.h"
#include "app/utils/iso_time.h"
#include "app/utils/worker_task.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/utils/clock_animation.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/network_image.h"
#include "app/widgets/rounded_box.h"
#include "app/widgets/timeline_view.h"
#include "app/widgets/zoomable_image_view.h"
#include "app/utils/image_decoder.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// Logical pixels shared by the geometry, the estimate and the painting. Changing one moves the
// measured height and the drawn boxes together, but the literals in paintEvent() that sit inside
// these boxes have to be checked by hand.
constexpr int kSideMargin = 12;
constexpr int kReplyIndent = 44;
constexpr int kCommentPadding = 12;
constexpr int kReplyPadding = 10;
constexpr int kCommentAvatar = 36;
constexpr int kReplyAvatar = 28;
constexpr int kNameHeight = 18;
constexpr int kTimeHeight = 16;
constexpr int kGap = 8;
constexpr int kReplyingToHeight = 18;
constexpr int kActionHeight = 32;
constexpr int kLinkHeight = 22;
constexpr int kCardCorner = 12;
constexpr int kCommentTextPx = 14;
constexpr int kReplyTextPx = 13;
constexpr int kCommentPictureMax = 300;
constexpr int kCommentPictureLoading = 180;
constexpr int kCommentPictureFailed = 150;
constexpr int kReplyPictureMax = 200;
// Replies have no height of their own for a failed picture: pictureHeight() gives them this one
// both while loading and after a failure.
constexpr int kReplyPictureLoading = 140;

// Sizes are set in pixels, not points, because the boxes they must fit, such as kNameHeight, are
// pixels too.
QFont textFont(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

bool isReply(const CommentRowData &data)
{
    return data.kind == CommentRowData::Kind::Reply;
}

// Lays `text` out across `width` (words, else anywhere) and returns its height.
int layoutText(QTextLayout &layout, const QString &text, const QFont &font, int width)
{
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Keeps the shaped glyphs inside the layout, so a card that holds on to its QTextLayout can
    // draw it again without shaping the text again.
    layout.setCacheEnabled(true);
    const QFontMetricsF metrics(font);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        // Lines are stacked by the font's line spacing, not by their own heights, so a line with a
        // taller fallback glyph takes no extra room. With a spacing of 16.4, three lines reach
        // 49.2 and the height returned is 50.
        y += metrics.lineSpacing();
    }
    layout.endLayout();
    return int(std::ceil(y));
}

// Returns the height of the wrapped text, laying it out only when the kept height belongs to
// another width. Width and height share one 64-bit number, the width in the upper half: 300 wide
// and 50 high is 300 * 2^32 + 50. One atomic value means a reader can't pair the width of one
// layout with the height of another, so relaxed order is enough. The text and font are not part of
// the check; the record must be replaced when they change, as CommentRowCache::make() does.
int textHeight(const CommentRowData &data, int width)
{
    if (data.text.isEmpty())
        return 0;
    if (data.textHeight) {
        const qint64 kept = data.textHeight->widthAndHeight.load(std::memory_order_relaxed);
        // A negative number counts as nothing kept, which is also why a negative width is not
        // stored below.
        if (kept >= 0 && int(kept >> 32) == width)
            return int(kept & 0xffffffff);
    }
    QTextLayout layout;
    const int height = layoutText(layout, data.text, textFont(isReply(data) ? kReplyTextPx : kCommentTextPx), width);
    if (data.textHeight && width >= 0)
        data.textHeight->widthAndHeight.store((qint64(width) << 32) | qint64(height), std::memory_order_relaxed);
    return height;
}

// The short texts of the cards (names, times, counts, labels, icon glyphs) laid out once per
// font, text and room, and drawn from there by every card after (UI thread only). Shaping each
// text again on every paint was a third of a card's paint. The texts hold font engines, so they
// end with the application, not after it.
class CardTexts : public QObject {
public:
    explicit CardTexts(QObject *parent) : QObject(parent) {}

    // `text` in `font`, elided on the right to `room` pixels when it is wider (no room: whole).
    const QStaticText &of(const QString &text, const QFont &font, int room = -1)
    {
        QString key = font.key();
        key += QChar(0);
        key += QString::number(room);
        key += QChar(0);
        key += text;
        if (const auto it = m_texts.constFind(key); it != m_texts.cend())
            return *it;
        // Old times and counts are not removed one by one; when the table reaches 2048 entries it
        // is emptied whole and fills again from the next paints.
        if (m_texts.size() >= kKept)
            m_texts.clear();
        QStaticText prepared(room < 0 ? text : QFontMetrics(font).elidedText(text, Qt::ElideRight, room));
        // Without this QStaticText guesses the format, and a name holding something like <b> would
        // be read as markup instead of being drawn as typed.
        prepared.setTextFormat(Qt::PlainText);
        prepared.setPerformanceHint(QStaticText::AggressiveCaching);
        prepared.prepare(QTransform(), font);
        return *m_texts.insert(key, prepared);
    }

private:
    static constexpr qsizetype kKept = 2048;
    QHash<QString, QStaticText> m_texts;
};

CardTexts &cardTexts()
{
    // The application owns the object and deletes it; QPointer then turns null, so a later call
    // makes a new one instead of using a dead pointer.
    static QPointer<CardTexts> texts;
    if (!texts)
        texts = new CardTexts(QCoreApplication::instance());
    return *texts;
}

// Draws `text` in the painter's font and pen inside `rect`, placed by `flags` as drawText places a
// single line.
void drawShortText(QPainter &painter, const QRect &rect, int flags, const QString &text, int room = -1)
{
    // The font is part of the cache key and is taken from the painter, so callers set the font
    // before calling, not after.
    const QStaticText &prepared = cardTexts().of(text, painter.font(), room);
    const QSizeF size = prepared.size();
    // Text without a matching flag starts at the left and top edge. Centred text splits the spare
    // room: 12 wide in a rect of 20 starts 4 in. Nothing is clipped, so a text wider than the rect
    // runs past it unless `room` made it elide.
    qreal x = rect.left();
    if (flags & Qt::AlignHCenter)
        x += (rect.width() - size.width()) / 2;
    else if (flags & Qt::AlignRight)
        x += rect.width() - size.width();
    qreal y = rect.top();
    if (flags & Qt::AlignVCenter)
        y += (rect.height() - size.height()) / 2;
    else if (flags & Qt::AlignBottom)
        y += rect.height() - size.height();
    painter.drawStaticText(QPointF(x, y), prepared);
}

} // namespace

// The prefix keeps ids of different kinds apart in one list: comment 7, reply 7 and the button
// under comment 7 become comment_7, reply_7 and more_7.
QString CommentRowData::rowId(Kind kind, const QString &id)
{
    switch (kind) {
    case Kind::Comment:
        return QStringLiteral("comment_") + id;
    case Kind::Reply:
        return QStringLiteral("reply_") + id;
    case Kind::MoreReplies:
        break;
    }
    return QStringLiteral("more_") + id;
}

// ---- Geometry ----

int CommentCardGeometry::pictureHeight(const CommentRowData &data, int width)
{
    // The height depends on the loading state as well as the width, so a row must be measured
    // again when its picture settles; updatePicture() signals that. A shown picture gets a 4:3 box
    // up to a cap: 320 wide gives 240 for a comment, but 200 for a reply.
    if (data.pictureUrl.isEmpty())
        return 0;
    const auto state = WendrixCommentsScreen::PictureState(data.pictureState);
    if (isReply(data)) {
        if (state == WendrixCommentsScreen::PictureState::Shown)
            return std::min(kReplyPictureMax, width * 3 / 4);
        return kReplyPictureLoading;
    }
    switch (state) {
    case WendrixCommentsScreen::PictureState::Shown:
        return std::min(kCommentPictureMax, width * 3 / 4);
    case WendrixCommentsScreen::PictureState::Failed:
        return kCommentPictureFailed;
    case WendrixCommentsScreen::PictureState::Loading:
        break;
    }
    return kCommentPictureLoading;
}

// Lays the card out from top to bottom, with y as the lower edge of what is placed so far. Parts
// that are absent keep an empty rect, which painting and hit testing use as the sign to skip them.
// For a bare comment at width 360: the header starts at 6 + 12 = 18 and ends at 54, the actions
// run from 62 to 94, the card ends at 106 and the row is 112 high.
CommentCardGeometry CommentCardGeometry::of(const CommentRowData &data, int width)
{
    CommentCardGeometry g;
    const bool reply = isReply(data);
    const int left = reply ? kReplyIndent : kSideMargin;
    const int padding = reply ? kReplyPadding : kCommentPadding;
    const int avatar = reply ? kReplyAvatar : kCommentAvatar;
    // The floor of 80 keeps the widths positive when the row is still very narrow: a comment then
    // has 56 inside its padding and 10 for the name beside its avatar.
    const int cardWidth = std::max(80, width - left - kSideMargin);
    const int inner = cardWidth - 2 * padding;
    const int x = left + padding;
    int y = (reply ? 3 : 6) + padding;
    // The taller of the avatar and the two text lines sets the header, and the other is centred in
    // it. A reply's avatar of 28 sits 3 down in a header of 34; a comment's text block of 34 sits
    // 1 down in 36.
    const int header = std::max(avatar, kNameHeight + kTimeHeight);
    g.avatar = QRect(x, y + (header - avatar) / 2, avatar, avatar);
    g.name = QRect(x + avatar + 10, y + (header - kNameHeight - kTimeHeight) / 2, inner - avatar - 10, kNameHeight);
    g.time = QRect(g.name.left(), g.name.bottom() + 1, g.name.width(), kTimeHeight);
    y += header;
    // The "Replying to" line belongs to the content, so a reply with neither text nor picture
    // doesn't get one.
    const bool content = !data.text.isEmpty() || !data.pictureUrl.isEmpty();
    if (content) {
        y += kGap;
        if (reply && !data.replyingTo.isEmpty()) {
            g.replyingTo = QRect(x, y, inner, kReplyingToHeight);
            y += kReplyingToHeight + 2;
        }
        const int text = textHeight(data, inner);
        if (text > 0) {
            g.text = QRect(x, y, inner, text);
            y += text;
        }
        const int picture = pictureHeight(data, inner);
        if (picture > 0) {
            // The gap separates text from picture; a picture without text already has the gap
            // below the header.
            if (text > 0)
                y += kGap;
            g.picture = QRect(x, y, inner, picture);
            y += picture;
        }
    }
    y += kGap;
    // The like box is wider when there is a count to draw. It is also the tap target, so the area
    // that reacts grows with it.
    g.like = QRect(x, y, data.likes > 0 ? 64 : 44, kActionHeight);
    g.reply = QRect(x + inner - 84, y, 84, kActionHeight);
    y += kActionHeight;
    if (!reply && !data.repliesLink.isEmpty()) {
        y += 4;
        g.repliesLink = QRect(x, y, std::min(inner, 160), kLinkHeight);
        y += kLinkHeight;
    }
    y += padding;
    // The outer margin, 3 for replies and 6 for comments, was part of y from the start. It is
    // taken off for the card's own height and added once more below it for the row.
    g.card = QRect(left, reply ? 3 : 6, cardWidth, y - (reply ? 3 : 6));
    g.height = y + (reply ? 3 : 6);
    return g;
}

// ---- Row cache ----

namespace {

const QString kCardUserId = QStringLiteral("user_id");
const QString kCardImageUrl = QStringLiteral("image_url");
const QString kCardLiked = QStringLiteral("user_liked");

} // namespace

// Returns the prepared row for a position, growing the cache when needed and making the row again
// when its record differs from the one it was made from. The reference lasts until the cache is
// next resized or has a row removed.
CommentRowCache::Held &CommentRowCache::at(int position, const QJsonObject &record)
{
    if (position >= int(m_held.size()))
        m_held.resize(size_t(position) + 1);
    Held &held = m_held[size_t(position)];
    if (!held.valid || !(held.data.record == record))
        held = make(m_kind, record);
    return held;
}

// Prepares a whole list at once, sharing the work between one and four parts. The slots are sized
// beforehand and a part writes just the indexes in its own range, so no lock is needed; growing
// the vector inside the loop would move slots that other parts write to. make() may therefore run
// away from the UI thread and must not touch widgets or the CardTexts cache.
CommentRowCache CommentRowCache::made(CommentRowData::Kind kind, const QList<QJsonObject> &records)
{
    CommentRowCache cache(kind);
    cache.m_held.resize(size_t(records.size()));
    forEachPart(records.size(), std::clamp(QThread::idealThreadCount(), 1, 4), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            Held &held = cache.m_held[size_t(i)];
            held = make(kind, records[i]);
            // kNoTime records that the time was looked for and not found: it stays when the field
            // is missing, null or unreadable. make() alone does not set createdMs.
            held.createdMs = kNoTime;
            if (!held.created.isNull() && !held.created.isUndefined()) {
                if (const std::optional<qint64> time = WendrixCommentsScreen::readTimeMs(WendrixCommentApi::textOf(held.created)))
                    held.createdMs = *time;
            }
        }
    });
    return cache;
}

// Reads what depends on the record alone. The position, parent, shown time, avatar, picture state,
// reply links and loading flag are not set here, so whoever builds the list has to fill them in.
CommentRowCache::Held CommentRowCache::make(CommentRowData::Kind kind, const QJsonObject &record)
{
    Held out;
    CommentRowData &row = out.data;
    row.kind = kind;
    row.record = record;
    row.id = WendrixCommentApi::textOf(record.value(QStringLiteral("id")));
    row.key = CommentRowData::rowId(kind, row.id);
    // A new height record goes with the new text. Copies of this row share it, so a height
    // measured for one copy serves the others.
    row.textHeight = std::make_shared<CommentTextHeight>();
    const QJsonValue username = record.value(QStringLiteral("username"));
    // The fallback covers a missing or null name; a name that comes out empty stays empty and gets
    // a question mark in its avatar circle.
    row.name = username.isNull() || username.isUndefined() ? QStringLiteral("unknown") : WendrixCommentApi::textOf(username);
    // The two kinds of record keep their words under different fields: "comment" for replies and
    // "content" for comments.
    const QJsonValue text = record.value(kind == CommentRowData::Kind::Reply ? QStringLiteral("comment") : QStringLiteral("content"));
    row.text = text.isNull() || text.isUndefined() ? QString() : WendrixCommentApi::textOf(text);
    const QJsonValue picture = record.value(kCardImageUrl);
    if (!picture.isNull() && !picture.isUndefined())
        row.pictureUrl = WendrixCommentsScreen::extractImageUrl(picture).value_or(QString());
    const QJsonValue liked = record.value(kCardLiked);
    // The field must be the JSON number 1; a boolean true or the string "1" reads as not liked.
    row.liked = liked.isDouble() && liked.toDouble() == 1;
    row.likes = WendrixCommentsScreen::toInt(record.value(QStringLiteral("likes_count")));
    row.verified = accountIsVerified(record);
    out.userId = record.value(kCardUserId).toString();
    row.userId = out.userId;
    out.created = record.value(QStringLiteral("created_at"));
    out.replies = WendrixCommentsScreen::toInt(record.value(QStringLiteral("replies_count")));
    out.replyTo = record.value(QStringLiteral("reply_to"));
    out.valid = true;
    return out;
}

// Takes over prepared rows from position `from` on, each at the same position it had in `made`.
// With 20 rows held, 40 made and `from` 20, positions 0 to 19 stay and 20 to 39 are moved in. The
// cache grows if needed but is not shortened, and a negative `from` counts as 0.
void CommentRowCache::adopt(CommentRowCache made, int from)
{
    if (m_held.size() < made.m_held.size())
        m_held.resize(made.m_held.size());
    for (size_t position = size_t(std::max(0, from)); position < made.m_held.size(); ++position)
        m_held[position] = std::move(made.m_held[position]);
}

// Keeps the slot, so later positions don't move, but makes at() read the record again even if it
// is equal. Positions outside the cache are ignored.
void CommentRowCache::forget(int position)
{
    if (position >= 0 && position < int(m_held.size()))
        m_held[size_t(position)].valid = false;
}

// Unlike forget(), this closes the gap: later rows move down by one, so the same record must leave
// the caller's list as well or positions and rows no longer match.
void CommentRowCache::remove(int position)
{
    if (position >= 0 && position < int(m_held.size()))
        m_held.erase(m_held.begin() + position);
}

// ---- Source ----

namespace {

// Rows made from one held row share their texts: equal data is found without reading it.
bool sameText(const QString &a, const QString &b)
{
    // Copies of one QString share their data, so the pointer and size usually settle it; texts
    // that are equal but stored separately still need the full comparison.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// Decides whether a row with the same id is replaced and signalled, so a new field that is drawn
// must be compared here or its change won't appear. Avatars are compared by cache key: copies of
// one image are equal, while the same picture decoded twice counts as a change. The record comes
// last because its deep comparison costs the most and an earlier difference skips it.
bool sameRow(const CommentRowData &a, const CommentRowData &b)
{
    return a.kind == b.kind && a.position == b.position && sameText(a.name, b.name) && sameText(a.time, b.time)
        && sameText(a.text, b.text) && sameText(a.pictureUrl, b.pictureUrl) && a.pictureState == b.pictureState
        && sameText(a.replyingTo, b.replyingTo) && sameText(a.repliesLink, b.repliesLink) && a.liked == b.liked
        && a.likes == b.likes && a.verified == b.verified && a.loadingMore == b.loadingMore
        && a.avatar.cacheKey() == b.avatar.cacheKey() && a.record == b.record;
}

QString keyOf(const CommentRowData &row)
{
    return row.key.isEmpty() ? CommentRowData::rowId(row.kind, row.id) : row.key;
}

// `ids` put into `list` at `at`, moving the rest once.
void insertIds(QStringList &list, qsizetype at, const QStringList &ids)
{
    list.insert(at, ids.size(), QString());
    for (qsizetype k = 0; k < ids.size(); ++k)
        list[at + k] = ids[k];
}

} // namespace

// Hands out a copy of the row, or an invalid QVariant outside the list, which the row kinds then
// refuse.
QVariant CommentRowSource::rowData(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    return QVariant::fromValue(m_rows[size_t(row)]);
}

// The pointer leads into the row vector and is good until rows are next inserted, removed or
// replaced; an unknown id gives null.
const CommentRowData *CommentRowSource::find(const QString &rowId) const
{
    const int row = rowOf(rowId);
    return row < 0 ? nullptr : &m_rows[size_t(row)];
}

// The id index is built on the first question and then kept up to date by indexRemoved() and
// indexInserted(). When those cannot adjust it they clear m_indexed, and the next call here builds
// it again. Although const, the method writes to the index, so it is not for several threads at
// once.
int CommentRowSource::rowOf(const QString &id) const
{
    if (!m_indexed) {
        m_index.clear();
        m_index.reserve(m_ids.size());
        m_duplicates = false;
        for (int row = 0; row < m_ids.size(); ++row) {
            auto it = m_index.find(m_ids[row]);
            if (it == m_index.end()) {
                m_index.insert(m_ids[row], row);
            } else {
                // The last row of an id is the one found.
                *it = row;
                m_duplicates = true;
            }
        }
        m_indexed = true;
    }
    return m_index.value(id, -1);
}

// Call it while m_ids still holds the rows that go, because their ids are read from there. With a,
// b, c, d at 0 to 3, removing 2 at 1 drops b and c and moves d to 1.
void CommentRowSource::indexRemoved(int at, int count)
{
    if (!m_indexed || count <= 0)
        return;
    // With an id shown twice the index knows just its last row. Removing one copy would lose the
    // entry although another copy remains, so the index is given up and built again when next
    // needed.
    if (m_duplicates) {
        m_indexed = false;
        return;
    }
    for (int row = at; row < at + count; ++row)
        m_index.remove(m_ids[row]);
    for (int &row : m_index)
        if (row >= at + count)
            row -= count;
}

// The opposite order to indexRemoved(): the new ids must already be in m_ids. With a and b at 0
// and 1, inserting x at 1 first moves b to 2 and then enters x at 1.
void CommentRowSource::indexInserted(int at, int count)
{
    if (!m_indexed || count <= 0)
        return;
    if (m_duplicates) {
        m_indexed = false;
        return;
    }
    for (int &row : m_index)
        if (row >= at)
            row += count;
    for (int row = at; row < at + count; ++row) {
        if (m_index.contains(m_ids[row])) {
            // Leaving halfway is fine, since a cleared m_indexed makes rowOf() throw away the
            // partly changed index.
            m_indexed = false; // an id shown twice: indexed again when next asked
            return;
        }
        m_index.insert(m_ids[row], row);
    }
}

// Stores the new avatar in the matching rows, but with a view given signals just the live ones.
// The others need no signal: the avatar's box has a fixed size, so their height stays right, and
// rowData() hands out the new picture when they are next asked for.
void CommentRowSource::updateAvatars(const QSet<QString> &userIds, const std::function<QImage(const QString &)> &picture,
                                     TimelineView *view)
{
    for (int row = 0; row < int(m_rows.size()); ++row) {
        CommentRowData &data = m_rows[size_t(row)];
        if (data.kind == CommentRowData::Kind::MoreReplies || !userIds.contains(data.userId))
            continue;
        data.avatar = picture(data.userId);
        if (!view || view->isLive(m_ids[row]))
            Q_EMIT rowChanged(row);
    }
}

// Signals the matching rows whether they are live or not, unlike updateAvatars(), because the
// picture state changes a row's height. A state the row already has sends nothing, so reporting
// the same result twice does no work.
void CommentRowSource::updatePicture(const QString &address, int pictureState)
{
    for (int row = 0; row < int(m_rows.size()); ++row) {
        CommentRowData &data = m_rows[size_t(row)];
        if (data.pictureState != pictureState && data.pictureUrl == address) {
            data.pictureState = pictureState;
            Q_EMIT rowChanged(row);
        }
    }
}

// Finds the row where the comment at `position` is or would go, stopping at the footer. With rows
// C0, reply, reply, C1, footer, position 1 gives 3 and position 2 gives 4, so a new comment lands
// above the footer. Without a match or footer it returns the row count.
int CommentRowSource::rowOfComment(int position) const
{
    int row = 0;
    while (row < int(m_rows.size())
           && !(m_rows[size_t(row)].kind == CommentRowData::Kind::Comment && m_rows[size_t(row)].position >= position)
           && m_rows[size_t(row)].id != QLatin1String("__loading_more__"))
        ++row;
    return row;
}

// Returns the row after a comment's replies and their "more" button. For C0, reply, reply, more,
// C1 the end for row 0 is 4. The footer is also of kind MoreReplies, but its empty parentId keeps
// it out of the thread.
int CommentRowSource::threadEnd(int row) const
{
    int end = row + 1;
    while (end < int(m_rows.size())
           && (m_rows[size_t(end)].kind == CommentRowData::Kind::Reply
               || (m_rows[size_t(end)].kind == CommentRowData::Kind::MoreReplies && !m_rows[size_t(end)].parentId.isEmpty())))
        ++end;
    return end;
}

void CommentRowSource::setRows(std::vector<CommentRowData> rows, TimelineView *view)
{
    replaceRows(0, int(m_rows.size()), std::move(rows), view);
}

// Replaces `count` rows from `first` with `rows`, keeping what it can. Going from a, b, c to a, b,
// x, c finds a head of 2 and a tail of 1, so a single insert at 2 is signalled. Ranges that reach
// past the list are cut to fit. A signal goes out once rows, ids and index agree, because a
// listener may read the rows straight away.
void CommentRowSource::replaceRows(int first, int count, std::vector<CommentRowData> rows, TimelineView *view)
{
    first = std::clamp(first, 0, int(m_rows.size()));
    count = std::clamp(count, 0, int(m_rows.size()) - first);
    QStringList ids;
    ids.reserve(qsizetype(rows.size()));
    for (const CommentRowData &row : rows)
        ids.append(keyOf(row));
    if (m_ids.isEmpty()) { // the first rows: nothing to keep
        m_rows.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        m_ids = std::move(ids);
        reindex();
        Q_EMIT reset();
        return;
    }
    // The rows at either end that keep their ids stay (changed in place where their data
    // changed); only what lies between is replaced.
    int head = 0;
    const int shortest = std::min(count, int(ids.size()));
    while (head < shortest && m_ids[first + head] == ids[head])
        ++head;
    int tail = 0;
    // The limit of shortest - head stops one row from being counted at both ends: for a, a
    // replaced by a, the head takes the one new row and the tail stays 0.
    while (tail < shortest - head && m_ids[first + count - 1 - tail] == ids[ids.size() - 1 - tail])
        ++tail;
    const int removed = count - head - tail;
    const int inserted = int(ids.size()) - head - tail;
    // Writes and signals a row only where its data differs. It runs after the middle is done, so
    // its row numbers are final, and it reads the head and tail of `rows`, which the moves of the
    // middle have not touched.
    const auto changeInPlace = [&](int row, int from, int n) {
        for (int k = 0; k < n; ++k) {
            CommentRowData &incoming = rows[size_t(from + k)];
            if (!sameRow(m_rows[size_t(row + k)], incoming)) {
                m_rows[size_t(row + k)] = std::move(incoming);
                Q_EMIT rowChanged(row + k);
            }
        }
    };
    // With rows both leaving and arriving, the middle may still share ids, so splice() looks for
    // those; a pure insert or removal needs no such search.
    if (removed > 0 && inserted > 0) {
        splice(first + head, removed, std::vector<CommentRowData>(std::make_move_iterator(rows.begin() + head),
                                                                  std::make_move_iterator(rows.begin() + head + inserted)),
               ids.mid(head, inserted), view);
    } else {
        if (removed > 0) {
            m_rows.erase(m_rows.begin() + first + head, m_rows.begin() + first + head + removed);
            // The index goes before the ids, since it reads the ids being removed.
            indexRemoved(first + head, removed);
            m_ids.remove(first + head, removed);
            Q_EMIT rowsRemoved(first + head, removed);
        }
        if (inserted > 0) {
            m_rows.insert(m_rows.begin() + first + head, std::make_move_iterator(rows.begin() + head),
                          std::make_move_iterator(rows.begin() + head + inserted));
            insertIds(m_ids, first + head, ids.mid(head, inserted));
            indexInserted(first + head, inserted);
            Q_EMIT rowsInserted(first + head, inserted);
        }
    }
    changeInPlace(first, 0, head);
    changeInPlace(first + head + inserted, head + inserted, tail);
}

// A long run replaced by another: the rows both hold keep their order and are changed in place,
// the others removed and inserted; anything else starts the rows again, and what the user reads
// stays where it was.
void CommentRowSource::splice(int first, int count, std::vector<CommentRowData> rows, QStringList ids, TimelineView *view)
{
    // `incoming` holds the new ids and `kept` those that the old run has too.
    QSet<QString> incoming(ids.cbegin(), ids.cend());
    QSet<QString> kept;
    for (int k = 0; k < count; ++k)
        if (incoming.contains(m_ids[first + k]))
            kept.insert(m_ids[first + k]);
    bool sameOrder = true;
    {
        // Walks both runs over the kept ids and checks that they meet in the same order. Old a, b,
        // c against new a, x, c passes, as a and c keep their order; old a, b against new b, a
        // fails at the first step.
        qsizetype j = 0;
        for (int k = 0; k < count && sameOrder; ++k) {
            const QString &id = m_ids[first + k];
            if (!kept.contains(id))
                continue;
            while (j < ids.size() && !kept.contains(ids[j]))
                ++j;
            sameOrder = j < ids.size() && ids[j] == id;
            ++j;
        }
    }
    if (!sameOrder) {
        // The reading position has to be taken before the rows change, because after reset() the
        // view no longer has the old ones to measure from. At the edge nothing is restored and the
        // view stays with its own placement.
        const TimelineAnchor anchor = view ? view->anchor() : TimelineAnchor{};
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + first + count);
        m_rows.insert(m_rows.begin() + first, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        m_ids.remove(first, count);
        insertIds(m_ids, first, ids);
        reindex();
        Q_EMIT reset();
        if (view && !anchor.atEdge)
            view->restore(anchor);
        return;
    }
    // Merges the runs in one pass: p walks the held rows, j the new ones, and `end` follows the
    // held run as it grows and shrinks. For old a, b, c and new a, x, c: a is compared in place, x
    // goes in at 1 giving a, x, b, c, then b is removed at 2 and c is compared in place.
    int p = first;
    int end = first + count;
    qsizetype j = 0;
    while (p < end || j < ids.size()) {
        // New rows go in before the rows they replace go: the window at the top of the list
        // then lays out only the new ones.
        if (j < ids.size() && !kept.contains(ids[j])) {
            int n = 0;
            while (j + n < ids.size() && !kept.contains(ids[j + n]))
                ++n;
            m_rows.insert(m_rows.begin() + p, std::make_move_iterator(rows.begin() + j),
                          std::make_move_iterator(rows.begin() + j + n));
            insertIds(m_ids, p, ids.mid(j, n));
            indexInserted(p, n);
            end += n;
            Q_EMIT rowsInserted(p, n);
            p += n;
            j += n;
            continue;
        }
        if (p < end && !incoming.contains(m_ids[p])) {
            int n = 0;
            while (p + n < end && !incoming.contains(m_ids[p + n]))
                ++n;
            // p stays where it is: the next held row slides into its place.
            m_rows.erase(m_rows.begin() + p, m_rows.begin() + p + n);
            indexRemoved(p, n);
            m_ids.remove(p, n);
            end -= n;
            Q_EMIT rowsRemoved(p, n);
            continue;
        }
        // Here both sides stand on a kept id, and because the order was checked above it is the
        // same id, so the row can be updated in place.
        if (!sameRow(m_rows[size_t(p)], rows[size_t(j)])) {
            m_rows[size_t(p)] = std::move(rows[size_t(j)]);
            Q_EMIT rowChanged(p);
        }
        ++p;
        ++j;
    }
}

// ---- Kinds ----

namespace {

// The row a QVariant holds, read in place: the list asks for every row's kind and estimate, and a
// copy of each would cost more than the answer.
const CommentRowData *commentRowIn(const QVariant &data)
{
    // The type is checked before the cast, as the list may hold rows of other types. The pointer
    // leads into the QVariant and must not outlive it.
    if (data.metaType() != QMetaType::fromType<CommentRowData>())
        return nullptr;
    return static_cast<const CommentRowData *>(data.constData());
}

} // namespace

bool CommentRowKind::handles(const QVariant &data) const
{
    const CommentRowData *row = commentRowIn(data);
    return row && row->kind != CommentRowData::Kind::MoreReplies;
}

// Exact, and costly the first time because the text is laid out. place() uses the same geometry,
// so the height given to the list is the height the card fills.
int CommentRowKind::measure(const QVariant &data, int width) const
{
    const CommentRowData *row = commentRowIn(data);
    return row ? CommentCardGeometry::of(*row, width).height : 0;
}

// A guess that shapes no text, taking 7 pixels per character and 18 per line. For a comment of 100
// characters at width 360: 312 inside gives 44 characters per line, so 3 lines or 54, on top of a
// base of 112, makes 166. The base equals what the geometry measures for a comment without
// content.
int CommentRowKind::estimate(const QVariant &data, int width) const
{
    const CommentRowData *held = commentRowIn(data);
    if (!held)
        return 0;
    const CommentRowData &row = *held;
    const bool reply = isReply(row);
    const int inner = std::max(40, width - (reply ? kReplyIndent : kSideMargin) - kSideMargin - 2 * (reply ? kReplyPadding : kCommentPadding));
    const int charsPerLine = std::max(1, inner / 7);
    const int lines = row.text.isEmpty() ? 0 : 1 + int(row.text.size()) / charsPerLine;
    int height = 2 * (reply ? 3 + kReplyPadding : 6 + kCommentPadding) + std::max(kCommentAvatar, kNameHeight + kTimeHeight)
        + kGap + kActionHeight + lines * 18;
    height += CommentCardGeometry::pictureHeight(row, inner);
    if (!row.repliesLink.isEmpty() && !reply)
        height += kLinkHeight + 4;
    return height;
}

// The same words that bind() sets on the widget; keep the two alike so a row reads the same with
// or without a widget.
QString CommentRowKind::accessibleName(const QVariant &data) const
{
    const CommentRowData row = data.value<CommentRowData>();
    return row.name + QStringLiteral(": ") + row.text;
}

TimelineRow *CommentRowKind::create(QWidget *parent) const
{
    return new CommentCardRow(m_screen, parent);
}

bool MoreRepliesKind::handles(const QVariant &data) const
{
    const CommentRowData *row = commentRowIn(data);
    return row && row->kind == CommentRowData::Kind::MoreReplies;
}

TimelineRow *MoreRepliesKind::create(QWidget *parent) const
{
    return new MoreRepliesRow(m_screen, parent);
}

// ---- Card ----

CommentCardRow::CommentCardRow(WendrixCommentsScreen *screen, QWidget *parent) : TimelineRow(parent), m_screen(screen)
{
    // Qt doesn't clear the background for this widget, so paintEvent() has to cover the whole
    // rect, including the page colour around the card.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    m_hold = new QTimer(this);
    m_hold->setSingleShot(true);
    m_hold->setInterval(kLongPressMs);
    connect(m_hold, &QTimer::timeout, this, [this] {
        // Marks the press as used before acting on it, so the release that follows isn't taken as
        // a tap too.
        m_held = true;
        longPress();
    });
}

CommentCardRow::~CommentCardRow() = default;

void CommentCardRow::loadFonts()
{
    // Laid out and drawn once into a scrap image: the fonts are found, and the glyphs the cards
    // use are rendered, before the first cards are painted.
    QImage scrap(64, 32, QImage::Format_ARGB32_Premultiplied);
    scrap.fill(Qt::transparent);
    QPainter painter(&scrap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString sample = QStringLiteral("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 .,:;!?'@#()-");
    // These sizes and weights, and the icon sizes below, are those paintEvent() uses. A size added
    // there should be added here, or its first card pays for loading it.
    for (const auto &[pixels, bold] : {std::pair{12, false}, {13, false}, {14, false}, {12, true}, {13, true}, {14, true}, {15, true}}) {
        const QFont font = textFont(pixels, bold);
        QFontMetricsF(font).leading();
        QTextLayout layout;
        layoutText(layout, sample, font, 2000);
        layout.draw(&painter, QPointF(0, 0));
    }
    QString icons;
    for (const char *name : {"favorite", "favorite_border", "reply", "verified", "broken_image"})
        icons += AppFonts::iconGlyph(QString::fromLatin1(name));
    for (int pixels : {15, 16, 18, 36}) {
        painter.setFont(AppFonts::iconFont(pixels));
        painter.drawText(QRect(0, 0, 2000, 40), Qt::AlignLeft | Qt::AlignVCenter, icons);
    }
    painter.drawRoundedRect(QRectF(0.5, 0.5, 60, 30), 12, 12);
}

// The widget is reused for different rows, so this sets or clears whatever an earlier row may have
// left. The picture and badge widgets are made when first needed and kept afterwards; place() runs
// last because it positions them and decides whether they show.
void CommentCardRow::bind(const QString &, const QVariant &data, RowStateStore &)
{
    m_data = data.value<CommentRowData>();
    setAccessibleName(m_data.name + QStringLiteral(": ") + m_data.text);
    if (!m_data.pictureUrl.isEmpty()) {
        if (!m_picture) {
            m_picture = new NetworkImage(this);
            m_picture->setFit(NetworkImage::Fit::Cover);
            m_picture->setCornerRadius(10);
            m_picture->setCursor(Qt::PointingHandCursor);
            // Clicks pass through to the card, whose tapAt() finds the picture by its rect;
            // otherwise the child would take the press and the hold timer wouldn't start.
            m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
            connect(m_picture, &NetworkImage::settled, this, [this] {
                if (!m_screen || !m_picture)
                    return;
                // The screen is told the result by address. The state comes back to the cards as
                // row data, which is what changes their height.
                m_screen->pictureSettled(m_picture->url(), m_picture->state() == NetworkImage::State::Shown
                                                               ? WendrixCommentsScreen::PictureState::Shown
                                                               : WendrixCommentsScreen::PictureState::Failed);
            });
        }
        m_picture->setUrl(m_data.pictureUrl);
        if (!m_badge && !isReply(m_data)) {
            // "Tap to view" over the picture's bottom right corner.
            m_badge = new QToolButton(this);
            m_badge->setObjectName(QStringLiteral("tapToView"));
            m_badge->setText(QStringLiteral("Tap to view"));
            m_badge->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_badge->setFocusPolicy(Qt::NoFocus);
            const CampusPalette palette = CampusPalette::of(this);
            const QColor backdrop = QColor::fromRgba(palette.mediaBackdrop());
            const QColor onMedia = QColor::fromRgba(palette.onMedia());
            m_badge->setIcon(AppFonts::icon(QStringLiteral("zoom_in"), onMedia, 14));
            m_badge->setIconSize(QSize(14, 14));
            m_badge->setStyleSheet(QStringLiteral("QToolButton#tapToView { background: rgba(%1, %2, %3, 0.6); color: %4;"
                                                  " border: none; border-radius: 10px; padding: 2px 8px; font-size: 11px; }")
                                       .arg(backdrop.red()).arg(backdrop.green()).arg(backdrop.blue())
                                       .arg(onMedia.name()));
        }
    } else if (m_picture) {
        // Clears the address left by the row shown before.
        m_picture->setUrl(QString());
    }
    place();
    update();
}

void CommentCardRow::unbind()
{
    // A press begun on this row must not turn into a long press on the row bound next.
    m_hold->stop();
}

void CommentCardRow::place()
{
    m_geometry = CommentCardGeometry::of(m_data, width());
    if (m_picture) {
        const auto state = WendrixCommentsScreen::PictureState(m_data.pictureState);
        // A comment's failed picture is drawn by paintEvent() as a tile with a caption, so the
        // image widget makes way for it. A reply has no such tile and keeps its widget visible.
        const bool failedBox = !isReply(m_data) && state == WendrixCommentsScreen::PictureState::Failed;
        m_picture->setVisible(!m_data.pictureUrl.isEmpty() && !failedBox);
        m_picture->setGeometry(m_geometry.picture);
    }
    if (m_badge) {
        const bool shown = !isReply(m_data) && !m_data.pictureUrl.isEmpty()
            && WendrixCommentsScreen::PictureState(m_data.pictureState) == WendrixCommentsScreen::PictureState::Shown;
        m_badge->setVisible(shown);
        if (shown) {
            const QSize size = m_badge->sizeHint();
            m_badge->setGeometry(m_geometry.picture.right() - size.width() - 8, m_geometry.picture.bottom() - size.height() - 8,
                                 size.width(), size.height());
            m_badge->raise();
        }
    }
}

void CommentCardRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    place();
}

// Draws from m_geometry as place() last set it and computes no layout of its own; pictures and the
// badge are child widgets drawn on top.
void CommentCardRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ReelTheme theme = ReelTheme::of(this);
    const CampusPalette &palette = theme.palette;
    const bool reply = isReply(m_data);
    const QColor text = QColor::fromRgba(theme.textColor());
    const QColor muted = QColor::fromRgba(theme.subtitleColor());
    const QColor primary = QColor::fromRgba(theme.primaryColor());
    const QColor red = QColor::fromRgba(palette.savedHeart());

    QColor card = QColor::fromRgba(theme.cardColor());
    if (reply) // lighter: halfway to the page
        card = QColor::fromRgbF((card.redF() + QColor::fromRgba(theme.backgroundColor()).redF()) / 2,
                                (card.greenF() + QColor::fromRgba(theme.backgroundColor()).greenF()) / 2,
                                (card.blueF() + QColor::fromRgba(theme.backgroundColor()).blueF()) / 2);
    // The page shows around the card and behind its corners; an opaque card covers the rest.
    const QColor page = QColor::fromRgba(theme.backgroundColor());
    if (card.alpha() == 255 && !m_geometry.card.isEmpty()) {
        // Taking away the card without its side strips and then without its top and bottom strips
        // leaves the margin and four 12 by 12 corner squares. Filling just those avoids painting
        // most of the card twice. A card that isn't opaque needs the page under all of it, hence
        // the other branch.
        const QRegion around = QRegion(rect())
                                   .subtracted(m_geometry.card.adjusted(kCardCorner, 0, -kCardCorner, 0))
                                   .subtracted(m_geometry.card.adjusted(0, kCardCorner, 0, -kCardCorner));
        for (const QRect &part : around)
            painter.fillRect(part, page);
    } else {
        painter.fillRect(rect(), page);
    }
    drawRoundedBox(painter, m_geometry.card, {.radius = kCardCorner, .fill = card, .border = QColor::fromRgba(palette.border()), .inset = 0.5});

    // Avatar: the author's picture, else the name's first letter on the primary colour.
    if (!m_data.avatar.isNull()) {
        QPainterPath circle;
        circle.addEllipse(QRectF(m_geometry.avatar));
        // The round clip would cut off the rest of the card if it weren't undone by restore().
        painter.save();
        painter.setClipPath(circle);
        painter.drawImage(QRectF(m_geometry.avatar), m_data.avatar);
        painter.restore();
    } else {
        drawRoundedBox(painter, m_geometry.avatar, {.radius = m_geometry.avatar.width() / 2.0, .fill = primary});
        painter.setPen(QColor::fromRgba(ThemeScope::of(this).scheme.onPrimary));
        painter.setFont(textFont(reply ? 12 : 15, true));
        const QString letter = m_data.name.isEmpty() ? QStringLiteral("?") : m_data.name.left(1).toUpper();
        drawShortText(painter, m_geometry.avatar, Qt::AlignCenter, letter);
    }

    // Name (elided) with the verified mark, and the time below.
    const QFont nameFont = textFont(reply ? 13 : 14, true);
    painter.setFont(nameFont);
    painter.setPen(text);
    // Room for the mark is set aside before the name is elided, so a long name ends ahead of it.
    const int markRoom = m_data.verified ? 20 : 0;
    const int nameRoom = m_geometry.name.width() - markRoom;
    drawShortText(painter, m_geometry.name, Qt::AlignLeft | Qt::AlignVCenter, m_data.name, nameRoom);
    if (m_data.verified) {
        // Asks for the name with the same font and room as the draw above, which gives the width
        // as drawn, after eliding. The mark then follows the visible end of the name.
        const int nameWidth = int(std::ceil(cardTexts().of(m_data.name, nameFont, nameRoom).size().width()));
        painter.setFont(AppFonts::iconFont(15));
        painter.setPen(QColor::fromRgba(palette.verified()));
        drawShortText(painter, QRect(m_geometry.name.left() + nameWidth + 3, m_geometry.name.top(), 18, m_geometry.name.height()),
                      Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("verified")));
    }
    painter.setFont(textFont(12));
    painter.setPen(muted);
    drawShortText(painter, m_geometry.time, Qt::AlignLeft | Qt::AlignVCenter, m_data.time);

    if (!m_geometry.replyingTo.isEmpty()) {
        painter.setFont(textFont(12));
        painter.setPen(primary);
        drawShortText(painter, m_geometry.replyingTo, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Replying to @") + m_data.replyingTo);
    }
    if (!m_geometry.text.isEmpty()) {
        // Laid out again only when the text, its size or its width changed (a like or a new time
        // keeps it).
        const int pixels = reply ? kReplyTextPx : kCommentTextPx;
        if (!m_textLayout || m_laidText != m_data.text || m_laidPixels != pixels || m_laidWidth != m_geometry.text.width()) {
            m_textLayout = std::make_unique<QTextLayout>();
            layoutText(*m_textLayout, m_data.text, textFont(pixels), m_geometry.text.width());
            m_laidText = m_data.text;
            m_laidPixels = pixels;
            m_laidWidth = m_geometry.text.width();
        }
        painter.setPen(text);
        m_textLayout->draw(&painter, m_geometry.text.topLeft());
    }
    if (!m_geometry.picture.isEmpty()) {
        const auto state = WendrixCommentsScreen::PictureState(m_data.pictureState);
        if (!reply && state == WendrixCommentsScreen::PictureState::Failed) {
            drawRoundedBox(painter, m_geometry.picture, {.radius = 10, .fill = QColor::fromRgba(palette.brokenImageTile())});
            painter.setPen(QColor::fromRgba(palette.brokenImageIcon()));
            painter.setFont(AppFonts::iconFont(36));
            // The icon rests on the bottom of the upper part and the caption starts below the
            // middle. In a tile of 150 the icon ends at 85 and the caption begins at 91.
            const QRect upper(m_geometry.picture.left(), m_geometry.picture.top(), m_geometry.picture.width(), m_geometry.picture.height() / 2 + 10);
            drawShortText(painter, upper, Qt::AlignHCenter | Qt::AlignBottom, AppFonts::iconGlyph(QStringLiteral("broken_image")));
            painter.setFont(textFont(13));
            drawShortText(painter, m_geometry.picture.adjusted(0, m_geometry.picture.height() / 2 + 16, 0, 0),
                          Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Failed to load image"));
        }
    }

    // Action row: the like pill (a bare heart on replies) and the reply pill.
    const QColor likeColour = m_data.liked ? red : muted;
    if (!reply) {
        QColor tint = likeColour;
        tint.setAlphaF(0.12);
        drawRoundedBox(painter, m_geometry.like, {.radius = kActionHeight / 2.0, .fill = tint});
    }
    painter.setPen(likeColour);
    painter.setFont(AppFonts::iconFont(18));
    const QRect heart(m_geometry.like.left() + 10, m_geometry.like.top(), 20, kActionHeight);
    drawShortText(painter, heart, Qt::AlignCenter, AppFonts::iconGlyph(m_data.liked ? QStringLiteral("favorite") : QStringLiteral("favorite_border")));
    if (m_data.likes > 0) {
        painter.setFont(textFont(13, true));
        // The count starts 33 from the pill's left edge and has 30 of room, which ends just inside
        // the 64 that the geometry gives a pill with a count.
        drawShortText(painter, QRect(heart.right() + 4, heart.top(), 30, kActionHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QString::number(m_data.likes));
    }
    QColor replyTint = primary;
    replyTint.setAlphaF(0.10);
    drawRoundedBox(painter, m_geometry.reply, {.radius = kActionHeight / 2.0, .fill = replyTint});
    painter.setPen(primary);
    painter.setFont(AppFonts::iconFont(16));
    drawShortText(painter, QRect(m_geometry.reply.left() + 10, m_geometry.reply.top(), 20, kActionHeight), Qt::AlignCenter,
                  AppFonts::iconGlyph(QStringLiteral("reply")));
    painter.setFont(textFont(13, true));
    drawShortText(painter, m_geometry.reply.adjusted(34, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Reply"));

    if (!m_geometry.repliesLink.isEmpty()) {
        painter.setPen(QPen(muted, 1));
        const int mid = m_geometry.repliesLink.center().y();
        painter.drawLine(m_geometry.repliesLink.left(), mid, m_geometry.repliesLink.left() + 20, mid);
        painter.setPen(muted);
        painter.setFont(textFont(13, true));
        drawShortText(painter, m_geometry.repliesLink.adjusted(28, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_data.repliesLink);
    }
    if (hasFocus()) {
        drawRoundedBox(painter, m_geometry.card, {.radius = kCardCorner, .border = primary, .borderWidth = 2, .inset = 1});
    }
}

// Tests the same rects that were painted. A parent id means the row is a reply and picks the reply
// calls. The replies link and the picture start coroutines that run on after this returns.
void CommentCardRow::tapAt(QPoint point)
{
    if (!m_screen)
        return;
    const QString parent = isReply(m_data) ? m_data.parentId : QString();
    if (m_geometry.like.contains(point)) {
        if (parent.isEmpty())
            m_screen->toggleCommentLike(m_data.id, m_data.position);
        else
            m_screen->toggleReplyLike(m_data.id, parent, m_data.position);
    } else if (m_geometry.reply.contains(point)) {
        if (parent.isEmpty())
            m_screen->startReply(m_data.record);
        else
            m_screen->startReplyToReply(m_data.record);
    } else if (!m_geometry.repliesLink.isEmpty() && m_geometry.repliesLink.contains(point)) {
        startDetached(m_screen->toggleReplies(m_data.id));
    } else if (!m_geometry.picture.isEmpty() && m_geometry.picture.contains(point)) {
        startDetached(m_screen->showFullScreenImage(m_data.pictureUrl));
    }
}

void CommentCardRow::doubleTap()
{
    if (m_screen)
        m_screen->doubleTap(m_data.record, isReply(m_data) ? m_data.parentId : QString(), m_data.position);
}

// Shared by the hold timer and the context menu, so both lead to the same action.
void CommentCardRow::longPress()
{
    if (m_screen)
        startDetached(m_screen->longPress(m_data.record, isReply(m_data) ? m_data.parentId : QString(), m_data.position));
}

void CommentCardRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_held = false;
        m_hold->start();
    }
    TimelineRow::mousePressEvent(event);
}

void CommentCardRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Read before it is cleared: it tells whether the hold timer has already handled this press.
    const bool wasHeld = m_held;
    m_hold->stop();
    m_held = false;
    if (event->button() == Qt::LeftButton && !wasHeld)
        tapAt(event->position().toPoint());
}

void CommentCardRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_hold->stop();
    if (event->button() == Qt::LeftButton)
        doubleTap();
}

void CommentCardRow::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    // Stops a hold that is still running, or the long press would follow a second time.
    m_hold->stop();
    longPress();
}

void CommentCardRow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_L:
        doubleTap();
        return;
    case Qt::Key_R:
        // Going through tapAt() at the middle of the pill gives the key the same path as a click,
        // so the two can't drift apart. Enter does likewise below, preferring the replies link to
        // the picture when a card has both.
        tapAt(m_geometry.reply.center());
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_geometry.repliesLink.isEmpty())
            tapAt(m_geometry.repliesLink.center());
        else if (!m_geometry.picture.isEmpty())
            tapAt(m_geometry.picture.center());
        return;
    default:
        TimelineRow::keyPressEvent(event);
    }
}

// ---- More replies ----

MoreRepliesRow::MoreRepliesRow(WendrixCommentsScreen *screen, QWidget *parent) : TimelineRow(parent), m_screen(screen)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_button = new QToolButton(this);
    m_button->setText(QStringLiteral("Load more replies"));
    m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_button->setAutoRaise(true);
    m_button->setCursor(Qt::PointingHandCursor);
    m_busy = new ButtonLoadingIndicator(QStringLiteral("Loading"), std::nullopt, this);
    m_busy->hide();
    connect(m_button, &QToolButton::clicked, this, [this] {
        // An empty parent id means the row is the footer, which has no comment to load replies
        // for.
        if (m_screen && !m_parentId.isEmpty())
            startDetached(m_screen->loadMoreReplies(m_parentId));
    });
}

// Covers three looks. With a parent and nothing loading, the button stands alone; while loading,
// it is disabled with the spinner beside it; with no parent, the row is the footer and shows just
// the spinner.
void MoreRepliesRow::bind(const QString &, const QVariant &data, RowStateStore &)
{
    const CommentRowData row = data.value<CommentRowData>();
    m_parentId = row.parentId;
    const bool footer = m_parentId.isEmpty(); // the next page of comments is on its way
    const QColor primary = QColor::fromRgba(ReelTheme::of(this).primaryColor());
    m_button->setVisible(!footer);
    m_button->setEnabled(!row.loadingMore);
    m_button->setIcon(row.loadingMore ? QIcon() : AppFonts::icon(QStringLiteral("expand_more"), primary, 18));
    m_busy->setVisible(row.loadingMore);
    // Changing what is visible moves the children although the row keeps its size, so no resize
    // would come by itself. The handler is called with a null event and must not read it.
    resizeEvent(nullptr);
}

void MoreRepliesRow::resizeEvent(QResizeEvent *)
{
    const QSize hint = m_button->sizeHint();
    if (m_button->isVisible() || !m_busy->isVisible()) {
        // A visible spinner, 26 wide at the indent, pushes the button 30 to the right, which
        // leaves a gap of 4.
        m_button->setGeometry(kReplyIndent + 30 * m_busy->isVisible(), (height() - hint.height()) / 2, hint.width(), hint.height());
        m_busy->setGeometry(kReplyIndent, (height() - 22) / 2, 26, 22);
    } else {
        m_busy->setGeometry((width() - 26) / 2, (height() - 22) / 2, 26, 22);
    }
}

void MoreRepliesRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(ReelTheme::of(this).backgroundColor()));
}

// ---- Heart burst ----

HeartBurst::HeartBurst(QWidget *window) : QWidget(window), m_animation(new ClockAnimation(this))
{
    setObjectName(QStringLiteral("heartBurst"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry((window->width() - kSize) / 2, (window->height() - kSize) / 2, kSize, kSize);
    connect(m_animation, &ClockAnimation::ticked, this, qOverload<>(&QWidget::update));
    // The burst removes itself whether the animation ends or is stopped. Deletion waits for the
    // event loop because the signal comes from its own child, which must not be destroyed while it
    // is still emitting.
    connect(m_animation, &ClockAnimation::finished, this, &QObject::deleteLater);
    connect(m_animation, &ClockAnimation::stopped, this, &QObject::deleteLater);
    raise();
    show();
    // Started after the connections are made, so an end that comes at once is still noticed.
    m_animation->start(std::chrono::milliseconds(kDurationMs));
}

double HeartBurst::progress() const
{
    return m_animation->progress();
}

// One progress value drives both effects: halfway through, the heart has half its full size and
// half its opacity. At the end nothing is painted while the widget waits to be deleted.
void HeartBurst::paintEvent(QPaintEvent *)
{
    const double t = m_animation->progress();
    if (t >= 1.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1.0 - t);
    // At the start the product is 0, which is no valid pixel size for a font, so the heart begins
    // at 1.
    const int side = std::max(1, int(kSize * t));
    painter.setFont(AppFonts::iconFont(side));
    painter.setPen(QColor::fromRgba(CampusPalette::of(this).savedHeart()));
    painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("favorite")));
}

// ---- Full-screen picture ----

namespace {

FullScreenPhotoPage::Options commentPictureOptions()
{
    FullScreenPhotoPage::Options options;
    options.closeText = QStringLiteral("Close");
    options.minZoom = 0.5;
    options.maxZoom = 5.0;
    return options;
}

// The picture at `address`, through the shared cache of remote content, decoded for the screen.
QCoro::Task<QImage> fetchCommentPicture(QString address)
{
    // Held in the coroutine's own frame, as is the address, so both are still there when the fetch
    // resumes.
    std::shared_ptr<RemoteContentCache> cache = RemoteContentCache::shared();
    const QByteArray bytes = co_await cache->fetch(QUrl(address));
    auto decoding = ImageDecoder::decodeOffThread(bytes, ImageDecoder::screenTarget(), ImageFit::Contain);
    co_return co_await std::move(decoding);
}

} // namespace

CommentPictureScreen::CommentPictureScreen(QString address, QWidget *parent)
    : FullScreenPhotoPage(1, 0, commentPictureOptions(), parent)
{
    setObjectName(QStringLiteral("CommentPictureScreen"));
    // The page is made for one photo, so the index passed in is not needed. The lambda owns its
    // copy of the address and can be called after the constructor has returned.
    setLoader([address = std::move(address)](int) { return fetchCommentPicture(address); });
}

// Gives the widget that stands for the picture now: the zoom view once loaded, the broken mark
// after a failure, and null while loading, which callers have to expect.
QWidget *CommentPictureScreen::content() const
{
    switch (photoState(0)) {
    case PhotoState::photo:
        return zoomView(0);
    case PhotoState::broken:
        return brokenMark(0);
    case PhotoState::loading:
        break;
    }
    return nullptr;
}

} // namespace nestova
