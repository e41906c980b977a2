#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTimeZone>

#include "engine/snack_bar_host.h"

#include "app/services/data/background_task_service.h"
#include "app/services/data/unified_sync_service.h"
#include "app/utils/json_text.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/services/data/outbox_test_fixture.h"
#include "tests/support/fake_image_picker.h"

namespace nestova::test {

// The real outbox of kUser (with its private store) behind a background sender of the test's
// own, which is also the app's shared one; a navigator to show pages in; GET /auth/me answering
// with the user and GET /social/moments with the page that `pages` holds for the `before` cursor
// ("" for the first page). Moments the sync posts fail at the server's door, so that they stay
// queued.
class MomentOutboxTest : public OutboxTest {
protected:
    void SetUp() override
    {
        OutboxTest::SetUp();
        user = QJsonObject{{"id", kUser}, {"username", "mira.student"}, {"profileImageUrl", ""}};
        backend->on("GET", "/auth/me", [this](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"user", user}}); });
        backend->on("GET", "/social/moments", [this](const RecordedRequest &request) {
            FakeReply reply = pages.value(request.queryValue("before"), FakeReply::json(QJsonObject{{"moments", QJsonArray()}}));
            return holdMoments ? reply.held() : reply;
        });
        backend->on("POST", "/social/moments", FakeReply::drop());
        picker = std::make_shared<FakeImagePicker>();
        PluginRegistry::instance().provide<ImagePicker>(picker);
        service = std::make_shared<BackgroundTaskService>(api);
        instances->set<BackgroundTaskService>(service);
        navigator = std::make_unique<Navigator>();
        navigator->resize(1280, 900);
        base = std::make_unique<Pending<QVariant>>(navigator->push(new QWidget));
        navigator->show();
        QObject::connect(navigator->snackBars(), &SnackBarHost::shown, [this](const QString &text) { snacks << text; });
    }
    void TearDown() override
    {
        navigator.reset();
        runSync(service->sync()->stopSync());
        instances->reset<BackgroundTaskService>();
        service.reset();
        OutboxTest::TearDown();
    }

    // An ISO time `seconds` from the fake clock's now.
    QString isoIn(qint64 seconds) const
    {
        return QDateTime::fromMSecsSinceEpoch(clock->nowMs() + seconds * 1000, QTimeZone::utc()).toString(Qt::ISODateWithMs);
    }
    // A server moment of `poster`, live for another hour unless told otherwise.
    QJsonObject serverMoment(qint64 id, const QString &poster, QJsonObject extra = {}) const
    {
        QJsonObject moment{{"id", id}, {"user_id", poster}, {"username", poster}, {"text", "moment " + QString::number(id)},
                           {"created_at", isoIn(-600)}, {"expires_at", isoIn(3600)}, {"is_viewed", 0}, {"image_count", 0}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            moment.insert(it.key(), it.value());
        return moment;
    }
    void servePage(const QString &before, const QJsonArray &moments, std::optional<double> nextCursor = std::nullopt)
    {
        QJsonObject reply{{"moments", moments}};
        if (nextCursor)
            reply.insert("nextCursor", *nextCursor);
        pages.insert(before, FakeReply::json(reply));
    }
    // Queues a moment task of kUser under `id`: its photos (base64 texts) become its blob, none
    // leaves it without one.
    QueuedTask queueMoment(const QString &id, const QString &text, std::optional<QJsonArray> photos,
                           QJsonObject extra = {})
    {
        runSync(service->queue()->initialize(kUser));
        QJsonObject payload = extra;
        payload.insert("text", text);
        std::optional<QByteArray> bytes;
        if (photos)
            bytes = compactJson(*photos);
        return runSync(service->queue()->enqueue("", payload, TaskType::forumMoment, kUser, bytes, id));
    }
    void failTask(const QueuedTask &task, const QString &error)
    {
        runSync(service->queue()->update(task, QJsonObject{{"status", "failed"}, {"error", error}}));
    }
    QPushButton *dialogButton(const QString &label) const
    {
        for (QPushButton *button : navigator->topRoute()->findChildren<QPushButton *>())
            if (button->text() == label)
                return button;
        return nullptr;
    }

    QJsonObject user;
    QHash<QString, FakeReply> pages;
    bool holdMoments = false;
    bool holdMe = true;
    std::shared_ptr<FakeImagePicker> picker;
    std::shared_ptr<BackgroundTaskService> service;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> base;
    QStringList snacks;
};

} // namespace nestova::test
