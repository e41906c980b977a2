/*
 * Checks the links the app writes for channels, group invites and listings, and the ways of
 * reading them back: patterns that find links inside text, readers that accept only a whole link,
 * and the deep-link router. Written links and patterns depend on the site address in
 * DeploymentSettings, which the fixture sets before each test and useSite can change within one.
 * Many cases probe boundaries: what may stand next to a link, which letter case counts, and which
 * host is the configured one.
 */
#include <gtest/gtest.h>

#include "app/config/deployment_settings.h"
#include "app/root/deep_link_routes.h"
#include "app/services/business/listing_share.h"
#include "app/utils/campus_links.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"

using namespace nestova;
using namespace nestova::test;

namespace {

const QString kSite = QStringLiteral("https://campus.example.org");
// Channel and listing ids have this shape: 36 characters, in groups of 8, 4, 4, 4 and 12
// hexadecimal digits.
const QString kLinkId = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b21-0c5d7e9f1a2b");
// Invite tokens are 64 hexadecimal digits in lower case; the misses below include lengths of 63
// and 65.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

class CampusLinksTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        useSite(kSite);
    }

    // Starts from the defaults on every call, so only the site address carries a value of the
    // test's own.
    static void useSite(const QString &site)
    {
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.siteAddress = site;
        DeploymentSettings::override(settings);
    }
};

// What a pattern captured in its first match: the groups 1.., or nothing when no match.
std::optional<QStringList> firstMatch(const QRegularExpression &pattern, const QString &text)
{
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Groups after the last one that captured are left out, so the list can be shorter than the
    // pattern's number of groups.
    QStringList groups;
    for (int i = 1; i <= match.lastCapturedIndex(); ++i)
        groups << match.captured(i);
    return groups;
}

// A link may follow a space, bracket, quote or line break, but not a letter, a digit or one of _ /
// : @ . - directly. After it, a full stop, comma, bracket or quote ends the link, while a
// character that could continue a URL makes the whole candidate fail instead of being cut off.
TEST_F(CampusLinksTest, ChannelLinksInsideText)
{
    const QString link = kSite + "/channel/" + kLinkId;
    struct Case {
        QString text;
        bool found;
    };
    // Letter case is ignored only for the id: an upper-case id is found, but /Channel/ and HTTPS
    // are not.
    const Case cases[] = {
        {link, true},
        {"Follow us: " + link + " today", true},
        {"(" + link + ")", true},
        {"see\n" + link + ".", true},
        {"\"" + link + "\"", true},
        {link + ", thanks", true},
        {kSite + "/channel/" + kLinkId.toUpper(), true},
        {"x" + link, false},
        {"_" + link, false},
        {"/" + link, false},
        {":" + link, false},
        {"@" + link, false},
        {"." + link, false},
        {"-" + link, false},
        {"9" + link, false},
        {link + "/more", false},
        {link + "?a=1", false},
        {link + "#top", false},
        {link + "a", false},
        {link + "-", false},
        {link + "%20", false},
        {link + "=", false},
        {link + "&", false},
        {link + "_", false},
        {kSite + "/channel/" + kLinkId.chopped(1), false},
        {kSite + "/Channel/" + kLinkId, false},
        {"http://campus.example.org/channel/" + kLinkId, false},
        {"https://campus.example.org.evil.com/channel/" + kLinkId, false},
        {"https://campusXexample.org/channel/" + kLinkId, false},     // the dot is literal
        {"https://evil.com/campus.example.org/channel/" + kLinkId, false},
        {"HTTPS://campus.example.org/channel/" + kLinkId, false},
        {kSite + "/group-invite/" + kLinkId, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto groups = firstMatch(channelLinks(), c.text);
        EXPECT_EQ(groups.has_value(), c.found);
        // Skips the id check when nothing matched, as the optional would then be empty.
        // Lower-casing lets the upper-case row share the expected id.
        if (groups && c.found) {
            EXPECT_EQ(groups->value(0).toLower(), kLinkId);
        }
    }
}

// Unlike channel ids, tokens are refused in upper case.
TEST_F(CampusLinksTest, GroupInviteLinks)
{
    const QString link = kSite + "/group-invite/" + kToken;
    EXPECT_EQ(firstMatch(groupInviteLinks(), "Join: " + link), QStringList{kToken});
    const QString misses[] = {
        kSite + "/group-invite/" + kToken.toUpper(),
        kSite + "/group-invite/" + kToken.chopped(1),
        kSite + "/group-invite/" + kToken + "0",
        kSite + "/group-invite/" + kToken.chopped(1) + "g",
        link + "/x",
        "a" + link,
        kSite + "/channel/" + kLinkId,
    };
    for (const QString &text : misses) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(firstMatch(groupInviteLinks(), text), std::nullopt);
    }
}

// One combined pattern finds all three kinds of link, and the group that captured tells which kind
// it was.
TEST_F(CampusLinksTest, CampusMessageLinksTellTheKindsApart)
{
    struct Case {
        QString text;
        int group;
        QString value;
    };
    // The two characters before each link put it at offset 2, so the capturedStart check shows
    // that the space in front is not part of the match.
    const Case cases[] = {
        {"a " + kSite + "/group-invite/" + kToken, kInviteTokenGroup, kToken},
        {"a " + kSite + "/channel/" + kLinkId, kChannelIdGroup, kLinkId},
        {"a " + kSite + "/listing/stay/" + kLinkId, kListingIdGroup, kLinkId},
        {"a " + kSite + "/listing/market/" + kLinkId, kListingIdGroup, kLinkId},
        {"a " + kSite + "/listing/store/" + kLinkId, kListingIdGroup, kLinkId},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto match = campusMessageLinks().match(c.text);
        ASSERT_TRUE(match.hasMatch());
        EXPECT_EQ(match.captured(c.group), c.value);
        EXPECT_EQ(match.capturedStart(0), 2);
        // Walks from the token group to the listing id group, so it relies on these being the
        // lowest and highest of the group numbers. A listing fills two groups, kind and id, hence
        // the exception for the kind.
        for (int g = kInviteTokenGroup; g <= kListingIdGroup; ++g) {
            if (g != c.group && !(c.group == kListingIdGroup && g == kListingKindGroup)) {
                EXPECT_TRUE(match.captured(g).isEmpty()) << "group " << g;
            }
        }
    }
    EXPECT_EQ(campusMessageLinks().match("x " + kSite + "/listing/market/" + kLinkId).captured(kListingKindGroup),
              QStringLiteral("market"));
    // The listing-only pattern numbers its own groups: kind first, then id.
    EXPECT_EQ(firstMatch(listingLinks(), kSite + "/listing/store/" + kLinkId), (QStringList{"store", kLinkId}));

    // Neither board nor a capitalised Stay is a kind, and a query or a shortened id fails as it
    // does for channels. A null QString is simply a text without a match.
    const QString misses[] = {
        kSite + "/listing/board/" + kLinkId,
        kSite + "/listing/Stay/" + kLinkId,
        kSite + "/listing/stay/" + kLinkId + "?ref=x",
        "id=" + kSite + "/listing/stay/" + kLinkId.chopped(2),
        "plain text without links",
        QString(),
    };
    for (const QString &text : misses) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(campusMessageLinks().match(text).hasMatch());
    }

    // Every link of a text, in order.
    const QString text = kSite + "/channel/" + kLinkId + " and " + kSite + "/group-invite/" + kToken + " and " + kSite +
                         "/listing/stay/" + kLinkId;
    QStringList found;
    for (auto it = campusMessageLinks().globalMatch(text); it.hasNext();)
        found << it.next().captured(0);
    EXPECT_EQ(found, (QStringList{kSite + "/channel/" + kLinkId, kSite + "/group-invite/" + kToken,
                                  kSite + "/listing/stay/" + kLinkId}));
}

// Each check asks for the pattern again after useSite, because a pattern made for the old site
// would go on matching the old links.
TEST_F(CampusLinksTest, PatternsFollowTheSiteAddress)
{
    const QString path = "/channel/" + kLinkId;
    EXPECT_TRUE(channelLinks().match(kSite + path).hasMatch());
    useSite(QStringLiteral("https://other.example.net"));
    EXPECT_FALSE(channelLinks().match(kSite + path).hasMatch());
    EXPECT_TRUE(channelLinks().match("https://other.example.net" + path).hasMatch());
    EXPECT_TRUE(campusMessageLinks().match("https://other.example.net" + path).hasMatch());
    // Special characters of an address stay literal.
    useSite(QStringLiteral("https://a+b.example.net"));
    EXPECT_TRUE(channelLinks().match("https://a+b.example.net" + path).hasMatch());
    // Unescaped, a+b would mean one or more a followed by b: it would match aab and miss the real
    // address.
    EXPECT_FALSE(channelLinks().match("https://aab.example.net" + path).hasMatch());
}

// The flag picks the sentence, true for a channel and false for a group; the link goes on its own
// line exactly as given.
TEST(InviteShareCaptionTest, ChannelAndGroup)
{
    EXPECT_EQ(inviteShareCaption(QStringLiteral("https://x/channel/1"), true),
              QStringLiteral("Follow this channel on Nestova.\nhttps://x/channel/1"));
    EXPECT_EQ(inviteShareCaption(QStringLiteral("https://x/group-invite/2"), false),
              QStringLiteral("Join this group on Nestova.\nhttps://x/group-invite/2"));
}

} // namespace

// These readers want the link to be the entire text. Outer spaces and line breaks are trimmed, but
// a word in front, a slash, a query or one digit too many gives nothing, and each reader refuses
// the other's links.
TEST_F(CampusLinksTest, WholeInviteAndChannelLinks)
{
    const QString invite = kSite + "/group-invite/" + kToken;
    const QString channel = kSite + "/channel/" + kLinkId;
    struct Case {
        QString text;
        std::optional<QString> token;
        std::optional<QString> channelId;
    };
    // The channel id comes back in the case it was written in, not lowered.
    const Case cases[] = {
        {invite, kToken, std::nullopt},
        {"  " + invite + "\n", kToken, std::nullopt},
        {"Join: " + invite, std::nullopt, std::nullopt},
        {invite + "/", std::nullopt, std::nullopt},
        {invite + "0", std::nullopt, std::nullopt},
        {kSite + "/group-invite/" + kToken.toUpper(), std::nullopt, std::nullopt},
        {kSite + "/group-invite/" + kToken.left(63), std::nullopt, std::nullopt},
        {"https://other.example.org/group-invite/" + kToken, std::nullopt, std::nullopt},
        {channel, std::nullopt, kLinkId},
        {" " + kSite + "/channel/" + kLinkId.toUpper() + " ", std::nullopt, kLinkId.toUpper()},
        {channel + "?x=1", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(groupInviteToken(c.text), c.token) << c.text.toStdString();
        EXPECT_EQ(sharedChannelId(c.text), c.channelId) << c.text.toStdString();
    }
}

TEST_F(CampusLinksTest, ChannelLinksAreWrittenAndReadBack)
{
    EXPECT_EQ(channelLink(kLinkId), kSite + "/channel/" + kLinkId);
    // The writer only joins: an id is neither checked nor encoded.
    EXPECT_EQ(channelLink("a b"), kSite + "/channel/a b");
    // Reading back what was written must return the id letter for letter, mixed case included.
    for (const QString &id : {kLinkId, kLinkId.toUpper(), QStringLiteral("00000000-0000-0000-0000-000000000000"),
                              QStringLiteral("ABCDEF01-abcd-EF01-2345-6789abcdefAB")})
        EXPECT_EQ(sharedChannelId(channelLink(id)), id) << id.toStdString();

    const QString channel = channelLink(kLinkId);
    // The site is compared exactly, including the case of the host. left(23) keeps 8, 4, 4 and 4
    // digits with their three hyphens. Text after a line break spoils the link, because only outer
    // white space is trimmed.
    const QString refused[] = {
        channel + "/",
        channel + "#top",
        channel + "\nsee you there",
        "Follow " + channel,
        "HTTPS://campus.example.org/channel/" + kLinkId,
        "https://Campus.example.org/channel/" + kLinkId,
        "http://campus.example.org/channel/" + kLinkId,
        kSite + "/Channel/" + kLinkId,
        kSite + "/channel/" + kLinkId.left(23),            // the last group is missing
        kSite + "/channel/3f2b8c1e9a4d-4e6f-8b21-0c5d7e9f1a2b", // a hyphen is missing
        kSite + "/channel/3f2b8c1e-9a4d-4e6f-8b21-0c5d7e9f1a2g", // not hexadecimal
    };
    for (const QString &text : refused)
        EXPECT_EQ(sharedChannelId(text), std::nullopt) << text.toStdString();
}

// However the site address is written in the settings (a trailing slash, a port, a path, plain
// http), every link is written one way and read back by every reader: the finders in texts, the
// whole-link readers and the deep-link router.
TEST_F(CampusLinksTest, EveryLinkIsWrittenOnTheConfiguredSiteAndReadBackWhateverItsForm)
{
    struct Case {
        QString configured;
        QString site; // what links start with
    };
    // Outer spaces and a trailing slash are dropped, while scheme, port and path stay. In the
    // fifth row /terms therefore gives an address ending in :8443/app/terms, with a single slash
    // before terms.
    const Case cases[] = {
        {"https://campus.example.org", "https://campus.example.org"},
        {"https://campus.example.org/", "https://campus.example.org"},
        {"https://campus.example.org:8443", "https://campus.example.org:8443"},
        {"https://campus.example.org/app", "https://campus.example.org/app"},
        {"https://campus.example.org:8443/app/", "https://campus.example.org:8443/app"},
        {"http://127.0.0.1:8081", "http://127.0.0.1:8081"},
        {" https://campus.example.org ", "https://campus.example.org"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.configured.toStdString());
        useSite(c.configured);
        EXPECT_EQ(publicSiteLink("/terms"), c.site + "/terms");

        const QString channel = channelLink(kLinkId);
        EXPECT_EQ(channel, c.site + "/channel/" + kLinkId);
        EXPECT_EQ(sharedChannelId(channel), kLinkId);
        EXPECT_EQ(firstMatch(channelLinks(), "Follow " + channel + "."), QStringList{kLinkId});

        QString listing;
        // listing is declared outside because the macro runs its statement in a block of its own;
        // a throw is reported and leaves it empty.
        EXPECT_NO_THROW(listing = listingLink("stay", kLinkId));
        EXPECT_EQ(listing, c.site + "/listing/stay/" + kLinkId);
        EXPECT_EQ(firstMatch(listingLinks(), "See " + listing + "."), (QStringList{"stay", kLinkId}));
        // The router is given the path without the site, so even the rows with /app use /listing
        // here.
        const std::optional<DeepLinkRoute> opened = matchDeepLink("/listing/stay/" + kLinkId);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->kind, DeepLinkRoute::Kind::Listing);
        EXPECT_EQ(opened->id, kLinkId);

        // The whole-text reader and the in-text finder agree on the invite, and on what is not one.
        const QString invite = publicSiteLink("/group-invite/" + kToken);
        EXPECT_EQ(groupInviteToken(invite), kToken);
        EXPECT_EQ(firstMatch(groupInviteLinks(), invite), QStringList{kToken});
        const QString other = "https://elsewhere.example.net/group-invite/" + kToken;
        EXPECT_EQ(groupInviteToken(other), std::nullopt);
        EXPECT_EQ(firstMatch(groupInviteLinks(), other), std::nullopt);
        // A slash after the token spoils the link for both; neither falls back to the part that
        // would fit.
        EXPECT_EQ(groupInviteToken(invite + "/"), std::nullopt);
        EXPECT_EQ(firstMatch(groupInviteLinks(), invite + "/"), std::nullopt);
    }
}
