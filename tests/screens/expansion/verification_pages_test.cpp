/*
 * Tests the pages that show verification requests, from the generic remote page that fetches and
 * acknowledges a document to the list, the detail with its upload sheets, and the badges. A
 * typical test assigns the fixture's JSON, pushes a page, waits until it has a document or a
 * failure, and then reads the visible cards, texts and buttons. The acknowledgement tests use a
 * small page whose documents carry a running number, so the list of acknowledged numbers shows
 * which fetches counted and in what order. Results arrive through the event loop, so expected
 * changes are awaited, and checks that nothing happened come after a few extra turns.
 */
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/screens/expansion/account_verification_screen.h"
#include "app/screens/expansion/feature_page.h"
#include "app/screens/expansion/remote_page.h"
#include "app/screens/expansion/verification_evidence_sheet.h"
#include "app/screens/expansion/verification_screen.h"
#include "app/services/business/expansion_requests.h"
#include "app/widgets/verification_badges.h"
#include "app/widgets/verified_account_card.h"
#include "engine/app_bar.h"
#include "engine/snack_bar_host.h"
#include "tests/screens/expansion/expansion_fixture.h"
#include "tests/support/log_capture.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// Builds one record as the server lists it. A null target stands for the account itself, a text
// for one listing or store. The decision_note key is left out, not sent empty, when there is no
// note.
QJsonObject requestWithStatement(const QString &id, const QString &kind, const QString &status, int revision = 1,
                    QJsonValue target = QJsonValue(QJsonValue::Null), const QString &note = QString())
{
    QJsonObject r{{"id", id}, {"kind", kind}, {"status", status}, {"revision", revision}, {"target_id", target},
                  {"statement", "Please review the attached documents."}};
    if (!note.isEmpty())
        r.insert("decision_note", note);
    return r;
}

class VerificationPagesTest : public ExpansionTest {
protected:
    // `fetch`, counted in `ended` once it has its document or its failure.
    static QCoro::Task<QJsonObject> counted(QCoro::Task<QJsonObject> fetch, std::shared_ptr<int> ended)
    {
        // The guard runs when the coroutine ends, by a return or by an exception, so a failed
        // fetch is counted as well. It holds the counter by shared pointer and therefore does not
        // depend on the fixture.
        const auto count = qScopeGuard([ended] { ++*ended; });
        co_return co_await std::move(fetch);
    }
    // A page that fetches GET /expansion/doc and records each acknowledged document's "n".
    RemotePage *openDocumentPage()
    {
        // A local copy lets the lambda below capture the shared list itself instead of the
        // fixture.
        auto acknowledged = this->acknowledged;
        auto page = new RemotePage(
            "Doc",
            [api = api, ended = fetchesEnded]() { return counted(expansion::call(api, "GET", "/doc"), ended); },
            [](const QJsonObject &document, std::function<void()>) {
                // One card showing the number is enough to give each document a visible body.
                return QList<QWidget *>{new InfoCard("n", QString::number(document["n"].toInt()))};
            },
            [acknowledged](QJsonObject document) -> QCoro::Task<> {
                // Appends in the order in which the page acknowledges, so the list shows both
                // which documents were acknowledged and when.
                acknowledged->append(document["n"].toInt());
                co_return;
            });
        // Held in a member so that the pending result outlives the page, which TearDown pops at
        // the latest.
        pushed.append(std::make_shared<Pending<QVariant>>(navigator.push(page)));
        return page;
    }
    // Runs the frames that follow a change (each may ask for another one).
    static void settle()
    {
        // Meant for checks that something did not happen: there is no event to wait for, so a few
        // turns give an unwanted change the chance to show itself.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Pushes a page and waits for its first answer. P needs document() and failure(), and a
    // failure ends the wait as well, so a returned page has not necessarily loaded. The wait is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    template<class P>
    P *openPage(P *page)
    {
        pushed.append(std::make_shared<Pending<QVariant>>(navigator.push(page)));
        EXPECT_TRUE(waitUntil([page] { return page->document() || page->failure(); }));
        // Clears out widgets that were replaced when the answer came, so that the lookups do not
        // find them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page;
    }
    // The cards come in the order in which findChildren meets them; the tests index into this list
    // as the order on the page.
    QList<InfoCard *> cards(QWidget *root) const
    {
        showPending();
        QList<InfoCard *> out;
        for (InfoCard *card : root->findChildren<InfoCard *>())
            if (card->isVisibleTo(root))
                out.append(card);
        return out;
    }
    // Waits until the top route is a sheet and returns the ChoiceSheet, which may be the route
    // itself or a child of it. When the wait runs out, a failure is recorded and null is returned,
    // so callers check the result before using it.
    ChoiceSheet *waitForSheet()
    {
        ChoiceSheet *sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            QWidget *top = navigator.topRouteKind() == Navigator::RouteKind::Sheet ? navigator.topRoute() : nullptr;
            sheet = top ? (qobject_cast<ChoiceSheet *>(top) ? qobject_cast<ChoiceSheet *>(top) : top->findChild<ChoiceSheet *>())
                        : nullptr;
            return sheet != nullptr;
        }));
        return sheet;
    }
    QStringList rowTexts(ChoiceSheet *sheet) const
    {
        QStringList out;
        for (QToolButton *row : sheet->rows())
            out << row->text();
        return out;
    }

    std::shared_ptr<QList<int>> acknowledged = std::make_shared<QList<int>>();
    // Fetches of the document page that have ended, with a document or a failure.
    std::shared_ptr<int> fetchesEnded = std::make_shared<int>(0);
    QList<std::shared_ptr<Pending<QVariant>>> pushed;
};

} // namespace

TEST_F(VerificationPagesTest, EachFetchIsAcknowledgedOnceAndACoveredPageWaitsUntilItIsOnTopAgain)
{
    // Numbers the fetches: the first document carries 1, the next 2, and so on. The handler refers
    // to this local, which lives as long as the test body.
    int n = 0;
    backend->on("GET", "/expansion/doc", [&n](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"n", ++n}}); });
    RemotePage *page = openDocumentPage();
    ASSERT_TRUE(waitUntil([&] { return acknowledged->size() == 1; }));
    EXPECT_EQ(*acknowledged, QList<int>{1});
    EXPECT_EQ(page->page()->appBar()->title(), "Doc");

    // Drawn again without a new fetch: nothing more.
    page->hide();
    page->show();
    settle();
    EXPECT_EQ(*acknowledged, QList<int>{1});

    // Covered by another page, a refresh is shown but not acknowledged...
    auto *cover = new QWidget;
    pushed.append(std::make_shared<Pending<QVariant>>(navigator.push(cover)));
    // Fetches document 2 while the page is covered. Waiting for the new number first makes sure
    // that the check after it is about a document that has really arrived.
    page->refresh();
    ASSERT_TRUE(waitUntil([&] { return page->document() && (*page->document())["n"] == 2; }));
    settle();
    EXPECT_EQ(*acknowledged, QList<int>{1});
    // ...until the page is on top again.
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return acknowledged->size() == 2; }));
    // Document 2 is acknowledged without another fetch; coming back on top is enough.
    EXPECT_EQ(*acknowledged, (QList<int>{1, 2}));

    // A dialog over the page counts as covering it too.
    Pending<QVariant> dialog(showDialog(page, new QLabel("over")));
    page->refresh();
    ASSERT_TRUE(waitUntil([&] { return (*page->document())["n"] == 3; }));
    settle();
    EXPECT_EQ(acknowledged->size(), 2);
    // Closes the dialog, not the page, so the waiting document 3 can now be acknowledged.
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return acknowledged->size() == 3; }));
}

TEST_F(VerificationPagesTest, RefreshPressedTwiceShowsAndAcknowledgesOnlyTheLastFetch)
{
    int n = 0;
    // The number is taken when the request is handled, before the reply is held back, so it
    // follows the order of the requests and not the order in which they are released.
    backend->on("GET", "/expansion/doc", [&n](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"n", ++n}}).held(); });
    RemotePage *page = openDocumentPage();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Lets the first fetch through, so that the page has document 1 to keep showing during the
    // refreshes.
    backend->release(0);
    ASSERT_TRUE(waitUntil([&] { return acknowledged->size() == 1; }));

    EXPECT_FALSE(page->isFetching());
    // Both calls happen without a turn of the event loop between them. Each still sends its own
    // request, which gives two held replies: index 0 with number 2 and index 1 with number 3.
    page->refresh();
    page->refresh();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    EXPECT_EQ((*page->document())["n"], 1) << "the previous document stays while fetching";
    EXPECT_TRUE(page->isFetching());
    backend->release(1); // the last fetch answers first
    ASSERT_TRUE(waitUntil([&] { return (*page->document())["n"] == 3; }));
    EXPECT_FALSE(page->isFetching()) << "the newest fetch is shown; the older one no longer counts";
    // Only the overtaken reply, number 2, is still held. Its late answer must not replace document
    // 3.
    backend->release(0);
    // Three ended fetches are the first one and the two refreshes. Without this wait the checks
    // below could run before the late answer has arrived and would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return *fetchesEnded == 3; })); // the overtaken fetch has its answer
    settle();
    EXPECT_EQ((*page->document())["n"], 3);
    EXPECT_FALSE(page->isFetching());
    // Number 2 is absent: an overtaken document is neither shown nor acknowledged.
    EXPECT_EQ(*acknowledged, (QList<int>{1, 3}));
}

TEST_F(VerificationPagesTest, AFailedFetchShowsItsDetailWithTryAgainAndIsNeverAcknowledged)
{
    backend->on("GET", "/expansion/doc", FakeReply::error(409, "BROKEN", "Something broke."));
    RemotePage *page = openDocumentPage();
    ASSERT_TRUE(waitUntil([&] { return page->failure() != nullptr; }));
    // Removes what the failure view has replaced, so that the button list below holds only what
    // the page now offers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(buttonTexts(page), QStringList{"Try again"});
    EXPECT_TRUE(texts(page).contains("Something broke. (BROKEN, HTTP 409)")) << texts(page).join(" | ").toStdString();
    settle();
    EXPECT_TRUE(acknowledged->isEmpty());

    // The route has to answer properly before the button is pressed, since the press starts a new
    // fetch at once.
    backend->on("GET", "/expansion/doc", FakeReply::json(QJsonObject{{"n", 7}}));
    findNamed<QPushButton>(page, "remotePageRetry")->click();
    ASSERT_TRUE(waitUntil([&] { return acknowledged->size() == 1; }));
    // Only the document from the retry is in the list; the failed attempt left no entry.
    EXPECT_EQ(*acknowledged, QList<int>{7});
}

TEST_F(VerificationPagesTest, TheListOffersVerificationUntilTheAccountItselfIsApproved)
{
    // Approved, but for the store store-9 and not for the account, so the page must still offer
    // verification and show no verified card.
    requests = {requestWithStatement("s1", "business", "approved", 1, "store-9")};
    auto *screen = openPage(new VerificationScreen(api));
    EXPECT_EQ(screen->page()->appBar()->title(), "Oskavi");
    EXPECT_TRUE(texts(screen).contains(VerificationScreen::kIntroText));
    EXPECT_TRUE(buttonTexts(screen).contains("Verify your account"));
    // A null name finds a card by its type alone.
    EXPECT_FALSE(findNamed<VerifiedAccountCard>(screen, QString()));
    QList<InfoCard *> rows = cards(screen);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->title(), "business verification");
    // The body is the status, a line break and the note; without a note the line break still
    // stands at the end.
    EXPECT_EQ(rows[0]->body(), "approved\n");
    navigator.pop();

    // The first record has no target, so the account itself is approved. That removes the button
    // even though a second request still needs information.
    requests = {requestWithStatement("a", "student", "approved"), requestWithStatement("r", "student", "needs_info", 1, QJsonValue::Null, "Blurry photo")};
    screen = openPage(new VerificationScreen(api));
    EXPECT_TRUE(findNamed<VerifiedAccountCard>(screen, QString()));
    EXPECT_FALSE(buttonTexts(screen).contains("Verify your account"));
    rows = cards(screen);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1]->title(), "student verification");
    // The underscore of the status is shown as a space, and the decision note follows on its own
    // line.
    EXPECT_EQ(rows[1]->body(), "needs info\nBlurry photo");

    // A card opens the request's detail.
    rows[1]->tap();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<VerificationDetail *>(navigator.topRoute()) != nullptr; }));
    EXPECT_EQ(qobject_cast<VerificationDetail *>(navigator.topRoute())->requestId(), "r");
    // Two pops: the detail that the card opened, then the list below it.
    navigator.pop();
    navigator.pop();

    requests = {};
    screen = openPage(new VerificationScreen(api));
    EXPECT_TRUE(texts(screen).contains("Your verification requests will appear here."));
}

TEST_F(VerificationPagesTest, VerifyYourAccountOpensTheFormAndRefreshesWhenItCloses)
{
    auto *screen = openPage(new VerificationScreen(api));
    // Taken after the list's first load, so the count further down covers only what the form and
    // the refresh add.
    const int lists = backend->count("GET", "/expansion/verification");
    findNamed<QPushButton>(screen, "verifyButton")->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<AccountVerificationScreen *>(navigator.topRoute()) != nullptr; }));
    auto *form = qobject_cast<AccountVerificationScreen *>(navigator.topRoute());
    // The kind comes from accountType in the user that /auth/me returned.
    EXPECT_EQ(form->kind(), "student");
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/expansion/verification") >= lists + 2; }))
        << "the form's own load, then the list's refresh";

    // Without the user nothing opens.
    backend->on("GET", "/auth/me", FakeReply::error(500, "DOWN", "Down"));
    QPushButton *verify = nullptr;
    // The list is refreshing after the form closed, and that may replace its button. The button is
    // therefore looked up again once the fetch is over, not kept from before.
    ASSERT_TRUE(waitUntil([&] {
        verify = screen->isFetching() ? nullptr : findNamed<QPushButton>(screen, "verifyButton");
        return verify != nullptr;
    }));
    // Has to exist before the click, so that the message logged by the failed opening is caught.
    LogCapture logs;
    verify->click();
    const int listsBefore = backend->count("GET", "/expansion/verification");
    // The first request was the successful opening above; the second is this one, which fails.
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/auth/me") == 2; }));
    // The log message marks the end of the failed attempt. Checking the top route earlier could
    // pass simply because the attempt was still under way.
    ASSERT_TRUE(waitUntil([&] { return logs.anyContains("verification page not opened"); }));
    settle();
    EXPECT_EQ(navigator.topRoute(), screen);
    EXPECT_EQ(backend->count("GET", "/expansion/verification"), listsBefore) << "nothing closed, so nothing to refresh";
}

TEST_F(VerificationPagesTest, PressingVerifyAgainWhileThePageOpensOpensItOnce)
{
    auto *screen = openPage(new VerificationScreen(api));
    settle();
    // The handler reads this flag on each request, so the user's record can be held back during
    // the two clicks and answered at once later on.
    bool hold = true;
    backend->on("GET", "/auth/me", [&](const RecordedRequest &) {
        FakeReply reply = FakeReply::json(QJsonObject{{"user", me}});
        return hold ? reply.held() : reply;
    });
    // Depth before the clicks; one opening must raise it by exactly one.
    const int depth = navigator.depth();
    QPushButton *verify = findNamed<QPushButton>(screen, "verifyButton");
    // Both clicks land before the event loop runs, so the second comes while the first opening is
    // still waiting for the user's record.
    verify->click();
    verify->click();
    // How many requests were sent is left open on purpose; what counts is the number of pages that
    // open.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() >= 1; }));
    // Switched off before the release, so that the later opening is not held as well.
    hold = false;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<AccountVerificationScreen *>(navigator.topRoute()) != nullptr; }));
    // Gives a second page time to appear before the depth is compared.
    settle();
    EXPECT_EQ(navigator.depth(), depth + 1);

    // Once the page has closed, the button opens it again.
    navigator.pop();
    // Closing the form makes the list refresh, so the test waits for that to end before it looks
    // the button up again.
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() == screen && !screen->isFetching(); }));
    verify = findNamed<QPushButton>(screen, "verifyButton");
    verify->click();
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<AccountVerificationScreen *>(navigator.topRoute()) != nullptr; }));
}

TEST_F(VerificationPagesTest, TheDetailOffersTheActionThatFitsItsStatus)
{
    struct Case {
        QJsonObject record;
        QStringList buttons;
        bool targetText;
    };
    // For a request about the account, pending offers the upload, rejected and needs_info offer
    // the update, and approved and suspended offer nothing. A request with a target gets the
    // explaining text and no button, whatever its status here: "t" is pending and "tn" needs
    // information.
    const Case cases[] = {
        {requestWithStatement("p", "student", "pending"), {"Upload evidence"}, false},
        {requestWithStatement("t", "landlord", "pending", 1, "stay-1"), {}, true},
        {requestWithStatement("r", "business", "rejected"), {"Update documents"}, false},
        {requestWithStatement("n", "business", "needs_info"), {"Update documents"}, false},
        {requestWithStatement("tn", "business", "needs_info", 1, "store-1"), {}, true},
        {requestWithStatement("a", "student", "approved"), {}, false},
        {requestWithStatement("s", "student", "suspended"), {}, false},
    };
    for (const Case &c : cases) {
        requests = {c.record};
        // The detail is fetched by id from the single record assigned just before, so each case
        // stands alone.
        auto *detail = openPage(new VerificationDetail(api, c.record["id"].toString()));
        QStringList buttons = buttonTexts(detail);
        EXPECT_EQ(buttons, c.buttons) << c.record["id"].toString().toStdString();
        EXPECT_EQ(texts(detail).contains(VerificationDetail::kTargetText), c.targetText) << c.record["id"].toString().toStdString();
        navigator.pop();
    }
}

TEST_F(VerificationPagesTest, TheDetailListsItsPrivateDocumentsAndHistory)
{
    requests = {requestWithStatement("a", "student", "approved", 2, QJsonValue::Null, "Clear photos")};
    // The second entry leaves out the side and has a date that cannot be parsed, to show what the
    // card falls back to.
    evidence["a"] = QJsonArray{QJsonObject{{"revision", 2}, {"document_side", "front"}, {"file_name", "id.jpg"},
                                           {"purge_after", "2026-03-05T08:07:00"}},
                               QJsonObject{{"revision", 2}, {"file_name", "extra.pdf"}, {"purge_after", "later"}}};
    history["a"] = QJsonArray{QJsonObject{{"action", "evidence_uploaded"}, {"created_at", "2026-01-02T09:30:00"}}};
    auto *detail = openPage(new VerificationDetail(api, "a"));
    EXPECT_EQ(detail->page()->appBar()->title(), "Verification request");
    const QList<InfoCard *> rows = cards(detail);
    // One card for the request, two for the documents and one for the history entry.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->title(), "student · approved");
    EXPECT_EQ(rows[0]->body(), "Please review the attached documents.\nClear photos\nVerified · No expiry");
    // The summary card opens nothing, unlike the cards in the list.
    EXPECT_FALSE(rows[0]->isTappable());
    EXPECT_EQ(rows[1]->title(), "front of student ID · id.jpg");
    // Day before month and without leading zeros, while the time keeps them: 2026-03-05T08:07:00
    // becomes 5/3/2026 08:07.
    EXPECT_EQ(rows[1]->body(), "Submission 2 · Removed after 5/3/2026 08:07");
    // Without a side the title is the file name alone, and the unreadable date below becomes a
    // dash.
    EXPECT_EQ(rows[2]->title(), "extra.pdf");
    EXPECT_EQ(rows[2]->body(), "Submission 2 · Removed after —");
    EXPECT_EQ(rows[3]->title(), "evidence uploaded");
    EXPECT_EQ(rows[3]->body(), "2/1/2026 09:30");
    // The anchored pattern keeps only the two headings, so the comparison also checks that the
    // documents come before the history.
    const QStringList headings = texts(detail).filter(QRegularExpression("^(Private documents|Request history)$"));
    EXPECT_EQ(headings, (QStringList{"Private documents", "Request history"}));
}

TEST_F(VerificationPagesTest, UploadEvidenceAsksAStudentForTheSideAndOffersOnlyImages)
{
    requests = {requestWithStatement("p", "student", "pending", 3)};
    auto *detail = openPage(new VerificationDetail(api, "p"));
    // Counted after the page has loaded, so the count at the end covers only the read before the
    // sheet and the refresh after the upload.
    const int fetches = backend->count("GET", "/expansion/verification/p");
    findNamed<QPushButton>(detail, "uploadButton")->click();
    ChoiceSheet *side = waitForSheet();
    ASSERT_TRUE(side);
    EXPECT_EQ(rowTexts(side), (QStringList{"Front of student ID", "Back of student ID"}));
    // The second row, the back of the card, which must turn up as documentSide in the upload.
    side->rows()[1]->click();
    ChoiceSheet *source = nullptr;
    // The first sheet may still be on top for a moment after the click, so the wait insists on a
    // different sheet that already has its rows.
    ASSERT_TRUE(waitUntil([&] {
        source = waitForSheet();
        return source && source != side && rowTexts(source).size() == 2 && rowTexts(source)[0] == "Choose from gallery";
    }));
    EXPECT_EQ(rowTexts(source), (QStringList{"Choose from gallery", "Browse image files"}));
    // The file dialog would give nothing, so the upload can only come from the gallery picker.
    dialogs->chosenPath = std::nullopt;
    picker->files = {photo("back.jpg", 10)};
    source->rows()[0]->click();
    ASSERT_TRUE(waitUntil([&] { return uploads().size() == 1; }));
    // The revision is the request's own, 3, and the content travels as Base64 of the ten bytes
    // from photo().
    EXPECT_EQ(uploads()[0].json(), QJsonObject({{"fileName", "back.jpg"},
                                                {"data", QString::fromLatin1(QByteArray(10, 'p').toBase64())},
                                                {"revision", 3},
                                                {"documentSide", "back"}}));
    ASSERT_TRUE(waitUntil([&] { return navigator.snackBars()->currentText() == "Document uploaded privately"; }));
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/expansion/verification/p") >= fetches + 2; }))
        << "the request is read before the side is asked, and the page refreshes after the upload";
}

TEST_F(VerificationPagesTest, UploadEvidenceForABusinessAsksNoSideAndOffersPdfFiles)
{
    requests = {requestWithStatement("b", "business", "pending", 2)};
    // Makes the very first upload fail, so this test covers the error path as well.
    failUploadAttempt = 1;
    auto *detail = openPage(new VerificationDetail(api, "b"));
    findNamed<QPushButton>(detail, "uploadButton")->click();
    // The first sheet already asks for the source: a business request has no sides to choose from.
    ChoiceSheet *source = waitForSheet();
    ASSERT_TRUE(source);
    EXPECT_EQ(rowTexts(source), (QStringList{"Choose from gallery", "Browse files (PDF or image)"}));
    QTemporaryDir dir;
    // Browsing hands over only a path, so a real file has to be there for the content to be read.
    // It is closed first so that its bytes are on disk.
    QFile file(dir.filePath("licence.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4");
    file.close();
    dialogs->chosenPath = file.fileName();
    source->rows()[1]->click();
    ASSERT_TRUE(waitUntil([&] { return uploads().size() == 1; }));
    // The same extensions that the row promises: PDF and the image types.
    EXPECT_EQ(dialogs->openRequests.last().extensions, (QStringList{"pdf", "jpg", "jpeg", "png"}));
    // There is no documentSide key at all. The data is the Base64 form of the eight bytes written
    // above.
    EXPECT_EQ(uploads()[0].json(), QJsonObject({{"fileName", "licence.pdf"}, {"data", "JVBERi0xLjQ="}, {"revision", 2}}));
    // The failed upload shows the error dialog; the page stays.
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Dialog; }));
    // filter() keeps texts that contain the message, so extra wording around it in the dialog does
    // not matter.
    EXPECT_FALSE(texts(navigator.topRoute()).filter("The upload did not finish.").isEmpty());
    navigator.pop();
    EXPECT_EQ(navigator.topRoute(), detail);
}

TEST_F(VerificationPagesTest, BadgesShowOneChipOnlyForAVerifiedAccount)
{
    struct Case {
        const char *what;
        FakeReply reply;
        std::optional<QString> target;
        const char *chip; // empty: none
    };
    // A badge without a target belongs to the account; one with a target belongs to that store
    // only. Only the first kind may produce the chip.
    const QJsonObject account{{"id", "b1"}, {"target_id", QJsonValue::Null}};
    const QJsonObject store{{"id", "b2"}, {"target_id", "store-1"}};
    // The asked target changes the wording only: with one the chip says owner, without one it says
    // account. In the third case the store badge even matches the asked target, and still no chip
    // appears.
    const Case cases[] = {
        {"account badge on a listing", FakeReply::json(QJsonObject{{"items", QJsonArray{store, account}}}), "stay-1", "Verified owner"},
        {"account badge on a profile", FakeReply::json(QJsonObject{{"items", QJsonArray{account}}}), std::nullopt, "Verified account"},
        {"only store badges", FakeReply::json(QJsonObject{{"items", QJsonArray{store}}}), "store-1", ""},
        {"no badges", FakeReply::json(QJsonObject{}), std::nullopt, ""},
        {"a failure", FakeReply::error(500, "DOWN", "Down"), std::nullopt, ""},
    };
    int built = 0;
    for (const Case &c : cases) {
        backend->on("GET", "/expansion/badges/*", c.reply);
        // The slash in the owner id is deliberate: it must be escaped, or it would split the path
        // into two segments.
        VerificationBadges badges(api, "owner/1", c.target);
        ++built;
        ASSERT_TRUE(waitUntil([&] { return !badges.isLoading(); })) << c.what;
        // An empty expected text means that there must be no chip and no space taken; an invalid
        // size hint counts as no space too.
        if (QString::fromLatin1(c.chip).isEmpty()) {
            EXPECT_EQ(badges.chip(), nullptr) << c.what;
            EXPECT_EQ(badges.sizeHint().width() <= 0 || badges.sizeHint().isEmpty(), true) << c.what;
        } else {
            ASSERT_NE(badges.chip(), nullptr) << c.what;
            EXPECT_EQ(badges.chip()->findChild<QLabel *>("verifiedChipText")->text(), QString::fromLatin1(c.chip));
            EXPECT_EQ(badges.chip()->toolTip(), VerificationBadges::kTooltip);
        }
    }
    // The requests pile up over all the cases, so their number equals the number of widgets built.
    const QList<RecordedRequest> asked = backend->requestsTo("GET", "/expansion/badges/*");
    EXPECT_EQ(asked.size(), built) << "each row asks again";
    // The raw path is compared because only there can the escaped slash, %2F, be told from a real
    // one.
    EXPECT_EQ(asked[0].rawPath, "/expansion/badges/owner%2F1");
}
