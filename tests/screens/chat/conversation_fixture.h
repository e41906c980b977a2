#pragma once

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QTemporaryDir>
#include <chrono>

#include "app/screens/chat/conversation_screen.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/unified_sync_service.h"
#include "app/services/media/voice_recording_service.h"
#include "engine/navigator.h"
#include "tests/services/data/outbox_test_fixture.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_file_dialogs.h"
#include "tests/support/fake_image_picker.h"

namespace nestova::test {

using namespace std::chrono_literals;

inline QJsonObject chatMessage(const QString &id, int sequence, const QString &sender = kOtherUser,
                               const QString &body = QString())
{
    return QJsonObject{{"id", id},
                       {"senderId", sender},
                       {"body", body.isNull() ? QStringLiteral("text ") + id : body},
                       {"createdAt", QStringLiteral("2025-12-31T10:%1:00Z").arg(sequence % 60, 2, 10, QLatin1Char('0'))},
                       {"message_sequence", sequence}};
}

inline QJsonObject messagesPage(const QList<QJsonObject> &messages, QJsonObject extra = {})
{
    QJsonArray list;
    for (const QJsonObject &message : messages)
        list.append(message);
    extra.insert("messages", list);
    if (!extra.contains("hasMore"))
        extra.insert("hasMore", false);
    return extra;
}

// A conversation page of kUser over the fake backend: the outbox of a real background sender
// (whose account store can be made to fail), a navigator to show the page in, and fakes for
// the pickers, the file dialogs and the recorder. Pages of messages are served from `pages`
// by their "before" cursor ("" for the newest page).
class ConversationTest : public OutboxTest {
protected:
    void SetUp() override
    {
        OutboxTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        prefs->values.insert("userId", kUser);
        picker = std::make_shared<FakeImagePicker>();
        dialogs = std::make_shared<FakeFileDialogs>();
        recorder = std::make_shared<FakeAudioRecorder>();
        PluginRegistry::instance().provide<ImagePicker>(picker);
        PluginRegistry::instance().provide<FileDialogs>(dialogs);
        PluginRegistry::instance().provide<AudioRecorder>(recorder);
        backend->onPattern("GET", QRegularExpression("^/social/conversations/[^/]+/messages$"),
                           [this](const RecordedRequest &request) {
                               const QString before = request.queryValue("before");
                               if (pageFailure && before.isEmpty())
                                   return *pageFailure;
                               FakeReply reply = FakeReply::json(pages.value(before, messagesPage({})));
                               if (holdPages)
                                   reply.held();
                               return reply;
                           });
        backend->onPattern("PUT", QRegularExpression("^/social/conversations/[^/]+/read$"),
                           [](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"ok", true}}); });
        backend->onPattern("POST", QRegularExpression("^/social/conversations/[^/]+/messages$"),
                           [this](const RecordedRequest &request) {
                               QJsonObject message = request.json().toObject();
                               message.insert("id", QStringLiteral("s%1").arg(++serverMessages));
                               message.insert("senderId", kUser);
                               message.insert("createdAt", "2026-01-01T11:00:00Z");
                               return FakeReply::json(QJsonObject{{"message", message}}, 201);
                           });
        backend->onPattern("POST", QRegularExpression("^/social/conversations/[^/]+/files$"), [](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"attachment", QJsonObject{{"id", "att-1"}}}});
        });
        tasks = std::make_shared<BackgroundTaskService>(api);
        navigator = std::make_unique<Navigator>();
        navigator->resize(420, 640);
        // A page below the conversation, so that it can be closed.
        opener = new QWidget;
        pushes.emplace_back(navigator->push(opener, "opener"));
    }
    void TearDown() override
    {
        // Let a sync pass held at a reply end, so that stopping the sync does not wait for it.
        holdPages = false;
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kUser}}}}));
        backend->on("GET", "/social/deletions", FakeReply::json(QJsonObject{{"items", QJsonArray()}, {"hasMore", false}}));
        backend->releaseAll();
        if (VoiceRecordingService::instance().isActive())
            settle(VoiceRecordingService::instance().cancel());
        navigator.reset();
        pushes.clear();
        runSync(tasks->sync()->stopSync());
        tasks.reset();
        qputenv("TMPDIR", previousTmp);
        OutboxTest::TearDown();
    }

    // Shows the conversation and, unless pages are held, waits until its first load has ended.
    ConversationScreen *open(QJsonObject conversation = directChat(), ConversationScreen::Options options = {})
    {
        record = std::make_shared<QJsonObject>(conversation);
        if (!options.tasks)
            options.tasks = tasks;
        screen = new ConversationScreen(api, record, std::move(options));
        pushes.emplace_back(navigator->push(screen, "ConversationScreen"));
        if (!holdPages)
            settleLoad();
        return screen;
    }
    static QJsonObject directChat()
    {
        return QJsonObject{{"id", "c1"}, {"otherUser", QJsonObject{{"id", kOtherUser}, {"username", "ada"}}}};
    }
    // Waits until no load runs any more.
    void settleLoad()
    {
        EXPECT_TRUE(waitUntil([this] {
            return !screen || (!screen->initialLoading() && !screen->loadInFlight() && !screen->loadingOlder());
        }));
    }
    // Runs `task`, moving the fake clock on while it waits (the recorder pauses on the clock).
    template<class T>
    T settle(QCoro::Task<T> task)
    {
        Pending<T> pending(std::move(task));
        for (int i = 0; i < 400 && !pending.isDone(); ++i) {
            clock->advance(250ms);
            QCoreApplication::processEvents();
        }
        return pending.get();
    }

    QStringList rowIds() const
    {
        QStringList out;
        for (const MessageRow &row : screen->messages())
            out << rowId(*row);
        return out;
    }
    QStringList states() const
    {
        QStringList out;
        for (const MessageRow &row : screen->messages())
            out << row->value("deliveryStatus").toString();
        return out;
    }
    QList<QJsonObject> receiptBodies() const
    {
        QList<QJsonObject> out;
        for (const RecordedRequest &request : backend->requestsTo("PUT", "/social/conversations/c1/read"))
            out << request.json().toObject();
        return out;
    }
    // Holds the sync's account check, so that queued tasks stay in the outbox; `holdSync(false)`
    // lets the held pass go on.
    void holdSync(bool hold)
    {
        FakeReply me = FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kUser}}}});
        backend->on("GET", "/auth/me", hold ? me.held() : me);
        if (!hold)
            backend->releaseAll();
    }
    QString error() const { return screen->loadError().value_or(QStringLiteral("(none)")); }
    int pageRequests() const { return backend->count("GET", "/social/conversations/c1/messages"); }
    QList<QueuedTask> queued() const { return tasks->queue()->tasksFor(kUser, QStringLiteral("c1")); }

    QTemporaryDir tmp;
    QByteArray previousTmp;
    QHash<QString, QJsonObject> pages;
    std::optional<FakeReply> pageFailure;
    bool holdPages = false; // page replies wait for backend->release()
    int serverMessages = 0;
    std::shared_ptr<FakeImagePicker> picker;
    std::shared_ptr<FakeFileDialogs> dialogs;
    std::shared_ptr<FakeAudioRecorder> recorder;
    std::shared_ptr<BackgroundTaskService> tasks;
    std::unique_ptr<Navigator> navigator;
    QWidget *opener = nullptr;
    std::vector<Pending<QVariant>> pushes;
    std::shared_ptr<QJsonObject> record;
    QPointer<ConversationScreen> screen;
};

} // namespace nestova::test
