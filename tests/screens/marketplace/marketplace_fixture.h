/*
 * Provides the common ground for the marketplace tests: a signed-in session, a fake backend whose
 * handlers answer from plain member variables, and a visible navigator to push screens on. Tests
 * change the rows, the stores and the fail and hold switches, and the handlers read them when a
 * request is handled, so a change affects later requests but not replies already made. open()
 * pushes a screen and normally waits for its first load, and releaseAndSettle() lets held replies
 * go. TearDown pops the screens while the backend still exists.
 */
#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTextDocument>

#include "app/screens/marketplace/marketplace_screen.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/market_fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {

// A listing as the list routes send it: no photos (no test reaches the network), no rating,
// not stale, not saved, no coordinates unless given.
inline QJsonObject marketRow(const QString &id, const QString &title, const QString &category = QStringLiteral("electronics"))
{
    QJsonObject item = sampleMarketItem(id);
    item.insert("title", title);
    item.insert("category", category);
    // insert() replaces a key that is already there, so these lines override the sample's values.
    // "services" gets the subcategory "tutoring", any other category gets "other".
    item.insert("subcategory", category == QLatin1String("services") ? "tutoring" : "other");
    item.insert("images", QJsonArray());
    item.insert("photoIds", QJsonArray());
    item.insert("saved", false);
    item.insert("stale", false);
    item.insert("ratingCount", 0);
    item.remove("latitude");
    item.remove("longitude");
    return item;
}

// A signed-in session on the fake backend with the marketplace routes, and a shown navigator
// with a first page. GET /marketplace answers from `rows` (searched by title, 10 a page,
// `hasMore` while rows are left); the saves change `rows`; GET /marketplace/{id} reads it.
class MarketplaceFixture : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        backend->on("GET", "/marketplace", [this](const RecordedRequest &request) {
            const int page = request.queryValue("page").toInt();
            // failPage fails a single request and then resets itself, so asking for the same page
            // again succeeds. Its idle value 0 is also what toInt() gives for a missing page, so
            // list requests must carry a page of 1 or more.
            if (page == failPage) {
                failPage = 0;
                return FakeReply::error(400, "LIST_FAILED", "The marketplace is resting.");
            }
            const QString search = request.queryValue("search");
            QList<QJsonObject> matching;
            // A row has to match the search text, in any letter case, and be saved when the mode
            // is "saved". Other query keys, such as category or city, do not narrow the answer;
            // tests check those on the recorded request.
            for (const QJsonObject &row : std::as_const(rows))
                if (search.isEmpty() || row.value("title").toString().contains(search, Qt::CaseInsensitive))
                    if (request.queryValue("mode") != "saved" || row.value("saved").toBool())
                        matching.append(row);
            QJsonArray items;
            // Pages count from 1 and hold ten rows: page 2 of 15 matches covers indexes 10 to 14,
            // and a page past the end is empty.
            for (int i = (page - 1) * 10; i < std::min<int>(int(matching.size()), page * 10); ++i)
                items.append(matching[i]);
            // Extras come on top of the ten and do not count towards hasMore, so a test can repeat
            // a row that an earlier page already sent.
            for (const QJsonObject &extra : extraOnPage.value(page))
                items.append(extra);
            FakeReply reply = FakeReply::json(QJsonObject{{"items", items}, {"hasMore", int(matching.size()) > page * 10}});
            if (holdLists)
                reply.held();
            return reply;
        });
        // The method is captured by value below because the handler outlives this loop variable.
        for (const QByteArray method : {QByteArray("PUT"), QByteArray("DELETE")})
            backend->on(method, "/marketplace/*/saved", [this, method](const RecordedRequest &request) {
                // Checked before the rows are touched, so a failed save leaves them unchanged.
                // Unlike failPage, this switch stays on until the test turns it off.
                if (failSaves)
                    return FakeReply::error(400, "SAVE_FAILED", "Saving is resting.");
                // Splitting "/marketplace/m2/saved" at the slashes gives an empty part,
                // "marketplace", "m2" and "saved", so part 2 is the id.
                const QString id = request.path.section('/', 2, 2);
                // The row changes even when the reply is then held: only the news of it is
                // delayed.
                for (QJsonObject &row : rows)
                    if (row.value("id").toString() == id)
                        row.insert("saved", method == "PUT");
                FakeReply reply = FakeReply::json(QJsonObject{{"saved", method == "PUT"}});
                if (holdSaves)
                    reply.held();
                return reply;
            });
        backend->on("GET", "/marketplace/*", [this](const RecordedRequest &request) {
            const QString id = request.path.section('/', 2, 2);
            for (const QJsonObject &row : std::as_const(rows))
                if (row.value("id").toString() == id)
                    return FakeReply::json(QJsonObject{{"item", row}});
            return FakeReply::error(404, "NOT_FOUND", "That listing is gone.");
        });
        backend->on("GET", "/marketplace/stores", [this](const RecordedRequest &) {
            QJsonArray list;
            for (const QJsonObject &store : std::as_const(stores))
                list.append(store);
            return FakeReply::json(QJsonObject{{"stores", list}, {"hasMore", false}});
        });
        navigator.resize(1280, 900);
        // The tests read visibility and positions, which need a shown window of a known size.
        navigator.show();
        navigator.push(new QWidget);
    }
    void TearDown() override
    {
        // Screens go first and their deferred deletes are flushed, so that none is left when the
        // base class takes its part down.
        while (navigator.canPop())
            navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    // `count` rows with ids <prefix>1 …, titled "Item 1" ….
    void serveRows(int count, const QString &prefix = QStringLiteral("m"), const QString &category = QStringLiteral("electronics"))
    {
        rows.clear();
        for (int i = 1; i <= count; ++i)
            rows.append(marketRow(prefix + QString::number(i), QStringLiteral("Item %1").arg(i), category));
    }

    // Pushes a new marketplace screen; waits until its first load is over unless told not to.
    MarketplaceScreen *open(bool services = false, QWidget *header = nullptr, bool settle = true)
    {
        // Only a services screen receives the header and a given API; otherwise the header is
        // ignored and the screen makes its own API.
        screen = services ? new MarketplaceScreen(std::make_shared<MarketplaceApi>(), true, header) : new MarketplaceScreen(false);
        // The pending result of the push is kept in a member so that it outlives this call; the
        // next open() replaces it.
        pushed = std::make_unique<Pending<QVariant>>(navigator.push(screen, QStringLiteral("MarketplaceScreen")));
        QCoreApplication::processEvents();
        if (settle)
            EXPECT_TRUE(waitUntil([this] { return !screen->isLoading(); }));
        return screen;
    }

    QList<RecordedRequest> listRequests() const { return backend->requestsTo("GET", "/marketplace"); }

    // One query key of every list request so far, in order.
    QStringList listed(const QString &key) const
    {
        QStringList values;
        for (const RecordedRequest &request : listRequests())
            values << request.queryValue(key);
        return values;
    }

    // Lets held replies in and waits until the client has read them.
    void releaseAndSettle()
    {
        backend->releaseAll();
        EXPECT_TRUE(waitUntil([this] { return backend->openConnections() == 0; }));
        // A closed connection does not mean the client has handled the reply, so a few more turns
        // let its queued work run.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Returns the message of an error dialog on top, or an empty string when there is none, so
    // tests can poll it until the dialog appears. The label's text is read as HTML and reduced to
    // plain text for comparing.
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

    QList<QJsonObject> rows;
    QList<QJsonObject> stores;
    QHash<int, QList<QJsonObject>> extraOnPage;
    int failPage = 0;
    // Read while a request is handled: turning it off does not let go replies that are already
    // held.
    bool holdLists = false;
    bool holdSaves = false;
    bool failSaves = false;
    Navigator navigator;
    // Points to the screen of the latest open(). It must not be used once that screen has been
    // popped and deleted.
    MarketplaceScreen *screen = nullptr;
    std::unique_ptr<Pending<QVariant>> pushed;
};

} // namespace nestova::test
