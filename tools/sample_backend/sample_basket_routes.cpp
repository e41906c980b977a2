// The basket: each user's listings grouped by seller and kind, and the order requests made from
// one group. Seeded with a basket of the sample student.
//
// A group carries a `fingerprint` of what it holds; a request names the fingerprint it was made
// from, and one made from a basket that changed since is refused (409). A request repeated with a
// `clientId` the buyer used before is answered with the order made the first time, so a retry
// never makes a second order. A listing that is no longer live stays in the basket as
// unavailable until the buyer removes it; a group holding one cannot be requested.

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <memory>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

// Serves each user's basket over HTTP and turns one group of it into an order. The handlers share
// one BasketState inside the context, which stores bare lines (listing id, quantity, note,
// preferred time); titles, prices and availability are looked up from the market state on each
// read. basketGroups does that join, and both the GET route and the order route use it, so an
// order is checked against the same groups and fingerprints the buyer would be shown. A client
// therefore reads the basket first, then sends a group's fingerprint back with its order request.
const QString kServiceKind = QStringLiteral("service");
const QString kProductKind = QStringLiteral("product");

// Whatever is not in the "services" category counts as a product, including a listing with no
// category at all. The result is half of the group key, so it decides which listings can be
// ordered together.
QString basketKind(const QJsonObject &listing)
{
    return listing.value(QStringLiteral("category")).toString() == QLatin1String("services") ? kServiceKind : kProductKind;
}

// Returns a pointer into the user's stored list, so callers can edit the line in place; it must
// not be kept once lines are added or removed. Looking up a user with no basket leaves an empty
// list behind for them. The add route calls this before appending, which keeps one line per
// listing.
BasketLine *findLine(BasketState &state, const QString &userId, const QString &listingId)
{
    for (BasketLine &line : state.lines[userId])
        if (line.listingId == listingId)
            return &line;
    return nullptr;
}

// The user's basket as GET /marketplace/cart answers it.
QList<QJsonObject> basketGroups(SampleContext &context, BasketState &state, const QString &userId)
{
    // Groups come out in the order their first line was added. The index map finds a group by key,
    // and the fingerprint parts gather under the same key until every line has been read.
    QList<QJsonObject> groups;
    QHash<QString, qsizetype> groupIndex;
    QHash<QString, QStringList> fingerprintParts;
    for (const BasketLine &line : std::as_const(state.lines[userId])) {
        // A line whose listing can't be found is left out of the answer but stays stored, so it
        // takes no part in totals, fingerprints or orders.
        const std::optional<QJsonObject> listing = marketItemOf(context.state, line.listingId);
        if (!listing)
            continue;
        const QString sellerId = listing->value(QStringLiteral("sellerId")).toString();
        const QString kind = basketKind(*listing);
        const QString key = sellerId + QLatin1Char(':') + kind;
        if (!groupIndex.contains(key)) {
            // The size before the append is the position the new group will have. A position is
            // stored instead of a pointer because a later append may move the list's elements.
            groupIndex.insert(key, groups.size());
            groups.append(QJsonObject{
                {QStringLiteral("sellerId"), sellerId},
                {QStringLiteral("sellerUsername"), listing->value(QStringLiteral("sellerUsername"))},
                {QStringLiteral("kind"), kind},
                {QStringLiteral("items"), QJsonArray()},
            });
        }
        // Taken after the append above, since growing the list would invalidate an earlier
        // reference.
        QJsonObject &group = groups[groupIndex.value(key)];
        const bool available = listing->value(QStringLiteral("status")).toString() == QLatin1String("active");
        QJsonObject item{
            {QStringLiteral("listingId"), line.listingId},
            {QStringLiteral("sellerId"), sellerId},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("title"), listing->value(QStringLiteral("title"))},
            {QStringLiteral("images"), listing->value(QStringLiteral("images"))},
            {QStringLiteral("price"), listing->value(QStringLiteral("price"))},
            {QStringLiteral("pricingType"), listing->value(QStringLiteral("pricingType"))},
            {QStringLiteral("quantity"), line.quantity},
            {QStringLiteral("note"), line.note},
            {QStringLiteral("preferredAt"), line.preferredAt.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(line.preferredAt)},
            {QStringLiteral("available"), available},
        };
        // Each kind carries its own extra field: a service says how it is delivered, a product how
        // many are in stock.
        if (kind == kServiceKind)
            item.insert(QStringLiteral("serviceDelivery"), listing->value(QStringLiteral("serviceDelivery")));
        else
            item.insert(QStringLiteral("stockQuantity"), listing->value(QStringLiteral("stockQuantity")));
        if (listing->contains(QStringLiteral("storeName")))
            item.insert(QStringLiteral("storeName"), listing->value(QStringLiteral("storeName")));
        // toArray() hands back a separate array, so the item reaches the group only once the array
        // is inserted again.
        QJsonArray items = group.value(QStringLiteral("items")).toArray();
        items.append(item);
        group.insert(QStringLiteral("items"), items);
        // Records what makes a request stale: the line's quantity, note and preferred time, plus
        // the listing's price and availability. Title and images are left out, so renaming a
        // listing doesn't invalidate a request. Parts are joined in basket order, so a different
        // order of the same lines gives a different fingerprint.
        fingerprintParts[key] << QStringLiteral("%1|%2|%3|%4|%5|%6")
                                     .arg(line.listingId)
                                     .arg(line.quantity)
                                     .arg(listing->value(QStringLiteral("price")).toDouble())
                                     .arg(line.note, line.preferredAt)
                                     .arg(available);
    }
    // Second pass, once each group is complete. The key must be rebuilt in exactly the form used
    // above, seller id, colon, kind, or the fingerprint parts would not be found.
    for (QJsonObject &group : groups) {
        const QString key = group.value(QStringLiteral("sellerId")).toString() + QLatin1Char(':') +
                            group.value(QStringLiteral("kind")).toString();
        double subtotal = 0;
        bool quote = false;
        bool hourly = false;
        bool from = false;
        for (const QJsonValue &value : group.value(QStringLiteral("items")).toArray()) {
            const QJsonObject item = value.toObject();
            const QString type = item.value(QStringLiteral("pricingType")).toString();
            // The flags are set before availability is looked at, so an unavailable quote item
            // still marks its group as needing a quote, although it adds nothing to the subtotal.
            quote = quote || type == QLatin1String("quote");
            hourly = hourly || type == QLatin1String("hourly");
            from = from || type == QLatin1String("from");
            // Quote items have no fixed price to add. An hourly item counts as a single hour
            // whatever its quantity, and the rest multiply: price 4.5 with quantity 2 adds 9,
            // while an hourly price of 10 adds 10. With "from" prices in the sum, the result is a
            // lower bound, hence the name minimumSubtotal.
            if (type != QLatin1String("quote") && item.value(QStringLiteral("available")).toBool())
                subtotal += item.value(QStringLiteral("price")).toDouble() *
                            (type == QLatin1String("hourly") ? 1 : item.value(QStringLiteral("quantity")).toInt());
        }
        // Rounding to cents removes floating-point residue: three items at 0.1 sum to slightly
        // more than 0.3, become 30 after scaling and rounding, and are sent as 0.3. A "from" price
        // also requires a quote, though hasQuote stays false for it.
        group.insert(QStringLiteral("totals"), QJsonObject{{QStringLiteral("minimumSubtotal"), std::round(subtotal * 100) / 100},
                                                           {QStringLiteral("hasQuote"), quote},
                                                           {QStringLiteral("hasHourly"), hourly},
                                                           {QStringLiteral("requiresQuote"), quote || from}});
        // The first 24 of the hash's 64 hex digits are kept. The client is expected to return the
        // text unchanged, as the order route compares it for equality.
        group.insert(QStringLiteral("fingerprint"),
                     QString::fromLatin1(QCryptographicHash::hash(fingerprintParts.value(key).join(QLatin1Char('\n')).toUtf8(),
                                                                  QCryptographicHash::Sha256)
                                             .toHex()
                                             .left(24)));
    }
    return groups;
}

// Buyer and listing are seed names, not ids; installBasketRoutes turns them into ids through
// stableId, with the prefixes "user/" and "market/".
struct SeedLine {
    const char *buyer;
    const char *listing;
    int quantity;
    const char *note;
    int preferredInHours; // 0: none
};

const SeedLine kSeedLines[] = {
    {"tendai", "usb-c-charger", 1, "", 0},
    {"tendai", "cooking-oil", 2, "", 0},
    {"tendai", "laptop-repair", 1, "The battery no longer holds a charge.", 50},
    {"tendai", "tutoring-maths", 1, "", 0},
    {"tendai", "braids", 1, "Medium length, please.", 0},
};

} // namespace

// Seeds the basket and registers its routes. The handlers keep a reference to the context and a
// pointer into its state, so the context must outlive them and its state must stay in place.
// Seeding appends without looking for existing lines, so a second call on the same context would
// duplicate them.
void installBasketRoutes(SampleContext &context)
{
    BasketState *basket = &context.state.basket;
    for (const SeedLine &seed : kSeedLines) {
        const QString buyer = stableId(QStringLiteral("user/") + QLatin1String(seed.buyer));
        BasketLine line{stableId(QStringLiteral("market/") + QLatin1String(seed.listing)), seed.quantity, QLatin1String(seed.note), QString()};
        if (seed.preferredInHours) {
            // On the hour, so that the time reads as a plain appointment.
            const qint64 at = (context.nowMs() / 3'600'000 + seed.preferredInHours) * 3'600'000;
            line.preferredAt = context.isoAt(at);
        }
        basket->lines[buyer].append(line);
    }

    context.on("GET", QStringLiteral("/marketplace/cart"), [&context, basket](const RecordedRequest &, const QString &userId) {
        QJsonArray groups;
        for (const QJsonObject &group : basketGroups(context, *basket, userId))
            groups.append(group);
        return ok(QJsonObject{{QStringLiteral("groups"), groups}});
    });

    // Adding a listing again raises its quantity by one (a service stays at one), up to its stock.
    context.on("POST", QStringLiteral("/marketplace/cart/*"), [&context, basket](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        const std::optional<QJsonObject> listing = marketItemOf(context.state, id);
        if (!listing)
            return notFound(QStringLiteral("This listing"));
        if (listing->value(QStringLiteral("sellerId")).toString() == userId)
            return forbidden(QStringLiteral("You cannot add your own listing to your basket."));
        if (listing->value(QStringLiteral("status")) != QLatin1String("active"))
            return conflict(QStringLiteral("This listing is no longer available."));
        BasketLine *line = findLine(*basket, userId, id);
        // A missing or zero stock reads as 0 here, which means no stock limit. With a stock of 3,
        // the third add succeeds and the fourth is refused with 409.
        const qint64 stock = listing->value(QStringLiteral("stockQuantity")).toInteger();
        if (basketKind(*listing) == kProductKind && stock > 0 && line && line->quantity >= stock)
            return conflict(QStringLiteral("Only %1 available.").arg(stock));
        // The pointer is fetched again after the append so that the answer below can read the
        // quantity from the stored line. A product already at 99 and a service already in the
        // basket are left unchanged, and still answered with success.
        if (!line) {
            basket->lines[userId].append(BasketLine{id, 1, QString(), QString()});
            line = &basket->lines[userId].last();
        } else if (basketKind(*listing) == kProductKind && line->quantity < 99) {
            line->quantity += 1;
        }
        return ok(QJsonObject{{QStringLiteral("quantity"), line->quantity}});
    });

    context.on("PUT", QStringLiteral("/marketplace/cart/*"), [&context, basket](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        // The line is edited in place through this pointer, which holds because nothing below adds
        // or removes lines.
        BasketLine *line = findLine(*basket, userId, segment(request, 0));
        if (!line)
            return notFound(QStringLiteral("This basket item"));
        const std::optional<QJsonObject> listing = marketItemOf(context.state, line->listingId);
        // If the listing can't be found, the line is treated as a product without a stock limit,
        // so its quantity and note can still be changed.
        const bool service = listing && basketKind(*listing) == kServiceKind;
        FieldCheck check(*body);
        const std::optional<qint64> quantity = check.wholeNumber(QStringLiteral("quantity"), 1, 99, false);
        // Any quantity is refused for a service, even 1, so a client must leave the field out when
        // it edits a booking's note or time.
        if (quantity && service)
            check.refuse(QStringLiteral("quantity"), QStringLiteral("A service is booked once."));
        const qint64 stock = listing ? listing->value(QStringLiteral("stockQuantity")).toInteger() : 0;
        if (quantity && !service && stock > 0 && *quantity > stock)
            check.refuse(QStringLiteral("quantity"), QStringLiteral("Only %1 available.").arg(stock));
        // An unset optional means the field was not sent, while an empty string means it should be
        // cleared; the two must stay distinct. The length limit applies to the text before
        // trimming.
        std::optional<QString> note;
        const QJsonValue noteValue = body->value(QStringLiteral("note"));
        if (!noteValue.isUndefined()) {
            if (!noteValue.isString())
                check.malformed(QStringLiteral("note"), QStringLiteral("Invalid input: expected string"));
            else if (noteValue.toString().size() > 1000)
                check.malformed(QStringLiteral("note"), QStringLiteral("Too big: expected string to have <=1000 characters"));
            else
                note = noteValue.toString().trimmed();
        }
        std::optional<QString> preferredAt;
        const QJsonValue preferred = body->value(QStringLiteral("preferredAt"));
        if (!preferred.isUndefined()) {
            if (preferred.isNull()) {
                // An explicit null clears the stored time. It is accepted for products too, as
                // only setting a time is limited to services.
                preferredAt = QString();
            } else {
                const QDateTime at = QDateTime::fromString(preferred.toString(), Qt::ISODateWithMs);
                if (!preferred.isString() || !at.isValid())
                    check.malformed(QStringLiteral("preferredAt"), QStringLiteral("Invalid datetime"));
                else if (!service)
                    check.refuse(QStringLiteral("preferredAt"), QStringLiteral("Only a service takes a preferred time."));
                else
                    preferredAt = at.toUTC().toString(Qt::ISODateWithMs);
            }
        }
        if (check.ok() && !quantity && !note && !preferredAt)
            check.malformed(QStringLiteral("quantity"), QStringLiteral("Nothing to change"));
        // Nothing has been written up to here, so a request with one bad field changes none of the
        // others.
        if (!check.ok())
            return check.failure();
        if (quantity)
            line->quantity = int(*quantity);
        if (note)
            line->note = *note;
        if (preferredAt)
            line->preferredAt = *preferredAt;
        return ok();
    });

    context.on("DELETE", QStringLiteral("/marketplace/cart/*"), [basket](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        // Deleting a listing that isn't in the basket is also answered with success, so a repeated
        // delete does no harm.
        basket->lines[userId].removeIf([&id](const BasketLine &line) { return line.listingId == id; });
        return ok();
    });

    context.on("POST", QStringLiteral("/marketplace/orders"), [&context, basket](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> clientId = check.text(QStringLiteral("clientId"), 8, 100);
        const std::optional<QString> sellerId = check.text(QStringLiteral("sellerId"), 1, 100);
        const std::optional<QString> kind = check.text(QStringLiteral("kind"), 1, 20);
        if (kind && *kind != kProductKind && *kind != kServiceKind)
            check.malformed(QStringLiteral("kind"), QStringLiteral("Invalid option: expected one of \"product\"|\"service\""));
        const std::optional<QString> fingerprint = check.text(QStringLiteral("fingerprint"), 1, 200);
        const std::optional<QString> fulfilment = check.text(QStringLiteral("fulfilment"), 1, 20);
        if (fulfilment && *fulfilment != QLatin1String("arrange") && *fulfilment != QLatin1String("collection") &&
            *fulfilment != QLatin1String("delivery"))
            check.malformed(QStringLiteral("fulfilment"),
                            QStringLiteral("Invalid option: expected one of \"arrange\"|\"collection\"|\"delivery\""));
        const std::optional<QString> note = check.text(QStringLiteral("note"), 0, 1000, false);
        // The required fields hold values past this point, which the dereferences below depend on.
        if (!check.ok())
            return check.failure();
        // A retry of a request the server already took: the same order.
        const QString clientKey = userId + QLatin1Char('/') + *clientId;
        // This must come before the basket is read: the first request removed its lines, so a
        // retry would otherwise find no group and get 404. The key starts with the user id, so two
        // buyers may use the same clientId. A retry is answered with 200, the first request with
        // 201.
        if (basket->ordersByClientId.contains(clientKey))
            return ok(QJsonObject{{QStringLiteral("order"), basket->ordersByClientId.value(clientKey)}});

        const bool service = *kind == kServiceKind;
        // Refuses both mismatches: a service with collection or delivery, and a product with
        // "arrange".
        if (service != (*fulfilment == QLatin1String("arrange")))
            check.refuse(QStringLiteral("fulfilment"), service ? QStringLiteral("A booking is arranged with the provider.")
                                                               : QStringLiteral("Choose collection or delivery."));
        QJsonObject location;
        if (*fulfilment == QLatin1String("delivery")) {
            const QJsonValue given = body->value(QStringLiteral("deliveryLocation"));
            if (!given.isObject()) {
                check.malformed(QStringLiteral("deliveryLocation"), QStringLiteral("Invalid input: expected object"));
            } else {
                FieldCheck place(given.toObject());
                const std::optional<QString> address = place.text(QStringLiteral("address"), 3, 500);
                const std::optional<QString> directions = place.text(QStringLiteral("directions"), 0, 500, false);
                const std::optional<double> latitude = place.number(QStringLiteral("latitude"), -90, 90, false);
                const std::optional<double> longitude = place.number(QStringLiteral("longitude"), -180, 180, false);
                // Coordinates are optional but come as a pair, so checking latitude alone is
                // enough when the location is filled in below.
                if (latitude.has_value() != longitude.has_value())
                    place.refuse(QStringLiteral("longitude"), QStringLiteral("Give both coordinates of the pin."));
                if (!place.ok())
                    return place.failure();
                location.insert(QStringLiteral("address"), *address);
                location.insert(QStringLiteral("directions"), directions.value_or(QString()));
                if (latitude) {
                    location.insert(QStringLiteral("latitude"), *latitude);
                    location.insert(QStringLiteral("longitude"), *longitude);
                }
            }
        }
        if (!check.ok())
            return check.failure();

        // Groups are built afresh from the current listings, so a seller's changes since the buyer
        // last looked show up in the fingerprint comparison. The pointer below refers into this
        // list, which therefore has to live until the order is built.
        const QList<QJsonObject> groups = basketGroups(context, *basket, userId);
        const QJsonObject *group = nullptr;
        for (const QJsonObject &candidate : groups)
            if (candidate.value(QStringLiteral("sellerId")) == *sellerId && candidate.value(QStringLiteral("kind")) == *kind)
                group = &candidate;
        if (!group)
            return notFound(QStringLiteral("This part of your basket"));
        if (group->value(QStringLiteral("fingerprint")).toString() != *fingerprint)
            return conflict(QStringLiteral("Your basket changed. Review it and send the request again."));
        QJsonArray items;
        QStringList listingIds;
        for (const QJsonValue &value : group->value(QStringLiteral("items")).toArray()) {
            const QJsonObject item = value.toObject();
            // Availability is part of the fingerprint, so an outdated request was already refused
            // above. This catches a buyer who sends the current fingerprint of a group that holds
            // an unavailable item.
            if (!item.value(QStringLiteral("available")).toBool())
                return conflict(QStringLiteral("Remove the unavailable items before requesting."));
            listingIds << item.value(QStringLiteral("listingId")).toString();
            // The order keeps its own copy of title, price, quantity and note as they are now,
            // separate from the listing. Availability is dropped because it describes the basket,
            // not the order.
            QJsonObject copy = item;
            copy.remove(QStringLiteral("available"));
            items.append(copy);
        }
        const QString buyerName = context.state.users.value(userId).account.value(QStringLiteral("username")).toString();
        QJsonObject order{
            {QStringLiteral("id"), newId()},
            {QStringLiteral("version"), 1},
            {QStringLiteral("kind"), *kind},
            {QStringLiteral("status"), QStringLiteral("pending")},
            {QStringLiteral("buyerId"), userId},
            {QStringLiteral("sellerId"), *sellerId},
            {QStringLiteral("buyerUsername"), buyerName},
            {QStringLiteral("sellerUsername"), group->value(QStringLiteral("sellerUsername"))},
            {QStringLiteral("items"), items},
            {QStringLiteral("totals"), group->value(QStringLiteral("totals"))},
            {QStringLiteral("finalAmount"), QJsonValue(QJsonValue::Null)},
            {QStringLiteral("fulfilment"), *fulfilment},
            {QStringLiteral("scheduledAt"), QJsonValue(QJsonValue::Null)},
            {QStringLiteral("messagePending"), false},
            {QStringLiteral("lastActorId"), userId},
            {QStringLiteral("createdAt"), context.isoNow()},
        };
        if (note && !note->isEmpty())
            order.insert(QStringLiteral("note"), *note);
        if (!location.isEmpty())
            order.insert(QStringLiteral("deliveryLocation"), location);
        // State changes begin here, after the last refusal, so a rejected request leaves both
        // basket and orders as they were.
        addMarketOrder(context.state, order);
        basket->ordersByClientId.insert(clientKey, order);
        // Takes out just the lines that went into the order; the user's other groups stay, as do
        // lines whose listing could not be found.
        basket->lines[userId].removeIf([&listingIds](const BasketLine &line) { return listingIds.contains(line.listingId); });
        qInfo().noquote() << "sample backend: order request" << order.value(QStringLiteral("id")).toString() << "from" << buyerName
                          << "by" << *fulfilment;
        context.notify(*sellerId, QJsonObject{{QStringLiteral("type"), QStringLiteral("market_order")},
                                              {QStringLiteral("title"), service ? QStringLiteral("New booking request")
                                                                                : QStringLiteral("New order request")},
                                              {QStringLiteral("body"), QStringLiteral("@") + buyerName + QStringLiteral(" sent you a request.")},
                                              {QStringLiteral("orderId"), order.value(QStringLiteral("id"))}});
        return ok(QJsonObject{{QStringLiteral("order"), order}}, 201);
    });
}

} // namespace nestova::sample
