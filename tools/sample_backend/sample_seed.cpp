// The sample data: accounts of each kind, stays near the campuses of the app's institution list,
// posts, conversations, a chat poll, applications, follows, ratings and notifications. Ids come
// from names, so they are the same on every run.

#include "tools/sample_backend/sample_context.h"

#include <QUuid>

namespace nestova::sample {

namespace {

// One account to seed. Which pointers are null decides the role: an institutionId makes a student,
// otherwise the account starts as a business. The other tables refer to people by key, so a
// renamed key must change there too.
struct SeedUser {
    const char *key;
    const char *kind; // as the start-up list names it
    const char *displayName;
    const char *username;
    const char *email;
    const char *password;
    const char *phone;
    const char *institutionId; // students
    const char *businessName;  // businesses
    const char *activity;      // businesses: "accommodation", "marketplace" or "services"
    QStringList campusIds;
};

// Row order is kept in state.userOrder. Tawanda's row has both an institution and an activity,
// which makes him a student account that still lists "accommodation" among its activities.
const SeedUser kUsers[] = {
    {"tendai", "student", "Tendai Moyo", "tendai", "tendai.moyo@example.com", "sample-tendai", "+263 77 123 4501", "uz",
     nullptr, nullptr, {}},
    {"rudo", "student", "Rudo Chikore", "rudo.c", "rudo.chikore@example.com", "sample-rudo", "+263 77 123 4502", "hit",
     nullptr, nullptr, {}},
    {"farai", "landlord", "Farai Ndlovu", "farai.homes", "farai.ndlovu@example.com", "sample-farai", "+263 77 123 4503",
     nullptr, "Ndlovu Student Homes", "accommodation", {QStringLiteral("uz"), QStringLiteral("hit")}},
    {"chipo", "landlord", "Chipo Mutasa", "chipo.lets", "chipo.mutasa@example.com", "sample-chipo", "+263 77 123 4504",
     nullptr, "Mutasa Lodgings", "accommodation", {QStringLiteral("nust"), QStringLiteral("msu")}},
    {"tatenda", "shop", "Tatenda Sibanda", "campusmart", "tatenda.sibanda@example.com", "sample-tatenda",
     "+263 77 123 4505", nullptr, "Campus Mart", "marketplace", {QStringLiteral("uz")}},
    {"nyasha", "shop", "Nyasha Dube", "nyasha.books", "nyasha.dube@example.com", "sample-nyasha", "+263 77 123 4506",
     nullptr, "Nyasha Books & Stationery", "marketplace", {QStringLiteral("msu")}},
    {"kudzai", "service provider", "Kudzai Banda", "kudzai.fixit", "kudzai.banda@example.com", "sample-kudzai",
     "+263 77 123 4507", nullptr, "FixIt Laptop Repairs", "services", {QStringLiteral("uz"), QStringLiteral("hit")}},
    {"tariro", "service provider", "Tariro Zulu", "tariro.braids", "tariro.zulu@example.com", "sample-tariro",
     "+263 77 123 4508", nullptr, "Tariro Hair Studio", "services", {QStringLiteral("nust")}},
    // A student who also lets a room: both roles on the stays tab.
    {"tawanda", "student landlord", "Tawanda Phiri", "tawanda.p", "tawanda.phiri@example.com", "sample-tawanda",
     "+263 77 123 4510", "msu", nullptr, "accommodation", {QStringLiteral("msu")}},
    // Signed up, but has not said yet whether a student or a business: the app asks first.
    {"nomsa", "needs setup", "Nomsa Khumalo", "nomsa.k", "nomsa.khumalo@example.com", "sample-nomsa",
     "+263 77 123 4509", nullptr, nullptr, nullptr, {}},
};

// Has to match the kind text in Nomsa's row exactly, since seedSampleData compares the two strings
// to choose the setup branch.
constexpr const char *kNeedsSetup = "needs setup";

// One stay to seed. The owner is a key from kUsers, and several listing fields are derived from
// the row: the status from studentsNeeded, the booking fee from monthlyPrice, and the colours of
// three photos from hue.
struct SeedListing {
    const char *key;
    const char *owner;
    const char *title;
    const char *description;
    const char *propertyType;
    const char *address;
    const char *city;
    const char *institutionId;
    double monthlyPrice;
    int studentsNeeded;
    double latitude;
    double longitude;
    const char *vacancyGender;
    QStringList amenities;
    int hue;
};

// Row order sets the age: the first stay is 3 days old and each later one is a day older, up to 13
// days for the eleventh. A new row in the middle therefore shifts the dates of those below it.
const SeedListing kListings[] = {
    {"mt-pleasant-garden", "farai", "Garden room in Mount Pleasant",
     "A quiet furnished room with a desk, ten minutes' walk from the main gate. Water and Wi-Fi included.",
     "room_1", "14 Churchill Avenue, Mount Pleasant", "Harare", "uz", 180, 1, -17.7695, 31.0460, "female",
     {QStringLiteral("wifi"), QStringLiteral("water"), QStringLiteral("desk")}, 150},
    {"mt-pleasant-shared", "farai", "Shared room for two near UZ",
     "Bright shared room in a family house, with a backup solar system and a secure parking bay.",
     "room_2", "3 Quorn Avenue, Mount Pleasant", "Harare", "uz", 120, 2, -17.7742, 31.0512, "male",
     {QStringLiteral("wifi"), QStringLiteral("solar"), QStringLiteral("parking")}, 30},
    {"belvedere-cottage", "farai", "Cottage for three by HIT",
     "Self-contained cottage with its own kitchen and bathroom, on a bus route to HIT and town.",
     "room_3", "22 Bristol Road, Belvedere", "Harare", "hit", 95, 3, -17.8302, 31.0188, "any",
     {QStringLiteral("kitchen"), QStringLiteral("water"), QStringLiteral("security")}, 200},
    {"avondale-flat", "farai", "Two-room flat in Avondale",
     "Modern flat above the shops, close to transport for UZ students. Electricity is prepaid.",
     "room_2", "5 King George Road, Avondale", "Harare", "uz", 150, 0, -17.7990, 31.0390, "female",
     {QStringLiteral("wifi"), QStringLiteral("kitchen")}, 320},
    {"selborne-house", "chipo", "Student house in Selborne Park",
     "Four-bedroom house shared by NUST students, with a study room, borehole water and a garden.",
     "room_4", "9 Cecil Avenue, Selborne Park", "Bulawayo", "nust", 110, 2, -20.1580, 28.6290, "any",
     {QStringLiteral("borehole"), QStringLiteral("wifi"), QStringLiteral("garden")}, 100},
    {"senga-room", "chipo", "Single room in Senga",
     "Walking distance to MSU. Furnished with a bed, wardrobe and study table; laundry on site.",
     "room_1", "1147 Senga Road", "Gweru", "msu", 75, 1, -19.5095, 29.8300, "male",
     {QStringLiteral("laundry"), QStringLiteral("water")}, 260},
    // The rest show the cases a client must cope with (see kListingQuirks).
    {"eastlea-studio", "farai", "Studio flat in Eastlea",
     "Compact studio with a kitchenette and its own entrance, a short kombi ride from UZ and town.",
     "studio", "41 Jason Moyo Avenue, Eastlea", "Harare", "uz", 210, 1, -17.8270, 31.0710, "any",
     {QStringLiteral("kitchen"), QStringLiteral("wifi")}, 45},
    {"hatfield-room", "farai", "Quiet room in Hatfield",
     "Room in a family home with a study corner and meals on request; the owner will share the location on request.",
     "room_1", "Hatfield, off Seke Road", "Harare", "hit", 85, 1, 0, 0, "female",
     {QStringLiteral("water"), QStringLiteral("meals")}, 280},
    {"marlborough-house", "farai", "Marlborough house for five",
     "Five-bedroom house, unpublished while the owner repaints it for the next intake.",
     "room_5", "8 Lanark Road, Marlborough", "Harare", "uz", 100, 5, -17.7550, 31.0100, "any",
     {QStringLiteral("garden"), QStringLiteral("parking")}, 10},
    {"ascot-room", "chipo", "Room near Ascot shops",
     "Furnished room with a wardrobe and desk, five minutes from the Ascot shops and the MSU bus stop.",
     "room_1", "16 Ascot Road", "Gweru", "msu", 70, 1, -19.4720, 29.8110, "any",
     {QStringLiteral("water")}, 230},
    {"mkoba-shared", "tawanda", "Shared room in Mkoba",
     "A second bed in my room in Mkoba 6, for an MSU student; quiet, with Wi-Fi and a study table.",
     "room_2", "Mkoba 6", "Gweru", "msu", 55, 1, -19.4440, 29.7630, "male",
     {QStringLiteral("wifi")}, 190},
};

// Listings whose data the client must cope with: no position, an availability not confirmed
// lately, a stay taken off the list, and a photo address that answers 404.
struct ListingQuirk {
    // Must equal a key in kListings; a row that matches none has no effect.
    const char *key;
    bool noPosition;
    bool stale;
    // Null keeps the status worked out from studentsNeeded; a text replaces it.
    const char *status;
    bool brokenPhoto;
};

// Each row here switches on one case, so a client problem can be traced to one stay. Hatfield's 0,
// 0 in kListings is only a filler for its columns, as noPosition takes both coordinates out again.
const ListingQuirk kListingQuirks[] = {
    {"eastlea-studio", false, true, nullptr, false},
    {"hatfield-room", true, false, nullptr, false},
    {"marlborough-house", false, false, "archived", false},
    {"ascot-room", false, false, nullptr, true},
};

// One post to seed. The entries in likedBy are user keys, turned into ids when the likes are
// stored, and minutesAgo feeds both the creation time and the view count.
struct SeedPost {
    const char *key;
    const char *owner;
    const char *caption;
    int minutesAgo;
    int hue;
    QStringList likedBy;
};

// Posts with a soundtrack: the clip of a sample track that each one plays.
struct SeedSoundtrack {
    const char *post;
    const char *trackId;
    double startSeconds;
    int durationSeconds;
    double volume;
};

// The first column must match a key in kPosts. A post without a row gets no "music" value from
// this table.
const SeedSoundtrack kSoundtracks[] = {
    {"library-sunset", "track-campus-morning", 0, 15, 0.8},
    {"stationery-week", "track-market-day", 2.5, 15, 0.6},
    {"hit-hackathon", "track-library-steps", 4, 20, 1},
};

// Kept newest first, from 35 to 2050 minutes ago, because the posts are appended in this order and
// are not sorted afterwards. The photo diary in seedSampleData starts at 2190 minutes, so a new
// row should stay below that to keep the whole list in time order.
const SeedPost kPosts[] = {
    {"library-sunset", "tendai", "Sunset from the library steps 🌇 exams week starts Monday!", 35, 25,
     {QStringLiteral("rudo"), QStringLiteral("kudzai")}},
    {"new-cottage", "farai", "New cottage ready for the August intake, three places left near HIT.", 90, 200,
     {QStringLiteral("rudo")}},
    {"stationery-week", "nyasha", "Back-to-campus week: 20% off lab books and calculators at the stall.", 180, 55, {}},
    {"laptop-clinic", "kudzai", "Free laptop check-ups at the student centre on Friday from 10:00.", 300, 260,
     {QStringLiteral("tendai"), QStringLiteral("tatenda")}},
    {"braids-friday", "tariro", "Friday slots open for knotless braids. Student prices all month.", 600, 320, {}},
    {"hit-hackathon", "rudo", "Our team made the finals of the campus hackathon! 💻", 900, 170,
     {QStringLiteral("tendai"), QStringLiteral("farai"), QStringLiteral("kudzai")}},
    {"campus-mart", "tatenda", "Fresh bread and airtime every morning from 7:00 at Campus Mart.", 1440, 90, {}},
    {"selborne-garden", "chipo", "The Selborne house garden is in bloom. One place free from next month.", 2000, 120,
     {QStringLiteral("tendai")}},
    // Farai's second post: his page's viewer shows two posts, then their repeats.
    {"cottage-viewing", "farai", "Viewings of the new cottage this Saturday from 9:00. Bring your student card.", 2050, 20, {}},
};

// The body is a QString, unlike the text in the other tables, because one message is the poll
// marker put together at run time.
struct SeedMessage {
    const char *from;
    QString body;
    int minutesAgo;
};

// Sides a and b become members[0] and members[1], and readByA and readByB follow that order and
// not the order of names in the key. In "tendai-tatenda", a is Tatenda, so the 1 and 0 mean that
// Tendai has not read the message.
struct SeedConversation {
    const char *key;
    const char *a;
    const char *b;
    QList<SeedMessage> messages;
    int readByA; // how many of the messages each side has read
    int readByB;
};

} // namespace

// Fills the state in order of dependence: accounts come first because nearly all the rest looks up
// their ids, stays come before the applications that copy from them, and conversations before the
// notice that links to one. Records refer to each other by ids worked out from seed keys, so a
// reference can be built without a search, but a mistyped key gives an id that leads nowhere.
void seedSampleData(SampleContext &context)
{
    SampleState &state = context.state;
    // Read once, so the ages below are measured from the same instant and their differences are
    // exact.
    const qint64 now = context.nowMs();
    // The cast widens before multiplying. An account's age of 90 days is 129,600 minutes, or
    // 7,776,000,000 ms, far more than a 32-bit int can hold.
    const auto ago = [now](int minutes) { return now - qint64(minutes) * 60'000; };
    // Filled by the account loop and only read after it. value() on an unknown key returns an
    // empty string and reports nothing, so a typing error in a table shows up as a record with an
    // empty user id.
    QHash<QString, QString> ids; // seed key → user id

    for (const SeedUser &seed : kUsers) {
        const QString id = stableId(QStringLiteral("user/") + QLatin1String(seed.key));
        ids.insert(QLatin1String(seed.key), id);
        // The institution alone decides this, not the kind text, so Tawanda's "student landlord"
        // row counts as a student and gets a null businessName.
        const bool student = seed.institutionId != nullptr;
        const bool business = seed.businessName != nullptr;
        const bool needsSetup = QLatin1String(seed.kind) == QLatin1String(kNeedsSetup);
        // Describes a verified student or business that has finished setup. Nomsa's row has
        // neither an institution nor a business, so at this point it passes for a business and is
        // corrected in the needsSetup branch.
        QJsonObject account{
            {QStringLiteral("id"), id},
            {QStringLiteral("displayName"), QString::fromUtf8(seed.displayName)},
            {QStringLiteral("username"), QLatin1String(seed.username)},
            {QStringLiteral("email"), QLatin1String(seed.email)},
            {QStringLiteral("phone"), QLatin1String(seed.phone)},
            {QStringLiteral("accountType"), student ? QStringLiteral("student") : QStringLiteral("business")},
            {QStringLiteral("isStudent"), student},
            {QStringLiteral("institutionId"), student ? QJsonValue(QLatin1String(seed.institutionId)) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("businessName"), student ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromUtf8(seed.businessName))},
            {QStringLiteral("activities"), seed.activity ? QJsonArray{QLatin1String(seed.activity)} : QJsonArray()},
            {QStringLiteral("campusIds"), QJsonArray::fromStringList(seed.campusIds)},
            {QStringLiteral("accountSetupRequired"), false},
            {QStringLiteral("accountVerificationRequired"), false},
            {QStringLiteral("accountVerificationStatus"), QStringLiteral("approved")},
            {QStringLiteral("isVerified"), true},
            {QStringLiteral("emailVerified"), true},
            {QStringLiteral("bio"), business ? QString::fromUtf8(seed.businessName) : QStringLiteral("Student")},
            {QStringLiteral("createdAt"), context.isoAt(ago(60 * 24 * 90))},
        };
        // insert() replaces the value already stored under a key, so this has to follow the full
        // account above. It blanks the role and marks the setup as outstanding, while
        // emailVerified stays true.
        if (needsSetup) {
            account.insert(QStringLiteral("accountType"), QJsonValue::Null);
            account.insert(QStringLiteral("isStudent"), false);
            account.insert(QStringLiteral("businessName"), QJsonValue::Null);
            account.insert(QStringLiteral("activities"), QJsonArray());
            account.insert(QStringLiteral("accountSetupRequired"), true);
            account.insert(QStringLiteral("accountVerificationStatus"), QStringLiteral("none"));
            account.insert(QStringLiteral("isVerified"), false);
            account.insert(QStringLiteral("bio"), QString());
        }
        // The picture is labelled with the first word of the display name, "Tendai" for "Tendai
        // Moyo". The table has no hue for people, so a hash of the key supplies one; the hash is
        // unsigned, so the remainder lies between 0 and 359.
        account.insert(QStringLiteral("profileImageUrl"),
                       context.samplePhoto(QStringLiteral("avatar-") + QLatin1String(seed.key),
                                           QString::fromUtf8(seed.displayName).section(QLatin1Char(' '), 0, 0),
                                           int(qHash(QLatin1String(seed.key)) % 360)));
        // Accounts are stored by id, which says nothing of table order, so the ids are also listed
        // in userOrder.
        state.users.insert(id, SampleUser{account, QLatin1String(seed.password), QLatin1String(seed.kind)});
        state.userOrder.append(id);
    }

    int listingAge = 0;
    for (const SeedListing &seed : kListings) {
        const QString id = stableId(QStringLiteral("stay/") + QLatin1String(seed.key));
        const QString ownerId = ids.value(QLatin1String(seed.owner));
        // Reads the account seeded above, which is why the stays come after the users. The name
        // and phone are copied into the listing, so a later change to the account does not reach
        // it.
        const QJsonObject owner = state.users[ownerId].account;
        // Starts from the shared test listing and overwrites the fields that matter here; a field
        // not set below keeps the value it has there.
        QJsonObject listing = test::sampleListing(id);
        QJsonArray images;
        // Three pictures per stay, 35 degrees of hue apart so that they can be told from each
        // other. The remainder wraps the colour circle: Avondale's 320 gives 320, 355 and 30.
        for (int i = 0; i < 3; ++i)
            images.append(context.samplePhoto(QStringLiteral("stay-%1-%2").arg(QLatin1String(seed.key)).arg(i + 1),
                                              QString::fromUtf8(seed.title), (seed.hue + 35 * i) % 360));
        listing.insert(QStringLiteral("ownerId"), ownerId);
        // A student's businessName is JSON null, so isString() fails and the personal name is
        // used. Farai's stays show "Ndlovu Student Homes", Tawanda's shows "Tawanda Phiri".
        listing.insert(QStringLiteral("ownerName"), owner.value(QStringLiteral("businessName")).isString()
                                                        ? owner.value(QStringLiteral("businessName"))
                                                        : owner.value(QStringLiteral("displayName")));
        listing.insert(QStringLiteral("title"), QString::fromUtf8(seed.title));
        listing.insert(QStringLiteral("description"), QString::fromUtf8(seed.description));
        listing.insert(QStringLiteral("propertyType"), QLatin1String(seed.propertyType));
        listing.insert(QStringLiteral("address"), QString::fromUtf8(seed.address));
        listing.insert(QStringLiteral("city"), QLatin1String(seed.city));
        listing.insert(QStringLiteral("institutionId"), QLatin1String(seed.institutionId));
        listing.insert(QStringLiteral("currency"), QStringLiteral("USD"));
        listing.insert(QStringLiteral("monthlyPrice"), seed.monthlyPrice);
        listing.insert(QStringLiteral("studentsNeeded"), seed.studentsNeeded);
        listing.insert(QStringLiteral("latitude"), seed.latitude);
        listing.insert(QStringLiteral("longitude"), seed.longitude);
        listing.insert(QStringLiteral("images"), images);
        listing.insert(QStringLiteral("amenities"), QJsonArray::fromStringList(seed.amenities));
        listing.insert(QStringLiteral("vacancyGender"), QLatin1String(seed.vacancyGender));
        listing.insert(QStringLiteral("studentGenders"), QJsonArray{QLatin1String(seed.vacancyGender)});
        listing.insert(QStringLiteral("contactPhone"), owner.value(QStringLiteral("phone")));
        listing.insert(QStringLiteral("availableFrom"), QStringLiteral("2025-08-01"));
        // Rent of 150 or more carries a fee of 20, and anything lower a fee of 10: the Avondale
        // flat at exactly 150 gets 20, the shared room at 120 gets 10. Applications copy this
        // figure.
        listing.insert(QStringLiteral("bookingFee"), seed.monthlyPrice >= 150 ? 20 : 10);
        // No places left means the stay is let. Only the Avondale flat has 0, so it alone becomes
        // "rented"; a status from the quirk table can still replace this.
        listing.insert(QStringLiteral("status"), seed.studentsNeeded == 0 ? QStringLiteral("rented") : QStringLiteral("active"));
        // The counter goes up after use, so the first row is 3 days old and the next 4.
        listing.insert(QStringLiteral("createdAt"), context.isoAt(ago(60 * 24 * (3 + listingAge++))));
        // Must come after the ordinary fields, since it removes or replaces some of them, and
        // before the append, which stores the finished listing.
        for (const ListingQuirk &quirk : kListingQuirks) {
            // Wrapping both sides compares the text; == on the bare char pointers would compare
            // addresses.
            if (QLatin1String(quirk.key) != QLatin1String(seed.key))
                continue;
            // The keys are removed and not set to 0, because 0, 0 is a real point on the map and a
            // client could not tell it from a known position.
            if (quirk.noPosition) {
                listing.remove(QStringLiteral("latitude"));
                listing.remove(QStringLiteral("longitude"));
            }
            if (quirk.stale)
                listing.insert(QStringLiteral("stale"), true);
            if (quirk.status)
                listing.insert(QStringLiteral("status"), QLatin1String(quirk.status));
            // Replaces the three generated pictures with a single address, so no working photo is
            // left to fall back on.
            if (quirk.brokenPhoto)
                listing.insert(QStringLiteral("images"), QJsonArray{context.mediaUrl(QStringLiteral("stay-photo-gone.jpg"))});
        }
        state.listings.append(listing);
    }

    // Farai lets Chipo's Selborne house on her behalf: it comes with his places, though he does
    // not own it.
    for (QJsonObject &listing : state.listings)
        if (listing.value(QStringLiteral("id")) == stableId(QStringLiteral("stay/selborne-house")))
            listing.insert(QStringLiteral("agentId"), ids.value(QStringLiteral("farai")));

    // Appends the posts in table order. Three of the keys are also used below for the reshares,
    // and library-sunset again in a notice, so renaming a post means changing those places as
    // well.
    for (const SeedPost &seed : kPosts) {
        const QString id = stableId(QStringLiteral("post/") + QLatin1String(seed.key));
        const QString ownerId = ids.value(QLatin1String(seed.owner));
        QJsonObject post = test::samplePost(id);
        // The label is the first four words of the caption, so library-sunset reads "Sunset from
        // the library".
        const QString image = context.samplePhoto(QStringLiteral("post-") + QLatin1String(seed.key),
                                                  QString::fromUtf8(seed.caption).section(QLatin1Char(' '), 0, 3), seed.hue);
        post.insert(QStringLiteral("userId"), ownerId);
        post.insert(QStringLiteral("ownerId"), ownerId);
        post.insert(QStringLiteral("caption"), QString::fromUtf8(seed.caption));
        // The same picture goes under images, imageUrls and imageUrl, so a reader of any of the
        // three finds it. Code that changes one has to keep the others in step.
        post.insert(QStringLiteral("images"), QJsonArray{image});
        post.insert(QStringLiteral("imageUrls"), QJsonArray{image});
        post.insert(QStringLiteral("imageUrl"), image);
        post.insert(QStringLiteral("allowShare"), true);
        post.insert(QStringLiteral("allowReshare"), true);
        // Replaces both lists with four pictures, the first being the one made above. Their hues
        // are 170, 210, 250 and 290; imageUrl is left alone and still names the first.
        if (QLatin1String(seed.key) == QLatin1String("hit-hackathon")) {
            // Several photos: the carousel with its counter, dots and arrows.
            QJsonArray photos{image};
            for (int i = 1; i <= 3; ++i)
                photos.append(context.samplePhoto(QStringLiteral("post-hit-hackathon-%1").arg(i),
                                                  QStringLiteral("Hackathon day %1").arg(i), (seed.hue + 40 * i) % 360));
            post.insert(QStringLiteral("images"), photos);
            post.insert(QStringLiteral("imageUrls"), photos);
        }
        // Comes after the general inserts that allow sharing, since the later insert wins.
        if (QLatin1String(seed.key) == QLatin1String("campus-mart")) {
            // Sharing off: neither the share nor the reshare button shows, not even to the owner.
            post.insert(QStringLiteral("allowShare"), false);
            post.insert(QStringLiteral("allowReshare"), false);
        }
        post.insert(QStringLiteral("commentCount"), 0);
        // Spreads the counts between 12 and 51 without a column for them: 35 minutes gives 47, and
        // 90 minutes gives 12 + 10 = 22.
        post.insert(QStringLiteral("viewCount"), 12 + seed.minutesAgo % 40);
        post.insert(QStringLiteral("createdAt"), context.isoAt(ago(seed.minutesAgo)));
        // Soundtracks are joined to posts by seed key. The clip's start, length and volume are
        // passed on to musicMap as the table gives them.
        for (const SeedSoundtrack &music : kSoundtracks)
            if (QLatin1String(music.post) == QLatin1String(seed.key))
                post.insert(QStringLiteral("music"), context.musicMap(QLatin1String(music.trackId), music.startSeconds,
                                                                      music.durationSeconds, music.volume));
        state.posts.append(post);
        // Likes are held apart from the post, as user ids under the post's id. A post with an
        // empty likedBy gets no entry, because operator[] is reached only inside the loop.
        for (const QString &liker : seed.likedBy)
            state.postLikes[id].insert(ids.value(liker));
    }

    // A long history of one student's posts (her page pages by cursor through a few hundred),
    // older than the posts above. Every seventh is words only; some view counts come as text.
    {
        // All 300 diary posts belong to Rudo, which makes her page long enough to need many cursor
        // steps.
        const QString ownerId = ids.value(QStringLiteral("rudo"));
        // Six pictures are made once and shared by all the diary posts, which saves making one for
        // each. The hues run from 30 to 305 in steps of 55.
        QStringList photos;
        for (int i = 0; i < 6; ++i)
            photos << context.samplePhoto(QStringLiteral("post-diary-%1").arg(i), QStringLiteral("Photo diary %1").arg(i + 1),
                                          (30 + 55 * i) % 360);
        for (int n = 1; n <= 300; ++n) {
            const QString id = stableId(QStringLiteral("post/diary-%1").arg(n));
            QJsonObject post = test::samplePost(id);
            post.insert(QStringLiteral("userId"), ownerId);
            post.insert(QStringLiteral("ownerId"), ownerId);
            post.insert(QStringLiteral("caption"), QStringLiteral("Photo diary, day %1: another evening in the design lab.").arg(n));
            // True for 42 of the 300 posts. The single and list address fields are removed
            // outright, so that nothing set by samplePost can make a post of words only look as if
            // it had a picture.
            if (n % 7 == 0) {
                post.insert(QStringLiteral("images"), QJsonArray{});
                post.remove(QStringLiteral("imageUrl"));
                post.remove(QStringLiteral("imageUrls"));
            } else {
                // The remainder walks through the six pictures in turn: day 1 takes index 1, day 5
                // index 5 and day 6 index 0.
                const QString image = photos[n % photos.size()];
                post.insert(QStringLiteral("images"), QJsonArray{image});
                post.insert(QStringLiteral("imageUrls"), QJsonArray{image});
                post.insert(QStringLiteral("imageUrl"), image);
            }
            post.insert(QStringLiteral("allowShare"), true);
            post.insert(QStringLiteral("allowReshare"), true);
            post.insert(QStringLiteral("commentCount"), 0);
            // Gives varied but repeatable counts from 40 up to at most 2539. Day 1 has 77 views;
            // on day 68 the product 2516 wraps to 16, giving 56.
            const int views = 40 + (n * 37) % 2500;
            // On each eleventh day the count is stored as a string, so day 11 has "447" and not
            // 447, and a client has to read both forms. The QJsonValue wrappers give the two
            // branches one common type.
            post.insert(QStringLiteral("viewCount"), n % 11 == 0 ? QJsonValue(QString::number(views)) : QJsonValue(views));
            // Posts are 90 minutes apart, from 2190 minutes ago for day 1 to 29,100 for day 300.
            // The list therefore goes on getting older after the last row of kPosts.
            post.insert(QStringLiteral("createdAt"), context.isoAt(ago(2100 + n * 90)));
            state.posts.append(post);
        }
    }

    // The first student's own Profile tab: a few more of her posts (one of words only), older
    // than the feed's, and three posts she reshared.
    {
        // Four more posts for Tendai, appended after the diary and dated before it, so that
        // state.posts remains newest first.
        const QString ownerId = ids.value(QStringLiteral("tendai"));
        for (int n = 1; n <= 4; ++n) {
            const QString id = stableId(QStringLiteral("post/tendai-notes-%1").arg(n));
            QJsonObject post = test::samplePost(id);
            post.insert(QStringLiteral("userId"), ownerId);
            post.insert(QStringLiteral("ownerId"), ownerId);
            post.insert(QStringLiteral("caption"), QStringLiteral("Study notes, week %1: the group met in the library.").arg(n));
            // Only the third is words only, and it loses its picture fields as the diary's do.
            if (n == 3) {
                post.insert(QStringLiteral("images"), QJsonArray{});
                post.remove(QStringLiteral("imageUrl"));
                post.remove(QStringLiteral("imageUrls"));
            } else {
                // The hues are 240, 280 and, for the fourth post, 360 wrapped to 0.
                const QString image = context.samplePhoto(QStringLiteral("post-tendai-notes-%1").arg(n), QStringLiteral("Study notes %1").arg(n),
                                                          (200 + 40 * n) % 360);
                post.insert(QStringLiteral("images"), QJsonArray{image});
                post.insert(QStringLiteral("imageUrls"), QJsonArray{image});
                post.insert(QStringLiteral("imageUrl"), image);
            }
            post.insert(QStringLiteral("allowShare"), true);
            post.insert(QStringLiteral("allowReshare"), true);
            post.insert(QStringLiteral("commentCount"), 0);
            post.insert(QStringLiteral("viewCount"), 20 * n);
            // 301 * 90 is one diary step beyond its last post, so the base is 29,190 minutes and
            // the four posts lie 29,250 to 29,430 minutes back. A longer diary needs a larger
            // factor here, or the two runs would overlap.
            post.insert(QStringLiteral("createdAt"), context.isoAt(ago(2100 + 301 * 90 + n * 60)));
            state.posts.append(post);
        }
        // Reshares are stored under the id of the original post, with the ids of those who
        // reshared it. The three posts are by Farai, Rudo and Tariro, and all of them allow
        // resharing, which campus-mart does not.
        for (const char *key : {"new-cottage", "hit-hackathon", "braids-friday"})
            state.postReshares[stableId(QStringLiteral("post/") + QLatin1String(key))].insert(ownerId);
    }

    // A chat poll between two students; its marker is the whole body of a message.
    const QString pollId = stableId(QStringLiteral("poll/study-night"));
    const QString pollMarker = QStringLiteral("[[nestova:poll:%1]]").arg(pollId);

    // Messages within a conversation must run from oldest to newest: the loop below numbers them
    // in this order and takes the last one's time as the conversation's own.
    const QList<SeedConversation> conversations{
        {"tendai-farai", "tendai", "farai",
         {{"tendai", "Hello! Is the garden room in Mount Pleasant still available for August?", 240},
          {"farai", "Hi Tendai, yes it is. Would you like to come and see it this week?", 230},
          {"tendai", "Thursday after 2pm works for me.", 225},
          {"farai", "Thursday at 3pm then. I'll send you the gate code on the day.", 200}},
         4, 3},
        {"tendai-rudo", "tendai", "rudo",
         {{"rudo", "Are you coming to the study group tonight?", 80},
          {"tendai", "Yes! Library or the common room?", 75},
          {"rudo", pollMarker, 70},
          {"rudo", "Vote so we can book it 🙂", 69}},
         2, 4},
        {"rudo-kudzai", "rudo", "kudzai",
         {{"rudo", "My laptop keyboard stopped working, can you fix it before Friday?", 500},
          {"kudzai", "Bring it to the student centre tomorrow at 10, it's usually a quick repair.", 480}},
         2, 2},
        {"tendai-tatenda", "tatenda", "tendai",
         {{"tatenda", "Your order of two lab books is ready for collection at Campus Mart.", 1500}},
         1, 0},
    };
    for (const SeedConversation &seed : conversations) {
        Conversation conversation;
        // Built from the seed key, so the enquiry further down can name
        // "conversation/tendai-farai" without searching for it.
        conversation.id = stableId(QStringLiteral("conversation/") + QLatin1String(seed.key));
        conversation.members = {ids.value(QLatin1String(seed.a)), ids.value(QLatin1String(seed.b))};
        for (const SeedMessage &line : seed.messages) {
            const QString senderId = ids.value(QLatin1String(line.from));
            // The message id is made from the conversation id and the number this message is about
            // to receive. The increment must stay below, where message_sequence is stored, or the
            // id and the number would no longer agree.
            QJsonObject message = test::sampleMessage(stableId(conversation.id + QString::number(conversation.nextSequence)),
                                                      line.body);
            message.insert(QStringLiteral("senderId"), senderId);
            // The sender's name is copied from the account into the message, so the accounts must
            // exist by now.
            message.insert(QStringLiteral("senderUsername"), state.users[senderId].account.value(QStringLiteral("username")));
            message.insert(QStringLiteral("createdAt"), context.isoAt(ago(line.minutesAgo)));
            message.insert(QStringLiteral("message_sequence"), conversation.nextSequence++);
            message.insert(QStringLiteral("reactions"), QJsonArray());
            conversation.messages.append(message);
            // Overwritten on each turn, so it ends as the time of the last message: 200 minutes
            // ago for Tendai and Farai.
            conversation.updatedAtMs = ago(line.minutesAgo);
        }
        // The counts from the table are stored as sequence positions. Tendai stands at 2 of 4 with
        // Rudo, so the poll and the line after it are still unread, while Rudo stands at 4.
        conversation.readSequence.insert(conversation.members[0], seed.readByA);
        conversation.readSequence.insert(conversation.members[1], seed.readByB);
        // Both sides have received all the messages, read or not, so an unread message here is one
        // delivered but not opened.
        conversation.deliveredSequence.insert(conversation.members[0], conversation.messages.size());
        conversation.deliveredSequence.insert(conversation.members[1], conversation.messages.size());
        // Only this conversation contains the marker, so the poll is stored here, where the
        // conversation's id is at hand. Its age of 70 minutes equals that of the message that
        // carries the marker.
        if (QLatin1String(seed.key) == QLatin1String("tendai-rudo")) {
            const QJsonObject poll{{QStringLiteral("question"), QStringLiteral("Where should we study tonight?")},
                                   {QStringLiteral("options"), QJsonArray{QStringLiteral("Library, 2nd floor"), QStringLiteral("Common room")}},
                                   {QStringLiteral("multipleAnswers"), false},
                                   {QStringLiteral("creatorId"), ids.value(QStringLiteral("rudo"))},
                                   {QStringLiteral("conversationId"), conversation.id},
                                   {QStringLiteral("createdAt"), context.isoAt(ago(70))}};
            state.polls.insert(pollId, poll);
            // Votes are kept outside the poll, by poll id and then by voter. The choice is a list
            // of strings even though this poll takes a single answer. Only Rudo has voted, which
            // leaves Tendai's vote open.
            state.pollVotes[pollId].insert(ids.value(QStringLiteral("rudo")), {QStringLiteral("1")});
        }
        state.conversations.append(conversation);
    }

    // Tendai's conversation with Farai began as an enquiry about the garden room.
    state.enquiries.append(QJsonObject{{QStringLiteral("ownerId"), ids.value(QStringLiteral("farai"))},
                                       {QStringLiteral("userId"), ids.value(QStringLiteral("tendai"))},
                                       {QStringLiteral("listingId"), stableId(QStringLiteral("stay/mt-pleasant-garden"))},
                                       {QStringLiteral("listingType"), QStringLiteral("stay")},
                                       {QStringLiteral("conversationId"), stableId(QStringLiteral("conversation/tendai-farai"))}});

    // Applications: one waiting for the landlord, one accepted.
    const auto application = [&](const char *student, const char *listingKey, const char *status, int minutesAgo) {
        // Finds the stay by its worked-out id. If none matches, the listing stays empty and the
        // application is still added without a title, price or provider, so the key must be one
        // from kListings.
        const QString listingId = stableId(QStringLiteral("stay/") + QLatin1String(listingKey));
        QJsonObject listing;
        for (const QJsonObject &l : state.listings)
            if (l.value(QStringLiteral("id")) == listingId)
                listing = l;
        // Title, price and fee are copied as they stand now, so a later change to the stay does
        // not alter the application. The provider is the stay's owner: for the Selborne house that
        // is Chipo, although Farai is its agent. The id joins student and stay, which suits one
        // application for each pair.
        state.applications.append(QJsonObject{
            {QStringLiteral("id"), stableId(QStringLiteral("application/") + QLatin1String(student) + QLatin1String(listingKey))},
            {QStringLiteral("listingId"), listingId},
            {QStringLiteral("listingTitle"), listing.value(QStringLiteral("title"))},
            {QStringLiteral("studentId"), ids.value(QLatin1String(student))},
            {QStringLiteral("providerId"), listing.value(QStringLiteral("ownerId"))},
            {QStringLiteral("status"), QLatin1String(status)},
            {QStringLiteral("message"), QStringLiteral("I would like to apply for this place.")},
            {QStringLiteral("monthlyPrice"), listing.value(QStringLiteral("monthlyPrice"))},
            {QStringLiteral("bookingFee"), listing.value(QStringLiteral("bookingFee"))},
            {QStringLiteral("bookingFeeIncluded"), false},
            {QStringLiteral("createdAt"), context.isoAt(ago(minutesAgo))}});
        // Handed back so that the notices below can use the stay's title and id without another
        // search.
        return listing;
    };
    // Every status on both sides: Farai's stays have applications waiting, accepted and declined
    // (declined for a stay since rented), and Tendai and Rudo have sent some of each (Tendai's
    // declined one is for a stay still open, so it may be sent again). The second stay of the
    // students' list stays free of Tendai's applications: the stay page's walk applies there.
    const QJsonObject garden = application("tendai", "mt-pleasant-garden", "pending", 120);
    // Kept for the notice to Rudo that she was accepted, dated 2900 minutes ago and so 100 minutes
    // after she applied.
    const QJsonObject cottage = application("rudo", "belvedere-cottage", "accepted", 3000);
    application("rudo", "mt-pleasant-shared", "pending", 240);
    application("tendai", "selborne-house", "rejected", 2800);
    application("rudo", "avondale-flat", "rejected", 5000);
    application("tendai", "senga-room", "pending", 900);
    application("rudo", "mkoba-shared", "pending", 600);

    // Follows and ratings.
    const QList<QPair<const char *, const char *>> follows{{"tendai", "rudo"},   {"rudo", "tendai"},  {"tendai", "kudzai"},
                                                           {"rudo", "farai"},    {"farai", "tendai"}, {"nyasha", "tatenda"},
                                                           {"tariro", "chipo"},  {"kudzai", "rudo"}};
    // The set under an id holds the people that user follows, not the followers. Finding someone's
    // followers means looking for their id in the sets of others.
    for (const auto &[from, to] : follows)
        state.follows[ids.value(QLatin1String(from))].insert(ids.value(QLatin1String(to)));
    // Rudo has thousands of followers, so her followers list pages on and on.
    for (int n = 1; n <= 2400; ++n) {
        const QString id = stableId(QStringLiteral("user/crowd-%1").arg(n));
        // Padded with zeros to four digits, so 7 becomes "0007" and sorting the names as text
        // gives the same order as sorting by number.
        const QString number = QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
        // A smaller account than the seeded ones, with no phone, bio or activities. Each one whose
        // number divides by 97 is verified, 24 of the 2400, so the mark turns up here and there in
        // a long list.
        const QJsonObject account{
            {QStringLiteral("id"), id},
            {QStringLiteral("username"), QStringLiteral("fan_") + number},
            {QStringLiteral("displayName"), QStringLiteral("Follower ") + number},
            {QStringLiteral("email"), QStringLiteral("fan_%1@crowd.example").arg(number)},
            {QStringLiteral("accountType"), QStringLiteral("student")},
            {QStringLiteral("isStudent"), true},
            {QStringLiteral("isVerified"), n % 97 == 0},
            {QStringLiteral("accountVerificationStatus"), n % 97 == 0 ? QStringLiteral("approved") : QStringLiteral("none")},
            {QStringLiteral("profileImageUrl"), QJsonValue::Null},
            {QStringLiteral("createdAt"), context.isoAt(ago(60 * 24 * 30))},
        };
        // A password nobody is told: these accounts are never signed in to.
        state.users.insert(id, SampleUser{account, newId(), QString()});
        // The crowd goes into a list of its own and not into userOrder, which keeps thousands of
        // accounts out of the order of the hand-written ones.
        state.followerCrowd.append(id);
        // Together with Tendai and Kudzai from the list above, this brings Rudo to 2402 followers.
        state.follows[id].insert(ids.value(QStringLiteral("rudo")));
    }
    // Ratings, newest first. Farai's run over several pages; Tendai's review of him is hidden
    // by the moderators (he still sees his own rating, and it counts in the summary).
    int ratingAge = 0;
    // Stores one rating for each pair of provider and rater, so a second call for the same pair
    // would replace the first. The age counter is shared by all providers: the first rating is 2
    // days old and each later one 3 days older, which puts Farai's ninth at 26 days and Kudzai's
    // only one at 29.
    const auto rate = [&](const char *provider, const char *rater, int stars, const char *review, bool hidden = false) {
        const QString providerId = ids.value(QLatin1String(provider));
        const QString raterId = ids.value(QLatin1String(rater));
        state.ratings[providerId].insert(raterId, QJsonObject{{QStringLiteral("id"), stableId(providerId + raterId)},
                                                              {QStringLiteral("userId"), raterId},
                                                              {QStringLiteral("stars"), stars},
                                                              {QStringLiteral("review"), QString::fromUtf8(review)},
                                                              {QStringLiteral("hidden"), hidden},
                                                              {QStringLiteral("updatedAt"), context.isoAt(ago(60 * 24 * (2 + 3 * ratingAge++)))}});
    };
    rate("farai", "rudo", 5, "Quick to answer and the cottage was exactly as in the photos.");
    // The one hidden rating. Counted in, Farai has 33 stars from nine ratings, about 3.67 on
    // average, while a reader of the list sees eight reviews.
    rate("farai", "tendai", 4, "Friendly landlord, very close to campus.", true);
    rate("farai", "chipo", 4, "Fair landlord; we share a tenant list and he always pays his part on time.");
    // Stars without words: the review is stored as an empty string and not left out, so a client
    // has to allow for a rating that has no text.
    rate("farai", "tatenda", 3, "");
    rate("farai", "nyasha", 5, "The garden room is lovely and very quiet for studying.");
    rate("farai", "kudzai", 2, "Slow to fix the geyser in June.");
    rate("farai", "tariro", 5, "Deposit returned in full the day I moved out.");
    rate("farai", "tawanda", 4, "Good value for the area.");
    rate("farai", "nomsa", 1, "");
    rate("kudzai", "rudo", 5, "Fixed my keyboard in an hour.");

    // Notifications.
    const auto notice = [&](const char *user, QJsonObject notification, int minutesAgo, bool read) {
        // The id is made from the user's key and the title, so titles must differ within one
        // user's notices. The title has to be in the object already when it is passed in.
        notification.insert(QStringLiteral("id"), stableId(QStringLiteral("notification/") + QLatin1String(user) +
                                                           notification.value(QStringLiteral("title")).toString()));
        notification.insert(QStringLiteral("read"), read);
        // A read notice counts as opened one minute after it arrived: one from 2900 minutes ago
        // has a readAt of 2899 minutes ago. An unread one has an explicit null.
        notification.insert(QStringLiteral("readAt"), read ? QJsonValue(context.isoAt(ago(minutesAgo - 1))) : QJsonValue(QJsonValue::Null));
        notification.insert(QStringLiteral("createdAt"), context.isoAt(ago(minutesAgo)));
        // Appending keeps the order of the calls, not of time; Tendai's list begins with ages of
        // 30, 400 and 10 minutes.
        state.notifications[ids.value(QLatin1String(user))].append(notification);
    };
    // Takes only the id from the listing returned by application(), so the notice points at the
    // stay applied for and not at the application itself.
    const auto applicationData = [&](const QJsonObject &listing) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("application")}, {QStringLiteral("listingId"), listing.value(QStringLiteral("id"))}};
    };
    notice("farai", QJsonObject{{QStringLiteral("type"), QStringLiteral("application")},
                                {QStringLiteral("title"), QStringLiteral("New application")},
                                {QStringLiteral("body"), QStringLiteral("Tendai Moyo applied for ") + garden.value(QStringLiteral("title")).toString()},
                                {QStringLiteral("data"), applicationData(garden)}},
           120, false);
    notice("rudo", QJsonObject{{QStringLiteral("type"), QStringLiteral("application")},
                               {QStringLiteral("title"), QStringLiteral("Application accepted")},
                               {QStringLiteral("body"), cottage.value(QStringLiteral("title"))},
                               {QStringLiteral("data"), applicationData(cottage)}},
           2900, true);
    const QString libraryPost = stableId(QStringLiteral("post/library-sunset"));
    // The target is written both at the top level and inside data, so it can be read from either
    // place. The two copies have to name the same post.
    notice("tendai", QJsonObject{{QStringLiteral("type"), QStringLiteral("social_like")},
                                 {QStringLiteral("title"), QStringLiteral("Rudo Chikore liked your post")},
                                 {QStringLiteral("resource"), QStringLiteral("posts")},
                                 {QStringLiteral("targetId"), libraryPost},
                                 {QStringLiteral("data"), QJsonObject{{QStringLiteral("type"), QStringLiteral("social_like")},
                                                                      {QStringLiteral("resource"), QStringLiteral("posts")},
                                                                      {QStringLiteral("targetId"), libraryPost}}}},
           30, false);
    // The follower's id is also given twice, at the top level and in data. Farai does follow
    // Tendai in the list above, so the notice agrees with the state.
    notice("tendai", QJsonObject{{QStringLiteral("type"), QStringLiteral("user_follow")},
                                 {QStringLiteral("title"), QStringLiteral("Farai Ndlovu started following you")},
                                 {QStringLiteral("userId"), ids.value(QStringLiteral("farai"))},
                                 {QStringLiteral("data"), QJsonObject{{QStringLiteral("type"), QStringLiteral("user_follow")},
                                                                      {QStringLiteral("userId"), ids.value(QStringLiteral("farai"))}}}},
           400, true);

    // A notice for every route of the Activity page.
    QString tendaiChat, tendaiMessage;
    // Takes the first conversation Tendai belongs to, which in the order above is the one with
    // Farai. The emptiness test protects last(), which must not be called on an empty list.
    for (const Conversation &conversation : state.conversations)
        if (tendaiChat.isEmpty() && conversation.members.contains(ids.value(QStringLiteral("tendai"))) &&
            !conversation.messages.isEmpty()) {
            tendaiChat = conversation.id;
            tendaiMessage = conversation.messages.last().value(QStringLiteral("id")).toString();
        }
    // A shorter way to call notice() for types whose target is given in data alone. The texts pass
    // through fromUtf8, so they may hold characters outside Latin-1.
    const auto routed = [&](const char *user, const char *type, const char *title, const char *body, QJsonObject data,
                            int minutesAgo, bool read) {
        notice(user, QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                                 {QStringLiteral("title"), QString::fromUtf8(title)},
                                 {QStringLiteral("body"), QString::fromUtf8(body)},
                                 {QStringLiteral("data"), data}},
               minutesAgo, read);
    };
    // Used twice: as the stay that matches Tendai's alert and as the one Farai is told about.
    const QString shared = stableId(QStringLiteral("stay/mt-pleasant-shared"));
    routed("tendai", "message", "New message", "Rudo: are you still looking for a room?",
           QJsonObject{{QStringLiteral("conversationId"), tendaiChat}, {QStringLiteral("messageId"), tendaiMessage}}, 10, false);
    // The title and rent are typed out here and not read from the listing, so a change to that row
    // of kListings has to be repeated in this text.
    routed("tendai", "stay_alert", "A new stay matches your alert", "Shared room for two near UZ, USD 120 a month",
           QJsonObject{{QStringLiteral("listingId"), shared}}, 45, false);
    routed("tendai", "market_alert", "A new item matches your alert", "LED desk lamp, USD 8, in Harare",
           QJsonObject{{QStringLiteral("listingId"), stableId(QStringLiteral("market/desk-lamp"))}}, 90, true);
    routed("tendai", "campus_activity", "New campus poll", "Which shuttle time works best for the early lectures?",
           QJsonObject{{QStringLiteral("kind"), QStringLiteral("poll")}, {QStringLiteral("activityId"), stableId(QStringLiteral("activity/shuttle"))}},
           150, false);
    routed("tendai", "channel_update", "Sports Desk posted an update", "Fixtures for the inter-hall league are out.",
           QJsonObject{{QStringLiteral("channelId"), stableId(QStringLiteral("channel/sports-desk"))}},
           200, true);
    // Campus News's second seeded prompt (the SpillBox routes number a channel's prompts from 0).
    const QString campusNews = stableId(QStringLiteral("channel/campus-news"));
    routed("tendai", "spillbox", "New SpillBox answers", "New answers in Campus News",
           QJsonObject{{QStringLiteral("channelId"), campusNews},
                       {QStringLiteral("mode"), QStringLiteral("question")},
                       {QStringLiteral("promptId"), stableId(campusNews + QStringLiteral("/prompt/1"))}},
           260, false);
    routed("tendai", "event_reminder", "Event in three days", "Robot football final",
           QJsonObject{{QStringLiteral("eventId"), stableId(QStringLiteral("event/robot-final"))}}, 320, true);
    // Tendai's account carries the verified mark: the notice tells of the decision, not a request
    // to verify.
    routed("tendai", "account_notice", "Your student account is verified", "The verified mark now shows on your profile.",
           QJsonObject{{QStringLiteral("module"), QStringLiteral("verify")}}, 500, false);
    routed("tendai", "booking_reminder", "Booking tomorrow", "Laptop repair with FixIt Laptop Repairs at 10:00",
           QJsonObject{{QStringLiteral("orderId"), stableId(QStringLiteral("order/tendai-laptop"))}}, 700, true);
    // The link uses the id held in garden, but the name of the stay in the text is typed out and
    // must be changed along with its title.
    routed("tendai", "stay_update", "Your application was seen", "Farai Ndlovu opened your application for Garden room in Mount Pleasant",
           QJsonObject{{QStringLiteral("listingId"), garden.value(QStringLiteral("id"))}}, 800, true);
    // Has empty data, so a client finds no target to open and must cope with a notice that is only
    // text.
    routed("tendai", "general", "Welcome to Nestova", "Find a room, sell your books and follow your campus.", QJsonObject(),
           9000, true);
    // The listingType tells the kinds of seller apart: "stay" for a landlord here, "market" for
    // the shop owner's reminder in installRouteNotices.
    routed("farai", "availability_reminder", "Confirm your stays' availability", "Students see stays confirmed this week first.",
           QJsonObject{{QStringLiteral("listingType"), QStringLiteral("stay")}}, 60, false);
    routed("farai", "creator_notice", "Your studio insights are ready", "See how your stays did this month.",
           QJsonObject{{QStringLiteral("module"), QStringLiteral("studio")}}, 1500, true);
    // Dated 240 minutes ago, the same as Rudo's application for this stay, so the notice and the
    // application tell one story.
    routed("farai", "stay_update", "A student asked about your stay", "Rudo Chikore applied for Shared room for two near UZ",
           QJsonObject{{QStringLiteral("listingId"), shared}}, 240, false);
}

} // namespace nestova::sample
