// The marketplace: items (products and services), their photos, saves and ratings, and stores
// with their ratings. Seeded with the sample sellers' listings and stores.
//
// Lists page by 10 by default. A random browse and the store list are ordered by the request's
// shuffle seed and hide what was listed after its browse-before time, so one seed pair pages
// stably and a new pair brings a new order.

#include <QCryptographicHash>
#include <algorithm>
#include <cmath>
#include <QDateTime>
#include <QDebug>
#include <QImage>
#include <QRegularExpression>
#include <QTimeZone>
#include <memory>

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

// The key under which the routes that answer with a single item put it, so reading, creating,
// editing and a status change all answer in one shape.
const QString kItemKey = QStringLiteral("item");
// Units a product may hold in stock, in the editor and when it is restocked.
constexpr qint64 kMaxStock = 1'000'000;
// The same for answers that carry a single store.
const QString kStoreKey = QStringLiteral("store");

// The categories a seller may choose for an item. "services" is more than a label:
// readItemFields() and the list's catalogue filter tell services from products by it. Seeded items
// do not pass through this check.
const QStringList kItemCategories{
    QStringLiteral("electronics"), QStringLiteral("clothing"),   QStringLiteral("groceries"),
    QStringLiteral("food"),        QStringLiteral("services"),   QStringLiteral("appliances"),
    QStringLiteral("sports"),      QStringLiteral("beauty"),     QStringLiteral("stationery"),
    QStringLiteral("home"),        QStringLiteral("entertainment"), QStringLiteral("other")};
// The categories of stores, a different set from the items': it has "laundry", "health" and
// "general" but no "services" or "appliances". The store list checks its category filter against
// this list too, while the item list takes any category text and simply finds nothing.
const QStringList kStoreCategories{
    QStringLiteral("groceries"), QStringLiteral("food"),   QStringLiteral("clothing"),      QStringLiteral("electronics"),
    QStringLiteral("beauty"),    QStringLiteral("stationery"), QStringLiteral("home"),      QStringLiteral("entertainment"),
    QStringLiteral("health"),    QStringLiteral("sports"), QStringLiteral("laundry"),       QStringLiteral("general"),
    QStringLiteral("other")};
// "not_applicable" is not among the choices, because readItemFields() writes it by itself for
// services, food and groceries. The seeded set texts walk through this list by index, so its order
// decides their conditions.
const QStringList kConditions{QStringLiteral("new"), QStringLiteral("like_new"), QStringLiteral("good"),
                              QStringLiteral("fair")};
// Asked for in the clothing category only; readItemFields() removes the audience from items of
// other categories.
const QStringList kAudiences{QStringLiteral("men"), QStringLiteral("women"), QStringLiteral("unisex")};
const QStringList kPricingTypes{QStringLiteral("fixed"), QStringLiteral("from"), QStringLiteral("hourly"),
                                QStringLiteral("quote")};
const QStringList kDeliveries{QStringLiteral("visit"), QStringLiteral("mobile"), QStringLiteral("online")};
// order() has a branch for each of these, with "newest" as its fallback, so a new name added here
// also needs a branch there or it sorts newest first.
const QStringList kSorts{QStringLiteral("random"), QStringLiteral("newest"), QStringLiteral("price_low"),
                         QStringLiteral("price_high")};
// The list route picks its first filter by mode: "browse" shows active items, "saved" the viewer's
// saves and "mine" the viewer's own, the last two whatever their status.
const QStringList kModes{QStringLiteral("browse"), QStringLiteral("saved"), QStringLiteral("mine")};

// Builds the message for a value outside a fixed set. For the options active and sold it ends in
// "active"|"sold", each option in double quotes with a bar between.
QString invalidOption(const QStringList &options)
{
    QStringList quoted;
    for (const QString &option : options)
        quoted << QLatin1Char('"') + option + QLatin1Char('"');
    return QStringLiteral("Invalid option: expected one of ") + quoted.join(QLatin1Char('|'));
}

// ---- Seeds ----

struct SeedItem {
    // The item's id is derived from "market/" and this key. The saves, reviews, enquiry and stale
    // marks seeded further down name items by the same key, so renaming one here means renaming it
    // there.
    const char *key;
    // Key of the sample account that sells the item. The account must be in the state before
    // seed() runs, because its username, photo and phone are copied into the item.
    const char *seller;
    const char *store; // key of a seeded store, or none
    // The texts are read as Latin-1, so an accented letter typed in a UTF-8 source would come out
    // as two wrong characters. Keep them plain ASCII.
    const char *title;
    const char *description;
    const char *category;
    const char *subcategory;
    // Stored as it stands, without the checks of readItemFields(), so a new row has to follow the
    // rules by hand: "not_applicable" for services, food and groceries, one of kConditions
    // otherwise.
    const char *condition;
    // nullptr leaves the key out of the item. It is set on the clothing rows.
    const char *audience;
    const char *city;
    const char *institutionId;
    // Zero appears in two meanings: a free product, as with the moving boxes, and a service priced
    // on request, where pricingType is "quote".
    double price;
    const char *pricingType;
    const char *serviceDelivery;
    int durationMinutes; // services; 0 for none
    // The service rows carry 1 here, the same value a newly created item starts with.
    int stock;
    double latitude;
    double longitude;
    // Colour of the generated sample photo, in degrees.
    int hue;
};

// The order of the rows sets their age: each is three hours older than the one before, so the
// charger was listed 3 hours ago and the photo shoot, the 24th row, 72 hours ago. Moving a row
// changes its place in the newest-first list.
const SeedItem kItems[] = {
    {"usb-c-charger", "tatenda", "campus-mart", "Fast USB-C charger, 25 W", "Genuine fast charger with a 1 m cable.",
     "electronics", "chargers", "new", nullptr, "Harare", "uz", 12.5, "fixed", "visit", 0, 14, -17.7840, 31.0530, 210},
    {"earbuds", "tatenda", "campus-mart", "Wireless earbuds", "Bluetooth 5.3 earbuds with a charging case.",
     "electronics", "audio", "like_new", nullptr, "Harare", "uz", 35, "fixed", "visit", 0, 3, -17.7840, 31.0530, 250},
    {"maize-meal", "tatenda", "campus-mart", "Maize meal, 10 kg", "Roller meal for the month, delivered to residences.",
     "groceries", "pantry", "not_applicable", nullptr, "Harare", "uz", 9.99, "fixed", "visit", 0, 40, -17.7840, 31.0530, 45},
    {"cooking-oil", "tatenda", "campus-mart", "Cooking oil, 2 l", "Sunflower cooking oil.", "groceries", "pantry",
     "not_applicable", nullptr, "Harare", "uz", 4.2, "fixed", "visit", 0, 25, -17.7840, 31.0530, 55},
    {"energy-drink", "tatenda", "campus-mart", "Energy drinks, pack of 6", "Cold from the fridge for exam week.",
     "food", "drinks", "not_applicable", nullptr, "Harare", "uz", 6, "fixed", "visit", 0, 12, -17.7840, 31.0530, 5},
    {"hoodie", "tatenda", "campus-mart", "University hoodie", "Heavy cotton hoodie in navy, sizes S to XL.", "clothing",
     "clothes", "new", "unisex", "Harare", "uz", 22, "fixed", "visit", 0, 9, -17.7840, 31.0530, 230},
    {"sneakers", "tendai", nullptr, "White sneakers, size 8", "Worn twice, still in their box.", "clothing", "shoes",
     "like_new", "women", "Harare", "uz", 28, "fixed", "visit", 0, 1, -17.7837, 31.0489, 320},
    {"desk-lamp", "rudo", nullptr, "LED desk lamp", "Three brightness levels, USB powered.", "home", "furniture",
     "good", nullptr, "Harare", "hit", 8, "fixed", "visit", 0, 1, -17.8310, 31.0190, 60},
    {"kettle", "rudo", nullptr, "Electric kettle, 1.7 l", "Boils fast; moving out sale.", "appliances", "kitchen",
     "fair", nullptr, "Harare", "hit", 7.5, "fixed", "visit", 0, 1, -17.8310, 31.0190, 15},
    {"football", "tendai", nullptr, "Size 5 football", "Match ball, barely used.", "sports", "equipment", "good",
     nullptr, "Harare", "uz", 10, "fixed", "visit", 0, 1, -17.7837, 31.0489, 100},
    {"calculator", "nyasha", "nyasha-books", "Scientific calculator", "Approved for engineering exams.", "stationery",
     "stationery", "new", nullptr, "Gweru", "msu", 18, "fixed", "visit", 0, 6, -19.5170, 29.8390, 190},
    {"accounting-text", "nyasha", "nyasha-books", "Financial Accounting, 5th edition",
     "Set text for first-year accounting, with notes in pencil.", "stationery", "textbooks", "good", nullptr, "Gweru",
     "msu", 15, "fixed", "visit", 0, 2, -19.5170, 29.8390, 170},
    {"exam-pads", "nyasha", "nyasha-books", "Exam pads, pack of 5", "A4 ruled pads.", "stationery", "stationery",
     "new", nullptr, "Gweru", "msu", 3.5, "fixed", "visit", 0, 30, -19.5170, 29.8390, 160},
    {"chess-set", "nyasha", "nyasha-books", "Wooden chess set", "Folding board with weighted pieces.",
     "entertainment", "board_games", "like_new", nullptr, "Gweru", "msu", 14, "fixed", "visit", 0, 1, -19.5170,
     29.8390, 20},
    {"body-lotion", "tariro", "tariro-studio", "Shea body lotion", "Unscented, 400 ml.", "beauty", "skincare", "new",
     nullptr, "Bulawayo", "nust", 5, "fixed", "visit", 0, 10, -20.1650, 28.6420, 300},
    {"free-boxes", "rudo", nullptr, "Moving boxes, free", "Six sturdy boxes; collect from the hostel gate.", "other",
     "other", "fair", nullptr, "Harare", "hit", 0, "fixed", "visit", 0, 6, -17.8310, 31.0190, 90},
    // Services: each pricing type and each way of delivery.
    {"laptop-repair", "kudzai", "fixit-lab", "Laptop repair and servicing",
     "Screens, keyboards, batteries and cleaning; a quote before any work.", "services", "laptop_repairs",
     "not_applicable", nullptr, "Harare", "uz", 15, "from", "visit", 60, 1, -17.7901, 31.0502, 200},
    {"phone-screen", "kudzai", "fixit-lab", "Phone screen replacement", "Most models; parts ordered on request.",
     "services", "phone_repairs", "not_applicable", nullptr, "Harare", "uz", 0, "quote", "visit", 90, 1, -17.7901,
     31.0502, 215},
    {"tutoring-maths", "kudzai", nullptr, "Maths and statistics tutoring", "First- and second-year courses.",
     "services", "tutoring", "not_applicable", nullptr, "Harare", "uz", 8, "hourly", "online", 60, 1, -17.7901,
     31.0502, 140},
    {"typing", "kudzai", nullptr, "Typing and formatting", "Assignments typed and formatted to your guide.",
     "services", "typing", "not_applicable", nullptr, "Harare", "hit", 2, "fixed", "online", 30, 1, -17.8302, 31.0188,
     120},
    {"braids", "tariro", "tariro-studio", "Box braids", "Hair included; bring a photo of the style you want.",
     "services", "hairdressing", "not_applicable", nullptr, "Bulawayo", "nust", 25, "from", "visit", 240, 1, -20.1650,
     28.6420, 330},
    {"makeup-call", "tariro", nullptr, "Event makeup at your place", "For graduations and dinners.", "services",
     "makeup", "not_applicable", nullptr, "Bulawayo", "nust", 12, "hourly", "mobile", 60, 1, -20.1650, 28.6420, 340},
    {"laundry-pickup", "tariro", nullptr, "Laundry pick-up and drop-off", "Washed, dried and folded within a day.",
     "services", "laundry", "not_applicable", nullptr, "Bulawayo", "nust", 4, "fixed", "mobile", 30, 1, -20.1700,
     28.6400, 180},
    {"photo-shoot", "tariro", nullptr, "Graduation photo shoot", "An hour on campus with edited photos.", "services",
     "photography", "not_applicable", nullptr, "Bulawayo", "nust", 0, "quote", "mobile", 60, 1, -20.1650, 28.6420, 270},
};

// One store to seed. Its phones are a QStringList, so the table is built when the program starts
// rather than at compile time.
struct SeedStore {
    // The store's id is derived from "store/" and this key. Items point at stores by the same key,
    // and seedHours() picks special opening hours by it.
    const char *key;
    const char *owner;
    const char *name;
    const char *description;
    const char *category;
    const char *city;
    const char *address;
    const char *institutionId;
    // seedHours() looks for "24h" only; with any other text, the empty one included, the hours are
    // chosen by the store's key.
    const char *openingHours;
    double latitude;
    double longitude;
    QStringList phones;
    // How many pictures to generate, each with its own photo id.
    int photos;
    // Hue of the first picture; each further one moves 40 degrees on.
    int hue;
};

// One entry per day, joined by a semicolon and a space, with "Closed" in place of the times. The
// repair kiosks use it directly and most of the seeded stores through seedHours().
const QString kWeekdays = QStringLiteral("Mon 08:00-18:00; Tue 08:00-18:00; Wed 08:00-18:00; Thu 08:00-18:00; "
                                         "Fri 08:00-18:00; Sat 09:00-13:00; Sun Closed");

// The owners are account keys, and one person may own several stores. The last two stores have no
// seeded items, so a client also meets a store page with nothing on its shelves.
const SeedStore kStores[] = {
    {"campus-mart", "tatenda", "Campus Mart", "Groceries, snacks and electronics by the main gate.", "groceries",
     "Harare", "Shop 3, Campus Mall, Mount Pleasant", "uz", "", -17.7840, 31.0530,
     {QStringLiteral("+263 77 123 4505"), QStringLiteral("+263 24 270 0101")}, 3, 40},
    {"nyasha-books", "nyasha", "Nyasha Books & Stationery", "Set texts, exam pads and art supplies.", "stationery",
     "Gweru", "12 Main Street, Senga", "msu", "", -19.5170, 29.8390, {QStringLiteral("+263 77 123 4506")}, 2, 170},
    {"fixit-lab", "kudzai", "FixIt Laptop Lab", "Laptop and phone repairs while you wait.", "electronics", "Harare",
     "7 Lomagundi Road, Avondale", "uz", "24h", -17.7901, 31.0502, {QStringLiteral("+263 77 123 4507")}, 2, 205},
    {"tariro-studio", "tariro", "Tariro Hair Studio", "Braids, cuts and makeup near NUST.", "beauty", "Bulawayo",
     "21 Gwanda Road, Selborne Park", "nust", "", -20.1650, 28.6420, {}, 1, 330},
    {"nust-bites", "tariro", "NUST Bites", "Sadza, stews and fresh juice for the lunch break.", "food", "Bulawayo",
     "4 Cecil Avenue, Hillside", "nust", "", -20.1580, 28.6290, {QStringLiteral("+263 77 123 4508")}, 2, 20},
    {"fresh-fold", "nyasha", "Fresh Fold Laundry", "Wash, dry and fold by the kilo, ready the next day.", "laundry", "Gweru",
     "3 Senga Road, Nehosho", "msu", "", -19.5120, 29.8350, {}, 1, 260},
};

// Gives the stores different forms of the same field: round the clock for "24h", a variant with
// colons and long dashes for Campus Mart, an empty text for the hair studio and the plain week for
// the others. Whoever reads opening hours has to cope with all four.
QString seedHours(const SeedStore &seed)
{
    const QString hours = QLatin1String(seed.openingHours);
    if (hours == QLatin1String("24h"))
        return QStringLiteral("Mon 00:00-24:00; Tue 00:00-24:00; Wed 00:00-24:00; Thu 00:00-24:00; Fri 00:00-24:00; "
                              "Sat 00:00-24:00; Sun 00:00-24:00");
    if (QLatin1String(seed.key) == QLatin1String("campus-mart"))
        return QStringLiteral("Mon: 08:00–18:00; Tue: 08:00–18:00; Wed: 08:00–18:00; Thu: 08:00–18:00; "
                              "Fri: 08:00–18:00; Sat: 09:00–13:00; Sun: Closed");
    return QLatin1String(seed.key) == QLatin1String("tariro-studio") ? QString() : kWeekdays;
}

// Must build ids exactly as the account seeding does; a different prefix would leave items and
// stores with owners that no account matches.
QString userIdOf(const char *key)
{
    return stableId(QStringLiteral("user/") + QLatin1String(key));
}

// Fills the market with stores, items, saves and reviews. It appends without looking for existing
// entries, so a second run on the same state would double the stores and items. Averages are
// written as 0 here and worked out afterwards by installMarketRoutes().
void seed(SampleContext &context, MarketState &market)
{
    const qint64 now = context.nowMs();
    // The loop variable hides the function's own name inside the loop body.
    for (const SeedStore &seed : kStores) {
        const QString id = stableId(QStringLiteral("store/") + QLatin1String(seed.key));
        QJsonArray images;
        QJsonArray photoIds;
        for (int i = 0; i < seed.photos; ++i) {
            const QString name = QStringLiteral("store-%1-%2").arg(QLatin1String(seed.key)).arg(i + 1);
            // The remainder keeps the hue inside the colour circle. Campus Mart, with hue 40 and
            // three photos, gets 40, 80 and 120.
            images.append(context.samplePhoto(name, QLatin1String(seed.name), (seed.hue + 40 * i) % 360));
            // These ids are not entered in market.photos, which holds uploads. When an owner edits
            // the store and sends them back, readStoreFields() finds each address by its position,
            // so images and photoIds must have the same length and order.
            photoIds.append(stableId(QStringLiteral("photo/") + name));
        }
        // The single phone field repeats the first of the list, or is null when the store has
        // none.
        const QJsonArray phones = QJsonArray::fromStringList(seed.phones);
        market.stores.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("ownerId"), userIdOf(seed.owner)},
            {QStringLiteral("name"), QLatin1String(seed.name)},
            {QStringLiteral("description"), QLatin1String(seed.description)},
            {QStringLiteral("category"), QLatin1String(seed.category)},
            {QStringLiteral("city"), QLatin1String(seed.city)},
            {QStringLiteral("address"), QLatin1String(seed.address)},
            {QStringLiteral("institutionId"), QLatin1String(seed.institutionId)},
            {QStringLiteral("openingHours"), seedHours(seed)},
            {QStringLiteral("latitude"), seed.latitude},
            {QStringLiteral("longitude"), seed.longitude},
            {QStringLiteral("images"), images},
            {QStringLiteral("photoIds"), photoIds},
            {QStringLiteral("phone"), phones.isEmpty() ? QJsonValue(QJsonValue::Null) : phones.first()},
            {QStringLiteral("phones"), phones},
            {QStringLiteral("averageRating"), 0},
            {QStringLiteral("ratingCount"), 0},
            {QStringLiteral("createdAt"), context.isoAt(now - qint64(30) * 24 * 3600 * 1000)},
        });
    }

    // Kudzai runs repair kiosks across town besides the lab: his own stores fill two pages.
    const char *const kiosks[] = {"Avondale", "Belvedere", "Borrowdale", "Eastlea", "Greendale", "Hatfield",
                                  "Highlands", "Marlborough", "Milton Park", "Mabelreign", "Waterfalls"};
    // The counter is raised in the middle of the object below. Values in a braced list are
    // evaluated from left to right, so the address and the lines after it see the new number. The
    // first kiosk is therefore "Kiosk 1", at -17.79 and 31.03, created 21 days ago. Moving the
    // address below the coordinates would shift them all.
    int kiosk = 0;
    for (const char *place : kiosks) {
        const QString name = QStringLiteral("FixIt Kiosk ") + QLatin1String(place);
        // Eleven kiosks and the lab make twelve stores for one owner, which is ten on the first
        // page and two on the second at the default limit.
        market.stores.append(QJsonObject{
            {QStringLiteral("id"), stableId(QStringLiteral("store/fixit-kiosk-") + QLatin1String(place))},
            {QStringLiteral("ownerId"), userIdOf("kudzai")},
            {QStringLiteral("name"), name},
            {QStringLiteral("description"), QStringLiteral("Screen and battery swaps while you wait.")},
            {QStringLiteral("category"), QStringLiteral("electronics")},
            {QStringLiteral("city"), QStringLiteral("Harare")},
            {QStringLiteral("address"), QStringLiteral("Kiosk %1, %2 shopping centre").arg(++kiosk).arg(QLatin1String(place))},
            {QStringLiteral("institutionId"), QStringLiteral("uz")},
            {QStringLiteral("openingHours"), kWeekdays},
            {QStringLiteral("latitude"), -17.80 + 0.01 * (kiosk % 5)},
            {QStringLiteral("longitude"), 31.02 + 0.01 * (kiosk % 4)},
            {QStringLiteral("images"), QJsonArray()},
            {QStringLiteral("photoIds"), QJsonArray()},
            {QStringLiteral("phone"), QStringLiteral("+263 77 123 4507")},
            {QStringLiteral("phones"), QJsonArray{QStringLiteral("+263 77 123 4507")}},
            {QStringLiteral("averageRating"), 0},
            {QStringLiteral("ratingCount"), 0},
            {QStringLiteral("createdAt"), context.isoAt(now - qint64(20 + kiosk) * 24 * 3600 * 1000)},
        });
    }

    // Hours since listing, carried on through the table, the set texts and the sold calculator, so
    // that no two seeded items share a creation time. After the 24 rows it stands at 72, after the
    // 26 set texts at 150, and the calculator gets 153. The 64-bit type keeps the conversion to
    // milliseconds from overflowing.
    qint64 age = 0;
    for (const SeedItem &seed : kItems) {
        const QString id = stableId(QStringLiteral("market/") + QLatin1String(seed.key));
        const QString sellerId = userIdOf(seed.seller);
        // A copy of the seller's account as it is now. An unknown seller yields an empty object,
        // and the fields taken from it would then be missing.
        const QJsonObject account = context.state.users.value(sellerId).account;
        const QString photoName = QStringLiteral("market-") + QLatin1String(seed.key);
        // Decides which of the optional fields below the item gets.
        const bool service = QLatin1String(seed.category) == QLatin1String("services");
        QJsonObject item{
            {QStringLiteral("id"), id},
            {QStringLiteral("sellerId"), sellerId},
            {QStringLiteral("sellerUsername"), account.value(QStringLiteral("username"))},
            {QStringLiteral("sellerPhotoUrl"), account.value(QStringLiteral("profileImageUrl"))},
            {QStringLiteral("title"), QLatin1String(seed.title)},
            {QStringLiteral("description"), QLatin1String(seed.description)},
            {QStringLiteral("category"), QLatin1String(seed.category)},
            {QStringLiteral("subcategory"), QLatin1String(seed.subcategory)},
            {QStringLiteral("condition"), QLatin1String(seed.condition)},
            {QStringLiteral("city"), QLatin1String(seed.city)},
            {QStringLiteral("institutionId"), QLatin1String(seed.institutionId)},
            {QStringLiteral("status"), QStringLiteral("active")},
            {QStringLiteral("price"), seed.price},
            {QStringLiteral("pricingType"), QLatin1String(seed.pricingType)},
            {QStringLiteral("serviceDelivery"), QLatin1String(seed.serviceDelivery)},
            {QStringLiteral("stockQuantity"), seed.stock},
            {QStringLiteral("latitude"), seed.latitude},
            {QStringLiteral("longitude"), seed.longitude},
            {QStringLiteral("contactPhone"), account.value(QStringLiteral("phone"))},
            {QStringLiteral("contactPhones"), QJsonArray{account.value(QStringLiteral("phone"))}},
            {QStringLiteral("images"), QJsonArray{context.samplePhoto(photoName, QLatin1String(seed.title), seed.hue)}},
            {QStringLiteral("photoIds"), QJsonArray{stableId(QStringLiteral("photo/") + photoName)}},
            {QStringLiteral("averageRating"), 0},
            {QStringLiteral("ratingCount"), 0},
            {QStringLiteral("stale"), false},
            {QStringLiteral("createdAt"), context.isoAt(now - (age += 3) * 3600 * 1000)},
        };
        // Tested first because both pointers may be null. A missing audience or store means the
        // key is absent, not null, and the list filters read an absent key as an empty text.
        if (seed.audience)
            item.insert(QStringLiteral("audience"), QLatin1String(seed.audience));
        if (seed.store)
            item.insert(QStringLiteral("storeId"), stableId(QStringLiteral("store/") + QLatin1String(seed.store)));
        // A service tells how long it takes and where it is offered, a product where it is;
        // neither gets the other's fields.
        if (service) {
            item.insert(QStringLiteral("durationMinutes"), seed.durationMinutes);
            item.insert(QStringLiteral("serviceArea"), QLatin1String(seed.city) + QStringLiteral(" and campus"));
        } else {
            item.insert(QStringLiteral("address"), QLatin1String(seed.city));
        }
        market.items.append(item);
    }
    // Nyasha's shelf of used set texts runs over several pages; a third of them have no map
    // point and every fifth has not been confirmed for a while.
    const char *subjects[] = {"Anatomy",    "Biochemistry", "Calculus",    "Chemistry",  "Civil law",     "Economics",
                              "Electronics", "Ethics",      "Geography",   "Hydrology",  "Linguistics",   "Management",
                              "Marketing",  "Microbiology", "Nursing",     "Pharmacology", "Philosophy",  "Physics",
                              "Psychology", "Public health", "Sociology",  "Statistics", "Surveying",     "Taxation",
                              "Thermodynamics", "Zoology"};
    // The key of the account whose shelf follows; the account is read once, as all the set texts
    // share it.
    const QString nyasha = userIdOf("nyasha");
    const QJsonObject nyashaAccount = context.state.users.value(nyasha).account;
    int index = 0;
    for (const char *subject : subjects) {
        // The key holds the position, not the subject, so inserting a subject in the middle gives
        // every later text another id.
        const QString key = QStringLiteral("set-text-") + QString::number(index);
        const QString title = QStringLiteral("Used %1 set text").arg(QLatin1String(subject));
        // The price runs through 4 to 12 by the remainder of nine, with half a unit more at odd
        // positions: position 0 costs 4, position 10 costs 5 and position 17 costs 12.5. The
        // condition repeats every four items, and positions 0, 5, 10 and so on are marked stale.
        QJsonObject item{
            {QStringLiteral("id"), stableId(QStringLiteral("market/") + key)},
            {QStringLiteral("sellerId"), nyasha},
            {QStringLiteral("sellerUsername"), nyashaAccount.value(QStringLiteral("username"))},
            {QStringLiteral("sellerPhotoUrl"), nyashaAccount.value(QStringLiteral("profileImageUrl"))},
            {QStringLiteral("title"), title},
            {QStringLiteral("description"), QStringLiteral("Clean copy with a few highlighted pages.")},
            {QStringLiteral("category"), QStringLiteral("stationery")},
            {QStringLiteral("subcategory"), QStringLiteral("textbooks")},
            {QStringLiteral("condition"), kConditions.at(index % kConditions.size())},
            {QStringLiteral("city"), QStringLiteral("Gweru")},
            {QStringLiteral("institutionId"), QStringLiteral("msu")},
            {QStringLiteral("status"), QStringLiteral("active")},
            {QStringLiteral("price"), 4 + index % 9 + (index % 2 ? 0.5 : 0)},
            {QStringLiteral("pricingType"), QStringLiteral("fixed")},
            {QStringLiteral("serviceDelivery"), QStringLiteral("visit")},
            {QStringLiteral("stockQuantity"), 1},
            {QStringLiteral("address"), QStringLiteral("Gweru")},
            {QStringLiteral("contactPhone"), nyashaAccount.value(QStringLiteral("phone"))},
            {QStringLiteral("contactPhones"), QJsonArray{nyashaAccount.value(QStringLiteral("phone"))}},
            {QStringLiteral("images"), QJsonArray()},
            {QStringLiteral("photoIds"), QJsonArray()},
            {QStringLiteral("averageRating"), 0},
            {QStringLiteral("ratingCount"), 0},
            {QStringLiteral("stale"), index % 5 == 0},
            {QStringLiteral("createdAt"), context.isoAt(now - (age += 3) * 3600 * 1000)},
        };
        // Positions divisible by three get neither coordinate; leaving out just one would break
        // the rule that readItemFields() enforces on edits. The steps of seven and five spread the
        // pins: position 1 lies at -19.515 and 29.841.
        if (index % 3 != 0) {
            item.insert(QStringLiteral("latitude"), -19.5170 + 0.002 * (index % 7));
            item.insert(QStringLiteral("longitude"), 29.8390 + 0.002 * (index % 5));
        }
        // Even positions get a picture, which replaces the empty arrays set above; odd ones keep
        // them, so clients also meet listings without a photo.
        if (index % 2 == 0) {
            const QString photoName = QStringLiteral("market-") + key;
            item.insert(QStringLiteral("images"), QJsonArray{context.samplePhoto(photoName, title, (160 + index * 7) % 360)});
            item.insert(QStringLiteral("photoIds"), QJsonArray{stableId(QStringLiteral("photo/") + photoName)});
        }
        market.items.append(item);
        ++index;
    }
    // Tendai sold a calculator earlier: it shows under "My items" only.
    {
        // The sold status keeps this item out of browsing. It also has no seller photo, address or
        // coordinates, so it shows how a sparse record looks.
        const QString tendai = userIdOf("tendai");
        const QJsonObject account = context.state.users.value(tendai).account;
        market.items.append(QJsonObject{
            {QStringLiteral("id"), stableId(QStringLiteral("market/tendai-calculator"))},
            {QStringLiteral("sellerId"), tendai},
            {QStringLiteral("sellerUsername"), account.value(QStringLiteral("username"))},
            {QStringLiteral("title"), QStringLiteral("Graphing calculator")},
            {QStringLiteral("description"), QStringLiteral("Sold to a classmate.")},
            {QStringLiteral("category"), QStringLiteral("electronics")},
            {QStringLiteral("subcategory"), QStringLiteral("other")},
            {QStringLiteral("condition"), QStringLiteral("good")},
            {QStringLiteral("city"), QStringLiteral("Harare")},
            {QStringLiteral("institutionId"), QStringLiteral("uz")},
            {QStringLiteral("status"), QStringLiteral("sold")},
            {QStringLiteral("price"), 40},
            {QStringLiteral("pricingType"), QStringLiteral("fixed")},
            {QStringLiteral("serviceDelivery"), QStringLiteral("visit")},
            {QStringLiteral("stockQuantity"), 0},
            {QStringLiteral("images"), QJsonArray()},
            {QStringLiteral("photoIds"), QJsonArray()},
            {QStringLiteral("averageRating"), 0},
            {QStringLiteral("ratingCount"), 0},
            {QStringLiteral("stale"), false},
            {QStringLiteral("createdAt"), context.isoAt(now - (age += 3) * 3600 * 1000)},
        });
    }
    // Tendai has saved a hoodie and the laptop repairs.
    market.saved[userIdOf("tendai")] = {stableId(QStringLiteral("market/hoodie")), stableId(QStringLiteral("market/laptop-repair"))};

    // The laptop repairs have a few reviews already.
    const QString repairs = QStringLiteral("item/") + stableId(QStringLiteral("market/laptop-repair"));
    // The key is the kind, a slash and the id, and must match what the rating routes build, or
    // these reviews would not be found. The list is written directly, without updating the item;
    // the pass at the start of installMarketRoutes() turns 5 and 4 into an average of 4.5 and a
    // count of 2.
    market.ratings[repairs] = {
        {userIdOf("tendai"), MarketRating{5, QStringLiteral("Fixed my hinge in an hour."), now - 86'400'000}},
        {userIdOf("rudo"), MarketRating{4, QString(), now - 2 * 86'400'000}},
    };
}

// ---- Reading ----

QJsonObject *findIn(QList<QJsonObject> &list, const QString &id)
{
    // Returns a pointer into the list itself, so callers can change the entry in place. Adding or
    // removing entries makes it invalid, so take what you need before you change the list. No
    // match gives nullptr, which every caller has to test.
    for (QJsonObject &entry : list)
        if (entry.value(QStringLiteral("id")) == id)
            return &entry;
    return nullptr;
}

// The same search for a list that may not be changed, as marketSellerOf() and marketItemOf() have
// it through a const state.
const QJsonObject *findIn(const QList<QJsonObject> &list, const QString &id)
{
    for (const QJsonObject &entry : list)
        if (entry.value(QStringLiteral("id")) == id)
            return &entry;
    return nullptr;
}

// Works on its own copy, because whether an item is saved depends on who asks and must not end up
// in the stored record. A viewer without saves reads as an empty set, so the flag is then false,
// not missing. Item answers go through here.
QJsonObject itemForViewer(const MarketState &market, QJsonObject item, const QString &viewerId)
{
    item.insert(QStringLiteral("saved"), market.saved.value(viewerId).contains(item.value(QStringLiteral("id")).toString()));
    item.remove(QStringLiteral("clientId"));
    return item;
}

// The rank of `id` in the order that `seed` gives.
QByteArray shuffleKey(const QString &seed, const QString &id)
{
    // A SHA-256 hash of the seed, a colon and the id. The same pair gives the same bytes on every
    // request, so an item keeps its rank from page to page without any stored order, and another
    // seed gives unrelated ranks.
    return QCryptographicHash::hash((seed + QLatin1Char(':') + id).toUtf8(), QCryptographicHash::Sha256);
}

// The values stand for a request that names neither page nor limit. Pages count from 1.
struct Paging {
    int page = 1;
    int limit = 10;
};

// `page` and `limit` of a list query; a malformed one is a field error.
Paging readPaging(const RecordedRequest &request, FieldCheck &check)
{
    Paging paging;
    // Reads one number. An empty value counts as not sent. Text that is no whole number, or lies
    // outside 1 to max, is reported and replaced by the fallback, so reading goes on and one
    // answer can name several wrong fields. With a limit of 50, "50" passes and "51", "0" and
    // "ten" are reported.
    const auto read = [&](const QString &key, int fallback, int max) {
        const QString text = request.queryValue(key);
        if (text.isEmpty())
            return fallback;
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < 1 || value > max) {
            check.malformed(key, QStringLiteral("Expected a whole number from 1 to %1").arg(max));
            return fallback;
        }
        return value;
    };
    // The bounds keep page times limit at 5,000,000 or less, far inside the range of an int.
    paging.page = read(QStringLiteral("page"), 1, 100000);
    paging.limit = read(QStringLiteral("limit"), 10, 50);
    return paging;
}

// The browse-before time of a random list: none when not sent, an error when malformed.
std::optional<QDateTime> readBrowseBefore(const RecordedRequest &request, FieldCheck &check)
{
    const QString text = request.queryValue(QStringLiteral("browseBefore"));
    // Not sent and malformed both return no time. The caller has to ask check.ok() before it takes
    // the empty result as "no bound".
    if (text.isEmpty())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        check.malformed(QStringLiteral("browseBefore"), QStringLiteral("Invalid ISO datetime"));
        return std::nullopt;
    }
    return time;
}

// Reads an optional price bound. Zero is a real bound and differs from none: a maxPrice of 0 keeps
// the items priced 0, while an empty one keeps all. As with the time above, a malformed value also
// comes back empty and shows only in check.
std::optional<double> readPrice(const RecordedRequest &request, const QString &key, FieldCheck &check)
{
    const QString text = request.queryValue(key);
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || value < 0) {
        check.malformed(key, QStringLiteral("Expected a number of at least 0"));
        return std::nullopt;
    }
    return value;
}

// Without a time every entry passes. The bound is inclusive, so an entry created in that very
// millisecond still belongs to the list.
bool listedBy(const QJsonObject &entry, const std::optional<QDateTime> &before)
{
    return !before || QDateTime::fromString(entry.value(QStringLiteral("createdAt")).toString(), Qt::ISODateWithMs) <= *before;
}

// Orders `entries` for a list: by the seed, newest first, or by price.
void order(QList<QJsonObject> &entries, const QString &sort, const QString &seed)
{
    const auto price = [](const QJsonObject &e) { return e.value(QStringLiteral("price")).toDouble(); };
    // Compared as text, which matches the order in time as long as all createdAt values are
    // written in one format and one zone. A value in another form would sort in the wrong place.
    const auto created = [](const QJsonObject &e) { return e.value(QStringLiteral("createdAt")).toString(); };
    if (sort == QLatin1String("random")) {
        // Sorts by the hash of each id, compared byte by byte. Both hashes are worked out anew at
        // each comparison, which is affordable for lists of this size.
        std::stable_sort(entries.begin(), entries.end(), [&seed](const QJsonObject &a, const QJsonObject &b) {
            return shuffleKey(seed, a.value(QStringLiteral("id")).toString()) <
                   shuffleKey(seed, b.value(QStringLiteral("id")).toString());
        });
    } else if (sort == QLatin1String("price_low")) {
        // The sort is stable, so items of equal price stay in the order they had in the stored
        // list, and a page does not change between two equal requests.
        std::stable_sort(entries.begin(), entries.end(), [&](const auto &a, const auto &b) { return price(a) < price(b); });
    } else if (sort == QLatin1String("price_high")) {
        std::stable_sort(entries.begin(), entries.end(), [&](const auto &a, const auto &b) { return price(a) > price(b); });
    } else {
        // Reached by "newest" and by any name not handled above. The list route has already
        // refused unknown sorts.
        std::stable_sort(entries.begin(), entries.end(), [&](const auto &a, const auto &b) { return created(a) > created(b); });
    }
}

// Cuts one page out of a list that is already filtered and sorted, since the range counts
// positions in it. more is set on every call, whatever the caller put in it.
QJsonArray pageOf(const QList<QJsonObject> &entries, const Paging &paging, bool &more)
{
    QJsonArray page;
    const PageSpan span = pageNumber(entries.size(), paging.page, paging.limit);
    // The end is exclusive, and an empty range gives an empty page.
    for (qsizetype i = span.begin; i < span.end; ++i)
        page.append(entries[i]);
    more = span.hasMore;
    return page;
}

// A blank search lets everything through. Otherwise the trimmed text must occur as a whole in at
// least one of the keys, without regard to case. The words are not looked up one by one: "usb-c
// charger" finds the charger, "usb charger" does not.
bool matchesText(const QJsonObject &entry, const QString &search, const QStringList &keys)
{
    if (search.trimmed().isEmpty())
        return true;
    for (const QString &key : keys)
        if (entry.value(key).toString().contains(search.trimmed(), Qt::CaseInsensitive))
            return true;
    return false;
}

// ---- Writing ----

// The fields of an item create (required ones must be there) or edit (only those sent).
void readItemFields(SampleContext &context, MarketState &market, FieldCheck &check, const QJsonObject &body,
                    QJsonObject &item, const QString &sellerId, bool create)
{
    // On an edit nothing is required, so create is folded into the flag once for all fields. A
    // field that was not sent leaves what the item held. Values are written while errors may still
    // follow, so both callers pass a working copy and drop it if check reports anything.
    const auto text = [&](const char *key, int min, int max, bool required) {
        if (const std::optional<QString> value = check.text(QLatin1String(key), min, max, required && create))
            item.insert(QLatin1String(key), *value);
    };
    // For fields with a fixed set of values. The text is read first, then looked up in the
    // options, and an unknown one is reported instead of stored.
    const auto choice = [&](const char *key, const QStringList &options, bool required) {
        if (const std::optional<QString> value = check.text(QLatin1String(key), 1, 40, required && create)) {
            if (options.contains(*value))
                item.insert(QLatin1String(key), *value);
            else
                check.malformed(QLatin1String(key), invalidOption(options));
        }
    };
    // Keys sent as null (or, for the optional texts, empty) clear what the item held.
    const auto cleared = [&](const char *key, bool emptyClears) {
        // The value of a key that was not sent is undefined, not null, so a missing key returns
        // false and the item keeps its value. A null removes the key and returns true, which tells
        // the caller to skip the normal check. With emptyClears, a text of nothing but spaces does
        // the same.
        const QJsonValue value = body.value(QLatin1String(key));
        if (value.isNull() || (emptyClears && value.isString() && value.toString().trimmed().isEmpty())) {
            item.remove(QLatin1String(key));
            return true;
        }
        return false;
    };
    text("title", 3, 180, true);
    text("description", 10, 5000, true);
    text("city", 2, 80, true);
    // Here an empty text does not clear, unlike the service area and the phone below; it goes on
    // to the length check.
    if (!cleared("address", false))
        text("address", 2, 200, false);
    if (!cleared("serviceArea", true))
        text("serviceArea", 2, 250, false);
    if (!cleared("contactPhone", true)) {
        // An optional plus, then 6 to 30 digits, spaces, round brackets or hyphens, as in "+263 77
        // 123 4505". The expression is static so that it is compiled once and not for each
        // request.
        static const QRegularExpression phone(QStringLiteral("^\\+?[0-9 ()-]{6,30}$"));
        if (const auto value = check.text(QStringLiteral("contactPhone"), 6, 30, false)) {
            if (phone.match(*value).hasMatch())
                item.insert(QStringLiteral("contactPhone"), *value);
            else
                check.refuse(QStringLiteral("contactPhone"), QStringLiteral("Enter a valid phone number."));
        }
    }
    // The category has to be stored before the part further down that reads it back to decide on
    // condition and audience.
    choice("category", kItemCategories, true);
    choice("pricingType", kPricingTypes, false);
    choice("serviceDelivery", kDeliveries, false);
    // Free text of up to 40 characters; it is not checked against the category.
    text("subcategory", 1, 40, false);
    // Required on create. Zero is allowed, for free items and for services priced by quote.
    if (const auto price = check.number(QStringLiteral("price"), 0, 1'000'000, create))
        item.insert(QStringLiteral("price"), *price);
    for (const char *key : {"latitude", "longitude"}) {
        // Latitude runs from -90 to 90 and longitude from -180 to 180; the rest of the handling is
        // the same for both.
        const double limit = QLatin1String(key) == QLatin1String("latitude") ? 90 : 180;
        if (cleared(key, false))
            continue;
        if (const auto value = check.number(QLatin1String(key), -limit, limit, false))
            item.insert(QLatin1String(key), *value);
    }
    // Tested on the merged item, not on what was sent. An edit may move just one coordinate of an
    // existing pin, but clearing one or adding the first one alone is refused.
    if (item.contains(QStringLiteral("latitude")) != item.contains(QStringLiteral("longitude")))
        check.refuse(QStringLiteral("longitude"), QStringLiteral("Send both coordinates of the pin, or neither."));
    // The address belongs to the pin: without coordinates it is removed, even if this very request
    // sent it. The test stands after the coordinates were read for that reason.
    if (!item.contains(QStringLiteral("latitude")))
        item.remove(QStringLiteral("address"));
    if (const auto stock = check.wholeNumber(QStringLiteral("stockQuantity"), 0, kMaxStock, false))
        item.insert(QStringLiteral("stockQuantity"), *stock);
    // Accepts 5 minutes to a full day of 1440. A fraction is cut off, so 45.9 is stored as 45.
    if (!cleared("durationMinutes", false))
        if (const auto minutes = check.number(QStringLiteral("durationMinutes"), 5, 24 * 60, false))
            item.insert(QStringLiteral("durationMinutes"), qint64(*minutes));

    // Read from the item, so an edit that does not send a category is judged by the stored one.
    const QString category = item.value(QStringLiteral("category")).toString();
    const bool service = category == QLatin1String("services");
    const bool needsCondition = !service && category != QLatin1String("food") && category != QLatin1String("groceries");
    // On create the condition is always settled here. On an edit it is touched only if it was
    // sent. For services, food and groceries the sent value is ignored and "not_applicable"
    // written in its place.
    if (body.contains(QStringLiteral("condition")) || create) {
        if (needsCondition)
            choice("condition", kConditions, true);
        else
            item.insert(QStringLiteral("condition"), QStringLiteral("not_applicable"));
    }
    // Required when a clothing item is created. For any other category the audience is removed, so
    // moving an item out of clothing does not leave it behind in the audience filter.
    if (category == QLatin1String("clothing"))
        choice("audience", kAudiences, true);
    else
        item.remove(QStringLiteral("audience"));
    // Gives every item a subcategory, whether it was not sent or was left empty.
    if (!item.contains(QStringLiteral("subcategory")) || item.value(QStringLiteral("subcategory")).toString().isEmpty())
        item.insert(QStringLiteral("subcategory"), QStringLiteral("other"));

    // The empty branch is intended: cleared() has already removed the value, and being in the same
    // chain it keeps the null from reaching the check below.
    if (cleared("institutionId", false)) {
    } else if (const auto id = check.text(QStringLiteral("institutionId"), 1, 80, false)) {
        if (context.institutionIds.contains(*id))
            item.insert(QStringLiteral("institutionId"), *id);
        else
            check.refuse(QStringLiteral("institutionId"), QStringLiteral("Choose an institution from the list."));
    }
    if (cleared("storeId", false)) {
    } else if (const auto storeId = check.text(QStringLiteral("storeId"), 1, 80, false)) {
        // A store that does not exist and a store of someone else get the same answer, so an item
        // can only be placed in one of the seller's own stores.
        const QJsonObject *store = findIn(market.stores, *storeId);
        if (!store || store->value(QStringLiteral("ownerId")) != sellerId)
            check.refuse(QStringLiteral("storeId"), QStringLiteral("Choose one of your stores."));
        else
            item.insert(QStringLiteral("storeId"), *storeId);
    }
    // Required on create. On an edit without photoIds the images stay as they are; a list that is
    // sent replaces the old one whole.
    if (const auto photoIds = check.textList(QStringLiteral("photoIds"), {}, create)) {
        QJsonArray images;
        // The position is part of the field name, as in "photoIds.2" for the third photo, so a
        // client can mark the picture concerned.
        for (int i = 0; i < photoIds->size(); ++i) {
            const QString url = market.photos.value(photoIds->at(i));
            if (url.isEmpty())
                check.refuse(QStringLiteral("photoIds.%1").arg(i), QStringLiteral("This photo was not uploaded. Add it again."));
            // An address is added for each id, even an empty one for a refused id, so images and
            // photoIds stay aligned. The refused copy is dropped by the caller.
            images.append(url);
        }
        // One to ten photos. An edit may leave the list out but may not send an empty one.
        if (photoIds->isEmpty())
            check.malformed(QStringLiteral("photoIds"), QStringLiteral("Too small: expected array to have >=1 items"));
        if (photoIds->size() > 10)
            check.malformed(QStringLiteral("photoIds"), QStringLiteral("Too big: expected array to have <=10 items"));
        item.insert(QStringLiteral("images"), images);
        item.insert(QStringLiteral("photoIds"), QJsonArray::fromStringList(*photoIds));
    }
    // The list of phones is rebuilt from the single field on every create and edit, after a
    // possible clearing above. It holds that one number or nothing, so the two fields cannot drift
    // apart.
    const QString phone = item.value(QStringLiteral("contactPhone")).toString();
    item.insert(QStringLiteral("contactPhones"), phone.isEmpty() ? QJsonArray() : QJsonArray{phone});
}

// Works like readItemFields(): store is the caller's working copy, required fields count on create
// only, and the errors gather in check. There is no general clearing by null here; just the
// opening hours and the phone list can be emptied.
void readStoreFields(SampleContext &context, MarketState &market, FieldCheck &check, const QJsonObject &body,
                     QJsonObject &store, bool create)
{
    // Stores the text if it was sent and passed the length check; otherwise the store keeps what
    // it had.
    const auto text = [&](const char *key, int min, int max, bool required) {
        if (const std::optional<QString> value = check.text(QLatin1String(key), min, max, required && create))
            store.insert(QLatin1String(key), *value);
    };
    text("name", 2, 80, true);
    text("description", 10, 1000, true);
    text("city", 2, 80, true);
    text("address", 3, 200, true);
    // Null and the empty text both mean no hours given and are stored as an empty text, so the key
    // stays present. Any other text of up to 400 characters is taken without looking at its form.
    if (body.contains(QStringLiteral("openingHours"))) {
        const QJsonValue hours = body.value(QStringLiteral("openingHours"));
        if (hours.isNull() || (hours.isString() && hours.toString().isEmpty()))
            store.insert(QStringLiteral("openingHours"), QString());
        else
            text("openingHours", 1, 400, false);
    }
    if (const auto category = check.text(QStringLiteral("category"), 1, 40, create)) {
        if (kStoreCategories.contains(*category))
            store.insert(QStringLiteral("category"), *category);
        else
            check.malformed(QStringLiteral("category"), invalidOption(kStoreCategories));
    }
    // Both coordinates are required on create. An edit may therefore send one alone, since the
    // stored store already has the other.
    if (const auto value = check.number(QStringLiteral("latitude"), -90, 90, create))
        store.insert(QStringLiteral("latitude"), *value);
    if (const auto value = check.number(QStringLiteral("longitude"), -180, 180, create))
        store.insert(QStringLiteral("longitude"), *value);
    if (const auto id = check.text(QStringLiteral("institutionId"), 1, 80, false)) {
        if (context.institutionIds.contains(*id))
            store.insert(QStringLiteral("institutionId"), *id);
        else
            check.refuse(QStringLiteral("institutionId"), QStringLiteral("Choose an institution from the list."));
    }
    // A list of phones takes precedence, and a single phone sent along with it is ignored.
    // Whichever arrives, both fields are written: the single one repeats the first of the list or
    // is null, and a lone phone becomes a list of one. A reader may use either.
    if (const auto phones = check.textList(QStringLiteral("phones"), {}, false)) {
        if (phones->size() > 3)
            check.malformed(QStringLiteral("phones"), QStringLiteral("Too big: expected array to have <=3 items"));
        store.insert(QStringLiteral("phones"), QJsonArray::fromStringList(*phones));
        store.insert(QStringLiteral("phone"), phones->isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(phones->first()));
    } else if (const auto phone = check.text(QStringLiteral("phone"), 7, 32, false)) {
        store.insert(QStringLiteral("phone"), *phone);
        store.insert(QStringLiteral("phones"), QJsonArray{*phone});
    }
    // Optional even on create, and an empty list is accepted and removes the photos, unlike for
    // items.
    if (const auto photoIds = check.textList(QStringLiteral("photoIds"), {}, false)) {
        QJsonArray images;
        for (int i = 0; i < photoIds->size(); ++i) {
            const QString url = market.photos.value(photoIds->at(i));
            // The ids and images the store held before this request. They can be read here because
            // both are replaced only after the loop; writing them inside it would make the
            // positions wrong.
            const QStringList kept = store.value(QStringLiteral("photoIds")).toVariant().toStringList();
            const qsizetype keptAt = kept.indexOf(photoIds->at(i));
            // An upload is found by its id. A photo the store already shows may have no entry
            // there, as with the seeded ones, so its address is taken from the old images at the
            // same position. If the store held a, b and c and none is an upload, sending c and a
            // finds positions 2 and 0, and the new images follow that order.
            if (!url.isEmpty())
                images.append(url);
            else if (keptAt >= 0)
                images.append(store.value(QStringLiteral("images")).toArray().at(keptAt));
            else
                check.refuse(QStringLiteral("photoIds.%1").arg(i), QStringLiteral("This photo was not uploaded. Add it again."));
        }
        if (photoIds->size() > 10)
            check.malformed(QStringLiteral("photoIds"), QStringLiteral("Too big: expected array to have <=10 items"));
        // Written together so that position i in one list belongs to position i in the other,
        // which the lookup above depends on at the next edit.
        store.insert(QStringLiteral("images"), images);
        store.insert(QStringLiteral("photoIds"), QJsonArray::fromStringList(*photoIds));
    }
}

// ---- Ratings ----

QJsonObject ratingsPage(SampleContext &context, const MarketState &market, const QString &key, const QString &viewerId,
                        const QString &ownerId, const QString &before)
{
    // A copy, sorted by latest change first; the stored list keeps its own order. A key without
    // ratings yields an empty list.
    QList<QPair<QString, MarketRating>> all = market.ratings.value(key);
    std::stable_sort(all.begin(), all.end(),
                     [](const auto &a, const auto &b) { return a.second.updatedAtMs > b.second.updatedAtMs; });
    // The sum and the distribution cover all ratings, not just the page that is returned, so each
    // page carries the same totals.
    double sum = 0;
    QJsonObject distribution;
    // All five stars get an entry up front, so a client finds a 0 rather than a missing key.
    for (int stars = 1; stars <= 5; ++stars)
        distribution.insert(QString::number(stars), 0);
    // Stays null if the viewer has not rated. It is found in the full list, so it is present even
    // when the rating itself lies on another page.
    QJsonValue mine(QJsonValue::Null);
    for (const auto &[raterId, rating] : all) {
        sum += rating.stars;
        const QString star = QString::number(rating.stars);
        distribution.insert(star, distribution.value(star).toInt() + 1);
        if (raterId == viewerId)
            mine = QJsonObject{{QStringLiteral("stars"), rating.stars},
                               {QStringLiteral("review"), rating.review},
                               {QStringLiteral("hidden"), false}};
    }
    // Ratings per page; a request cannot change it.
    constexpr int kPage = 10;
    // The ratings older than the cursor (the time of the last one of the page before).
    QList<QPair<QString, MarketRating>> older = all;
    // The cursor itself is removed along with the newer ones, so the last rating of one page does
    // not open the next. The times are compared as text, in the form isoAt() writes and this
    // function hands out.
    if (!before.isEmpty())
        older.removeIf([&](const QPair<QString, MarketRating> &entry) { return context.isoAt(entry.second.updatedAtMs) >= before; });
    // Starts at 0 because what the earlier pages showed has already been removed from the list.
    const PageSpan span = pageFrom(older.size(), 0, kPage);
    QJsonArray ratings;
    for (qsizetype i = span.begin; i < span.end; ++i) {
        const auto &[raterId, rating] = older[i];
        const QString updatedAt = context.isoAt(rating.updatedAtMs);
        const QJsonObject user = context.publicUser(raterId);
        // The id is derived from the subject and the rater, so it stays the same when someone
        // changes their rating.
        ratings.append(QJsonObject{{QStringLiteral("id"), stableId(key + QLatin1Char('/') + raterId)},
                                   {QStringLiteral("reviewerId"), raterId},
                                   {QStringLiteral("username"), user.value(QStringLiteral("username"))},
                                   {QStringLiteral("photoUrl"), user.value(QStringLiteral("photoUrl"))},
                                   {QStringLiteral("stars"), rating.stars},
                                   {QStringLiteral("review"), rating.review},
                                   {QStringLiteral("updatedAt"), updatedAt}});
    }
    // The average is 0 without ratings, which also avoids dividing by zero. For 5 and 4 stars it
    // is 4.5, not rounded. The next cursor is the time of the last rating on this page, or null at
    // the end. canRate is false for the owner, matching the refusal in the PUT route.
    return QJsonObject{{QStringLiteral("average"), all.isEmpty() ? 0.0 : sum / double(all.size())},
                       {QStringLiteral("count"), all.size()},
                       {QStringLiteral("distribution"), distribution},
                       {QStringLiteral("ratings"), ratings},
                       {QStringLiteral("myRating"), mine},
                       {QStringLiteral("canRate"), viewerId != ownerId},
                       {QStringLiteral("nextCursor"), span.hasMore ? ratings.last().toObject().value(QStringLiteral("updatedAt"))
                                                                   : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("viewerId"), viewerId}};
}

// Copies the average and count of `key`'s ratings into `subject`.
void summarise(const MarketState &market, const QString &key, QJsonObject &subject)
{
    // The lists and single records show these stored figures and do not compute them, so this has
    // to run after each change to the ratings of the subject. Removing the last rating brings both
    // back to 0.
    const QList<QPair<QString, MarketRating>> all = market.ratings.value(key);
    double sum = 0;
    for (const auto &entry : all)
        sum += entry.second.stars;
    subject.insert(QStringLiteral("averageRating"), all.isEmpty() ? 0.0 : sum / double(all.size()));
    subject.insert(QStringLiteral("ratingCount"), all.size());
}

} // namespace

// The id of the seller, or an empty text if there is no such item, so callers must not take an
// empty result for a user.
QString marketSellerOf(const SampleState &state, const QString &itemId)
{
    const QJsonObject *item = findIn(state.market.items, itemId);
    return item ? item->value(QStringLiteral("sellerId")).toString() : QString();
}

// Returns a copy of the item as stored, without the viewer's saved flag, with the store's name
// added where there is one. Changes to the result do not reach the market.
std::optional<QJsonObject> marketItemOf(const SampleState &state, const QString &itemId)
{
    const QJsonObject *item = findIn(state.market.items, itemId);
    if (!item)
        return std::nullopt;
    QJsonObject record = *item;
    // An item without a store looks up an empty id. No store has one, so the name is simply left
    // out, as it is when the store is gone.
    if (const QJsonObject *store = findIn(state.market.stores, item->value(QStringLiteral("storeId")).toString()))
        record.insert(QStringLiteral("storeName"), store->value(QStringLiteral("name")));
    return record;
}

// Seeds the market, works out the averages and then registers the routes. The accounts must be in
// the state before this runs, as the seeding copies from them. The handlers keep a pointer to the
// market and partly a reference to the context, so the context has to outlive the routes.
void installMarketRoutes(SampleContext &context)
{
    MarketState *market = &context.state.market;
    seed(context, *market);
    for (const char *kind : {"item/", "store/"}) {
        // Binds the list itself, not a copy, so that the figures land in the stored records. The
        // kind in front of the id keeps ratings of items and stores apart in their one map; the
        // strings must match those of the rating routes below.
        QList<QJsonObject> &list = QLatin1String(kind) == QLatin1String("item/") ? market->items : market->stores;
        for (QJsonObject &subject : list)
            summarise(*market, QLatin1String(kind) + subject.value(QStringLiteral("id")).toString(), subject);
    }

    // ---- Items ----

    // Routes registered later win, so the single-item pattern comes before the fixed paths.
    context.on("GET", QStringLiteral("/marketplace/*"), [market](const RecordedRequest &request, const QString &userId) {
        // segment() counts path parts from the end: 0 is the last one, and routes with something
        // after the id use 1. A sold item is still found here; the status matters only in the
        // browse list.
        const QJsonObject *item = findIn(market->items, segment(request, 0));
        if (!item)
            return notFound(QStringLiteral("This listing"));
        return ok(QJsonObject{{kItemKey, itemForViewer(*market, *item, userId)}});
    });

    // Reads and checks the whole query first, then filters, sorts and cuts the page, in that
    // order. Sorting after the cut would mix up the pages.
    context.on("GET", QStringLiteral("/marketplace"), [market](const RecordedRequest &request, const QString &userId) {
        // The query has no body, so the check starts from an empty object and serves just to
        // collect errors.
        FieldCheck check(QJsonObject{});
        // An absent mode browses, and an absent sort further down means newest. Only a value that
        // was sent and is unknown is reported.
        const QString mode = request.queryValue(QStringLiteral("mode")).isEmpty() ? QStringLiteral("browse")
                                                                                  : request.queryValue(QStringLiteral("mode"));
        if (!kModes.contains(mode))
            check.malformed(QStringLiteral("mode"), invalidOption(kModes));
        const QString sort = request.queryValue(QStringLiteral("sort")).isEmpty() ? QStringLiteral("newest")
                                                                                  : request.queryValue(QStringLiteral("sort"));
        if (!kSorts.contains(sort))
            check.malformed(QStringLiteral("sort"), invalidOption(kSorts));
        const QString catalogue = request.queryValue(QStringLiteral("catalogueType"));
        if (!catalogue.isEmpty() && catalogue != QLatin1String("products") && catalogue != QLatin1String("services"))
            check.malformed(QStringLiteral("catalogueType"), invalidOption({QStringLiteral("products"), QStringLiteral("services")}));
        const Paging paging = readPaging(request, check);
        const std::optional<double> minPrice = readPrice(request, QStringLiteral("minPrice"), check);
        const std::optional<double> maxPrice = readPrice(request, QStringLiteral("maxPrice"), check);
        const bool random = sort == QLatin1String("random");
        // The time bound is read for random lists alone. With any other sort a browseBefore has no
        // effect, even a malformed one.
        const std::optional<QDateTime> before = random ? readBrowseBefore(request, check) : std::nullopt;
        // Asked once after everything was read, so one answer can name all the wrong parameters.
        // Past this point an empty bound really means that none was sent.
        if (!check.ok())
            return check.failure();

        const QString search = request.queryValue(QStringLiteral("search"));
        if (!search.isEmpty())
            qInfo().noquote() << "sample backend: market search of" << userId << "for" << search;
        const QString sellerId = request.queryValue(QStringLiteral("sellerId"));
        QList<QJsonObject> found;
        for (const QJsonObject &item : market->items) {
            const bool own = item.value(QStringLiteral("sellerId")) == userId;
            const bool active = item.value(QStringLiteral("status")) == QLatin1String("active");
            // What an item needs depends on the mode. "mine" asks for the owner and "saved" for
            // the viewer's save, both regardless of status, so sold items appear there. Browsing
            // asks for the active status and does not leave out the viewer's own items.
            if (mode == QLatin1String("mine") ? !own
                : mode == QLatin1String("saved") ? !market->saved.value(userId).contains(item.value(QStringLiteral("id")).toString())
                                                 : !active)
                continue;
            if (!sellerId.isEmpty() && item.value(QStringLiteral("sellerId")) != sellerId)
                continue;
            const bool service = item.value(QStringLiteral("category")) == QLatin1String("services");
            // Drops the item if it is a service and products were asked for, or the reverse. With
            // "products" the bracket is false, so a service, being true, differs and is skipped.
            if (!catalogue.isEmpty() && service != (catalogue == QLatin1String("services")))
                continue;
            bool matches = matchesText(item, search, {QStringLiteral("title"), QStringLiteral("description")});
            // Each filter that was sent must equal the item's value, apart from case: "harare"
            // finds "Harare", "har" finds nothing. An item that lacks the key reads as an empty
            // text and fails, so an audience filter leaves out everything that has none.
            for (const char *key : {"storeId", "category", "subcategory", "audience", "city", "institutionId", "condition"}) {
                const QString wanted = request.queryValue(QLatin1String(key));
                if (!wanted.isEmpty() && item.value(QLatin1String(key)).toString().compare(wanted, Qt::CaseInsensitive) != 0)
                    matches = false;
            }
            const double price = item.value(QStringLiteral("price")).toDouble();
            // Both price bounds are inclusive: an item at 10 passes a minimum or a maximum of 10.
            if ((minPrice && price < *minPrice) || (maxPrice && price > *maxPrice) || !listedBy(item, before))
                matches = false;
            if (matches)
                found.append(itemForViewer(*market, item, userId));
        }
        // The shuffle seed matters for the random sort only. For stable pages a client sends the
        // same seed and the same browseBefore with each page, since items listed in between would
        // otherwise push in.
        order(found, sort, request.queryValue(QStringLiteral("shuffleSeed")));
        bool more = false;
        const QJsonArray items = pageOf(found, paging, more);
        return ok(QJsonObject{{QStringLiteral("items"), items},
                              {QStringLiteral("page"), paging.page},
                              {QStringLiteral("hasMore"), more}});
    });

    // One handler serves both methods. The method is captured by value because the loop variable
    // is gone by the time a request arrives.
    for (const QByteArray &method : {QByteArray("PUT"), QByteArray("DELETE")}) {
        context.on(method, QStringLiteral("/marketplace/*/saved"), [market, method](const RecordedRequest &request, const QString &userId) {
            const QString id = segment(request, 1);
            if (!findIn(market->items, id))
                return notFound(QStringLiteral("This listing"));
            // The saves are a set per user, so saving twice or removing what was not saved changes
            // nothing and still answers ok. A client can repeat either call.
            if (method == "PUT")
                market->saved[userId].insert(id);
            else
                market->saved[userId].remove(id);
            return ok();
        });
    }

    // The item is assembled in a local object and enters the market at the end, so a failed check
    // leaves no trace.
    context.on("POST", QStringLiteral("/marketplace"), [&context, market](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> clientId = check.text(QStringLiteral("clientId"), 8, 80, false);
        // A repeated create (the same form sent again) answers with the item it made.
        const QString clientKey = userId + QLatin1Char('/') + clientId.value_or(QString());
        // The key contains the user, so two people may use the same clientId. A repeat answers
        // with the stored item and the default status instead of 201, without checking the other
        // fields. If that item has been deleted meanwhile, the lookup fails and the request goes
        // on to create a new one.
        if (clientId && market->createdByClientId.contains(clientKey)) {
            if (const QJsonObject *made = findIn(market->items, market->createdByClientId.value(clientKey)))
                return ok(QJsonObject{{kItemKey, itemForViewer(*market, *made, userId)}});
        }
        // Starting values for what a form may leave out. They must be in place before the fields
        // are read, so that anything sent replaces them.
        QJsonObject item{{QStringLiteral("pricingType"), QStringLiteral("fixed")},
                         {QStringLiteral("serviceDelivery"), QStringLiteral("visit")},
                         {QStringLiteral("stockQuantity"), 1},
                         {QStringLiteral("averageRating"), 0},
                         {QStringLiteral("ratingCount"), 0},
                         {QStringLiteral("stale"), false}};
        readItemFields(context, *market, check, *body, item, userId, true);
        if (!check.ok())
            return check.failure();
        // The seller's name and photo are copied into the item, so lists do not have to look up
        // accounts.
        const QJsonObject account = context.state.users.value(userId).account;
        const QString id = newId();
        item.insert(QStringLiteral("id"), id);
        item.insert(QStringLiteral("sellerId"), userId);
        item.insert(QStringLiteral("sellerUsername"), account.value(QStringLiteral("username")));
        item.insert(QStringLiteral("sellerPhotoUrl"), account.value(QStringLiteral("profileImageUrl")));
        item.insert(QStringLiteral("status"), QStringLiteral("active"));
        item.insert(QStringLiteral("createdAt"), context.isoNow());
        // New items go to the front of the list, while the seeds were appended. The stable sorts
        // keep that order among equals, so of two items with the same price the one created later
        // comes first.
        market->items.prepend(item);
        // Remembered only once the item exists, so that a create that failed can be sent again
        // with the same clientId.
        if (clientId)
            market->createdByClientId.insert(clientKey, id);
        return ok(QJsonObject{{kItemKey, itemForViewer(*market, item, userId)}}, 201);
    });

    // Changes the fields that were sent and leaves the rest. The order of the refusals is a bad
    // body, an unknown item, another seller, changed stock and then the field errors.
    context.on("PUT", QStringLiteral("/marketplace/*"), [&context, market](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        QJsonObject *item = findIn(market->items, segment(request, 0));
        if (!item)
            return notFound(QStringLiteral("This listing"));
        if (item->value(QStringLiteral("sellerId")) != userId)
            return forbidden(QStringLiteral("Only the seller can edit this listing."));
        FieldCheck check(*body);
        // The client may send the stock it saw when the form was opened. If the form opened at 14
        // and the stock is now 13, the edit is refused with a conflict instead of overwriting the
        // newer number. Without the field there is no such guard. A malformed value skips the
        // comparison and is reported by the check further down.
        if (const auto expected = check.wholeNumber(QStringLiteral("expectedStockQuantity"), 0, kMaxStock, false);
            expected && *expected != item->value(QStringLiteral("stockQuantity")).toInteger()) {
            return conflict(QStringLiteral("The stock changed while you were editing. Reload the listing and try again."),
                            {{QStringLiteral("stockQuantity"), QStringLiteral("The stock changed meanwhile.")}});
        }
        // Edited on a copy, because readItemFields() writes as it goes. The stored item is
        // replaced in one step when all fields have passed.
        QJsonObject edited = *item;
        readItemFields(context, *market, check, *body, edited, userId, false);
        if (!check.ok())
            return check.failure();
        *item = edited;
        return ok(QJsonObject{{kItemKey, itemForViewer(*market, edited, userId)}});
    });

    // Marks an item sold or active again and can restock it in the same request.
    context.on("PATCH", QStringLiteral("/marketplace/*/status"), [market](const RecordedRequest &request, const QString &userId) {
        QJsonObject *item = findIn(market->items, segment(request, 1));
        if (!item)
            return notFound(QStringLiteral("This listing"));
        if (item->value(QStringLiteral("sellerId")) != userId)
            return forbidden(QStringLiteral("Only the seller can change this listing."));
        // A missing or unreadable body counts as an empty object, so the answer names the missing
        // status instead of a bad body.
        FieldCheck check(objectBody(request).value_or(QJsonObject()));
        const std::optional<QString> status = check.text(QStringLiteral("status"), 1, 20);
        if (status && *status != QLatin1String("active") && *status != QLatin1String("sold"))
            check.malformed(QStringLiteral("status"), invalidOption({QStringLiteral("active"), QStringLiteral("sold")}));
        const std::optional<qint64> stock = check.wholeNumber(QStringLiteral("stockQuantity"), 0, kMaxStock, false);
        if (!check.ok())
            return check.failure();
        // Reading the status here relies on the check having reported a missing one above. The
        // stock changes only if it was sent; marking an item sold does not set it to 0.
        item->insert(QStringLiteral("status"), *status);
        if (stock)
            item->insert(QStringLiteral("stockQuantity"), *stock);
        return ok(QJsonObject{{kItemKey, itemForViewer(*market, *item, userId)}});
    });

    // Only the seller may delete. Saves and ratings are kept under the id, but the lists walk the
    // items and so no longer show it.
    context.on("DELETE", QStringLiteral("/marketplace/*"), [market](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        const QJsonObject *item = findIn(market->items, id);
        if (!item)
            return notFound(QStringLiteral("This listing"));
        if (item->value(QStringLiteral("sellerId")) != userId)
            return forbidden(QStringLiteral("Only the seller can delete this listing."));
        // The item pointer is invalid after this, which is why the id was copied first and nothing
        // below uses the pointer.
        market->items.removeIf([&id](const QJsonObject &entry) { return entry.value(QStringLiteral("id")) == id; });
        return ok();
    });

    // ---- Basket ----

    // ---- Photos ----

    context.on("POST", QStringLiteral("/marketplace/photos"), [&context, market](const RecordedRequest &request, const QString &) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        // With this option any character that is not base64 yields an empty result, which the last
        // branch below reports as an unreadable photo.
        const QByteArray bytes = QByteArray::fromBase64(body->value(QStringLiteral("data")).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
        // The order of the tests matters: first the type, then the size, and only then is the
        // image decoded, so a file that is too large is refused before that work. The limit of
        // 5,242,880 bytes is itself allowed.
        if (!body->value(QStringLiteral("data")).isString())
            check.malformed(QStringLiteral("data"), QStringLiteral("Invalid input: expected string"));
        else if (bytes.size() > 5 * 1024 * 1024)
            check.refuse(QStringLiteral("data"), QStringLiteral("This photo is larger than 5 MB."));
        else if (bytes.isEmpty() || QImage::fromData(bytes).isNull())
            check.refuse(QStringLiteral("data"), QStringLiteral("This photo could not be read. Choose another photo."));
        if (!check.ok())
            return check.failure();
        // One upload is filed twice: the bytes under a file name and the address under the id. The
        // id is what a client puts into photoIds, and readItemFields() and readStoreFields() look
        // it up there.
        const QString id = newId();
        const QString name = QStringLiteral("market-upload-%1.jpg").arg(id);
        context.state.photos.insert(name, Photo{bytes, "image/jpeg"});
        market->photos.insert(id, context.mediaUrl(name));
        return ok(QJsonObject{{QStringLiteral("photo"), QJsonObject{{QStringLiteral("id"), id},
                                                                    {QStringLiteral("url"), context.mediaUrl(name)}}}},
                  201);
    });
    // Forgets the id, so no new listing can use the photo. The bytes stay, and a listing that
    // already shows the photo keeps its address. An unknown id also answers ok.
    context.on("DELETE", QStringLiteral("/marketplace/photos/*"), [market](const RecordedRequest &request, const QString &) {
        market->photos.remove(segment(request, 0));
        return ok();
    });

    // ---- Stores ----

    context.on("GET", QStringLiteral("/marketplace/stores/*"), [market](const RecordedRequest &request, const QString &) {
        // The store goes out as stored, as it has nothing that depends on the viewer.
        const QJsonObject *store = findIn(market->stores, segment(request, 0));
        if (!store)
            return notFound(QStringLiteral("This store"));
        return ok(QJsonObject{{kStoreKey, *store}});
    });

    // The shared body of the two store lists; include decides which stores belong to the list
    // before the filters apply. It is captured by copy in both routes, since this variable ends
    // with the function.
    const auto storeList = [market](const RecordedRequest &request, const std::function<bool(const QJsonObject &)> &include) {
        FieldCheck check(QJsonObject{});
        const Paging paging = readPaging(request, check);
        const QString seed = request.queryValue(QStringLiteral("shuffleSeed"));
        // Read on every store list, with or without a shuffle seed, so a malformed time is refused
        // here where the item list would overlook it.
        const std::optional<QDateTime> before = readBrowseBefore(request, check);
        const QString category = request.queryValue(QStringLiteral("category"));
        if (!category.isEmpty() && !kStoreCategories.contains(category))
            check.malformed(QStringLiteral("category"), invalidOption(kStoreCategories));
        if (!check.ok())
            return check.failure();
        const QString search = request.queryValue(QStringLiteral("search"));
        QList<QJsonObject> found;
        for (const QJsonObject &store : market->stores) {
            // The cheap question of ownership comes first, then the time bound, then the text
            // search over name, description and address.
            if (!include(store) || !listedBy(store, before) ||
                !matchesText(store, search, {QStringLiteral("name"), QStringLiteral("description"), QStringLiteral("address")}))
                continue;
            bool matches = true;
            // Works as in the item list: equal apart from case, and an empty parameter filters
            // nothing.
            for (const char *key : {"city", "category", "institutionId", "ownerId"}) {
                const QString wanted = request.queryValue(QLatin1String(key));
                if (!wanted.isEmpty() && store.value(QLatin1String(key)).toString().compare(wanted, Qt::CaseInsensitive) != 0)
                    matches = false;
            }
            if (matches)
                found.append(store);
        }
        // Without a seed the stores are sorted by name, ignoring case; with one they follow the
        // same hash order as a random item list.
        if (seed.isEmpty())
            std::stable_sort(found.begin(), found.end(), [](const QJsonObject &a, const QJsonObject &b) {
                return a.value(QStringLiteral("name")).toString().compare(b.value(QStringLiteral("name")).toString(),
                                                                          Qt::CaseInsensitive) < 0;
            });
        else
            order(found, QStringLiteral("random"), seed);
        bool more = false;
        const QJsonArray stores = pageOf(found, paging, more);
        return ok(QJsonObject{{QStringLiteral("stores"), stores}, {QStringLiteral("page"), paging.page}, {QStringLiteral("hasMore"), more}});
    };
    context.on("GET", QStringLiteral("/marketplace/stores"), [storeList](const RecordedRequest &request, const QString &) {
        return storeList(request, [](const QJsonObject &) { return true; });
    });
    // Has to stay after the route for a single store, because the later route wins. Registered
    // earlier, "owned" would be taken for a store id.
    context.on("GET", QStringLiteral("/marketplace/stores/owned"), [storeList](const RecordedRequest &request, const QString &userId) {
        return storeList(request, [userId](const QJsonObject &store) { return store.value(QStringLiteral("ownerId")) == userId; });
    });

    context.on("POST", QStringLiteral("/marketplace/stores"), [&context, market](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        // Fields a form may leave out start empty instead of missing, so readers find them on
        // every store.
        QJsonObject store{{QStringLiteral("openingHours"), QString()},
                          {QStringLiteral("images"), QJsonArray()},
                          {QStringLiteral("photoIds"), QJsonArray()},
                          {QStringLiteral("phones"), QJsonArray()},
                          {QStringLiteral("averageRating"), 0},
                          {QStringLiteral("ratingCount"), 0}};
        readStoreFields(context, *market, check, *body, store, true);
        if (!check.ok())
            return check.failure();
        // Set after the checks, so an id is drawn only for a store that is really made. New stores
        // go to the front of the list.
        store.insert(QStringLiteral("id"), newId());
        store.insert(QStringLiteral("ownerId"), userId);
        store.insert(QStringLiteral("createdAt"), context.isoNow());
        market->stores.prepend(store);
        return ok(QJsonObject{{kStoreKey, store}}, 201);
    });

    context.on("PUT", QStringLiteral("/marketplace/stores/*"), [&context, market](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        QJsonObject *store = findIn(market->stores, segment(request, 0));
        if (!store)
            return notFound(QStringLiteral("This store"));
        if (store->value(QStringLiteral("ownerId")) != userId)
            return forbidden(QStringLiteral("Only the owner can edit this store."));
        FieldCheck check(*body);
        // As with items, the fields are read into a copy and the stored store changes only if all
        // of them pass. The copy also supplies the old photos that readStoreFields() compares
        // with.
        QJsonObject edited = *store;
        readStoreFields(context, *market, check, *body, edited, false);
        if (!check.ok())
            return check.failure();
        *store = edited;
        return ok(QJsonObject{{kStoreKey, edited}});
    });

    context.on("DELETE", QStringLiteral("/marketplace/stores/*"), [market](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        const QJsonObject *store = findIn(market->stores, id);
        if (!store)
            return notFound(QStringLiteral("This store"));
        if (store->value(QStringLiteral("ownerId")) != userId)
            return forbidden(QStringLiteral("Only the owner can delete this store."));
        // Invalidates the store pointer, so the owner has to be checked before this line. The id
        // is a copy and is still needed for the items below.
        market->stores.removeIf([&id](const QJsonObject &entry) { return entry.value(QStringLiteral("id")) == id; });
        // Its items stay listed, no longer under a store.
        for (QJsonObject &item : market->items)
            if (item.value(QStringLiteral("storeId")) == id)
                item.remove(QStringLiteral("storeId"));
        return ok();
    });

    // ---- Ratings of items and stores ----

    for (const bool ofStore : {false, true}) {
        // The two passes differ in the path, the key prefix, the name used in errors and the field
        // that holds the owner. The prefixes must be the ones seeded and summarised above.
        const QString path = ofStore ? QStringLiteral("/marketplace/stores/*/ratings") : QStringLiteral("/marketplace/*/ratings");
        const QString kind = ofStore ? QStringLiteral("store/") : QStringLiteral("item/");
        const QString what = ofStore ? QStringLiteral("This store") : QStringLiteral("This listing");
        // Both lists have the same type, so the choice yields the list itself and the pointer
        // leads to the stored record. With a copy, the new averages would be lost.
        const auto subject = [market, ofStore](const RecordedRequest &request) {
            return findIn(ofStore ? market->stores : market->items, segment(request, 1));
        };
        const auto ownerOf = [ofStore](const QJsonObject &entry) {
            return entry.value(ofStore ? QStringLiteral("ownerId") : QStringLiteral("sellerId")).toString();
        };
        context.on("GET", path, [&context, market, subject, ownerOf, kind, what](const RecordedRequest &request, const QString &userId) {
            const QJsonObject *entry = subject(request);
            if (!entry)
                return notFound(what);
            // Made from the record's own id, so that reading, rating and removing agree on one
            // key.
            const QString key = kind + entry->value(QStringLiteral("id")).toString();
            return ok(ratingsPage(context, *market, key, userId, ownerOf(*entry), request.queryValue(QStringLiteral("before"))));
        });
        context.on("PUT", path, [&context, market, subject, ownerOf, kind, what](const RecordedRequest &request, const QString &userId) {
            QJsonObject *entry = subject(request);
            if (!entry)
                return notFound(what);
            // Owners are refused before the stars are read. The GET answer tells them so
            // beforehand through canRate.
            if (ownerOf(*entry) == userId)
                return forbidden(QStringLiteral("You cannot rate your own listing."));
            FieldCheck check(objectBody(request).value_or(QJsonObject()));
            // The stars are read as a number and then tested for a fraction: 4 passes, 4.5 is
            // malformed, and 0 or 6 fall outside the range.
            const std::optional<double> stars = check.number(QStringLiteral("stars"), 1, 5);
            if (stars && *stars != std::trunc(*stars))
                check.malformed(QStringLiteral("stars"), QStringLiteral("Invalid input: expected int, received number"));
            // The review is optional, and no review and an empty one are stored alike.
            const QString review = check.text(QStringLiteral("review"), 0, 500, false).value_or(QString());
            if (!check.ok())
                return check.failure();
            const QString key = kind + entry->value(QStringLiteral("id")).toString();
            auto &ratings = market->ratings[key];
            // The old rating goes before the new one is added, so each user has at most one and a
            // second PUT replaces the first with a new time.
            ratings.removeIf([&userId](const auto &rating) { return rating.first == userId; });
            ratings.append({userId, MarketRating{int(*stars), review, context.nowMs()}});
            // Brings the stored average and count up to date; without it the lists would go on
            // showing the old figures.
            summarise(*market, key, *entry);
            return ok();
        });
        context.on("DELETE", path, [market, subject, kind, what](const RecordedRequest &request, const QString &userId) {
            QJsonObject *entry = subject(request);
            if (!entry)
                return notFound(what);
            const QString key = kind + entry->value(QStringLiteral("id")).toString();
            // A user without a rating removes nothing, and the answer is the same. The figures are
            // worked out again in either case.
            market->ratings[key].removeIf([&userId](const auto &rating) { return rating.first == userId; });
            summarise(*market, key, *entry);
            return ok();
        });
    }

    // ---- Seller tools ----

    // Campus Mart has two listings whose availability it has not confirmed lately, and a buyer's
    // enquiry about its charger (the chat it began is seeded with the conversations).
    for (const char *key : {"maize-meal", "cooking-oil"})
        if (QJsonObject *item = findIn(market->items, stableId(QStringLiteral("market/") + QLatin1String(key))))
            item->insert(QStringLiteral("stale"), true);
    // The enquiry is tied together by derived ids alone. The conversation must be seeded under the
    // same key for the dashboard's link to open it.
    context.state.enquiries.append(QJsonObject{{QStringLiteral("ownerId"), stableId(QStringLiteral("user/tatenda"))},
                                               {QStringLiteral("userId"), stableId(QStringLiteral("user/tendai"))},
                                               {QStringLiteral("listingId"), stableId(QStringLiteral("market/usb-c-charger"))},
                                               {QStringLiteral("listingType"), QStringLiteral("market")},
                                               {QStringLiteral("conversationId"), stableId(QStringLiteral("conversation/tendai-tatenda"))}});

    // The seller's dashboard: the requests received by status, the pending ones, the latest
    // enquiries about the seller's listings, the active products and the stores.
    context.on("GET", QStringLiteral("/marketplace/seller/dashboard"), [&context, market](const RecordedRequest &, const QString &userId) {
        // The comparison adds 0 or 1 for each item. Sold items do not count.
        int products = 0;
        for (const QJsonObject &item : std::as_const(market->items))
            products += item.value(QStringLiteral("sellerId")) == userId && item.value(QStringLiteral("status")) == QLatin1String("active");
        int stores = 0;
        for (const QJsonObject &store : std::as_const(market->stores))
            stores += store.value(QStringLiteral("ownerId")) == userId;
        int pending = 0;
        int inProgress = 0;
        int completed = 0;
        double completedValue = 0;
        QJsonArray pendingOrders;
        // Each request falls into one group by its status. A cancelled one is counted nowhere, so
        // the three totals need not add up to the number received.
        const QList<QJsonObject> received = ordersOfSeller(context.state, userId);
        for (const QJsonObject &order : received) {
            const QString status = order.value(QStringLiteral("status")).toString();
            if (status == QLatin1String("pending")) {
                ++pending;
                // The list stops at five while the count goes on: with seven pending requests, the
                // total says 7 and the list holds the first five.
                if (pendingOrders.size() < 5)
                    pendingOrders.append(order);
            } else if (status == QLatin1String("completed")) {
                ++completed;
                // The value sums the final amounts of completed requests, so pending and running
                // ones do not add to it.
                completedValue += order.value(QStringLiteral("finalAmount")).toDouble();
            } else if (status != QLatin1String("cancelled")) {
                ++inProgress; // confirmed, in progress or ready
            }
        }
        QJsonArray enquiries;
        // Walked from the back, where the newest enquiries were appended, until five have been
        // found. Entries of other owners or other kinds of listing do not use up the five.
        for (auto it = context.state.enquiries.crbegin(); it != context.state.enquiries.crend() && enquiries.size() < 5; ++it) {
            if (it->value(QStringLiteral("ownerId")) != userId || it->value(QStringLiteral("listingType")) != QLatin1String("market"))
                continue;
            const QJsonObject *item = findIn(market->items, it->value(QStringLiteral("listingId")).toString());
            const QJsonObject asker = context.state.users.value(it->value(QStringLiteral("userId")).toString()).account;
            // An enquiry outlives its listing. If the item has been deleted, a general title
            // stands in and the enquiry is still shown.
            enquiries.append(QJsonObject{{QStringLiteral("username"), asker.value(QStringLiteral("username"))},
                                         {QStringLiteral("title"), item ? item->value(QStringLiteral("title")) : QJsonValue(QStringLiteral("Listing enquiry"))},
                                         {QStringLiteral("listingId"), it->value(QStringLiteral("listingId"))},
                                         {QStringLiteral("conversationId"), it->value(QStringLiteral("conversationId"))}});
        }
        return ok(QJsonObject{{QStringLiteral("totals"), QJsonObject{{QStringLiteral("pending"), pending},
                                                                    {QStringLiteral("inProgress"), inProgress},
                                                                    {QStringLiteral("completed"), completed},
                                                                    {QStringLiteral("completedValue"), completedValue},
                                                                    {QStringLiteral("products"), products},
                                                                    {QStringLiteral("stores"), stores}}},
                              {QStringLiteral("pendingOrders"), pendingOrders},
                              {QStringLiteral("enquiries"), enquiries}});
    });

    // The seller confirms that a listing is still available.
    context.on("PUT", QStringLiteral("/provider/listings/market/*/availability"), [market](const RecordedRequest &request, const QString &userId) {
        QJsonObject *item = findIn(market->items, segment(request, 1));
        if (!item)
            return notFound(QStringLiteral("This listing"));
        if (item->value(QStringLiteral("sellerId")) != userId)
            return forbidden(QStringLiteral("Only the seller can confirm this listing."));
        // The only thing that changes; the creation time stays, so confirming a listing does not
        // move it up in the newest-first order.
        item->insert(QStringLiteral("stale"), false);
        return ok(QJsonObject{{QStringLiteral("stale"), false}});
    });

    // The sample hair studio takes bookings on weekdays from 08:00 to 17:00 (UTC+2) in slots of two hours.
    {
        // Seven entries with Monday at index 0, so the test for less than 5 enables Monday to
        // Friday. The times are minutes after midnight: 480 for 08:00 and 1020 for 17:00.
        QJsonArray days;
        for (int day = 0; day < 7; ++day)
            days.append(QJsonObject{{QStringLiteral("enabled"), day < 5}, {QStringLiteral("start"), 8 * 60}, {QStringLiteral("end"), 17 * 60}});
        market->availability.insert(userIdOf("tariro"), QJsonObject{{QStringLiteral("enabled"), true},
                                                                    {QStringLiteral("durationMinutes"), 120},
                                                                    {QStringLiteral("days"), days},
                                                                    {QStringLiteral("daysOff"), QJsonArray()}});
    }
    // Appointment settings, one record per provider; a provider without one gets the defaults.
    auto settingsOf = [market](const QString &userId) {
        // Nothing is stored for a provider who has no record; the defaults are built anew for each
        // call. They carry the same working week but are switched off, so no slots are offered
        // until the provider saves settings.
        if (market->availability.contains(userId))
            return market->availability.value(userId);
        QJsonArray days;
        for (int day = 0; day < 7; ++day)
            days.append(QJsonObject{{QStringLiteral("enabled"), day < 5}, {QStringLiteral("start"), 8 * 60}, {QStringLiteral("end"), 17 * 60}});
        return QJsonObject{{QStringLiteral("enabled"), false}, {QStringLiteral("durationMinutes"), 60},
                           {QStringLiteral("days"), days}, {QStringLiteral("daysOff"), QJsonArray()}};
    };
    context.on("GET", QStringLiteral("/marketplace/availability/mine"), [settingsOf](const RecordedRequest &, const QString &userId) {
        return ok(QJsonObject{{QStringLiteral("settings"), settingsOf(userId)}});
    });
    // Checks the settings and then stores the body as the provider's whole record. It replaces the
    // former one and is not merged with it, so a client sends all the fields each time.
    context.on("PUT", QStringLiteral("/marketplace/availability/mine"), [&context, market](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        // The results of this and the next check are not needed, as the body is stored as sent;
        // the calls are there to report errors.
        check.boolean(QStringLiteral("enabled"));
        check.number(QStringLiteral("durationMinutes"), 15, 480);
        const QJsonValue days = body->value(QStringLiteral("days"));
        if (!days.isArray() || days.toArray().size() != 7)
            check.malformed(QStringLiteral("days"), QStringLiteral("Expected seven days"));
        else
            for (const QJsonValue &day : days.toArray()) {
                const QJsonObject entry = day.toObject();
                // A missing time, or one that is no whole number, becomes -1 and so fails the
                // range test below. The last time allowed is 1439, which is 23:59; 1440 for
                // midnight is refused.
                const int start = entry.value(QStringLiteral("start")).toInt(-1);
                const int end = entry.value(QStringLiteral("end")).toInt(-1);
                if (start < 0 || start > 1439 || end < 0 || end > 1439)
                    check.malformed(QStringLiteral("days"), QStringLiteral("Times are minutes after midnight"));
                else if (entry.value(QStringLiteral("enabled")).toBool() && end <= start)
                    check.refuse(QStringLiteral("days"), QStringLiteral("A working day must end after it starts."));
            }
        check.textList(QStringLiteral("daysOff"), {}, false);
        if (!check.ok())
            return check.failure();
        market->availability.insert(userId, *body);
        qInfo().noquote() << "sample backend: availability of"
                          << context.state.users.value(userId).account.value(QStringLiteral("username")).toString() << "saved";
        return ok(QJsonObject{{QStringLiteral("settings"), *body}});
    });
    // The free slots of one day (a UTC+2 day key) of a provider's week, from now on.
    context.on("GET", QStringLiteral("/marketplace/availability/*/slots"), [&context, settingsOf](const RecordedRequest &request, const QString &) {
        const QString sellerId = segment(request, 1);
        // The day is a calendar day in the provider's zone of UTC+2, not in the caller's.
        const QDate day = QDate::fromString(request.queryValue(QStringLiteral("date")), Qt::ISODate);
        if (!day.isValid()) {
            FieldCheck check(QJsonObject{});
            check.malformed(QStringLiteral("date"), QStringLiteral("Expected a date (YYYY-MM-DD)"));
            return check.failure();
        }
        // An unknown seller gets the defaults too, so the answer is an empty list with enabled
        // false and not an error.
        const QJsonObject settings = settingsOf(sellerId);
        // At least 15 minutes. The duration is also the step of the loop below, which would not
        // end with a step of 0.
        const int duration = std::max(15, settings.value(QStringLiteral("durationMinutes")).toInt(60));
        QJsonArray free;
        const bool enabled = settings.value(QStringLiteral("enabled")).toBool();
        // Qt counts Monday as 1 and Sunday as 7, while the array starts at 0 with Monday.
        const QJsonObject weekday = settings.value(QStringLiteral("days")).toArray().at(day.dayOfWeek() - 1).toObject();
        // Days off are matched as texts of the form YYYY-MM-DD, the form this line writes.
        const bool off = settings.value(QStringLiteral("daysOff")).toArray().contains(day.toString(Qt::ISODate));
        if (enabled && !off && weekday.value(QStringLiteral("enabled")).toBool()) {
            // The offset is given in seconds, so this is a fixed two hours ahead of UTC without
            // summer time.
            const QTimeZone zone(2 * 3600);
            const int end = weekday.value(QStringLiteral("end")).toInt();
            // A slot is offered only if it ends by closing time. For the hair studio, open from
            // 480 to 1020 with 120 minutes each, the starts are 480, 600, 720 and 840, or 08:00,
            // 10:00, 12:00 and 14:00. The next, 960, would end at 1080 and is left out.
            for (int start = weekday.value(QStringLiteral("start")).toInt(); start + duration <= end; start += duration) {
                const QDateTime at(day, QTime(start / 60, start % 60), zone);
                // A slot that has started, or starts at this very moment, is no longer offered. On
                // a past day the list is therefore empty.
                if (at.toMSecsSinceEpoch() > context.nowMs())
                    free.append(at.toUTC().toString(Qt::ISODateWithMs));
            }
        }
        // The slots go out in UTC, so 08:00 of the provider's day reads as 06:00. The enabled flag
        // lets a client tell a provider who takes no bookings from one with no free time on that
        // day.
        return ok(QJsonObject{{QStringLiteral("enabled"), enabled}, {QStringLiteral("durationMinutes"), duration},
                              {QStringLiteral("slots"), free}});
    });
}

} // namespace nestova::sample
