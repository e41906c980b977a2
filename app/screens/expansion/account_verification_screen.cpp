/*
 * Runs the verification of an account: it loads the request that counts, collects evidence, sends
 * both and checks for a decision. load() fills m_request and the upload marks, from which kind(),
 * status() and pendingReview() derive what pick() and submit() still allow. pick(), submit() and
 * checkStatus() are guards that run their inner coroutine in a BusyAction, whose start and end
 * trigger rebuild(). The page can be deleted during a wait, so the coroutines hold a QPointer to
 * it and test that before touching members again.
 */
#include "app/screens/expansion/account_verification_screen.h"

#include <QJsonArray>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/providers/verification_notices.h"
#include "app/screens/auth/auth_help_dialog.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/account_access_events.h"
#include "app/services/business/expansion_requests.h"
#include "app/utils/account_verification.h"
#include "app/utils/expansion_labels.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/json_text.h"
#include "app/utils/url_path.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

const QString kFront = QStringLiteral("front");
const QString kBack = QStringLiteral("back");
// This is also the upload order. The two names must be defined above it, since globals of one
// source file are initialised from top to bottom.
const QStringList kSides{kFront, kBack};

// A request with a target belongs to something other than the account itself. submitNow() creates
// account requests with a null targetId to match.
bool isAccountRequest(const QJsonObject &request)
{
    const QJsonValue target = request.value(QLatin1String("target_id"));
    return target.isUndefined() || target.isNull();
}

QString statusOf(const QJsonObject &request)
{
    return request.value(QLatin1String("status")).toString();
}

// The request that counts for the account: approved, else pending, else one of the kind, else
// (for a business) a landlord request.
std::optional<QJsonObject> chooseRequest(const QList<QJsonObject> &requests, const QString &kind)
{
    // Several matches are settled by list order, the earliest winning. The first two passes ignore
    // the kind: for a business with a rejected business request and a pending landlord one, the
    // pending landlord request is chosen.
    const auto first = [&](const std::function<bool(const QJsonObject &)> &matches) -> std::optional<QJsonObject> {
        for (const QJsonObject &request : requests)
            if (matches(request))
                return request;
        return std::nullopt;
    };
    if (auto approved = first([](const QJsonObject &r) { return statusOf(r) == QLatin1String("approved"); }))
        return approved;
    if (auto pending = first([](const QJsonObject &r) { return statusOf(r) == QLatin1String("pending"); }))
        return pending;
    if (auto sameKind = first([&](const QJsonObject &r) { return r.value(QLatin1String("kind")).toString() == kind; }))
        return sameKind;
    if (kind == QLatin1String("business"))
        return first([](const QJsonObject &r) { return r.value(QLatin1String("kind")).toString() == QLatin1String("landlord"); });
    return std::nullopt;
}

// The revision is passed on as the JSON value it came as, without conversion. An empty side leaves
// out documentSide, as for a document that has no sides.
QJsonObject evidenceBody(const PickedEvidence &evidence, const QJsonValue &revision, const QString &side)
{
    QJsonObject body{{QStringLiteral("fileName"), evidence.fileName},
                     {QStringLiteral("data"), toBase64(evidence.bytes)},
                     {QStringLiteral("revision"), revision}};
    if (!side.isEmpty())
        body.insert(QStringLiteral("documentSide"), side);
    return body;
}

} // namespace

AccountVerificationScreen::AccountVerificationScreen(std::shared_ptr<AccommodationApi> api, QJsonObject user,
                                                     Callback onSubmitted, Callback onSignOut, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_user(std::move(user)), m_onSubmitted(std::move(onSubmitted)),
      m_onSignOut(std::move(onSignOut)), m_submitting(new BusyAction(this)), m_picking(new BusyAction(this)),
      m_checking(new BusyAction(this))
{
    // Each start and end of an action redraws the page, so the inner coroutines need no rebuild()
    // of their own.
    for (BusyAction *action : {m_submitting, m_picking, m_checking})
        connect(action, &BusyAction::runningChanged, this, [this] { rebuild(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_base = new ScreenBase(m_body);
    m_base->hide();
    m_base->setSkeleton(SkeletonLayout::form, 1);
    m_scaffold = new AppScaffold(m_body, this);
    auto *bar = new AppBar(kTitle);
    // With a sign-out callback the page offers that button in place of the automatic back button.
    if (m_onSignOut) {
        bar->setAutomaticallyImplyLeading(false);
        m_signOut = new QPushButton(QStringLiteral("Sign out"));
        m_signOut->setObjectName(QStringLiteral("signOutButton"));
        m_signOut->setProperty("variant", "text");
        connect(m_signOut, &QPushButton::clicked, this, [this] {
            // Refused during a submission, so that a sign-out cannot fall between creating the
            // request and uploading its evidence.
            if (m_onSignOut && !isSubmitting())
                startDetached(m_onSignOut());
        });
        bar->addActionWidget(m_signOut);
        m_submitting->addControl(m_signOut);
    }
    m_scaffold->setAppBar(bar);
    layout->addWidget(m_scaffold);
    connect(this, &AccountVerificationScreen::helpRequested, this, [this] { startDetached(AuthHelpDialog::show(this)); });
    // The first draw knows only the user; load() draws again once the request is there.
    rebuild();
    startDetached(load());
}

AccountVerificationScreen::~AccountVerificationScreen() = default;

bool AccountVerificationScreen::isLoading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

bool AccountVerificationScreen::isSubmitting() const
{
    return m_submitting->isRunning();
}

bool AccountVerificationScreen::isPicking() const
{
    return m_picking->isRunning();
}

bool AccountVerificationScreen::isChecking() const
{
    return m_checking->isRunning();
}

// Only redraws and does not load again. A request already held still decides kind() and status().
void AccountVerificationScreen::setUser(QJsonObject user)
{
    m_user = std::move(user);
    rebuild();
}

// The request wins over the account type, since a business account may be shown a landlord
// request. Labels, statement and the student rules follow this value.
QString AccountVerificationScreen::kind() const
{
    if (m_request)
        return m_request->value(QLatin1String("kind")).toString();
    return m_user.value(QLatin1String("accountType")).toString();
}

bool AccountVerificationScreen::isStudent() const
{
    return kind() == QLatin1String("student");
}

// "not_submitted" is a local value for having no request.
QString AccountVerificationScreen::status() const
{
    return m_request ? statusOf(*m_request) : QStringLiteral("not_submitted");
}

// A pending request alone is not enough, because it is created before its evidence is uploaded. A
// student's request with only the front uploaded gives false here, so pick() and submit() stay
// open for the back.
bool AccountVerificationScreen::pendingReview() const
{
    if (status() != QLatin1String("pending"))
        return false;
    if (isStudent())
        return m_uploadedSides.contains(kFront) && m_uploadedSides.contains(kBack);
    return m_documentUploaded;
}

// Collects everything in locals and stores it after the last wait, so a failed or outdated load
// leaves the earlier request and upload marks as they were. Failures end up in m_error and are not
// thrown to the caller.
QCoro::Task<> AccountVerificationScreen::load()
{
    QPointer self(this);
    // Each load takes a new ticket, and only the holder of the current one may write its result.
    const quint64 ticket = m_base->nextLoad();
    auto api = m_api;
    const QString previousKind = kind();
    std::exception_ptr failure;
    QJsonObject view;
    std::optional<QJsonObject> shown;
    QSet<QString> uploaded;
    bool documentUploaded = false;
    try {
        view = co_await loadVerificationView(api, QStringLiteral("/verification"));
        QList<QJsonObject> requests;
        for (const QJsonObject &request : expansion::itemsOf(view))
            if (isAccountRequest(request))
                requests.append(request);
        shown = chooseRequest(requests, previousKind);
        // Evidence is fetched for a pending request only. With any other status the marks end up
        // empty, so a new submission has to send its evidence again.
        if (shown && statusOf(*shown) == QLatin1String("pending")) {
            const QString id = valueText(shown->value(QLatin1String("id")));
            const QJsonObject detail =
                co_await expansion::call(api, QStringLiteral("GET"), idPath(QStringLiteral("/verification"), id));
            // Only the evidence of the current revision counts; older sets were replaced.
            const QString revision = valueText(shown->value(QLatin1String("revision")));
            for (const QJsonObject &entry : expansion::itemsOf(detail, QStringLiteral("evidence"))) {
                if (valueText(entry.value(QLatin1String("revision"))) != revision)
                    continue;
                // Any entry of the revision proves a document without sides, while a student's
                // entry also has to name front or back to count as a side.
                documentUploaded = true;
                const QString side = entry.value(QLatin1String("document_side")).toString();
                if (side == kFront || side == kBack)
                    uploaded.insert(side);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer has to be tested first, as m_base is gone together with the page.
    if (!self || !m_base->isCurrent(ticket))
        co_return;
    // The placeholder goes; rebuild() below fills the content. A failure shows in it, among
    // what the user can still do.
    m_base->showContent(new QWidget);
    if (failure) {
        m_error = failureText(failure);
        rebuild();
        co_return;
    }
    m_request = shown;
    m_uploadedSides = uploaded;
    m_documentUploaded = documentUploaded;
    m_error.reset();
    rebuild();
    if (!shown)
        co_return;
    // The copy keeps the rest of the view but narrows its items to the one request the page shows.
    QJsonObject acknowledged = view;
    acknowledged.insert(QStringLiteral("items"), QJsonArray{*shown});
    // Runs after the rebuilt content had its frame, and only if the page is on top: a covered page
    // does not count as seen.
    afterNextFrame(this, [this, api, acknowledged] {
        Navigator *navigator = Navigator::of(this);
        if (!navigator || !navigator->isTopRoute(this))
            return;
        startDetached(acknowledgeVerificationView(api, acknowledged), [](std::exception_ptr failure) {
            // Unacknowledged notices stay unread and are matched again on the next load.
            qCInfo(lcUi) << "verification notices not acknowledged:" << chatFailureDetails(failure);
        });
    });
}

// Refuses a pick when nothing more can be sent, or while the files may be in use by a submission.
QCoro::Task<> AccountVerificationScreen::pick(bool gallery, std::optional<QString> side)
{
    if (isPicking() || isSubmitting() || pendingReview() || status() == QLatin1String("approved"))
        co_return;
    auto pending = m_picking->run([this, gallery, side] { return pickNow(gallery, side); });
    co_await std::move(pending);
}

QCoro::Task<> AccountVerificationScreen::pickNow(bool gallery, std::optional<QString> side)
{
    QPointer self(this);
    std::optional<PickedEvidence> picked;
    std::exception_ptr failure;
    try {
        picked = co_await pickVerificationEvidence(gallery, isStudent());
    } catch (...) {
        failure = std::current_exception();
    }
    // An empty result without a failure changes nothing, so earlier files and an earlier error
    // stay.
    if (!self)
        co_return;
    if (failure) {
        fail(failureText(failure));
    } else if (picked) {
        if (isStudent() && side) {
            m_sides.insert(*side, *picked);
            // Dropping the mark makes submitNow() send this side again. If the front was uploaded
            // and is picked anew, the new front goes out along with the missing back.
            m_uploadedSides.remove(*side);
        } else {
            m_document = picked;
        }
        m_error.reset();
    }
}

QCoro::Task<> AccountVerificationScreen::submit()
{
    if (isSubmitting() || isPicking() || pendingReview() || status() == QLatin1String("approved"))
        co_return;
    if (isStudent()) {
        for (const QString &side : kSides) {
            // A side is covered by a new pick or an earlier upload: front uploaded and back picked
            // passes, front alone does not.
            if (!m_sides.contains(side) && !m_uploadedSides.contains(side)) {
                fail(kBothSidesText);
                // No action has started yet, so nothing else would redraw the page with the error.
                rebuild();
                co_return;
            }
        }
    } else if (!m_document) {
        fail(QStringLiteral("Attach your ") + verificationKindLabel(kind()).toLower() + QStringLiteral(" first."));
        rebuild();
        co_return;
    }
    QPointer self(this);
    m_error.reset();
    // Shared by both coroutines to carry the outcome out of the action. The page is popped only
    // after the run has ended, and the flag outlives the page if that is deleted meanwhile.
    auto closed = std::make_shared<bool>(false);
    auto pending = m_submitting->run([this, closed] { return submitNow(closed); });
    co_await std::move(pending);
    if (self && *closed) {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this, QVariant(true));
    }
}

QCoro::Task<> AccountVerificationScreen::submitNow(std::shared_ptr<bool> closed)
{
    QPointer self(this);
    auto api = m_api;
    const QString requestKind = kind();
    const bool student = isStudent();
    std::exception_ptr failure;
    try {
        // A pending request is reused, so a retry after a failed upload does not create a second
        // one. With no request or any other status a new one is made.
        if (!m_request || status() != QLatin1String("pending")) {
            QJsonObject body{{QStringLiteral("kind"), requestKind},
                             {QStringLiteral("targetId"), QJsonValue(QJsonValue::Null)},
                             {QStringLiteral("statement"), verificationStatement(requestKind)}};
            // Without an institutionId the key is left out, since inserting an undefined value
            // into a QJsonObject stores nothing.
            if (student)
                body.insert(QStringLiteral("institutionId"), m_user.value(QLatin1String("institutionId")));
            const QJsonObject created = co_await expansion::call(api, QStringLiteral("POST"), QStringLiteral("/verification"), body);
            if (!self)
                co_return;
            QJsonObject record = m_request.value_or(QJsonObject());
            // The new request keeps the kind it was created with: a retry after a failed
            // upload must still know whose evidence it sends.
            record.insert(QStringLiteral("kind"), requestKind);
            // The uploads below need the new id and revision, and the local "pending" makes a
            // retry skip the creation.
            record.insert(QStringLiteral("id"), created.value(QLatin1String("id")));
            record.insert(QStringLiteral("revision"), created.value(QLatin1String("revision")));
            record.insert(QStringLiteral("status"), QStringLiteral("pending"));
            m_request = record;
        }
        const QString id = valueText(m_request->value(QLatin1String("id")));
        const QString path = idPath(QStringLiteral("/verification"), id, QStringLiteral("/evidence"));
        if (student) {
            for (const QString &side : kSides) {
                // Lets a retry resume: if the front went through and the back failed, the second
                // attempt sends only the back.
                if (m_uploadedSides.contains(side))
                    continue;
                const QJsonObject body = evidenceBody(m_sides.value(side), m_request->value(QLatin1String("revision")), side);
                co_await expansion::call(api, QStringLiteral("POST"), path, body);
                if (!self)
                    co_return;
                // Marked right after the server took it, so that a failure on the next side does
                // not lose it.
                m_uploadedSides.insert(side);
            }
        } else {
            // Relies on submit() having refused to start without a document.
            const QJsonObject body = evidenceBody(*m_document, m_request->value(QLatin1String("revision")), QString());
            co_await expansion::call(api, QStringLiteral("POST"), path, body);
            if (!self)
                co_return;
            m_documentUploaded = true;
        }
        if (m_onSubmitted) {
            // Copied into this coroutine's frame because the callback may lead to the page being
            // deleted, and m_onSubmitted with it, while its task still runs.
            Callback onSubmitted = m_onSubmitted;
            co_await onSubmitted();
            if (!self)
                co_return;
        } else {
            AccountAccessEvents::recheck();
            *closed = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The created request and the upload marks are kept, so the user can simply submit again.
    if (self && failure)
        fail(failureText(failure));
}

QCoro::Task<> AccountVerificationScreen::checkStatus()
{
    if (isChecking() || isSubmitting())
        co_return;
    m_statusMessage.reset();
    m_error.reset();
    auto pending = m_checking->run([this] { return checkNow(); });
    co_await std::move(pending);
}

QCoro::Task<> AccountVerificationScreen::checkNow()
{
    QPointer self(this);
    auto api = m_api;
    co_await load();
    // checkStatus() cleared m_error beforehand and load() stores its failure there, so an error
    // found here ends the check with that text on the page.
    if (!self || m_error)
        co_return;
    std::exception_ptr failure;
    try {
        const QJsonObject user = co_await api->currentUser();
        if (!self)
            co_return;
        // status() already reflects the request that load() has just stored.
        m_statusMessage = verificationStatusMessage(status());
        const QJsonValue required = user.value(QLatin1String("accountVerificationRequired"));
        // Only an explicit false lifts the requirement; a missing or null field leaves the user on
        // this page.
        if (required.isBool() && !required.toBool()) {
            AccountAccessEvents::recheck();
            if (m_onSubmitted) {
                Callback onSubmitted = m_onSubmitted;
                co_await onSubmitted();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Sets the text on the page only, without the separate error display that fail() adds.
    if (self && failure)
        m_error = failureText(failure);
}

// Keeps the message for the page in any case and adds the error display only while the page is
// shown. It does not redraw, so a caller outside a BusyAction must call rebuild().
void AccountVerificationScreen::fail(const QString &message)
{
    m_error = message;
    if (Navigator::isShown(this))
        startDetached(showAppError(this, message));
}

} // namespace nestova
