// Stays: browsing, saving, the provider's listings with their photos, and applications.

#include <QImage>
#include <QUrlQuery>

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

// Reply key shared by the handlers that answer with one stay: detail, status change, create and
// edit. Clients read the stay from the same place after each of these, so the key must stay the
// same in all four.
const QString kListingKey = QStringLiteral("listing");

// Either sign is enough: "accommodation" among the account's activities, or the account type
// "landlord". Only creating a stay asks this; the handlers that change an existing stay compare
// ownerId instead, so an account that loses both signs can still manage what it already listed.
bool isProvider(const QJsonObject &account)
{
    return account.value(QStringLiteral("activities")).toArray().contains(QStringLiteral("accommodation")) ||
           account.value(QStringLiteral("accountType")) == QLatin1String("landlord");
}

// Builds "room_1" to "room_10". readListingFields relies on this form twice: its length limits of
// 6 and 7 fit exactly these strings, and it reads the room's capacity from the digits after the
// five characters of "room_". A new kind of name needs both places changed.
QStringList propertyTypes()
{
    QStringList types;
    for (int n = 1; n <= 10; ++n)
        types << QStringLiteral("room_%1").arg(n);
    return types;
}

// Scans the list and returns a pointer into state.listings itself, so writing through it changes
// the stored stay. Null means no stay has this id. Don't keep the pointer across an insertion into
// or removal from the list, since that can move or destroy what it points to.
QJsonObject *findListing(SampleState &state, const QString &id)
{
    for (QJsonObject &listing : state.listings)
        if (listing.value(QStringLiteral("id")) == id)
            return &listing;
    return nullptr;
}

// Adds the viewer's own "saved" flag to a listing on its way out. The listing is taken by value so
// that the flag lands in the copy; stored listings are shared by all viewers and must not carry
// one viewer's flag. A viewer who has saved nothing gets an empty set from value(), hence false.
QJsonObject forViewer(const SampleState &state, QJsonObject listing, const QString &viewerId)
{
    listing.insert(QStringLiteral("saved"), state.savedListings.value(viewerId).contains(listing.value(QStringLiteral("id")).toString()));
    return listing;
}

// The counterpart of findListing for applications, with the same rules: null when the id is
// unknown, otherwise a pointer into state.applications that must not outlive a change to the list.
QJsonObject *findApplication(SampleState &state, const QString &id)
{
    for (QJsonObject &application : state.applications)
        if (application.value(QStringLiteral("id")) == id)
            return &application;
    return nullptr;
}

// A number outside the range is pulled to the nearest limit, while text that is missing, not a
// number or too big for an int gives the fallback. With fallback 20 and range 1 to 50, "500" gives
// 50, "0" gives 1 and "abc" gives 20. The fallback itself is not clamped, so it has to lie within
// the range.
int queryInt(const RecordedRequest &request, const QString &key, int fallback, int min, int max)
{
    bool ok = false;
    const int value = request.queryValue(key).toInt(&ok);
    return ok ? std::clamp(value, min, max) : fallback;
}

// Each filter that is present must match, and an absent or empty one lets the listing through. The
// listing's status is not looked at here; that is left to the predicate each route hands to page.
bool matchesFilters(const QJsonObject &listing, const RecordedRequest &request)
{
    const QString search = request.queryValue(QStringLiteral("search")).trimmed();
    if (!search.isEmpty()) {
        // The three texts are joined with spaces and searched as one, so the search has to appear
        // as one unbroken piece, in any letter case. "garden room" does not match a text that only
        // says "room with garden".
        const QString haystack = listing.value(QStringLiteral("title")).toString() + QLatin1Char(' ') +
                                 listing.value(QStringLiteral("description")).toString() + QLatin1Char(' ') +
                                 listing.value(QStringLiteral("address")).toString();
        if (!haystack.contains(search, Qt::CaseInsensitive))
            return false;
    }
    // These four compare the whole value without regard to case: "harare" finds "Harare", but
    // "har" does not. A listing that lacks the field reads as an empty string and so fails a
    // filter that is set.
    for (const char *key : {"city", "institutionId", "currency", "propertyType"}) {
        const QString wanted = request.queryValue(QLatin1String(key));
        if (!wanted.isEmpty() && listing.value(QLatin1String(key)).toString().compare(wanted, Qt::CaseInsensitive) != 0)
            return false;
    }
    // A provider's places: the listings they own and those they let on an owner's behalf.
    const QString providerId = request.queryValue(QStringLiteral("providerId"));
    if (!providerId.isEmpty() && listing.value(QStringLiteral("ownerId")) != providerId &&
        listing.value(QStringLiteral("agentId")) != providerId)
        return false;
    // A limit that does not parse as a number counts as no limit. The comparison includes the
    // limit itself: with maxPrice=150 a stay at 150 is kept and one at 150.5 is dropped. A stay
    // without a price reads as 0 and passes.
    bool hasMax = false;
    const double maxPrice = request.queryValue(QStringLiteral("maxPrice")).toDouble(&hasMax);
    return !hasMax || listing.value(QStringLiteral("monthlyPrice")).toDouble() <= maxPrice;
}

// The listing fields of a create (all required) or an edit (only those sent), checked and
// written into `listing`.
void readListingFields(SampleContext &context, FieldCheck &check, const QJsonObject &body, QJsonObject &listing, bool create)
{
    // A field counts as required only on a create, because of `required && create`. On an edit a
    // field that was left out yields no value, and the listing keeps what it had.
    auto text = [&](const char *key, int min, int max, bool required) {
        if (const std::optional<QString> value = check.text(QLatin1String(key), min, max, required && create))
            listing.insert(QLatin1String(key), *value);
    };
    text("title", 5, 180, true);
    text("description", 0, 2000, false);
    text("address", 3, 255, true);
    text("city", 2, 80, true);
    text("currency", 3, 3, true);
    text("availableFrom", 10, 10, false);
    text("contactPhone", 7, 32, false);
    // Explicit nulls clear what the listing had.
    for (const char *key : {"vacancyGender", "availableFrom"})
        if (body.value(QLatin1String(key)).isNull())
            listing.remove(QLatin1String(key));
    // The length check only bounds the text; the list of options decides. A value outside it is
    // reported and not written, so the listing keeps its earlier value.
    if (const auto vacancy = check.text(QStringLiteral("vacancyGender"), 1, 20, false)) {
        if (QStringList{QStringLiteral("male"), QStringLiteral("female"), QStringLiteral("either")}.contains(*vacancy))
            listing.insert(QStringLiteral("vacancyGender"), *vacancy);
        else
            check.malformed(QStringLiteral("vacancyGender"), QStringLiteral("Invalid option: expected one of \"male\"|\"female\"|\"either\""));
    }
    if (const auto type = check.text(QStringLiteral("propertyType"), 6, 7, create)) {
        if (propertyTypes().contains(*type))
            listing.insert(QStringLiteral("propertyType"), *type);
        else
            check.malformed(QStringLiteral("propertyType"), QStringLiteral("Invalid option: expected one of \"room_1\"|…|\"room_10\""));
    }
    // The id has to be one the context knows, as the institutionId filter in matchesFilters
    // compares against what is stored here.
    if (const auto id = check.text(QStringLiteral("institutionId"), 1, 80, create)) {
        if (context.institutionIds.contains(*id))
            listing.insert(QStringLiteral("institutionId"), *id);
        else
            check.refuse(QStringLiteral("institutionId"), QStringLiteral("Choose an institution from the list."));
    }
    // The same rule as the text helper: required only on a create, and written only when a value
    // within the limits came in. Values are stored as JSON numbers.
    auto number = [&](const char *key, double min, double max, bool required) {
        if (const std::optional<double> value = check.number(QLatin1String(key), min, max, required && create))
            listing.insert(QLatin1String(key), *value);
    };
    number("monthlyPrice", 0.01, 1000000, true);
    number("bookingFee", 0, 1000000, false);
    number("studentsNeeded", 0, 50, false);
    number("latitude", -90, 90, false);
    number("longitude", -180, 180, false);
    if (const auto included = check.boolean(QStringLiteral("bookingFeeIncluded"), false))
        listing.insert(QStringLiteral("bookingFeeIncluded"), *included);
    const QStringList facilities{QStringLiteral("wifi"),         QStringLiteral("gas_cooking"), QStringLiteral("electric_cooking"),
                                 QStringLiteral("solar_backup"), QStringLiteral("chairs_desks"), QStringLiteral("cupboards"),
                                 QStringLiteral("borehole_water")};
    if (const auto list = check.textList(QStringLiteral("amenities"), facilities, false))
        listing.insert(QStringLiteral("amenities"), QJsonArray::fromStringList(*list));
    if (const auto list = check.textList(QStringLiteral("studentGenders"), {QStringLiteral("male"), QStringLiteral("female")}, false))
        listing.insert(QStringLiteral("studentGenders"), QJsonArray::fromStringList(*list));
    // The size check reads the merged listing, not the body, so an edit that sends only one of the
    // two fields is checked against the stored other one. For "room_2", mid(5) is "2", so 3 places
    // are refused and 2 are accepted. With no studentsNeeded, toInt gives -1, which is below every
    // room size and passes.
    const QString type = listing.value(QStringLiteral("propertyType")).toString();
    const int places = listing.value(QStringLiteral("studentsNeeded")).toInt(-1);
    if (type.startsWith(QLatin1String("room_")) && places > type.mid(5).toInt())
        check.refuse(QStringLiteral("studentsNeeded"), QStringLiteral("A room for %1 cannot need %2 students.").arg(type.mid(5)).arg(places));

    // The photos: on a create, the uploads; on an edit, the kept photos and then the new uploads.
    QJsonArray images;
    if (!create) {
        // An edit that sends retainedPhotoUrls replaces the old photo list with the kept ones, in
        // the order sent, which is also how photos get reordered or dropped. Each URL must already
        // belong to this listing, so the field cannot bring in other addresses. The index in the
        // error key points to the entry at fault.
        if (const auto retained = check.textList(QStringLiteral("retainedPhotoUrls"), {}, false)) {
            const QJsonArray current = listing.value(QStringLiteral("images")).toArray();
            for (int i = 0; i < retained->size(); ++i) {
                if (current.contains(retained->at(i)))
                    images.append(retained->at(i));
                else
                    check.refuse(QStringLiteral("retainedPhotoUrls.%1").arg(i), QStringLiteral("This photo is no longer part of the listing."));
            }
        } else {
            // An edit that does not mention its photos keeps them all. Without this branch,
            // changing just the price would empty the list and be refused further down.
            images = listing.value(QStringLiteral("images")).toArray();
        }
    }
    // New photos are sent as upload ids, and the upload route's id-to-URL map turns them into
    // addresses. They go after the kept photos: one kept photo and two uploads give a list of
    // three with the kept one first.
    if (const auto photoIds = check.textList(QStringLiteral("photoIds"), {}, create)) {
        for (int i = 0; i < photoIds->size(); ++i) {
            // value() gives an empty string for an id that was never uploaded or has been removed.
            // The empty entry is still appended after the refusal; it does no harm because the
            // caller drops the listing on failure, and it keeps the "at least one photo" message
            // below from appearing as well.
            const QString url = context.state.uploadedPhotos.value(photoIds->at(i));
            if (url.isEmpty())
                check.refuse(QStringLiteral("photoIds.%1").arg(i), QStringLiteral("This photo was not uploaded. Add it again."));
            images.append(url);
        }
        if (create && photoIds->isEmpty())
            check.malformed(QStringLiteral("photoIds"), QStringLiteral("Too small: expected array to have >=1 items"));
    }
    // Runs after both sources are merged, so an edit may drop all old photos as long as it brings
    // a new one. Creates have their own check above.
    if (!create && images.isEmpty())
        check.refuse(QStringLiteral("photoIds"), QStringLiteral("Add at least one photo of the place."));
    listing.insert(QStringLiteral("images"), images);
}

// A provider cannot list two stays under one title.
void refuseRepeatedTitle(const SampleState &state, FieldCheck &check, const QJsonObject &listing, const QString &ownerId)
{
    const QString title = listing.value(QStringLiteral("title")).toString();
    for (const QJsonObject &other : state.listings)
        if (other.value(QStringLiteral("ownerId")) == ownerId && other.value(QStringLiteral("id")) != listing.value(QStringLiteral("id")) &&
            other.value(QStringLiteral("title")).toString().compare(title, Qt::CaseInsensitive) == 0)
            check.refuse(QStringLiteral("title"), QStringLiteral("You already have a listing with this title."));
}

// Builds the reply form of an application from a copy of the stored record, adding the people, the
// viewer's side and the stay's present details. The stored record stays small, and later changes
// to the stay or to a user's name show up the next time it is viewed.
QJsonObject applicationView(SampleContext &context, QJsonObject application, const QString &viewerId)
{
    const QString studentId = application.value(QStringLiteral("studentId")).toString();
    application.insert(QStringLiteral("student"), context.publicUser(studentId));
    application.insert(QStringLiteral("provider"), context.publicUser(application.value(QStringLiteral("providerId")).toString()));
    // The same application is "sent" to the student who made it and "received" to anyone else, in
    // practice the provider, since the handlers here show an application only to those two.
    application.insert(QStringLiteral("direction"),
                       application.value(QStringLiteral("studentId")) == viewerId ? QStringLiteral("sent") : QStringLiteral("received"));
    // The applicant, the owner and the stay as it is now; the prices stay those recorded when the
    // student applied.
    application.insert(QStringLiteral("ownerId"), application.value(QStringLiteral("providerId")));
    if (const SampleUser *student = context.user(studentId)) {
        application.insert(QStringLiteral("studentName"), student->account.value(QStringLiteral("displayName")));
        application.insert(QStringLiteral("studentPhone"), student->account.value(QStringLiteral("phone")));
    }
    // When the stay has been deleted this block is skipped: the reply then has no listingStatus,
    // and its listingTitle remains the one recorded when the student applied. Fields the stay
    // lacks are left out, so a missing studentsNeeded does not turn into a null.
    if (const QJsonObject *listing = findListing(context.state, application.value(QStringLiteral("listingId")).toString())) {
        for (const char *key : {"address", "city", "propertyType", "studentGenders", "vacancyGender", "studentsNeeded",
                                "latitude", "longitude"}) {
            const QString name = QLatin1String(key);
            if (listing->contains(name))
                application.insert(name, listing->value(name));
        }
        application.insert(QStringLiteral("listingTitle"), listing->value(QStringLiteral("title")));
        application.insert(QStringLiteral("listingStatus"), listing->value(QStringLiteral("status")));
    }
    return application;
}

} // namespace

// Registers the handlers for stays, applications and the provider's dashboard. Each one receives
// the request and the caller's user id, looks the record up, checks ownership, then validates, and
// only then writes to the shared state. The handlers keep references to `context` and its state,
// so `context` has to outlive them.
void installStayRoutes(SampleContext &context)
{
    SampleState &state = context.state;

    // The common tail of the three list routes: `include` picks the route's listings,
    // matchesFilters applies the query, and one page of the result is returned. It is a local
    // object, so handlers capture it by value; a reference would dangle once this function
    // returns.
    const auto page = [&state](const RecordedRequest &request, const QString &viewerId,
                               const std::function<bool(const QJsonObject &)> &include) {
        const int pageNumber = queryInt(request, QStringLiteral("page"), 1, 1, 10000);
        const int limit = queryInt(request, QStringLiteral("limit"), 20, 1, 50);
        // Pointers are collected so that only the listings on the requested page get copied by
        // forViewer. They stay valid because nothing changes state.listings before the page is
        // built. The order is that of the list, where new stays are put at the front.
        QList<const QJsonObject *> matching;
        for (const QJsonObject &listing : state.listings)
            if (include(listing) && matchesFilters(listing, request))
                matching.append(&listing);
        // The namespace prefix is needed because the local int pageNumber hides the function of
        // that name. The total below counts all matches, not just those on this page.
        const PageSpan span = sample::pageNumber(matching.size(), pageNumber, limit);
        QJsonArray listings;
        for (qsizetype i = span.begin; i < span.end; ++i)
            listings.append(forViewer(state, *matching[i], viewerId));
        return ok(QJsonObject{{QStringLiteral("listings"), listings},
                              {QStringLiteral("page"), pageNumber},
                              {QStringLiteral("total"), int(matching.size())},
                              {QStringLiteral("hasMore"), span.hasMore}});
    };

    context.on("GET", QStringLiteral("/accommodation"), [page, &state](const RecordedRequest &request, const QString &userId) {
        // A provider's pages hold every status (the profile shows the active ones it owns).
        const bool ofProvider = !request.queryValue(QStringLiteral("providerId")).isEmpty();
        const QString search = request.queryValue(QStringLiteral("search")).trimmed();
        const QString maxPrice = request.queryValue(QStringLiteral("maxPrice"));
        // A search or a rent limit, as the walks wait for it: "stays search of tendai for garden up to 150".
        if (!search.isEmpty() || !maxPrice.isEmpty())
            qInfo().noquote() << "sample backend: stays search of" << state.users.value(userId).account.value(QStringLiteral("username")).toString()
                              << "for" << (search.isEmpty() ? QStringLiteral("any place") : search)
                                              + (maxPrice.isEmpty() ? QString() : QStringLiteral(" up to ") + maxPrice);
        // Without a providerId only active stays are listed. With one, this test lets everything
        // through and matchesFilters does the narrowing to that provider.
        return page(request, userId, [ofProvider](const QJsonObject &listing) {
            return ofProvider || listing.value(QStringLiteral("status")) == QLatin1String("active");
        });
    });

    context.on("GET", QStringLiteral("/accommodation/*"), [&state](const RecordedRequest &request, const QString &userId) {
        const QJsonObject *listing = findListing(state, segment(request, 0));
        // An archived stay is reported as not found to everyone but its owner, who can still open
        // it, for instance to make it active again. A rented stay remains visible to all.
        if (!listing || (listing->value(QStringLiteral("status")) == QLatin1String("archived") &&
                         listing->value(QStringLiteral("ownerId")) != userId))
            return notFound(QStringLiteral("This stay"));
        return ok(QJsonObject{{kListingKey, forViewer(state, *listing, userId)}});
    });
    context.on("GET", QStringLiteral("/accommodation/saved"), [page, &state](const RecordedRequest &request, const QString &userId) {
        // The set is copied once and then held by the predicate, so it is not looked up again for
        // each listing. Walking the listings instead of the saved ids means an id whose stay was
        // deleted simply matches nothing, and the order is that of the listings, not of saving.
        const QSet<QString> saved = state.savedListings.value(userId);
        return page(request, userId, [saved](const QJsonObject &listing) {
            return saved.contains(listing.value(QStringLiteral("id")).toString()) &&
                   listing.value(QStringLiteral("status")) != QLatin1String("archived");
        });
    });
    context.on("GET", QStringLiteral("/accommodation/mine"), [page](const RecordedRequest &request, const QString &userId) {
        // All statuses are included, so the owner also finds rented and archived stays here. Only
        // ownerId counts; stays the user merely lets as an agent are not listed.
        return page(request, userId, [userId](const QJsonObject &listing) { return listing.value(QStringLiteral("ownerId")) == userId; });
    });

    context.on("PATCH", QStringLiteral("/accommodation/*/status"), [&state](const RecordedRequest &request, const QString &userId) {
        QJsonObject *listing = findListing(state, segment(request, 1));
        if (!listing)
            return notFound(QStringLiteral("This stay"));
        if (listing->value(QStringLiteral("ownerId")) != userId)
            return forbidden(QStringLiteral("Only the owner can change this stay."));
        // A body that is missing or is not an object is treated as an empty one, so the field
        // check deals with it instead of a separate bad-body reply.
        FieldCheck check(objectBody(request).value_or(QJsonObject()));
        const QString status = check.text(QStringLiteral("status"), 1, 20).value_or(QString());
        // The option check runs only if the text check passed, so a wrong status is reported once.
        // Nothing is written to the stay until both have passed.
        if (check.ok() && status != QLatin1String("active") && status != QLatin1String("rented") && status != QLatin1String("archived"))
            check.malformed(QStringLiteral("status"), QStringLiteral("Invalid option: expected one of \"active\"|\"rented\"|\"archived\""));
        if (!check.ok())
            return check.failure();
        // Going back to "active" does not restore the places that "rented" set to 0. Until the
        // owner edits studentsNeeded, accepting an application answers that no space is left.
        listing->insert(QStringLiteral("status"), status);
        // A rented stay has no space left; the owner edits the spaces when it opens again.
        if (status == QLatin1String("rented"))
            listing->insert(QStringLiteral("studentsNeeded"), 0);
        return ok(QJsonObject{{kListingKey, forViewer(state, *listing, userId)}});
    });

    // PUT saves and DELETE forgets, and both share one handler body. `method` is captured by value
    // since the loop variable is gone by the time a request arrives. As the ids form a set,
    // repeating either request changes nothing and still succeeds.
    for (const QByteArray &method : {QByteArray("PUT"), QByteArray("DELETE")}) {
        context.on(method, QStringLiteral("/accommodation/*/saved"), [&state, method](const RecordedRequest &request, const QString &userId) {
            const QString id = segment(request, 1);
            if (!findListing(state, id))
                return notFound(QStringLiteral("This stay"));
            if (method == "PUT")
                state.savedListings[userId].insert(id);
            else
                state.savedListings[userId].remove(id);
            return ok();
        });
    }

    context.on("GET", QStringLiteral("/accommodation/*/contact"), [&context, &state](const RecordedRequest &request, const QString &) {
        const QJsonObject *listing = findListing(state, segment(request, 1));
        if (!listing)
            return notFound(QStringLiteral("This stay"));
        const QString ownerId = listing->value(QStringLiteral("ownerId")).toString();
        // value() returns a copy, or a default user if the owner is unknown, so the reply then has
        // empty owner fields rather than failing.
        const QJsonObject owner = state.users.value(ownerId).account;
        // A phone given for this stay takes precedence over the one on the owner's account, which
        // is used only when the stay has none.
        const QString phone = listing->value(QStringLiteral("contactPhone")).toString();
        return ok(QJsonObject{{QStringLiteral("contact"),
                               QJsonObject{{QStringLiteral("userId"), ownerId},
                                           {QStringLiteral("displayName"), owner.value(QStringLiteral("displayName"))},
                                           {QStringLiteral("email"), owner.value(QStringLiteral("email"))},
                                           {QStringLiteral("phone"), phone.isEmpty() ? owner.value(QStringLiteral("phone")) : QJsonValue(phone)},
                                           {QStringLiteral("user"), context.publicUser(ownerId)}}}});
    });

    context.on("DELETE", QStringLiteral("/accommodation/*"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        const QJsonObject *listing = findListing(state, id);
        if (!listing)
            return notFound(QStringLiteral("This stay"));
        if (listing->value(QStringLiteral("ownerId")) != userId)
            return forbidden(QStringLiteral("Only the owner can delete this stay."));
        // After this line `listing` points to a removed entry and must not be used. Applications
        // for the stay are kept; applicationView and the dashboard both cope with a missing stay
        // by using the recorded title.
        state.listings.removeIf([&id](const QJsonObject &l) { return l.value(QStringLiteral("id")) == id; });
        return ok();
    });

    context.on("POST", QStringLiteral("/accommodation"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        // Checked before the fields, so someone who may not list stays gets that answer instead of
        // a list of field errors.
        if (!isProvider(state.users[userId].account))
            return forbidden(QStringLiteral("Turn on accommodation in your business profile to list stays."));
        FieldCheck check(*body);
        // The typical listing gives the shape; what the request leaves out is empty, not sample.
        QJsonObject listing = test::sampleListing(newId());
        for (const char *key : {"availableFrom", "contactPhone", "vacancyGender", "studentsNeeded", "latitude", "longitude"})
            listing.remove(QLatin1String(key));
        // These resets must come before readListingFields. It writes only the fields that were
        // sent, so a reset placed after it would wipe the user's input, and without one an omitted
        // field would keep the template's value.
        listing.insert(QStringLiteral("amenities"), QJsonArray());
        listing.insert(QStringLiteral("studentGenders"), QJsonArray());
        listing.insert(QStringLiteral("bookingFee"), 0);
        listing.insert(QStringLiteral("bookingFeeIncluded"), false);
        listing.insert(QStringLiteral("description"), QString());
        readListingFields(context, check, *body, listing, true);
        // The owner is passed separately because the new listing does not get its own ownerId
        // until the checks have passed.
        refuseRepeatedTitle(state, check, listing, userId);
        if (!check.ok())
            return check.failure();
        // Owner, status and creation time are set by the server after the checks. Until prepend,
        // the stay exists only in this handler, so a refused create leaves the state untouched.
        // Adding at the front makes the newest stay come first in the list routes.
        listing.insert(QStringLiteral("ownerId"), userId);
        listing.insert(QStringLiteral("ownerName"), state.users[userId].account.value(QStringLiteral("displayName")));
        listing.insert(QStringLiteral("status"), QStringLiteral("active"));
        listing.insert(QStringLiteral("createdAt"), context.isoNow());
        state.listings.prepend(listing);
        return ok(QJsonObject{{kListingKey, forViewer(state, listing, userId)}}, 201);
    });

    context.on("PUT", QStringLiteral("/accommodation/*"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        QJsonObject *listing = findListing(state, segment(request, 0));
        if (!listing)
            return notFound(QStringLiteral("This stay"));
        if (listing->value(QStringLiteral("ownerId")) != userId)
            return forbidden(QStringLiteral("Only the owner can edit this stay."));
        FieldCheck check(*body);
        // The edit works on a copy, and the stored stay is replaced only after all checks pass.
        // Writing through `listing` directly would leave a half-applied edit behind when a later
        // field is refused.
        QJsonObject edited = *listing;
        // The places are changed against the number the editor started from.
        const QJsonValue expected = body->value(QStringLiteral("expectedStudentsNeeded"));
        // Guards against overwriting a change made meanwhile. If the editor opened with 3 places
        // and an accepted application has since made it 2, an expected 3 no longer matches and the
        // edit is refused. Leaving the key out skips the check, and null matches a stay that has
        // no number.
        if (!expected.isUndefined() && expected != listing->value(QStringLiteral("studentsNeeded")) &&
            !(expected.isNull() && !listing->contains(QStringLiteral("studentsNeeded"))))
            check.refuse(QStringLiteral("studentsNeeded"),
                         QStringLiteral("The number of places changed while you were editing. Check it and save again."));
        readListingFields(context, check, *body, edited, false);
        refuseRepeatedTitle(state, check, edited, userId);
        if (!check.ok())
            return check.failure();
        *listing = edited;
        return ok(QJsonObject{{kListingKey, forViewer(state, edited, userId)}});
    });

    context.on("POST", QStringLiteral("/accommodation/photos"), [&context, &state](const RecordedRequest &request, const QString &) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        // The image is decoded only to test that it can be read; what gets stored is the received
        // bytes, not a re-encoded picture. An empty or missing "data" gives no bytes and takes the
        // same refusal.
        const QByteArray bytes = QByteArray::fromBase64(body->value(QStringLiteral("data")).toString().toLatin1());
        FieldCheck check(*body);
        if (bytes.isEmpty() || QImage::fromData(bytes).isNull())
            check.refuse(QStringLiteral("data"), QStringLiteral("This photo could not be read. Choose another photo."));
        if (!check.ok())
            return check.failure();
        const QString id = newId();
        const QString name = QStringLiteral("stay-upload-%1.jpg").arg(id);
        // Two records are kept: the bytes under the file name, and the id with its URL. The client
        // sends the id back in photoIds, and readListingFields resolves it through the second
        // record, so an upload belongs to no stay until a create or edit names it.
        state.photos.insert(name, Photo{bytes, "image/jpeg"});
        state.uploadedPhotos.insert(id, context.mediaUrl(name));
        return ok(QJsonObject{{QStringLiteral("photo"), QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("url"), context.mediaUrl(name)}}}}, 201);
    });
    context.on("DELETE", QStringLiteral("/accommodation/photos/*"), [&state](const RecordedRequest &request, const QString &) {
        // Forgets only the id, so it can no longer be used in photoIds. The stored bytes stay, and
        // a listing that already took the URL keeps its photo, because the URL was copied into it.
        // An unknown id also succeeds.
        state.uploadedPhotos.remove(segment(request, 0));
        return ok();
    });

    // ---- Applications ----

    context.on("POST", QStringLiteral("/accommodation/*/applications"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString listingId = segment(request, 1);
        const QJsonObject *listing = findListing(state, listingId);
        // Rented and archived stays answer as if they did not exist, so new applications can reach
        // only active ones.
        if (!listing || listing->value(QStringLiteral("status")) != QLatin1String("active"))
            return notFound(QStringLiteral("This stay"));
        const QString providerId = listing->value(QStringLiteral("ownerId")).toString();
        if (providerId == userId)
            return forbidden(QStringLiteral("You cannot apply for your own stay."));
        const QJsonObject body = objectBody(request).value_or(QJsonObject());
        FieldCheck check(body);
        const std::optional<QString> message = check.text(QStringLiteral("message"), 1, 1000);
        const bool reapply = check.boolean(QStringLiteral("reapply"), false).value_or(false);
        if (!check.ok())
            return check.failure();
        // All earlier applications by this student for this stay are examined, since there may be
        // several after reapplying. A pending or accepted one always blocks. A rejected one blocks
        // only when the request does not set reapply, so a rejected and a later pending one
        // together still give a conflict.
        for (const QJsonObject &earlier : state.applications) {
            if (earlier.value(QStringLiteral("listingId")) != listingId || earlier.value(QStringLiteral("studentId")) != userId)
                continue;
            const QString status = earlier.value(QStringLiteral("status")).toString();
            if (status == QLatin1String("pending") || status == QLatin1String("accepted") || !reapply)
                return conflict(QStringLiteral("You have already applied for this place."));
        }
        // The title and prices are copied from the stay at this moment. applicationView refreshes
        // the title but not the prices, so the student keeps seeing the terms applied for even if
        // the rent changes. Dereferencing `message` relies on the check.ok() return above.
        const QJsonObject application{{QStringLiteral("id"), newId()},
                                      {QStringLiteral("listingId"), listingId},
                                      {QStringLiteral("listingTitle"), listing->value(QStringLiteral("title"))},
                                      {QStringLiteral("studentId"), userId},
                                      {QStringLiteral("providerId"), providerId},
                                      {QStringLiteral("status"), QStringLiteral("pending")},
                                      {QStringLiteral("message"), *message},
                                      {QStringLiteral("monthlyPrice"), listing->value(QStringLiteral("monthlyPrice"))},
                                      {QStringLiteral("bookingFee"), listing->value(QStringLiteral("bookingFee"))},
                                      {QStringLiteral("bookingFeeIncluded"), listing->value(QStringLiteral("bookingFeeIncluded")).toBool(false)},
                                      {QStringLiteral("createdAt"), context.isoNow()}};
        state.applications.prepend(application);
        const QString studentName = state.users[userId].account.value(QStringLiteral("displayName")).toString();
        // The provider gets both a notification to read and an event carrying the application's
        // id. They are sent after the application is stored, so a client that reacts by fetching
        // the list will find it.
        context.notify(providerId, QJsonObject{{QStringLiteral("type"), QStringLiteral("application")},
                                               {QStringLiteral("title"), QStringLiteral("New application")},
                                               {QStringLiteral("body"), studentName + QStringLiteral(" applied for ") +
                                                                            listing->value(QStringLiteral("title")).toString()},
                                               {QStringLiteral("data"), QJsonObject{{QStringLiteral("type"), QStringLiteral("application")},
                                                                                    {QStringLiteral("listingId"), listingId},
                                                                                    {QStringLiteral("applicationId"), application.value(QStringLiteral("id"))}}}});
        context.push(providerId, QStringLiteral("application.updated"), QJsonObject{{QStringLiteral("applicationId"), application.value(QStringLiteral("id"))}});
        return ok(QJsonObject{{QStringLiteral("application"), applicationView(context, application, userId)}}, 201);
    });

    context.on("GET", QStringLiteral("/accommodation/applications"), [&context, &state](const RecordedRequest &, const QString &userId) {
        QJsonArray list;
        // One list serves both roles: applications the user made and those received for their
        // stays. The "direction" set by applicationView tells them apart. New ones are put at the
        // front, so the newest come first.
        for (const QJsonObject &application : state.applications)
            if (application.value(QStringLiteral("studentId")) == userId || application.value(QStringLiteral("providerId")) == userId)
                list.append(applicationView(context, application, userId));
        return ok(QJsonObject{{QStringLiteral("applications"), list}});
    });

    context.on("GET", QStringLiteral("/accommodation/applications/pending-count"), [&state](const RecordedRequest &, const QString &userId) {
        int count = 0;
        // Each comparison result is added as 0 or 1. The condition is the same as for the
        // dashboard's pending list, and the two should be changed together so that their figures
        // agree.
        for (const QJsonObject &application : state.applications)
            count += application.value(QStringLiteral("providerId")) == userId &&
                     application.value(QStringLiteral("status")) == QLatin1String("pending");
        return ok(QJsonObject{{QStringLiteral("count"), count}});
    });

    context.on("PATCH", QStringLiteral("/accommodation/applications/*"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        QJsonObject *application = findApplication(state, segment(request, 0));
        if (!application)
            return notFound(QStringLiteral("This application"));
        if (application->value(QStringLiteral("providerId")) != userId)
            return forbidden(QStringLiteral("Only the stay's provider can decide this application."));
        FieldCheck check(objectBody(request).value_or(QJsonObject()));
        const QString status = check.text(QStringLiteral("status"), 1, 20).value_or(QString());
        if (check.ok() && status != QLatin1String("accepted") && status != QLatin1String("rejected"))
            check.malformed(QStringLiteral("status"), QStringLiteral("Invalid option: expected one of \"accepted\"|\"rejected\""));
        if (!check.ok())
            return check.failure();
        // A decision is final: only a pending application can move to accepted or rejected. This
        // also stops a second accept from taking another space for the same student.
        if (application->value(QStringLiteral("status")) != QLatin1String("pending"))
            return conflict(QStringLiteral("This application has already been decided."));
        // This may be null when the stay has been deleted. Rejecting still works then; accepting
        // does not, as the check below requires a stay with space.
        QJsonObject *listing = findListing(state, application->value(QStringLiteral("listingId")).toString());
        // The id is copied out because it is needed for the fresh lookup after the loop below.
        const QString applicationId = application->value(QStringLiteral("id")).toString();
        QStringList declined; // application ids declined because the last space went
        if (status == QLatin1String("accepted")) {
            // Accepting reserves a space; the last one marks the stay rented and declines the rest.
            const int spaces = listing ? listing->value(QStringLiteral("studentsNeeded")).toInt() : 0;
            // Returns before anything is written, so the application stays pending and can be
            // accepted once the owner has raised the number. A stay with no studentsNeeded reads
            // as 0 and is refused too.
            if (!listing || spaces < 1)
                return conflict(QStringLiteral("This stay has no open space left. Edit its available spaces first."));
            listing->insert(QStringLiteral("studentsNeeded"), spaces - 1);
            // With 2 spaces, accepting leaves 1 and the other applications stay pending. With 1,
            // accepting leaves 0, so the stay becomes rented and each other pending application
            // for it is rejected. The accepted one is skipped by its id, as it is still marked
            // pending at this point.
            if (spaces - 1 == 0) {
                listing->insert(QStringLiteral("status"), QStringLiteral("rented"));
                for (QJsonObject &other : state.applications)
                    if (other.value(QStringLiteral("listingId")) == application->value(QStringLiteral("listingId")) &&
                        other.value(QStringLiteral("id")).toString() != applicationId &&
                        other.value(QStringLiteral("status")) == QLatin1String("pending")) {
                        other.insert(QStringLiteral("status"), QStringLiteral("rejected"));
                        other.insert(QStringLiteral("decidedAt"), context.isoNow());
                        // Only the ids are collected here; the students are told after the loop,
                        // when all the changes are in place.
                        declined << other.value(QStringLiteral("id")).toString();
                    }
            }
        }
        // Looked up again because mutable iteration over a shared Qt list can make it copy its
        // storage, which would leave the earlier pointer aimed at the old data. Nothing has been
        // removed since the first lookup, so the result is not null.
        application = findApplication(state, applicationId);
        application->insert(QStringLiteral("status"), status);
        application->insert(QStringLiteral("decidedAt"), context.isoNow());
        // One line per decision, such as "sample backend: decision of tendai on application 42:
        // accepted". The colon is joined to the id because qInfo puts a space between separate
        // items.
        qInfo().noquote() << "sample backend: decision of" << state.users.value(userId).account.value(QStringLiteral("username")).toString()
                          << "on application" << applicationId + QLatin1Char(':') << status;
        // Messages go out only after the state is final, so a student who reloads at once sees the
        // rejection. The title shown is the one recorded on the application, so the stay need not
        // be looked up.
        for (const QString &otherId : declined) {
            const QJsonObject *other = findApplication(state, otherId);
            const QString otherStudent = other->value(QStringLiteral("studentId")).toString();
            context.notify(otherStudent, QJsonObject{{QStringLiteral("type"), QStringLiteral("application")},
                                                     {QStringLiteral("title"), QStringLiteral("Application declined")},
                                                     {QStringLiteral("body"), other->value(QStringLiteral("listingTitle"))},
                                                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("type"), QStringLiteral("application")},
                                                                                          {QStringLiteral("listingId"), other->value(QStringLiteral("listingId"))},
                                                                                          {QStringLiteral("applicationId"), otherId}}}});
            context.push(otherStudent, QStringLiteral("application.updated"),
                         QJsonObject{{QStringLiteral("applicationId"), otherId}, {QStringLiteral("status"), QStringLiteral("rejected")}});
        }
        // The student who was decided on gets a notification and an event. The provider made the
        // decision and gets only the event.
        const QString studentId = application->value(QStringLiteral("studentId")).toString();
        const QString title = application->value(QStringLiteral("listingTitle")).toString();
        context.notify(studentId, QJsonObject{{QStringLiteral("type"), QStringLiteral("application")},
                                              {QStringLiteral("title"), status == QLatin1String("accepted") ? QStringLiteral("Application accepted")
                                                                                                            : QStringLiteral("Application declined")},
                                              {QStringLiteral("body"), title},
                                              {QStringLiteral("data"), QJsonObject{{QStringLiteral("type"), QStringLiteral("application")},
                                                                                   {QStringLiteral("listingId"), application->value(QStringLiteral("listingId"))},
                                                                                   {QStringLiteral("applicationId"), application->value(QStringLiteral("id"))}}}});
        const QJsonObject event{{QStringLiteral("applicationId"), application->value(QStringLiteral("id"))}, {QStringLiteral("status"), status}};
        context.push(studentId, QStringLiteral("application.updated"), event);
        context.push(userId, QStringLiteral("application.updated"), event);
        return ok(QJsonObject{{QStringLiteral("application"), applicationView(context, *application, userId)}});
    });

    context.on("DELETE", QStringLiteral("/accommodation/applications/*"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        const QJsonObject *application = findApplication(state, id);
        if (!application)
            return notFound(QStringLiteral("This application"));
        // Either side may remove an application, whatever its status. Only the record goes:
        // removing an accepted one does not give the stay its space back.
        if (application->value(QStringLiteral("studentId")) != userId && application->value(QStringLiteral("providerId")) != userId)
            return forbidden(QStringLiteral("This application is not yours."));
        state.applications.removeIf([&id](const QJsonObject &a) { return a.value(QStringLiteral("id")) == id; });
        return ok();
    });

    // The provider's stays dashboard: figures, the provider's stays, the pending applications
    // and the enquiries about the stays.
    context.on("GET", QStringLiteral("/provider/dashboard"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString type = request.queryValue(QStringLiteral("type"));
        // Leaving the type out means the same as "stay". The field check is built on an empty
        // object merely to produce the usual error reply for a query parameter.
        if (!type.isEmpty() && type != QLatin1String("stay")) {
            FieldCheck check(QJsonObject{});
            check.malformed(QStringLiteral("type"), QStringLiteral("Invalid option: expected one of \"stay\""));
            return check.failure();
        }
        QJsonArray listings;
        int active = 0;
        int stale = 0;
        // as_const keeps the loop from detaching a shared Qt list, which would copy it just to
        // read it.
        for (const QJsonObject &listing : std::as_const(state.listings)) {
            if (listing.value(QStringLiteral("ownerId")) != userId)
                continue;
            const bool isActive = listing.value(QStringLiteral("status")) == QLatin1String("active");
            const bool isStale = listing.value(QStringLiteral("stale")).toBool();
            active += isActive;
            // Only active stays count as stale in the totals, while each row reports its own flag.
            // A rented stay marked stale shows true in its row but does not raise the figure.
            stale += isActive && isStale;
            QJsonObject row{{QStringLiteral("id"), listing.value(QStringLiteral("id"))},
                            {QStringLiteral("type"), QStringLiteral("stay")},
                            {QStringLiteral("title"), listing.value(QStringLiteral("title"))},
                            {QStringLiteral("city"), listing.value(QStringLiteral("city"))},
                            {QStringLiteral("status"), listing.value(QStringLiteral("status"))},
                            {QStringLiteral("stale"), isStale}};
            // Left out when the stay has no number, so that an unknown count of places differs
            // from 0.
            if (listing.contains(QStringLiteral("studentsNeeded")))
                row.insert(QStringLiteral("studentsNeeded"), listing.value(QStringLiteral("studentsNeeded")));
            listings.append(row);
        }
        QJsonArray applications;
        for (const QJsonObject &application : std::as_const(state.applications)) {
            if (application.value(QStringLiteral("providerId")) != userId ||
                application.value(QStringLiteral("status")) != QLatin1String("pending"))
                continue;
            const QJsonObject student = context.publicUser(application.value(QStringLiteral("studentId")).toString());
            // The present title is preferred, and the one recorded on the application is used if
            // the stay has been deleted.
            const QJsonObject *listing = findListing(state, application.value(QStringLiteral("listingId")).toString());
            applications.append(QJsonObject{
                {QStringLiteral("id"), application.value(QStringLiteral("id"))},
                {QStringLiteral("username"), student.value(QStringLiteral("username"))},
                {QStringLiteral("title"), listing ? listing->value(QStringLiteral("title")) : application.value(QStringLiteral("listingTitle"))},
                {QStringLiteral("listingId"), application.value(QStringLiteral("listingId"))}});
        }
        QJsonArray enquiries;
        // Walked from the back, so the entry nearest the end of the stored list comes first in the
        // reply.
        for (auto it = state.enquiries.crbegin(); it != state.enquiries.crend(); ++it) {
            if (it->value(QStringLiteral("ownerId")) != userId)
                continue;
            const QJsonObject asker = context.publicUser(it->value(QStringLiteral("userId")).toString());
            enquiries.append(QJsonObject{{QStringLiteral("username"), asker.value(QStringLiteral("username"))},
                                         {QStringLiteral("listingId"), it->value(QStringLiteral("listingId"))},
                                         {QStringLiteral("listingType"), it->value(QStringLiteral("listingType"))},
                                         {QStringLiteral("conversationId"), it->value(QStringLiteral("conversationId"))}});
        }
        // The pending total is the size of the list sent with it, so the two cannot disagree.
        return ok(QJsonObject{{QStringLiteral("scope"), QStringLiteral("stay")},
                              {QStringLiteral("totals"), QJsonObject{{QStringLiteral("pendingApplications"), applications.size()},
                                                                     {QStringLiteral("activeListings"), active},
                                                                     {QStringLiteral("staleListings"), stale}}},
                              {QStringLiteral("listings"), listings},
                              {QStringLiteral("applications"), applications},
                              {QStringLiteral("enquiries"), enquiries}});
    });

    // The owner confirms that an active stay is still available; reminders stop for 30 days.
    context.on("PUT", QStringLiteral("/provider/listings/stay/*/availability"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        // The checks run in order: unknown id, then wrong owner, then wrong status. Someone else's
        // stay is thus refused as forbidden whatever its status, and a rented or archived one is
        // refused even for its owner.
        for (QJsonObject &listing : state.listings) {
            if (listing.value(QStringLiteral("id")) != id)
                continue;
            if (listing.value(QStringLiteral("ownerId")) != userId)
                return forbidden(QStringLiteral("Only the owner can confirm this stay."));
            if (listing.value(QStringLiteral("status")) != QLatin1String("active"))
                return conflict(QStringLiteral("Only an active stay can be confirmed."));
            // Clearing the flag takes the stay out of the dashboard's stale figure at once, while
            // its status remains active.
            listing.insert(QStringLiteral("stale"), false);
            listing.insert(QStringLiteral("availabilityConfirmedAt"), context.isoNow());
            return ok(QJsonObject{{QStringLiteral("confirmedAt"), context.isoNow()}});
        }
        return notFound(QStringLiteral("This stay"));
    });
}

} // namespace nestova::sample
