/*
 * Checks a widget that looks up the name behind a channel or group invite, draws it into a cover
 * picture and then calls back. A test sets the fake backend's reply, makes the widget through
 * cover() and, where a result is due, waits with settles() before it looks at the title and the
 * picture. The callback adds to `readies`, which belongs to the fixture, so a test that makes
 * several covers has to set it back to 0 between them. Held replies and the fake clock decide
 * whether the answer, the time limit or the deletion comes first.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonObject>

#include "app/services/communication/social_api.h"
#include "app/utils/group_invite_post_image.h"
#include "app/widgets/moment_invite_cover.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

const QString kCoverChannel = QStringLiteral("123e4567-e89b-42d3-a456-426614174000");
const QString kCoverToken = QString(64, QLatin1Char('c'));

class MomentInviteCoverTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        api = std::make_shared<SocialApi>();
        host.resize(400, 700);
        host.show();
    }
    // Exactly one of the two optionals is filled: the channel id for a channel, the token for a
    // group.
    MomentInviteCover *cover(bool channel)
    {
        auto *made = new MomentInviteCover(api, channel ? std::nullopt : std::optional(kCoverToken),
                                           channel ? std::optional(kCoverChannel) : std::nullopt, [this] { ++readies; }, &host);
        made->setGeometry(host.rect());
        made->show();
        return made;
    }
    bool settles(MomentInviteCover *view)
    {
        return waitUntil([view] { return view->state() != MomentInviteCover::State::Loading; });
    }

    std::shared_ptr<SocialApi> api;
    QWidget host;
    int readies = 0;
};

TEST_F(MomentInviteCoverTest, TheTitleComesFromTheLookupOrStaysTheDefault)
{
    const struct {
        const char *name;
        bool channel;
        FakeReply reply;
        QString title;
    } cases[] = {
        {"a channel's name", true, FakeReply::json(QJsonObject{{"channel", QJsonObject{{"name", "Robotics Club"}}}}), "Robotics Club"},
        {"a group's name", false, FakeReply::json(QJsonObject{{"group", QJsonObject{{"name", "Flatmates"}}}}), "Flatmates"},
        {"an empty name is drawn as the picture's own fallback", false,
         FakeReply::json(QJsonObject{{"group", QJsonObject{{"name", ""}}}}), ""},
        {"a name that is not text", true, FakeReply::json(QJsonObject{{"channel", QJsonObject{{"name", 4}}}}), "Campus channel"},
        {"a missing invite", false, FakeReply::error(404, "not_found", "This invite has expired."), "Group invitation"},
        {"an unreadable reply", true, FakeReply::garbled(), "Campus channel"},
    };
    for (const auto &c : cases) {
        backend->clearRoutes();
        // Both addresses give the row's reply, so the same two lines serve channel and group rows.
        backend->on("GET", QStringLiteral("/social/channels/") + kCoverChannel, c.reply);
        backend->on("GET", QStringLiteral("/social/groups/invites/") + kCoverToken, c.reply);
        readies = 0;
        MomentInviteCover *view = cover(c.channel);
        ASSERT_TRUE(settles(view)) << c.name;
        EXPECT_EQ(view->state(), MomentInviteCover::State::Shown) << c.name;
        EXPECT_EQ(view->title(), c.title) << c.name;
        const QImage picture = QImage::fromData(view->cover());
        EXPECT_EQ(picture.size(), QSize(1080, 1920)) << c.name;
        // The bytes are compared, not just the size, so the drawing must give the same result for
        // the same title. In the empty-name row both sides get "", which leaves the fallback to
        // the picture.
        EXPECT_EQ(view->cover(), groupInvitePostImage(c.title, c.channel, true)) << c.name;
        // Waited for on its own, since the state may leave Loading before the callback has run.
        ASSERT_TRUE(waitUntil([this] { return readies == 1; })) << c.name;
        delete view;
    }
}

TEST_F(MomentInviteCoverTest, AChannelLookupThatAnswersAfterFiveSecondsKeepsTheDefaultTitle)
{
    backend->on("GET", QStringLiteral("/social/channels/") + kCoverChannel,
                FakeReply::json(QJsonObject{{"channel", QJsonObject{{"name", "Robotics Club"}}}}).held());
    MomentInviteCover *view = cover(true);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    clock->advance(3'999ms);
    letRealTimePass(20ms);
    EXPECT_EQ(view->state(), MomentInviteCover::State::Loading);
    EXPECT_EQ(readies, 0);
    // 3,999 ms and 1,001 ms make exactly the five seconds; the checks above show that the wait was
    // not cut short.
    clock->advance(1'001ms);
    ASSERT_TRUE(settles(view));
    EXPECT_EQ(view->title(), QStringLiteral("Campus channel"));
    ASSERT_TRUE(waitUntil([this] { return readies == 1; }));
    // The late answer changes nothing, and ready is told once only.
    backend->releaseAll();
    letRealTimePass(50ms);
    EXPECT_EQ(view->title(), QStringLiteral("Campus channel"));
    view->ready();
    view->update();
    letRealTimePass(30ms);
    EXPECT_EQ(readies, 1);
}

TEST_F(MomentInviteCoverTest, ACoverGoneBeforeItsPictureTellsNobody)
{
    backend->on("GET", QStringLiteral("/social/groups/invites/") + kCoverToken,
                FakeReply::json(QJsonObject{{"group", QJsonObject{{"name", "Flatmates"}}}}).held());
    MomentInviteCover *view = cover(false);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // The lookup is still held here, so its answer comes when the widget is gone. The counter
    // lives in the fixture and can still be read.
    delete view;
    backend->releaseAll();
    letRealTimePass(50ms);
    EXPECT_EQ(readies, 0);
}

} // namespace
} // namespace nestova::test
