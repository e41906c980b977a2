/*
 * Checks the texts, badges, buttons and placeholders of the market's item cards, listing rows,
 * store cards, photo gallery and opening hours. Items and stores are made from sample JSON with a
 * few fields replaced, parsed by the production classes and given to a widget; the static text
 * functions and the built widget are then compared with the same table of cases. Many widgets are
 * not shown, so visibility is asked relative to the widget itself. Photos go through the fake
 * backend and a shared cache that is renewed for each test.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/services/business/market_item.h"
#include "app/services/business/market_store.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/utils/store_hours_text.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/market_empty.h"
#include "app/widgets/card_chip.h"
#include "app/widgets/market_item_card.h"
#include "app/widgets/market_listing_row.h"
#include "app/widgets/market_photo.h"
#include "app/widgets/market_rating_label.h"
#include "app/widgets/network_image.h"
#include "app/widgets/service_arrangement_panel.h"
#include "app/widgets/store_discovery_card.h"
#include "app/widgets/store_hours_summary.h"
#include "app/widgets/store_info_panel.h"
#include "app/widgets/store_photo_gallery.h"
#include "tests/support/app_test.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/market_fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

class MarketViewsTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // The cache is shared by the whole process. A new one per test keeps a picture loaded in
        // one test from answering a request in another.
        RemoteContentCache::setShared(std::make_shared<RemoteContentCache>(QString()));
    }
    void TearDown() override
    {
        RemoteContentCache::resetShared();
        BackendTest::TearDown();
    }

    // The sample product without photos, with the changes of `json`.
    static MarketItem item(const QJsonObject &changes = {})
    {
        // The photos are emptied before the changes are applied, and insert() replaces an existing
        // key, so a test can still pass photos of its own.
        QJsonObject json = sampleMarketItem(QStringLiteral("i1"));
        json.insert("images", QJsonArray());
        json.insert("photoIds", QJsonArray());
        for (auto it = changes.begin(); it != changes.end(); ++it)
            json.insert(it.key(), it.value());
        return MarketItem::fromJson(json);
    }
    // Defaults first, then the changes, so a case can override even the category. `delivery` is
    // free text, which lets a case use a word the app does not know.
    static MarketItem service(const QString &delivery, const QJsonObject &changes = {})
    {
        QJsonObject all{{"category", "services"}, {"subcategory", "tutoring"}, {"serviceDelivery", delivery}};
        for (auto it = changes.begin(); it != changes.end(); ++it)
            all.insert(it.key(), it.value());
        return item(all);
    }
};

// The how-and-where lines and the note of a listing row, for products and every delivery.
TEST_F(MarketViewsTest, ListingRowTexts)
{
    // `delivery` is the text half of the delivery line, `second` the line below it, which is empty
    // for a product.
    struct Case {
        const char *name;
        MarketItem item;
        QString delivery;
        QString second;
        QString note;
    };
    // The sample item is stale unless a case says otherwise, which is why the mobile service with
    // an area has a note. Status outranks staleness: sold and stale gives "Sold", or "Unavailable"
    // for a service. The second line is the contact for an online service, and the area for a
    // mobile one, with the city if the area is empty.
    const QList<Case> cases{
        {"a product", item({{"stale", false}}), "Harare", "", ""},
        {"a stale product", item({{"stale", true}}), "Harare", "", "Availability not recently confirmed"},
        {"a sold stale product", item({{"stale", true}, {"status", "sold"}}), "Harare", "", "Sold"},
        {"an online service", service("online", {{"stale", false}}), "Online service", "@tendai", ""},
        {"a mobile service with an area", service("mobile", {{"serviceArea", "Avondale"}}), "Comes to you", "Avondale",
         "Availability not recently confirmed"},
        {"a mobile service without an area", service("mobile", {{"serviceArea", ""}, {"stale", false}}), "Comes to you",
         "Harare", ""},
        {"a visit", service("visit", {{"stale", false}}), "Visit the provider", "Harare", ""},
        {"another word is a visit", service("drive-in", {{"stale", false}}), "Visit the provider", "Harare", ""},
        {"a paused stale service", service("online", {{"status", "sold"}, {"stale", true}}), "Online service", "@tendai",
         "Unavailable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarketListingRow::deliveryLine(c.item).second, c.delivery);
        EXPECT_EQ(MarketListingRow::serviceLine(c.item), c.second);
        EXPECT_EQ(MarketListingRow::note(c.item), c.note);
        MarketListingRow row(c.item, [](const MarketItem &) {});
        // isVisibleTo() tells whether the label would be visible if the row were shown, so the row
        // need not be put on screen.
        EXPECT_EQ(row.noteLabel()->isVisibleTo(&row), !c.note.isEmpty());
        EXPECT_EQ(row.secondLine()->isVisibleTo(&row), c.item.isService());
    }
}

TEST_F(MarketViewsTest, ListingRowBookmarkAndRating)
{
    int saves = 0;
    const auto save = [&saves](const MarketItem &) { ++saves; };
    // The count decides about the rating, not the average: 0 ratings with an average of 4.0 give
    // no label.
    MarketListingRow bare(service("online", {{"ratingCount", 0}, {"averageRating", 4.0}}), [](const MarketItem &) {});
    EXPECT_FALSE(bare.saveButton()->isVisibleTo(&bare)) << "no save action, no bookmark";
    EXPECT_EQ(bare.ratingLabel(), nullptr);

    // The last argument says whether a save is under way; with false the bookmark can be clicked.
    MarketListingRow saved(service("online", {{"saved", true}}), [](const MarketItem &) {}, save, false);
    EXPECT_TRUE(saved.saveButton()->isVisibleTo(&saved));
    EXPECT_EQ(saved.saveButton()->toolTip(), "Unsave service");
    ASSERT_NE(saved.ratingLabel(), nullptr);
    saved.saveButton()->click();
    EXPECT_EQ(saves, 1);
    // The new item and the running save arrive together: the tooltip follows the new state, while
    // the disabled button ignores click(), so the count stays at 1.
    saved.setItem(service("online", {{"saved", false}}), true);
    EXPECT_EQ(saved.saveButton()->toolTip(), "Save service");
    EXPECT_FALSE(saved.saveButton()->isEnabled());
    saved.saveButton()->click();
    EXPECT_EQ(saves, 1);
}

TEST_F(MarketViewsTest, ServiceArrangementTexts)
{
    struct Case {
        MarketItem item;
        QString icon;
        QString title;
        QString body;
    };
    // An unknown delivery such as "salon" is treated as a visit. Missing details change the
    // sentence instead of leaving a gap: an empty area asks the customer to confirm it, and a null
    // address is replaced by the city.
    const QList<Case> cases{
        {service("online"), "videocam", "Online service", "Delivered online. Message the provider to arrange a session."},
        {service("mobile", {{"serviceArea", "Borrowdale"}}), "directions_car", "Comes to you",
         "Available in Borrowdale. Message the provider to arrange a visit."},
        {service("mobile", {{"serviceArea", ""}}), "directions_car", "Comes to you",
         "The provider travels to customers. Message them to confirm your area."},
        {service("visit", {{"address", "12 Second Street"}}), "storefront", "Visit the provider",
         "Visit at 12 Second Street. Message the provider before you go."},
        {service("salon", {{"address", QJsonValue::Null}}), "storefront", "Visit the provider",
         "Visit the provider in Harare. Message them to arrange a time and place."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        ServiceArrangementPanel panel(c.item);
        EXPECT_EQ(panel.panel()->icon(), c.icon);
        EXPECT_EQ(panel.panel()->title(), c.title);
        // The body label is found by its object name, so renaming it in the panel breaks this
        // test.
        auto *body = panel.findChild<QLabel *>(QStringLiteral("serviceArrangementBody"));
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->text(), c.body);
    }
}

TEST_F(MarketViewsTest, ItemCardTexts)
{
    // `soldChip` is expected for a sold product as well as for a paused service, though their
    // badge texts differ.
    struct Case {
        const char *name;
        MarketItem item;
        QString badge;
        bool soldChip;
        bool rating;
        bool stale;
    };
    // Cases that do not set "stale" expect the stale label, because the sample item is stale. A
    // sold item keeps that label here, whereas the note of a listing row drops it in favour of
    // "Sold".
    const QList<Case> cases{
        {"a product", item({{"stale", false}}), "Phone accessories", false, true, false},
        {"a sold product", item({{"status", "sold"}}), "Sold", true, true, true},
        {"a paused service", service("online", {{"status", "sold"}}), "Unavailable", true, true, true},
        {"no ratings, whatever the average", item({{"ratingCount", 0}, {"averageRating", 4.8}}), "Phone accessories", false,
         false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarketItemCard::badgeText(c.item), c.badge);
        MarketItemCard card(c.item, {}, {}, false);
        card.resize(240, 350);
        EXPECT_EQ(card.isSoldBadge(), c.soldChip);
        EXPECT_EQ(card.ratingLabel() != nullptr, c.rating);
        EXPECT_EQ(card.staleLabel()->isVisibleTo(&card), c.stale);
        EXPECT_EQ(card.priceLabel()->text(), c.item.priceLabel());
        EXPECT_TRUE(card.photo()->showsPlaceholder()) << "no photos: the placeholder";
        // The heart is there even though the card got no save action; a listing row hides its
        // bookmark in that case.
        EXPECT_TRUE(card.heartButton()->isVisibleTo(&card));
    }
}

// The label over the photo is as wide as its text; only a card too narrow for it cuts it with "…",
// and it never reaches past the photo's edge.
TEST_F(MarketViewsTest, ItemCardLabelIsWholeUnlessTheCardIsTooNarrow)
{
    struct Case {
        int width;
        bool cut;
    };
    const MarketItem product = item({{"stale", false}});
    // At 240 and 180 pixels the label fits; at 110 it has to be cut.
    for (const Case c : {Case{240, false}, Case{180, false}, Case{110, true}}) {
        SCOPED_TRACE(c.width);
        MarketItemCard card(product, {}, {}, false);
        card.resize(c.width, 350);
        card.show();
        // Whether the text is cut depends on the width the layout gives the label, so the layout
        // has to run first.
        QCoreApplication::processEvents();
        CardChip *chip = card.badgeLabel();
        EXPECT_EQ(chip->text(), MarketItemCard::badgeText(product));
        // An uncut label is also measured: its width without the padding on both sides must hold
        // the text in the label's own font.
        EXPECT_EQ(chip->isElided(), c.cut);
        if (c.cut)
            EXPECT_TRUE(chip->shownText().endsWith(QString(QChar(0x2026)))) << chip->shownText().toStdString();
        else
            EXPECT_GE(chip->width() - 2 * CardChip::kHorizontalPadding,
                      QFontMetrics(chip->textFont()).horizontalAdvance(chip->text()));
        // At least 10 pixels stay free between the label and the photo's right edge, for cut
        // labels too.
        EXPECT_LE(chip->geometry().right(), card.photo()->width() - 10);
    }
}

TEST_F(MarketViewsTest, ItemCardHeartIsDisabledWhileSaving)
{
    int saves = 0;
    int opens = 0;
    MarketItemCard card(item({{"saved", false}}), [&opens](const MarketItem &) { ++opens; },
                        [&saves](const MarketItem &) { ++saves; }, false);
    EXPECT_EQ(card.heartButton()->toolTip(), "Save item");
    card.heartButton()->click();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(opens, 0) << "the heart does not open the item";
    // The same item again, now with a save under way: the heart is disabled but does not yet
    // pretend that the item is saved.
    card.setItem(item({{"saved", false}}), true);
    EXPECT_FALSE(card.heartButton()->isEnabled());
    card.heartButton()->click();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(card.heartButton()->toolTip(), "Save item") << "keeps the item it was given";
    // The end of a save: the flag is off and the item itself says that it is saved, and only then
    // does the tooltip change.
    card.setItem(item({{"saved", true}}), false);
    EXPECT_EQ(card.heartButton()->toolTip(), "Unsave item");
}

// Cards and rows are recycled while the list scrolls: a rebound one shows the new item's
// figures, never the last one's.
TEST_F(MarketViewsTest, ARecycledCardOrRowShowsTheNewFigures)
{
    // Both start with a rating, so the later steps work on widgets that already have a label to
    // replace or remove.
    MarketItemCard card(item({{"ratingCount", 8}, {"averageRating", 4.26}}), {}, {}, false);
    MarketListingRow row(service("online", {{"ratingCount", 8}, {"averageRating", 4.26}}), [](const MarketItem &) {});
    card.resize(240, 350);
    card.show();
    row.resize(600, 200);
    row.show();
    struct Step {
        qint64 count;
        double average;
        QString text; // empty: no line
    };
    // The steps go from a rating to none, back to one, and to none again. 4.26 is rounded to
    // "4.3", and 3.0 keeps its decimal. A count of 0 removes the line even with an average of 4.8.
    for (const Step &step : {Step{8, 4.26, "4.3 (8)"}, Step{0, 4.8, ""}, Step{2, 3.0, "3.0 (2)"}, Step{0, 0, ""}}) {
        SCOPED_TRACE(step.text.toStdString());
        card.setItem(item({{"ratingCount", step.count}, {"averageRating", step.average}}), false);
        row.setItem(service("online", {{"ratingCount", step.count}, {"averageRating", step.average}}), false);
        QCoreApplication::processEvents();
        // The labels are fetched anew after each step, because ratingLabel() is null while there
        // is no rating.
        for (MarketRatingLabel *label : {card.ratingLabel(), row.ratingLabel()}) {
            ASSERT_EQ(label != nullptr, !step.text.isEmpty());
            if (!label)
                continue;
            EXPECT_TRUE(label->isVisible());
            ASSERT_NE(label->textLabel(), nullptr);
            EXPECT_EQ(label->textLabel()->text(), step.text);
            // The spoken text must follow the new item as well, or a screen reader would announce
            // the previous rating.
            EXPECT_EQ(label->accessibleName(), MarketRatingLabel::spokenText(step.average, step.count));
        }
    }
}

TEST_F(MarketViewsTest, APhotoThatCannotBeHadShowsThePlaceholder)
{
    backend->on("GET", "/img/ok.png", FakeReply::raw(encodedImage(Qt::darkCyan, QSize(120, 120)), "image/png"));
    // A 404 stands for a photo that is gone; it must end like an empty address, with the
    // placeholder.
    backend->on("GET", "/img/missing.png", FakeReply::json(QJsonObject{}, 404));
    struct Case {
        QString path;
        bool placeholder;
    };
    for (const Case &c : {Case{"", true}, Case{"/img/ok.png", false}, Case{"/img/missing.png", true}}) {
        SCOPED_TRACE(c.path.toStdString());
        // The empty path becomes an empty address, not the bare root of the backend, so that
        // nothing is requested.
        MarketPhoto photo(c.path.isEmpty() ? QString() : backend->apiRoot() + c.path);
        photo.resize(88, 104);
        photo.show();
        // Only a photo with an address has a load to wait for. The wait ends on success and
        // failure alike, since it asks just for the Loading state to be over.
        if (!c.path.isEmpty())
            ASSERT_TRUE(waitUntil([&] { return photo.image()->state() != NetworkImage::State::Loading; }));
        EXPECT_EQ(photo.showsPlaceholder(), c.placeholder);
        // Picture and placeholder exclude each other: exactly one of them is visible.
        EXPECT_EQ(photo.image()->isVisible(), !c.placeholder);
    }
}

// The hours reader of the store editor and the summary of the store page, over the same texts.
TEST_F(MarketViewsTest, HoursReaderAndSummary)
{
    const QString week = QStringLiteral(
        "Mon: 08:00–17:00; Tue: 08:00–17:00; Wed: 08:00–17:00; Thu: 08:00–17:00; Fri: 08:00–17:00; Sat: Closed; Sun: Closed");
    // Sections 0 to 5, that is Monday to Saturday; the Sunday entry is left out.
    const QString sixDays = week.section(QStringLiteral("; "), 0, 5);
    struct Case {
        const char *name;
        QString text;
        bool read;
        int rows; // -1: one paragraph
    };
    // The reader for the editor is strict: seven days from Monday on, two-digit hours and an en
    // dash without blanks. The summary is lenient and makes a row of each piece that is a day with
    // some value, so "Mon: Closed;Tue: 24 hours" is unreadable for the editor but has two rows.
    // One piece that is no such day turns the whole text into a paragraph. QString(week) is a
    // copy, because replace() changes the string it is called on.
    const QList<Case> cases{
        {"empty", "", false, 0},
        {"the complete week", week, true, 7},
        {"past midnight", QString(week).replace("Mon: 08:00–17:00", "Mon: 22:00–02:00"), true, 7},
        {"Sunday first", "Sun: Closed; " + sixDays, false, 7},
        {"six entries", sixDays, false, 6},
        {"one hour digit", QString(week).replace("Mon: 08:00", "Mon: 8:00"), false, 7},
        {"a hyphen", QString(week).replace(QChar(0x2013), '-'), false, 7},
        {"blanks around the dash", QString(week).replace("Mon: 08:00–17:00", "Mon: 08:00 – 17:00"), false, 7},
        {"a trailing separator", week + "; ", false, 7},
        {"no blank after the semicolon", "Mon: Closed;Tue: 24 hours", false, 2},
        {"by appointment", "Sat: By appointment", false, 1},
        {"a free text", "Weekdays 9–5", false, -1},
        {"one piece is no day", "Mon: Closed; Holidays: Closed", false, -1},
        {"a day without a value", "Mon: ", false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StoreHoursText::read(c.text).has_value(), c.read);
        const auto rows = StoreHoursSummary::rows(c.text);
        // No value means that the text is not a list of days and is noted as −1; an empty text is
        // a list with 0 rows and gets no paragraph.
        EXPECT_EQ(rows ? int(rows->size()) : -1, c.rows);
        StoreHoursSummary summary(c.text);
        EXPECT_EQ(summary.paragraph() != nullptr, c.rows < 0);
        if (summary.paragraph())
            EXPECT_EQ(summary.paragraph()->text(), c.text);
    }
    // A closing time before the opening time is kept as written: 22:00 to 02:00 is neither swapped
    // nor refused. The short day names become full ones in the rows.
    const auto rows = StoreHoursSummary::rows(QString(week).replace("Mon: 08:00–17:00", "Mon: 22:00–02:00"));
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->first(), (QPair<QString, QString>{"Monday", "22:00–02:00"}));
    EXPECT_EQ(rows->last(), (QPair<QString, QString>{"Sunday", "Closed"}));
    const auto read = StoreHoursText::read(QString(week).replace("Mon: 08:00–17:00", "Mon: 22:00–02:00"));
    ASSERT_TRUE(read.has_value());
    // Index 0 is Monday, the first day of the week in this format.
    EXPECT_EQ((*read)[0].opens, QTime(22, 0));
    EXPECT_EQ((*read)[0].closes, QTime(2, 0));
}

TEST_F(MarketViewsTest, GalleryHeightAndCounter)
{
    struct Height {
        int window;
        int height;
    };
    // The heights fit three fifths of the window value, cut to whole pixels and held between 190
    // and 280. 400 gives 240, 466 gives 279.6 and so 279, 200 would give 120 and is raised to 190,
    // and 1280 would give 768 and is lowered to 280.
    for (const Height h : {Height{200, 190}, Height{316, 190}, Height{400, 240}, Height{466, 279}, Height{1280, 280}})
        EXPECT_EQ(StorePhotoGallery::heightFor(h.window), h.height) << h.window;

    QList<int> opened;
    StorePhotoGallery one({QStringLiteral("https://cdn.example/a.jpg")}, [&opened](int index) { opened << index; });
    // The counter counts from 1, but the callback gets the index from 0: "1 / 1" opens 0, and "2 /
    // 5" below opens 1.
    EXPECT_EQ(one.counterText(), "1 / 1");
    one.counterButton()->click();
    EXPECT_EQ(opened, (QList<int>{0}));

    StorePhotoGallery five({"https://cdn.example/1.jpg", "https://cdn.example/2.jpg", "https://cdn.example/3.jpg",
                            "https://cdn.example/4.jpg", "https://cdn.example/5.jpg"},
                           [&opened](int index) { opened << index; });
    five.setCurrentIndex(1);
    EXPECT_EQ(five.counterText(), "2 / 5");
    five.counterButton()->click();
    EXPECT_EQ(opened.last(), 1);
    // An index past the end is held at the last photo, here 9 becomes 4.
    five.setCurrentIndex(9);
    EXPECT_EQ(five.currentIndex(), 4);
    five.setUrls(five.urls()); // the same photos: the page stays
    EXPECT_EQ(five.currentIndex(), 4);
    // Different photos start again at the first one; the old index 4 would lie outside the two new
    // ones.
    five.setUrls({"https://cdn.example/1.jpg", "https://cdn.example/6.jpg"});
    EXPECT_EQ(five.counterText(), "1 / 2");
}

TEST_F(MarketViewsTest, StoreCardTexts)
{
    // One JSON object serves both cards: it is parsed for the unrated card first and then given a
    // rating for the second.
    QJsonObject json = sampleMarketStore(QStringLiteral("st1"));
    json.insert("images", QJsonArray());
    json.insert("photoIds", QJsonArray());
    // A category that the vocabulary does not know is shown as "Other" instead of its raw key.
    json.insert("category", "no_such_kind");
    json.insert("ratingCount", 0);
    int taps = 0;
    StoreDiscoveryCard unrated(MarketStore::fromJson(json), [&taps] { ++taps; });
    EXPECT_EQ(unrated.categoryLabel()->text(), "Other");
    EXPECT_EQ(unrated.ratingLabel(), nullptr);
    EXPECT_TRUE(unrated.photo()->showsPlaceholder());
    const MarketStore store = MarketStore::fromJson(json);
    // The place is built from address and city of the parsed store, so the test does not repeat
    // the sample's values.
    EXPECT_EQ(unrated.placeLabel()->text(), store.address + ", " + store.city);
    json.insert("ratingCount", 3);
    json.insert("averageRating", 4.26);
    StoreDiscoveryCard rated(MarketStore::fromJson(json), [] {});
    ASSERT_NE(rated.ratingLabel(), nullptr);
    // Checks the formatting by itself, with the same figures as the card: the average rounded to
    // one decimal, then the count.
    EXPECT_EQ(MarketRatingLabel::text(4.26, 3), "4.3 (3)");
}

TEST_F(MarketViewsTest, EmptyPanelShowsAButtonOnlyWithAnAction)
{
    // A button text alone is not enough: without an action there is no button at all, so button()
    // is null.
    MarketEmpty without(QStringLiteral("storefront"), "No items found", "Try another category, search or location.", "Sell an item");
    EXPECT_EQ(without.button(), nullptr);
    int runs = 0;
    MarketEmpty with(QStringLiteral("storefront"), "Your shop starts here", "Add photos.", "Sell an item", [&runs] { ++runs; });
    ASSERT_NE(with.button(), nullptr);
    EXPECT_EQ(with.button()->text(), "Sell an item");
    with.button()->click();
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace nestova::test
