/*
 * Gives the applications tests a signed-in user "u1", a fake backend and a shown navigator. The
 * backend handler reads the fixture's list and flags at the moment a request arrives, so a test
 * steers the server by changing those members, before or after the screen is opened. A test
 * normally fills the list, calls the opening helper, then reads back ids, cards, dialogs and the
 * snack bar through the other helpers. Teardown empties the navigator while the backend still
 * exists.
 */
#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include "app/screens/accommodation/applications_screen.h"
#include "app/screens/accommodation/applications_screen_rows.h"
#include "app/screens/accommodation/stay_detail_page.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/timeline_view.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {

// An application as GET /accommodation/applications sends it, with every key
// the cards read.
inline QJsonObject applicationJson(const QString &id, const QString &listingId, const QString &ownerId,
                                   const QString &studentId, const QString &status = QStringLiteral("pending"))
{
    // Only the ids and the status vary. The title is derived from the listing, so "L1" gives
    // "Garden room L1". Tests insert or remove keys on the returned object to imitate other
    // answers, for example dropping "studentsNeeded".
    return QJsonObject{{"id", id},
                       {"listingId", listingId},
                       {"listingTitle", "Garden room " + listingId},
                       {"listingStatus", "active"},
                       {"status", status},
                       {"studentId", studentId},
                       {"studentName", "Tendai Moyo"},
                       {"studentPhone", "0771234567"},
                       {"ownerId", ownerId},
                       {"address", "12 Church Road"},
                       {"city", "Harare"},
                       {"propertyType", "room_2"},
                       {"studentGenders", QJsonArray{"male", "female"}},
                       {"vacancyGender", "either"},
                       {"studentsNeeded", 2},
                       {"latitude", -17.78},
                       {"longitude", 31.05},
                       {"monthlyPrice", 120},
                       {"bookingFee", 20},
                       {"bookingFeeIncluded", false}};
}

// A signed-in user "u1" on the fake backend with the social routes, the
// applications in `applications`, and a shown navigator with a first page.
class ApplicationsFixture : public BackendTest {
protected:
    void SetUp() override
    {
        // The base goes first because the session and the routes below build on it. The user and
        // applications routes come after the social ones so that they are the ones that answer.
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        installSocialRoutes(*backend);
        serveUserAndApplications();
        navigator.resize(1000, 900);
        navigator.show();
        navigator.push(new QWidget);
        api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
    }
    void TearDown() override
    {
        // Popped pages may be deleted through deleteLater, and no event loop runs here to carry
        // that out, so the posted deletions are delivered by hand before the base is torn down.
        while (navigator.canPop())
            navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    // GET /auth/me as user "u1" and the applications of `applications` (again
    // after other routes were installed over them).
    void serveUserAndApplications()
    {
        backend->on("GET", "/auth/me", [](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u1"}, {"username", "me"}}}});
        });
        backend->on("GET", "/accommodation/applications", [this](const RecordedRequest &) {
            // Failure is checked before holding, so with both flags set the error is answered at
            // once and nothing is held.
            if (failApplications)
                return FakeReply::error(409, QStringLiteral("UNAVAILABLE"), QStringLiteral("The service is busy."));
            // The body is built when the request arrives. A held reply therefore carries the list
            // as it was then, even if the test changes the list before releasing it.
            QJsonArray list;
            for (const QJsonObject &application : applications)
                list.append(application);
            FakeReply reply = FakeReply::json(QJsonObject{{"applications", list}});
            if (holdApplications)
                reply.held();
            return reply;
        });
    }

    // Pass false for `settle` when the reply is held, as the wait could not end before its
    // release. The wait uses EXPECT because gtest's ASSERT macros cannot return from a function
    // that has a result.
    ApplicationsScreen *open(std::optional<QString> listingId, bool provider, bool settle = true)
    {
        screen = new ApplicationsScreen(api, std::move(listingId), provider);
        pushed = std::make_unique<Pending<QVariant>>(navigator.push(screen, QStringLiteral("ApplicationsScreen")));
        QCoreApplication::processEvents();
        if (settle)
            EXPECT_TRUE(waitUntil([this] { return !screen->isLoading() && !screen->isLoadInFlight(); }));
        return screen;
    }

    // Requests for the pending count have a longer path and do not add to this number.
    int applicationLoads() const { return backend->count("GET", "/accommodation/applications"); }

    QStringList itemIds() const
    {
        QStringList ids;
        for (const QJsonObject &item : screen->items())
            ids << item.value("id").toString();
        return ids;
    }

    // The live card of an application, once the list has placed it.
    ApplicationRow *row(const QString &id) const
    {
        // Revealing comes first because a row outside the visible part may have no widget. The
        // result is null when there is no such live row.
        screen->list()->reveal(id, 0);
        return qobject_cast<ApplicationRow *>(screen->list()->liveRow(id));
    }

    // Empty when no bar is showing.
    QString snack() const
    {
        return navigator.snackBars()->isShowing() ? navigator.snackBars()->currentText() : QString();
    }

    // The text of a label in the top route, as shown.
    QString topText(const char *objectName) const
    {
        // A missing route or label gives an empty string, so a test can poll this until a dialog
        // appears.
        QWidget *top = navigator.topRoute();
        auto *label = top ? top->findChild<QLabel *>(QLatin1String(objectName)) : nullptr;
        if (!label)
            return QString();
        if (label->textFormat() == Qt::PlainText)
            return label->text();
        // Text that is not marked plain goes through a document, so that markup is dropped and the
        // words can be compared.
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }

    // Null until the top route has such a button, which lets tests poll for a dialog.
    QPushButton *topButton(const char *objectName) const
    {
        QWidget *top = navigator.topRoute();
        return top ? top->findChild<QPushButton *>(QLatin1String(objectName)) : nullptr;
    }

    QList<QJsonObject> applications;
    bool holdApplications = false;
    bool failApplications = false;
    std::shared_ptr<SocialApi> api;
    Navigator navigator;
    // The screen opened last. It is not cleared by a pop, so it must not be used after its page is
    // gone.
    ApplicationsScreen *screen = nullptr;
    // Declared after the navigator, so it is destroyed before it.
    std::unique_ptr<Pending<QVariant>> pushed;
};

} // namespace nestova::test
