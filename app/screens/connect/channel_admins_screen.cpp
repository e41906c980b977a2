/*
 * Lists a channel's members page by page and lets the viewer grant or remove the admin role.
 * PagedLoader calls fetchPage() and reports back through signals, whose handlers store the members
 * or the error and call redraw(). A role change runs from the row menu through change(), a
 * confirmation and sendRole(), then reloads the list from its first page. redraw() reads m_loader,
 * m_changing, m_members and m_error, so the loader and the busy action must exist before its first
 * call.
 */
#include "app/screens/connect/channel_admins_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/confirm_dialog.h"
#include "app/utils/paged_loader.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kAdminPhotoSize = 40;

// A missing role gives an empty string, which the rest of the code treats as an ordinary member.
QString memberRole(const QJsonObject &member)
{
    return member.value(QStringLiteral("role")).toString();
}

} // namespace

ChannelAdminsScreen::ChannelAdminsScreen(CampusApi api, QString channelId, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_channelId(std::move(channelId))
{
    setObjectName(QStringLiteral("channelAdminsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new AppScaffold;
    scaffold->setAppBar(new AppBar(QStringLiteral("Members & admins")));

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("channelAdminsList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    auto *rowsHolder = new QWidget;
    m_rows = new QVBoxLayout(rowsHolder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(rowsHolder);

    m_statusHolder = new QWidget;
    auto *statusRow = new QHBoxLayout(m_statusHolder);
    // One widget below the rows takes turns showing the skeleton, the failure with its retry
    // button, or the "Load more" button. redraw() picks which.
    m_status = new ScreenBase;
    m_status->setObjectName(QStringLiteral("channelAdminsStatus"));
    m_status->setSkeleton(SkeletonLayout::list, 2);
    m_status->setFailureForm(FailureView::Form::box);
    m_status->failureView()->messageLabel()->setObjectName(QStringLiteral("channelAdminsError"));
    m_status->failureView()->retryButton()->setObjectName(QStringLiteral("channelAdminsRetry"));
    // Called without `reset`, so a retry starts from the first page only while no page has landed.
    // After that it asks for the next page and the rows already shown stay.
    m_status->setLoader([this] { return load(); });
    statusRow->addWidget(m_status);
    column->addWidget(m_statusHolder);

    auto *moreHolder = new QWidget;
    auto *moreRow = new QHBoxLayout(moreHolder);
    moreRow->setContentsMargins(0, 0, 0, 0);
    m_more = new QPushButton(QStringLiteral("Load more"));
    m_more->setObjectName(QStringLiteral("channelAdminsMore"));
    m_more->setProperty("variant", "text");
    moreRow->addWidget(m_more, 0, Qt::AlignHCenter);
    // The button becomes the status widget's content, which is how redraw() can bring it back
    // through content() after a skeleton or a failure.
    m_status->showContent(moreHolder);
    column->addStretch(1);
    m_scroll->setWidget(content);

    QPointer self(this);
    auto *refresh = new SkeletonRefreshIndicator(m_scroll, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->load(true);
    });
    scaffold->setBody(refresh);
    outer->addWidget(scaffold);

    connect(m_more, &QPushButton::clicked, this, [this] { startDetached(load()); });
    m_loader = new PagedLoader([this](QString cursor) { return fetchPage(std::move(cursor)); }, this);
    // The old error goes as soon as a new load starts, otherwise it would show again once that
    // load had finished well.
    connect(m_loader, &PagedLoader::started, this, [this] {
        m_error.reset();
        redraw();
    });
    // The list is replaced by the loader's items, not added to, so a reload does not leave old
    // rows behind.
    connect(m_loader, &PagedLoader::landed, this, [this] {
        m_members = m_loader->items();
        redraw();
    });
    // m_members is left alone, so a failed page shows its error below the rows that did arrive.
    connect(m_loader, &PagedLoader::failed, this, [this] {
        m_error = chatFailureDetails(m_loader->failure());
        redraw();
    });
    // redraw() chooses between skeleton and button by asking whether the loader runs, so it has to
    // run again whenever that answer changes, not only when a page lands.
    connect(m_loader, &PagedLoader::runningChanged, this, [this] { redraw(); });
    m_changing = new BusyAction(this);
    m_changing->reportFailures(this, [](std::exception_ptr failure) { return chatFailureDetails(failure); });
    connect(m_changing, &BusyAction::runningChanged, this, [this] { redraw(); });
    redraw();
    startDetached(load());
}

ChannelAdminsScreen::~ChannelAdminsScreen() = default;

// An ordinary member has no label, and redraw() then leaves the second text line out altogether.
std::optional<QString> ChannelAdminsScreen::roleLabel(const QString &role)
{
    if (role == QLatin1String("owner"))
        return QStringLiteral("Channel creator");
    if (role == QLatin1String("admin"))
        return QStringLiteral("Channel admin");
    return std::nullopt;
}

// Any role other than "admin" gets the removal question. That fits change(), which passes only
// "admin" or "member".
QString ChannelAdminsScreen::changeTitle(const QJsonObject &member, const QString &newRole)
{
    if (newRole == QLatin1String("admin"))
        return QStringLiteral("Make @") + member.value(QStringLiteral("username")).toString() + QStringLiteral(" an admin?");
    return QStringLiteral("Remove admin role?");
}

bool ChannelAdminsScreen::loading() const
{
    return m_loader->isRunning();
}

// Also true before the first page has landed, when it is not yet known whether there is more. The
// button then stays available, and load() turns its press into a first load.
bool ChannelAdminsScreen::hasMore() const
{
    return !m_loader->hasLanded() || m_loader->hasMore();
}

bool ChannelAdminsScreen::busy() const
{
    return m_changing->isRunning();
}

// Pull to refresh and sendRole() pass true to start over. The button, the retry and the
// constructor leave it out.
QCoro::Task<> ChannelAdminsScreen::load(bool reset)
{
    // A first page replaces whatever runs; a next page waits its turn behind any load.
    auto pending = reset || !m_loader->hasLanded() ? m_loader->reload() : m_loader->next();
    co_await std::move(pending);
}

// The cursor is the offset written as text, and text that is not a number reads as 0, the start of
// the list. A reply to offset 40 with 20 items and more to come sets the next cursor to "60". The
// step is the number of items received, so a short page skips nobody.
QCoro::Task<LoadedPage> ChannelAdminsScreen::fetchPage(QString cursor)
{
    // A local copy keeps the api alive in the coroutine frame should the screen close during the
    // request.
    CampusApi api = m_api;
    const int offset = cursor.toInt();
    const QJsonObject reply = co_await api.channelMembers(m_channelId, offset);
    LoadedPage page;
    for (const QJsonValue &item : reply.value(QStringLiteral("items")).toArray())
        page.items.append(item.toObject());
    // Only a JSON true continues the list. With anything else the cursor stays unset, which marks
    // the last page.
    if (reply.value(QStringLiteral("hasMore")) == QJsonValue(true))
        page.nextCursor = QString::number(offset + page.items.size());
    co_return page;
}

// Takes the member by value, because a reload may replace m_members and delete the row while the
// question is open. The role flips: an admin becomes a member and everyone else becomes an admin.
// The channel creator is turned away here as well as in redraw().
QCoro::Task<> ChannelAdminsScreen::change(QJsonObject member)
{
    const QString role = memberRole(member);
    if (m_changing->isRunning() || role == QLatin1String("owner"))
        co_return;
    const QString newRole = role == QLatin1String("admin") ? QStringLiteral("member") : QStringLiteral("admin");
    QPointer self(this);
    auto asking = askToConfirm(this, {QStringLiteral("channelRole"), changeTitle(member, newRole)});
    const bool confirmed = co_await std::move(asking);
    // The screen may have been closed while the question was open, and m_changing would be gone
    // with it.
    if (!self || !confirmed)
        co_return;
    auto running = m_changing->run([this, member, newRole] { return sendRole(member, newRole); });
    co_await std::move(running);
}

// The new role is not written into m_members; the reload fetches it from the server. Since that
// reload is awaited inside the run, the change counts as busy until the fresh rows are in. The
// list then begins again with its first page.
QCoro::Task<> ChannelAdminsScreen::sendRole(QJsonObject member, QString newRole)
{
    QPointer self(this);
    CampusApi api = m_api;
    co_await api.channelMember(m_channelId, member.value(QStringLiteral("id")).toString(), newRole);
    if (self)
        co_await load(true);
}

// Throws the rows away and builds them again, then sets the status area. The work grows with the
// number of loaded members on each call, and no pointer to a row may outlive it.
void ChannelAdminsScreen::redraw()
{
    // takeAt() hands over the layout item but does not delete the widget inside it, so both need
    // their own delete.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QJsonObject &member : std::as_const(m_members)) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("channelMemberRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(16, 8, 8, 8);
        line->setSpacing(16);
        auto *photo = new CachedProfilePhoto(member.value(QStringLiteral("photoUrl")).toString());
        photo->setCircular(true);
        photo->setFixedSize(kAdminPhotoSize, kAdminPhotoSize);
        line->addWidget(photo);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(QStringLiteral("@") + member.value(QStringLiteral("username")).toString());
        name->setObjectName(QStringLiteral("channelMemberName"));
        // Without this, QLabel guesses the format and could render a name that looks like markup
        // instead of showing it as typed.
        name->setTextFormat(Qt::PlainText);
        texts->addWidget(name);
        const QString role = memberRole(member);
        if (const std::optional<QString> label = roleLabel(role)) {
            auto *subtitle = new QLabel(*label);
            subtitle->setObjectName(QStringLiteral("channelMemberRole"));
            subtitle->setProperty("textStyle", "muted");
            texts->addWidget(subtitle);
        }
        line->addLayout(texts, 1);
        if (role != QLatin1String("owner")) {
            auto *menuButton = new QToolButton;
            menuButton->setObjectName(QStringLiteral("channelMemberMenu"));
            menuButton->setIcon(AppFonts::icon(QStringLiteral("more_vert"), palette().color(QPalette::WindowText), 22));
            menuButton->setToolTip(QStringLiteral("Role"));
            menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
            menuButton->setAutoRaise(true);
            menuButton->setPopupMode(QToolButton::InstantPopup);
            // Each redraw makes new buttons, so each one has to be registered with the running
            // change again.
            m_changing->addControl(menuButton);
            // setMenu() does not take ownership. The button is made the parent so that the menu is
            // deleted along with its row.
            auto *menu = new QMenu(menuButton);
            QAction *entry = menu->addAction(role == QLatin1String("admin") ? QStringLiteral("Remove admin role")
                                                                            : QStringLiteral("Make admin"));
            // Captures a copy of the member, since the loop's reference points into a list that
            // the next page or reload replaces.
            connect(entry, &QAction::triggered, this, [this, member] { startDetached(change(member)); });
            menuButton->setMenu(menu);
            line->addWidget(menuButton);
        }
        m_rows->addWidget(row);
    }
    // Loading comes before an error and an error before the button. The margins change with each
    // state, so the area takes up no padding when only the button is shown.
    if (m_loader->isRunning()) {
        m_statusHolder->layout()->setContentsMargins(20, 20, 20, 20);
        m_status->showLoading();
    } else if (m_error) {
        m_statusHolder->layout()->setContentsMargins(16, 8, 16, 8);
        m_status->showFailure(*m_error);
    } else {
        m_statusHolder->layout()->setContentsMargins(0, 0, 0, 0);
        m_status->showContent(m_status->content());
        // Hidden on the last page. The status widget keeps its content, so the button can come
        // back after a reload.
        m_more->setVisible(hasMore());
    }
    Q_EMIT changed();
}

} // namespace nestova
