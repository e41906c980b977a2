/*
 * Gives the spotlight tests a signed-in session, a backend reply naming the current user, and a
 * visible navigator with a plain page at its bottom. A test pushes its own page above that base,
 * drives it through the shared api object and can read the snack bar texts gathered in notices.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/services/communication/social_api.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {

// Spotlight pages on a navigator against the fake backend, with the notices they show recorded.
class SpotlightTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        api = std::make_shared<SocialApi>();
        backend->on("GET", QStringLiteral("/auth/me"), FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u-me"}}}}));
        navigator = std::make_unique<Navigator>();
        navigator->resize(1280, 900);
        // The bottom page leaves a pushed screen something to return to when it closes.
        base = std::make_unique<Pending<QVariant>>(navigator->push(new QWidget));
        navigator->show();
        QObject::connect(navigator->snackBars(), &SnackBarHost::shown, [this](const QString &text) { notices << text; });
    }
    void TearDown() override
    {
        // Pages go first, while what the base class set up is still there for their destructors.
        navigator.reset();
        BackendTest::TearDown();
    }

    static QJsonObject music(const QString &trackId, const QString &title = QStringLiteral("Campus Morning"))
    {
        return QJsonObject{{"track", QJsonObject{{"id", trackId}, {"title", title}, {"artist", "The Quad Quartet"},
                                                 {"url", "https://media.example/" + trackId + ".mp3"}}},
                           {"startSeconds", 2.5},
                           {"durationSeconds", 15},
                           {"volume", 0.8}};
    }
    // The same clip settings as music(), but flat, with the track named by its id alone.
    static QJsonObject selection(const QString &trackId)
    {
        return QJsonObject{{"trackId", trackId}, {"startSeconds", 2.5}, {"durationSeconds", 15}, {"volume", 0.8}};
    }

    std::shared_ptr<SocialApi> api;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> base;
    QStringList notices;
};

} // namespace nestova::test
