/*
 * Builds shared content and order cards from sample records and checks the texts, photo counts and
 * button states that come out. Small builders overlay changes on a sample JSON record and parse
 * the result into a model. The fixture then lays the card out, and table rows compare its text
 * list with strings that must and must not appear. A separate test drives the photo widget on its
 * own with a loader that counts its calls. The last one renders a row of cards under the light and
 * dark themes and saves each as an image.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QJsonArray>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/widgets/shared_content_card.h"
#include "app/widgets/shared_preview_photo.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/market_fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// Order cards show only the first eight characters of this id, so it appears as "Request
// #3f2a9c1e" in the expected texts.
const QString kOrderIdCard = QStringLiteral("3f2a9c1e-8b7d-4e6f-a5c4-b3d2e1f0a9b8");

// Lays the given keys over the sample record before parsing, so a case names only what differs
// from the sample. Inserting into a QJsonObject replaces an existing key, and an empty list gives
// the sample as it is.
MarketItem item(std::initializer_list<std::pair<const char *, QJsonValue>> changes)
{
    QJsonObject json = sampleMarketItem("item-1");
    for (const auto &[key, value] : changes)
        json.insert(QLatin1String(key), value);
    return MarketItem::fromJson(json);
}

MarketStore store(std::initializer_list<std::pair<const char *, QJsonValue>> changes)
{
    QJsonObject json = sampleMarketStore("store-1");
    for (const auto &[key, value] : changes)
        json.insert(QLatin1String(key), value);
    return MarketStore::fromJson(json);
}

StayListing stay(std::initializer_list<std::pair<const char *, QJsonValue>> changes)
{
    QJsonObject json = sampleListing("stay-1");
    for (const auto &[key, value] : changes)
        json.insert(QLatin1String(key), value);
    return StayListing::fromJson(json);
}

// An undefined finalAmount leaves the key out of the record altogether, which is not the same as
// storing null or 0. Without the key the card labels its amount "Subtotal"; with it the label
// becomes "Confirmed total".
QJsonObject order(const QString &kind, QJsonArray items, QJsonObject totals, QJsonValue finalAmount = QJsonValue::Undefined,
                  const QString &status = QStringLiteral("pending"))
{
    QJsonObject json{{"kind", kind}, {"status", status}, {"items", items}, {"totals", totals}};
    if (!finalAmount.isUndefined())
        json.insert("finalAmount", finalAmount);
    return json;
}

// Holds the cards alive for the length of a test, so that raw pointers from the helper can be used
// freely in the test body.
class SharedCardsTest : public AppTest {
protected:
    // Shows a card at the preview's width, as a chat lays it out.
    template<class Card>
    Card *shown(Card *card)
    {
        // The width has to be settled first, because the height on the next line is worked out
        // from that same 260 pixels.
        card->setFixedWidth(260);
        card->resize(260, card->heightForWidth(260));
        card->show();
        // Lets the pending show and layout events run, so that clicks at fixed points meet a card
        // that is already laid out.
        QCoreApplication::processEvents();
        // Cards are created without a parent, so ownership passes to the list here and the caller
        // must not delete the returned pointer.
        cards.emplace_back(card);
        return card;
    }
    // Emptied when the fixture is destroyed, which GoogleTest does after TearDown has run.
    std::vector<std::unique_ptr<QWidget>> cards;
};

// Each row builds one card and compares whole entries of its text list. Because a match needs the
// entire entry, hiding "Harare" would not fail on a card that shows "Shop 2, Avondale, Harare".
TEST_F(SharedCardsTest, EachKindShowsItsBlockAndButton)
{
    // One row: the value and kind handed to the card, whether it is compact, the entries that must
    // be present or absent, and the number of photo widgets expected.
    struct Case {
        const char *name;
        SharedPreviewValue value;
        QString kind;
        bool compact;
        QStringList shows;
        QStringList hides;
        int photos;
    };
    const QJsonObject event{{"title", "Freshers fair"},
                            {"startsAt", "2026-03-05T14:30:00Z"},
                            {"venue", "Great Hall"},
                            {"coverUrl", "https://cdn.example/cover.jpg"}};
    // A budget appears only on a request: this one reads "Budget: USD 25", while the lost item
    // below carries the same 25 and must not show it.
    const QJsonObject request{{"kind", "request"}, {"title", "Need a desk"}, {"budget", 25}, {"description", "Small one"}};
    // Compact rows all expect 0 photos. A full card expects 1 when its record has a usable image,
    // so a coverUrl holding the number 5 gives 0. Room types are worded by their number: room_3
    // reads "Room for 3 students", room_1 takes the singular, and room_11 falls back to "Student
    // accommodation".
    const std::vector<Case> cases{
        {"product", item({}), "market", false, {"Phone case", "USD 12.50", "Harare", "View product"}, {}, 1},
        {"compact product: no photo, no city", item({}), "market", true, {"Phone case", "USD 12.50", "View product"},
         {"Harare"}, 0},
        {"service online", item({{"category", "services"}, {"serviceDelivery", "online"}}), "market", false,
         {"Service", "Available online", "Harare", "View service"}, {}, 1},
        {"service visiting", item({{"category", "services"}, {"serviceDelivery", "visit"}}), "market", false,
         {"Visit the provider"}, {}, 1},
        {"service travelling", item({{"category", "services"}, {"serviceDelivery", "mobile"}}), "market", true,
         {"Travels to you"}, {"Harare"}, 0},
        {"store", store({}), "store", false, {"Store", "Gadget Corner", "Electronics & repairs", "Shop 2, Avondale, Harare", "Visit store"},
         {}, 1},
        {"compact store leaves out the address", store({}), "store", true, {"Harare"}, {"Shop 2, Avondale, Harare"}, 0},
        {"store without a place", store({{"city", ""}, {"address", ""}, {"category", "unknown"}}), "store", false,
         {QString::fromUtf8("Browse this store\u2019s listings"), "Store"}, {}, 1},
        {"stay of three", stay({{"propertyType", "room_3"}, {"currency", "USD"}, {"monthlyPrice", 150}}), "stay", false,
         {"Room for 3 students", "USD 150.00 / head / month", "View stay"}, {}, 1},
        {"stay of one", stay({{"propertyType", "room_1"}}), "stay", true, {"Room for 1 student"}, {}, 0},
        {"stay of eleven", stay({{"propertyType", "room_11"}}), "stay", false, {"Student accommodation"}, {}, 1},
        {"event", event, "event", false, {"Campus event", "Freshers fair", "Great Hall", "View event"}, {}, 1},
        {"event without start or usable cover", QJsonObject{{"coverUrl", 5}}, "event", false, {"Campus event", "View event"},
         {}, 0},
        {"request with a budget", request, "board", false, {"Request", "Need a desk", "Small one", "Budget: USD 25", "View post"},
         {}, 0},
        {"lost item", QJsonObject{{"kind", "lost"}, {"budget", 25}, {"images", QJsonArray{"https://cdn.example/l.jpg"}}},
         "board", false, {"Lost item", "Shared post"}, {"Budget: USD 25"}, 1},
        {"found item, compact", QJsonObject{{"kind", "found"}, {"title", "Keys"}, {"description", "Blue ring"}}, "board", true,
         {"Found item", "Keys"}, {"Blue ring"}, 0},
    };
    for (const Case &c : cases) {
        // Adds the row's name to any failure below; without it a failed check in the loop would
        // not say which card it came from.
        SCOPED_TRACE(c.name);
        SharedCardOptions options;
        options.compact = c.compact;
        auto *card = shown(new SharedContentCard(c.value, c.kind, options));
        const QStringList texts = card->texts();
        for (const QString &text : c.shows)
            EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " in " << texts.join(" | ").toStdString();
        for (const QString &text : c.hides)
            EXPECT_FALSE(texts.contains(text)) << text.toStdString();
        EXPECT_EQ(card->photos().size(), c.photos);
    }
}

// The expected texts go through the same conversion to local time as the card, so the test holds
// in whatever zone it runs. At two hours ahead of UTC, for example, 14:30Z is expected as "4:30
// PM".
TEST_F(SharedCardsTest, AnEventShowsItsStartInLocalTime)
{
    const QDateTime start = QDateTime::fromString("2026-03-05T14:30:00Z", Qt::ISODate).toLocalTime();
    // A fixed US English locale keeps day and month names independent of the machine's own
    // language settings.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    auto *card = shown(new SharedContentCard(QJsonObject{{"startsAt", "2026-03-05T14:30:00Z"}}, "event", {}));
    EXPECT_TRUE(card->texts().contains(us.toString(start, "ddd, MMM d")));
    EXPECT_TRUE(card->texts().contains(us.toString(start, "h:mm AP")));
}

// Checks that the caption is shown without its outer spaces, and that both the card's body and its
// button open the item.
TEST_F(SharedCardsTest, CaptionsTapsAndOpening)
{
    int opens = 0;
    SharedCardOptions options;
    options.caption = "  Is it still free?  ";
    options.open = [&] { ++opens; };
    auto *card = shown(new SharedContentCard(item({}), "market", options));
    EXPECT_TRUE(card->texts().contains("Is it still free?"));
    // One click on the body and one on the button must add up to exactly 2, so a button click may
    // not also count as a click on the card behind it.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(card->button(), Qt::LeftButton);
    EXPECT_EQ(opens, 2);
    // While opening, the button is disabled and the body ignores clicks too, which is why the
    // count stays at 2 after the next tap.
    card->setOpening(true);
    EXPECT_EQ(card->button()->text(), QString::fromUtf8("Opening\u2026"));
    EXPECT_FALSE(card->button()->isEnabled());
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(opens, 2);
    // Leaving the opening state must bring back the label that belongs to the kind, not just
    // enable the button again.
    card->setOpening(false);
    EXPECT_EQ(card->button()->text(), "View product");
}

// Covers how an order card chooses its amount and label, sums up its lines, and decides whether a
// caption is worth showing.
TEST_F(SharedCardsTest, OrderCardAmountsLinesAndCaptions)
{
    // Only the first line is named on the card. A missing quantity counts as 1, and the rest are
    // counted as lines rather than pieces: the lamp gives "1 requested", and two bulbs plus a
    // cable give "+2 more", not "+3 more".
    const QJsonArray three{QJsonObject{{"title", "Desk lamp"}}, QJsonObject{{"title", "Bulb"}, {"quantity", 2}},
                           QJsonObject{{"title", "Cable"}}};
    struct Case {
        const char *name;
        QJsonObject order;
        QString caption;
        QStringList shows;
        QStringList hides;
    };
    // A caption of this exact form repeats what the card already says, so the card hides it.
    const QString standard =
        QString::fromUtf8("Service booking request \u00B7 in_progress. Open to review the items, price and arrangements.");
    // A minimumSubtotal of 30 reads "USD 30.00" under "Subtotal", a finalAmount of 40 takes its
    // place as "Confirmed total", and empty totals read "USD 0.00". The caption match is
    // case-sensitive: "In_progress" differs from the standard text by one capital letter and is
    // therefore shown.
    const std::vector<Case> cases{
        {"product of three", order("product", three, QJsonObject{{"minimumSubtotal", 30}}), {},
         {"Product order", "Request #3f2a9c1e", "Pending confirmation", "Desk lamp", QString::fromUtf8("1 requested \u00B7 +2 more"),
          "Subtotal", "USD 30.00", "View order"},
         {"Confirmed total"}},
        {"service of three", order("service", three, QJsonObject{}), {},
         {"Service booking", QString::fromUtf8("1 booking \u00B7 +2 more"), "USD 0.00", "View booking"}, {}},
        {"confirmed total", order("product", three, QJsonObject{{"minimumSubtotal", 30}}, 40), {},
         {"Confirmed total", "USD 40.00"}, {"Subtotal"}},
        {"hourly work to quote", order("service", QJsonArray{}, QJsonObject{{"hasHourly", true}, {"minimumSubtotal", 20}}), {},
         {QString::fromUtf8("Priced items: USD 20.00 \u00B7 additional work to quote")}, {}},
        {"untitled item", order("service", QJsonArray{QJsonObject{{"quantity", 3}}}, QJsonObject{}), {},
         {"Requested service", "3 booking"}, {}},
        {"standard caption hidden", order("service", three, QJsonObject{}), standard, {}, {standard}},
        {"capital status shown", order("service", three, QJsonObject{}),
         QString::fromUtf8("Service booking request \u00B7 In_progress. Open to review the items, price and arrangements."),
         {QString::fromUtf8("Service booking request \u00B7 In_progress. Open to review the items, price and arrangements.")}, {}},
        {"other caption shown", order("product", three, QJsonObject{}), "Please deliver after 5", {"Please deliver after 5"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SharedCardOptions options;
        options.caption = c.caption;
        auto *card = shown(new SharedOrderCard(c.order, kOrderIdCard, options));
        const QStringList texts = card->texts();
        for (const QString &text : c.shows)
            EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " in " << texts.join(" | ").toStdString();
        for (const QString &text : c.hides)
            EXPECT_FALSE(texts.contains(text)) << text.toStdString();
    }
    EXPECT_TRUE(SharedOrderCard::isStandardCaption(
        QString::fromUtf8("Product order request \u00B7 pending. Open to review the items, price and arrangements.")));
    // Only the closing full stop is missing here, so the match has to cover the sentence to its
    // very end.
    EXPECT_FALSE(SharedOrderCard::isStandardCaption(
        QString::fromUtf8("Product order request \u00B7 pending. Open to review the items, price and arrangements")));

    // Compact: no thumbnail line, no caption.
    SharedCardOptions compact;
    compact.compact = true;
    compact.caption = "Please deliver after 5";
    auto *card = shown(new SharedOrderCard(order("product", three, QJsonObject{}), kOrderIdCard, compact));
    EXPECT_FALSE(card->texts().contains("Desk lamp"));
    EXPECT_FALSE(card->texts().contains("Please deliver after 5"));

    // A cancelled order's chip takes the error colour; opening shows the busy label.
    SharedCardOptions opening;
    opening.opening = true;
    // The undefined amount is spelled out only to reach the status argument that follows it; the
    // record still has no finalAmount.
    card = shown(new SharedOrderCard(order("product", three, QJsonObject{}, QJsonValue::Undefined, "cancelled"), kOrderIdCard, opening));
    EXPECT_TRUE(card->texts().contains("Cancelled"));
    EXPECT_EQ(card->button()->text(), QString::fromUtf8("Opening\u2026"));
    EXPECT_FALSE(card->button()->isEnabled());
    // The chip is looked up by object name among all descendants, so renaming it in the card
    // breaks this lookup. The assertion stops the test before a null pointer is used.
    auto *chip = card->findChild<QLabel *>("sharedStatusChip");
    ASSERT_NE(chip, nullptr);
    // The role is read as a dynamic property. If it were never set, the value would convert to an
    // empty string and the comparison would fail.
    EXPECT_EQ(chip->property("statusRole").toString(), "error");
}

// Follows one photo widget through a good load, unchanged inputs, a failing address, the removal
// of its loader and bytes that are not an image.
TEST_F(SharedCardsTest, APhotoReloadsOnlyForANewAddressOrLoader)
{
    int calls = 0;
    const QByteArray png = encodedImage(Qt::red);
    // The counter goes up before the address is checked, so a failed load counts as well. A lambda
    // coroutine reads its captures from the closure object, so that object must not be destroyed
    // while a task it started is still suspended.
    SharedPhotoLoader loader = [&calls, png](QString address) -> QCoro::Task<QByteArray> {
        ++calls;
        // An exception thrown in the coroutine surfaces where the task is awaited, and the widget
        // has to turn it into its fallback state.
        if (address.endsWith("broken"))
            throw std::runtime_error("gone");
        co_return png;
    };
    auto photo = std::make_unique<SharedPreviewPhoto>("https://cdn.example/a.jpg", "bed", loader);
    photo->resize(120, 80);
    photo->show();
    ASSERT_TRUE(waitUntil([&] { return photo->state() == SharedPreviewPhoto::State::Shown; }));
    EXPECT_EQ(calls, 1);
    // The same address with the same loader must leave the shown picture alone, so the count stays
    // at 1.
    photo->setInputs("https://cdn.example/a.jpg", loader);
    EXPECT_EQ(calls, 1);
    photo->setInputs("https://cdn.example/broken", loader);
    ASSERT_TRUE(waitUntil([&] { return photo->state() == SharedPreviewPhoto::State::Fallback; }));
    EXPECT_EQ(calls, 2);
    // The loader goes: the network view takes over, with no further call.
    photo->setInputs("https://cdn.example/broken", {});
    EXPECT_EQ(calls, 2);
    ASSERT_NE(photo->networkImage(), nullptr);
    EXPECT_EQ(photo->networkImage()->url(), "https://cdn.example/broken");
    // Undecodable bytes show the fallback.
    SharedPhotoLoader junk = [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray("not a picture"); };
    // This loader finishes normally, so the fallback has to come from the failed decoding and not
    // from an exception as with the broken address.
    photo->setInputs("https://cdn.example/junk", junk);
    ASSERT_TRUE(waitUntil([&] { return photo->state() == SharedPreviewPhoto::State::Fallback; }));
}

// Renders five cards side by side in each theme. The only check is that a screenshot was saved;
// how the cards look is left to whoever opens the images.
TEST_F(SharedCardsTest, Screenshots)
{
    const QJsonArray three{QJsonObject{{"title", "Desk lamp"}}, QJsonObject{{"title", "Bulb"}, {"quantity", 2}},
                           QJsonObject{{"title", "Cable"}}};
    for (const char *theme : {"light", "dark"}) {
        // The theme is chosen before any widget exists, so the cards are built under it from the
        // start.
        useCatalogueTheme(QString::fromLatin1(theme));
        auto page = std::make_unique<QWidget>();
        auto *row = new QHBoxLayout(page.get());
        // Gives each card a column of its own. Top alignment and the stretch below keep cards of
        // different heights at their natural size instead of pulling them to the height of the
        // row.
        const auto add = [&](QWidget *card, bool topRow = true) {
            auto *column = new QVBoxLayout;
            column->addWidget(card, 0, Qt::AlignTop);
            column->addStretch(1);
            card->setFixedWidth(260);
            // Adding the column to the page's layout makes the card a child of the page, so it is
            // deleted with the page at the end of each pass.
            row->addLayout(column);
            Q_UNUSED(topRow);
        };
        SharedCardOptions plain;
        SharedCardOptions captioned;
        captioned.caption = "Is it still free?";
        SharedCardOptions compact;
        compact.compact = true;
        // An empty images list leaves the card with no picture to fetch, so the screenshot does
        // not depend on a photo arriving in time.
        add(new SharedContentCard(item({{"images", QJsonArray()}}), "market", captioned));
        add(new SharedContentCard(store({{"images", QJsonArray()}}), "store", plain));
        add(new SharedContentCard(stay({{"propertyType", "room_3"}, {"monthlyPrice", 150}}), "stay", compact));
        add(new SharedContentCard(QJsonObject{{"title", "Freshers fair"}, {"startsAt", "2026-03-05T14:30:00Z"}, {"venue", "Great Hall"}},
                                  "event", plain));
        add(new SharedOrderCard(order("product", three, QJsonObject{{"minimumSubtotal", 30}}, QJsonValue::Undefined, "cancelled"),
                                kOrderIdCard, plain));
        page->resize(1400, 560);
        page->show();
        // Gives layout and painting a moment of real time before the page is captured.
        letRealTimePass(30ms);
        // The theme is part of the file name, so the dark pass does not overwrite the image of the
        // light one.
        EXPECT_FALSE(saveScreenshot(page.get(), QStringLiteral("shared_cards_%1").arg(QLatin1String(theme)), page->size()).isEmpty());
    }
}

} // namespace
} // namespace nestova::test
