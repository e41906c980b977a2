/*
 * Tests for how a conversation is opened and what it shows: the text the composer starts with,
 * starting one from another page, sharing a location, and the rows with their delivery states. The
 * fake backend answers the request that starts a conversation, and the navigator's top route tells
 * which page or dialog is showing. Several calls under test finish only when the page they opened
 * closes, so the tests keep them pending, act on the page, and collect them afterwards. Held
 * replies and held syncs freeze a step so that the state in between can be checked.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTextDocument>

#include "app/screens/chat/conversation_view.h"
#include "app/screens/chat/dm_composer.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/timeline_view.h"
#include "app/screens/chat/open_direct_message.h"
#include "app/screens/chat/share_location_screen.h"
#include "app/utils/chat_location.h"
#include "app/utils/listing_marker.h"
#include "tests/screens/chat/conversation_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

const QString kOpenedListingId = QStringLiteral("0b7c6a1e-2f3d-4e5a-9b8c-7d6e5f4a3b2c");

class OpenConversationTest : public ConversationTest {
protected:
    void SetUp() override
    {
        ConversationTest::SetUp();
        // The id is "c1" for whatever recipient is asked, so opening the same person twice leads
        // to the same conversation.
        backend->on("POST", "/social/conversations", [this](const RecordedRequest &request) {
            const QString recipient = request.json().toObject().value("recipientId").toString();
            return FakeReply::json(QJsonObject{
                {"conversation", QJsonObject{{"id", "c1"}, {"otherUser", QJsonObject{{"id", recipient}, {"username", "ada"}}}}}});
        });
        pages.insert("", messagesPage({chatMessage("m1", 1)}));
    }
    ConversationScreen *topConversation() const { return qobject_cast<ConversationScreen *>(navigator->topRoute()); }
    // Returns a null string while no error dialog is on top, which is what the tests poll for. The
    // label's text is read as HTML and flattened, so the comparison sees only the words.
    QString errorDialogText() const
    {
        QWidget *top = navigator->topRoute();
        auto *label = top ? top->findChild<QLabel *>(QStringLiteral("appErrorMessage")) : nullptr;
        if (!label)
            return QString();
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }
};

TEST_F(OpenConversationTest, TheComposerStartsWithTheEnquiryOrTheListingsQuestion)
{
    // An unset optional differs from an empty text: it means that the caller passed no listing or
    // no enquiry at all.
    struct Case {
        const char *name;
        std::optional<QString> listing;
        std::optional<QString> enquiry;
        QString composer;
    };
    const QString marker = listingMessage("stay", kOpenedListingId);
    const Case cases[] = {
        {"an enquiry without a listing", std::nullopt, QStringLiteral("Is parking included?"), "Is parking included?"},
        {"a listing without an enquiry", marker, std::nullopt, listingEnquiryText("stay")},
        {"both: the enquiry wins", marker, QStringLiteral("Hello"), "Hello"},
        {"a listing that is no marker", QStringLiteral("[[nestova:car:1]]"), std::nullopt, ""},
        {"neither", std::nullopt, std::nullopt, ""},
    };
    for (const Case &c : cases) {
        open(directChat(), ConversationScreen::Options{{}, {}, c.listing, c.enquiry});
        EXPECT_EQ(screen->composerText(), c.composer) << c.name;
        // The listing is kept as it was given, even the one that is no marker and therefore puts
        // no question into the composer.
        EXPECT_EQ(screen->pendingListing(), c.listing) << c.name;
        ASSERT_NE(screen->view(), nullptr);
        EXPECT_EQ(screen->view()->composerDocument()->toPlainText(), c.composer) << c.name;
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
}

TEST_F(OpenConversationTest, OpeningADirectMessageStartsOrReopensTheConversation)
{
    // The second round repeats the call after the page has closed, and sends a start request of
    // its own.
    for (int time = 0; time < 2; ++time) {
        Pending<void> opening(openDirectMessage(opener, api, kOtherUser, std::nullopt, QStringLiteral("Still free?")));
        ASSERT_TRUE(waitUntil([&] { return topConversation() != nullptr; }));
        screen = topConversation();
        EXPECT_EQ(screen->id(), "c1");
        EXPECT_EQ(screen->composerText(), "Still free?");
        EXPECT_EQ(screen->tasks(), BackgroundTaskService::shared()) << "the app's background sender";
        settleLoad();
        EXPECT_FALSE(opening.isDone()) << "it completes when the page closes";
        // The pop has to come before get(), because the pending call ends only when the page
        // closes.
        navigator->pop();
        opening.get();
    }
    const QList<RecordedRequest> starts = backend->requestsTo("POST", "/social/conversations");
    ASSERT_EQ(starts.size(), 2);
    for (const RecordedRequest &request : starts)
        EXPECT_EQ(request.json(), (QJsonObject{{"recipientId", kOtherUser}}));
}

TEST_F(OpenConversationTest, AFailureShowsOneErrorAndAGoneCallerOpensNothing)
{
    backend->on("POST", "/social/conversations", FakeReply::error(404, "USER_NOT_FOUND", "This user is not available"));
    Pending<void> failing(openDirectMessage(opener, api, kOtherUser));
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isNull(); }));
    EXPECT_EQ(errorDialogText(), "This user is not available (USER_NOT_FOUND, HTTP 404)");
    EXPECT_EQ(navigator->depth(), 2) << "the opener and the dialog";
    // Closing the dialog lets the failed call finish, so this too comes before get().
    navigator->pop();
    failing.get();

    // The caller's page goes before the server answers: nothing is pushed, nothing is shown.
    backend->on("POST", "/social/conversations", FakeReply::json(QJsonObject{{"conversation", directChat()}}).held());
    // A separate page is the caller here, so that it can go while the opener stays as the route to
    // return to.
    auto *caller = new QWidget;
    pushes.emplace_back(navigator->push(caller, "caller"));
    Pending<void> leaving(openDirectMessage(caller, api, kOtherUser));
    // The request must have reached the backend before the pop; only then does the caller vanish
    // between question and answer.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    navigator->pop();
    backend->releaseAll();
    leaving.get();
    EXPECT_EQ(navigator->topRoute(), opener);
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(OpenConversationTest, ALocationIsSentWithoutTheReplyWhichStays)
{
    // With the sync held, the message stays in the queue, where its body and reply id can be read.
    holdSync(true);
    open();
    screen->setReplyTarget(screen->messages().at(0));
    Pending<void> sharing(screen->shareLocation());
    ShareLocationScreen *page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = qobject_cast<ShareLocationScreen *>(navigator->topRoute())) != nullptr; }));
    EXPECT_FALSE(page->sendButton()->isEnabled());
    page->choose(LatLng{-17.8252, 31.0335});
    // Coordinates are shown with six decimals, so -17.8252 becomes -17.825200.
    EXPECT_EQ(page->coordinates()->text(), "-17.825200, 31.033500");
    ASSERT_TRUE(page->sendButton()->isEnabled());
    page->sendButton()->click();
    sharing.get();
    ASSERT_EQ(queued().size(), 1);
    EXPECT_EQ(queued().at(0).value("body"), chatLocationMessage(LatLng{-17.8252, 31.0335}));
    // The reply target was set before sharing, yet the queued message carries an explicit null for
    // it.
    EXPECT_EQ(queued().at(0).value("replyToId"), QJsonValue::Null);
    EXPECT_TRUE(screen->replyTarget()) << "the reply card stays";
    EXPECT_FALSE(screen->sending());

    // Going back sends nothing.
    Pending<void> leaving(screen->shareLocation());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ShareLocationScreen *>(navigator->topRoute()) != nullptr; }));
    navigator->pop();
    leaving.get();
    // Still the one message from the first share.
    EXPECT_EQ(queued().size(), 1);
}

TEST_F(OpenConversationTest, TheViewShowsRowsStatesAndTheFailure)
{
    QJsonObject mine = chatMessage("m2", 2, kUser, "On my way");
    // The receipt reaches sequence 2, which is the number of the user's own message m2, so that
    // row reports "read".
    pages.insert("", messagesPage({chatMessage("m1", 1, kOtherUser, "Where are you?"), mine},
                                  {{"receipts", QJsonObject{{"last_read_sequence", 2}}}}));
    open();
    ConversationView *view = screen->view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->source()->count(), 2);
    EXPECT_EQ(view->source()->row(1).deliveryStatus, "read");
    view->composerDocument()->setPlainText("typed");
    EXPECT_EQ(screen->composerText(), "typed");
    // Without this the new message could move on from "queued" before the check.
    holdSync(true);
    view->composer()->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->sending() && view->source()->count() == 3; }));
    EXPECT_EQ(view->source()->row(2).deliveryStatus, "queued");
    // The composer is emptied as soon as the message is queued, without waiting for its delivery.
    EXPECT_EQ(view->composerDocument()->toPlainText(), "");

    // The next load loses its connection. The failure is shown, while the two loaded rows and the
    // queued one remain.
    pageFailure = FakeReply::drop();
    runSync(screen->load());
    EXPECT_FALSE(view->failure()->isHidden());
    EXPECT_EQ(view->failure()->message(), error());
    EXPECT_EQ(view->source()->count(), 3) << "the rows stay";
}

} // namespace
} // namespace nestova::test
