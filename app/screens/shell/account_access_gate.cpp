/*
 * Chooses the page that a signed-in user sees from two pieces of state: the last account record
 * and the last failure text. The constructor shows the loading page and starts reading the kept
 * copy, after which the server is asked. refresh() stores the answer or the failure and calls
 * rebuild(), which lets decide() pick a view and swaps the page if the view needs another one.
 * Returning to the app, access events and the pages' own callbacks lead back to refresh(). Since
 * the gate can be destroyed during a wait, the coroutines check a QPointer before they touch it
 * again.
 */
#include "app/screens/shell/account_access_gate.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/expansion/account_verification_screen.h"
#include "app/screens/settings/profile_setup_page.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/account_access_events.h"
#include "app/services/data/account_dm_store.h"
#include "app/utils/failure_details.h"
#include "app/utils/iso_time.h"
#include "app/utils/json_text.h"
#include "app/utils/session_keys.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/screen_base.h"
#include "engine/app_bar.h"
#include "engine/app_lifecycle.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/preferences.h"

namespace nestova {

namespace {

// A task that does nothing, so that a callback whose target is gone still returns something to
// await.
QCoro::Task<> nothing()
{
    co_return;
}

QString trimmedText(const QJsonObject &user, const QString &key)
{
    const QJsonValue value = user.value(key);
    return value.isString() ? value.toString().trimmed() : QString();
}

// A missing key, null or the text "false" does not count: the server has to send a real boolean
// false.
bool isExactlyFalse(const QJsonObject &user, const QString &key)
{
    const QJsonValue value = user.value(key);
    return value.isBool() && !value.toBool();
}

bool verificationNotNeeded(const QJsonObject &user)
{
    return isExactlyFalse(user, QStringLiteral("accountVerificationRequired"));
}

// Rethrows the stored exception to learn its type. Status 401 or 403 means that the server refused
// the user; other failures, such as a lost connection, say nothing about the account.
bool isAuthorisationFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AccommodationException &e) {
        return e.statusCode() == 401 || e.statusCode() == 403;
    } catch (...) {
        return false;
    }
}

std::optional<qint64> parseTime(const QString &text)
{
    const std::optional<QDateTime> time = readIsoTime(text);
    if (!time)
        return std::nullopt;
    return time->toMSecsSinceEpoch();
}

// Takes its arguments by value and uses no gate, so the write can finish after the gate is gone.
// Failures end here, as the copy is not needed to go on.
QCoro::Task<> writeCachedCopy(QString userId, QJsonObject user)
{
    try {
        // Stamped in UTC from the same clock that loadCachedAccess() later compares it with.
        const QString savedAt = QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
        const QJsonObject entry{{QStringLiteral("savedAt"), savedAt}, {QStringLiteral("user"), user}};
        auto store = AccountDmStore::forUser(userId);
        co_await store->write(AccountAccessGate::kCachePrefix + userId,
                              QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
    } catch (...) {
        // The next answer writes it again.
        qCInfo(lcStorage).noquote() << "keeping the account check on the device failed:"
                                    << chatFailureDetails(std::current_exception());
    }
}

} // namespace

AccountAccessGate::AccountAccessGate(ChildBuilder buildChild, Callback onSignOut, QWidget *parent)
    : QWidget(parent), m_buildChild(std::move(buildChild)), m_onSignOut(std::move(onSignOut))
{
    setObjectName(QStringLiteral("accountAccessGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // With neither record nor failure yet, this builds the loading page. The layout has to exist
    // by now, because rebuild() adds the page to it.
    rebuild();

    QPointer<AccountAccessGate> self(this);
    m_lifecycle = connect(&AppLifecycle::shared(), &AppLifecycle::resumed, this, [self] {
        if (self)
            startDetached(self->refresh());
    });
    m_events = connect(&AccountAccessEvents::changes(), &IntValueNotifier::changed, this, [self] {
        if (self)
            startDetached(self->refresh());
    });
    startDetached(loadCachedAccess());
}

AccountAccessGate::~AccountAccessGate()
{
    disconnect(m_lifecycle);
    disconnect(m_events);
    // The setup and verification pages share this client, so it is closed with the gate and not
    // with one of them.
    if (m_api)
        m_api->close();
}

// Created on first use, then the same client is handed to the requests and pages.
std::shared_ptr<AccommodationApi> AccountAccessGate::api()
{
    if (!m_api)
        m_api = std::make_shared<AccommodationApi>(std::make_shared<HttpClient>());
    return m_api;
}

// A record can need setup even when the server's flag does not say so: the type must be "student"
// or "business", a student needs an institution, and a business needs a name of at least 2
// characters after trimming. An institution of blanks counts as missing, and a business called " A
// " has 1 character and fails.
bool AccountAccessGate::needsSetup(const QJsonObject &user)
{
    if (user.value(QStringLiteral("accountSetupRequired")) == QJsonValue(true))
        return true;
    const QJsonValue type = user.value(QStringLiteral("accountType"));
    const bool student = type == QLatin1String("student");
    const bool business = type == QLatin1String("business");
    if (!student && !business)
        return true;
    if (student && trimmedText(user, QStringLiteral("institutionId")).isEmpty())
        return true;
    return business && trimmedText(user, QStringLiteral("businessName")).size() < 2;
}

// Stricter than decide(): the setup flag must be present and false. A server answer without that
// flag can still open the shell, but it cannot do so from the kept copy, nor hold the shell open
// when a later check fails.
bool AccountAccessGate::eligible(const QJsonObject &user)
{
    return !needsSetup(user) && isExactlyFalse(user, QStringLiteral("accountSetupRequired")) &&
           verificationNotNeeded(user);
}

QCoro::Task<> AccountAccessGate::loadCachedAccess()
{
    QPointer<AccountAccessGate> self(this);
    try {
        const std::optional<QString> userId = platform<Preferences>().text(session_keys::kUserId);
        if (userId && !userId->isEmpty()) {
            const QString id = *userId;
            auto store = AccountDmStore::forUser(id);
            const std::optional<QString> stored = co_await store->read(kCachePrefix + id);
            const std::optional<QJsonObject> entry = stored ? parseObject(stored->toUtf8()) : std::nullopt;
            if (self && entry) {
                const QJsonObject copy = entry->value(QStringLiteral("user")).toObject();
                const QJsonValue savedAtValue = entry->value(QStringLiteral("savedAt"));
                // A missing or unreadable time leaves this empty, and the copy then counts as
                // stale.
                const std::optional<qint64> savedAt =
                    savedAtValue.isString() ? parseTime(savedAtValue.toString()) : std::nullopt;
                const qint64 now = Clock::current().nowMs();
                // A time after now (the clock was changed) counts as stale, not as fresh forever.
                const bool fresh = savedAt && *savedAt <= now && now - *savedAt < kCacheLifetimeMs;
                // The copy must not replace an answer that a refresh brought during the read. It
                // must also belong to the signed-in user, be eligible and be fresh: saved 23 hours
                // ago passes, exactly 24 hours ago does not.
                if (!self->m_user && copy.value(QStringLiteral("id")) == id && eligible(copy) && fresh) {
                    self->m_user = copy;
                    self->rebuild();
                }
            }
        }
    } catch (...) {
        // A damaged or unreadable copy only means waiting for the server.
        qCInfo(lcStorage).noquote() << "the kept account check could not be read:"
                                    << chatFailureDetails(std::current_exception());
    }
    if (!self)
        co_return;
    // The server is asked whether or not the copy was used, and also after a failed read.
    co_await self->refresh();
}

QCoro::Task<> AccountAccessGate::refresh()
{
    QPointer<AccountAccessGate> self(this);
    // Refreshes can overlap. If a second starts while the first still waits, the first one's
    // ticket is no longer current and its result is dropped, even if it arrives last.
    const quint64 ticket = m_refreshes.next();
    // This local pointer keeps the client object alive through the wait, even if the gate goes.
    auto client = api();
    QJsonObject answer;
    std::exception_ptr failure;
    try {
        answer = co_await client->currentUser();
    } catch (...) {
        // Kept for later, because C++ does not allow co_await inside a catch handler.
        failure = std::current_exception();
    }
    // Has to come before the first use of a member after the wait.
    if (!self || !m_refreshes.isCurrent(ticket))
        co_return;
    if (!failure) {
        m_user = answer;
        m_error.reset();
        rebuild();
        // After rebuild(), so that the setup or verification page is already in place when the
        // pages above it are taken away.
        revealRequiredSetup(answer);
        const QJsonValue id = answer.value(QStringLiteral("id"));
        // Last, because the gate may be destroyed during the write; no member is used after it.
        if (id.isString())
            co_await writeCachedCopy(id.toString(), answer);
        co_return;
    }
    // A refusal overrides the last good answer: a 401 puts the error page in place of the shell,
    // while a network failure leaves the shell alone.
    const bool authorisation = isAuthorisationFailure(failure);
    if (m_user && eligible(*m_user) && !authorisation) {
        // Offline while in the app: the user stays where they are.
        qCInfo(lcNetwork).noquote() << "the account check failed; keeping the last answer:"
                                    << chatFailureDetails(failure);
        co_return;
    }
    // The old record stays in `m_user`, but the failure text takes precedence in decide() until a
    // refresh succeeds.
    m_error = failureText(failure, kUnexpectedResponseText);
    rebuild();
}

void AccountAccessGate::revealRequiredSetup(const QJsonObject &user)
{
    // Nothing to reveal when the account may stay in the shell.
    if (!needsSetup(user) && verificationNotNeeded(user))
        return;
    QPointer<Navigator> navigator = Navigator::of(this);
    if (!navigator)
        return;
    QPointer<AccountAccessGate> self(this);
    afterNextFrame(this, [self, navigator] {
        // Checked again because a frame has passed: the gate or navigator may be gone, or the gate
        // may already be on top.
        if (!self || !navigator || !Navigator::isShown(self) || navigator->isTopRoute(self))
            return;
        // A newer answer may have restored access in the meantime; the open pages then stay.
        if (self->m_user && eligible(*self->m_user))
            return;
        while (navigator && self && !navigator->isTopRoute(self)) {
            // A pop that reports false ends the loop, which would otherwise never finish. Both
            // pointers are tested on each turn, since a pop can destroy widgets.
            if (!navigator->pop())
                break;
        }
    });
}

// The order of the tests is the rule. A failure hides any record, setup comes before verification,
// and verification is asked for unless the server said plainly that it is not required.
AccountAccessGate::View AccountAccessGate::decide() const
{
    if (m_error)
        return View::error;
    if (!m_user)
        return View::loading;
    if (needsSetup(*m_user))
        return View::setup;
    if (verificationNotNeeded(*m_user))
        return View::shell;
    return View::verification;
}

namespace {

bool isStatusView(AccountAccessGate::View view)
{
    return view == AccountAccessGate::View::loading || view == AccountAccessGate::View::error;
}

} // namespace

// Brings the page in line with the current state. Going from loading to error keeps the widget and
// changes what it shows; going from loading to shell replaces it.
void AccountAccessGate::rebuild()
{
    const View view = decide();
    if (m_page && (view == m_view || (isStatusView(view) && isStatusView(m_view)))) {
        // The same view keeps its page and the state in it (on the verification page, the
        // evidence picked and not yet sent); only texts and the account record follow. Loading
        // and error share a page.
        m_view = view;
        if (m_status)
            showStatus();
        if (auto *verification = qobject_cast<AccountVerificationScreen *>(m_page.data()); verification && m_user)
            verification->setUser(*m_user);
        return;
    }
    m_view = view;
    if (m_page) {
        // Later, not now: the old page may be the one whose callback got here.
        retireLater(m_page);
    }
    // Cleared before buildPage(), which sets it again only for a status page. The test further
    // down relies on that.
    m_status = nullptr; // went with the old page, if it was the status page
    m_page = buildPage(view);
    layout()->addWidget(m_page);
    m_page->show();
    if (m_status)
        showStatus();
}

void AccountAccessGate::showStatus()
{
    if (m_view == View::error)
        m_status->showFailure(m_error.value_or(QString()));
    else
        m_status->showLoading();
}

// Holds the gate weakly, because a page or request may keep the callback longer than the gate
// lives.
AccountAccessGate::Callback AccountAccessGate::refreshCallback()
{
    return [gate = QPointer<AccountAccessGate>(this)]() -> QCoro::Task<> {
        if (!gate)
            return nothing();
        return gate->refresh();
    };
}

AccountAccessGate::Callback AccountAccessGate::signOutCallback()
{
    // A copy of the callback, so that it runs whether or not the gate is still there.
    return [callback = m_onSignOut]() -> QCoro::Task<> {
        if (!callback)
            return nothing();
        return callback();
    };
}

// Returns a widget in every case, so rebuild() can add and show it without a null test. A missing
// child builder, or one that returns null, yields an empty widget.
QWidget *AccountAccessGate::buildPage(View view)
{
    switch (view) {
    case View::loading:
    case View::error:
        return buildStatusPage();
    case View::setup:
        return new ProfileSetupPage(api(), refreshCallback(), signOutCallback());
    case View::verification:
        return buildVerificationPage();
    case View::shell:
        if (QWidget *child = m_buildChild ? m_buildChild() : nullptr)
            return child;
        return new QWidget;
    }
    return new QWidget;
}

QWidget *AccountAccessGate::buildStatusPage()
{
    m_status = new ScreenBase;
    m_status->setSkeleton(SkeletonLayout::profile, 1, true);
    FailureView *failure = m_status->failureView();
    failure->setIconShown(false);
    failure->messageLabel()->setObjectName(QStringLiteral("accessError"));
    failure->retryButton()->setObjectName(QStringLiteral("accessRetry"));
    auto *signOut = new QPushButton(QStringLiteral("Sign out"));
    signOut->setObjectName(QStringLiteral("accessSignOut"));
    signOut->setProperty("variant", "outlined");
    failure->addAction(signOut);
    // refresh() catches a failed request itself, so the failure reaches this page through
    // rebuild() and showStatus() and not as an exception from the loader.
    m_status->setLoader(refreshCallback());
    connect(signOut, &QPushButton::clicked, this, [callback = signOutCallback()] { startDetached(callback()); });
    auto *page = new AppScaffold(m_status);
    page->setObjectName(QStringLiteral("accessStatusPage"));
    return page;
}

QWidget *AccountAccessGate::buildVerificationPage()
{
    // decide() picks this view only when there is a record; the empty object is just a fallback.
    auto *page = new AccountVerificationScreen(api(), m_user.value_or(QJsonObject()), refreshCallback(), signOutCallback());
    page->setObjectName(QStringLiteral("accessVerificationPage"));
    return page;
}

} // namespace nestova
