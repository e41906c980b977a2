/*
 * Checks how a route name turns into a deep link and then into a screen. A table of names goes
 * through matchDeepLink, which must yield the kind, the listing type where there is one, and the
 * identifier, or nothing at all. A second test hands names to NestovaApp::generateRoute and reads
 * the arguments back from the widget it returns. The last one swaps the deployment's site address
 * and expects the same matches as before.
 */
#include <gtest/gtest.h>

#include "app/config/deployment_settings.h"
#include "app/root/deep_link_routes.h"
#include "app/root/nestova_app.h"
#include "app/screens/connect/channel_link_screen.h"
#include "app/screens/connect/group_join_screen.h"
#include "app/screens/marketplace/listing_link_screen.h"
#include "tests/support/app_test.h"

using namespace nestova;
using namespace nestova::test;

namespace {

using Kind = DeepLinkRoute::Kind;

// Holds hexadecimal letters as well as digits, so its upper-case twin below is a different string
// and a matcher that changed the case would be caught.
const QString kUuid = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";
const QString kUpperUuid = "3F2B8C1E-9A4D-4E6F-B1C2-7D8E9F0A1B2C";
// 16 characters repeated four times give 64, the exact length an invite needs; the table steps one
// either side with left(63) and an added "a".
const QString kInvite = QString("0123456789abcdef").repeated(4);

class DeepLinkRoutesTest : public AppTest {};

} // namespace

TEST_F(DeepLinkRoutesTest, OnlyThePathOfTheNameCounts)
{
    struct Case {
        QString name;
        std::optional<DeepLinkRoute> route;
    };
    // The rows after a listing UUID differ in one detail each: a query, a fragment or ".html" is
    // dropped, while "/photos" or "-a" rejects the name. A UUID has 36 characters, so left(35)
    // lacks just the last digit.
    const Case cases[] = {
        // Listings: any host, the UUID as written.
        {"https://elsewhere.example/listing/market/" + kUpperUuid, DeepLinkRoute{Kind::Listing, "market", kUpperUuid}},
        {"/listing/stay/" + kUuid, DeepLinkRoute{Kind::Listing, "stay", kUuid}},
        {"/listing/store/" + kUuid + "?from=chat#top", DeepLinkRoute{Kind::Listing, "store", kUuid}},
        {"/listing/stay/" + kUuid + ".html", DeepLinkRoute{Kind::Listing, "stay", kUuid}},
        {"/listing/stay/" + kUuid + "/photos", std::nullopt},
        {"/listing/stay/" + kUuid + "-a", std::nullopt},
        {"/listing/event/" + kUuid, std::nullopt}, // another kind
        {"/listing/stay/" + kUuid.left(35), std::nullopt},
        {"listing/stay/" + kUuid, std::nullopt}, // no leading slash
        // Channels: exactly the UUID, either case.
        {"/channel/" + kUuid, DeepLinkRoute{Kind::Channel, {}, kUuid}},
        {"nestova://app/channel/" + kUpperUuid, DeepLinkRoute{Kind::Channel, {}, kUpperUuid}},
        {"/channel/" + kUuid + "?ref=share", DeepLinkRoute{Kind::Channel, {}, kUuid}},
        {"/channel/" + kUuid + "/", std::nullopt}, // a trailing segment
        {"/channel/" + kUuid + "/updates", std::nullopt},
        {"/channels/" + kUuid, std::nullopt}, // another kind
        {"channel/" + kUuid, std::nullopt},
        // Group invites: 64 lower-case hexadecimal digits.
        {"/group-invite/" + kInvite, DeepLinkRoute{Kind::GroupInvite, {}, kInvite}},
        {"group-invite/" + kInvite, DeepLinkRoute{Kind::GroupInvite, {}, kInvite}},
        {"https://nestova.app/group-invite/" + kInvite + "?x=1", DeepLinkRoute{Kind::GroupInvite, {}, kInvite}},
        {"/group-invite/" + kInvite.toUpper(), std::nullopt},
        {"/group-invite/" + kInvite.left(63), std::nullopt},
        {"/group-invite/" + kInvite + "a", std::nullopt},
        {"/group-invite/" + kInvite + "/", std::nullopt},
        {"/group-invite/" + kInvite + "/join", std::nullopt},
        {"/group/" + kInvite, std::nullopt}, // another kind
        // Everything else.
        {"", std::nullopt},
        {"/", std::nullopt},
        {"/settings", std::nullopt},
        {"/channel/%zz", std::nullopt}, // does not parse
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the others; the streamed name
    // tells which row it was.
    for (const Case &c : cases)
        EXPECT_EQ(matchDeepLink(c.name), c.route) << c.name.toStdString();
}

TEST_F(DeepLinkRoutesTest, TheGeneratorOpensEachLinkScreenWithItsArguments)
{
    std::unique_ptr<QWidget> listing(NestovaApp::generateRoute("/listing/market/" + kUpperUuid));
    // The cast gives null both for no widget and for a widget of another class, so the assertion
    // below covers the two cases before the pointer is used.
    auto *listingScreen = qobject_cast<ListingLinkScreen *>(listing.get());
    ASSERT_NE(listingScreen, nullptr);
    EXPECT_EQ(listingScreen->kind(), "market");
    EXPECT_EQ(listingScreen->id(), kUpperUuid);

    std::unique_ptr<QWidget> channel(NestovaApp::generateRoute("https://nestova.app/channel/" + kUuid));
    auto *channelScreen = qobject_cast<ChannelLinkScreen *>(channel.get());
    ASSERT_NE(channelScreen, nullptr);
    EXPECT_EQ(channelScreen->channelId(), kUuid);

    std::unique_ptr<QWidget> invite(NestovaApp::generateRoute("/group-invite/" + kInvite));
    auto *inviteScreen = qobject_cast<GroupJoinScreen *>(invite.get());
    ASSERT_NE(inviteScreen, nullptr);
    EXPECT_EQ(inviteScreen->inviteToken(), kInvite);

    // An unknown name gives null, not a fallback page.
    EXPECT_EQ(NestovaApp::generateRoute("/nothing/here"), nullptr);
}

TEST_F(DeepLinkRoutesTest, AnotherSiteAddressChangesNothingButTheCandidate)
{
    // Starts from a copy of the current settings, so the site address is the one value that
    // differs.
    DeploymentSettings settings = DeploymentSettings::current();
    settings.siteAddress = "https://campus.example.org";
    DeploymentSettings::override(settings);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(matchDeepLink("https://nestova.app/listing/stay/" + kUuid), (DeepLinkRoute{Kind::Listing, "stay", kUuid}));
    EXPECT_EQ(matchDeepLink("/channel/" + kUuid), (DeepLinkRoute{Kind::Channel, {}, kUuid}));
}
