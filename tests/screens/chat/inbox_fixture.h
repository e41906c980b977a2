#pragma once

#include <QLineEdit>

#include "app/screens/chat/messages_screen.h"
#include "app/screens/chat/messages_screen_rows.h"
#include "app/services/data/chat_preferences.h"
#include "app/widgets/timeline_view.h"
#include "engine/snack_bar_host.h"
#include "tests/screens/chat/conversation_fixture.h"

namespace nestova::test {

inline QJsonObject inboxChat(const QString &id, const QString &username, const QJsonValue &displayName = QJsonValue::Undefined,
                             QJsonObject extra = {})
{
    QJsonObject other{{"id", "u-" + id}, {"username", username}};
    if (!displayName.isUndefined())
        other.insert("displayName", displayName);
    extra.insert("id", id);
    extra.insert("otherUser", other);
    return extra;
}

// The inbox over the fake backend: the conversation page's fixture (outbox, navigator, signed-in
// kUser) with the background sender as the app's, and a server list served from `server`.
class InboxTest : public ConversationTest {
protected:
    void SetUp() override
    {
        ConversationTest::SetUp();
        AppInstances::current().set<BackgroundTaskService>(tasks);
        backend->on("GET", "/social/conversations", [this](const RecordedRequest &) {
            if (listFailure)
                return *listFailure;
            FakeReply reply = FakeReply::json(QJsonObject{{"conversations", server}});
            if (holdList)
                reply.held();
            return reply;
        });
    }
    void TearDown() override
    {
        holdList = false;
        backend->releaseAll();
        inbox = nullptr;
        ConversationTest::TearDown();
    }

    // Shows the inbox as a page and, unless the list is held, waits for its first load.
    MessagesScreen *openInbox(bool embedded = false)
    {
        auto *page = new MessagesScreen(api, embedded);
        inbox = page;
        pushes.emplace_back(navigator->push(page, "MessagesScreen"));
        if (!holdList)
            settleInbox();
        return page;
    }
    void settleInbox()
    {
        EXPECT_TRUE(waitUntil([this] { return !inbox || (!inbox->loadBusy() && !inbox->loading()); }));
    }
    QStringList visibleIds() const
    {
        QStringList ids;
        for (const QJsonObject &row : inbox->visibleRows())
            ids << MessagesScreen::chatId(row);
        return ids;
    }
    QStringList loadedIds() const
    {
        QStringList ids;
        for (const QJsonObject &row : inbox->conversations())
            ids << MessagesScreen::chatId(row);
        return ids;
    }
    // The row widget of a chat while it is in the list's window.
    InboxRow *row(const QString &id) const { return qobject_cast<InboxRow *>(inbox->list()->liveRow(id)); }
    int listRequests() const { return backend->count("GET", "/social/conversations"); }
    QString snackText() const { return navigator->snackBars()->currentText(); }
    void search(const QString &text)
    {
        inbox->searchField()->setText(text);
        QCoreApplication::processEvents();
    }

    QJsonArray server;
    std::optional<FakeReply> listFailure;
    bool holdList = false;
    QPointer<MessagesScreen> inbox;
};

} // namespace nestova::test
