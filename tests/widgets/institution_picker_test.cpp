/*
 * Checks the campus list and the widgets that choose from it: the loader, the search dialog, the
 * form field that opens the dialog, and the discovery picker with its two drop-downs. The list
 * comes from a JSON asset and is cached for the whole process, so the fixture clears the cache and
 * the asset root around each test. Dialog tests start choose(), act on the dialog at the top of
 * the navigator, then wait for the pending result before reading the field. Load failures are made
 * by pointing the asset root at a temporary folder or by giving the picker a source that throws.
 */
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

#include "app/utils/asset_bundle.h"
#include "app/utils/campus_institution.h"
#include "app/utils/failures.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/widgets/form_state.h"
#include "app/widgets/institution_dialog.h"
#include "app/widgets/institution_picker.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

class InstitutionTest : public AppTest {
protected:
    // Both the cache and the asset root are static. Left alone, a list loaded by one test would
    // answer the next without its asset being read.
    void SetUp() override
    {
        AppTest::SetUp();
        CampusInstitution::clearCache();
        AssetBundle::resetRoot();
    }
    void TearDown() override
    {
        CampusInstitution::clearCache();
        AssetBundle::resetRoot();
        // The theme is shared by the whole application too, so a test that switches it must not
        // pass it on.
        ThemeScope::setAppTheme(MaterialTheme::fromSeed(0xFF6750A4, Brightness::Light));
        AppTest::TearDown();
    }
    // Runs the load to its end; an exception from the load comes out of this call, which the
    // malformed asset test relies on.
    QList<CampusInstitution> all() { return runSync(CampusInstitution::load()); }
    // Keeps the order of the list, so comparing two results compares their order as well.
    static QStringList ids(const QList<CampusInstitution> &list)
    {
        QStringList out;
        for (const auto &i : list)
            out.append(i.id);
        return out;
    }
};

TEST_F(InstitutionTest, TheBuiltInListLoadsAsSeparateCopies)
{
    QList<CampusInstitution> first = all();
    ASSERT_GT(first.size(), 30);
    QSet<QString> seen;
    for (const CampusInstitution &institution : first) {
        EXPECT_FALSE(seen.contains(institution.id)) << institution.id.toStdString();
        seen.insert(institution.id);
        EXPECT_NE(institution.id, QStringLiteral("all"));
        EXPECT_TRUE(QStringList({QStringLiteral("university"), QStringLiteral("polytechnic"), QStringLiteral("teachers_college")})
                        .contains(institution.category));
    }
    EXPECT_EQ(first.first().name, QStringLiteral("University of Zimbabwe"));
    // This shares its data with the first list until the edits below detach that one, so it keeps
    // the values as loaded.
    const QList<CampusInstitution> untouched = first;
    first.first().name = QStringLiteral("Changed");
    first.removeLast();
    // The second load may be answered from the cache. It matches the untouched copy only if the
    // edits did not reach what is stored there.
    EXPECT_EQ(all(), untouched);
}

TEST_F(InstitutionTest, AMalformedAssetFailsTheLoadAndIsNotCached)
{
    QTemporaryDir dir;
    // Opening a file for writing does not create its folder, so the subfolder has to exist first.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("shared")));
    AssetBundle::setRoot(dir.path());
    // Each call replaces the whole file. The QFile closes as the lambda returns, so the bytes are
    // on disk before the next load reads them. A failed ASSERT in here leaves the lambda, not the
    // test.
    const auto write = [&](const QByteArray &json) {
        QFile file(dir.filePath(QStringLiteral("shared/institutions.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    };
    EXPECT_THROW(all(), StateException); // no asset at all
    // In order: JSON cut short, no institutions key, a top level that is not an object, an entry
    // without a category, an id that is a number, and an entry that is not an object.
    const QByteArray broken[] = {
        "{\"institutions\": [",
        "{\"campuses\": []}",
        "[]",
        "{\"institutions\": [{\"id\": \"x\", \"name\": \"X\"}]}",
        "{\"institutions\": [{\"id\": 7, \"name\": \"X\", \"category\": \"university\"}]}",
        "{\"institutions\": [\"x\"]}",
    };
    for (const QByteArray &json : broken) {
        write(json);
        EXPECT_THROW(all(), FormatException) << json.constData();
    }
    // The cache is not cleared between the failures and this load. Getting the new entry shows
    // that no earlier failure was remembered.
    write("{\"institutions\": [{\"id\": \"x\", \"name\": \"X College\", \"category\": \"teachers_college\"}]}");
    const QList<CampusInstitution> loaded = all();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.first().categoryLabel(), QStringLiteral("Teachers college"));
}

TEST_F(InstitutionTest, SearchMatchesNamesAndCategoryCodes)
{
    const QList<CampusInstitution> list = all();
    const QList<CampusInstitution> poly = InstitutionDialog::filter(list, QStringLiteral("poly"));
    // Outer spaces and letter case must make no difference to the search.
    EXPECT_EQ(ids(InstitutionDialog::filter(list, QStringLiteral("  Poly "))), ids(poly));
    int polytechnics = 0, colleges = 0;
    for (const CampusInstitution &i : list) {
        // A comparison adds 0 or 1, so each sum is the number of institutions in that category.
        polytechnics += i.category == QLatin1String("polytechnic");
        colleges += i.category == QLatin1String("teachers_college");
    }
    // Equal counts mean that the word finds the polytechnics by their category code and brings in
    // no other institution through its name.
    EXPECT_EQ(poly.size(), polytechnics);
    const QList<CampusInstitution> college = InstitutionDialog::filter(list, QStringLiteral("college"));
    int expected = 0;
    // An institution that matches by both code and name adds 1, not 2, just as it should appear
    // once in the result.
    for (const CampusInstitution &i : list)
        expected += i.category == QLatin1String("teachers_college") || i.name.toLower().contains(QStringLiteral("college"));
    EXPECT_EQ(college.size(), expected);
    EXPECT_GE(college.size(), colleges);
    EXPECT_EQ(InstitutionDialog::filter(list, QString()).size(), list.size());

    InstitutionDialog dialog(list, {}, true);
    dialog.searchField()->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(dialog.matches().isEmpty());
    // The dialog is never shown, so isVisible() would be false in any case; isHidden() tells
    // whether the label itself was hidden.
    EXPECT_FALSE(dialog.emptyLabel()->isHidden());
    EXPECT_EQ(dialog.emptyLabel()->text(), QStringLiteral("No campuses match your search."));
}

// A navigator with one plain page, on which a picker can open its dialog. The navigator is
// declared first and so destroyed last, after the pending route that came from it.
struct Harness {
    Navigator navigator;
    QWidget *page = new QWidget;
    std::optional<Pending<QVariant>> route;
    Harness()
    {
        navigator.resize(700, 800);
        route.emplace(navigator.push(page));
    }
    // Looks the dialog up afresh, since each choose() puts a new route on top. The result is null
    // when the top route is not an institution dialog.
    InstitutionDialog *dialog() { return qobject_cast<InstitutionDialog *>(navigator.topRoute()); }
};

TEST_F(InstitutionTest, MultipleModeKeepsTheOrderOfSelectionAndSingleModeClosesAtOnce)
{
    const QList<CampusInstitution> list = all();
    Harness h;
    QList<QStringList> changes;
    // The field starts with one id from the list and one the list does not hold; the second must
    // survive the dialog, although no row there stands for it.
    auto *picker = new InstitutionPicker(list, true, [&](const QStringList &ids) { changes.append(ids); },
                                         {QStringLiteral("nust"), QStringLiteral("unknown-campus")}, {}, nullptr, h.page);
    EXPECT_EQ(picker->displayName(QStringLiteral("unknown-campus")), QStringLiteral("unknown-campus"));
    EXPECT_EQ(picker->countText(), QStringLiteral("2 campuses selected"));

    Pending<void> choosing(picker->choose());
    ASSERT_NE(h.dialog(), nullptr);
    EXPECT_EQ(h.dialog()->title(), QStringLiteral("Select campuses"));
    // A tap toggles. From nust, unknown-campus the first two taps append uz and harare-poly, and
    // the third removes nust, leaving three ids in the order they were chosen.
    h.dialog()->tap(QStringLiteral("uz"));
    h.dialog()->tap(QStringLiteral("harare-poly"));
    h.dialog()->tap(QStringLiteral("nust"));
    EXPECT_EQ(h.dialog()->doneText(), QStringLiteral("Done (3)"));
    h.dialog()->confirm();
    // Waits until choose() has taken the dialog's answer; the ids are read only after that.
    choosing.get();
    const QStringList expected{QStringLiteral("unknown-campus"), QStringLiteral("uz"), QStringLiteral("harare-poly")};
    EXPECT_EQ(picker->ids(), expected);
    // Three taps and one confirm give a single report, so the taps themselves are not passed on.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.last(), expected);

    // An unknown id can still be removed.
    picker->removeId(QStringLiteral("unknown-campus"));
    EXPECT_EQ(picker->ids(), (QStringList{QStringLiteral("uz"), QStringLiteral("harare-poly")}));
    picker->removeId(QStringLiteral("harare-poly"));
    EXPECT_EQ(picker->countText(), QStringLiteral("1 campus selected"));

    // Done with nothing ticked empties the field; cancel changes nothing.
    Pending<void> emptying(picker->choose());
    // After the two removals uz is the one id left, so this tap unticks it and the count falls to
    // 0.
    h.dialog()->tap(QStringLiteral("uz"));
    EXPECT_EQ(h.dialog()->doneText(), QStringLiteral("Done (0)"));
    h.dialog()->confirm();
    emptying.get();
    EXPECT_TRUE(picker->ids().isEmpty());
    // Earlier steps have already added reports, so the cancel is judged by the difference and not
    // by a fixed number.
    const int before = changes.size();
    Pending<void> cancelled(picker->choose());
    h.dialog()->cancel();
    cancelled.get();
    EXPECT_EQ(changes.size(), before);

    auto *single = new InstitutionPicker(list, false, nullptr, {}, {}, nullptr, h.page);
    Pending<void> one(single->choose());
    EXPECT_EQ(h.dialog()->title(), QStringLiteral("Your institution"));
    // No confirm() follows: in single mode the tap has to close the dialog itself, or the wait
    // below would not finish.
    h.dialog()->tap(QStringLiteral("msu"));
    one.get();
    EXPECT_EQ(single->ids(), QStringList{QStringLiteral("msu")});
    EXPECT_EQ(single->summaryText(), QStringLiteral("Midlands State University"));
}

TEST_F(InstitutionTest, ThePickerOpensWithTheKeyboardInItsSearchField)
{
    const QList<CampusInstitution> list = all();
    for (const bool multiple : {false, true}) {
        SCOPED_TRACE(multiple ? "multiple" : "single");
        Harness h;
        // Qt gives keyboard focus only within an active window, so the navigator is shown and
        // activated before any focus is checked.
        h.navigator.show();
        h.navigator.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&h.navigator));
        auto *button = new QPushButton(QStringLiteral("elsewhere"), h.page);
        button->show();
        button->setFocus(); // where the focus was before the picker opened
        auto *picker = new InstitutionPicker(list, multiple, nullptr, {}, {}, nullptr, h.page);
        Pending<void> choosing(picker->choose());
        ASSERT_NE(h.dialog(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), h.dialog()->searchField());
        // So typing searches at once.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("harare"));
        EXPECT_EQ(h.dialog()->searchField()->text(), QStringLiteral("harare"));
        EXPECT_EQ(h.dialog()->matches(), InstitutionDialog::filter(list, QStringLiteral("harare")));
        // Ends the choice while the navigator still exists; the harness is destroyed at the end of
        // each round.
        h.dialog()->cancel();
        choosing.get();
    }
}

TEST_F(InstitutionTest, ValidationAndFollowingTheCaller)
{
    struct Case {
        bool multiple;
        std::optional<QString> label;
        bool required;
        std::optional<QString> error;
    };
    // With several campuses allowed the message is the same with or without a label; with a single
    // one it changes when a label is given. The last row is not required, so an empty choice is
    // valid.
    const Case cases[] = {
        {true, std::nullopt, true, QStringLiteral("Choose at least one campus")},
        {true, QStringLiteral("Campus"), true, QStringLiteral("Choose at least one campus")},
        {false, std::nullopt, true, QStringLiteral("Choose your institution")},
        {false, QStringLiteral("Campus"), true, QStringLiteral("Choose a university / college")},
        {false, QStringLiteral("Campus"), false, std::nullopt},
    };
    for (const Case &c : cases) {
        FormState form;
        // The form is declared before the picker and so outlives it. Nothing is selected, which
        // leaves the required flag to decide the outcome.
        InstitutionPicker picker({}, c.multiple, nullptr, {}, {false, c.label, c.required}, &form);
        EXPECT_EQ(form.validate(), !c.error.has_value());
        EXPECT_EQ(picker.errorText(), c.error);
    }
    InstitutionPicker picker(all(), false, nullptr, {QStringLiteral("uz")}, {true});
    EXPECT_EQ(picker.summaryText(), QStringLiteral("University of Zimbabwe"));
    picker.setInitialIds({QStringLiteral("cut")});
    EXPECT_EQ(picker.ids(), QStringList{QStringLiteral("cut")});
    InstitutionPicker empty(all(), false, nullptr, {}, {true});
    EXPECT_EQ(empty.summaryText(), QStringLiteral("Select university / college"));
}

TEST_F(InstitutionTest, DiscoveryPickerOffersTownsAndInstitutionsAndReportsBoth)
{
    const QStringList &towns = CampusDiscoveryPicker::towns();
    ASSERT_EQ(towns.size(), 46);
    EXPECT_EQ(towns.first(), QStringLiteral("Banket"));
    EXPECT_EQ(towns.last(), QStringLiteral("Zvishavane"));
    // Pins the list's own order: sorting it alphabetically would put Murambinda before Murehwa and
    // break this.
    EXPECT_EQ(towns.indexOf(QStringLiteral("Murehwa")) + 1, towns.indexOf(QStringLiteral("Murambinda")));

    QList<std::pair<std::optional<QString>, std::optional<QString>>> calls;
    CampusDiscoveryPicker::Config config;
    config.institutionId = QStringLiteral("uz");
    config.city = QStringLiteral("Gweru");
    config.includeAllCategories = false;
    config.anyInstitutionLabel = QStringLiteral("Any campus");
    CampusDiscoveryPicker picker(config, [&](std::optional<QString> id, std::optional<QString> city) { calls.append({id, city}); });
    // The 46 towns and the "Any city" entry in row 0. The box is filled before any institutions
    // are loaded.
    EXPECT_EQ(picker.cityBox()->count(), 47);
    EXPECT_EQ(picker.cityBox()->currentText(), QStringLiteral("Gweru"));
    EXPECT_TRUE(picker.isShowingPlaceholder());
    runSync(picker.load());
    ASSERT_NE(picker.institutionBox(), nullptr);
    for (const CampusInstitution &i : *picker.institutions())
        EXPECT_EQ(i.category, QStringLiteral("university"));
    EXPECT_EQ(picker.institutionBox()->itemText(0), QStringLiteral("Any campus"));
    EXPECT_EQ(picker.institutionBox()->currentData().toString(), QStringLiteral("uz"));

    // Emitting the signal by hand runs the handler but does not move the box. The second report
    // still carries Gweru, so the first choice was reported without being kept; new values come in
    // through setValues().
    Q_EMIT picker.cityBox()->activated(0); // "Any city"
    Q_EMIT picker.institutionBox()->activated(0);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.at(0), std::make_pair(std::optional<QString>(QStringLiteral("uz")), std::optional<QString>()));
    EXPECT_EQ(calls.at(1), std::make_pair(std::optional<QString>(), std::optional<QString>(QStringLiteral("Gweru"))));

    picker.setValues(std::nullopt, QStringLiteral("Gweru"));
    EXPECT_EQ(picker.institutionBox()->currentIndex(), 0);

    // A failed load offers a retry; a retry that succeeds brings the drop-down.
    CampusInstitution::clearCache();
    // With the cache cleared and an empty folder as root, the load has no asset to find.
    QTemporaryDir dir;
    AssetBundle::setRoot(dir.path());
    CampusDiscoveryPicker failing({}, nullptr);
    runSync(failing.load());
    ASSERT_NE(failing.retryButton(), nullptr);
    EXPECT_EQ(failing.retryButton()->text(), QStringLiteral("Could not load institutions · Retry"));
    // A failed institution load must leave the choice of town in place.
    EXPECT_NE(failing.cityBox(), nullptr);
    // The same picker loads again, now with the real asset within reach, so the retry button has
    // to give way to the box.
    AssetBundle::resetRoot();
    runSync(failing.load());
    EXPECT_EQ(failing.retryButton(), nullptr);
    ASSERT_NE(failing.institutionBox(), nullptr);
    // One row more than the list, for the entry that stands for any institution.
    EXPECT_EQ(failing.institutionBox()->count(), all().size() + 1);
}

// However the list fails to come, the picker is free to load again and offers Retry.
TEST_F(InstitutionTest, DiscoveryPickerClearsAfterAFailedLoadOfAnyKind)
{
    // A handler that catches std::exception alone would let this one through.
    struct NotAStdException {};
    struct Case {
        const char *name;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"std::exception", [] { throw StateException(QStringLiteral("Unable to load asset: shared/institutions.json")); }},
        {"not a std::exception", [] { throw NotAStdException{}; }},
    };
    for (const Case &c : cases) {
        int calls = 0;
        CampusDiscoveryPicker::Config config;
        // Stands in for the asset load. The first call throws inside the coroutine, so the failure
        // reaches the picker through the awaited task; later calls give one institution.
        config.source = [&]() -> QCoro::Task<QList<CampusInstitution>> {
            if (++calls == 1)
                c.fail();
            co_return QList<CampusInstitution>{{QStringLiteral("x"), QStringLiteral("X College"), QStringLiteral("university")}};
        };
        CampusDiscoveryPicker picker(config, nullptr);
        // Returns normally although the source threw, so load() has to deal with the failure
        // itself.
        runSync(picker.load());
        EXPECT_FALSE(picker.isLoading()) << c.name;
        ASSERT_NE(picker.retryButton(), nullptr) << c.name;
        EXPECT_EQ(picker.retryButton()->text(), QStringLiteral("Could not load institutions · Retry")) << c.name;
        picker.retryButton()->click();
        // The click starts a load whose task the test does not hold, so it watches for the result
        // instead.
        ASSERT_TRUE(waitUntil([&] { return picker.institutionBox() != nullptr; })) << c.name;
        // One call for the first load and one for the click: the picker does not retry by itself.
        EXPECT_EQ(calls, 2) << c.name;
        EXPECT_EQ(picker.institutionBox()->itemText(1), QStringLiteral("X College")) << c.name;
        EXPECT_FALSE(picker.isLoading()) << c.name;
    }
}

TEST_F(InstitutionTest, ScreenshotsOfBothLooksAndTheDialog)
{
    for (const char *id : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(id));
        const QList<CampusInstitution> list = all();
        Navigator navigator;
        auto *scaffold = new AppScaffold;
        Pending<QVariant> route(navigator.push(scaffold));
        auto *form = new QWidget;
        auto *layout = new QVBoxLayout(form);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(20);
        FormState state;
        layout->addWidget(new InstitutionPicker(list, false, nullptr, {QStringLiteral("uz")}, {true}, &state));
        auto *requiredCompact = new InstitutionPicker(list, false, nullptr, {}, {true, QStringLiteral("Campus")}, &state);
        layout->addWidget(requiredCompact);
        layout->addWidget(new InstitutionPicker(list, true, nullptr,
                                                {QStringLiteral("uz"), QStringLiteral("harare-poly"), QStringLiteral("belvedere-ttc")},
                                                {}, &state));
        layout->addWidget(new InstitutionPicker(list, false, nullptr, {}, {}, &state));
        auto *discovery = new CampusDiscoveryPicker({}, nullptr);
        layout->addWidget(discovery);
        layout->addStretch(1);
        // Validating before the picture is taken lets it include the error texts.
        state.validate();
        scaffold->setBody(form);
        // Without this wait the picture could show the loading placeholder instead of the
        // drop-down.
        runSync(discovery->load());
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("institution_picker-%1").arg(QLatin1String(id)), QSize(720, 1000)).isEmpty());

        // The pending result is held while the dialog is open; the pop below ends the dialog
        // before the navigator is destroyed.
        Pending<std::optional<QStringList>> dialog(
            InstitutionDialog::open(scaffold, list, {QStringLiteral("uz"), QStringLiteral("nust")}, true));
        navigator.topRoute()->findChild<QLineEdit *>()->setText(QStringLiteral("college"));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("institution_dialog-%1").arg(QLatin1String(id)), QSize(720, 900)).isEmpty());
        navigator.pop();
    }
}

} // namespace
} // namespace nestova::test
