/*
 * Drives the post card and the widgets around it against a scripted backend, and checks what they
 * show, send and write to the post's record. A typical test builds a record from postMap, scripts
 * the replies it cares about, makes a card with card() and clicks. Two kinds of state are compared
 * throughout: the card's state(), which changes on the click, and the record, which changes once
 * the server has accepted. A held reply keeps a request open so that the time in between can be
 * inspected, until releaseAll lets it through. Replies are awaited with waitUntil, while snack and
 * double-click delays are stepped on the fixture's clock.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/config/deployment_settings.h"
#include "app/screens/chat/group_link_text.h"
#include "app/screens/forum/post_card.h"
#include "app/screens/forum/post_comments_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/like_feedback.h"
#include "app/widgets/likes_sheet.h"
#include "app/widgets/post_sharing_settings.h"
#include "app/widgets/reshare_icon_widget.h"
#include "app/widgets/timeline_view.h"
#include "app/widgets/toggle_switch.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/contrast.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

const QString kPostId = QStringLiteral("11111111-2222-3333-4444-555555555555");
// Tests register replies under this path on top of the fixture's wildcard routes and count on the
// exact path taking over for this post.
const QString kPostPath = QStringLiteral("/social/posts/") + kPostId;

// Lays extra over a default post. Insert replaces a key that is already there, so {likeCount: 0}
// turns the default 2 into 0 and leaves the rest alone. Keys such as isOwn, allowShare, imageUrl
// and music are absent unless given, and several tests depend on that absence. A key can't be
// taken out this way; the header test removes userId from the result instead.
QJsonObject postMap(QJsonObject extra = {})
{
    QJsonObject post{{QStringLiteral("id"), kPostId},
                     {QStringLiteral("userId"), QStringLiteral("u-author")},
                     {QStringLiteral("username"), QStringLiteral("tendai")},
                     {QStringLiteral("createdAt"), QStringLiteral("2025-03-05T10:00:00Z")},
                     {QStringLiteral("caption"), QStringLiteral("Sunset from the library steps")},
                     {QStringLiteral("liked"), false},
                     {QStringLiteral("likeCount"), 2},
                     {QStringLiteral("commentCount"), 1}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        post.insert(it.key(), it.value());
    return post;
}

// Puts one plain page on a navigator and places cards on it. The page is the first route, so depth
// 1 means nothing has been opened and depth 2 means a click opened a screen, sheet or dialog.
class PostCardTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        // SocialLive has shared state that outlasts a single test. It is reset here and again in
        // TearDown, so that a test neither starts from leftovers nor leaves its own.
        SocialLive::resetSharedForTesting();
        api = std::make_shared<SocialApi>();
        // Default answers for tests that don't care about the reply. The body is an empty object,
        // so new counts and flags have to come from the card's own state and not from the server.
        backend->on("PUT", QStringLiteral("/social/posts/*/view"), FakeReply::json(QJsonObject{}));
        backend->on("PUT", QStringLiteral("/social/posts/*/like"), FakeReply::json(QJsonObject{}));
        backend->on("PUT", QStringLiteral("/social/posts/*/reshare"), FakeReply::json(QJsonObject{}));
        navigator.resize(600, 900);
        page = new QWidget;
        pushed = std::make_unique<Pending<QVariant>>(navigator.push(page));
        navigator.show();
    }
    void TearDown() override
    {
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }
    // Makes a card under page at a fixed width of 600, with the height that measure gives for the
    // same post, as page has no layout to size it. Taps on the body are counted in opened. Cards
    // made in one test lie on top of each other, which is harmless because clicks are sent to the
    // widgets directly.
    PostCard *card(const PostRef &post)
    {
        auto *made = new PostCard(post, api, [this] { ++opened; }, page);
        made->setGeometry(0, 0, 600, PostCard::measure(PostRowData::of(post), 600));
        made->show();
        return made;
    }
    QString snack() const { return navigator.snackBars()->currentText(); }

    std::shared_ptr<SocialApi> api;
    Navigator navigator;
    QWidget *page = nullptr;
    // The pending result of pushing page; no test pops that route. It is declared after navigator
    // and therefore destroyed before it.
    std::unique_ptr<Pending<QVariant>> pushed;
    int opened = 0;
};

// Looks at a like before and after the server's answer. The post starts unliked with 2 likes; the
// click shows 3 at once, while the record keeps false until the reply is released and then holds
// true and 3.
TEST_F(PostCardTest, ALikeShowsAtOnceAndIsWrittenToTheRecordOnceAccepted)
{
    PostRef post = PostRecord::make(postMap());
    // Without the hold the reply could arrive before the checks, and the early display could not
    // be told from the confirmed one.
    backend->on("PUT", kPostPath + QStringLiteral("/like"), FakeReply::json(QJsonObject{}).held());
    PostCard *view = card(post);
    view->likeButton()->click();
    EXPECT_TRUE(view->state()->liked);
    EXPECT_EQ(view->likeCountButton()->text(), QStringLiteral("3"));
    EXPECT_EQ(view->likeButton()->toolTip(), PostCard::kUnlikeTooltip);
    EXPECT_TRUE(view->feedback()->running());
    EXPECT_EQ(view->feedback()->burstKey(), QStringLiteral("likeBurst"));
    EXPECT_FALSE(post->value(QStringLiteral("liked")).toBool()); // not before the server said so
    view->likeButton()->click();                                 // ignored while busy
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // The body names the wanted state rather than asking for a flip.
    EXPECT_EQ(backend->requestsTo("PUT", kPostPath + QStringLiteral("/like")).first().json(),
              QJsonValue(QJsonObject{{QStringLiteral("liked"), true}}));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !view->state()->busy; }));
    // Counted after busy has ended, so a request caused by the second click would show up here as
    // 2.
    EXPECT_EQ(backend->count("PUT", kPostPath + QStringLiteral("/like")), 1);
    EXPECT_TRUE(post->value(QStringLiteral("liked")).toBool());
    EXPECT_EQ(post->value(QStringLiteral("likeCount")).toInt(), 3);
}

// A record may say liked with a count of 0. Taking one away would give -1, so both the card and
// the record have to stop at 0.
TEST_F(PostCardTest, UnlikingAtZeroShowsZeroAndWritesZero)
{
    PostRef post = PostRecord::make(postMap({{QStringLiteral("liked"), true}, {QStringLiteral("likeCount"), 0}}));
    PostCard *view = card(post);
    view->likeButton()->click();
    EXPECT_EQ(view->state()->likes, 0);
    // isVisibleTo asks whether the button would show if the card did, so the answer does not
    // depend on the window. A count of zero is hidden, not shown as "0".
    EXPECT_FALSE(view->likeCountButton()->isVisibleTo(view));
    EXPECT_EQ(view->feedback()->burstKey(), QStringLiteral("unlikeBurst"));
    ASSERT_TRUE(waitUntil([&] { return !view->state()->busy; }));
    EXPECT_EQ(post->value(QStringLiteral("likeCount")).toInt(), 0);
    EXPECT_FALSE(post->value(QStringLiteral("liked")).toBool());
}

// A refused like goes back to the old heart and the old count of 2. The way back is not an action
// of the user, so it must not play the unlike burst.
TEST_F(PostCardTest, AFailedLikeRestoresTheCardWithoutASecondBurstAndLeavesTheRecord)
{
    PostRef post = PostRecord::make(postMap());
    backend->on("PUT", kPostPath + QStringLiteral("/like"),
                FakeReply::error(403, QStringLiteral("forbidden"), QStringLiteral("You cannot do that right now.")));
    PostCard *view = card(post);
    view->likeButton()->click();
    // Read after the click, so the like's own burst is already included. An unchanged value after
    // the refusal shows that the rollback did not start another.
    const int counter = view->state()->feedbackCounter;
    ASSERT_TRUE(waitUntil([&] { return !view->state()->busy; }));
    EXPECT_FALSE(view->state()->liked);
    EXPECT_EQ(view->likeCountButton()->text(), QStringLiteral("2"));
    EXPECT_EQ(view->state()->feedbackCounter, counter);
    EXPECT_EQ(view->feedback()->trigger(), counter);
    EXPECT_FALSE(post->value(QStringLiteral("liked")).toBool());
    EXPECT_EQ(post->value(QStringLiteral("likeCount")).toInt(), 2);
    // A 403 shows the server's own message, followed by its code and the HTTP status in brackets.
    EXPECT_EQ(snack(), QStringLiteral("You cannot do that right now. (forbidden, HTTP 403)"));
}

// The write to the record must not depend on the widget that was clicked, since the user may leave
// while the request is on its way.
TEST_F(PostCardTest, AConfirmedLikeReachesTheRecordAfterTheCardIsGone)
{
    PostRef post = PostRecord::make(postMap());
    backend->on("PUT", kPostPath + QStringLiteral("/like"), FakeReply::json(QJsonObject{}).held());
    PostCard *view = card(post);
    view->likeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // The request has reached the backend but is unanswered. From here on the card can't be asked,
    // so the wait below watches the record.
    delete view;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return post->value(QStringLiteral("liked")).toBool(); }));
    EXPECT_EQ(post->value(QStringLiteral("likeCount")).toInt(), 3);
}

// The count button has two jobs. On someone else's post it acts like the heart and no route opens;
// on an own post it opens the list of likers and leaves liked alone.
TEST_F(PostCardTest, TheLikeCountOpensTheLikersOnOwnPostsAndTogglesElsewhere)
{
    backend->on("GET", kPostPath + QStringLiteral("/likes"),
                FakeReply::json(QJsonObject{{QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("username"), QStringLiteral("rudo.c")}}}}}));
    PostCard *other = card(PostRecord::make(postMap()));
    other->likeCountButton()->click();
    EXPECT_TRUE(other->state()->liked);
    EXPECT_EQ(navigator.depth(), 1);
    // The second card has the same post id, so the first like is finished before it is made. What
    // is checked on the own card then comes from its own click.
    ASSERT_TRUE(waitUntil([&] { return !other->state()->busy; }));

    PostCard *own = card(PostRecord::make(postMap({{QStringLiteral("isOwn"), true}})));
    own->likeCountButton()->click();
    EXPECT_FALSE(own->state()->liked);
    ASSERT_EQ(navigator.depth(), 2);
    // Searched from the navigator down, because the sheet need not be the top route widget itself.
    auto *sheet = navigator.findChild<LikesSheet *>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); }));
    // The layout shows its new rows by a queued call.
    ASSERT_TRUE(waitUntil([&] { return !sheet->rowTitles().isEmpty(); }));
    EXPECT_EQ(sheet->rowTitles(), QStringList{QStringLiteral("@rudo.c")});
    // The first page asks for offset 0 explicitly instead of leaving the parameter out.
    EXPECT_EQ(backend->requestsTo("GET", kPostPath + QStringLiteral("/likes")).first().queryValue(QStringLiteral("offset")),
              QStringLiteral("0"));
    EXPECT_EQ(sheet->loadMoreButton(), nullptr); // hasMore missing
}

// The card does not know what happened on the comments page, so it reads the post again when that
// page closes. A successful read updates both card and record; a failed one keeps the old number
// and shows no snack.
TEST_F(PostCardTest, TheCommentCountIsReadAgainAfterTheCommentsPageAndAFailedReadIsSilent)
{
    PostRef post = PostRecord::make(postMap());
    // The reply wraps the post in a "post" object. Its count of 7 differs from the 1 the card
    // starts with, so a 7 can only come from this read.
    backend->on("GET", kPostPath, FakeReply::json(QJsonObject{{QStringLiteral("post"), postMap({{QStringLiteral("commentCount"), 7}})}}));
    PostCard *view = card(post);
    view->commentsButton()->click();
    ASSERT_EQ(navigator.depth(), 2);
    auto *comments = qobject_cast<PostCommentsScreen *>(navigator.topRoute());
    ASSERT_NE(comments, nullptr);
    EXPECT_EQ(comments->itemId(), kPostId);
    EXPECT_EQ(comments->kind(), QStringLiteral("posts"));
    // Opening the page reads nothing yet; the request belongs to the return.
    EXPECT_EQ(backend->count("GET", kPostPath), 0);
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return view->state()->comments == 7; }));
    EXPECT_EQ(post->value(QStringLiteral("commentCount")).toInt(), 7);
    EXPECT_EQ(view->commentsButton()->text().trimmed(), QStringLiteral("7"));

    backend->on("GET", kPostPath, FakeReply::error(500, QStringLiteral("server_error"), QStringLiteral("Boom")));
    view->commentsButton()->click();
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", kPostPath) == 2; }));
    // A silent failure changes nothing that could be waited for. The request has been counted, and
    // this gives its error reply time to arrive before the checks.
    letRealTimePass(30ms);
    EXPECT_EQ(view->state()->comments, 7);
    EXPECT_FALSE(navigator.snackBars()->isShowing());
}

// The icon flips on the click, before the reply. Success writes the record and shows a snack; a
// refusal puts the icon back and leaves the record as it was.
TEST_F(PostCardTest, ReshareAddsRemovesAndIsRefused)
{
    PostRef post = PostRecord::make(postMap());
    PostCard *view = card(post);
    ASSERT_NE(view->reshareButton(), nullptr);
    view->reshareButton()->click();
    EXPECT_TRUE(view->reshareButton()->reshared());
    ASSERT_TRUE(waitUntil([&] { return !view->reshareButton()->busy(); }));
    EXPECT_TRUE(post->value(QStringLiteral("reshared")).toBool());
    EXPECT_EQ(snack(), ReshareIconWidget::kAddedText);
    clock->advance(1100ms); // the reshare snack lasts a second
    EXPECT_FALSE(navigator.snackBars()->isShowing());

    backend->on("PUT", kPostPath + QStringLiteral("/reshare"),
                FakeReply::error(403, QStringLiteral("forbidden"), QStringLiteral("This post cannot be reshared.")));
    // The post is reshared by now, so this click asks for removal. The refusal must bring the icon
    // back to true, not to false.
    view->reshareButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->reshareButton()->busy(); }));
    EXPECT_TRUE(view->reshareButton()->reshared());
    EXPECT_TRUE(post->value(QStringLiteral("reshared")).toBool());
    EXPECT_EQ(snack(), QStringLiteral("This post cannot be reshared. (forbidden, HTTP 403)"));
}

// With resharing off, a post that was not reshared gets a disabled icon, but an existing reshare
// can still be withdrawn. Both icons get false as the second argument and differ in the fourth,
// the reshared state they start from.
TEST_F(PostCardTest, AReshareThatExistsCanBeRemovedWhereResharingIsOff)
{
    // Both icons live on the stack although page is passed as their parent. They are destroyed at
    // the end of the test, before page, and leave its list of children then.
    ReshareIconWidget off(kPostId, false, api, false, [](bool) {}, Qt::blue, Qt::gray, 28, page);
    EXPECT_FALSE(off.isEnabled());
    // Called directly because a click on a disabled button does nothing. toggle() has to refuse by
    // itself, and the count of 0 shows that it sent nothing.
    runSync(off.toggle());
    EXPECT_EQ(backend->count("PUT", kPostPath + QStringLiteral("/reshare")), 0);

    // Starts as true so that a false afterwards proves that the callback ran and passed the new
    // state.
    bool told = true;
    ReshareIconWidget existing(kPostId, false, api, true, [&](bool now) { told = now; }, Qt::blue, Qt::gray, 28, page);
    EXPECT_TRUE(existing.isEnabled());
    runSync(existing.toggle());
    EXPECT_FALSE(told);
    EXPECT_EQ(backend->requestsTo("PUT", kPostPath + QStringLiteral("/reshare")).first().json(),
              QJsonValue(QJsonObject{{QStringLiteral("reshared"), false}}));
    EXPECT_EQ(snack(), ReshareIconWidget::kRemovedText);
}

// Missing flags, and values that are not booleans, count as allowed: allowShare 0 is a JSON
// number, so the share button stays. A real false removes the button even for the owner, who has
// the sharing settings button to turn it back on.
TEST_F(PostCardTest, OnlyFalseHidesShareOrReshareAlsoForTheOwner)
{
    struct Case {
        const char *name;
        QJsonObject extra;
        bool share;
        bool reshare;
    };
    const Case cases[] = {
        {"both missing", {}, true, true},
        {"share false", {{QStringLiteral("allowShare"), false}}, false, true},
        {"reshare false, own post", {{QStringLiteral("allowReshare"), false}, {QStringLiteral("isOwn"), true}}, true, false},
        {"both false, own post",
         {{QStringLiteral("allowShare"), false}, {QStringLiteral("allowReshare"), false}, {QStringLiteral("isOwn"), true}},
         false,
         false},
        {"not a bool", {{QStringLiteral("allowShare"), 0}}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PostCard *view = card(PostRecord::make(postMap(c.extra)));
        EXPECT_EQ(view->shareButton() != nullptr, c.share);
        EXPECT_EQ(view->reshareButton() != nullptr, c.reshare);
        // A missing isOwn reads as false, so the cases without it expect no settings button.
        EXPECT_EQ(view->sharingSettings() != nullptr, c.extra.value(QStringLiteral("isOwn")).toBool());
        // The cases share one post id, and a living card would keep holding that post's record
        // into the next case.
        delete view;
    }
}

// Checks which parts of the media area a post gets and that its height is the sum of those parts.
// A lone entry in imageUrls does not make a photo; a single photo comes from imageUrl. The last
// case therefore has the music strip alone and a height of kStripHeight.
TEST_F(PostCardTest, TheMediaAreaFollowsPhotosAndSoundtrack)
{
    const QJsonObject music{{QStringLiteral("trackId"), QStringLiteral("t1")}};
    struct Case {
        const char *name;
        QJsonObject extra;
        bool strip;
        bool photo;
        bool carousel;
    };
    const Case cases[] = {
        {"no media", {}, false, false, false},
        {"one photo", {{QStringLiteral("imageUrl"), QStringLiteral("https://example.invalid/a.jpg")}}, false, true, false},
        {"several photos",
         {{QStringLiteral("imageUrls"), QJsonArray{QStringLiteral("https://example.invalid/a.jpg"), QStringLiteral("https://example.invalid/b.jpg")}}},
         false,
         true,
         true},
        {"one entry in imageUrls and music, no imageUrl",
         {{QStringLiteral("imageUrls"), QJsonArray{QStringLiteral("https://example.invalid/a.jpg")}}, {QStringLiteral("music"), music}},
         true,
         false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flags are checked on the row data as well as on the card, because measure works from
        // that data and the two must agree on the height.
        const PostRowData data = PostRowData::of(PostRecord::make(postMap(c.extra)));
        EXPECT_EQ(data.hasStrip, c.strip);
        EXPECT_EQ(data.hasPhoto, c.photo);
        PostCard *view = card(data.post);
        EXPECT_EQ(view->carousel() != nullptr, c.carousel);
        // Without photo and strip there is no media area at all, so a missing one is right only if
        // both flags are false.
        if (view->mediaArea())
            EXPECT_EQ(view->mediaArea()->height(), (c.strip ? PostCard::kStripHeight : 0) + (c.photo ? PostCard::kMediaHeight : 0));
        else
            EXPECT_FALSE(c.strip || c.photo);
        delete view;
    }
}

// The strip's height follows from the presence of music, not from whether it can be read. The bar
// is left out, the space stays, and the rest of the card still builds.
TEST_F(PostCardTest, AMusicMapThatCannotBeReadShowsNoBarButTheCard)
{
    PostCard *view = card(PostRecord::make(postMap({{QStringLiteral("music"), QJsonObject{{QStringLiteral("bogus"), 1}}}})));
    ASSERT_NE(view->mediaArea(), nullptr);
    EXPECT_EQ(view->soundtrack(), nullptr);
    EXPECT_EQ(view->mediaArea()->height(), PostCard::kStripHeight);
}

// With an author, a click on the header opens that author's screen and does not count as a tap on
// the body. Without one there is nothing to open, and the click falls through to the card.
TEST_F(PostCardTest, HeaderShowsTheLocalDateAndOpensTheAuthor)
{
    PostCard *view = card(PostRecord::make(postMap()));
    // The day depends on the machine's time zone, so the expected one is worked out the same way:
    // 10:00 UTC gives 5/3/2025 in UTC but 6/3/2025 at UTC+14. Day and month have no leading zeros.
    const QDate local = QDateTime::fromString(QStringLiteral("2025-03-05T10:00:00Z"), Qt::ISODate).toLocalTime().date();
    EXPECT_EQ(view->dateText(), QStringLiteral("%1/%2/%3").arg(local.day()).arg(local.month()).arg(local.year()));
    QTest::mouseClick(view->header(), Qt::LeftButton, {}, QPoint(300, 30));
    ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 2; }));
    EXPECT_EQ(navigator.topRoute()->objectName(), QStringLiteral("userReelsScreen"));
    EXPECT_EQ(opened, 0);

    navigator.pop();
    // Another post: the app keeps one record per post id, and the first card still holds this one.
    QJsonObject anonymous = postMap({{QStringLiteral("id"), QStringLiteral("p-anonymous")}});
    anonymous.remove(QStringLiteral("userId"));
    anonymous.insert(QStringLiteral("createdAt"), QStringLiteral("not a date"));
    PostCard *noAuthor = card(PostRecord::make(anonymous));
    EXPECT_EQ(noAuthor->dateText(), QString());
    QTest::mouseClick(noAuthor->header(), Qt::LeftButton, {}, QPoint(300, 30));
    // A tap on the body waits for a possible second one, so the clock has to pass that interval
    // before opened changes.
    clock->advance(1s);
    EXPECT_EQ(opened, 1); // without an author the header is part of the card's body
}

// Follows one save from the switch to the cards. While the request is open the dialog can't be
// left and the record is untouched. After success the dialog closes by itself, and both cards drop
// their share button because the record changed.
TEST_F(PostCardTest, SharingSettingsSendTheSwitchesAndChangeTheRecordOnlyAfterSuccess)
{
    PostRef post = PostRecord::make(postMap({{QStringLiteral("isOwn"), true}}));
    PostCard *view = card(post);
    PostCard *secondHolder = card(post); // another list holding the same record
    backend->on("PATCH", kPostPath + QStringLiteral("/sharing"), FakeReply::json(QJsonObject{}).held());
    ASSERT_NE(view->sharingSettings(), nullptr);
    view->sharingSettings()->click();
    // findChild looks at descendants and not at the object itself, so the top route is tried as
    // the dialog when nothing is found below it.
    auto *dialog = navigator.topRoute()->findChild<PostSharingDialog *>();
    if (!dialog)
        dialog = qobject_cast<PostSharingDialog *>(navigator.topRoute());
    ASSERT_NE(dialog, nullptr);
    // The post has neither flag, and missing flags show as switched on.
    EXPECT_TRUE(dialog->allowShare());
    EXPECT_TRUE(dialog->allowReshare());
    saveScreenshot(&navigator, QStringLiteral("post_sharing_dialog_light"), navigator.size());
    dialog->shareSwitch()->click();
    dialog->saveButton()->click();
    EXPECT_TRUE(dialog->saving());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape); // no closing while saving
    EXPECT_EQ(navigator.depth(), 2);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Tests for the key itself, which the post did not have at the start; nothing may be written
    // ahead of the reply.
    EXPECT_FALSE(post->map().contains(QStringLiteral("allowShare")));
    const RecordedRequest sent = backend->requestsTo("PATCH", kPostPath + QStringLiteral("/sharing")).first();
    // Both flags are sent although one switch was moved.
    EXPECT_EQ(sent.json(), QJsonValue(QJsonObject{{QStringLiteral("allowShare"), false}, {QStringLiteral("allowReshare"), true}}));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 1; }));
    EXPECT_EQ(post->value(QStringLiteral("allowShare")), QJsonValue(false));
    EXPECT_EQ(post->value(QStringLiteral("allowReshare")), QJsonValue(true));
    EXPECT_EQ(view->shareButton(), nullptr);
    EXPECT_EQ(secondHolder->shareButton(), nullptr);
}

// After a refused save the dialog stays open with the user's choice (reshare on) and the error,
// while the record still says false. Cancel then closes it without another request.
TEST_F(PostCardTest, AFailedSaveKeepsTheChoiceAndCancelSendsNothing)
{
    PostRef post = PostRecord::make(postMap({{QStringLiteral("isOwn"), true}, {QStringLiteral("allowReshare"), false}}));
    backend->on("PATCH", kPostPath + QStringLiteral("/sharing"),
                FakeReply::error(403, QStringLiteral("forbidden"), QStringLiteral("Only the author can change who may share this post.")));
    PostCard *view = card(post);
    view->sharingSettings()->click();
    auto *dialog = navigator.topRoute()->findChild<PostSharingDialog *>();
    if (!dialog)
        dialog = qobject_cast<PostSharingDialog *>(navigator.topRoute());
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->allowReshare());
    dialog->reshareSwitch()->click();
    // save() is run to its end here, so the error is already set when the next lines read it.
    runSync(dialog->save());
    EXPECT_FALSE(dialog->saving());
    EXPECT_EQ(dialog->error().value_or(QString()),
              QStringLiteral("Only the author can change who may share this post. (forbidden, HTTP 403)"));
    EXPECT_TRUE(dialog->allowReshare());
    EXPECT_EQ(post->value(QStringLiteral("allowReshare")), QJsonValue(false));
    dialog->cancelButton()->click();
    EXPECT_EQ(navigator.depth(), 1);
    // The one request is the refused save.
    EXPECT_EQ(backend->count("PATCH", kPostPath + QStringLiteral("/sharing")), 1);
}

// The next page's offset is the number of likers already loaded, here 20. When that page fails,
// the 20 stay on show and a retry button takes the place of the load-more button.
TEST_F(PostCardTest, LikesSheetPagesByOffsetAndKeepsLikersAfterAFailure)
{
    QJsonArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(QJsonObject{{QStringLiteral("username"), QStringLiteral("user%1").arg(i)}});
    backend->on("GET", kPostPath + QStringLiteral("/likes"),
                FakeReply::json(QJsonObject{{QStringLiteral("items"), twenty}, {QStringLiteral("hasMore"), true}}));
    // Built directly on page, without a route. The sheet starts its first load by itself, which
    // the wait below relies on.
    auto *sheet = new LikesSheet(api, QStringLiteral("posts"), kPostId, page);
    ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); }));
    EXPECT_EQ(sheet->items().size(), 20);
    ASSERT_NE(sheet->loadMoreButton(), nullptr);
    backend->on("GET", kPostPath + QStringLiteral("/likes"), FakeReply::error(500, QStringLiteral("server_error"), QStringLiteral("Boom")));
    sheet->loadMoreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); }));
    EXPECT_EQ(backend->requestsTo("GET", kPostPath + QStringLiteral("/likes")).last().queryValue(QStringLiteral("offset")),
              QStringLiteral("20"));
    EXPECT_EQ(sheet->items().size(), 20);
    EXPECT_EQ(sheet->loadMoreButton(), nullptr);
    ASSERT_NE(sheet->retryButton(), nullptr);
    // For a 500 a general sentence replaces the server's "Boom", unlike the 403 texts in the other
    // tests, which are passed on.
    EXPECT_EQ(sheet->error().value_or(QString()), QStringLiteral("Nestova is temporarily unavailable. Please try again shortly. (HTTP 500)"));
}

// A row's widget goes away when it scrolls out of view, but the state of its like must not. The
// card that later shows p0 again has to be busy and liked, and the released reply must reach both
// it and the record.
TEST_F(PostCardTest, ALikeInFlightOutlivesRecycling)
{
    // The feed gets a bare pointer to this source, so the feed is deleted by hand at the end of
    // the test, before the source goes out of scope.
    auto source = std::make_unique<PostListSource>();
    QList<PostRef> posts;
    // Rows are found by post id, so the posts need different ones. Thirty are enough to push p0
    // out of the 900 pixel high view.
    for (int i = 0; i < 30; ++i)
        posts << PostRecord::make(postMap({{QStringLiteral("id"), QStringLiteral("p%1").arg(i)}}));
    auto *feed = new TimelineView(TimelineView::Order::Forward, page);
    feed->addKind(std::make_shared<PostCardKind>(api, [](const PostRef &) {}));
    feed->setSource(source.get());
    feed->setGeometry(0, 0, 600, 900);
    feed->show();
    source->setPosts(posts);
    ASSERT_TRUE(waitUntil([&] { return feed->isLive(QStringLiteral("p0")); }));
    backend->on("PUT", QStringLiteral("/social/posts/p0/like"), FakeReply::json(QJsonObject{}).held());
    auto *first = qobject_cast<PostCard *>(feed->liveRow(QStringLiteral("p0")));
    ASSERT_NE(first, nullptr);
    first->likeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    feed->reveal(QStringLiteral("p29"));
    ASSERT_TRUE(waitUntil([&] { return !feed->isLive(QStringLiteral("p0")); }));
    EXPECT_FALSE(feed->isLive(QStringLiteral("p0")));
    feed->reveal(QStringLiteral("p0"), 0);
    ASSERT_TRUE(waitUntil([&] { return feed->isLive(QStringLiteral("p0")); }));
    // Looked up afresh, since the earlier pointer may no longer be the row for p0.
    auto *again = qobject_cast<PostCard *>(feed->liveRow(QStringLiteral("p0")));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->state()->busy);
    EXPECT_TRUE(again->state()->liked);
    EXPECT_EQ(again->likeButton()->toolTip(), PostCard::kUnlikeTooltip);
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return posts[0]->value(QStringLiteral("liked")).toBool(); }));
    EXPECT_FALSE(again->state()->busy);
    delete feed;
}

// A changed count updates the card in place, while a changed sharing flag rebuilds it. Binding the
// card to another post takes over that post's state without replaying its burst.
TEST_F(PostCardTest, ACountChangeKeepsTheMediaAndARebindPlaysNoBurst)
{
    QJsonArray photos{QStringLiteral("https://example.invalid/a.jpg"), QStringLiteral("https://example.invalid/b.jpg")};
    PostRef post = PostRecord::make(postMap({{QStringLiteral("imageUrls"), photos}}));
    PostCard *view = card(post);
    PostImageCarousel *carousel = view->carousel();
    ASSERT_NE(carousel, nullptr);
    post->set(QStringLiteral("likeCount"), 9); // another view's confirmed like
    // The same pointer means that the carousel was kept, so a like elsewhere does not reset the
    // photos the user is looking at.
    EXPECT_EQ(view->carousel(), carousel);
    EXPECT_EQ(view->likeCountButton()->text(), QStringLiteral("9"));
    post->set(QStringLiteral("allowShare"), false); // the controls change: the card is built again
    EXPECT_EQ(view->shareButton(), nullptr);

    auto liked = std::make_shared<PostCardState>();
    liked->feedbackCounter = 3; // the other post was liked while its row showed
    // The new state arrives with a burst counter of 3. It has to be taken as the starting point,
    // as treating the difference as a new like would start an animation.
    view->setPost(PostRecord::make(postMap({{QStringLiteral("id"), QStringLiteral("other")}})), liked);
    EXPECT_FALSE(view->feedback()->running());
}

// One tap and the first half of a double tap look the same, so opening is put off until the
// double-click interval is over. A second tap in that time likes the post and cancels the opening.
TEST_F(PostCardTest, ATapOnTheBodyOpensAndADoubleTapOnTheCaptionLikesInstead)
{
    PostCard *view = card(PostRecord::make(postMap()));
    ASSERT_NE(view->captionView(), nullptr);
    QTest::mouseDClick(view->captionView(), Qt::LeftButton);
    // Goes past the interval, so an opening that was still waiting would be counted now.
    clock->advance(1s);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(view->state()->liked);
    ASSERT_TRUE(waitUntil([&] { return !view->state()->busy; }));
    QTest::mouseClick(view->captionView(), Qt::LeftButton);
    EXPECT_EQ(opened, 0); // not before the double-click interval has passed
    clock->advance(1s);
    EXPECT_EQ(opened, 1);
}

// Measured height and real text must agree, because the row's height is fixed from the
// measurement. The three widths make the same caption wrap differently.
TEST_F(PostCardTest, CaptionLinksCanBeOpenedAndTheCaptionFitsItsMeasuredHeight)
{
    DeploymentSettings settings = DeploymentSettings::current();
    // The address in the caption starts with this site address.
    settings.siteAddress = QStringLiteral("https://campus.example.org");
    DeploymentSettings::override(settings);
    const QString caption = QStringLiteral("Join the study channel before exams week starts on Monday: "
                                           "https://campus.example.org/channel/3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b "
                                           "and bring your notes from the library sessions.");
    for (const int width : {320, 600, 1000}) {
        SCOPED_TRACE(width);
        PostCard *view = card(PostRecord::make(postMap({{QStringLiteral("caption"), caption}})));
        // card() sized the view for 600, so it is measured again for the width of this round.
        view->setGeometry(0, 0, width, PostCard::measure(PostRowData::of(view->post()), width));
        auto *text = qobject_cast<GroupLinkText *>(view->captionView());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->links().size(), 1);
        // captionHeight takes the full card width, while heightForWidth takes the text's own
        // width, which is smaller by the padding on both sides. A measured height below the needed
        // one would cut off the end of the caption.
        const int inner = width - 2 * PostCard::kCaptionPadding;
        EXPECT_GE(PostCard::captionHeight(caption, width), text->heightForWidth(inner));
        delete view;
    }
}

// A card built under the light theme repaints its action icons in the dark theme's colours once
// the user switches, so that they still stand out from the card (its surface, drawn around them).
TEST_F(PostCardTest, SwitchingFromLightToDarkRecoloursTheActionIcons)
{
    useCatalogueTheme(QStringLiteral("light"));
    PostCard *view = card(PostRecord::make(postMap()));
    ASSERT_NE(view->reshareButton(), nullptr);
    const MaterialTheme light = ThemeScope::of(view);
    const QColor lightInk = QColor::fromRgba(light.scheme.onSurface);
    EXPECT_TRUE(nearColour(glyphColour(view->likeButton()->icon(), 28), lightInk, 2));
    EXPECT_TRUE(nearColour(glyphColour(view->reshareButton()->icon(), 28), lightInk, 2));

    useCatalogueTheme(QStringLiteral("dark"));
    const MaterialTheme dark = ThemeScope::of(view);
    ASSERT_TRUE(dark.isDark());
    // Sampled near the corner, away from text and icons, to get the bare surface. The check after
    // it makes sure of that, since a contrast against the wrong colour would prove nothing.
    const QColor surface = drawnColour(view, view, QPoint(2, 2));
    ASSERT_TRUE(nearColour(surface, QColor::fromRgba(dark.scheme.surface)));
    struct Icon {
        const char *name;
        QToolButton *button;
        double minimumContrast;
    };
    for (const Icon &icon : {Icon{"like", view->likeButton(), 3.0}, Icon{"reshare", view->reshareButton(), 3.0},
                             Icon{"comments", view->commentsButton(), 3.0}}) {
        const QColor ink = glyphColour(icon.button->icon(), 28);
        // The colour must be the dark theme's own and not merely readable, so it is compared with
        // the scheme before the contrast is measured.
        EXPECT_TRUE(nearColour(ink, QColor::fromRgba(dark.scheme.onSurface), 2)) << icon.name << " " << ink.name().toStdString();
        EXPECT_GE(contrastRatio(ink, surface), icon.minimumContrast) << icon.name;
    }
    useCatalogueTheme(QStringLiteral("light"));
}

// Saves pictures for looking at and compares nothing. An own post with two photos brings the
// carousel and the settings button into view, and the .invalid addresses can't resolve, so the
// pictures don't depend on a network.
TEST_F(PostCardTest, Screenshots)
{
    QJsonArray photos{QStringLiteral("https://example.invalid/a.jpg"), QStringLiteral("https://example.invalid/b.jpg")};
    for (const bool dark : {false, true}) {
        useCatalogueTheme(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        PostCard *view = card(PostRecord::make(postMap({{QStringLiteral("imageUrls"), photos}, {QStringLiteral("isOwn"), true}})));
        view->setGeometry(0, 0, 600, PostCard::measure(PostRowData::of(view->post()), 600));
        // Gives queued layout and painting time to finish before the picture is taken.
        letRealTimePass(30ms);
        saveScreenshot(view, dark ? QStringLiteral("post_card_dark") : QStringLiteral("post_card_light"), view->size());
        delete view;
    }
}

} // namespace
} // namespace nestova::test
