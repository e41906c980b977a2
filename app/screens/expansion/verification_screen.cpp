/*
 * Shows the user's verification requests as a list and a single request in detail, and runs the
 * actions offered there. Both screens are RemotePages whose build() makes new widgets from each
 * fetched document. The buttons start coroutines that call the page's refresh callback at the end,
 * so the result of an action appears through a new fetch and not by changing widgets. An upload
 * goes from attachEvidence(), which collects the file, to perform(), which sends it and reports
 * the outcome. Widgets are held in QPointers across suspensions, since a refresh or a closed page
 * can delete them.
 */
#include "app/screens/expansion/verification_screen.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>

#include "app/providers/verification_notices.h"
#include "app/screens/expansion/account_verification_screen.h"
#include "app/screens/expansion/feature_page.h"
#include "app/screens/expansion/verification_evidence_sheet.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/expansion_requests.h"
#include "app/utils/expansion_labels.h"
#include "app/utils/failure_details.h"
#include "app/utils/json_text.h"
#include "app/utils/url_path.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/verified_account_card.h"
#include "app/widgets/page_text.h"
#include "engine/async/cancelled.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

bool hasTarget(const QJsonObject &request)
{
    const QJsonValue target = request.value(QLatin1String("target_id"));
    // A missing member is undefined and an explicit null is null; both mean no target. Any other
    // value, even an empty string, counts as one.
    return !target.isUndefined() && !target.isNull();
}

QPushButton *verificationActionButton(const QString &text, const QString &icon, const QString &name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setIcon(AppFonts::icon(icon, QColor::fromRgba(ThemeScope::of(button).scheme.onPrimary), 18));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// "Verify your account" and "Update documents": open the verification page, then refresh
// whatever its outcome. While the page is being opened (the user is fetched first) and while
// it is open, the button opens nothing more.
void connectVerify(QPushButton *button, std::shared_ptr<AccommodationApi> api, std::function<void()> refresh)
{
    // A child of the button, and also the context of the connection below, so the raw pointers in
    // the handler cannot outlive the button.
    auto *opening = new BusyAction(button);
    opening->addControl(button);
    QObject::connect(button, &QPushButton::clicked, opening, [button, opening, api, refresh] {
        opening->start([context = QPointer<QPushButton>(button), api, refresh]() -> QCoro::Task<> {
            if (!context)
                co_return;
            const bool opened = co_await openAccountVerification(context, api);
            // Reached after the opened page was closed. No refresh happens if the page never
            // opened, or if a rebuild has replaced the button in the meantime.
            if (opened && context && refresh)
                refresh();
        });
    });
}

// Takes its arguments by value, so they live in the coroutine's frame for the whole request. The
// answer is dropped; a failure reaches the caller as an exception.
QCoro::Task<> postEvidence(std::shared_ptr<AccommodationApi> api, QString path, QJsonObject body)
{
    co_await expansion::call(api, QStringLiteral("POST"), path, body);
}

} // namespace

// ---- VerificationScreen ----

VerificationScreen::VerificationScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent)
    : RemotePage(
          QStringLiteral("Oskavi"),
          [api]() { return loadVerificationView(api, QStringLiteral("/verification")); },
          [this](const QJsonObject &document, std::function<void()> refresh) { return build(document, refresh); },
          [api](QJsonObject document) { return acknowledgeVerificationView(api, document); }, parent),
      m_api(api)
{
}

// Runs for every document fetched. `refresh` is copied into the button's handler, which outlives
// this call.
QList<QWidget *> VerificationScreen::build(const QJsonObject &document, std::function<void()> refresh)
{
    const QList<QJsonObject> items = expansion::itemsOf(document);
    QList<QWidget *> views;
    // Only an approved request without a target verifies the account itself. If the sole approved
    // request has a target, the intro and the verify button are still shown.
    bool verified = false;
    for (const QJsonObject &item : items)
        verified = verified || (!hasTarget(item) && item.value(QLatin1String("status")) == QLatin1String("approved"));
    if (verified) {
        views.append(new VerifiedAccountCard);
    } else {
        views.append(plainText(kIntroText, QStringLiteral("introText"), "body"));
        QPushButton *verify = verificationActionButton(kVerifyButton, QStringLiteral("verified_user"), QStringLiteral("verifyButton"));
        connectVerify(verify, m_api, refresh);
        views.append(verify);
    }
    views.append(new SectionTitle(QStringLiteral("Your requests")));
    for (const QJsonObject &item : items) {
        const QString id = valueText(item.value(QLatin1String("id")));
        const QString title = labelOf(item.value(QLatin1String("kind"))) + QStringLiteral(" verification");
        // The status stands on the first line and the note on the second; a missing note gives an
        // empty string.
        const QString body = labelOf(item.value(QLatin1String("status"))) + QLatin1Char('\n') +
                             item.value(QLatin1String("decision_note")).toString();
        // The card's handler can run long after this call, so it holds the screen weakly and has
        // its own copies of the api and the id.
        QPointer self(this);
        auto api = m_api;
        auto *card = new InfoCard(title, body, [self, api, id] {
            if (self)
                startDetached([](QPointer<VerificationScreen> self, QWidget *page) -> QCoro::Task<> {
                    co_await pushPage(self, page);
                }(self, new VerificationDetail(api, id)));
        });
        card->setProperty("requestId", id);
        views.append(card);
    }
    // Follows the heading, so an empty list still shows "Your requests" with the empty text below
    // it.
    if (items.isEmpty())
        views.append(plainText(kEmptyText, QStringLiteral("emptyText"), "body"));
    return views;
}

// ---- VerificationDetail ----

VerificationDetail::VerificationDetail(std::shared_ptr<AccommodationApi> api, QString id, QWidget *parent)
    : RemotePage(
          QStringLiteral("Verification request"),
          [api, id]() { return loadVerificationView(api, idPath(QStringLiteral("/verification"), id)); },
          [this](const QJsonObject &document, std::function<void()> refresh) { return build(document, refresh); },
          [api](QJsonObject document) { return acknowledgeVerificationView(api, document); }, parent),
      m_api(api), m_id(id)
{
}

// The status and the target together decide which action is offered: upload while pending, update
// after a rejection or a request for more information, and none for other statuses. A request with
// a target offers neither and shows an explanatory text.
QList<QWidget *> VerificationDetail::build(const QJsonObject &record, std::function<void()> refresh)
{
    QList<QWidget *> views;
    const QString status = record.value(QLatin1String("status")).toString();
    QString summary = record.value(QLatin1String("statement")).toString() + QLatin1Char('\n') +
                      record.value(QLatin1String("decision_note")).toString();
    if (status == QLatin1String("approved"))
        summary += QStringLiteral("\nVerified · No expiry");
    auto *head = new InfoCard(labelOf(record.value(QLatin1String("kind"))) + QStringLiteral(" · ") +
                                  labelOf(record.value(QLatin1String("status"))),
                              summary);
    head->setObjectName(QStringLiteral("requestCard"));
    views.append(head);
    const bool targeted = hasTarget(record);
    if (targeted)
        views.append(plainText(kTargetText, QStringLiteral("targetText"), "body"));
    views.append(new SectionTitle(QStringLiteral("Private documents")));
    for (const QJsonObject &entry : expansion::itemsOf(record, QStringLiteral("evidence"))) {
        const QString fileName = entry.value(QLatin1String("file_name")).toString();
        const QJsonValue side = entry.value(QLatin1String("document_side"));
        // Without a usable side the title is the file name alone. With one, a file "id.png" gets
        // the side's label followed by " of student ID · id.png".
        const bool sided = side.isString() && !side.toString().isEmpty();
        const QString title = sided ? labelOf(side) + QStringLiteral(" of student ID · ") + fileName : fileName;
        const QString body = QStringLiteral("Submission ") + valueText(entry.value(QLatin1String("revision"))) +
                             QStringLiteral(" · Removed after ") + dateOf(entry.value(QLatin1String("purge_after")));
        auto *card = new InfoCard(title, body);
        card->setProperty("evidence", true);
        views.append(card);
    }
    if (!targeted && status == QLatin1String("pending")) {
        QPushButton *upload = verificationActionButton(kUploadButton, QStringLiteral("upload"), QStringLiteral("uploadButton"));
        // Kept as a QJsonValue, so it goes back to the server in the JSON type it came in.
        // attachEvidence() loads the request again but still sends this revision, the one the page
        // was built from.
        const QJsonValue revision = record.value(QLatin1String("revision"));
        auto api = m_api;
        const QString id = m_id;
        QObject::connect(upload, &QPushButton::clicked, upload, [upload, api, id, revision, refresh] {
            // All state is passed as parameters, so it is stored in the coroutine's frame and not
            // in the closure, which is gone after this statement.
            startDetached([](QPointer<QPushButton> context, std::shared_ptr<AccommodationApi> api, QString id,
                             QJsonValue revision, std::function<void()> refresh) -> QCoro::Task<> {
                co_await attachEvidence(context, api, id, revision);
                // Also reached when the user cancelled or the upload failed, since
                // attachEvidence() returns normally in those cases. A cancellation exception skips
                // it.
                if (context && refresh)
                    refresh();
            }(QPointer<QPushButton>(upload), api, id, revision, refresh));
        });
        views.append(upload);
    }
    // These requests go through the account verification page instead of adding a file to this
    // one. The statuses exclude "pending", so the page never has both buttons.
    if (!targeted && (status == QLatin1String("rejected") || status == QLatin1String("needs_info"))) {
        QPushButton *update = verificationActionButton(kUpdateButton, QStringLiteral("edit"), QStringLiteral("updateButton"));
        connectVerify(update, m_api, refresh);
        views.append(update);
    }
    views.append(new SectionTitle(QStringLiteral("Request history")));
    for (const QJsonObject &entry : expansion::itemsOf(record, QStringLiteral("history"))) {
        auto *card = new InfoCard(labelOf(entry.value(QLatin1String("action"))), dateOf(entry.value(QLatin1String("created_at"))));
        card->setProperty("history", true);
        views.append(card);
    }
    return views;
}

// ---- Actions ----

QCoro::Task<bool> openAccountVerification(const QWidget *context, std::shared_ptr<AccommodationApi> api)
{
    // Both the user request and the opened page suspend this coroutine, and the context can be
    // deleted during either.
    QPointer<const QWidget> view(context);
    QJsonObject user;
    try {
        user = co_await api->currentUser();
    } catch (const std::exception &failure) {
        // The failure is only logged; the caller learns from `false` that nothing was opened.
        qCInfo(lcUi) << "verification page not opened:" << chatFailureDetails(failure);
        co_return false;
    }
    // The user may have left the page while the account was being loaded; opening another page
    // then would come out of nowhere.
    if (!view || !Navigator::isShown(view))
        co_return false;
    co_await pushPage(view, new AccountVerificationScreen(api, user));
    // Returned only after the page was closed, whatever value it was closed with, so the caller
    // can refresh straight away.
    co_return true;
}

// `upload` is taken by value, which keeps the function object alive in this frame while its task
// runs.
QCoro::Task<> perform(const QWidget *context, std::function<QCoro::Task<>()> upload)
{
    QPointer<const QWidget> view(context);
    std::exception_ptr failure;
    try {
        co_await upload();
    } catch (...) {
        // Kept for later because C++ does not allow co_await inside a catch block, and showing the
        // error has to be awaited.
        failure = std::current_exception();
    }
    if (failure) {
        if (view)
            co_await showAppError(view, chatFailureDetails(failure));
        // Returns normally once the error was shown, so a caller cannot tell a failed upload from
        // a successful one by an exception.
        co_return;
    }
    // The confirmation is left out if the page was closed or is no longer shown; the upload itself
    // has succeeded by then.
    if (view && Navigator::isShown(view)) {
        SnackBar bar;
        bar.text = kEvidenceUploadedText;
        bar.duration = std::chrono::seconds(2);
        showSnackBar(view, bar);
    }
}

// Works in order: load the request to learn its kind, ask for the side of a student ID, let the
// user pick a file, then post it. Leaving at any of these steps ends the whole action without
// sending anything.
QCoro::Task<> attachEvidence(const QWidget *context, std::shared_ptr<AccommodationApi> api, QString id, QJsonValue revision)
{
    QPointer<const QWidget> view(context);
    std::exception_ptr failure;
    std::optional<PickedEvidence> evidence;
    QString side;
    try {
        const QJsonObject request =
            co_await expansion::call(api, QStringLiteral("GET"), idPath(QStringLiteral("/verification"), id));
        // Loading takes time, so no sheet is opened over a page the user has already left.
        if (!view || !Navigator::isShown(view))
            co_return;
        // For other kinds `side` stays empty, which has two effects below: PDF files may be
        // picked, and no side is sent.
        if (request.value(QLatin1String("kind")) == QLatin1String("student")) {
            QList<QPair<QString, QString>> rows;
            rows.append({QStringLiteral("badge"), QStringLiteral("Front of student ID")});
            rows.append({QStringLiteral("flip"), QStringLiteral("Back of student ID")});
            const std::optional<int> chosen = co_await ChoiceSheet::choose(view, rows);
            if (!chosen || !view)
                co_return;
            // Depends on the order of the rows above: index 0 is the front.
            side = *chosen == 0 ? QStringLiteral("front") : QStringLiteral("back");
        }
        evidence = co_await chooseVerificationEvidence(view, !side.isEmpty());
    } catch (...) {
        // Covers loading, both sheets and the picker. The error is shown after the block, as a
        // handler cannot contain co_await.
        failure = std::current_exception();
    }
    // Has to precede the branch below, which would otherwise show a cancellation to the user as an
    // error.
    rethrowIfCancelled(failure); // the sheets' navigator went away: nothing more to do
    if (failure) {
        if (view && Navigator::isShown(view))
            co_await showAppError(view, chatFailureDetails(failure));
        co_return;
    }
    // No evidence without a failure means that the user dismissed the sheet or cancelled the
    // picker, so nothing is reported.
    if (!evidence || !view || !Navigator::isShown(view))
        co_return;
    // The file travels inside the JSON body as base64, which turns 3 bytes into 4 characters: a 3
    // MB file makes about 4 MB of text.
    QJsonObject body{{QStringLiteral("fileName"), evidence->fileName},
                     {QStringLiteral("data"), toBase64(evidence->bytes)},
                     {QStringLiteral("revision"), revision}};
    // For a request without a side the member is left out and not sent as an empty string.
    if (!side.isEmpty())
        body.insert(QStringLiteral("documentSide"), side);
    const QString path = idPath(QStringLiteral("/verification"), id, QStringLiteral("/evidence"));
    // A named function object: GCC 12 destroys a lambda temporary inside co_await twice.
    const std::function<QCoro::Task<>()> upload = [api, path, body]() -> QCoro::Task<> {
        // Not a coroutine itself: it returns the task of postEvidence(), which has its own copies
        // of the captured values.
        return postEvidence(api, path, body);
    };
    co_await perform(view, upload);
}

} // namespace nestova
