#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QPromise>
#include <memory>
#include <qcoro/qcorofuture.h>

#include "app/config/deployment_settings.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/offline_queue_service.h"
#include "app/utils/failures.h"
#include "engine/plugin_registry.h"
#include "tests/services/data/cache_test_fixture.h"
#include "tests/support/fake_connectivity.h"
#include "tests/support/qt_printers.h"

namespace nestova::test {

inline const QString kOtherUser = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

// A vault that fails every transaction once told to, after letting a given number through.
class FaultyVault final : public EncryptionVault {
public:
    explicit FaultyVault(std::shared_ptr<EncryptionVault> inner) : m_inner(std::move(inner)) {}

    const QString &accountId() const override { return m_inner->accountId(); }
    QCoro::Task<> exclusively(std::function<QCoro::Task<>()> body) override
    {
        if (m_passes >= 0 && m_passes-- == 0) {
            m_passes = 0;
            throw DatabaseException(DatabaseException::Reason::Other, QStringLiteral("disk I/O error"));
        }
        if (m_gate) {
            QFuture<void> opened = m_gate->future();
            co_await opened;
        }
        auto inner = m_inner;
        auto pending = inner->exclusively(std::move(body));
        co_await std::move(pending);
    }
    QCoro::Task<QJsonObject> read() override { return m_inner->read(); }
    QCoro::Task<> commit(QJsonObject state) override { return m_inner->commit(std::move(state)); }
    void keep(QJsonObject state) override { m_inner->keep(std::move(state)); }
    bool commitRequired() const override { return m_inner->commitRequired(); }
    QCoro::Task<> runAside(std::function<void()> work) override { return m_inner->runAside(std::move(work)); }

    // Lets `n` more transactions through, then fails every one until heal().
    void failAfter(int n) { m_passes = n; }
    void heal() { m_passes = -1; }
    // Holds every transaction that starts from now on until open(), so that a test can act while
    // a store call is certainly still waiting.
    void hold()
    {
        m_gate = std::make_shared<QPromise<void>>();
        m_gate->start();
    }
    void open()
    {
        if (auto gate = std::exchange(m_gate, {}))
            gate->finish();
    }

private:
    std::shared_ptr<EncryptionVault> m_inner;
    int m_passes = -1;
    std::shared_ptr<QPromise<void>> m_gate;
};

// The cache fixture with the fake backend as the API root, a signed-in session of kUser, an
// account store whose vault can be made to fail, and a fresh outbox.
class OutboxTest : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        faulty = std::make_shared<FaultyVault>(vault);
        AccountDmStore::useForTesting(std::make_shared<AccountDmStore>(kUser, faulty, DmStore::shared()));
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = backend->apiRoot();
        DeploymentSettings::override(settings);
        secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("token"));
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kUser}}}}));
        backend->on("GET", "/social/deletions", FakeReply::json(QJsonObject{{"items", QJsonArray()}, {"hasMore", false}}));
        backend->on("POST", "/social/deletions/validate", FakeReply::json(QJsonObject{{"invalid", QJsonArray()}}));
        queue = std::make_shared<OfflineQueueService>();
        api = std::make_shared<SocialApi>();
    }
    void TearDown() override
    {
        queue.reset();
        api.reset();
        CacheTest::TearDown();
    }

    // The stored outbox record, parsed (empty when absent).
    QJsonArray storedTasks()
    {
        const std::optional<QString> text = raw(QStringLiteral("offline_tasks"));
        return text ? QJsonDocument::fromJson(text->toUtf8()).array() : QJsonArray();
    }
    QStringList storedIds()
    {
        QStringList ids;
        for (const auto &task : storedTasks())
            ids << task.toObject().value("id").toString();
        return ids;
    }
    QueuedTask enqueueText(const QString &chat, const QString &body, std::optional<QString> clientId = std::nullopt)
    {
        return runSync(queue->enqueue(chat, QJsonObject{{"body", body}, {"replyToId", QJsonValue::Null},
                                                        {"replyTo", QJsonValue::Null}, {"fileName", QJsonValue::Null}},
                                      TaskType::dmTextMessage, kUser, std::nullopt, clientId));
    }
    bool hasBlob(const QString &key) { return runSync(store()->readBytes(key)).has_value(); }

    std::shared_ptr<FaultyVault> faulty;
    std::shared_ptr<OfflineQueueService> queue;
    std::shared_ptr<SocialApi> api;
};

} // namespace nestova::test
