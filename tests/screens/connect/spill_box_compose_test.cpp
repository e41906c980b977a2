/*
 * Tests writing to a SpillBox: the composer that posts a question or answers one, the card that
 * shows a question in a channel, and the label that names the question a post replies to. Composer
 * tests push the page, type, send, and compare the recorded POST with the page's result and the
 * snack bar. Card tests feed in update data and read the labels; one follows a member from the
 * card through the composer to the request. The fixture's `sendFailure` and `holdSends` decide how
 * a send ends and must be set before the send button is pressed.
 */
#include <QTest>

#include "app/screens/connect/spill_box_prompt.h"
#include "app/screens/connect/spill_box_reply_reference.h"
#include "app/config/campus_palette.h"
#include "app/widgets/icon_badge.h"
#include <QVBoxLayout>
#include "engine/app_bar.h"
#include "engine/theme/theme_scope.h"
#include "tests/screens/connect/spill_box_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

class SpillBoxComposeTest : public SpillBoxTest {
protected:
    // Without a prompt id the composer creates a question; with one it answers that prompt, and
    // `question` is the text shown above the field. The push result is kept in `composerResult`,
    // which is done only once the page has closed.
    SpillBoxComposeScreen *openComposer(std::optional<QString> promptId, bool questionMode,
                                        std::optional<QString> question = std::nullopt)
    {
        composer = new SpillBoxComposeScreen(api, kSpillChannel, promptId, question, questionMode);
        composerResult = std::make_unique<Pending<QVariant>>(navigator->push(composer, "SpillBoxComposeScreen"));
        runPostedEvents();
        return composer;
    }
    // Counts every POST whatever its path, so a send to the wrong address is noticed too. Requests
    // by other methods are left out.
    QList<RecordedRequest> sends() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : backend->requests())
            if (request.method == "POST")
                found << request;
        return found;
    }

    // Becomes null once the closed page is deleted, so anything needed after a send must be read
    // from it beforehand.
    QPointer<SpillBoxComposeScreen> composer;
    std::unique_ptr<Pending<QVariant>> composerResult;
};

TEST_F(SpillBoxComposeTest, FourFormsTheirTextsLimitsAndRequests)
{
    struct Case {
        const char *name;
        std::optional<QString> promptId;
        bool questionMode;
        QString title, lead, label, hint, button;
        int limit;
        QString path;
        QJsonObject body; // without the client id
        QString sent;
    };
    const QString question = "What should we build next?";
    // The prompt id chooses between creating and answering, the mode changes the wording. Creating
    // allows 500 characters and answering 2000. The mode travels in the body only when a question
    // is created in question mode; an answer has the same path and body in both modes.
    const QList<Case> cases = {
        {"creating, SpillBox mode", std::nullopt, false, "Create SpillBox",
         "Ask your channel a question and receive anonymous replies in SpillBox.", "Your question",
         QString::fromUtf8("Ask your channel a question…"), "Post question", 500, "/social/channels/ch-1/spillbox/prompts",
         QJsonObject{{"question", "Line one\n\nline two"}}, "SpillBox question posted."},
        {"creating, question mode", std::nullopt, true, "Ask a question",
         "Ask your channel a question. Responses are private to admins until you reply and share one.", "Your question",
         QString::fromUtf8("Ask your channel a question…"), "Post question", 500, "/social/channels/ch-1/spillbox/prompts",
         QJsonObject{{"question", "Line one\n\nline two"}, {"mode", "question"}}, "Question posted."},
        {"answering, SpillBox mode", QString("p-1"), false, "Send a spill", QString::fromUtf8("Your username and photo won’t be shown."),
         "Your spill", QString::fromUtf8("Write what you want to share…"), "Send anonymously", 2000,
         "/social/channels/ch-1/spillbox/prompts/p-1/spills", QJsonObject{{"body", "Line one\n\nline two"}},
         "Sent to SpillBox. The admin will review your spill."},
        {"answering, question mode", QString("p-1"), true, "Respond",
         "Channel admins can see your username, photo and response. If an admin shares your response, your identity "
         "stays hidden from other viewers.",
         "Your response", QString::fromUtf8("Write what you want to share…"), "Send response", 2000,
         "/social/channels/ch-1/spillbox/prompts/p-1/spills", QJsonObject{{"body", "Line one\n\nline two"}},
         "Response sent to channel admins."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists start empty in each round, because below exactly one POST is expected and the
        // first snack bar text is taken as this round's.
        backend->clearRequests();
        snacks.clear();
        openComposer(c.promptId, c.questionMode, c.promptId ? std::optional<QString>(question) : std::nullopt);
        EXPECT_EQ(composer->findChild<AppBar *>()->title(), c.title);
        EXPECT_EQ(composer->leadText()->text(), c.lead);
        EXPECT_EQ(composer->questionText() != nullptr, c.promptId.has_value());
        if (composer->questionText())
            EXPECT_EQ(composer->questionText()->text(), question);
        EXPECT_EQ(composer->fieldLabelText(), c.label);
        EXPECT_EQ(composer->field()->placeholderText(), c.hint);
        EXPECT_EQ(composer->sendButton()->text(), c.button);
        EXPECT_EQ(composer->limit(), c.limit);

        // Only blanks: nothing to send.
        composer->field()->setPlainText("  \n\t ");
        EXPECT_FALSE(composer->sendButton()->isEnabled());
        // The field keeps no more than its limit.
        composer->field()->setPlainText(QString(c.limit + 1, QChar('x')));
        EXPECT_EQ(composer->field()->toPlainText().size(), c.limit);
        EXPECT_EQ(composer->counterText()->text(), QStringLiteral("%1/%1").arg(c.limit));

        // Outer blanks and line breaks go, inner ones stay.
        composer->field()->setPlainText("  \n Line one\n\nline two \n ");
        ASSERT_TRUE(composer->sendButton()->isEnabled());
        // Read before the click, because a successful send closes the composer.
        const QString clientId = composer->clientId();
        composer->sendButton()->click();
        ASSERT_TRUE(composerResult->waitDone());
        // A result of true tells the page below that something was sent; leaving without sending
        // gives an invalid QVariant instead.
        EXPECT_EQ(composerResult->get(), QVariant(true));
        const QList<RecordedRequest> sent = sends();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].path, c.path);
        QJsonObject expected = c.body;
        expected.insert("clientId", clientId);
        EXPECT_EQ(sent[0].json().toObject(), expected);
        // The confirmation shows on the page below.
        ASSERT_TRUE(waitUntil([&] { return !snacks.isEmpty(); }));
        EXPECT_EQ(snacks.first(), c.sent);
        EXPECT_EQ(navigator->topRoute(), opener.data());
        navigator->snackBars()->hideCurrent();
    }
}

TEST_F(SpillBoxComposeTest, AFailureKeepsTheTextAndRetriesWithTheSameClientId)
{
    // The refusal has to leave the page open with its text, an error line and a working button, so
    // the writer loses nothing.
    sendFailure = FakeReply::error(422, "VALIDATION", "The SpillBox is closed");
    openComposer(QString("p-1"), false, QString("Anything?"));
    composer->field()->setPlainText("my spill");
    composer->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return composer->errorText().has_value(); }));
    EXPECT_FALSE(composer->isBusy());
    EXPECT_TRUE(composer->errorLabel()->isVisibleTo(composer));
    // Only the start is compared, which leaves room for details after the server's message.
    EXPECT_TRUE(composer->errorLabel()->text().startsWith("The SpillBox is closed")) << composer->errorLabel()->text().toStdString();
    EXPECT_EQ(composer->field()->toPlainText(), "my spill");
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    EXPECT_FALSE(composerResult->isDone());

    // From here on the server accepts. The second click sends the same text without any typing in
    // between.
    sendFailure.reset();
    composer->sendButton()->click();
    ASSERT_TRUE(composerResult->waitDone());
    const QList<RecordedRequest> sent = sends();
    ASSERT_EQ(sent.size(), 2);
    // The repeated id lets a server recognise the second request as the same message and not a new
    // one.
    EXPECT_EQ(sent[0].json().toObject().value("clientId"), sent[1].json().toObject().value("clientId"));
    // Two missing ids would also compare equal above, so the id must be shown to exist.
    EXPECT_FALSE(sent[0].json().toObject().value("clientId").toString().isEmpty());
}

TEST_F(SpillBoxComposeTest, BackIsRefusedWhileSendingAndAllowedAfter)
{
    // The reply is held so that the sending state can be looked at. It is a failure because a
    // success would close the page, and leaving it by hand afterwards could not be tested.
    holdSends = true;
    sendFailure = FakeReply::error(500, "SERVER", "Try later");
    openComposer(std::nullopt, true);
    composer->field()->setPlainText("Which lab should open on Sundays?");
    composer->sendButton()->click();
    ASSERT_TRUE(backend->waitForRequests(1));
    // The request has arrived and its reply is being held, so the composer is surely in the middle
    // of sending.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(composer->isBusy());
    EXPECT_EQ(composer->sendButton()->text(), QString::fromUtf8("Sending…"));
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    EXPECT_FALSE(composer->field()->isEnabled());
    // A second press sends nothing more.
    runSync(QCoro::Task<>([](SpillBoxComposeScreen *screen) -> QCoro::Task<> { co_await screen->send(); }(composer)));
    // maybePop() asks the page first and returns false when it refuses.
    EXPECT_FALSE(runSync(navigator->maybePop()));
    EXPECT_EQ(navigator->topRoute(), composer.data());

    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !composer->isBusy(); }));
    // Counted only after the release and the end of the sending state, so a second request that
    // had been waiting would show up here.
    EXPECT_EQ(sends().size(), 1);
    EXPECT_TRUE(runSync(navigator->maybePop()));
    ASSERT_TRUE(composerResult->waitDone());
    EXPECT_FALSE(composerResult->get().isValid()); // left without sending: no result
}

// ---- Prompt card and reply label ----

class SpillBoxPromptTest : public SpillBoxTest {
protected:
    // Starts from an update with prompt id, body and question, then applies the changes in order.
    // An undefined value removes the key, while QJsonValue::Null keeps it with a null value; the
    // tests need both, because a field may be absent or null.
    static QJsonObject update(QList<QPair<QString, QJsonValue>> keys)
    {
        QJsonObject map{{"spillboxPromptId", "p-9"}, {"body", "Body text"}, {"spillboxQuestion", "Best study spot?"}};
        for (const auto &key : keys) {
            if (key.second.isUndefined())
                map.remove(key.first);
            else
                map.insert(key.first, key.second);
        }
        return map;
    }
};

TEST_F(SpillBoxPromptTest, ViewerAcceptingAndModeChooseTheCard)
{
    struct Case {
        const char *name;
        QJsonObject update;
        bool admin;
        QString title, hint, button;
        bool enabled;
        bool closed;
        bool badge;
    };
    // The SpillBox is open only if `spillboxAccepting` is the boolean true; false, null, "yes" and
    // a missing key all mean closed. Closing disables a member's button but not an admin's, who
    // can still read what came in. The badge needs an admin and a count above zero: 3 and 2 show
    // it, 0 and null do not, and a member never sees it, even with 5 pending.
    const QList<Case> cases = {
        {"admin, open, SpillBox", update({{"spillboxAccepting", true}, {"spillboxPendingCount", 3}}), true, "SpillBox",
         "Spill anonymously.", "Open SpillBox", true, false, true},
        {"admin, closed, question", update({{"spillboxMode", "question"}, {"spillboxPendingCount", 2}}), true, "Question",
         "Your response is visible only to channel admins.", "View responses", true, true, true},
        {"admin, no pending", update({{"spillboxAccepting", true}, {"spillboxPendingCount", 0}}), true, "SpillBox",
         "Spill anonymously.", "Open SpillBox", true, false, false},
        {"admin, null pending", update({{"spillboxAccepting", true}, {"spillboxPendingCount", QJsonValue::Null}}), true,
         "SpillBox", "Spill anonymously.", "Open SpillBox", true, false, false},
        {"member, open, SpillBox", update({{"spillboxAccepting", true}, {"spillboxPendingCount", 5}}), false, "SpillBox",
         "Spill anonymously.", "Send a spill", true, false, false},
        {"member, open, question", update({{"spillboxAccepting", true}, {"spillboxMode", "question"}}), false, "Question",
         "Your response is visible only to channel admins.", "Respond", true, false, false},
        {"member, closed, SpillBox", update({{"spillboxAccepting", false}}), false, "SpillBox", "Spill anonymously.",
         "SpillBox closed", false, true, false},
        {"member, accepting null, question", update({{"spillboxAccepting", QJsonValue::Null}, {"spillboxMode", "question"}}),
         false, "Question", "Your response is visible only to channel admins.", "Responses closed", false, true, false},
        {"member, accepting not a boolean", update({{"spillboxAccepting", "yes"}}), false, "SpillBox", "Spill anonymously.",
         "SpillBox closed", false, true, false},
        {"another mode counts as SpillBox", update({{"spillboxAccepting", true}, {"spillboxMode", "poll"}}), false, "SpillBox",
         "Spill anonymously.", "Send a spill", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int opened = 0;
        SpillBoxPrompt card(api, kSpillChannel, c.update, c.admin, [&opened] { ++opened; });
        EXPECT_EQ(card.titleLabel()->text(), c.title);
        EXPECT_EQ(card.hintLabel()->text(), c.hint);
        EXPECT_EQ(card.button()->text(), c.button);
        EXPECT_EQ(card.button()->isEnabled(), c.enabled);
        // The "Closed" label is not created at all while the box is open, so a null pointer is the
        // expected answer there.
        EXPECT_EQ(card.closedLabel() != nullptr, c.closed);
        if (card.closedLabel())
            EXPECT_EQ(card.closedLabel()->text(), "Closed");
        EXPECT_EQ(card.headerIcon()->isBadgeShown(), c.badge);
        EXPECT_EQ(card.questionLabel()->text(), "Best study spot?");
        card.button()->click();
        // The callback is the admin's way in. A member's click must not call it: an enabled button
        // leads to the composer instead, and a disabled one ignores click().
        EXPECT_EQ(opened, c.admin ? 1 : 0);
    }
}

TEST_F(SpillBoxPromptTest, AccentIsThePrimaryColourElseTheHouseVioletOfTheBrightness)
{
    MaterialTheme theme = ThemeScope::appTheme();
    EXPECT_EQ(SpillBoxPrompt::accentColor(theme), theme.scheme.primary);
    // Changes only this local theme, not the app's. A primary colour of 0 counts as not set, and
    // the accent then falls back to the lighter violet 0xFFB6A5F1 in a dark theme or the deeper
    // 0xFF4F3E94 in a light one.
    theme.scheme.primary = 0;
    EXPECT_EQ(SpillBoxPrompt::accentColor(theme), CampusPalette::fromTheme(theme).isDark ? 0xFFB6A5F1u : 0xFF4F3E94u);
}

TEST_F(SpillBoxPromptTest, AMemberAnswersANullQuestionWithTheUpdatesBody)
{
    // The question key is present but null, so the card has to fall back to the update's body, and
    // the composer it opens must show the same text.
    auto *card = new SpillBoxPrompt(api, kSpillChannel,
                                    update({{"spillboxQuestion", QJsonValue::Null}, {"spillboxAccepting", true},
                                            {"spillboxMode", "question"}}),
                                    false, [] {});
    // The card is pushed as a page of its own, so that its button has a navigator to open the
    // composer on.
    pushes.emplace_back(navigator->push(card, "channel"));
    EXPECT_EQ(card->questionLabel()->text(), "Body text");
    card->button()->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SpillBoxComposeScreen *>(navigator->topRoute()) != nullptr; }));
    auto *opened = qobject_cast<SpillBoxComposeScreen *>(navigator->topRoute());
    EXPECT_FALSE(opened->creating());
    EXPECT_TRUE(opened->questionMode());
    EXPECT_EQ(opened->questionText()->text(), "Body text");
    opened->field()->setPlainText("The library's third floor");
    opened->sendButton()->click();
    // The composer closes itself after a successful send, which puts the card back on top. The
    // POST has been answered by then, so it can be counted without another wait.
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == card; }));
    const QList<RecordedRequest> sent = backend->requestsTo("POST", "/social/channels/ch-1/spillbox/prompts/p-9/spills");
    ASSERT_EQ(sent.size(), 1);
}

TEST_F(SpillBoxPromptTest, ReplyLabelNamesTheModeAndOpensOnTap)
{
    struct Case {
        QJsonValue mode;
        QString caption;
    };
    // Only "question" changes the caption; without a mode the reply counts as one to a SpillBox.
    for (const Case &c : {Case{"question", "Reply to question"}, Case{"spillbox", "Reply to SpillBox"},
                          Case{QJsonValue::Undefined, "Reply to SpillBox"}}) {
        QJsonObject published{{"spillboxReplyPromptId", "p-1"}, {"spillboxReplyQuestion", "Best study spot?"}};
        if (!c.mode.isUndefined())
            published.insert("spillboxReplyMode", c.mode);
        int opened = 0;
        SpillBoxReplyReference label(published, [&opened] { ++opened; });
        // The label is never shown and so gets no size from a layout. This makes sure that the
        // click at (20, 20) lands inside it.
        label.resize(400, 80);
        EXPECT_EQ(label.captionLabel()->text(), c.caption);
        EXPECT_EQ(label.questionLabel()->text(), "Best study spot?");
        QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(opened, 1);
    }
    // Both the prompt id and the question are needed, since a reply that lacks either cannot be
    // labelled.
    EXPECT_TRUE(SpillBoxReplyReference::appliesTo(QJsonObject{{"spillboxReplyPromptId", "p"}, {"spillboxReplyQuestion", "q"}}));
    EXPECT_FALSE(SpillBoxReplyReference::appliesTo(QJsonObject{{"spillboxReplyQuestion", "q"}}));
    EXPECT_FALSE(SpillBoxReplyReference::appliesTo(QJsonObject{{"spillboxReplyPromptId", "p"}}));
}

TEST_F(SpillBoxPromptTest, ScreenshotsOfCardAndComposerLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (int width : {1280, 800}) {
            // Adding the widgets to the layout makes them children of `page`, which deletes them
            // at the end of each round.
            QWidget page;
            auto *column = new QVBoxLayout(&page);
            column->setContentsMargins(24, 24, 24, 24);
            column->setSpacing(24);
            column->addWidget(new SpillBoxPrompt(api, kSpillChannel,
                                                 update({{"spillboxAccepting", true}, {"spillboxPendingCount", 3}}), true, [] {}));
            column->addWidget(new SpillBoxPrompt(api, kSpillChannel, update({{"spillboxMode", "question"}}), false, [] {}));
            column->addWidget(new SpillBoxReplyReference(
                QJsonObject{{"spillboxReplyPromptId", "p-1"}, {"spillboxReplyQuestion", "Best study spot?"},
                            {"spillboxReplyMode", "question"}},
                [] {}));
            // Takes up the height that is left over, so the three widgets keep their natural size
            // at the top instead of being stretched to fill 640 pixels.
            column->addStretch(1);
            EXPECT_FALSE(saveScreenshot(&page, QStringLiteral("spillbox_prompt_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        QSize(width, 640))
                             .isEmpty());
            // Stands alone without a navigator, which is enough because it is only drawn and
            // nothing is sent.
            SpillBoxComposeScreen compose(api, kSpillChannel, QString("p-1"), QString("Best study spot on campus?"), true);
            compose.field()->setPlainText("The library's third floor, by the windows.");
            EXPECT_FALSE(saveScreenshot(&compose, QStringLiteral("spillbox_composer_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        QSize(width, 720))
                             .isEmpty());
        }
    }
}

} // namespace
} // namespace nestova::test
