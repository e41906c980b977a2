/*
 * Decides which page the root widget shows and swaps it in place. Each decision runs through load,
 * which reads the stored flags and tokens and hands the resulting stage to showStage. The pages
 * get callbacks made by onGate that change the stored state where needed and then load again, so
 * the store picks the next page, not the page that finished. The constructor and retry go through
 * decideFirst, which turns a failure into a page with a retry, while failures in the page
 * callbacks reach the page that called.
 */
#include "app/root/campus_startup_gate.h"

#include <QVBoxLayout>

#include "app/screens/auth/campus_intro_screen.h"
#include "app/screens/auth/campus_terms_screen.h"
#include "app/screens/auth/login_page.h"
#include "app/screens/shell/account_access_gate.h"
#include "app/screens/shell/campus_shell.h"
#include "app/services/business/session_store.h"
#include "app/utils/failure_details.h"
#include "app/utils/secure_store.h"
#include "app/utils/session_keys.h"
#include "app/utils/store_failures.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/loading_skeleton.h"
#include "engine/async/detached.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/plugin_registry.h"
#include "engine/preferences.h"

namespace nestova {

namespace {

const QString kLoadingStage = QStringLiteral("loading");
const QString kCouldNotStartText = QStringLiteral("Nestova could not start. Please press Retry.");

// Gives a callback whose gate is gone a task to return that finishes at once, so its page can
// await the result as usual.
QCoro::Task<> nothing()
{
    co_return;
}

// A callback of a page that runs `operation` on the gate, or nothing once the gate is gone. It
// is a plain function returning the gate's own task, so that no coroutine frame reads the
// captures of a callback that its page may have dropped meanwhile.
std::function<QCoro::Task<>()> onGate(CampusStartupGate *gate, QCoro::Task<> (CampusStartupGate::*operation)())
{
    return [gate = QPointer<CampusStartupGate>(gate), operation]() -> QCoro::Task<> {
        if (!gate)
            return nothing();
        return (gate.data()->*operation)();
    };
}

bool nonEmpty(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

} // namespace

CampusStartupGate::CampusStartupGate(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("campusStartupGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // m_stage already equals "loading" here; showStage still builds the page because m_page is
    // null.
    showStage(m_stage);
    startDetached(decideFirst());
}

CampusStartupGate::~CampusStartupGate() = default;

QCoro::Task<> CampusStartupGate::load()
{
    QPointer<CampusStartupGate> self(this);
    // A flag that was never stored reads as false, so a first run starts at the intro.
    bool introDone = false;
    bool termsAccepted = false;
    try {
        const Preferences &prefs = platform<Preferences>();
        introDone = prefs.boolean(QString::fromLatin1(kIntroDoneKey)).value_or(false);
        termsAccepted = prefs.boolean(QString::fromLatin1(kTermsAcceptedKey)).value_or(false);
    } catch (const std::exception &e) {
        throw preferencesUnavailable(e);
    }
    bool signedIn = false;
    // The tokens are read only when both flags are set: a stored session does not skip the intro
    // or the terms.
    if (introDone && termsAccepted) {
        try {
            // Only the presence of a token decides; the first request finds out whether it is good.
            signedIn = nonEmpty(co_await secureRead(session_keys::kAccessToken));
            if (!self)
                co_return;
            // A refresh token alone is enough: with an empty access token and a stored refresh
            // token the stage becomes "app".
            if (!signedIn)
                signedIn = nonEmpty(co_await secureRead(session_keys::kRefreshToken));
        } catch (const std::exception &e) {
            throw secureStoreUnavailable(e);
        }
        // The gate may have been destroyed during the second read; no member may be touched after
        // an await without this check.
        if (!self)
            co_return;
    }
    QString displayName;
    QString userEmail;
    try {
        const Preferences &after = platform<Preferences>();
        displayName = after.text(session_keys::kDisplayName).value_or(QString());
        userEmail = after.text(session_keys::kUserEmail).value_or(QString());
    } catch (const std::exception &e) {
        throw preferencesUnavailable(e);
    }
    // Set only after all reads succeeded, so a failure leaves the old values, and before
    // showStage, because buildPage copies them into the shell's builder.
    m_displayName = displayName;
    m_userEmail = userEmail;
    if (!introDone)
        showStage(QStringLiteral("intro"));
    else if (!termsAccepted)
        showStage(QStringLiteral("terms"));
    else if (signedIn)
        showStage(QStringLiteral("app"));
    else
        showStage(QStringLiteral("auth"));
}

QCoro::Task<> CampusStartupGate::decideFirst()
{
    // Guards the steps after the await: load returns normally when the gate is destroyed
    // meanwhile, and a failure may also arrive after the gate is gone.
    QPointer<CampusStartupGate> self(this);
    std::exception_ptr failure;
    try {
        co_await load();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    qCWarning(lcStorage).noquote() << "The start-up gate could not decide:" << chatFailureDetails(failure);
    // A decision that another load made meanwhile stands.
    if (self->m_stage == kLoadingStage)
        self->showFailure(failureText<StoreUnavailableException>(failure, kCouldNotStartText));
}

QCoro::Task<> CampusStartupGate::retry()
{
    // Clearing m_failure below makes a second press during a running retry return here.
    if (m_stage != kLoadingStage || !m_failure)
        co_return;
    m_failure.reset();
    // Replaces the page directly, since showStage would return early: the stage is "loading"
    // before and after.
    replacePage(buildPage(m_stage));
    co_await decideFirst();
}

QCoro::Task<> CampusStartupGate::finishIntro()
{
    // The flag must be written before load reads it, or the same stage would come out again. If
    // the write throws, load does not run and the intro stays.
    platform<Preferences>().setValue(QString::fromLatin1(kIntroDoneKey), true);
    co_await load();
}

QCoro::Task<> CampusStartupGate::acceptTerms()
{
    platform<Preferences>().setValue(QString::fromLatin1(kTermsAcceptedKey), true);
    co_await load();
}

QCoro::Task<> CampusStartupGate::signOut()
{
    QPointer<CampusStartupGate> self(this);
    // If clearing throws, load is skipped and the current page stays.
    co_await SessionStore::clear();
    if (self)
        co_await self->load();
}

void CampusStartupGate::showStage(const QString &stage)
{
    // The same stage keeps its page (and the state in it).
    if (m_page && stage == m_stage)
        return;
    m_stage = stage;
    m_failure.reset();
    replacePage(buildPage(stage));
    // Emitted last, so that a listener already sees the new stage and page.
    Q_EMIT stageChanged(m_stage);
}

void CampusStartupGate::showFailure(const QString &message)
{
    // Leaves m_stage at "loading" and emits no stageChanged; retry depends on that stage together
    // with m_failure being set.
    m_failure = message;
    auto *view = new FailureView(message);
    connect(view, &FailureView::retryRequested, this, [this] { startDetached(retry()); });
    auto *page = new AppScaffold(view);
    page->setObjectName(QStringLiteral("startupFailure"));
    // replacePage gives the focus to the scaffold, and the proxy passes it on to the failure view
    // inside.
    page->setFocusProxy(view);
    replacePage(page);
}

void CampusStartupGate::replacePage(QWidget *page)
{
    if (m_page) {
        // Later, not now: the old page may be the one whose callback got here.
        retireLater(m_page);
    }
    // `page` arrives without a parent; adding it to the layout makes the gate its owner.
    m_page = page;
    layout()->addWidget(m_page);
    m_page->show();
    // The new page takes the keyboard once it is laid out (the intro turns its pages by keys).
    afterNextFrame(page, [page] { page->setFocus(); });
}

// Returns a new page without a parent for replacePage to adopt. A stage that matches none of the
// four names gets the loading page.
QWidget *CampusStartupGate::buildPage(const QString &stage)
{
    if (stage == QLatin1String("intro"))
        return new CampusIntroScreen(onGate(this, &CampusStartupGate::finishIntro));
    if (stage == QLatin1String("terms"))
        return new CampusTermsScreen(onGate(this, &CampusStartupGate::acceptTerms));
    // Signing in has no flag to store here, so the page gets load itself as its callback.
    if (stage == QLatin1String("auth"))
        return new LoginPage(onGate(this, &CampusStartupGate::load));
    if (stage == QLatin1String("app")) {
        auto signOut = onGate(this, &CampusStartupGate::signOut);
        // The builder holds copies of the names, so it can run later without reading the gate.
        auto buildShell = [displayName = m_displayName, userEmail = m_userEmail, signOut]() -> QWidget * {
            return new CampusShell(displayName, userEmail, signOut);
        };
        return new AccountAccessGate(buildShell, signOut);
    }
    auto *loading = new AppScaffold(LoadingSkeleton::centred(SkeletonLayout::list, 4));
    loading->setObjectName(QStringLiteral("startupLoading"));
    return loading;
}

} // namespace nestova
