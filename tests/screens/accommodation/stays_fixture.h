#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTextDocument>
#include <QUrlQuery>

#include "app/providers/pending_applications.h"
#include "app/screens/accommodation/stays_screen.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {

// A stay as the list routes send it, without photos unless given (no test reaches the network).
inline QJsonObject stayJson(const QString &id, const QString &title = QStringLiteral("Bright room near campus"),
                            const QString &status = QStringLiteral("active"))
{
    QJsonObject listing = sampleListing(id);
    listing.insert("title", title);
    listing.insert("status", status);
    listing.insert("images", QJsonArray());
    return listing;
}

// The users of the role table, as GET /auth/me sends them.
inline QJsonObject studentUser()
{
    return QJsonObject{{"id", "u1"}, {"accountType", "student"}, {"isStudent", true}, {"institutionId", "uz"}};
}
inline QJsonObject providerUser()
{
    return QJsonObject{{"id", "u1"}, {"accountType", "business"}, {"activities", QJsonArray{"accommodation"}},
                       {"campusIds", QJsonArray{"uz"}}};
}
inline QJsonObject bothUser()
{
    return QJsonObject{{"id", "u1"},        {"accountType", "student"}, {"isStudent", true},
                       {"institutionId", "uz"}, {"activities", QJsonArray{"accommodation"}}, {"campusIds", QJsonArray{"uz"}}};
}
inline QJsonObject neitherUser()
{
    return QJsonObject{{"id", "u1"}, {"accountType", "business"}, {"activities", QJsonArray{"marketplace"}}};
}

// A signed-in session on the fake backend with the stay routes, a shown navigator with a first
// page, and the stays screen pushed on it. Each list route answers with `pages[scope]`, 20 rows a
// page, `hasMore` while rows are left.
class StaysFixture : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        backend->on("GET", "/accommodation/applications/pending-count",
                    [this](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"count", pendingCount}}); });
        backend->on("GET", "/auth/me", [this](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"user", user}}); });
        for (const QString scope : {QString(), QStringLiteral("saved"), QStringLiteral("mine")}) {
            const QString path = scope.isEmpty() ? QStringLiteral("/accommodation") : QStringLiteral("/accommodation/") + scope;
            backend->on("GET", path, [this, scope](const RecordedRequest &request) {
                const QList<QJsonObject> &rows = pages[scope.isEmpty() ? QStringLiteral("browse") : scope];
                const int page = request.queryValue("page").toInt();
                QJsonArray listings;
                for (int i = (page - 1) * 20; i < std::min<int>(int(rows.size()), page * 20); ++i)
                    listings.append(rows[i]);
                FakeReply reply = FakeReply::json(QJsonObject{{"listings", listings}, {"hasMore", int(rows.size()) > page * 20}});
                if (holdLists)
                    reply.held();
                return reply;
            });
        }
        navigator.resize(1280, 900);
        navigator.show();
        navigator.push(new QWidget);
    }
    void TearDown() override
    {
        while (navigator.canPop())
            navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    // Rows for a scope ("browse", "saved", "mine"): `count` stays with ids <prefix>1 ….
    void serveRows(const QString &scope, int count, const QString &prefix = QStringLiteral("s"))
    {
        QList<QJsonObject> rows;
        for (int i = 1; i <= count; ++i)
            rows.append(stayJson(prefix + QString::number(i), QStringLiteral("Stay %1").arg(i)));
        pages[scope] = rows;
    }

    // Pushes a new stays screen; waits until its first load is over unless told not to.
    StaysScreen *open(bool settle = true)
    {
        screen = new StaysScreen;
        pushed = std::make_unique<Pending<QVariant>>(navigator.push(screen, QStringLiteral("StaysScreen")));
        QCoreApplication::processEvents();
        if (settle)
            EXPECT_TRUE(waitUntil([this] { return screen->profile().has_value() && !screen->isLoading(); }));
        return screen;
    }

    QList<RecordedRequest> listRequests() const
    {
        QList<RecordedRequest> lists;
        for (const RecordedRequest &request : backend->requests())
            if (request.method == "GET" && (request.path == "/accommodation" || request.path == "/accommodation/saved" ||
                                            request.path == "/accommodation/mine"))
                lists.append(request);
        return lists;
    }

    // Sends the held replies and lets the client take them in: the backend closes each
    // connection once its reply is written, and the client reads it on the next turns.
    void settleStaleReply()
    {
        backend->releaseAll();
        EXPECT_TRUE(waitUntil([this] { return backend->openConnections() == 0; }));
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    QString errorDialogText() const
    {
        QWidget *top = navigator.topRoute();
        auto *label = top ? top->findChild<QLabel *>(QStringLiteral("appErrorMessage")) : nullptr;
        if (!label)
            return QString();
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }

    QJsonObject user = studentUser();
    qint64 pendingCount = 0;
    QHash<QString, QList<QJsonObject>> pages;
    bool holdLists = false;
    Navigator navigator;
    StaysScreen *screen = nullptr;
    std::unique_ptr<Pending<QVariant>> pushed;
};

} // namespace nestova::test
