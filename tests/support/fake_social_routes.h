#pragma once

#include <QJsonObject>
#include <QString>

#include "tests/support/fake_backend.h"

namespace nestova::test {

// Plausible server objects, as the social and stay routes send them.
QJsonObject sampleUser(const QString &id);
QJsonObject sampleConversation(const QString &id);
QJsonObject sampleMessage(const QString &id, const QString &body = QStringLiteral("Hello"));
QJsonObject samplePost(const QString &id);
QJsonObject sampleNotification(const QString &id);
QJsonObject sampleApplication(const QString &id);
QJsonObject sampleSpotlight(const QString &id);
QJsonObject samplePoll(const QString &id);
// A stay with every field the client reads.
QJsonObject sampleListing(const QString &id);

// Routes of every social operation (conversations, messages, files, polls, notifications,
// users, ratings, posts, music, spotlights, stay applications and a provider's stays), each
// with a typical success reply. A test reprograms a route with its own `on(...)` afterwards
// (the latest route wins).
void installSocialRoutes(FakeBackend &backend);

// Routes of the account and stay endpoints (GET /auth/me, profile, password, e-mail
// verification, profile image; stay lists, detail, status, saving, contact, create, edit,
// delete, photos), each with a typical success reply.
void installStayRoutes(FakeBackend &backend);

} // namespace nestova::test
