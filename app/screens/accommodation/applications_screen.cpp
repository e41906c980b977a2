#include "app/screens/accommodation/applications_screen.h"

#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/providers/pending_applications.h"
#include "app/screens/accommodation/applicant_profile_screen.h"
#include "app/screens/accommodation/applications_screen_rows.h"
#include "app/screens/accommodation/stay_contact.h"
#include "app/screens/accommodation/stay_detail_page.h"
#include "app/screens/chat/open_direct_message.h"
#include "app/screens/user/public_user_profile_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/campus_institution.h"
#include "app/utils/failure_details.h"
#include "app/utils/paged_loader.h"
#include "app/utils/worker_task.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/confirm_dialog.h"
#include "app/widgets/list_screen_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// An id as text: ids come as strings, older records as numbers.
QString applicationIdText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(wholeNumber<qint64>(value.toDouble()));
    return QString();
}

// Lists from this length on are sorted out on the pool, in parts side by side.
constexpr qsizetype kSortOnWorkersFrom = 2000;

// The applications of `all` whose `key` names `userId` (and, when given, for `listingId`), in
// order; read in up to `parts` runs side by side.
QList<QJsonObject> applicationsOf(const QList<QJsonObject> &all, const QString &key, const QString &userId,
                                  const std::optional<QString> &listingId, int parts)
{
    std::vector<char> keep(size_t(all.size()), 0);
    forEachPart(all.size(), parts, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const QJsonObject &application = all[i];
            keep[size_t(i)] = applicationIdText(application.value(key)) == userId
                && (!listingId || applicationIdText(application.value(QStringLiteral("listingId"))) == *listingId);
        }
    });
    QList<QJsonObject> kept;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (keep[size_t(i)])
            kept.append(all[i]);
    return kept;
}

// A coordinate from a number or a numeric text.
std::optional<double> applicationCoordinate(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

QString applicationsFailureText(std::exception_ptr failure)
{
    return chatFailureDetails(failure);
}

} // namespace

std::optional<LatLng> applicationPoint(const QJsonObject &application)
{
    const std::optional<double> latitude = applicationCoordinate(application.value(QStringLiteral("latitude")));
    const std::optional<double> longitude = applicationCoordinate(application.value(QStringLiteral("longitude")));
    if (!latitude || !longitude || !std::isfinite(*latitude) || !std::isfinite(*longitude) || std::fabs(*latitude) > 90 ||
        std::fabs(*longitude) > 180)
        return std::nullopt;
    return LatLng{*latitude, *longitude};
}

QCoro::Task<> openStayApplications(const QWidget *context, std::shared_ptr<SocialApi> api, QString listingId)
{
    QPointer<const QWidget> view(context);
    std::exception_ptr failure;
    try {
        const QJsonObject user = co_await api->api().currentUser();
        const QList<QJsonObject> all = co_await api->applications();
        const QString userId = applicationIdText(user.value(QStringLiteral("id")));
        bool kept = false;
        bool provider = false;
        for (const QJsonObject &application : all) {
            if (applicationIdText(application.value(QStringLiteral("listingId"))) != listingId)
                continue;
            kept = true;
            provider = provider || (!userId.isEmpty() && applicationIdText(application.value(QStringLiteral("ownerId"))) == userId);
        }
        if (!kept)
            throw AccommodationException(ApplicationsScreen::kGoneText);
        if (!view)
            co_return;
        Navigator *navigator = Navigator::of(view);
        if (!navigator)
            co_return;
        auto pushing = navigator->push(new ApplicationsScreen(api, listingId, provider), QStringLiteral("ApplicationsScreen"));
        co_await std::move(pushing);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (view && Navigator::isShown(view))
        co_await showAppError(view, chatFailureDetails(failure));
}

ApplicationsScreen::ApplicationsScreen(std::shared_ptr<SocialApi> api, std::optional<QString> listingId,
                                       bool providerView, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_listingId(std::move(listingId)), m_providerView(providerView),
      m_live(&SocialLive::shared())
{
    setObjectName(QStringLiteral("applicationsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Whoever asks while a load runs (a live change, a decision just made) gets one more load
    // after it, started once that one ends, so nothing newer is lost.
    m_loader = new PagedLoader([this](QString) { return fetchApplications(); }, this);
    m_loader->setOverlap(PagedLoader::Overlap::FollowUp);

    m_source = new ApplicationRowSource(this);
    const ListScreenView view = ListScreenView::build({
        QStringLiteral("applications"),
        {std::make_shared<ApplicationRowKind>(this)},
        m_source,
        0,
        ListRefresh::skeletonBar,
        [self = QPointer<ApplicationsScreen>(this)]() -> QCoro::Task<> {
            if (self)
                co_await self->load();
        },
    });
    m_list = view.list;

    m_base = new ScreenBase;
    m_base->setSkeleton(SkeletonLayout::list, 2, true);
    // A live change reloads under the list shown; a failure takes the page.
    m_base->setKeepContentWhileReloading(true, false);
    m_base->setEmptyText(kEmptyText);
    m_base->emptyView()->setObjectName(QStringLiteral("applicationsEmpty"));
    FailureView *failure = m_base->failureView();
    failure->setIconShown(false);
    failure->messageLabel()->setObjectName(QStringLiteral("applicationsError"));
    failure->retryButton()->setObjectName(QStringLiteral("applicationsRetry"));
    m_base->setLoader([this] { return load(); });
    // The list is shown before it gets its rows, so that it lays out the first cards once, at
    // its real width, instead of hidden at another width and again when shown.
    m_base->bind(m_loader, view.body, &applicationsFailureText);
    connect(m_loader, &PagedLoader::landed, this, [this] { m_source->setRows(m_loader->items(), m_providerView); });

    auto *scaffold = new AppScaffold(m_base, this);
    auto *bar = new AppBar(m_providerView ? QStringLiteral("Applications") : QStringLiteral("My applications"));
    bar->setCenterTitle(true);
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);

    connect(m_live.data(), &SocialLive::changed, this, &ApplicationsScreen::live);
    startDetached(load());
}

ApplicationsScreen::~ApplicationsScreen()
{
    // Thousands of records are freed on a worker, not while the next page opens.
    releaseOnWorker(m_loader->takeItems());
}

const QList<QJsonObject> &ApplicationsScreen::items() const
{
    return m_loader->items();
}

std::optional<QString> ApplicationsScreen::errorText() const
{
    if (const std::exception_ptr failure = m_loader->failure())
        return applicationsFailureText(failure);
    return std::nullopt;
}

bool ApplicationsScreen::isLoading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

bool ApplicationsScreen::isLoadInFlight() const
{
    return m_loader->isRunning();
}

QWidget *ApplicationsScreen::shownBody() const
{
    return m_base->shownView();
}

bool ApplicationsScreen::isTopPage() const
{
    const Navigator *navigator = Navigator::of(this);
    return navigator && navigator->isTopRoute(this);
}

void ApplicationsScreen::redrawRows(const QString &key, const QString &id)
{
    const QList<QJsonObject> &items = m_loader->items();
    for (int row = 0; row < items.size(); ++row)
        if (applicationIdText(items[row].value(key)) == id)
            m_source->touch(row);
}

BusyAction *ApplicationsScreen::actionFor(QHash<QString, BusyAction *> &actions, const QString &key, const QString &id)
{
    BusyAction *&action = actions[id];
    if (!action) {
        action = new BusyAction(this);
        action->reportFailures(this, &applicationsFailureText);
        connect(action, &BusyAction::runningChanged, this, [this, key, id] { redrawRows(key, id); });
    }
    return action;
}

bool ApplicationsScreen::isRunning(const QHash<QString, BusyAction *> &actions, const QString &id)
{
    const BusyAction *action = actions.value(id);
    return action && action->isRunning();
}

QCoro::Task<> ApplicationsScreen::load()
{
    QPointer self(this);
    auto pending = m_loader->reload();
    co_await std::move(pending);
}

QCoro::Task<LoadedPage> ApplicationsScreen::fetchApplications()
{
    QPointer self(this);
    auto api = m_api;
    // The list does not depend on the user: it is asked beside the user's first lookup, and the
    // answers are used in order (the user's failure is the load's, whatever the list's).
    std::optional<QCoro::Task<QJsonObject>> asking;
    if (!m_userId)
        asking.emplace(api->api().currentUser());
    auto listing = api->applications();
    if (asking) {
        std::exception_ptr userFailure;
        QJsonObject user;
        try {
            user = co_await std::move(*asking);
        } catch (...) {
            userFailure = std::current_exception();
        }
        if (userFailure) {
            // The list's answer is waited for (and dropped): no request of this load outlives it.
            try {
                co_await std::move(listing);
            } catch (...) {
            }
            std::rethrow_exception(userFailure);
        }
        if (!self)
            co_return LoadedPage{};
        m_userId = applicationIdText(user.value(QStringLiteral("id")));
    }
    const QList<QJsonObject> all = co_await std::move(listing);
    if (!self)
        co_return LoadedPage{};
    const QString key = m_providerView ? QStringLiteral("ownerId") : QStringLiteral("studentId");
    LoadedPage page;
    if (all.size() >= kSortOnWorkersFrom) {
        auto sorting = runOnWorker([all, key, userId = *m_userId, listingId = m_listingId] {
            return applicationsOf(all, key, userId, listingId, std::clamp(QThread::idealThreadCount(), 1, 8));
        });
        page.items = co_await std::move(sorting);
    } else {
        page.items = applicationsOf(all, key, *m_userId, m_listingId, 1);
    }
    // Opened for one stay and in front: its application notices have been seen.
    if (self && m_listingId && isTopPage()) {
        try {
            co_await api->readApplicationNotifications(*m_listingId);
        } catch (const std::exception &e) {
            qCInfo(lcUi, "The application notices of a stay were not marked read: %s", e.what());
        }
    }
    co_return page;
}

void ApplicationsScreen::live()
{
    startDetached(load());
}

QCoro::Task<> ApplicationsScreen::decide(QJsonObject application, QString status)
{
    QPointer self(this);
    const bool accepting = status == QLatin1String("accepted");
    const std::optional<qint64> spaces = applicationTexts::spaces(application.value(QStringLiteral("studentsNeeded")));
    if (accepting && (!spaces || *spaces < 1)) {
        notify(this, kNoSpaceText);
        co_return;
    }
    const qint64 remaining = spaces.value_or(0) - 1;
    const QString studentName = application.value(QStringLiteral("studentName")).toString();
    QString title, text, action;
    if (accepting) {
        title = QStringLiteral("Accept this student?");
        action = QStringLiteral("Accept student");
        text = remaining <= 0
                   ? QStringLiteral("This reserves the last space for ") + studentName +
                         QStringLiteral(" and marks the listing as rented. Other pending applications will be declined. "
                                        "No payment is collected by the app.")
                   : QStringLiteral("This reserves one space for ") + studentName + QStringLiteral(". ") +
                         QString::number(remaining) + (remaining == 1 ? QStringLiteral(" space") : QStringLiteral(" spaces")) +
                         QStringLiteral(" will remain available, and other applications will stay pending. No payment is "
                                        "collected by the app.");
    } else {
        title = QStringLiteral("Decline this application?");
        text = QStringLiteral("The student will be notified of your decision.");
        action = QStringLiteral("Decline");
    }
    auto asking = askToConfirm(this, {QStringLiteral("applicationDialog"), title, text, action});
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    const QString id = applicationIdText(application.value(QStringLiteral("id")));
    QPointer<PendingApplications> pending(&PendingApplications::shared());
    auto deciding = actionFor(m_deciding, QStringLiteral("id"), id)->run([self, api = m_api, id, status, pending]() -> QCoro::Task<> {
        co_await api->decide(id, status);
        if (pending)
            co_await pending->refresh();
        if (self)
            co_await self->load();
    });
    co_await std::move(deciding);
}

QCoro::Task<> ApplicationsScreen::manageApplication(QJsonObject application, bool reapply)
{
    QPointer self(this);
    QString title, text, action;
    if (reapply) {
        title = QStringLiteral("Reapply for this place?");
        text = QStringLiteral("Send a new application using your student profile? The provider will be notified. Current "
                              "rent and booking fees will apply. No payment is collected.");
        action = QStringLiteral("Reapply");
    } else if (application.value(QStringLiteral("status")).toString() == QLatin1String("accepted")) {
        title = QStringLiteral("Hide application?");
        text = QStringLiteral("Remove this application from your list? This does not cancel your accepted place or release "
                              "its space.");
        action = QStringLiteral("Hide");
    } else {
        title = QStringLiteral("Delete application?");
        text = QStringLiteral("Remove this application? A pending application will be withdrawn and the provider will be "
                              "notified.");
        action = QStringLiteral("Delete");
    }
    auto asking = askToConfirm(this, {QStringLiteral("applicationDialog"), title, text, action});
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    const QString id = applicationIdText(application.value(QStringLiteral("id")));
    const QString listingId = applicationIdText(application.value(QStringLiteral("listingId")));
    auto managing = actionFor(m_deciding, QStringLiteral("id"), id)->run([self, api = m_api, id, listingId, reapply]() -> QCoro::Task<> {
        if (reapply)
            co_await api->reapply(listingId);
        else
            co_await api->deleteApplication(id);
        if (self)
            co_await self->load();
    });
    co_await std::move(managing);
}

QCoro::Task<> ApplicationsScreen::viewListing(QJsonObject application)
{
    const QString listingId = applicationIdText(application.value(QStringLiteral("listingId")));
    QPointer self(this);
    // Pressed again while the stay opens: nothing more.
    auto opening = actionFor(m_opening, QStringLiteral("listingId"), listingId)->run([self, api = m_api, listingId]() -> QCoro::Task<> {
        // Both requests start at once; the tasks run from their creation.
        QCoro::Task<StayListing> detail = api->api().detail(listingId);
        QCoro::Task<StayProfile> profileTask = api->api().profile();
        StayListing listing = co_await std::move(detail);
        StayProfile profile = co_await std::move(profileTask);
        QList<CampusInstitution> institutions;
        if (listing.ownerId == profile.id)
            institutions = co_await CampusInstitution::load();
        if (!self)
            co_return;
        Navigator *navigator = Navigator::of(self);
        if (!navigator)
            co_return;
        auto *page = new StayDetailPage(api->sharedApi(), std::move(listing), std::move(profile), std::move(institutions), true);
        auto pushing = navigator->push(page, QStringLiteral("StayDetailPage"));
        co_await std::move(pushing);
        if (self)
            co_await self->load();
    });
    co_await std::move(opening);
}

void ApplicationsScreen::roomDetail(QPainter &painter, const QRect &rect, const QString &icon, const QString &text,
                                    const QFont &font, const MaterialTheme &theme)
{
    const ColorScheme &s = theme.scheme;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(s.outlineVariant), 1));
    painter.setBrush(QColor::fromRgba(s.surfaceContainerHigh));
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.drawPixmap(rect.left() + 10, rect.top() + (rect.height() - 16) / 2,
                       AppFonts::icon(icon, QColor::fromRgba(s.primary), 16).pixmap(16, 16));
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(s.onSurface));
    const QRect textRect = rect.adjusted(10 + 16 + 6, 0, -8, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
    painter.restore();
}

void ApplicationsScreen::openApplicantProfile(const QJsonObject &application)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    startDetached([](QCoro::Task<QVariant> route) -> QCoro::Task<> { co_await std::move(route); }(
        navigator->push(new ApplicantProfileScreen(m_api, application), QStringLiteral("ApplicantProfileScreen"))));
}

void ApplicationsScreen::openMessage(const QString &userId)
{
    startDetached(openDirectMessage(this, m_api, userId));
}

void ApplicationsScreen::openUserProfile(const QString &userId)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    startDetached([](QCoro::Task<QVariant> route) -> QCoro::Task<> { co_await std::move(route); }(
        navigator->push(new PublicUserProfileScreen(m_api, userId), QStringLiteral("PublicUserProfileScreen"))));
}

} // namespace nestova
