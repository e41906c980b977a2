/*
 * Checks what an applicant's record lets a provider do: call, open a chat, see posts, send a
 * message or view the photo. The phone rules are tested alone through dialDigits. The screen tests
 * then push an ApplicantProfileScreen built from a JSON record onto a navigator, click its
 * buttons, and read the outcome from the top route, the fake URL launcher, the snack bar or the
 * requests the fake backend recorded.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include "app/config/deployment_settings.h"
#include "app/screens/accommodation/applicant_contact_actions.h"
#include "app/screens/accommodation/applicant_profile_screen.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

// The phone forms an applicant may have entered: what is dialled, or none when the buttons hide.
TEST(ApplicantPhoneTest, DialsInternationalDigitsAndHidesInvalidNumbers)
{
    // No digits in the result means that the number cannot be dialled.
    struct Case {
        std::optional<QString> phone;
        std::optional<QString> digits;
    };
    // A single leading 0 gives way to 263, so 0771234567 becomes 263771234567; a leading 00 is
    // simply dropped. Plus signs, spaces, brackets and hyphens are removed, but a letter rejects
    // the whole number. 4412345678 has no leading zero and stays as it is, while the six digits of
    // 123456 are too few.
    const Case cases[] = {
        {QStringLiteral("0771234567"), QStringLiteral("263771234567")},
        {QStringLiteral("00263771234567"), QStringLiteral("263771234567")},
        {QStringLiteral("+263 (77) 123-4567"), QStringLiteral("263771234567")},
        {QStringLiteral("  077 123 4567 "), QStringLiteral("263771234567")},
        {QStringLiteral("4412345678"), QStringLiteral("4412345678")},
        {QStringLiteral("123456"), std::nullopt},
        {QStringLiteral("0771abc567"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        // Names the row in a failure message; the placeholder tells a missing phone from an empty
        // one.
        SCOPED_TRACE(c.phone.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(ApplicantContactActions::dialDigits(c.phone), c.digits);
    }
}

// Sets up a signed-in session, the social routes on the fake backend and a navigator with an empty
// bottom page, so that each test only has to open a record.
class ApplicantProfileTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        installSocialRoutes(*backend);
        // Copies the settings already in force and changes only the chat host, so the link test
        // can tell that the host comes from the settings.
        DeploymentSettings settings = DeploymentSettings::current();
        settings.whatsAppHost = QStringLiteral("chat.example.org");
        DeploymentSettings::override(settings);
        navigator.resize(800, 900);
        navigator.show();
        navigator.push(new QWidget);
    }
    void TearDown() override
    {
        // Pages are popped and their deferred deletions run while the fake backend still exists;
        // the base fixture is taken down last.
        while (navigator.canPop())
            navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }
    // Opens the profile of one application record with an API client of its own. The returned
    // pointer is for use while the screen is on the navigator's stack.
    ApplicantProfileScreen *open(const QJsonObject &application)
    {
        auto *screen = new ApplicantProfileScreen(std::make_shared<SocialApi>(std::make_shared<AccommodationApi>()),
                                                  application);
        // Kept in a member because the page stays open after this function returns; a second call
        // replaces it.
        pushed = std::make_unique<Pending<QVariant>>(navigator.push(screen, QStringLiteral("ApplicantProfileScreen")));
        QCoreApplication::processEvents();
        return screen;
    }
    // Gives an empty string when no snack bar is showing, so a wait for text cannot be satisfied
    // by one that has already gone.
    QString snack() const
    {
        return navigator.snackBars()->isShowing() ? navigator.snackBars()->currentText() : QString();
    }

    Navigator navigator;
    // Declared after the navigator, so it is destroyed before it.
    std::unique_ptr<Pending<QVariant>> pushed;
};

TEST_F(ApplicantProfileTest, AFullRecordOffersPostsMessageAndContactLinks)
{
    ApplicantProfileScreen *screen = open(QJsonObject{{"studentId", "stu-1"},
                                                      {"studentName", "Rudo Moyo"},
                                                      {"studentUsername", "rudo"},
                                                      {"studentPhone", "0771234567"},
                                                      {"listingTitle", "Garden flat"}});
    ASSERT_NE(screen->usernameLabel(), nullptr);
    EXPECT_EQ(screen->usernameLabel()->text(), "@rudo");
    ASSERT_NE(screen->contactActions()->callButton(), nullptr);
    // The tooltip shows the number as it was entered; only the links carry the converted digits.
    EXPECT_EQ(screen->contactActions()->callButton()->toolTip(), "0771234567");
    const QUrl call = screen->contactActions()->callLink();
    EXPECT_EQ(call.scheme(), "tel");
    EXPECT_EQ(call.path(QUrl::FullyDecoded), "+263771234567");
    const QUrl chat = screen->contactActions()->whatsAppLink();
    EXPECT_EQ(chat.scheme(), "https");
    EXPECT_EQ(chat.host(), "chat.example.org");
    // The chat link takes the bare digits, whereas the tel link above needs the plus sign in front
    // of them.
    EXPECT_EQ(chat.path(), "/263771234567");
    // QUrlQuery does not read a plus sign as a space, so this matches only if the spaces in the
    // message were percent-encoded.
    EXPECT_EQ(QUrlQuery(chat).queryItemValue("text", QUrl::FullyDecoded),
              "Hello Rudo Moyo, I am contacting you about your application for Garden flat on Nestova.");

    screen->contactActions()->whatsAppButton()->click();
    ASSERT_TRUE(waitUntil([&] { return urls->opened.size() == 1; }));
    EXPECT_EQ(urls->opened.last(), chat);

    screen->postsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteName() == "UserReelsScreen"; }));
    auto *reels = qobject_cast<UserReelsScreen *>(navigator.topRoute());
    EXPECT_EQ(reels->userId(), "stu-1");
    EXPECT_EQ(reels->username(), "rudo");
    navigator.pop();

    screen->messageButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteName() == "ConversationScreen"; }));
    bool started = false;
    // The open conversation page does not show whom it was started with, so the recorded requests
    // are searched for the one that names this student. Other requests may lie before or after it.
    for (const RecordedRequest &request : backend->requests())
        if (request.method == "POST" && request.path == "/social/conversations" &&
            request.json().toObject().value("recipientId").toString() == "stu-1")
            started = true;
    EXPECT_TRUE(started);
}

TEST_F(ApplicantProfileTest, ABareRecordShowsNeitherUsernameNorPostsAndItsIconDoesNothing)
{
    // Five digits are too few to dial, so this record lacks a username, a name and a usable phone
    // at once.
    ApplicantProfileScreen *screen = open(QJsonObject{{"studentId", "stu-2"}, {"studentName", ""}, {"studentPhone", "12345"}});
    EXPECT_EQ(screen->usernameLabel(), nullptr);
    EXPECT_EQ(screen->postsButton(), nullptr);
    EXPECT_EQ(screen->contactActions()->callButton(), nullptr);
    // Asks whether the widget would show within the screen, so the answer does not depend on the
    // window itself being visible.
    EXPECT_FALSE(screen->contactActions()->isVisibleTo(screen));
    QTest::mouseClick(screen->avatar(), Qt::LeftButton);
    // Gives a page opened by mistake the chance to appear before the route is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator.topRouteName(), "ApplicantProfileScreen");

    // Missing name and title are filled in the message.
    ApplicantContactActions actions(QStringLiteral("+263 77 123 4567"), QStringLiteral("there"), QStringLiteral("this place"));
    EXPECT_EQ(QUrlQuery(actions.whatsAppLink()).queryItemValue("text", QUrl::FullyDecoded),
              "Hello there, I am contacting you about your application for this place on Nestova.");
}

TEST_F(ApplicantProfileTest, APhotoOpensTheViewerAndALaunchThatFailsIsReported)
{
    ApplicantProfileScreen *screen = open(QJsonObject{{"studentId", "stu-3"},
                                                      {"studentName", "Tariro"},
                                                      {"studentPhotoUrl", "http://127.0.0.1:9/p.jpg"},
                                                      {"studentPhone", "+263771234567"}});
    QTest::mouseClick(screen->avatar(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteName() == "ProfilePhotoScreen"; }));
    navigator.pop();
    QCoreApplication::processEvents();

    // A launch can fail in two ways: the launcher reports no success, or it raises an error such
    // as "no_app". Both must end in the same message.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        urls->succeed = false;
        urls->failWith = failing ? QStringLiteral("no_app") : QString();
        // Without this the second pass could be satisfied by the message left from the first.
        navigator.snackBars()->clear();
        screen->contactActions()->callButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }));
        EXPECT_EQ(snack(), ApplicantContactActions::kOpenFailedText);
    }
}

} // namespace
} // namespace nestova::test
