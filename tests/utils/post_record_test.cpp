#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/utils/post_record.h"
#include "app/utils/post_store.h"
#include "engine/app_instances.h"

namespace nestova::test {
namespace {

QJsonObject post(const QString &id)
{
    return QJsonObject{{"id", id}, {"liked", false}, {"likeCount", 3}};
}

TEST(PostRecordTest, AChangeMadeThroughOneHolderReachesEveryHolder)
{
    const PostPage page = PostPage::fromJson(QJsonObject{{"posts", QJsonArray{post("p1"), post("p2")}}}, std::nullopt);
    ASSERT_EQ(page.posts.size(), 2);
    // The feed's list and the reels viewer's copy of it hold the same records.
    const QList<PostRef> feed = page.posts;
    const QList<PostRef> reels = feed;
    QSignalSpy feedSeen(feed[0].get(), &PostRecord::changed);

    reels[0]->merge(QJsonObject{{"liked", true}, {"likeCount", 4}});

    EXPECT_EQ(feed[0]->value("liked"), QJsonValue(true));
    EXPECT_EQ(feed[0]->value("likeCount"), QJsonValue(4));
    EXPECT_EQ(feedSeen.count(), 1);
    EXPECT_EQ(feed[1]->value("liked"), QJsonValue(false));
}

// The profile read its posts before Home did; a like and a comment made on Home are what the
// profile's list (and the reels viewer opened on it) shows, and a later page of the server's
// brings every list that holds the post up to date.
TEST(PostRecordTest, ListsReadAtDifferentTimesHoldThePostsOneRecord)
{
    AppInstances root;
    const QJsonObject counts{{"id", "p1"}, {"liked", false}, {"likeCount", 2}, {"commentCount", 240}};
    const QList<PostRef> profile = PostPage::fromJson(QJsonObject{{"posts", QJsonArray{counts}}}, std::nullopt).posts;
    QList<PostRef> home = PostPage::fromJson(QJsonObject{{"posts", QJsonArray{counts, post("p2")}}}, std::nullopt).posts;
    QSignalSpy profileSeen(profile[0].get(), &PostRecord::changed);

    home[0]->merge(QJsonObject{{"liked", true}, {"likeCount", 3}});
    home[0]->set("commentCount", 241);

    EXPECT_EQ(profile[0]->value("liked"), QJsonValue(true));
    EXPECT_EQ(profile[0]->value("likeCount"), QJsonValue(3));
    EXPECT_EQ(profile[0]->value("commentCount"), QJsonValue(241));
    EXPECT_EQ(profileSeen.count(), 2);

    const PostRef later = PostRecord::make(QJsonObject{{"id", "p1"}, {"likeCount", 5}});
    EXPECT_EQ(later, profile[0]);
    EXPECT_EQ(profile[0]->value("likeCount"), QJsonValue(5));
    EXPECT_EQ(profile[0]->value("commentCount"), QJsonValue(241)); // what the page did not carry stays

    // A post that no view holds any more starts afresh; a map without an id shares with nothing.
    const QString second = home[1]->id();
    PostStore &store = *PostStore::shared();
    EXPECT_TRUE(store.find(second));
    home.clear();
    EXPECT_FALSE(store.find(second));
    EXPECT_NE(PostRecord::make(QJsonObject{{"caption", "x"}}), PostRecord::make(QJsonObject{{"caption", "x"}}));
}

TEST(PostRecordTest, WritingTheSameValueAgainTellsNobody)
{
    auto record = PostRecord::make(post("p1"));
    QSignalSpy seen(record.get(), &PostRecord::changed);
    record->set("likeCount", 3);
    record->merge(QJsonObject{{"liked", false}});
    EXPECT_EQ(seen.count(), 0);
    record->set("reshared", false); // a key that was missing is a change
    EXPECT_EQ(seen.count(), 1);
}

TEST(PostRecordTest, PagingEndsWithoutANewCursor)
{
    struct Case {
        const char *name;
        QJsonObject page;
        std::optional<QString> sent;
        std::optional<QString> next;
    };
    const Case cases[] = {
        {"a new cursor pages on", {{"nextCursor", "c2"}}, QString("c1"), QString("c2")},
        {"first page with a cursor", {{"nextCursor", "c1"}}, std::nullopt, QString("c1")},
        {"the cursor that was sent ends", {{"nextCursor", "c1"}}, QString("c1"), std::nullopt},
        {"a missing cursor ends", {}, QString("c1"), std::nullopt},
        {"a null cursor ends", {{"nextCursor", QJsonValue::Null}}, QString("c1"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PostPage::fromJson(c.page, c.sent).nextCursor, c.next) << c.name;
}

TEST(PostRecordTest, EntriesThatAreNotMapsAreSkipped)
{
    const PostPage page = PostPage::fromJson(QJsonObject{{"posts", QJsonArray{post("p1"), 7, "x", post("p2")}}}, std::nullopt);
    ASSERT_EQ(page.posts.size(), 2);
    EXPECT_EQ(page.posts[1]->id(), "p2");
}

} // namespace
} // namespace nestova::test
