/*
 * Drives the account verification screen through loads, picks, submits and status checks, and
 * checks both what the page shows and which requests reach the fake backend. A test first sets
 * inherited state such as `me`, `requests` and `evidence`, then calls open, which builds the
 * screen from that state and waits for its first load. It then acts through pickPhoto, submit or
 * checkStatus and reads the outcome from the screen's getters, its texts and buttons, and the
 * recorded requests. Tests that open the screen several times return to the first page between
 * rounds. Overlapping loads and the loading state are tested by holding replies and releasing them
 * by hand.
 */
#include <QSignalSpy>

#include "app/screens/auth/auth_help_dialog.h"
#include "app/screens/expansion/account_verification_screen.h"
#include "app/services/business/account_access_events.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/verified_account_card.h"
#include "tests/screens/expansion/expansion_fixture.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// A null target makes it a request for the account itself. A string such as "store-1" ties it to
// something else, and the screen then passes over it.
QJsonObject request(const QString &id, const QString &kind, const QString &status, int revision = 1,
                    QJsonValue target = QJsonValue(QJsonValue::Null))
{
    return QJsonObject{{"id", id}, {"kind", kind}, {"status", status}, {"revision", revision}, {"target_id", target}};
}

// Without a side the key is left out rather than sent empty, which is the form for a business or
// landlord document.
QJsonObject proof(int revision, const QString &side = QString())
{
    QJsonObject entry{{"revision", revision}, {"file_name", "f.jpg"}, {"purge_after", "2026-06-01T00:00:00Z"}};
    if (!side.isEmpty())
        entry.insert("document_side", side);
    return entry;
}

class AccountVerificationScreenTest : public ExpansionTest {
protected:
    // Opens the screen on the navigator and waits for its first load.
    AccountVerificationScreen *open(AccountVerificationScreen::Callback onSubmitted = {},
                                    AccountVerificationScreen::Callback onSignOut = {})
    {
        screen = new AccountVerificationScreen(api, me, std::move(onSubmitted), std::move(onSignOut));
        // Kept as a Pending instead of awaited, because the push completes when the page closes,
        // and the tests need it open.
        result = std::make_unique<Pending<QVariant>>(navigator.push(screen));
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        return screen;
    }
    // An empty string stands for no shown request, which is also how the case table below writes
    // it.
    QString shownId() const { return screen->shownRequest() ? screen->shownRequest()->value("id").toString() : QString(); }
    // Picks a photo for a side (or the document without one) through the gallery.
    void pickPhoto(const PickedFile &file, std::optional<QString> side)
    {
        // Replaces the earlier file list, so each call picks exactly this file. runSync returns
        // once the pick has finished, and the caller can check or submit right away.
        picker->files = {file};
        runSync(screen->pick(true, side));
    }

    // The page opened last. Each open replaces both this and `result`, so read what a round needs
    // before the next one starts.
    AccountVerificationScreen *screen = nullptr;
    std::unique_ptr<Pending<QVariant>> result;
};

} // namespace

// The choice follows a ranking: an approved request first, then a pending one, then one of the
// account's own kind, with landlord as the fallback for a business.
TEST_F(AccountVerificationScreenTest, LoadChoosesTheRequestThatCountsForTheAccount)
{
    struct Case {
        const char *what;
        const char *accountType;
        QJsonArray items;
        const char *shown; // empty: none
    };
    // The first row lists the pending request ahead of the approved one, so list order alone
    // cannot give "a". In the second, a pending business request beats a rejected student one even
    // on a student account. In the fifth, approved and pending requests both lose because they
    // carry a target.
    const Case cases[] = {
        {"approved before pending", "student",
         {request("p", "student", "pending"), request("a", "student", "approved")}, "a"},
        {"pending before the same kind", "student",
         {request("s", "student", "rejected"), request("p", "business", "pending")}, "p"},
        {"the same kind", "student", {request("b", "business", "rejected"), request("s", "student", "needs_info")}, "s"},
        {"a business falls back to landlord", "business",
         {request("x", "student", "rejected"), request("l", "landlord", "rejected")}, "l"},
        {"store requests never count", "business",
         {request("t", "business", "approved", 1, "store-1"), request("t2", "business", "pending", 1, "stay-2")}, ""},
        {"nothing of the kind", "student", {request("b", "business", "rejected")}, ""},
    };
    for (const Case &c : cases) {
        requests = c.items;
        // Set before open, since the screen receives `me` in its constructor.
        me["accountType"] = QString::fromLatin1(c.accountType);
        open();
        EXPECT_EQ(shownId(), QString::fromLatin1(c.shown)) << c.what;
        EXPECT_FALSE(screen->error()) << c.what;
        navigator.popToFirst();
    }
}

// A pending request is under review just when its evidence is complete for the current revision.
// At revision 2, two proofs of revision 1 count for nothing, and the pickers stay.
TEST_F(AccountVerificationScreenTest, OnlyEvidenceOfTheCurrentRevisionCountsAsUploaded)
{
    requests = {request("r1", "student", "pending", 2)};
    evidence["r1"] = QJsonArray{proof(1, "front"), proof(1, "back")};
    open();
    EXPECT_TRUE(screen->uploadedSides().isEmpty());
    EXPECT_FALSE(screen->documentUploaded());
    EXPECT_FALSE(screen->pendingReview());
    EXPECT_TRUE(findNamed<QPushButton>(screen, "frontGalleryButton"));
    navigator.popToFirst();

    // The outdated back comes last, so a load that let a later entry replace an earlier one for
    // the same side would lose the back and fail here.
    evidence["r1"] = QJsonArray{proof(2, "front"), proof(2, "back"), proof(1, "back")};
    open();
    EXPECT_EQ(screen->uploadedSides(), (QSet<QString>{"front", "back"}));
    EXPECT_TRUE(screen->pendingReview());
    EXPECT_TRUE(texts(screen).contains(AccountVerificationScreen::kUnderReviewTitle));
    EXPECT_FALSE(findNamed<QPushButton>(screen, "submitButton"));
}

// The pending request is still open for evidence, so submit adds the missing side to it under its
// revision 2 and creates no second request.
TEST_F(AccountVerificationScreenTest, APendingStudentWithTheFrontUploadedSendsOnlyTheBack)
{
    requests = {request("r1", "student", "pending", 2)};
    evidence["r1"] = QJsonArray{proof(2, "front")};
    open();
    QWidget *front = findNamed<QWidget>(screen, "frontCard");
    ASSERT_TRUE(front);
    EXPECT_TRUE(texts(front).contains("Photo already uploaded privately"));
    QWidget *back = findNamed<QWidget>(screen, "backCard");
    ASSERT_TRUE(back);
    EXPECT_TRUE(texts(back).contains("Add a clear photo with all corners visible."));
    EXPECT_EQ(buttonTexts(back), (QStringList{"Choose back from gallery", "Browse back image files"}));

    pickPhoto(photo("back.jpg"), "back");
    runSync(screen->submit());
    EXPECT_EQ(backend->count("POST", "/expansion/verification"), 0);
    const QList<RecordedRequest> sent = uploads();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].path, "/expansion/verification/r1/evidence");
    // The whole object is compared, so an extra or missing field fails too. The data is the Base64
    // text of the 64 bytes that photo() fills in by default.
    EXPECT_EQ(sent[0].json(), QJsonObject({{"fileName", "back.jpg"},
                                           {"data", QString::fromLatin1(QByteArray(64, 'p').toBase64())},
                                           {"revision", 2},
                                           {"documentSide", "back"}}));
}

// The three upload attempts are front, back (which fails) and back again. The created request and
// the front survive the failure, so the second submit has one side left to send.
TEST_F(AccountVerificationScreenTest, BothSidesUploadUnderTheNewRevisionAndARetrySendsOnlyTheFailedSide)
{
    // The space in the id checks the escaping: "new 1" has to appear as "new%201" in the raw path.
    // Revision 4 shows that uploads take the number from the created request instead of assuming
    // 1.
    created = QJsonObject{{"id", "new 1"}, {"revision", 4}};
    // Counted over all uploads of the test, so the first submit gets its front through and fails
    // on the back.
    failUploadAttempt = 2;
    int submittedCalls = 0;
    open([&submittedCalls]() -> QCoro::Task<> {
        ++submittedCalls;
        co_return;
    });
    EXPECT_EQ(screen->status(), "not_submitted");
    pickPhoto(photo("front.jpg"), "front");
    pickPhoto(photo("back.jpg", 32), "back");

    runSync(screen->submit());
    const QList<RecordedRequest> creates = backend->requestsTo("POST", "/expansion/verification");
    ASSERT_EQ(creates.size(), 1);
    EXPECT_EQ(creates[0].json(), QJsonObject({{"kind", "student"},
                                              {"targetId", QJsonValue::Null},
                                              {"institutionId", "uz"},
                                              {"statement", "Please review the attached student id for my Nestova account."}}));
    QList<RecordedRequest> sent = uploads();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].rawPath, "/expansion/verification/new%201/evidence");
    EXPECT_EQ(sent[0].json()["documentSide"], "front");
    EXPECT_EQ(sent[0].json()["revision"], 4);
    EXPECT_EQ(sent[1].json()["documentSide"], "back");
    EXPECT_EQ(screen->error(), std::optional<QString>("The upload did not finish."));
    // The front counts as uploaded although the submit as a whole failed, and this is what lets
    // the retry skip it.
    EXPECT_EQ(screen->uploadedSides(), QSet<QString>{"front"});
    EXPECT_EQ(submittedCalls, 0);
    EXPECT_FALSE(screen->isSubmitting());

    // Nothing is picked again: the screen still holds the back from before the failure.
    runSync(screen->submit());
    EXPECT_FALSE(screen->error()) << screen->error().value_or("").toStdString();
    EXPECT_EQ(backend->count("POST", "/expansion/verification"), 1) << "the created request is reused";
    sent = uploads();
    // uploads() also returns the two from the first submit, so the retry is the third entry, at
    // index 2.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[2].json()["documentSide"], "back");
    EXPECT_EQ(sent[2].json()["revision"], 4);
    EXPECT_EQ(submittedCalls, 1);
    EXPECT_FALSE(screen->error());
    // Opened by the gate, the page stays and shows the review box.
    EXPECT_TRUE(screen->pendingReview());
    EXPECT_TRUE(Navigator::isShown(screen));
    EXPECT_TRUE(texts(screen).contains(AccountVerificationScreen::kUnderReviewTitle));
}

// Evidence belongs to its request. The proof under "old" does not carry over to "fresh", so the
// document has to be sent again, now with revision 1.
TEST_F(AccountVerificationScreenTest, ARejectedRequestIsReplacedByANewOneThatGetsEveryDocument)
{
    me["accountType"] = "business";
    requests = {request("old", "business", "rejected", 3)};
    evidence["old"] = QJsonArray{proof(3)};
    history["old"] = QJsonArray{};
    created = QJsonObject{{"id", "fresh"}, {"revision", 1}};
    // The callback keeps the page open after the submit. Without one the page would close, and the
    // status and upload could not be checked at the end.
    open([]() -> QCoro::Task<> { co_return; });
    EXPECT_EQ(shownId(), "old");
    EXPECT_FALSE(findNamed<QPushButton>(screen, "frontGalleryButton"));
    dialogs->chosenPath = std::nullopt; // cancelled: nothing changes
    runSync(screen->pick(false));
    EXPECT_FALSE(screen->pickedDocument());
    // A full Windows path goes in, and the part after the last backslash remains as the file name,
    // both on the button and in the upload.
    pickPhoto(PickedFile{"C:\\Users\\ama\\invoice.png", QString(), QByteArray("invoice")}, std::nullopt);
    ASSERT_TRUE(screen->pickedDocument());
    EXPECT_EQ(screen->pickedDocument()->fileName, "invoice.png");
    EXPECT_EQ(findNamed<QPushButton>(screen, "documentBrowseButton")->text(), "invoice.png");

    runSync(screen->submit());
    const QList<RecordedRequest> creates = backend->requestsTo("POST", "/expansion/verification");
    ASSERT_EQ(creates.size(), 1);
    // The institution belongs to student requests, and here the key must be absent, not null.
    EXPECT_FALSE(creates[0].json().toObject().contains("institutionId"));
    EXPECT_EQ(creates[0].json()["kind"], "business");
    const QList<RecordedRequest> sent = uploads();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].path, "/expansion/verification/fresh/evidence");
    // "aW52b2ljZQ==" is the Base64 form of the seven bytes "invoice". There is no documentSide, as
    // a business sends a single document.
    EXPECT_EQ(sent[0].json(), QJsonObject({{"fileName", "invoice.png"}, {"data", "aW52b2ljZQ=="}, {"revision", 1}}));
    EXPECT_EQ(screen->status(), "pending");
    EXPECT_TRUE(screen->documentUploaded());
}

// Each refusal happens before anything is sent: one side of a student ID is not enough to create a
// request.
TEST_F(AccountVerificationScreenTest, MissingEvidenceAndRefusedFilesAreExplainedAndEarlierPicksStay)
{
    open();
    runSync(screen->submit());
    EXPECT_EQ(screen->error(), std::optional<QString>("Add clear photos of both the front and back of your student ID."));
    pickPhoto(photo("front.jpg"), "front");
    runSync(screen->submit());
    EXPECT_EQ(screen->error(), std::optional<QString>("Add clear photos of both the front and back of your student ID."));
    EXPECT_TRUE(backend->requestsTo("POST", "/expansion/verification").isEmpty());

    // One byte over the limit: 5 * 1024 * 1024 is 5,242,880.
    picker->files = {photo("huge.jpg", 5'242'881)};
    runSync(screen->pick(true, QString("back")));
    EXPECT_EQ(screen->error(), std::optional<QString>("Choose a document or photo up to 5 MB."));
    EXPECT_TRUE(texts(screen).contains("Choose a document or photo up to 5 MB."));
    // The refused back is not stored, and the front picked earlier is still there for the next
    // submit.
    EXPECT_EQ(screen->pickedSides().keys(), QStringList{"front"});
    navigator.popToFirst();

    // These kinds need one document without a side, and each has its own wording for the missing
    // proof.
    for (const auto &[kind, text] : {std::pair{"business", "Attach your proof of business first."},
                                     std::pair{"landlord", "Attach your proof of residence first."}}) {
        me["accountType"] = QString::fromLatin1(kind);
        open();
        runSync(screen->submit());
        EXPECT_EQ(screen->error(), std::optional<QString>(QString::fromLatin1(text))) << kind;
        navigator.popToFirst();
    }
}

// With no one to call back, the screen itself announces the change and closes. The value true
// tells whoever pushed it that a request was submitted.
TEST_F(AccountVerificationScreenTest, WithoutCallbacksASuccessfulSubmitAsksForARecheckAndClosesWithTrue)
{
    me["accountType"] = "landlord";
    // The spy has to exist before the submit, since it records just the signals sent after it was
    // made.
    QSignalSpy rechecks(&AccountAccessEvents::changes(), &IntValueNotifier::changed);
    open();
    pickPhoto(photo("bill.jpg"), std::nullopt);
    runSync(screen->submit());
    ASSERT_TRUE(result->waitDone());
    EXPECT_EQ(result->get(), QVariant(true));
    EXPECT_EQ(rechecks.count(), 1);
    EXPECT_EQ(uploads().size(), 1);
    EXPECT_FALSE(uploads()[0].json().toObject().contains("documentSide"));
}

// The page stays open across the rows while `requests` changes under it, so each message can only
// come from the reload that checkStatus makes.
TEST_F(AccountVerificationScreenTest, CheckingTheStatusReloadsAndTellsWhereTheRequestStands)
{
    struct Case {
        QJsonArray items;
        const char *message;
    };
    const Case cases[] = {
        {{}, "No request yet. Attach your proof and submit it for review."},
        {{request("p", "student", "pending")}, "Your request is awaiting admin review."},
        {{request("n", "student", "needs_info")}, "Status: needs info. See the reviewer’s note above."},
    };
    open();
    for (const Case &c : cases) {
        requests = c.items;
        runSync(screen->checkStatus());
        // Read as UTF-8 because the apostrophe in "reviewer’s" lies outside Latin-1.
        EXPECT_EQ(screen->statusMessage(), std::optional<QString>(QString::fromUtf8(c.message)));
        EXPECT_TRUE(texts(screen).contains(QString::fromUtf8(c.message)));
        EXPECT_FALSE(screen->isChecking());
    }
    // One account lookup for each of the three rows, which also shows that opening the screen
    // makes none.
    EXPECT_EQ(backend->count("GET", "/auth/me"), 3);
}

// Once the account no longer requires verification, a check has the same effect as a finished
// submit: it announces the change and runs onSubmitted, each once.
TEST_F(AccountVerificationScreenTest, ACheckThatFindsTheAccountVerifiedLetsTheGateIn)
{
    requests = {request("a", "student", "approved")};
    me["accountVerificationRequired"] = false;
    int submittedCalls = 0;
    QSignalSpy rechecks(&AccountAccessEvents::changes(), &IntValueNotifier::changed);
    open([&submittedCalls]() -> QCoro::Task<> {
        ++submittedCalls;
        co_return;
    }, []() -> QCoro::Task<> { co_return; });
    // Approved: the verified card and nothing to pick or submit.
    EXPECT_TRUE(findNamed<VerifiedAccountCard>(screen, QString()));
    EXPECT_FALSE(findNamed<QPushButton>(screen, "submitButton"));
    runSync(screen->checkStatus());
    EXPECT_EQ(screen->statusMessage(), std::optional<QString>("Your account is verified."));
    EXPECT_EQ(rechecks.count(), 1);
    EXPECT_EQ(submittedCalls, 1);
}

// Two loads overlap and their answers arrive in reverse order. The result has to follow the order
// in which the loads started, not the order of the answers.
TEST_F(AccountVerificationScreenTest, AnOlderLoadThatAnswersLastIsDropped)
{
    open();
    // Registered after open, so the first load is answered at once and just the two loads below
    // are held. The body is built when a request arrives, so each held reply keeps the items of
    // its own moment.
    backend->on("GET", "/expansion/verification", [this](const RecordedRequest &) {
        return FakeReply::json(QJsonObject{{"items", requests}}).held();
    });
    requests = {request("older", "student", "rejected")};
    Pending<void> older(screen->load());
    // The older request must have arrived before `requests` changes, or both replies could carry
    // "newer" and the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    requests = {request("newer", "student", "needs_info")};
    Pending<void> newer(screen->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));

    // Held replies are numbered by arrival, so 1 is the newer load, and the older one stays
    // waiting at 0.
    backend->release(1);
    ASSERT_TRUE(newer.waitDone());
    EXPECT_EQ(shownId(), "newer");
    backend->release(0);
    ASSERT_TRUE(older.waitDone());
    EXPECT_EQ(shownId(), "newer") << "the older answer came last and must not win";
    EXPECT_EQ(screen->status(), "needs_info");
}

TEST_F(AccountVerificationScreenTest, ThePlaceholderHoldsTheColumnUntilTheFirstLoadAnswers)
{
    backend->on("GET", "/expansion/verification", FakeReply::json(QJsonObject{{"items", QJsonArray{}}}).held());
    // Built by hand because open waits for the load to end, which the held reply prevents.
    screen = new AccountVerificationScreen(api, me);
    result = std::make_unique<Pending<QVariant>>(navigator.push(screen));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // A newer record of the user redraws the page meanwhile: still only the placeholder.
    screen->setUser(me);
    auto *column = findNamed<QWidget>(screen, "verificationColumn");
    ASSERT_NE(column, nullptr);
    QList<LoadingSkeleton *> skeletons;
    // Skeletons that are hidden within the screen are left out, so the count covers what a user
    // would see.
    for (LoadingSkeleton *skeleton : column->findChildren<LoadingSkeleton *>())
        if (skeleton->isVisibleTo(screen))
            skeletons.append(skeleton);
    ASSERT_EQ(skeletons.size(), 1);
    EXPECT_EQ(skeletons[0]->layout(), SkeletonLayout::form);
    EXPECT_EQ(skeletons[0]->count(), 1);
    EXPECT_TRUE(screen->isLoading());
    EXPECT_FALSE(findNamed<QPushButton>(screen, "frontGalleryButton"));

    backend->release();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    // Looked up again, so the test does not depend on the redraw keeping the same column widget.
    column = findNamed<QWidget>(screen, "verificationColumn");
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(findNamed<QPushButton>(column, "frontGalleryButton"));
    EXPECT_EQ(findNamed<LoadingSkeleton>(screen, QString()), nullptr);
}

// With no request loaded, the kind comes from the account, so a student still gets the two-sided
// form next to the error.
TEST_F(AccountVerificationScreenTest, AFailedLoadKeepsTheFormForTheKnownKindWithTheError)
{
    backend->on("GET", "/expansion/verification", FakeReply::error(403, "DOWN", "Verification is resting."));
    open();
    EXPECT_EQ(screen->error(), std::optional<QString>("Verification is resting."));
    EXPECT_EQ(screen->status(), "not_submitted");
    EXPECT_TRUE(findNamed<QPushButton>(screen, "frontGalleryButton"));
    EXPECT_TRUE(texts(screen).contains("Verification is resting."));
    // The route still fails, so the reload inside checkStatus fails too. It has to stop there,
    // with no account lookup and no message that would claim a known status.
    runSync(screen->checkStatus());
    EXPECT_EQ(backend->count("GET", "/auth/me"), 0) << "no status check after a failed load";
    EXPECT_FALSE(screen->statusMessage());
}

// A request that can still be answered (none, needs_info or rejected) shows the pickers. A
// suspended or revoked one leaves just help and the status check, with a pointer to support.
TEST_F(AccountVerificationScreenTest, TheBodyFollowsTheStatusOfTheShownRequest)
{
    // Compared as whole lists, so the order of the buttons matters as well as their presence.
    const QStringList pickers{"Choose front from gallery", "Browse front image files", "Choose back from gallery",
                              "Browse back image files", AccountVerificationScreen::kSubmitText};
    const QStringList footer{AccountVerificationScreen::kNeedHelpText, AccountVerificationScreen::kCheckStatusText};
    struct Case {
        const char *status; // empty: no request
        QString statusLine;  // empty: no status card
        QStringList buttons;
        bool contactSupport;
    };
    const Case cases[] = {
        {"", "", pickers + footer, false},
        {"needs_info", "Status: needs info", pickers + footer, false},
        {"rejected", "Status: rejected", pickers + footer, false},
        {"suspended", "Status: suspended", footer, true},
        {"revoked", "Status: revoked", footer, true},
        // Approved: the verified card and the reviewer's note, nothing else.
        {"approved", "", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        requests = QJsonArray();
        // An empty status string starts with the terminating zero, so the first row gets no
        // request at all.
        if (*c.status) {
            QJsonObject shown = request("r1", "student", c.status);
            shown.insert("decision_note", "Reviewed by the desk.");
            requests.append(shown);
        }
        open();
        EXPECT_EQ(buttonTexts(screen), c.buttons);
        const QStringList shownTexts = texts(screen);
        // A row with an empty statusLine asks that no empty text is shown.
        EXPECT_EQ(shownTexts.contains(c.statusLine), !c.statusLine.isEmpty());
        EXPECT_EQ(shownTexts.contains(AccountVerificationScreen::kContactSupportText), c.contactSupport);
        EXPECT_EQ(shownTexts.contains("Reviewed by the desk."), *c.status != '\0');
        EXPECT_EQ(findNamed<VerifiedAccountCard>(screen, QString()) != nullptr, qstrcmp(c.status, "approved") == 0);

        // Where nothing can be sent, picking and submitting do nothing.
        if (c.buttons.isEmpty()) {
            // A photo is ready to be picked, so an empty picker->requests shows that the screen
            // did not even ask for one.
            picker->files = {photo("front.jpg")};
            runSync(screen->pick(true, QStringLiteral("front")));
            runSync(screen->submit());
            EXPECT_TRUE(picker->requests.isEmpty());
            EXPECT_EQ(backend->count("POST", "/expansion/verification"), 0);
            EXPECT_FALSE(screen->error());
        }
        navigator.popToFirst();
    }
}

// r1 is shown at revision 3 because it is approved. Of the notices, n1 names r1 with that
// revision, n2 names r1 but has no revision and says pending, and n3 names r2. Only n1 may be
// marked as read.
TEST_F(AccountVerificationScreenTest, TheShownRequestsNoticesAreAcknowledgedOnceTheScreenIsOnTop)
{
    requests = {request("r1", "student", "approved", 3), request("r2", "student", "rejected", 1)};
    // The revision in a notice is the string "3" while the request holds the number 3, and the two
    // still have to match.
    notices = {QJsonObject{{"id", "n1"}, {"data", QJsonObject{{"id", "r1"}, {"revision", "3"}}}},
               QJsonObject{{"id", "n2"}, {"data", QJsonObject{{"id", "r1"}, {"status", "pending"}}}},
               QJsonObject{{"id", "n3"}, {"data", QJsonObject{{"id", "r2"}}}}};
    open();
    // open returns when the load ends, and the acknowledgement may follow later, so it is waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return backend->count("PUT", "/social/notifications/verification/read") == 1; }));
    EXPECT_EQ(backend->requestsTo("PUT", "/social/notifications/verification/read")[0].json(),
              QJsonObject({{"ids", QJsonArray{"n1"}}}));
}

TEST_F(AccountVerificationScreenTest, SignOutIsOfferedByTheGateInPlaceOfBack)
{
    int signOuts = 0;
    open({}, [&signOuts]() -> QCoro::Task<> {
        ++signOuts;
        co_return;
    });
    QPushButton *signOut = findNamed<QPushButton>(screen, "signOutButton");
    ASSERT_TRUE(signOut);
    signOut->click();
    // Checked with no wait in between, so the callback has to start within the click itself.
    EXPECT_EQ(signOuts, 1);
}

TEST_F(AccountVerificationScreenTest, NeedHelpOpensTheSignInHelpDialog)
{
    open();
    QPushButton *help = findNamed<QPushButton>(screen, "needHelpButton");
    ASSERT_TRUE(help);
    help->click();
    // The dialog is searched for below the navigator, not the screen, and may appear after the
    // click returns.
    EXPECT_TRUE(waitUntil([&] { return navigator.findChild<AuthHelpDialog *>() != nullptr; }));
}
