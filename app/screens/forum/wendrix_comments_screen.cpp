/*
 * Shows the comments on one target as a list of cards whose replies fold out, and keeps that list
 * fresh. Pages of JSON records come from WendrixCommentApi into m_comments and m_repliesCache;
 * appendCommentRows turns them into row data with the help of the caches in m_held, and m_rows
 * hands the rows to m_list. A reload takes a new ticket from m_generation, and list reads that
 * finish under an older ticket drop their records. The coroutines hold a QPointer to the screen
 * and test it after a wait, before they touch members. State is changed first and drawn
 * afterwards, by redraw for the whole screen or by redrawHead and redrawThread for a part.
 */
#include "app/screens/forum/wendrix_comments_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/utils/local_now.h"
#include "app/utils/number_text.h"
#include "app/config/reel_theme.h"
#include "app/screens/forum/comment_cards.h"
#include "app/services/business/wendrix_comment_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/iso_time.h"
#include "app/utils/account_verification.h"
#include "app/utils/worker_task.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/campus_scroll_controller.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/network_image.h"
#include "app/widgets/segmented_control.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"

namespace nestova {

Q_LOGGING_CATEGORY(lcCommentsScreen, "nestova.ui.comments")

namespace {

const QString kId = QStringLiteral("id");
const QString kUserId = QStringLiteral("user_id");
const QString kImageUrl = QStringLiteral("image_url");
const QString kLikes = QStringLiteral("likes_count");
const QString kReplies = QStringLiteral("replies_count");
const QString kLiked = QStringLiteral("user_liked");

// Ids are handled as text throughout, since the reply, picture and row lookups are keyed by
// QString.
QString idOf(const QJsonObject &record)
{
    return WendrixCommentApi::textOf(record.value(kId));
}

// True when image_url holds anything but null, an empty string included, or when has_image is the
// number 1. A boolean true in has_image does not count, because isDouble() is false for it.
bool hasPicture(const QJsonObject &record)
{
    const QJsonValue hasImage = record.value(QStringLiteral("has_image"));
    return !record.value(kImageUrl).isNull() && !record.value(kImageUrl).isUndefined()
        || (hasImage.isDouble() && hasImage.toDouble() == 1);
}

// Equality of two JSON values as the change check needs it: numbers by value (3 and 3.0 alike),
// missing like null.
bool sameValue(const QJsonValue &a, const QJsonValue &b)
{
    // Null against a missing key is equal; null against 0 is a difference, because just one side
    // is none.
    const bool aNone = a.isNull() || a.isUndefined();
    const bool bNone = b.isNull() || b.isUndefined();
    if (aNone || bNone)
        return aNone == bNone;
    return a == b;
}

// Compares position by position, so the same records in another order count as changed. Sizes are
// compared first, which keeps index i valid in both lists as long as count is no larger than held.
// replies_count is not among the keys, so a change in it alone goes unnoticed here.
bool recordsDiffer(const QList<QJsonObject> &held, const QList<QJsonObject> &fresh, int count, const QString &textKey)
{
    if (held.size() != fresh.size())
        return true;
    for (int i = 0; i < count; ++i) {
        const QJsonObject &a = held[i];
        const QJsonObject &b = fresh[i];
        for (const QString &key : {kId, kLikes, kLiked, textKey, kImageUrl})
            if (!sameValue(a.value(key), b.value(key)))
                return true;
        // Catches has_image turning to 1 while image_url stays null, which the key loop above
        // cannot see.
        if (hasPicture(a) != hasPicture(b))
            return true;
    }
    return false;
}

// Tie-breaker for the engagement sort. The fallback is an early date, so among records of equal
// engagement an undated one sorts after those with a later date.
qint64 createdMs(const QJsonObject &record)
{
    const std::optional<qint64> time = WendrixCommentsScreen::readTimeMs(WendrixCommentApi::textOf(record.value(QStringLiteral("created_at"))));
    if (time)
        return *time;
    // A missing or unreadable time counts as the start of 1970 on the device's clock.
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
}

} // namespace

// build() has to come before redraw(), which writes to the widgets made there. Loading then runs
// detached, because a constructor cannot wait for it.
WendrixCommentsScreen::WendrixCommentsScreen(QString targetId, std::shared_ptr<SocialApi> api, QJsonObject currentUser,
                                             CountCallback countCallback, QString resourceKind, QWidget *parent)
    : QWidget(parent),
      m_targetId(std::move(targetId)),
      m_api(std::move(api)),
      m_user(std::move(currentUser)),
      m_countCallback(std::move(countCallback)),
      m_kind(std::move(resourceKind)),
      m_held(std::make_unique<CommentRowCaches>())
{
    build();
    redraw();
    QPointer self(this);
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while the captures would die with the temporary lambda at the first suspension.
    startDetached([](QPointer<WendrixCommentsScreen> screen) -> QCoro::Task<> {
        if (!screen)
            co_return;
        // The target can be looked for once the first page is in; the screen may have been closed
        // during that wait, hence the second test.
        co_await screen->loadComments();
        if (screen)
            co_await screen->focusNotificationTarget();
    }(self));
}

// Defaulted here, where CommentRowCaches is a complete type, as the unique_ptr m_held needs to
// delete it.
WendrixCommentsScreen::~WendrixCommentsScreen() = default;

// Made at first use and then kept, so all requests of this screen go through one
// WendrixCommentApi.
WendrixCommentApi &WendrixCommentsScreen::forum()
{
    if (!m_forum)
        m_forum = std::make_shared<WendrixCommentApi>(m_api, m_targetId, m_kind);
    return *m_forum;
}

// Calls forum() for its side effect, so the returned pointer is set even before the first request.
// The caller shares ownership and may outlive the screen with it.
std::shared_ptr<WendrixCommentApi> WendrixCommentsScreen::client()
{
    forum();
    return m_forum;
}

// ---- Frame ----

void WendrixCommentsScreen::build()
{
    // The controls and the input stay in place above and below; between them the stack swaps the
    // loading, empty and list pages, and redraw() decides which one shows.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildCommentControls());

    m_listArea = new QStackedWidget;
    m_loadingView = LoadingSkeleton::centred(SkeletonLayout::list, 2);
    m_emptyView = new QWidget;
    {
        auto *empty = new QVBoxLayout(m_emptyView);
        empty->addStretch(1);
        auto *icon = new QLabel;
        icon->setAlignment(Qt::AlignCenter);
        // The icon's colour is part of its pixels, so the pixmap is drawn inside the theme
        // callback; a style sheet could not recolour it.
        ThemeFollower::follow(icon, [icon](const MaterialTheme &) {
            icon->setPixmap(AppFonts::icon(QStringLiteral("chat_bubble_outline"), QColor::fromRgba(ReelTheme::of(icon).subtitleColor()), 64)
                                .pixmap(64, 64));
        });
        empty->addWidget(icon);
        m_emptyTitle = new QLabel;
        m_emptyTitle->setAlignment(Qt::AlignCenter);
        m_emptyTitle->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
        m_emptyText = new QLabel;
        m_emptyText->setAlignment(Qt::AlignCenter);
        m_emptyText->setProperty("textStyle", "muted");
        empty->addWidget(m_emptyTitle);
        empty->addWidget(m_emptyText);
        empty->addStretch(1);
    }
    m_list = new TimelineView(TimelineView::Order::Forward);
    m_list->setFrameShape(QFrame::NoFrame);
    m_rows = new CommentRowSource(this); // not the list's child: it must go before the list does
    // Both row kinds are registered before the source is attached, so rows of either kind can be
    // shown from the start.
    m_list->addKind(std::make_shared<CommentRowKind>(this));
    m_list->addKind(std::make_shared<MoreRepliesKind>(this));
    m_list->setSource(m_rows);
    // While the first page is on its way (after its request has gone).
    QMetaObject::invokeMethod(this, [] { CommentCardRow::loadFonts(); }, Qt::QueuedConnection);
    // Both signals lead to onScroll(), and one movement may fire the two of them. Its
    // m_loadingMore test keeps that from starting two reads.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
    connect(m_list, &TimelineView::nearEnd, this, [this] { onScroll(); });
    m_listArea->addWidget(m_loadingView);
    m_listArea->addWidget(m_emptyView);
    m_listArea->addWidget(m_list);
    column->addWidget(m_listArea, 1);
    column->addWidget(buildCommentInput());

    auto *scaffold = new AppScaffold(body, this);
    auto *bar = new AppBar(kTitle);
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);
    ThemeFollower::follow(this, [scaffold, bar, this](const MaterialTheme &) {
        const ReelTheme theme = ReelTheme::of(this);
        scaffold->setBackgroundColor(theme.backgroundColor());
        bar->setStyleSheet(QStringLiteral("background: %1;").arg(ThemeStyle::css(theme.cardColor())));
    });
}

QWidget *WendrixCommentsScreen::buildCommentControls()
{
    auto *controls = new QWidget;
    auto *layout = new QVBoxLayout(controls);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    m_viewSwitch = new SegmentedControl;
    m_viewSwitch->setSegments({{QStringLiteral("all"), QStringLiteral("All Comments")},
                               {QStringLiteral("mine"), QStringLiteral("My Comments")}});
    m_viewSwitch->setSelected(m_view);
    connect(m_viewSwitch, &SegmentedControl::selectionChanged, this, [this](const QString &key) { chooseView(key); });
    layout->addWidget(m_viewSwitch);

    auto *orderRow = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Comment order"));
    label->setProperty("textStyle", "muted");
    m_orderBox = new QComboBox;
    m_orderBox->setAccessibleName(QStringLiteral("Comment order"));
    // The item data, not the label, is the order key: it is compared with m_order and sent with
    // the request. A label can be reworded freely, a key cannot.
    m_orderBox->addItem(QStringLiteral("Most Engaged"), QStringLiteral("default"));
    m_orderBox->addItem(QStringLiteral("Oldest"), QStringLiteral("oldest"));
    m_orderBox->addItem(QStringLiteral("Newest"), QStringLiteral("newest"));
    // activated fires for a choice by the user and not for setCurrentIndex, so redraw() can move
    // the box without starting another load.
    connect(m_orderBox, &QComboBox::activated, this,
            [this](int index) { chooseOrder(m_orderBox->itemData(index).toString()); });
    orderRow->addWidget(label);
    orderRow->addWidget(m_orderBox, 1);
    layout->addLayout(orderRow);
    return controls;
}

// Brings the whole screen in line with the members. It may be called at any time after build(),
// and is the fallback when a partial redraw does not apply.
void WendrixCommentsScreen::redraw()
{
    // Set only on a difference, so that a selectionChanged raised from here cannot go round
    // through chooseView() and back without end.
    if (m_viewSwitch->selected() != m_view)
        m_viewSwitch->setSelected(m_view);
    const int orderIndex = m_orderBox->findData(m_order);
    if (m_orderBox->currentIndex() != orderIndex)
        m_orderBox->setCurrentIndex(orderIndex);
    // Loading is tested before emptiness: after a change of view or order the list is empty too,
    // and the user should see the skeleton, not "No comments yet".
    if (m_loading) {
        m_listArea->setCurrentWidget(m_loadingView);
    } else if (m_comments.isEmpty()) {
        const bool mine = m_view == QLatin1String("mine");
        m_emptyTitle->setText(mine ? QStringLiteral("You have not commented here yet") : QStringLiteral("No comments yet"));
        m_emptyText->setText(mine ? QStringLiteral("Your comments and replies appear here.")
                                  : QStringLiteral("Be the first to comment!"));
        m_listArea->setCurrentWidget(m_emptyView);
    } else {
        m_listArea->setCurrentWidget(m_list);
        // The list takes its size before its rows: a size taken after them would estimate every
        // row again.
        if (m_listArea->isVisible() && m_list->geometry() != m_listArea->contentsRect())
            m_list->setGeometry(m_listArea->contentsRect());
    }
    // Done whichever page is on top, so a cleared m_comments also empties m_rows and no card of
    // the former list is left behind.
    rebuildRows();
    refreshComposer();
    Q_EMIT stateChanged();
}

// Decodes an author's picture when a card first asks for it and keeps the 72 by 72 result. A null
// image means that no bytes are held yet; that answer is not stored, so a picture arriving later
// is found.
QImage WendrixCommentsScreen::avatarImage(const QString &userId) const
{
    if (m_pictures.isEmpty())
        return {};
    const auto held = m_avatarImages.constFind(userId);
    if (held != m_avatarImages.cend())
        return *held;
    const auto bytes = m_pictures.constFind(userId);
    if (bytes == m_pictures.cend())
        return {};
    // Whatever the decoding gives is kept, so the same bytes are not decoded at each redraw.
    // loadPicturesOf() removes the entry when new bytes arrive.
    QImage image = NetworkImage::decode(*bytes, QSize(72, 72), NetworkImage::Fit::Cover);
    m_avatarImages.insert(userId, image);
    return image;
}

// An address not seen before counts as Loading, so a first report of Loading changes nothing,
// while a first report of another state is stored and passed to the rows.
void WendrixCommentsScreen::pictureSettled(const QString &address, PictureState state)
{
    if (m_pictureStates.value(address, PictureState::Loading) == state)
        return;
    m_pictureStates.insert(address, state);
    // Only the cards of that picture change their height: no need to build every row again.
    m_rows->updatePicture(address, int(state));
}

// Appends the rows of one comment in a fixed order: card, replies, "Load more replies". An
// unfolded comment with 3 held replies and more to come gives 5 rows, a folded one gives 1.
// redrawThread() relies on these rows lying together. position must be a valid index of
// m_comments.
void WendrixCommentsScreen::appendCommentRows(std::vector<CommentRowData> &rows, int position, qint64 nowMs)
{
    CommentRowCache::Held &held = m_held->comments.at(position, m_comments[position]);
    // The cached data is copied, then the parts that can change without the record changing are
    // filled in: position, time, picture state, avatar and the link text.
    CommentRowData row = held.data;
    row.position = position;
    row.time = heldTime(held, nowMs);
    row.pictureState = row.pictureUrl.isEmpty() ? 0 : int(pictureState(row.pictureUrl));
    row.avatar = avatarImage(held.userId);
    // The emptiness test spares a lookup per comment while no thread has been opened, which counts
    // on a list of thousands.
    const bool unfolded = !m_showReplies.isEmpty() && showReplies(row.id);
    if (held.replies > 0)
        row.repliesLink = unfolded ? QStringLiteral("Hide replies")
                                   : QStringLiteral("View ") + countedText(held.replies, QStringLiteral("reply"), QStringLiteral("replies"));
    // Copied before the row is moved into the vector, since row.id must not be read after that.
    const QString commentId = row.id;
    rows.push_back(std::move(row));
    if (!unfolded)
        return;
    // A comment can be marked unfolded with nothing held for it; it then shows as its card alone.
    const auto replies = m_repliesCache.constFind(commentId);
    if (replies == m_repliesCache.cend() || replies->isEmpty())
        return;
    // Collected once for the thread, so that a reply to another reply finds its name without a
    // search through the list.
    const QHash<QString, QString> names = heldReplyNames(*replies);
    for (int index = 0; index < replies->size(); ++index)
        rows.push_back(buildReplyCard(replies->at(index), commentId, index, nowMs, names));
    if (moreReplies(commentId)) {
        // This row carries the comment's own id as well; its kind is what tells it from the card.
        CommentRowData more;
        more.kind = CommentRowData::Kind::MoreReplies;
        more.id = commentId;
        more.parentId = commentId;
        more.loadingMore = repliesLoading(commentId);
        rows.push_back(std::move(more));
    }
}

// Maps reply ids to usernames. Replies without a username are left out, and if an id occurs twice
// the later name stands.
QHash<QString, QString> WendrixCommentsScreen::heldReplyNames(const QList<QJsonObject> &replies)
{
    QHash<QString, QString> names;
    for (const QJsonObject &reply : replies) {
        const QJsonValue username = reply.value(QStringLiteral("username"));
        if (!username.isNull() && !username.isUndefined())
            names.insert(idOf(reply), WendrixCommentApi::textOf(username));
    }
    return names;
}

// For a single card: it reads the clock and gathers the thread's names itself. Loops use the other
// overload, which takes both ready made.
CommentRowData WendrixCommentsScreen::buildReplyCard(const QJsonObject &reply, const QString &parentId, int position)
{
    return buildReplyCard(reply, parentId, position, Clock::current().nowMs(),
                          heldReplyNames(m_repliesCache.value(parentId)));
}

CommentRowData WendrixCommentsScreen::buildReplyCard(const QJsonObject &reply, const QString &parentId, int position,
                                                     qint64 nowMs, const QHash<QString, QString> &names)
{
    // operator[] creates the thread's cache on first use; loadReplies() removes it when the
    // replies are read anew.
    CommentRowCache::Held &cached = m_held->replies[parentId].at(position, reply);
    CommentRowData card = cached.data;
    card.position = position;
    card.parentId = parentId;
    card.time = heldTime(cached, nowMs);
    card.pictureState = card.pictureUrl.isEmpty() ? 0 : int(pictureState(card.pictureUrl));
    card.avatar = avatarImage(cached.userId);
    // If the reply answered to is not among those held, the lookup gives an empty name.
    if (!cached.replyTo.isNull() && !cached.replyTo.isUndefined())
        card.replyingTo = names.value(WendrixCommentApi::textOf(cached.replyTo));
    return card;
}

// Makes the full set of rows from the held records. A negative m_rowLimit means no limit; with a
// limit of 20 and 300 comments, 20 are shown, and with 12 comments all 12.
void WendrixCommentsScreen::rebuildRows()
{
    // While a long page is being shown in slices, only the comments shown so far.
    const int shown = m_rowLimit < 0 ? int(m_comments.size()) : std::min(m_rowLimit, int(m_comments.size()));
    std::vector<CommentRowData> rows;
    rows.reserve(size_t(shown));
    // Milliseconds, not a local QDateTime: reading one of those back consults the time zone.
    const qint64 nowMs = Clock::current().nowMs();
    for (int position = 0; position < shown; ++position)
        appendCommentRows(rows, position, nowMs);
    // Waits until the last comment is shown, or the progress row would stand in the middle of a
    // page still arriving in slices. It borrows the MoreReplies kind under a reserved id and has
    // no parent comment.
    if (m_loadingMore && !m_comments.isEmpty() && shown == m_comments.size()) {
        CommentRowData more;
        more.kind = CommentRowData::Kind::MoreReplies;
        more.id = QStringLiteral("__loading_more__");
        more.loadingMore = true;
        rows.push_back(std::move(more));
    }
    m_rows->setRows(std::move(rows), m_list);
}

// Replaces the rows of the first `count` comments and leaves the rest alone. The row at which
// comment number `count` starts is also the number of rows before it, so it serves as the length
// to remove.
void WendrixCommentsScreen::redrawHead(int count)
{
    count = std::min(count, int(m_comments.size()));
    std::vector<CommentRowData> rows;
    const qint64 nowMs = Clock::current().nowMs();
    for (int position = 0; position < count; ++position)
        appendCommentRows(rows, position, nowMs);
    m_rows->replaceRows(0, m_rows->rowOfComment(count), std::move(rows), m_list);
    Q_EMIT stateChanged();
}

void WendrixCommentsScreen::redrawThread(const QString &commentId)
{
    // The rows of one comment: its card, and its replies and "Load more replies" while unfolded.
    // The rows around them keep their widgets under shifted indices.
    const int first = m_loading ? -1 : m_rows->rowOf(CommentRowData::rowId(CommentRowData::Kind::Comment, commentId));
    // The row is used only if its position still leads to the same comment in m_comments. While
    // loading, after the list has changed, or for an id without a row, the whole screen is redrawn
    // instead.
    const CommentRowData *card = first < 0 ? nullptr : &m_rows->at(first);
    if (!card || card->position < 0 || card->position >= m_comments.size() || idOf(m_comments[card->position]) != commentId) {
        redraw();
        return;
    }
    // Taken out of the row now, because `card` points into m_rows and replaceRows() changes what
    // is there.
    const int position = card->position;
    std::vector<CommentRowData> rows;
    appendCommentRows(rows, position, Clock::current().nowMs());
    // The old and new lengths may differ: folding a comment with 3 replies and no further row
    // replaces 4 rows by 1.
    m_rows->replaceRows(first, m_rows->threadEnd(first) - first, std::move(rows), m_list);
    Q_EMIT stateChanged();
}

// ---- Views and orders ----

void WendrixCommentsScreen::chooseView(const QString &view)
{
    // Choosing the current view again reads nothing; the redraw just puts the switch back in step.
    if (view == m_view) {
        redraw();
        return;
    }
    m_view = view;
    // Records, unfolded threads and cached rows belong to the old view and go together; the row
    // caches are looked up by position and would otherwise be asked about other comments.
    m_comments.clear();
    m_repliesCache.clear();
    m_showReplies.clear();
    m_held->clear();
    m_rowLimit = -1;
    // Set before redraw(), which picks the skeleton by it. loadComments() does not set it, it only
    // clears it.
    m_loading = true;
    redraw();
    startDetached(loadComments());
}

void WendrixCommentsScreen::chooseOrder(const QString &order)
{
    if (order == m_order) {
        redraw();
        return;
    }
    // Replies are dropped along with the comments, so threads come back folded and are read again
    // when opened.
    m_order = order;
    m_comments.clear();
    m_repliesCache.clear();
    m_showReplies.clear();
    m_held->clear();
    m_rowLimit = -1;
    m_loading = true;
    redraw();
    startDetached(loadComments());
}

// ---- Loading ----

QCoro::Task<QList<QJsonObject>> WendrixCommentsScreen::fetchFirstPage()
{
    // Copied because m_order may change during the wait: whether to sort must follow the order
    // that was requested. Only "default" is sorted here; pages in the other orders stay as they
    // were received.
    const QString order = m_order;
    auto fetching = forum().getPostComments(m_targetId, order, m_view, 0);
    QList<QJsonObject> page = co_await std::move(fetching);
    if (order != QLatin1String("default"))
        co_return page;
    if (page.size() < kSortOnWorkerFrom) {
        sortCommentsByEngagement(page);
        co_return page;
    }
    // The page is moved into the task and returned from it, so the two threads never work on one
    // list. The lambda is mutable because the sort happens in place.
    auto sorting = runOnWorker([page = std::move(page)]() mutable {
        sortCommentsByEngagement(page);
        return page;
    });
    co_return co_await std::move(sorting);
}

// Reads the first page and puts it in place of the list. Taking a new ticket outdates the reads
// still under way. When this read is itself outdated it returns without touching m_loading, which
// the newer load will clear.
QCoro::Task<> WendrixCommentsScreen::loadComments()
{
    QPointer self(this);
    const quint64 ticket = m_generation.next();
    QList<QJsonObject> page;
    try {
        auto fetching = fetchFirstPage();
        page = co_await std::move(fetching);
    } catch (...) {
        // On failure m_comments stays as it was, so a failed reload still shows what is held.
        // After a change of view or order that list is empty and the empty page appears.
        const std::exception_ptr failure = std::current_exception();
        if (!self || !m_generation.isCurrent(ticket))
            co_return;
        m_loading = false;
        m_rowLimit = -1; // the rows of a long page shown in slices before stay whole
        redraw();
        // Shown by a detached coroutine, since co_await is not allowed inside a catch block.
        showFailure(failure);
        co_return;
    }
    if (!self || !m_generation.isCurrent(ticket))
        co_return;
    // Cleared together with the records, because its rows are held by position in m_comments.
    m_held->clear();
    m_comments = page;
    m_loading = false;
    m_page = 0;
    // A full page is the sign that another may follow. If the total is an exact multiple of the
    // page size, one further read comes back empty and ends the paging.
    m_moreAvailable = page.size() >= kPageSize;
    // A long page shows the comments of the window first; the rows of the rest are made on a
    // worker and follow in slices.
    m_rowLimit = page.size() >= kSortOnWorkerFrom ? kFirstRows : -1;
    redraw();
    // The work that follows the first drawing: remaining rows, avatars and the second look. It
    // captures the plain `this`, which holds because it runs either at once or from a queued call
    // tied to this object.
    const auto follow = [this, ticket, some = !page.isEmpty()] {
        if (m_rowLimit >= 0)
            startDetached(showRemainingRows(ticket));
        startDetached(loadProfilePictures());
        if (some)
            startDetached(secondLook(ticket));
    };
    if (m_rowLimit < 0) {
        follow();
        co_return;
    }
    // After the first cards are painted (the paint is already asked for): the work on the rest
    // would take the threads the paint needs.
    QMetaObject::invokeMethod(this, [this, ticket, follow] {
        // The list may have been started again between queueing and running. If the screen is
        // destroyed first, Qt drops the queued call.
        if (m_generation.isCurrent(ticket))
            follow();
    }, Qt::QueuedConnection);
}

// Makes the row data of the long page away from the interface thread. The task has its own copy of
// the list, so m_comments may change meanwhile; the ticket and m_rowLimit tell afterwards whether
// slices are still wanted.
QCoro::Task<> WendrixCommentsScreen::showRemainingRows(quint64 ticket)
{
    QPointer self(this);
    auto making = runOnWorker([records = m_comments] { return CommentRowCache::made(CommentRowData::Kind::Comment, records); });
    CommentRowCache made = co_await std::move(making);
    if (!self || !m_generation.isCurrent(ticket) || m_rowLimit < 0)
        co_return;
    // A held row whose record has changed meanwhile is made again when asked for.
    m_held->comments.adopt(std::move(made), m_rowLimit);
    appendRowSlice(ticket);
}

// Adds the next kRowSlice comments and books itself again until none are left. With 20 shown, a
// slice of 50 and 130 comments, it adds 20 to 69, then 70 to 119, then 120 to 129, and sets
// m_rowLimit to -1.
void WendrixCommentsScreen::appendRowSlice(quint64 ticket)
{
    if (!m_generation.isCurrent(ticket) || m_rowLimit < 0)
        return;
    // Both bounds are capped by the current size, as the list may have become shorter since the
    // last slice.
    const int from = std::min(m_rowLimit, int(m_comments.size()));
    const int to = std::min(from + kRowSlice, int(m_comments.size()));
    std::vector<CommentRowData> rows;
    rows.reserve(size_t(to - from));
    const qint64 nowMs = Clock::current().nowMs();
    for (int position = from; position < to; ++position)
        appendCommentRows(rows, position, nowMs);
    // The limit counts comments, not rows, so unfolded replies do not disturb it.
    m_rowLimit = to >= m_comments.size() ? -1 : to;
    // Removing 0 rows at the end makes this a plain append; cards already shown keep their place.
    m_rows->replaceRows(m_rows->count(), 0, std::move(rows), m_list);
    if (m_rowLimit >= 0) {
        // A zero timer goes back to the event loop first, so painting and input get their turn
        // between slices.
        QTimer::singleShot(0, this, [this, ticket] { appendRowSlice(ticket); });
        return;
    }
    if (m_loadingMore)
        rebuildRows(); // the "loading more" row, held back until the last comment showed
    Q_EMIT stateChanged();
    // onScroll() ignores the list's end while slices are pending, so a user already at the bottom
    // would get no next page without this call.
    onScroll();
}

// Reads the first page once more after a delay and touches the list only if something differs. It
// runs under the ticket of the load that started it, so a reload ends it.
QCoro::Task<> WendrixCommentsScreen::secondLook(quint64 ticket)
{
    QPointer self(this);
    co_await Clock::current().sleepFor(kSecondLookDelay);
    if (!self || !m_generation.isCurrent(ticket))
        co_return;
    QList<QJsonObject> fresh;
    try {
        auto fetching = fetchFirstPage();
        fresh = co_await std::move(fetching);
    } catch (const std::exception &failure) {
        // The user did not ask for this read, so its failure is logged and no error is shown. The
        // signal is still sent: an empty id stands for the comment list, and false says nothing
        // was changed.
        qCDebug(lcCommentsScreen) << "second look failed:" << failure.what();
        if (self)
            Q_EMIT secondLookSettled(QString(), false);
        co_return;
    }
    if (!self || !m_generation.isCurrent(ticket))
        co_return;
    // Only the first page is compared, since later pages may have been appended during the delay.
    const QList<QJsonObject> head = m_comments.mid(0, kPageSize);
    if (!hasCommentsChanged(head, fresh)) {
        Q_EMIT secondLookSettled(QString(), false);
        co_return;
    }
    qCDebug(lcCommentsScreen) << "Comments updated, refreshing UI";
    if (fresh.size() == head.size() && !m_loading) {
        // As many as before: the comments after them keep their places, and only the rows of
        // the block are made again.
        for (int i = 0; i < fresh.size(); ++i) {
            // Record and cached row are replaced as a pair, so that redrawHead() builds from the
            // new record.
            m_comments[i] = fresh[i];
            m_held->comments.forget(i);
        }
        redrawHead(int(fresh.size()));
    } else {
        // With another count the later comments move to new positions, so the whole cache goes.
        // The new page then takes the place of the first kPageSize records: with a page size of
        // 20, 45 held and 19 fresh, the result is 19 + 25 = 44.
        m_held->comments.clear();
        QList<QJsonObject> merged = fresh;
        merged.append(m_comments.mid(kPageSize));
        m_comments = merged;
        redraw();
    }
    Q_EMIT secondLookSettled(QString(), true);
    startDetached(loadProfilePicturesOf(fresh));
}

void WendrixCommentsScreen::onScroll()
{
    // No read starts while one is running, after the last page, during a reload, or while slices
    // are pending; in that last case the end of the rows is not yet the end of the comments.
    if (m_list->distanceFromEnd() <= kNearEndPx && !m_loadingMore && m_moreAvailable && !m_loading && m_rowLimit < 0)
        startDetached(loadMoreComments());
}

QCoro::Task<> WendrixCommentsScreen::loadMoreComments()
{
    if (m_loadingMore || !m_moreAvailable)
        co_return;
    QPointer self(this);
    // current(), not next(): reading a further page must not outdate the second look or other work
    // on the same list.
    const quint64 ticket = m_generation.current();
    // Set before the first wait, so that a scroll event during the read finds it and stops.
    m_loadingMore = true;
    redraw();
    // m_page moves on only after success, so a failed page is asked for again at the next scroll.
    // From page 0 the offset is 1 * kPageSize.
    const int next = m_page + 1;
    QList<QJsonObject> page;
    try {
        auto fetching = forum().getPostComments(m_targetId, m_order, m_view, next * kPageSize);
        page = co_await std::move(fetching);
    } catch (const std::exception &failure) {
        qCDebug(lcCommentsScreen) << "Failed to load more comments: " << failure.what();
        if (self) {
            m_loadingMore = false;
            redraw();
        }
        co_return;
    }
    if (!self)
        co_return;
    // Cleared before the ticket is tested. A reload does not clear it, so leaving it set here
    // would stop paging for good.
    m_loadingMore = false;
    if (!m_generation.isCurrent(ticket)) { // the list started again meanwhile
        redraw();
        co_return;
    }
    if (page.size() < kPageSize)
        m_moreAvailable = false;
    // Appended in the order received: the engagement sort covers the first page alone, and cards
    // already read do not jump.
    m_comments.append(page);
    m_page = next;
    redraw();
    startDetached(loadProfilePicturesOf(page));
}

// ---- Replies ----

QCoro::Task<> WendrixCommentsScreen::toggleReplies(QString commentId)
{
    // Folding only clears the mark; the replies stay cached, so opening the thread again needs no
    // request. A thread not yet read is unfolded by loadReplies() itself, once its page is in.
    if (showReplies(commentId)) {
        m_showReplies.insert(commentId, false);
        redrawThread(commentId);
        co_return;
    }
    if (!m_repliesCache.contains(commentId)) {
        co_await loadReplies(commentId);
        co_return;
    }
    m_showReplies.insert(commentId, true);
    redrawThread(commentId);
}

// Reads the first page of a thread and unfolds it. After a failure nothing is cached and the
// thread stays folded, so the next toggle tries again.
QCoro::Task<> WendrixCommentsScreen::loadReplies(QString commentId)
{
    QPointer self(this);
    const quint64 ticket = m_generation.current();
    qCDebug(lcCommentsScreen) << "==== loading replies of" << commentId;
    QList<QJsonObject> page;
    try {
        auto fetching = forum().getCommentReplies(commentId, 0, m_view);
        page = co_await std::move(fetching);
    } catch (const std::exception &failure) {
        qCDebug(lcCommentsScreen) << "Failed to load replies:" << failure.what();
        co_return;
    }
    if (!self || !m_generation.isCurrent(ticket))
        co_return;
    // Rows made from an earlier reading are dropped before the new records go in.
    m_held->replies.remove(commentId);
    m_repliesCache.insert(commentId, page);
    m_moreReplies.insert(commentId, page.size() == kPageSize);
    m_showReplies.insert(commentId, true);
    redrawThread(commentId);
    startDetached(loadProfilePicturesOf(page));
    // An empty thread gets no second look.
    if (!page.isEmpty())
        startDetached(secondLookOfReplies(commentId, ticket));
}

QCoro::Task<> WendrixCommentsScreen::secondLookOfReplies(QString commentId, quint64 ticket)
{
    QPointer self(this);
    co_await Clock::current().sleepFor(kSecondLookDelay);
    // A thread folded during the delay is left alone; this spares the request.
    if (!self || !m_generation.isCurrent(ticket) || !showReplies(commentId))
        co_return;
    QList<QJsonObject> fresh;
    try {
        auto fetching = forum().getCommentReplies(commentId, 0, m_view);
        fresh = co_await std::move(fetching);
    } catch (const std::exception &failure) {
        qCDebug(lcCommentsScreen) << "second look of replies failed:" << failure.what();
        if (self)
            Q_EMIT secondLookSettled(commentId, false);
        co_return;
    }
    if (!self || !m_generation.isCurrent(ticket))
        co_return;
    // Taken after the wait, so it includes replies appended meanwhile. In that case the sizes
    // differ and the merge below runs.
    const QList<QJsonObject> held = m_repliesCache.value(commentId);
    if (!hasRepliesChanged(held, fresh)) {
        Q_EMIT secondLookSettled(commentId, false);
        co_return;
    }
    m_held->replies.remove(commentId);
    // The fresh page replaces the first kPageSize replies, and those loaded beyond it are kept
    // behind it.
    QList<QJsonObject> merged = fresh;
    merged.append(held.mid(kPageSize));
    m_repliesCache.insert(commentId, merged);
    m_moreReplies.insert(commentId, fresh.size() == kPageSize);
    redrawThread(commentId);
    Q_EMIT secondLookSettled(commentId, true);
    startDetached(loadProfilePicturesOf(fresh));
}

// Appends the next page of a thread. An id in m_repliesLoading marks a read under way, which both
// blocks a second one and turns the last row into its loading form.
QCoro::Task<> WendrixCommentsScreen::loadMoreReplies(QString commentId)
{
    if (m_repliesLoading.contains(commentId) || !moreReplies(commentId))
        co_return;
    QPointer self(this);
    const quint64 ticket = m_generation.current();
    m_repliesLoading.insert(commentId);
    redrawThread(commentId);
    // The offset is the number of replies held, so it needs no page counter per thread.
    const int offset = int(m_repliesCache.value(commentId).size());
    try {
        auto fetching = forum().getCommentReplies(commentId, offset, m_view);
        const QList<QJsonObject> fetched = co_await std::move(fetching);
        if (!self)
            co_return;
        if (m_generation.isCurrent(ticket)) {
            QList<QJsonObject> held = m_repliesCache.value(commentId);
            // Replies may be added or removed between two reads, which shifts the pages against
            // each other. With a, b, c held and c, d fetched, only d is appended, so no reply
            // shows twice.
            QSet<QString> shown;
            for (const QJsonObject &reply : held)
                shown.insert(idOf(reply));
            for (const QJsonObject &reply : fetched)
                if (!shown.contains(idOf(reply)))
                    held.append(reply);
            m_repliesCache.insert(commentId, held);
            // Judged by what was fetched, not by what was appended: a full page of repeats still
            // means that more may follow.
            m_moreReplies.insert(commentId, fetched.size() == kPageSize);
            startDetached(loadProfilePicturesOf(fetched));
        }
    } catch (const std::exception &failure) {
        qCDebug(lcCommentsScreen) << "Failed to load more replies:" << failure.what();
    }
    if (!self)
        co_return;
    // Reached after success, failure and an outdated read alike. If the id stayed in the set, the
    // row would go on showing as loading and further reads would be refused.
    m_repliesLoading.remove(commentId);
    redrawThread(commentId);
}

namespace {

// The authors of `records`, each once, in the order first met.
void collectAuthors(const QList<QJsonObject> &records, QStringList &ids, QSet<QString> &seen)
{
    // `ids` and `seen` belong to the caller, so several lists can be gathered in turn without
    // repeating an author.
    for (const QJsonObject &record : records) {
        const QJsonValue userId = record.value(kUserId);
        if (userId.isNull() || userId.isUndefined())
            continue;
        const QString id = WendrixCommentApi::textOf(userId);
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
}

} // namespace

// Asks for the pictures of all authors held, in comments and in reply threads.
QCoro::Task<> WendrixCommentsScreen::loadProfilePictures()
{
    QPointer self(this);
    // Captures nothing and gets its lists as arguments, so it can run on a worker over copies as
    // well as here over the members.
    const auto collect = [](const QList<QJsonObject> &comments, const QHash<QString, QList<QJsonObject>> &threads) {
        QStringList ids;
        QSet<QString> seen;
        collectAuthors(comments, ids, seen);
        for (const QList<QJsonObject> &replies : threads)
            collectAuthors(replies, ids, seen);
        return ids;
    };
    QStringList ids;
    if (m_comments.size() >= kSortOnWorkerFrom) {
        // Thousands of records: their authors are gathered on a worker.
        auto collecting = runOnWorker([collect, comments = m_comments, threads = m_repliesCache] { return collect(comments, threads); });
        ids = co_await std::move(collecting);
        if (!self)
            co_return;
    } else {
        ids = collect(m_comments, m_repliesCache);
    }
    co_await loadPicturesOf(std::move(ids));
}

// The same for one page just read, so a further page does not ask again for the authors of the
// whole list.
QCoro::Task<> WendrixCommentsScreen::loadProfilePicturesOf(QList<QJsonObject> records)
{
    QStringList ids;
    QSet<QString> seen;
    collectAuthors(records, ids, seen);
    co_await loadPicturesOf(std::move(ids));
}

QCoro::Task<> WendrixCommentsScreen::loadPicturesOf(QStringList ids)
{
    QPointer self(this);
    if (ids.isEmpty())
        co_return;
    QHash<QString, QByteArray> fetched;
    try {
        auto fetching = forum().getProfilePicturesWithCache(ids);
        fetched = co_await std::move(fetching);
    } catch (const std::exception &failure) {
        qCDebug(lcCommentsScreen) << "Failed to load profile pictures: " << failure.what();
        co_return;
    }
    // No ticket is tested: pictures are kept by user id and remain right whichever list is now
    // shown.
    if (!self)
        co_return;
    QSet<QString> added;
    for (auto it = fetched.cbegin(); it != fetched.cend(); ++it) {
        const auto held = m_pictures.constFind(it.key());
        // isSharedWith() is true when both arrays use the same memory, which spares comparing the
        // bytes. Only new or changed pictures go on, so unchanged cards are not touched.
        if (held == m_pictures.cend() || !(held->isSharedWith(it.value()) || *held == it.value())) {
            m_pictures.insert(it.key(), it.value());
            // Without this, avatarImage() would go on returning the image decoded from the old
            // bytes.
            m_avatarImages.remove(it.key());
            added.insert(it.key());
        }
    }
    // A picture changes no height: only the cards of those authors take it.
    if (!added.isEmpty())
        m_rows->updateAvatars(added, [this](const QString &userId) { return avatarImage(userId); }, m_list);
}

// ---- Order and change checks ----

qint64 WendrixCommentsScreen::toInt(const QJsonValue &value)
{
    // Reads a count leniently. The number 3.9 gives 3 and -3.9 gives -3; the text " 12 " gives 12;
    // "12.5", words, null and a missing key give 0.
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return 0;
        return qint64(std::trunc(number));
    }
    if (value.isNull() || value.isUndefined())
        return 0;
    bool ok = false;
    const qint64 parsed = WendrixCommentApi::textOf(value).trimmed().toLongLong(&ok, 10);
    return ok ? parsed : 0;
}

// Orders by likes plus replies, highest first, then by newest. 5 likes with 2 replies ties with 7
// likes and none, both at 7, so the newer comes first; a comment with 9 stands above both.
void WendrixCommentsScreen::sortCommentsByEngagement(QList<QJsonObject> &records)
{
    // Counts and times are read once per record; reading them in the comparison would parse the
    // same JSON many times during the sort.
    struct Key {
        qint64 engagement;
        qint64 created;
        int index;
    };
    // Sized in advance, so each part writes to its own slots and the vector never grows while
    // parts run.
    std::vector<Key> keys(size_t(records.size()));
    const QList<QJsonObject> &read = records; // read only: the parts may run side by side
    const auto keysOf = [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            keys[size_t(i)] = {toInt(read.at(i).value(kLikes)) + toInt(read.at(i).value(kReplies)), createdMs(read.at(i)), int(i)};
    };
    // A long list (read on a worker) has its keys read in parts side by side.
    if (records.size() >= kSortOnWorkerFrom)
        forEachPart(records.size(), std::clamp(QThread::idealThreadCount(), 1, 4), keysOf);
    else
        keysOf(0, records.size());
    // Stable, so records with equal engagement and equal time keep the order in which they
    // arrived.
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.engagement != b.engagement)
            return a.engagement > b.engagement;
        return a.created > b.created;
    });
    QList<QJsonObject> sorted;
    sorted.reserve(records.size());
    for (const Key &key : keys)
        sorted.append(records[key.index]);
    records = std::move(sorted);
}

// Comments carry their text under "content" and replies under "comment", hence two checks over one
// comparison.
bool WendrixCommentsScreen::hasCommentsChanged(const QList<QJsonObject> &held, const QList<QJsonObject> &fresh)
{
    return recordsDiffer(held, fresh, int(held.size()), QStringLiteral("content"));
}

bool WendrixCommentsScreen::hasRepliesChanged(const QList<QJsonObject> &held, const QList<QJsonObject> &fresh)
{
    return recordsDiffer(held, fresh, int(held.size()), QStringLiteral("comment"));
}

namespace {

// The relative time of a card from the whole seconds since its time.
QString relativeTime(qint64 seconds)
{
    // Each unit is cut down to whole numbers: 3599 seconds give "59m ago", 3600 give "1h ago", 7
    // days "1w ago" and 30 days "4w ago". A time in the future is negative and reads "now".
    if (seconds < 60)
        return QStringLiteral("now");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("m ago");
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QString::number(hours) + QStringLiteral("h ago");
    const qint64 days = hours / 24;
    if (days < 7)
        return QString::number(days) + QStringLiteral("d ago");
    return QString::number(days / 7) + QStringLiteral("w ago");
}

} // namespace

// A missing or unreadable time gives an empty text, so the card shows no time instead of a wrong
// one.
QString WendrixCommentsScreen::formatTime(const QJsonValue &value, const QDateTime &now)
{
    if (value.isNull() || value.isUndefined())
        return {};
    const std::optional<QDateTime> time = readIsoTime(WendrixCommentApi::textOf(value));
    if (!time)
        return {};
    return relativeTime(time->secsTo(now));
}

// formatTime with the reading of each distinct time kept (a redraw of thousands of cards parses
// nothing again), and its text kept per row for the second it was written in.
template<class Held>
QString WendrixCommentsScreen::heldTime(Held &held, qint64 nowMs)
{
    // Texts are reused within one second: at 61000 and 61999 ms the second is 61 both times, so
    // the second call returns the stored text.
    if (held.timeSecond == nowMs / 1000 && held.createdMs)
        return held.time;
    if (!held.createdMs) {
        // An unset createdMs means the time was not read yet; the lowest qint64 means it was read
        // without success. The difference keeps an unreadable time from being parsed again at each
        // redraw.
        held.createdMs = std::numeric_limits<qint64>::min();
        if (held.created.isString()) {
            const QString text = held.created.toString();
            // Shared by all rows and keyed by the text itself, so a time still known here is not
            // parsed again after the row caches are cleared.
            auto read = m_readTimes.constFind(text);
            if (read == m_readTimes.cend())
                read = m_readTimes.insert(text, readTimeMs(text).value_or(std::numeric_limits<qint64>::min()));
            held.createdMs = *read;
        } else if (!held.created.isNull() && !held.created.isUndefined()) {
            if (const std::optional<qint64> time = readTimeMs(WendrixCommentApi::textOf(held.created)))
                held.createdMs = *time;
        }
    }
    held.timeSecond = nowMs / 1000;
    // Whole seconds, as QDateTime::secsTo counts them.
    held.time = *held.createdMs == std::numeric_limits<qint64>::min() ? QString() : relativeTime((nowMs - *held.createdMs) / 1000);
    return held.time;
}

// Tries the UTC reader first and turns to the general ISO reader only when that gives nothing. No
// value means neither could read the text.
std::optional<qint64> WendrixCommentsScreen::readTimeMs(const QString &text)
{
    if (const std::optional<qint64> usual = readUtcTimeMs(text))
        return usual;
    const std::optional<QDateTime> time = readIsoTime(text);
    if (!time)
        return std::nullopt;
    return time->toMSecsSinceEpoch();
}

QString WendrixCommentsScreen::formatTime(const QJsonValue &value) const
{
    return formatTime(value, localNow());
}

// Blank text counts as no picture: "  " gives no value, and " a.png " gives "a.png".
std::optional<QString> WendrixCommentsScreen::extractImageUrl(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    const QString text = WendrixCommentApi::textOf(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Returns at once, so it can be called from a catch block. The exception_ptr keeps the exception
// alive after that block has ended.
void WendrixCommentsScreen::showFailure(std::exception_ptr failure)
{
    startDetached(showAppError(this, chatFailureDetails(failure)));
}

// Put through textOf() like the ids in the records, so the two can be compared directly.
QString WendrixCommentsScreen::currentUserId() const
{
    return WendrixCommentApi::textOf(m_user.value(kId));
}

} // namespace nestova
