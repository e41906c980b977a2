#pragma once

#include <QJsonArray>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app/screens/forum/reel_share_sheet.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/unified_sync_service.h"
#include "engine/navigator.h"
#include "tests/services/data/outbox_test_fixture.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/run_sync.h"
#include "engine/async/detached.h"

namespace nestova::test {

using namespace std::chrono_literals;

inline const QString kPostId = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-000000000001");
inline const QString kGroupLink = QStringLiteral("https://nestova.app/groups/join/abc");

// The share sheet over the fake backend: a real outbox whose sync waits at its account check
// (so queued messages stay queued), a navigator to open the sheet in, and a conversation list,
// people search, groups and the user's channels.
class ShareTest : public OutboxTest {
protected:
    void SetUp() override
    {
        OutboxTest::SetUp();
        prefs->values.insert("userId", kUser);
        imagePicker = std::make_shared<FakeImagePicker>();
        PluginRegistry::instance().provide<ImagePicker>(imagePicker);
        // The sync's sends wait at the server, so that queued messages stay in the outbox.
        backend->onPattern("POST", QRegularExpression("^/social/conversations/[^/]+/(messages|files)$"),
                           [this](const RecordedRequest &) {
                               FakeReply reply = FakeReply::json(QJsonObject{{"message", QJsonObject{{"id", "s1"}}}});
                               return holdSends ? reply.held() : reply;
                           });
        backend->on("GET", "/social/conversations", FakeReply::json(QJsonObject{{"conversations", QJsonArray{
            QJsonObject{{"id", "c1"}, {"otherUser", QJsonObject{{"id", kOtherUser}, {"username", "ada"}}}},
            QJsonObject{{"id", "g-conv"}, {"kind", "group"}, {"name", "Chess Club"}}}}}));
        backend->on("GET", "/social/users", FakeReply::json(QJsonObject{{"users", QJsonArray{
            QJsonObject{{"id", "u-bob"}, {"username", "bob"}, {"photoUrl", QJsonValue::Null}}}}}));
        backend->on("GET", "/social/groups", FakeReply::json(QJsonObject{{"groups", QJsonArray{
            QJsonObject{{"id", "g1"}, {"kind", "group"}, {"name", "Hikers"}, {"role", "member"}, {"adminsOnlyMessages", false}},
            QJsonObject{{"id", "g2"}, {"kind", "group"}, {"name", "Notices"}, {"role", "member"}, {"adminsOnlyMessages", true}},
            QJsonObject{{"id", "g3"}, {"kind", "group"}, {"name", "Staff"}, {"role", "admin"}, {"adminsOnlyMessages", true}}}}}));
        backend->on("GET", "/social/channels", [](const RecordedRequest &request) {
            const QString before = request.queryValue("before");
            if (before.isEmpty())
                return FakeReply::json(QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "ch1"}, {"name", "Campus News"}}}},
                                                   {"nextCursor", "ch1"}});
            return FakeReply::json(QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "ch2"}, {"name", "Study Tips"}}}},
                                               {"nextCursor", QJsonValue::Null}});
        });
        backend->on("POST", "/social/conversations", FakeReply::json(QJsonObject{{"conversation", QJsonObject{
            {"id", "c-bob"}, {"otherUser", QJsonObject{{"id", "u-bob"}, {"username", "bob"}}}}}}));
        backend->onPattern("POST", QRegularExpression("^/social/channels/[^/]+/updates$"),
                           [](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"ok", true}}, 201); });
        tasks = std::make_shared<BackgroundTaskService>(api);
        navigator = std::make_unique<Navigator>();
        navigator->resize(1280, 800);
        pushes.emplace_back(navigator->push(new QWidget, "opener"));
        navigator->show();
    }
    void TearDown() override
    {
        // The sync's next sends are answered at once, so that stopping it does not wait.
        holdSends = false;
        backend->releaseAll();
        navigator.reset();
        pushes.clear();
        runSync(tasks->sync()->stopSync());
        tasks.reset();
        OutboxTest::TearDown();
    }

    ReelShareSheet *openSheet(const QString &reelId, ReelShareSheet::Options options = {}, bool settle = true)
    {
        if (!options.tasks)
            options.tasks = tasks;
        sheet = new ReelShareSheet(api, reelId, std::move(options));
        ModalOptions modal;
        modal.heightFraction = ReelShareSheet::kHeightFraction;
        pushes.emplace_back(navigator->showBottomSheet(sheet, modal));
        if (settle)
            settleLoad();
        return sheet;
    }
    void settleLoad()
    {
        EXPECT_TRUE(waitUntil([this] { return !sheet || !sheet->loading(); }));
    }
    void type(const QString &text)
    {
        sheet->searchField()->setText(text);
    }
    // The paths of the requests sent since the last clear, without the sync's.
    QStringList requestLine() const
    {
        QStringList line;
        for (const RecordedRequest &request : backend->requests())
            if (!request.path.startsWith("/social/deletions"))
                line << QString::fromLatin1(request.method) + ' ' + request.path;
        return line;
    }
    // Whether `expected` appears in the request line in this order (the sync's own requests may
    // come between).
    bool sentInOrder(const QStringList &expected) const
    {
        qsizetype at = 0;
        for (const QString &request : requestLine())
            if (at < expected.size() && request == expected[at])
                ++at;
        return at == expected.size();
    }
    QList<QueuedTask> queuedFor(const QString &conversation) const { return tasks->queue()->tasksFor(kUser, conversation); }

    bool holdSends = true;
    std::shared_ptr<FakeImagePicker> imagePicker;
    std::shared_ptr<BackgroundTaskService> tasks;
    std::unique_ptr<Navigator> navigator;
    std::vector<Pending<QVariant>> pushes;
    // The sheet went: its route was popped and its page deleted (a deferred delete, which a
    // finished wait may not have run yet).
    bool sheetClosed()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !sheet;
    }

    QPointer<ReelShareSheet> sheet;
};

} // namespace nestova::test
