/*
 * Checks update manifests in two stages: first AppUpdateInfo::parse alone, on JSON built in
 * memory, then AppUpdateService, which fetches the manifest from a fake backend and weighs it
 * against the installed build. A usable entry gives an update, a manifest without an entry for the
 * platform gives nullopt, and a broken one raises. The service tests steer the outcome through the
 * served reply, the build number, the test clock and the stored preferences, so the order in which
 * a test sets these matters.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/config/deployment_settings.h"
#include "app/services/business/http_client.h"
#include "app/services/utility/app_update_service.h"
#include "app/utils/failures.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// Works on a copy of top and sets "windows" last, so the given entry replaces one that top might
// already hold.
QJsonObject manifest(const QJsonObject &windows, const QJsonObject &top = {})
{
    QJsonObject m = top;
    m.insert("windows", windows);
    return m;
}

// A valid entry that the tests vary one key at a time. Its versionCode 60 is above the fixture's
// build 58, so unchanged it counts as an update.
const QJsonObject kEntry{{"versionCode", 60}, {"version", "1.0.58"}, {"downloadUrl", "https://nestova.app/setup.exe"}};

// Turns a missing entry into an exception, so a test fails with a message instead of dereferencing
// an empty optional. Exceptions from parse itself pass through.
AppUpdateInfo parsed(const QJsonObject &m)
{
    std::optional<AppUpdateInfo> info = AppUpdateInfo::parse(m);
    if (!info)
        throw std::runtime_error("no entry");
    return *info;
}

} // namespace

TEST(AppUpdateInfoTest, ThePlatformEntryOverridesTheTopLevel)
{
    // Nothing for this platform answers none, whatever the top level offers.
    EXPECT_EQ(AppUpdateInfo::parse(QJsonObject{{"versionCode", 99}, {"version", "9"}, {"downloadUrl", "https://a.b/x"}}),
              std::nullopt);
    // A "windows" value that is not an object counts as no entry, not as a broken one, so this
    // gives nullopt instead of raising.
    EXPECT_EQ(AppUpdateInfo::parse(QJsonObject{{"windows", "yes"}}), std::nullopt);

    // A "windows" object that only sets forceUpdate inherits everything else.
    const QJsonObject top{{"versionCode", "42"},
                          {"version", "1.0.40"},
                          {"downloadUrl", "https://nestova.app/top.exe"},
                          {"releaseNotes", "Notes"},
                          {"storeUrl", "https://apps.example/nestova"}};
    const AppUpdateInfo info = parsed(manifest(QJsonObject{{"forceUpdate", true}}, top));
    // The top level holds the text "42", so an inherited versionCode goes through the same
    // conversion from text to number.
    EXPECT_EQ(info.versionCode, 42);
    EXPECT_EQ(info.version, "1.0.40");
    EXPECT_EQ(info.downloadUrl, "https://nestova.app/top.exe");
    EXPECT_EQ(info.releaseNotes, "Notes");
    EXPECT_EQ(info.storeUrl, "https://apps.example/nestova");
    EXPECT_TRUE(info.forceUpdate);
    EXPECT_EQ(info.platform, "windows");

    // This entry has no version of its own. The inherited "1.0.40" keeps it valid, while its own
    // code 50 wins over the top level's 42.
    const AppUpdateInfo own = parsed(manifest(QJsonObject{{"versionCode", 50}, {"downloadUrl", "https://nestova.app/w.exe"}}, top));
    EXPECT_EQ(own.versionCode, 50);
    EXPECT_EQ(own.downloadUrl, "https://nestova.app/w.exe");
}

TEST(AppUpdateInfoTest, AnEntryThatBreaksARuleIsInvalid)
{
    struct Case {
        const char *name;
        QJsonObject changes; // over kEntry; a null value removes the key
    };
    // Each case breaks one rule of kEntry, and no top level is passed that could fill a removed
    // key. The text "42.0" is refused although its value is whole, and true is not taken as 1.
    const Case cases[] = {
        {"missing versionCode", {{"versionCode", QJsonValue::Null}}},
        {"fractional versionCode", {{"versionCode", 42.5}}},
        {"versionCode written with a fraction", {{"versionCode", "42.0"}}},
        {"versionCode text", {{"versionCode", "forty-two"}}},
        {"versionCode zero", {{"versionCode", 0}}},
        {"versionCode negative", {{"versionCode", "-3"}}},
        {"versionCode true", {{"versionCode", true}}},
        {"http download", {{"downloadUrl", "http://nestova.app/setup.exe"}}},
        {"download without host", {{"downloadUrl", "https:///setup.exe"}}},
        {"relative download", {{"downloadUrl", "/setup.exe"}}},
        {"missing download", {{"downloadUrl", QJsonValue::Null}}},
        {"missing version", {{"version", QJsonValue::Null}}},
        {"empty version", {{"version", ""}}},
    };
    for (const Case &c : cases) {
        QJsonObject entry = kEntry;
        for (auto it = c.changes.begin(); it != c.changes.end(); ++it) {
            if (it.value().isNull())
                entry.remove(it.key());
            else
                entry.insert(it.key(), it.value());
        }
        // A nullopt result also reaches ADD_FAILURE, so quietly reporting no update is as wrong
        // here as accepting the entry. An exception of another type escapes the catch and fails
        // the test.
        try {
            AppUpdateInfo::parse(manifest(entry));
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const FormatException &e) {
            EXPECT_EQ(e.message(), "Invalid update information") << c.name;
        }
    }
}

TEST(AppUpdateInfoTest, OptionalKeysAreLenient)
{
    QJsonObject entry = kEntry;
    entry.insert("versionCode", "61");
    entry.insert("version", 2); // any value with a text form
    // The same http scheme in downloadUrl makes the whole entry invalid, but here it costs just
    // the store page.
    entry.insert("storeUrl", "http://apps.example/nestova");
    entry.insert("forceUpdate", "true");
    const AppUpdateInfo info = parsed(manifest(entry));
    EXPECT_EQ(info.versionCode, 61);
    EXPECT_EQ(info.version, "2");
    EXPECT_EQ(info.storeUrl, std::nullopt); // an http store page is only ignored
    EXPECT_FALSE(info.forceUpdate);         // only the JSON true forces
    EXPECT_EQ(info.releaseNotes, "");
}

class AppUpdateServiceTest : public BackendTest {
protected:
    // The base SetUp runs first because the manifest address is built from the backend. The
    // service member is already constructed by then, so these tests rely on it reading the address
    // later than in its constructor.
    void SetUp() override
    {
        BackendTest::SetUp();
        DeploymentSettings settings = DeploymentSettings::current();
        // The channel parameter is there to be dropped: the request check in OffersOnlyANewerBuild
        // expects the time parameter alone.
        settings.updateManifestUrl = backend->apiRoot() + "/apk/version.json?channel=beta";
        DeploymentSettings::override(settings);
        // The loader reads the fixture's members when it is called, so a test can change the build
        // between two checks of the same service.
        service.setPackageInfoLoader([this]() -> QCoro::Task<PackageInfo> {
            if (!versionReadable)
                throw StateException("no version information");
            co_return PackageInfo{"Nestova", "nestova", "1.0.56", buildNumber};
        });
    }

    void serve(const FakeReply &reply) { backend->on("GET", "/apk/version.json", reply); }

    AppUpdateService service;
    QString buildNumber = "58";
    bool versionReadable = true;
};

TEST_F(AppUpdateServiceTest, OffersOnlyANewerBuild)
{
    QJsonObject entry = kEntry;
    entry.insert("versionCode", 59);
    serve(FakeReply::json(manifest(entry)));
    const std::optional<AppUpdateInfo> offered = runSync(service.check());
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->versionCode, 59);

    // The request carries exactly one query parameter: the time, against caches.
    const RecordedRequest request = backend->requestsTo("GET", "/apk/version.json").last();
    // The test clock has not moved since the check, so the time sent can be compared exactly.
    EXPECT_EQ(request.query, (QList<QPair<QString, QString>>{{"t", QString::number(clock->nowMs())}}));

    // The reply still offers 59, so from here on just the installed build changes: 59 is equal and
    // 70 is newer, and neither gets an offer.
    buildNumber = "59"; // the same build is not newer
    EXPECT_EQ(runSync(service.check()), std::nullopt);
    buildNumber = "70";
    EXPECT_EQ(runSync(service.check()), std::nullopt);
}

TEST_F(AppUpdateServiceTest, FailuresRaise)
{
    struct Case {
        const char *name;
        FakeReply reply;
        QString build;
        QString message;
    };
    // The 204 is a success status but brings no manifest, so it is reported like the 500. The last
    // two cases serve a valid entry, which leaves the build number as the cause, and "58-beta"
    // shows that leading digits are not enough.
    const Case cases[] = {
        {"204", FakeReply::empty(204), "58", "Update server unavailable"},
        {"500", FakeReply::json(manifest(kEntry), 500), "58", "Update server unavailable"},
        {"not JSON", FakeReply::garbled(), "58", "The update manifest is not a JSON object"},
        {"a JSON list", FakeReply::json(QJsonArray{1, 2}), "58", "The update manifest is not a JSON object"},
        {"broken entry", FakeReply::json(manifest(QJsonObject{{"versionCode", 60}})), "58", "Invalid update information"},
        {"unknown build", FakeReply::json(manifest(kEntry)), "58-beta", "Unknown installed build number"},
        {"no build", FakeReply::json(manifest(kEntry)), "", "Unknown installed build number"},
    };
    for (const Case &c : cases) {
        serve(c.reply);
        buildNumber = c.build;
        try {
            runSync(service.check());
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const NestovaException &e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
    }
    // No entry for this platform answers none before the build number is looked at.
    serve(FakeReply::json(QJsonObject{{"android", kEntry}}));
    // buildNumber is still empty from the last case and would raise if it were read, so nullopt
    // here proves the order.
    EXPECT_EQ(runSync(service.check()), std::nullopt);

    versionReadable = false;
    // A valid entry is served again, so that a missing platform entry cannot end the check before
    // the loader's failure shows.
    serve(FakeReply::json(manifest(kEntry)));
    EXPECT_THROW(runSync(service.check()), StateException);
    EXPECT_TRUE(prefs->values.isEmpty()); // a failed check stores nothing
}

TEST_F(AppUpdateServiceTest, GivesUpAfterTenSeconds)
{
    serve(FakeReply::stall());
    Pending<std::optional<AppUpdateInfo>> checking(service.check());
    // Time may move only once the request is out; advancing earlier could use up the wait before
    // it began. 9,999 ms then leaves the check pending, and one more makes the full 10,000.
    ASSERT_TRUE(backend->waitForRequests(1));
    clock->advance(9'999ms);
    EXPECT_FALSE(checking.isDone());
    clock->advance(1ms);
    ASSERT_TRUE(checking.waitDone());
    EXPECT_THROW(checking.get(), RequestTimeout);
}

TEST_F(AppUpdateServiceTest, PromptsAtMostOnceADay)
{
    const AppUpdateInfo info = parsed(manifest(QJsonObject{{"versionCode", 42}, {"version", "1.0.42"},
                                                           {"downloadUrl", "https://nestova.app/setup.exe"}}));
    EXPECT_EQ(AppUpdateService::promptKey(info), "campusLastUpdatePrompt.windows");
    EXPECT_TRUE(runSync(service.shouldPrompt(info))); // never shown

    runSync(service.markPrompted(info));
    // The stored text is the versionCode, a bar and the clock's current time in UTC. The cases
    // below vary both parts.
    EXPECT_EQ(prefs->text("campusLastUpdatePrompt.windows"), "42|2026-01-01T00:00:00.000Z");
    EXPECT_FALSE(runSync(service.shouldPrompt(info)));

    struct Case {
        const char *name;
        QString stored;
        bool prompts;
    };
    // The prompt is held back just when the version matches, the text has exactly two readable
    // parts, and the age is from zero to under 24 hours. The clock stands at midnight UTC on 1
    // January, so 01:00 the day before is 23 hours old and stays quiet, while 02:00 at +02:00 is
    // midnight UTC, a full day, and prompts. The microsecond case would round to a full day if the
    // time were cut to milliseconds. A future time prompts, so a clock set back cannot silence it.
    const Case cases[] = {
        {"another version", "41|2026-01-01T00:00:00.000Z", true},
        {"unreadable time", "42|yesterday", true},
        {"a date without its time", "42|2025-12-31", true},
        {"no bar", "42", true},
        {"two bars", "42|2026-01-01T00:00:00.000Z|x", true},
        {"23 hours ago", "42|2025-12-31T01:00:00.000Z", false},
        {"a microsecond short of a day", "42|2025-12-31T00:00:00.000001Z", false},
        {"exactly a day ago", "42|2025-12-31T00:00:00.000Z", true},
        {"exactly a day ago, in another zone", "42|2025-12-31T02:00:00+02:00", true},
        {"in the future", "42|2026-01-01T00:00:00.001Z", true},
    };
    for (const Case &c : cases) {
        // Written straight to the preferences, since markPrompted could not produce the malformed
        // or older values.
        prefs->setValue("campusLastUpdatePrompt.windows", c.stored);
        EXPECT_EQ(runSync(service.shouldPrompt(info)), c.prompts) << c.name;
    }
}
