/*
 * Lists the accounts that follow a user, or that the user follows, page by page, and opens the
 * tapped one in a UserReelsScreen. m_loader gets its pages from fetchPage(); when one lands, the
 * items are merged by id into m_users and handed to ConnectionRowSource, and redraw() sizes the
 * list and picks what stands under it. Scrolling near the end, or a list still too short after a
 * frame, asks for the next page through load(true). ConnectionRowKind creates the row widgets, and
 * a row passes its tap back to openUser().
 */
#include "app/screens/user/user_connections_screen.h"

#include <QHBoxLayout>
#include <QHash>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/user/user_reels_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/account_verification.h"
#include "app/utils/failure_details.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/utils/paged_loader.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"
#include "app/widgets/timeline_view.h"
#include "app/widgets/verified_account_name.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

// Gives the user record a type of its own, by which ConnectionRowKind::handles() recognises these
// rows inside a QVariant.
struct ConnectionRowData {
    QJsonObject user;
};

} // namespace nestova

// The macro specialises a Qt template at global scope, so the namespace is closed before it and
// opened again after it.
Q_DECLARE_METATYPE(nestova::ConnectionRowData)

namespace nestova {

namespace {

constexpr int kConnectionAvatar = 40;
constexpr int kConnectionPad = 16;

// An id that is missing or not a string gives an empty string: toString() does not convert a
// number such as 7.
QString connectionId(const QJsonObject &user)
{
    return user.value(QStringLiteral("id")).toString();
}

} // namespace

// Keeps the rows with a lookup in each direction, m_ids from row to id and m_rows from id to row;
// setUsers() replaces all three together so they agree. A row out of range gives an empty id or
// record, and an unknown id gives -1.
class ConnectionRowSource : public TimelineSource {
public:
    using TimelineSource::TimelineSource;

    int count() const override { return int(m_users.size()); }
    QString idAt(int row) const override { return m_ids.value(row); }
    int rowOf(const QString &id) const override { return m_rows.value(id, -1); }
    QVariant rowData(int row) const override { return QVariant::fromValue(ConnectionRowData{m_users.value(row)}); }

    // A page added at the end keeps the rows above in place; any other change starts over.
    void setUsers(const QList<QJsonObject> &users)
    {
        const int before = int(m_users.size());
        // The rows held must equal the head of the new list in full. With 20 rows held and 40
        // given, an equal head emits newerInserted(20), while one changed field in the third row
        // emits reset. A first fill is a reset too, as nothing was held before.
        const bool appended = before > 0 && users.size() >= before
                              && std::equal(m_users.begin(), m_users.end(), users.begin());
        QStringList ids;
        QHash<QString, int> rows;
        for (int i = 0; i < users.size(); ++i) {
            QString id = connectionId(users[i]);
            // Rows are looked up by id, so a missing or repeated id is replaced by one made from
            // the index, such as "#4" for the fifth row.
            if (id.isEmpty() || rows.contains(id))
                id = QStringLiteral("#%1").arg(i);
            rows.insert(id, i);
            ids << id;
        }
        // Replaced before the signals go out, so a listener that reads count() or idAt() at once
        // sees the new rows.
        m_users = users;
        m_ids = std::move(ids);
        m_rows = std::move(rows);
        if (appended) {
            if (users.size() > before)
                emit newerInserted(int(users.size()) - before);
        } else {
            emit reset();
        }
    }

private:
    QList<QJsonObject> m_users;
    QStringList m_ids;
    QHash<QString, int> m_rows;
};

namespace {

class ConnectionRow : public TimelineRow {
public:
    ConnectionRow(UserConnectionsScreen *screen, QWidget *parent)
        : TimelineRow(parent), m_screen(screen), m_photo(new CachedProfilePhoto(QString(), CachedProfilePhoto::Fit::Cover, nullptr, nullptr, this)),
          m_subtitle(new QLabel(this))
    {
        m_photo->setCircular(true);
        m_photo->setFixedSize(kConnectionAvatar, kConnectionAvatar);
        m_subtitle->setTextFormat(Qt::PlainText);
        m_subtitle->setProperty("textStyle", "muted");
        setCursor(Qt::PointingHandCursor);
        setAutoFillBackground(true);
    }

    // Can run again on the same widget for another user. The title is then deleted and built anew,
    // because its name, verified mark and font are handed to its constructor; on the first call
    // m_title is null and the delete does nothing.
    void bind(const QString &, const QVariant &data, RowStateStore &) override
    {
        m_user = data.value<ConnectionRowData>().user;
        const QJsonValue photo = m_user.value(QStringLiteral("photoUrl"));
        // The source is set even without a photo, so that the previous user's picture is not kept.
        m_photo->setSource(photo.isString() ? photo.toString() : QString());
        delete m_title;
        QFont font = this->font();
        font.setBold(true);
        m_title = new VerifiedAccountName(QStringLiteral("@") + m_user.value(QStringLiteral("username")).toString(),
                                          accountIsVerified(m_user), font, std::nullopt, 1, this);
        m_title->setObjectName(QStringLiteral("connectionTitle"));
        // A child added to a parent that is already visible stays hidden until it is shown.
        m_title->show();
        m_subtitle->setText(m_user.value(QStringLiteral("displayName")).toString());
        place();
    }

    const QJsonObject &user() const { return m_user; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A press dragged off the row and released outside it opens nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_screen)
            m_screen->openUser(m_user);
    }

private:
    // Places the children by hand. The text starts at 16 * 2 + 40 = 72, so a row 360 wide leaves
    // 360 - 72 - 16 = 272 for it; the floor of 40 keeps the width positive in a very narrow row.
    // The title ends at the middle of the height and the subtitle begins there. A resize may come
    // before the first bind(), hence the test of m_title.
    void place()
    {
        const int top = (height() - kConnectionAvatar) / 2;
        m_photo->setGeometry(kConnectionPad, top, kConnectionAvatar, kConnectionAvatar);
        const int left = kConnectionPad * 2 + kConnectionAvatar;
        const int width = std::max(40, this->width() - left - kConnectionPad);
        const int line = fontMetrics().height() + 2;
        if (m_title)
            m_title->setGeometry(left, height() / 2 - line, width, line);
        m_subtitle->setGeometry(left, height() / 2, width, line);
    }

    QPointer<UserConnectionsScreen> m_screen;
    QJsonObject m_user;
    CachedProfilePhoto *m_photo;
    QPointer<VerifiedAccountName> m_title;
    QLabel *m_subtitle;
};

class ConnectionRowKind : public RowKind {
public:
    explicit ConnectionRowKind(UserConnectionsScreen *screen) : m_screen(screen) {}

    bool handles(const QVariant &data) const override { return data.canConvert<ConnectionRowData>(); }
    // The height is the same for every row, whatever the data or the width.
    // UserConnectionsScreen::redraw() relies on this when it multiplies the row count by
    // kRowHeight.
    int measure(const QVariant &, int) const override { return UserConnectionsScreen::kRowHeight; }
    int estimate(const QVariant &, int) const override { return UserConnectionsScreen::kRowHeight; }
    QString accessibleName(const QVariant &data) const override
    {
        return QStringLiteral("@") + data.value<ConnectionRowData>().user.value(QStringLiteral("username")).toString();
    }
    TimelineRow *create(QWidget *parent) const override { return new ConnectionRow(m_screen, parent); }

private:
    UserConnectionsScreen *m_screen;
};

} // namespace

UserConnectionsScreen::UserConnectionsScreen(std::shared_ptr<SocialApi> api, QString userId, QString kind, QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(std::move(api)), m_userId(std::move(userId)), m_kind(std::move(kind)),
      m_list(new TimelineView(TimelineView::Order::Forward)), m_source(new ConnectionRowSource(this)),
      m_status(new ScreenBase)
{
    setObjectName(QStringLiteral("userConnectionsScreen"));
    auto *bar = new AppBar(m_kind == QLatin1String("followers") ? QStringLiteral("Followers") : QStringLiteral("Following"));
    bar->setCenterTitle(true);
    setAppBar(bar);

    m_list->setObjectName(QStringLiteral("connectionsList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->addKind(std::make_shared<ConnectionRowKind>(this));
    m_list->setSource(m_source);
    QPointer self(this);
    auto *refresh = new SkeletonRefreshIndicator(m_list, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });

    // A pull asked for while a page loads is sent at once; the older answer is dropped.
    m_loader = new PagedLoader([this](QString cursor) { return fetchPage(std::move(cursor)); }, this);

    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    m_listArea = refresh;
    column->addWidget(refresh, 1);
    // Under the rows: the placeholder while a page loads, a failure to retry, or the empty text.
    m_status->setObjectName(QStringLiteral("connectionsStatus"));
    m_status->setSkeleton(SkeletonLayout::list, 2);
    m_status->setFailureForm(FailureView::Form::box);
    FailureView *failure = m_status->failureView();
    failure->setIconShown(false);
    failure->messageLabel()->setObjectName(QStringLiteral("connectionsError"));
    failure->retryButton()->setObjectName(QStringLiteral("connectionsRetry"));
    m_status->setEmptyText(QStringLiteral("No accounts yet."));
    m_status->emptyView()->setObjectName(QStringLiteral("connectionsEmpty"));
    // A retry asks again for what failed: the next page once the list holds rows, else the first.
    m_status->setLoader([this] { return load(!m_users.isEmpty() && m_loader->hasMore()); });
    column->addWidget(m_status);
    column->addStretch(0);
    setBody(page);

    connect(m_loader, &PagedLoader::started, this, &UserConnectionsScreen::redraw);
    connect(m_loader, &PagedLoader::failed, this, &UserConnectionsScreen::redraw);
    connect(m_loader, &PagedLoader::runningChanged, this, &UserConnectionsScreen::redraw);
    connect(m_loader, &PagedLoader::landed, this, [this] {
        // Nothing is passed as held, so the merge only removes repeats among the loader's own
        // items, such as an account that moved between two pages. m_users must be set before
        // redraw(), which takes the list's height from it.
        m_users = mergeById({}, m_loader->items());
        m_source->setUsers(m_users);
        redraw();
        fillAfterFrame();
    });
    connect(m_list, &TimelineView::distanceFromEndChanged, this, &UserConnectionsScreen::scrolled);
    redraw();
    startDetached(load());
}

UserConnectionsScreen::~UserConnectionsScreen() = default;

// An account keeps its first place but takes its latest record: [a, b] with [b2, c], where b2 has
// the id of b, gives [a, b2, c]. Users without an id share the empty key and so count as one.
QList<QJsonObject> UserConnectionsScreen::mergeById(const QList<QJsonObject> &held, const QList<QJsonObject> &page)
{
    QList<QJsonObject> merged;
    merged.reserve(held.size() + page.size());
    QHash<QString, qsizetype> places;
    auto add = [&](const QJsonObject &user) {
        const QString id = connectionId(user);
        auto at = places.constFind(id);
        if (at != places.cend()) {
            merged[*at] = user;
            return;
        }
        places.insert(id, merged.size());
        merged.append(user);
    };
    for (const QJsonObject &user : held)
        add(user);
    for (const QJsonObject &user : page)
        add(user);
    return merged;
}

QCoro::Task<> UserConnectionsScreen::load(bool next)
{
    // A first page replaces whatever runs; a next page waits its turn behind any load.
    auto pending = next ? m_loader->next() : m_loader->reload();
    co_await std::move(pending);
}

QCoro::Task<LoadedPage> UserConnectionsScreen::fetchPage(QString cursor)
{
    auto api = m_api;
    // The loader's empty cursor stands for the first page and is sent as no cursor at all.
    const std::optional<QString> sent = cursor.isEmpty() ? std::nullopt : std::optional<QString>(cursor);
    const QJsonObject reply = co_await api->userConnections(m_userId, m_kind, sent);
    LoadedPage page;
    // A missing or wrongly typed "users" reads as an empty array, and entries that are not objects
    // are skipped. From the reply on, only locals are used, so no test is needed that the screen
    // still exists.
    for (const QJsonValue &user : reply.value(QStringLiteral("users")).toArray()) {
        if (user.isObject())
            page.items.append(user.toObject());
    }
    const QJsonValue next = reply.value(QStringLiteral("nextCursor"));
    // A server that hands back the cursor it was sent has nothing more to give.
    if (next.isString() && next.toString() != cursor)
        page.nextCursor = next.toString();
    co_return page;
}

std::optional<QString> UserConnectionsScreen::cursor() const
{
    return m_loader->hasMore() ? std::optional<QString>(m_loader->cursor()) : std::nullopt;
}

std::optional<QString> UserConnectionsScreen::error() const
{
    if (const std::exception_ptr failure = m_loader->failure())
        return chatFailureDetails(failure);
    return std::nullopt;
}

bool UserConnectionsScreen::loading() const
{
    return m_loader->isRunning();
}

QPushButton *UserConnectionsScreen::retryButton() const
{
    return m_status->failureView()->retryButton();
}

QLabel *UserConnectionsScreen::emptyLabel() const
{
    return m_status->emptyView();
}

// Null unless the loading state is showing.
QWidget *UserConnectionsScreen::placeholder() const
{
    return m_status->state() == ScreenBase::State::loading ? m_status->skeleton() : nullptr;
}

// Waits a frame so that distanceFromEnd() can take in the rows just added. Every landing calls
// this again, so short pages keep loading until the rows reach far enough past the view, no page
// is left or a load fails. Stopping at a failure keeps a failing request from being repeated
// without end.
void UserConnectionsScreen::fillAfterFrame()
{
    afterNextFrame(this, [this] {
        if (m_loader->hasMore() && !m_loader->failure() && std::max(0, m_list->distanceFromEnd()) < kLoadMoreExtent)
            startDetached(load(true));
    });
}

void UserConnectionsScreen::scrolled(int remaining)
{
    // An empty list is at its end from the start, so nothing is asked for here until a first page
    // has landed. After a failure, scrolling does not ask again; that is left to the retry button
    // or a pull.
    if (m_loader->hasLanded() && !m_loader->failure() && std::max(0, remaining) < kLoadMoreExtent)
        startDetached(load(true));
}

void UserConnectionsScreen::openUser(const QJsonObject &user)
{
    if (Navigator *navigator = Navigator::of(this)) {
        auto *screen = new UserReelsScreen(m_api, connectionId(user), user.value(QStringLiteral("username")).toString());
        // The task goes in as a parameter, not a capture, so it lives in the coroutine's own frame
        // until the pushed screen is done. The wrapper also drops the QVariant result.
        startDetached([](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); }(
            navigator->push(screen, QStringLiteral("UserReelsScreen"))));
    }
}

void UserConnectionsScreen::redraw()
{
    // A short list ends where its rows end, so what follows the rows sits right under them.
    const qint64 rows = qint64(m_users.size()) * kRowHeight;
    // The product is taken in 64 bits and capped at Qt's largest widget size, so a very long list
    // cannot overflow int. Without rows the height is 0, and the status view moves to the top.
    m_listArea->setMaximumHeight(rows < QWIDGETSIZE_MAX ? int(rows) : QWIDGETSIZE_MAX);
    // A running load hides an earlier failure, so a retry shows the placeholder and not the old
    // message.
    const std::optional<QString> failure = m_loader->isRunning() ? std::nullopt : error();
    // The failure's box keeps off the window's edges.
    m_status->setContentsMargins(failure ? QMargins(16, 8, 16, 8) : QMargins());
    // The order matters: loading comes before failure, and failure before the empty text. The
    // empty text also needs a landed page, so it does not appear before the server has answered.
    if (m_loader->isRunning())
        m_status->showLoading();
    else if (failure)
        m_status->showFailure(*failure);
    else if (m_loader->hasLanded() && m_users.isEmpty())
        m_status->showEmpty();
    else
        m_status->showContent(nullptr);
}

} // namespace nestova
