/*
 * Takes one signed-in user from the share sheet to a delivered message, and then from the same
 * sheet to a published post, checking each result through the screens or the API. The fixture
 * starts the server and points the deployment settings at it; the test body signs in first and
 * then builds the task service and the navigator on top. The invite link ties the stages together:
 * it is the message body, the row in the conversation and the end of the post's caption. Each
 * stage waits for the screen before it to finish loading, so the order of the steps matters.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/config/deployment_settings.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/screens/forum/create_post_screen.h"
#include "app/screens/forum/post_music_picker.h"
#include "app/screens/forum/reel_share_sheet.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/services/business/http_client.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/chat_erasure_registry.h"
#include "app/services/data/unified_sync_service.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/storage_test.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// Encodes a plain 640 by 480 picture as PNG in memory. The colour is the one difference between
// two calls, and it gives each picked photo its own bytes.
QByteArray walkPhoto(QColor colour)
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A user's road through sharing, on the real outbox, sync and screens against the sample
// backend: a group invite sent to a person arrives in the conversation, and its "Post" opens
// the composer, which publishes the invite picture with two more photos and a soundtrack.
class SampleShareWalk : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        useSilentMediaEngine();
        ChatErasureRegistry::resetShared();
        sample::SampleBackendOptions options;
        // The lambda holds its own copy of the clock handle, so the server's time follows the test
        // clock without a reference to the fixture.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        // The API root comes from the running server, so the server has to exist before the
        // settings are overridden.
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        picker = std::make_shared<FakeImagePicker>();
        PluginRegistry::instance().provide<ImagePicker>(picker);
    }
    void TearDown() override
    {
        // Takes things down from the top: the navigator with its screens, the pending route
        // results, the service and last the server, so nothing above the server outlives it.
        navigator.reset();
        pushes.clear();
        // The service is made in the test body, so it is null here if the body ended before that
        // point. Its sync is stopped while the server is still there to answer.
        if (service)
            runSync(service->sync()->stopSync());
        service.reset();
        server.reset();
        ChatErasureRegistry::resetShared();
        StorageTest::TearDown();
    }
    // Waits up to ten seconds for the top route to be a T. The predicate stores the cast result as
    // it polls, so the pointer returned is the one that ended the wait. A timeout records a
    // failure without ending the test and gives null.
    template<class T>
    T *top()
    {
        T *found = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (found = qobject_cast<T *>(navigator->topRoute())) != nullptr; }, 10s));
        return found;
    }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    std::shared_ptr<BackgroundTaskService> service;
    std::shared_ptr<FakeImagePicker> picker;
    std::unique_ptr<Navigator> navigator;
    // Holds the pending results of routes the test opens but never waits for, until teardown drops
    // them.
    std::vector<Pending<QVariant>> pushes;
};

TEST_F(SampleShareWalk, AGroupInviteReachesAPersonAndItsPostCarriesThePictureTwoPhotosAndASoundtrack)
{
    useCatalogueTheme("light");
    const QJsonObject session = signInToSample(http, *server, [](const sample::SampleAccount &a) { return a.username == "tendai"; });
    const QString user = session["user"]["id"].toString();
    // Set before the service and the screens are built, so they start out with this user; the same
    // id is later compared with the message's sender.
    prefs->values.insert("userId", user);
    auto social = std::make_shared<SocialApi>();
    service = std::make_shared<BackgroundTaskService>(social);
    navigator = std::make_unique<Navigator>();
    navigator->resize(1280, 800);
    // An empty widget at the bottom of the stack. Its name is what the end of the test waits for,
    // as proof that the composer has closed.
    pushes.emplace_back(navigator->push(new QWidget, "home"));
    navigator->show();

    // A made-up join link whose last part is 64 letters "a".
    const QString link = DeploymentSettings::current().siteAddress + "/groups/join/" + QString(64, 'a');
    ReelShareSheet::Options options;
    options.link = link;
    options.channelsTab = true;
    options.groupName = "Study Announcements";
    options.tasks = service;
    auto *sheet = new ReelShareSheet(social, QString(), options);
    ModalOptions modal;
    modal.heightFraction = ReelShareSheet::kHeightFraction;
    pushes.emplace_back(navigator->showBottomSheet(sheet, modal));
    ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); }, 10s));
    ASSERT_FALSE(sheet->shownItems().isEmpty()) << sheet->error().value_or("").toStdString();
    EXPECT_FALSE(saveScreenshot(navigator.get(), "walk_share_sheet_light", QSize(1280, 800)).isEmpty());

    // Send the invite to Rudo.
    QJsonObject person;
    // Picks the destination by the title the sheet would show. Without a match `person` stays
    // empty, and the assertion prints the titles that were there.
    for (const QJsonObject &item : sheet->shownItems())
        if (ReelShareSheet::destinationTitle(item) == "@rudo.c")
            person = item;
    ASSERT_FALSE(person.isEmpty()) << sheet->shownTitles().join(", ").toStdString();
    const QString chat = person["id"].toString();
    // When share() returns the invite is only queued, as the snack bar says. Delivery is proved by
    // the wait that follows, which asks the server again on each poll and accepts only this link
    // from this sender.
    runSync(sheet->share(person));
    EXPECT_EQ(navigator->snackBars()->currentText(), "Invite queued for sharing.");
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QJsonValue &message : runSync(social->messages(chat))["messages"].toArray())
                if (message["body"] == link && message["senderId"] == user)
                    return true;
            return false;
        },
        15s));

    // The conversation shows it.
    auto record = std::make_shared<QJsonObject>(person);
    ConversationScreen::Options conversationOptions;
    conversationOptions.tasks = service;
    auto *conversation = new ConversationScreen(social, record, conversationOptions);
    pushes.emplace_back(navigator->push(conversation, "ConversationScreen"));
    // Both flags must be clear, or the rows could be read while a fetch is still running.
    ASSERT_TRUE(waitUntil([&] { return !conversation->initialLoading() && !conversation->loadInFlight(); }, 10s));
    bool shown = false;
    for (const auto &row : conversation->messages())
        shown = shown || row->value("body") == link;
    EXPECT_TRUE(shown);
    // Clears the snack bar and lets real time pass, so the picture is taken after the screen has
    // had a moment to redraw.
    navigator->snackBars()->clear();
    letRealTimePass(50ms);
    EXPECT_FALSE(saveScreenshot(navigator.get(), "walk_conversation_light", QSize(1280, 800)).isEmpty());
    navigator->pop();

    // "Post" hands the invite to the composer.
    sheet = new ReelShareSheet(social, QString(), options);
    pushes.emplace_back(navigator->showBottomSheet(sheet, modal));
    ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); }, 10s));
    sheet->postButton()->click();
    CreatePostScreen *composer = top<CreatePostScreen>();
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->captionField()->toPlainText(), "Join this group on Nestova.\n" + link);
    // One photo is there before anything is picked: the invite picture, which is decoded to check
    // that its bytes are a real 1080 by 1080 image.
    ASSERT_EQ(composer->photos().size(), 1);
    EXPECT_EQ(QImage::fromData(composer->photos().first().bytes).size(), QSize(1080, 1080));

    // Two photos from the gallery.
    picker->files = {PickedFile{"/home/tendai/Pictures/hike.png", QString(), walkPhoto(Qt::darkGreen)},
                     PickedFile{"/home/tendai/Pictures/lake.png", QString(), walkPhoto(Qt::darkBlue)}};
    // pick() is started but not awaited, since it ends only after the test has gone through the
    // source sheet and the preview. The wait on `picking` comes after both, and 1 invite picture +
    // 2 picks gives 3.
    Pending<void> picking(composer->pick());
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
    for (QToolButton *tile : navigator->topRoute()->findChildren<QToolButton *>())
        if (tile->accessibleName() == "Gallery")
            tile->click();
    top<ImagePreviewScreen>()->finish();
    ASSERT_TRUE(waitUntil([&] { return picking.isDone(); }));
    ASSERT_EQ(composer->photos().size(), 3);

    // A soundtrack from the catalogue.
    Pending<void> choosing(composer->chooseMusic());
    PostMusicPicker *musicPicker = top<PostMusicPicker>();
    ASSERT_TRUE(waitUntil([&] { return !musicPicker->loading(); }, 10s));
    ASSERT_FALSE(musicPicker->tracks().isEmpty());
    EXPECT_FALSE(saveScreenshot(navigator.get(), "walk_music_picker_light", QSize(1280, 800)).isEmpty());
    const QString trackId = musicPicker->tracks().at(1)["id"].toString();
    musicPicker->select(musicPicker->tracks().at(1));
    // Only the start is set. The 15 seconds expected in the published post are the length the
    // picker gives by itself.
    musicPicker->setStart(3);
    runSync(musicPicker->done());
    ASSERT_TRUE(waitUntil([&] { return choosing.isDone(); }));
    ASSERT_TRUE(composer->music().has_value());
    EXPECT_FALSE(saveScreenshot(navigator.get(), "walk_composer_light", QSize(1280, 800)).isEmpty());

    runSync(composer->share());
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "home"; }, 10s));
    // Reads the feed back from the server and takes its first entry as the new post, so the checks
    // cover what was stored and not what the composer held.
    const QJsonObject post = runSync(social->posts(std::nullopt, true))["posts"][0].toObject();
    EXPECT_EQ(post["caption"], "Join this group on Nestova.\n" + link);
    EXPECT_EQ(post["imageUrls"].toArray().size(), 3);
    EXPECT_EQ(post["music"]["trackId"], trackId);
    EXPECT_EQ(post["music"]["startSeconds"], 3);
    EXPECT_EQ(post["music"]["durationSeconds"], 15);
}

} // namespace
