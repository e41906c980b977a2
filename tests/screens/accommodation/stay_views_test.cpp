/*
 * Drives the stay filter sheet, listing card and photo as live widgets and checks what a user
 * would see or get back. The sheet tests open it over a navigator through the fixture, act on its
 * controls, then read the filters from a shared pending result once the sheet has closed. Each
 * opening replaces that result, so a test finishes with one sheet before it opens another. The
 * card and photo tests feed in listings or addresses and inspect the child widgets, with the
 * fixture's backend answering image requests.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/screens/accommodation/stay_card.h"
#include "app/screens/accommodation/stay_filter_sheet.h"
#include "app/screens/accommodation/stay_status.h"
#include "app/screens/shared/property_photo_screen.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/utils/selectable_cities.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/form_field.h"
#include "app/widgets/stay_photo.h"
#include "engine/navigator.h"
#include "tests/screens/accommodation/stays_fixture.h"
#include "tests/support/image_fixtures.h"

namespace nestova::test {
namespace {

// Each entry pairs an id with the name the box displays, and tests expect the id back. "Institute"
// occurs in one name alone, which the completer test depends on.
const QList<CampusInstitution> kInstitutions{{"uz", "University of Zimbabwe", "university"},
                                             {"hit", "Harare Institute of Technology", "university"},
                                             {"msu", "Midlands State University", "university"}};

class StayViewsTest : public BackendTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last, so the navigator's pages live
        // entirely within its lifetime.
        BackendTest::SetUp();
        navigator.resize(900, 900);
        navigator.show();
        // A plain bottom page gives topRoute() something for the first sheet to open over.
        navigator.push(new QWidget);
    }
    void TearDown() override
    {
        // A test that stopped early may leave a sheet or gallery open, so everything above the
        // bottom page is closed here.
        while (navigator.canPop())
            navigator.pop();
        // No event loop runs between tests, so widgets released with deleteLater() are destroyed
        // by hand while the base fixture still stands.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    // Opens the sheet over the navigator; `result` completes when it closes.
    StayFilterSheet *openSheet(const StayFilters &filters)
    {
        result = std::make_unique<Pending<std::optional<StayFilters>>>(StayFilterSheet::show(navigator.topRoute(), filters, kInstitutions));
        // The sheet is searched for under the top route, so this waits until its route is there.
        // EXPECT is used because ASSERT needs a function returning void; on a timeout the lookup
        // below gives null.
        EXPECT_TRUE(waitUntil([&] { return navigator.topRoute()->findChild<StayFilterSheet *>() != nullptr; }));
        return navigator.topRoute()->findChild<StayFilterSheet *>();
    }

    // Declared before the result, so C++ destroys the navigator after it.
    Navigator navigator;
    std::unique_ptr<Pending<std::optional<StayFilters>>> result;
};

TEST_F(StayViewsTest, TheRentFieldTakesBlankOrAFiniteAmountAboveZero)
{
    struct Case {
        const char *text;
        bool valid;
        std::optional<double> maxPrice;
    };
    // Blank text is valid and means no limit, while "1e3" reads as 1000 and the comma in "12,5" is
    // refused. The amount in the invalid rows is a filler that is not compared.
    const Case cases[] = {
        {"", true, std::nullopt},      {"   ", true, std::nullopt}, {"150", true, 150}, {" 99.5 ", true, 99.5},
        {"1e3", true, 1000},           {"0", false, {}},           {"-5", false, {}},   {"abc", false, {}},
        {"Infinity", false, {}},       {"inf", false, {}},         {"NaN", false, {}},  {"12,5", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // An error is present exactly when the row is invalid: "0" must give one, "150" must not.
        // The same text then goes through the real sheet, so the rule and the button are checked
        // against each other.
        EXPECT_EQ(StayFilterSheet::rentError(QString::fromLatin1(c.text)).has_value(), !c.valid);
        StayFilterSheet *sheet = openSheet(StayFilters());
        sheet->rentEdit()->setText(QString::fromLatin1(c.text));
        sheet->showButton()->click();
        if (c.valid) {
            ASSERT_TRUE(result->waitDone());
            ASSERT_TRUE(result->get().has_value());
            EXPECT_EQ(result->get()->maxPrice, c.maxPrice);
        } else {
            // Gives a queued close the chance to run, so that finding the result still pending
            // means something.
            QCoreApplication::processEvents();
            EXPECT_FALSE(result->isDone()) << "the sheet stays open";
            EXPECT_EQ(sheet->rentField()->errorText(), StayFilterSheet::kInvalidRent);
            // A refused amount leaves the sheet up, so it is popped to complete the result before
            // the next row opens its own.
            navigator.pop();
            ASSERT_TRUE(result->waitDone());
        }
    }
}

TEST_F(StayViewsTest, AClickOnTheSheetsOwnBlankAreaKeepsItAndWhatWasTyped)
{
    StayFilterSheet *sheet = openSheet(StayFilters());
    sheet->rentEdit()->setFocus();
    QTest::keyClicks(sheet->rentEdit(), QStringLiteral("150"));
    // Under "Show places", inside the sheet: whatever widget lies there (no control).
    QPushButton *show = sheet->showButton();
    // Six pixels under the button's lower edge, in navigator coordinates so that it can be
    // compared with other widgets.
    const QPoint below = show->mapTo(&navigator, QPoint(show->width() / 2, show->height() + 6));
    QWidget *surface = sheet;
    // Climbs from the content to the ancestor marked as the sheet surface, ending at null if there
    // is none, which the next check catches.
    while (surface && surface->property("role").toString() != QLatin1String("sheet"))
        surface = surface->parentWidget();
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(QRect(surface->mapTo(&navigator, QPoint()), surface->size()).contains(below)) << "the point must lie on the sheet";
    // childAt() finds the widget a real click at that point would reach, so the press takes the
    // same route as a user's.
    QWidget *blank = navigator.childAt(below);
    ASSERT_NE(blank, nullptr);
    // Landing on a button would test that button's action instead of the blank area.
    ASSERT_EQ(qobject_cast<QAbstractButton *>(blank), nullptr);
    QTest::mouseClick(blank, Qt::LeftButton, {}, blank->mapFrom(&navigator, below));
    QCoreApplication::processEvents();
    EXPECT_FALSE(result->isDone()) << "the sheet closed";
    EXPECT_EQ(sheet->rentEdit()->text(), "150");
    navigator.pop();
    ASSERT_TRUE(result->waitDone());
}

TEST_F(StayViewsTest, TheSheetStartsFromTheFiltersAndReturnsThemWithUsd)
{
    StayFilters given;
    given.search = QStringLiteral("garden");
    given.maxPrice = 150;
    given.institutionId = QStringLiteral("hit");
    given.propertyType = QStringLiteral("room_3");
    StayFilterSheet *sheet = openSheet(given);
    // A whole amount is shown with one decimal, so 150 becomes "150.0" and must still be read back
    // as 150 below.
    EXPECT_EQ(sheet->rentEdit()->text(), "150.0");
    EXPECT_EQ(sheet->campusBox()->currentText(), "Harare Institute of Technology");
    EXPECT_EQ(sheet->typeBox()->currentText(), "Room for 3 students");
    EXPECT_FALSE(sheet->moreExpanded()) << "no city given";
    sheet->showButton()->click();
    ASSERT_TRUE(result->waitDone());
    StayFilters expected = given;
    expected.currency = QStringLiteral("USD");
    EXPECT_EQ(result->get(), expected) << "unchanged, with the search as it was and currency USD";

    // "Any" entries give no value rather than an empty one.
    sheet = openSheet(given);
    EXPECT_EQ(sheet->campusBox()->itemText(0), "Any university / college");
    EXPECT_EQ(sheet->typeBox()->itemText(0), "Any type");
    // Ten property types plus "Any type" at index 0.
    EXPECT_EQ(sheet->typeBox()->count(), 11);
    sheet->campusBox()->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the test
    // emits it as well.
    Q_EMIT sheet->campusBox()->activated(0);
    sheet->typeBox()->setCurrentIndex(0);
    Q_EMIT sheet->typeBox()->activated(0);
    sheet->rentEdit()->clear();
    sheet->showButton()->click();
    ASSERT_TRUE(result->waitDone());
    EXPECT_EQ(result->get()->institutionId, std::nullopt);
    EXPECT_EQ(result->get()->propertyType, std::nullopt);
    EXPECT_EQ(result->get()->maxPrice, std::nullopt);
    EXPECT_EQ(result->get()->currency, "USD");
    EXPECT_EQ(result->get()->search, "garden");
}

TEST_F(StayViewsTest, TheCityListPutsTheChosenTownSecondOnce)
{
    StayFilters given;
    given.city = QStringLiteral("Mutare");
    StayFilterSheet *sheet = openSheet(given);
    EXPECT_TRUE(sheet->moreExpanded()) << "a city was given";
    QStringList expected{"Any city", "Mutare"};
    // The other towns keep their usual order, and the chosen one is left out because it already
    // stands second.
    for (const QString &town : selectableCities())
        if (town != "Mutare")
            expected << town;
    EXPECT_EQ(sheet->cityEntries(), expected);
    // "Any city" plus 46 towns. Moving the chosen town up must not change the total.
    EXPECT_EQ(sheet->cityBox()->count(), 47);
    EXPECT_EQ(sheet->cityBox()->currentText(), "Mutare");
    EXPECT_EQ(sheet->cityEntries().count("Mutare"), 1);

    // Choosing another town rebuilds the list around it; "Any city" gives none.
    const int gweru = sheet->cityBox()->findText("Gweru");
    sheet->cityBox()->setCurrentIndex(gweru);
    Q_EMIT sheet->cityBox()->activated(gweru);
    // Mutare has returned to its own place, so the first of the remaining towns, Banket, follows
    // Gweru.
    EXPECT_EQ(sheet->cityEntries().mid(0, 3), (QStringList{"Any city", "Gweru", "Banket"}));
    EXPECT_EQ(sheet->cityBox()->currentText(), "Gweru");
    Q_EMIT sheet->cityBox()->activated(0);
    EXPECT_EQ(sheet->city(), "");
    EXPECT_EQ(sheet->cityEntries().size(), 47);
    sheet->showButton()->click();
    ASSERT_TRUE(result->waitDone());
    // No city comes back as an empty string, whereas campus and type come back as nullopt.
    EXPECT_EQ(result->get()->city, "");
}

TEST_F(StayViewsTest, DismissingTheSheetReturnsNothing)
{
    StayFilterSheet *sheet = openSheet(StayFilters());
    sheet->rentEdit()->setText("80");
    QTest::keyClick(navigator.topRoute(), Qt::Key_Escape);
    ASSERT_TRUE(result->waitDone());
    // The outer optional is empty, which tells a dismissed sheet from one confirmed with no
    // filters; the typed 80 is dropped.
    EXPECT_EQ(result->get(), std::nullopt);
}

TEST_F(StayViewsTest, TheCampusBoxNarrowsToEntriesContainingTheText)
{
    StayFilterSheet *sheet = openSheet(StayFilters());
    QCompleter *completer = sheet->campusBox()->completer();
    ASSERT_NE(completer, nullptr);
    EXPECT_EQ(completer->filterMode(), Qt::MatchContains);
    // The word sits in the middle of the name, so matching from the start would find nothing.
    completer->setCompletionPrefix("Institute");
    EXPECT_EQ(completer->completionCount(), 1);
    EXPECT_EQ(completer->currentCompletion(), "Harare Institute of Technology");
    // Stands in for picking the suggestion from the popup; the sheet must then hold the id, not
    // the name.
    Q_EMIT completer->activated(completer->currentIndex());
    EXPECT_EQ(sheet->campus(), std::optional<QString>("hit"));
}

// Builds the listing through the JSON parser with only the status varying; tests adjust other
// fields on the copy they receive.
StayListing stay(const QString &status = QStringLiteral("active"))
{
    return StayListing::fromJson(stayJson("c1", "Garden room", status));
}

TEST_F(StayViewsTest, TheCardShowsStatusTypeAndHeartByRole)
{
    struct Case {
        QString status;
        bool chip;
        QString chipText;
    };
    // "active" and "paused" share the label "Available", but only "active" hides the chip.
    const Case statuses[] = {{"active", false, ""},
                             {"rented", true, "Rented"},
                             {"archived", true, "Unpublished"},
                             {"paused", true, "Available"}};
    StayCard card;
    card.resize(360, StayCard::heightFor(1.0));
    card.show();
    for (const Case &c : statuses) {
        card.setListing(stay(c.status), false, {}, {});
        // isHidden() reports whether the chip itself was hidden, regardless of whether its parents
        // are on screen.
        EXPECT_EQ(!card.statusChip()->isHidden(), c.chip) << c.status.toStdString();
        if (c.chip)
            EXPECT_EQ(card.statusChip()->text(), c.chipText);
        EXPECT_EQ(statusLabel(c.status), c.chip ? c.chipText : "Available");
    }

    StayListing listing = stay();
    listing.propertyType = QStringLiteral("studio");
    listing.city = QStringLiteral("Harare");
    card.setListing(listing, false, {}, {});
    // "studio" appears as its raw value, while "room_1" below is turned into words, in the
    // singular.
    EXPECT_EQ(card.placeLabel()->text(), "Harare · studio");
    listing.propertyType = QStringLiteral("room_1");
    listing.stale = true;
    card.setListing(listing, false, {}, {});
    EXPECT_EQ(card.placeLabel()->text(), "Harare · Room for 1 student");
    EXPECT_FALSE(card.staleLabel()->isHidden());
    EXPECT_EQ(card.staleLabel()->text(), "Availability not recently confirmed");
    EXPECT_EQ(card.priceLabel()->text(), listing.priceLabel());
    EXPECT_EQ(card.vacanciesLabel()->text(), listing.vacanciesLabel());

    // The heart: only with a save action, disabled while saving, filled when saved.
    EXPECT_FALSE(card.heartShown()) << "no save action: a provider who is not a student";
    int saves = 0;
    // Counts the calls, so the test can tell a click that saved from one that was ignored.
    const StayCard::Action save = [&](const StayListing &) { ++saves; };
    card.setListing(listing, false, save, {});
    ASSERT_TRUE(card.heartShown());
    EXPECT_EQ(card.heartButton()->toolTip(), "Save place");
    card.heartButton()->click();
    EXPECT_EQ(saves, 1);
    card.setListing(listing, true, save, {});
    EXPECT_FALSE(card.heartButton()->isEnabled());
    // Qt's click() does nothing on a disabled button, so the count stays at 1.
    card.heartButton()->click();
    EXPECT_EQ(saves, 1) << "no second save while one runs";
    // The filled heart follows the listing's own saved state, not the flag that marks a save in
    // progress.
    card.setListing(listing.withSaved(true), false, save, {});
    EXPECT_EQ(card.heartButton()->toolTip(), "Remove saved place");
    EXPECT_TRUE(card.heartFilled());
}

TEST_F(StayViewsTest, APhotoTapOpensTheGalleryOrTheStay)
{
    auto *card = new StayCard;
    card->resize(360, StayCard::heightFor(1.0));
    int opened = 0;
    card->setListing(stay(), false, {}, [&](const StayListing &) { ++opened; });
    // The card sits on the navigator so that a tap on its photo can push the gallery there.
    navigator.push(card);
    QCoreApplication::processEvents();
    QTest::mouseClick(card->photo(), Qt::LeftButton, {}, card->photo()->rect().center());
    EXPECT_EQ(opened, 1) << "no photos: the photo opens the stay";
    EXPECT_TRUE(card->photo()->showsPlaceholder());

    StayListing withPhotos = stay();
    // The backend has no replies set up for these addresses; the test compares just the list
    // handed to the gallery.
    withPhotos.images = QStringList{backend->origin() + "/a.jpg", backend->origin() + "/b.jpg", backend->origin() + "/c.jpg"};
    card->setListing(withPhotos, false, {}, [&](const StayListing &) { ++opened; });
    QTest::mouseClick(card->photo(), Qt::LeftButton, {}, card->photo()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PropertyPhotoScreen *>(navigator.topRoute()) != nullptr; }));
    auto *gallery = qobject_cast<PropertyPhotoScreen *>(navigator.topRoute());
    EXPECT_EQ(gallery->images(), withPhotos.images);
    EXPECT_EQ(gallery->index(), 0);
    // Still 1 from the first tap: with photos present, the tap went to the gallery and not to the
    // open action.
    EXPECT_EQ(opened, 1);
    navigator.pop();
}

TEST_F(StayViewsTest, ABrokenPhotoAddressShowsThePlaceholder)
{
    // A fresh shared cache keeps images loaded elsewhere from affecting this test; it is put back
    // at the end.
    RemoteContentCache::setShared(std::make_shared<RemoteContentCache>(QString()));
    backend->on("GET", "/gone.jpg", FakeReply::error(404, "NOT_FOUND", "Gone"));
    backend->on("GET", "/ok.png", FakeReply::raw(encodedImage(Qt::red, QSize(40, 30)), "image/png"));
    StayPhoto photo;
    photo.resize(300, 200);
    photo.show();
    photo.setPhoto(backend->apiRoot() + "/gone.jpg");
    EXPECT_TRUE(photo.showsPlaceholder()) << "while it arrives";
    ASSERT_TRUE(waitUntil([&] { return photo.state() == NetworkImage::State::Failed; }));
    EXPECT_TRUE(photo.showsPlaceholder());
    const QImage failed = photo.grab().toImage();
    EXPECT_EQ(failed.pixelColor(10, 10), QColor(0xED, 0xE7, 0xF6)) << "pale lavender, whatever the theme";
    photo.setPhoto(backend->apiRoot() + "/ok.png");
    ASSERT_TRUE(waitUntil([&] { return photo.state() == NetworkImage::State::Shown; }));
    EXPECT_FALSE(photo.showsPlaceholder());
    // The centre of the 300 by 200 widget. The 40 by 30 image has a different shape, so pixels
    // near the edges could depend on how it is fitted.
    EXPECT_EQ(photo.grab().toImage().pixelColor(150, 100), QColor(Qt::red));
    RemoteContentCache::resetShared();
}

} // namespace
} // namespace nestova::test
