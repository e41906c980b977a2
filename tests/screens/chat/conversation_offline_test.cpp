/*
 * Types and reloads in a conversation whose server has stopped answering properly, and checks that
 * the page, its rows and the typed text survive. A gate on the fake backend replaces its replies
 * with dropped connections or errors. It is set only after open() has finished the first load, so
 * each page starts from one good row.
 */
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include "app/screens/chat/conversation_view.h"
#include "app/screens/chat/dm_composer.h"
#include "app/services/data/offline_queue_service.h"
#include "tests/screens/chat/conversation_fixture.h"

namespace nestova::test {
namespace {

// A conversation typed into from the keyboard while the server has gone away.
class ConversationOfflineTest : public ConversationTest {
protected:
    // Bodies of the conversation's queued text messages in queue order; tasks of other kinds are
    // left out.
    QStringList queuedBodies() const
    {
        QStringList out;
        for (const QueuedTask &task : queued())
            if (task.type() == TaskType::dmTextMessage)
                out << task.value("body").toString();
        return out;
    }
    // Types `text` and Return where the keyboard's focus is now, as a user does.
    void typeAndSend(const QString &text)
    {
        QWidget *focused = QApplication::focusWidget() ? QApplication::focusWidget() : navigator->window();
        QTest::keyClicks(focused, text);
        // The focus is looked up again, because the typing itself may have moved it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : navigator->window(), Qt::Key_Return);
    }
};

TEST_F(ConversationOfflineTest, TypingOnAfterASendWhileTheServerIsGoneStaysInThePage)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    navigator->show();
    // A widget has the keyboard focus only in an active window, so without this the field could
    // not be seen to hold it.
    QApplication::setActiveWindow(navigator.get());
    open();
    QPlainTextEdit *field = screen->view()->composer()->field();
    field->setFocus();
    // The server closes every connection from now on.
    backend->setGate([](const RecordedRequest &) { return std::optional<FakeReply>(FakeReply::drop()); });

    typeAndSend("one");
    ASSERT_TRUE(waitUntil([&] { return queuedBodies().contains("one") && !screen->sending(); }));
    // The sync's attempts fail meanwhile.
    ASSERT_TRUE(waitUntil([&] { return !tasks->sync()->isRunning(); }));
    EXPECT_EQ(QApplication::focusWidget(), field) << "the field kept the keyboard";

    // On a button the space would be a press, so this text also shows whether the focus had
    // strayed after the first send.
    typeAndSend("two words");
    ASSERT_FALSE(screen.isNull()) << "the page closed itself";
    EXPECT_EQ(navigator->topRoute(), screen.data());
    ASSERT_TRUE(waitUntil([&] { return queuedBodies().contains("two words") && !screen->sending(); }));
    EXPECT_EQ(queuedBodies(), (QStringList{"one", "two words"}));
}

TEST_F(ConversationOfflineTest, FailedLoadsAndAnUnknownSessionLeaveThePageAndTheTypedText)
{
    struct Case {
        const char *name;
        FakeReply reply;
    };
    const Case cases[] = {
        {"connections closed", FakeReply::drop()},
        {"a server error", FakeReply::error(503, "UNAVAILABLE", "Down for maintenance.")},
        {"a session the server no longer knows", FakeReply::error(401, "INVALID_TOKEN", "Sign in again.")},
        {"a conversation the server no longer shows", FakeReply::error(404, "NOT_FOUND", "Conversation not found.")},
    };
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lifts the previous case's gate so that the new page's first load succeeds.
        backend->setGate({});
        open();
        screen->setComposerText("half a thought");
        // A copy for the gate to own, whatever becomes of the case.
        const FakeReply reply = c.reply;
        backend->setGate([reply](const RecordedRequest &) { return std::optional<FakeReply>(reply); });
        screen->live();
        settleLoad();
        // Waiting for the error proves that the failed reply has reached the page before its
        // contents are checked.
        ASSERT_TRUE(waitUntil([&] { return screen->loadError().has_value(); }));
        EXPECT_EQ(navigator->topRoute(), screen.data());
        EXPECT_EQ(screen->composerText(), "half a thought");
        EXPECT_EQ(rowIds(), QStringList{"m1"}) << "the rows stay";
        // The page is closed and gone before the next round, so every case starts with a new one.
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
    backend->setGate({});
}

} // namespace
} // namespace nestova::test
