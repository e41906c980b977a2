/*
 * Shows the row of spotlights for one user and checks what it draws after each kind of answer, and
 * which answers it ignores. showStrip() places a strip on a page of its own and returns while the
 * first load may still be open; the tests then wait for a state, change the backend's reply and
 * trigger another load by refreshing, retrying, switching inputs or closing the viewer. Held
 * replies make the order of answers a matter of choice.
 */
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/screens/spotlights/spotlights_strip.h"
#include "tests/screens/spotlights/spotlight_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// Without a cover the key is still sent, holding null and not an empty text.
QJsonObject summary(const QString &id, const QString &name, const QString &cover = {})
{
    QJsonObject map{{"id", id}, {"name", name}};
    map.insert("coverUrl", cover.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(cover));
    return map;
}

QJsonObject listOf(const QJsonArray &spotlights)
{
    return QJsonObject{{"spotlights", spotlights}};
}

class SpotlightsStripTest : public SpotlightTest {
protected:
    // The strip is a child of the host page, so it goes when that page is destroyed. Only pending
    // events are processed before returning, so callers wait for the load themselves.
    SpotlightsStrip *showStrip(const QString &userId, bool editable)
    {
        auto *page = new QWidget;
        strip = new SpotlightsStrip(api, userId, editable, {}, page);
        strip->resize(800, 120);
        page_ = std::make_unique<Pending<QVariant>>(navigator->push(page, QStringLiteral("host")));
        QCoreApplication::processEvents();
        return strip;
    }
    QPointer<SpotlightsStrip> strip;
    std::unique_ptr<Pending<QVariant>> page_;
};

// The labels are what the row must list, in order, when the expected state is Row.
struct DrawCase {
    const char *name;
    bool editable;
    FakeReply reply;
    SpotlightsStrip::Shown shown;
    QStringList labels;
};

TEST_F(SpotlightsStripTest, WhatTheRowDraws)
{
    // An empty list and a missing list are different things. For another user an empty one hides
    // the strip, while a reply without the "spotlights" key counts as a failed load and offers
    // Retry. On one's own page the create item keeps the row visible even when the list is empty.
    const QList<DrawCase> cases{
        {"own, without spotlights", true, FakeReply::json(listOf({})), SpotlightsStrip::Shown::Row, {"Create Spotlight"}},
        {"another user's, without spotlights", false, FakeReply::json(listOf({})), SpotlightsStrip::Shown::Nothing, {}},
        {"another user's", false, FakeReply::json(listOf({summary("s1", "Trip", "https://media.example/c.jpg"), summary("s2", "Exams")})),
         SpotlightsStrip::Shown::Row, {"Open Spotlight Trip", "Open Spotlight Exams"}},
        {"own", true, FakeReply::json(listOf({summary("s1", "Trip")})), SpotlightsStrip::Shown::Row,
         {"Create Spotlight", "Open Spotlight Trip"}},
        {"a failed load", true, FakeReply::error(500, "SERVER", "Down."), SpotlightsStrip::Shown::Retry, {"Create Spotlight"}},
        {"a reply without a list", false, FakeReply::json(QJsonObject{}), SpotlightsStrip::Shown::Retry, {}},
    };
    for (const DrawCase &c : cases) {
        SCOPED_TRACE(c.name);
        backend->on("GET", QStringLiteral("/social/users/u1/spotlights"), c.reply);
        showStrip("u1", c.editable);
        EXPECT_EQ(strip->shown(), SpotlightsStrip::Shown::Loading);
        ASSERT_TRUE(waitUntil([this] { return !strip->firstLoad(); }));
        EXPECT_EQ(strip->shown(), c.shown);
        // Nothing means that the whole widget is hidden; in the other states it stays and takes up
        // its place.
        EXPECT_EQ(strip->isHidden(), c.shown == SpotlightsStrip::Shown::Nothing);
        if (c.shown == SpotlightsStrip::Shown::Row)
            EXPECT_EQ(strip->itemLabels(), c.labels);
        // Removes the host page so that the next case begins from the base page with a new strip
        // and a new first load.
        navigator->popToFirst();
        QCoreApplication::processEvents();
    }
}

TEST_F(SpotlightsStripTest, ALaterFailureReplacesTheRowWithRetryWhichKeepsItsPlaceUntilTheAnswer)
{
    backend->on("GET", QStringLiteral("/social/users/u1/spotlights"), FakeReply::json(listOf({summary("s1", "Trip")})));
    showStrip("u1", false);
    ASSERT_TRUE(waitUntil([this] { return strip->shown() == SpotlightsStrip::Shown::Row; }));

    backend->on("GET", QStringLiteral("/social/users/u1/spotlights"), FakeReply::error(503, "DOWN", "Down."));
    // Only this second load fails. The first one succeeded, so the strip already holds a spotlight
    // when the error arrives.
    Pending<void> failing(strip->refresh());
    ASSERT_TRUE(failing.waitDone());
    EXPECT_EQ(strip->shown(), SpotlightsStrip::Shown::Retry);
    EXPECT_EQ(strip->spotlights().size(), 1); // held, not shown

    backend->on("GET", QStringLiteral("/social/users/u1/spotlights"),
                FakeReply::json(listOf({summary("s1", "Trip"), summary("s2", "Exams")})).held());
    strip->retryButton()->click();
    // The third request is the one from the click: the first load and the failed refresh account
    // for the other two.
    ASSERT_TRUE(backend->waitForRequests(3));
    EXPECT_EQ(strip->shown(), SpotlightsStrip::Shown::Retry); // no busy mark meanwhile
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([this] { return strip->shown() == SpotlightsStrip::Shown::Row; }));
    EXPECT_EQ(strip->itemLabels(), (QStringList{"Open Spotlight Trip", "Open Spotlight Exams"}));
}

// Two loads are open at once, with the older answer at held position 0 and the newer at 1.
// Releasing 1 first shows "New"; the old answer that follows must leave the row as it is.
TEST_F(SpotlightsStripTest, AnOlderRefreshAnsweringLastIsDropped)
{
    backend->on("GET", QStringLiteral("/social/users/u1/spotlights"), FakeReply::json(listOf({summary("old", "Old")})).held());
    showStrip("u1", false);
    ASSERT_TRUE(backend->waitForRequests(1));
    backend->on("GET", QStringLiteral("/social/users/u1/spotlights"), FakeReply::json(listOf({summary("new", "New")})).held());
    Pending<void> newer(strip->refresh());
    ASSERT_TRUE(backend->waitForRequests(2));
    backend->release(1);
    ASSERT_TRUE(newer.waitDone());
    EXPECT_EQ(strip->itemLabels(), QStringList{"Open Spotlight New"});
    backend->releaseAll();
    // A wait on a condition would pass at once here, so real time is given for the old answer to
    // come in and do its damage, if it could.
    letRealTimePass(std::chrono::milliseconds(50));
    EXPECT_EQ(strip->itemLabels(), QStringList{"Open Spotlight New"});
}

TEST_F(SpotlightsStripTest, SwitchingUsersEmptiesTheRowAtOnce)
{
    backend->on("GET", QStringLiteral("/social/users/u1/spotlights"), FakeReply::json(listOf({summary("s1", "Trip")})));
    backend->on("GET", QStringLiteral("/social/users/u2/spotlights"), FakeReply::json(listOf({summary("s9", "Gym")})).held());
    showStrip("u1", true);
    // Two labels are the create item and the one spotlight, which means that the first load is
    // through.
    ASSERT_TRUE(waitUntil([this] { return strip->itemLabels().size() == 2; }));
    const int before = int(backend->requests().size());

    // The same user and facade with another flag only redraws.
    strip->setInputs(api, QStringLiteral("u1"), false);
    // Without the editable flag the create item goes at once, and the spotlight already loaded
    // stays.
    EXPECT_EQ(strip->itemLabels(), QStringList{"Open Spotlight Trip"});
    strip->setInputs(api, QStringLiteral("u1"), true);
    // Leaves time for a stray request to reach the backend before the count is compared with the
    // earlier one.
    letRealTimePass(std::chrono::milliseconds(30));
    EXPECT_EQ(backend->requests().size(), before);

    strip->setInputs(api, QStringLiteral("u2"), true);
    // The reply for u2 is still held, so the first user's spotlight must be gone before anything
    // is known about the second. The state is Row and not Loading, with the create item alone.
    EXPECT_EQ(strip->itemLabels(), QStringList{"Create Spotlight"});
    EXPECT_EQ(strip->shown(), SpotlightsStrip::Shown::Row);
    ASSERT_TRUE(backend->waitForRequests(before + 1));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([this] { return strip->itemLabels().size() == 2; }));
    EXPECT_EQ(strip->itemLabels(), (QStringList{"Create Spotlight", "Open Spotlight Gym"}));

    // Another facade for the same user reloads too.
    strip->setInputs(std::make_shared<SocialApi>(), QStringLiteral("u2"), true);
    // Checked straight after the call, before an answer can arrive: the spotlight loaded through
    // the former facade is dropped although the user is the same.
    EXPECT_EQ(strip->itemLabels(), QStringList{"Create Spotlight"});
}

TEST_F(SpotlightsStripTest, TheRowReloadsWhenTheViewerCloses)
{
    backend->on("GET", QStringLiteral("/social/users/u1/spotlights"), FakeReply::json(listOf({summary("sp-1", "Trip")})));
    backend->on("GET", QStringLiteral("/social/spotlights/sp-1"),
                FakeReply::json(QJsonObject{{"spotlight", QJsonObject{{"name", "Trip"}, {"userId", "u1"}, {"posts", QJsonArray{}}}}}));
    showStrip("u1", false);
    ASSERT_TRUE(waitUntil([this] { return strip->itemLabels().size() == 1; }));
    // Opening finishes after the viewer has closed and the list has been loaded again, so the
    // checks after the wait need no further polling.
    Pending<void> opening(strip->open(strip->spotlights().first()));
    ASSERT_TRUE(waitUntil([this] { return navigator->topRouteName() == "SpotlightViewerScreen"; }));
    // Changed while the viewer is in front, so an empty list can only come from a load made after
    // this point.
    backend->on("GET", QStringLiteral("/social/users/u1/spotlights"), FakeReply::json(listOf({})));
    auto *viewer = qobject_cast<SpotlightViewerScreen *>(navigator->topRoute());
    ASSERT_TRUE(viewer);
    // The strip was shown as not editable, and the viewer it opens must not treat the user as
    // owner either.
    EXPECT_FALSE(viewer->isOwner());
    viewer->closeViewer();
    ASSERT_TRUE(opening.waitDone());
    EXPECT_TRUE(strip->spotlights().isEmpty());
    EXPECT_EQ(strip->shown(), SpotlightsStrip::Shown::Nothing);
}

TEST_F(SpotlightsStripTest, Screenshots)
{
    backend->on("GET", QStringLiteral("/social/users/u1/spotlights"),
                FakeReply::json(listOf({summary("s1", "Freshers week"), summary("s2", "A very long spotlight name indeed"),
                                        summary("s3", "Exams")})));
    for (const char *themeId : {"light", "dark"}) {
        const QString theme = QString::fromLatin1(themeId);
        useCatalogueTheme(theme);
        for (const int width : {1280, 800}) {
            showStrip("u1", true);
            // Three spotlights and the create item make four.
            ASSERT_TRUE(waitUntil([this] { return strip->itemLabels().size() == 4; }));
            strip->resize(width, 140);
            letRealTimePass(std::chrono::milliseconds(30));
            EXPECT_FALSE(saveScreenshot(strip->parentWidget(), QStringLiteral("spotlights_strip_%1_%2").arg(width).arg(theme),
                                        QSize(width, 140)).isEmpty());
            // Takes the page away before the next size or theme, so that each picture comes from a
            // newly built strip.
            navigator->popToFirst();
            QCoreApplication::processEvents();
        }
    }
}

} // namespace
} // namespace nestova::test
