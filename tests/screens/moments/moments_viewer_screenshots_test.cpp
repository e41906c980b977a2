/*
 * Takes screenshots of the moments viewer in the light and dark themes at widths 1280 and 800, and
 * checks what it shows along the way. One test steps a single viewer through four kinds of moment;
 * the other opens the owner's moment and the two sheets reached from it. In both, the replies are
 * registered first, the frame must be ready and progress is paused before a shot, and the viewer
 * must be gone before the next width begins. Both leave the light theme set at the end.
 */
#include <QImage>
#include <QTimeZone>
#include <QLabel>
#include <QPushButton>

#include "app/config/deployment_settings.h"
#include "app/widgets/moment_invite_cover.h"
#include "tests/screens/moments/moments_viewer_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// The four kinds of moment, each in the light and the dark theme at two widths.
class MomentsViewerScreenshotsTest : public MomentsViewerTest {
protected:
    // Saves the navigator at the given width and reads the picture back from the file, for example
    // under the name moments_photo_light_1280. A failed save is recorded with EXPECT, because the
    // ASSERT macros can't be used in a function that returns a value; the caller then gets a null
    // image.
    QImage shoot(MomentsViewerScreen *viewer, const QString &name, const QString &theme, int width)
    {
        const QString path = saveScreenshot(navigator.get(), QStringLiteral("moments_%1_%2_%3").arg(name, theme).arg(width),
                                            QSize(width, 900));
        EXPECT_FALSE(path.isEmpty());
        return QImage(path);
    }
    // The photo, text, invite and queued moments, in that order, each shown and ready.
    QList<MomentRef> moments() const
    {
        // The invite is an ordinary text moment whose link starts with the deployment's own site
        // address. It has to be read from the settings, as a fixed address could differ from the
        // configured one.
        const QString site = DeploymentSettings::current().siteAddress;
        // The queued moment carries its picture inside the record, as base64 because JSON has no
        // type for raw bytes. No image reply is registered for it.
        const QJsonArray local{QJsonObject{
            {"id", -1}, {"image_bytes", QString::fromLatin1(encodedImage(QColor(0xE0, 0x7A, 0x5F), QSize(640, 480), "JPEG").toBase64())}}};
        return {
            momentRecord({{"id", 81}, {"user_id", "u-ana"}, {"username", "ana.moyo"}, {"subject_title", "Main library"},
                          {"text", "Sunset from the library steps — exams are nearly over!"}, {"image_count", 2}}),
            momentRecord({{"id", 82}, {"user_id", "u-ben"}, {"username", "ben.k"},
                          {"text", "Who else is going to the open mic night on Friday? Bring a friend and a song."}}),
            momentRecord({{"id", 83}, {"user_id", "u-cleo"}, {"username", "cleo"},
                          {"text", "Follow this channel on Nestova.\n" + site + "/channel/123e4567-e89b-42d3-a456-426614174000"}}),
            momentRecord({{"id", -2}, {"user_id", kViewerUserId}, {"username", "me"}, {"is_queued", true}, {"local_images", local}}),
        };
    }
};

TEST_F(MomentsViewerScreenshotsTest, PhotoTextInviteAndQueuedMomentsInBothThemesAndWidths)
{
    servePicture("p1.jpg", QColor(0x3A, 0x7B, 0xD5));
    servePicture("p2.jpg", QColor(0x6B, 0x8E, 0x23));
    // Two entries, to agree with the image_count of 2 in the photo moment.
    serveImages(81, QJsonArray{image(1, "p1.jpg"), image(2, "p2.jpg")});
    // The channel id must equal the one in the invite moment's link, or the request for the
    // channel would miss this reply.
    backend->on("GET", QStringLiteral("/social/channels/123e4567-e89b-42d3-a456-426614174000"),
                FakeReply::json(QJsonObject{{"channel", QJsonObject{{"name", "Campus Robotics"}}}}));
    const QStringList names{"photo", "text", "invite", "queued"};
    // Runs parallel to names and to the order of moments(). The index after the colon is 0
    // throughout, since each moment is shot on its first frame.
    const QStringList keys{"81:0", "82:0", "83:0", "-2:0"};
    // Collects one avatar colour per shot, in the same order for both themes: 2 widths times 4
    // kinds gives 8 entries. Index 5, for example, is the text moment at width 800.
    QHash<QString, QList<QColor>> avatars;
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        useCatalogueTheme(theme);
        for (int width : {1280, 800}) {
            navigator->resize(width, 900);
            auto *viewer = open(moments());
            for (int i = 0; i < names.size(); ++i) {
                SCOPED_TRACE(qPrintable(names[i] + " " + theme + " " + QString::number(width)));
                // open() already starts at index 0, so only the later moments need a move.
                if (i > 0)
                    viewer->moveToMoment(i);
                ASSERT_TRUE(becomesReady(viewer, keys[i]));
                clock->advance(4s); // part of the first segment filled
                // The pause comes after the clock has advanced, because progress must be running
                // for the segment to fill. It is resumed after the shot so that the next moment
                // can run too.
                viewer->pauseProgress();
                letRealTimePass(30ms);
                // The pixels below are read from this saved picture. The header sample lies at
                // half the width, x = 640 or 400, and its HSV value may reach 29 of 255, so it
                // need not be pure black.
                const QImage shot = shoot(viewer, names[i], theme, width);
                // Black behind the header in every theme; the avatar takes the theme's colours.
                EXPECT_LT(shot.pixelColor(width / 2, 60).value(), 30);
                avatars[theme] << shot.pixelColor(20, 40);
                viewer->resumeProgress();
            }
            // What each kind shows.
            viewer->moveToMoment(0);
            // This second pass reads the viewer straight after each move, without waiting for
            // readiness; the first pass has already brought all four moments to ready.
            EXPECT_EQ(viewer->contentKind(), MomentsViewerScreen::ContentKind::Image);
            EXPECT_EQ(viewer->shownImageUrl(), imageUrl("p1.jpg"));
            viewer->moveToMoment(1);
            EXPECT_EQ(viewer->contentKind(), MomentsViewerScreen::ContentKind::Text);
            viewer->moveToMoment(2);
            EXPECT_EQ(viewer->contentKind(), MomentsViewerScreen::ContentKind::InviteCover);
            ASSERT_NE(viewer->linkButton(), nullptr);
            viewer->moveToMoment(3);
            // ASSERT rather than EXPECT, because the next line dereferences the pointer.
            ASSERT_NE(viewer->sendingPill(), nullptr);
            EXPECT_TRUE(viewer->sendingPill()->isVisible());
            // The queued moment belongs to the viewing user, yet it offers no viewers button while
            // it is being sent.
            EXPECT_EQ(viewer->viewersButton(), nullptr);
            viewer->closeViewer();
            // The route may still be there when closeViewer() returns. Waiting for depth 1 lets
            // the next viewer open on the bare base route.
            ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
        }
    }
    useCatalogueTheme(QStringLiteral("light"));
    // Equal sizes make the shared index below valid for both lists.
    ASSERT_EQ(avatars["light"].size(), avatars["dark"].size());
    for (int i = 0; i < avatars["light"].size(); ++i)
        EXPECT_FALSE(nearColour(avatars["light"][i], avatars["dark"][i], 20)) << i;
}

// The owner's moment with its bottom row and a long caption, and the sheet of its viewers.
TEST_F(MomentsViewerScreenshotsTest, TheOwnersMomentAndItsActivitySheetInBothThemesAndWidths)
{
    servePicture("own.jpg", QColor(0xC2, 0x5B, 0x8A));
    serveImages(91, QJsonArray{image(1, "own.jpg")});
    QJsonArray viewers;
    // The names are padded to four digits, fan_0001 to fan_0020. Every third viewer, such as 3 or
    // 18, has an empty full name, so the sheet is also shown with rows that have only a username.
    for (int i = 1; i <= 20; ++i)
        viewers.append(QJsonObject{{"username", QStringLiteral("fan_%1").arg(i, 4, 10, QLatin1Char('0'))},
                                   {"full_name", i % 3 ? QStringLiteral("Follower %1").arg(i) : QString()}});
    // The 20 entries are just part of the stated 340, which matches the moment's views_count;
    // has_more tells the sheet that others follow.
    backend->on("GET", "/social/moments/91/viewers",
                FakeReply::json(QJsonObject{{"viewers", viewers}, {"total", 340}, {"has_more", true}}));
    // Has to stay too long for the caption area at both widths, since the test waits for the
    // "More" button each time. The blank line also puts a paragraph break into the caption sheet.
    const QString caption = QStringLiteral("Study group at the quad, 4 pm. Bring your notes for chapters three to six, "
                                           "a calculator and something to share. We will go through last year's paper "
                                           "first, then split into pairs for the proofs. If it rains we move to the "
                                           "library's ground floor, room 12. Everyone is welcome, first years too!\n\n"
                                           "Snacks are on me this week; next week it is Rudo's turn.");
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        useCatalogueTheme(theme);
        for (int width : {1280, 800}) {
            SCOPED_TRACE(qPrintable(theme + " " + QString::number(width)));
            navigator->resize(width, 900);
            // The user id is the viewing user's, which makes this the owner's moment. Its creation
            // time is 30 * 60 * 1000 = 1,800,000 ms before the test clock, so the header must read
            // "30m" whatever the real time is.
            auto *viewer = open({momentRecord({{"id", 91}, {"user_id", kViewerUserId}, {"username", "tendai"},
                                               {"text", caption}, {"views_count", 340}, {"reactions_count", 38},
                                               {"user_reaction", true}, {"comments_count", 4}, {"image_count", 1},
                                               {"created_at", QDateTime::fromMSecsSinceEpoch(clock->nowMs() - 30 * 60 * 1000)
                                                                  .toTimeZone(QTimeZone::utc()).toString(Qt::ISODate)}})});
            ASSERT_TRUE(becomesReady(viewer, "91:0"));
            viewer->pauseProgress();
            // The caption is measured against the laid-out view: "More" comes once it is.
            ASSERT_TRUE(waitUntil([&] { return viewer->captionMoreButton() != nullptr; }));
            EXPECT_EQ(viewer->headerSubtitle(), "30m");
            EXPECT_FALSE(viewer->captionText().isEmpty());
            ASSERT_NE(viewer->captionMoreButton(), nullptr);
            EXPECT_EQ(viewer->deleteButton()->toolTip(), "Delete current image");
            shoot(viewer, "own", theme, width);
            viewer->viewersButton()->click();
            ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
            // The wait above only shows that the sheet is the top route; this real time lets it
            // settle before the shot.
            letRealTimePass(200ms);
            shoot(viewer, "activity", theme, width);
            // The activity sheet must go before the caption sheet is opened. Otherwise the next
            // wait would find a sheet on top at once and the shot could show the wrong one.
            navigator->pop();
            viewer->captionMoreButton()->click();
            ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
            letRealTimePass(200ms);
            shoot(viewer, "caption", theme, width);
            // With the sheet popped the viewer is on top again, and closing it brings the depth
            // from 2 back to 1.
            navigator->pop();
            viewer->closeViewer();
            ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
        }
    }
    useCatalogueTheme(QStringLiteral("light"));
}

} // namespace
} // namespace nestova::test
