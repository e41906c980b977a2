// Orders and bookings: one buyer's request to one seller. Seeded with a student's requests to
// the sample shop and the sample service provider in every status.
//
// Every order carries a whole-number `version` that rises with each change; a status change that
// names an older version answers 409. The seller confirms, marks ready or completed and cancels;
// the buyer may only cancel a pending or confirmed request (else 403).

#include <QDateTime>
#include <QDebug>
#include <QTimeZone>
#include <memory>

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

// The name under which the routes for a single order wrap it in their replies; the list route uses
// its own plural key instead.
const QString kOrderKey = QStringLiteral("order");
// The list filter and PATCH both test against this list, so a word outside it is a malformed
// field. Being listed does not make a change possible: `pending` and `in_progress` pass here, but
// allowedChange never grants either as a target, so PATCH answers 403 for them.
const QStringList kOrderStatuses{QStringLiteral("pending"), QStringLiteral("in_progress"), QStringLiteral("confirmed"),
                                 QStringLiteral("ready"),   QStringLiteral("completed"),   QStringLiteral("cancelled")};

// An order's party matches a user record only when that record's id was derived from the same
// "user/" text. Changing the prefix here alone would leave the seeded orders without their buyers
// and sellers.
QString orderUserId(const char *key)
{
    return stableId(QStringLiteral("user/") + QLatin1String(key));
}

// One line of a seeded order. `key` yields both the listing id ("market/" plus key) and the photo
// name ("market-" plus key). `pricingType` steers the totals in seedOrder: "quote" keeps the price
// out of the subtotal and "hourly" raises a flag, while the other kinds are simply added up. Texts
// are read as Latin-1, so keep them to plain ASCII.
struct SeedOrderItem {
    const char *key;
    const char *title;
    double price;
    const char *pricingType;
    int hue;
    int quantity;
};

// A compact row that seedOrder expands into the JSON the routes serve. Times are hours relative to
// the moment of seeding: `ageHours` counts back to the creation and `scheduledInHours` counts
// forward to the appointment. An empty `note` means that the order gets no note field at all.
struct SeedOrder {
    const char *key;
    const char *buyer;
    const char *seller;
    const char *kind;
    const char *status;
    const char *fulfilment;
    int ageHours;
    int scheduledInHours; // 0: none
    const char *note;
    QList<SeedOrderItem> items;
};

// The rows need not be in time order, because installOrderRoutes sorts them after seeding. The key
// "tendai-maize" is also tested by name in seedOrder, so renaming that row would drop its special
// fields.
const QList<SeedOrder> kOrders = {
    {"tendai-braids", "tendai", "tariro", "service", "pending", "arrange", 3, 0, "Medium length, please.",
     {{"braids", "Box braids", 25, "from", 330, 1}}},
    {"tendai-charger", "tendai", "tatenda", "product", "pending", "collection", 5, 0, "",
     {{"usb-c-charger", "Fast USB-C charger, 25 W", 12.5, "fixed", 210, 1},
      {"earbuds", "Wireless earbuds", 35, "fixed", 250, 1},
      {"energy-drink", "Energy drinks, pack of 6", 6, "fixed", 5, 2}}},
    {"tendai-laptop", "tendai", "kudzai", "service", "confirmed", "arrange", 30, 50, "The fan is loud.",
     {{"laptop-repair", "Laptop repair and servicing", 15, "from", 200, 1}}},
    {"tendai-maize", "tendai", "tatenda", "product", "ready", "delivery", 48, 0, "",
     {{"maize-meal", "Maize meal, 10 kg", 9.99, "fixed", 45, 2}}},
    {"tendai-tutoring", "tendai", "kudzai", "service", "in_progress", "arrange", 72, 0, "",
     {{"tutoring-maths", "Maths and statistics tutoring", 8, "hourly", 140, 2}}},
    {"tendai-hoodie", "tendai", "tatenda", "product", "completed", "collection", 200, 0, "",
     {{"hoodie", "University hoodie", 22, "fixed", 230, 1}}},
    {"tendai-typing", "tendai", "kudzai", "service", "cancelled", "arrange", 300, 0, "",
     {{"typing", "Typing and formatting", 2, "fixed", 120, 5}}},
    {"rudo-screen", "rudo", "kudzai", "service", "pending", "arrange", 8, 0, "Cracked in one corner.",
     {{"phone-screen", "Phone screen replacement", 0, "quote", 215, 1}}},
};

// Builds the full JSON of one order in two steps: first the fields every order has, with defaults,
// then inserts that add or overwrite what depends on the note, fulfilment, status or key. It reads
// the usernames from the context's state, so the users must be in place before this runs; the
// names are copied, and a later change of a username does not reach the order.
QJsonObject seedOrder(SampleContext &context, const SeedOrder &seed)
{
    const QString buyerId = orderUserId(seed.buyer);
    const QString sellerId = orderUserId(seed.seller);
    QJsonArray items;
    double subtotal = 0;
    bool quote = false;
    bool hourly = false;
    for (const SeedOrderItem &item : seed.items) {
        const QString photoName = QStringLiteral("market-") + QLatin1String(item.key);
        items.append(QJsonObject{
            {QStringLiteral("listingId"), stableId(QStringLiteral("market/") + QLatin1String(item.key))},
            {QStringLiteral("title"), QLatin1String(item.title)},
            {QStringLiteral("images"), QJsonArray{context.samplePhoto(photoName, QLatin1String(item.title), item.hue)}},
            {QStringLiteral("quantity"), item.quantity},
            {QStringLiteral("price"), item.price},
            {QStringLiteral("pricingType"), QLatin1String(item.pricingType)},
        });
        // A single quoted or hourly item sets the flag for the whole order. Only quoted items stay
        // out of the subtotal: the tendai-charger row gives 12.5 + 35 + 6 * 2 = 59.5,
        // tendai-tutoring gives 8 * 2 = 16 with hasHourly set, and rudo-screen gives 0 with
        // hasQuote set.
        const QLatin1String type(item.pricingType);
        quote = quote || type == QLatin1String("quote");
        hourly = hourly || type == QLatin1String("hourly");
        if (type != QLatin1String("quote"))
            subtotal += item.price * item.quantity;
    }
    // Read once so that the creation and appointment times of an order share one base. The hours
    // are widened to qint64 before they become milliseconds, since a 32-bit product would overflow
    // from 597 hours on.
    const qint64 now = context.nowMs();
    QJsonObject order{
        {QStringLiteral("id"), stableId(QStringLiteral("order/") + QLatin1String(seed.key))},
        {QStringLiteral("version"), 1},
        {QStringLiteral("kind"), QLatin1String(seed.kind)},
        {QStringLiteral("status"), QLatin1String(seed.status)},
        {QStringLiteral("buyerId"), buyerId},
        {QStringLiteral("sellerId"), sellerId},
        {QStringLiteral("buyerUsername"), context.state.users.value(buyerId).account.value(QStringLiteral("username"))},
        {QStringLiteral("sellerUsername"), context.state.users.value(sellerId).account.value(QStringLiteral("username"))},
        {QStringLiteral("items"), items},
        {QStringLiteral("totals"), QJsonObject{{QStringLiteral("minimumSubtotal"), subtotal},
                                               {QStringLiteral("hasQuote"), quote},
                                               {QStringLiteral("hasHourly"), hourly},
                                               {QStringLiteral("requiresQuote"), quote}}},
        {QStringLiteral("finalAmount"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("fulfilment"), QLatin1String(seed.fulfilment)},
        {QStringLiteral("scheduledAt"), seed.scheduledInHours
                                            ? QJsonValue(context.isoAt(now + qint64(seed.scheduledInHours) * 3600 * 1000))
                                            : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("messagePending"), false},
        {QStringLiteral("lastActorId"), buyerId},
        {QStringLiteral("createdAt"), context.isoAt(now - qint64(seed.ageHours) * 3600 * 1000)},
    };
    // Tests the first character, so an empty string leaves the key out instead of storing an empty
    // note.
    if (*seed.note)
        order.insert(QStringLiteral("note"), QLatin1String(seed.note));
    if (QLatin1String(seed.fulfilment) == QLatin1String("delivery"))
        order.insert(QStringLiteral("deliveryLocation"),
                     QJsonObject{{QStringLiteral("address"), QStringLiteral("Block C, Room 14, Manfred Hodson Hall")},
                                 {QStringLiteral("directions"), QStringLiteral("Ask at the porter's desk.")},
                                 {QStringLiteral("latitude"), -17.7832},
                                 {QStringLiteral("longitude"), 31.0527}});
    // Replaces the null set above, just as PATCH does when an order becomes completed:
    // tendai-hoodie ends with 22.
    if (QLatin1String(seed.status) == QLatin1String("completed"))
        order.insert(QStringLiteral("finalAmount"), subtotal);
    // A pending order was last touched by the buyer who placed it; any other seeded status counts
    // as the seller's change. The notify route compares the caller with this field, so it decides
    // who may ask for a resend.
    if (QLatin1String(seed.status) != QLatin1String("pending"))
        order.insert(QStringLiteral("lastActorId"), sellerId);
    // Gives the notify route a seeded order whose flag is still set. Its status is "ready", so the
    // line above has made the seller the last actor, and only the seller can clear the flag.
    if (QLatin1String(seed.key) == QLatin1String("tendai-maize")) {
        // The change that made it ready did not reach the chat yet.
        order.insert(QStringLiteral("messagePending"), true);
        order.insert(QStringLiteral("confirmationNote"), QStringLiteral("Delivering after 5 pm."));
    }
    return order;
}

// Returns a pointer into the stored list, so writing through it changes the order itself. The
// pointer holds only until the list changes: a prepend by addMarketOrder, for instance, may move
// the elements. Null means that no order has the id.
QJsonObject *findOrder(OrderState &state, const QString &id)
{
    for (QJsonObject &order : state.orders)
        if (order.value(QStringLiteral("id")).toString() == id)
            return &order;
    return nullptr;
}

// The routes for one order answer a stranger with the same "not found" as for an unknown id, so
// the reply does not reveal that the order exists.
bool isParty(const QJsonObject &order, const QString &userId)
{
    return order.value(QStringLiteral("buyerId")).toString() == userId || order.value(QStringLiteral("sellerId")).toString() == userId;
}

// Whether the party may move the order to `wanted`.
bool allowedChange(const QJsonObject &order, bool seller, const QString &wanted)
{
    // No rule below starts from in_progress, completed or cancelled, so an order in one of these
    // cannot move again through PATCH. Asking for the status the order already has is refused as
    // well.
    const QString status = order.value(QStringLiteral("status")).toString();
    // Cancelling is tested first because it is the one change open to both sides. The seller may
    // still cancel a ready order, the buyer no longer can.
    if (wanted == QLatin1String("cancelled"))
        return seller ? (status == QLatin1String("pending") || status == QLatin1String("confirmed") ||
                         status == QLatin1String("ready"))
                      : (status == QLatin1String("pending") || status == QLatin1String("confirmed"));
    if (!seller)
        return false;
    if (wanted == QLatin1String("confirmed"))
        return status == QLatin1String("pending");
    if (wanted == QLatin1String("ready"))
        return status == QLatin1String("confirmed");
    // The ready step may be skipped: a confirmed order can be completed directly, which suits a
    // booking with nothing to hand over.
    if (wanted == QLatin1String("completed"))
        return status == QLatin1String("confirmed") || status == QLatin1String("ready");
    return false;
}

// Words the notification from the order as it stands, so PATCH must store the new status before
// calling it. A confirmed service gives "Your booking is now confirmed."
QString orderChatText(const QJsonObject &order)
{
    const QString status = order.value(QStringLiteral("status")).toString();
    const QString what = order.value(QStringLiteral("kind")) == QLatin1String("service") ? QStringLiteral("booking")
                                                                                        : QStringLiteral("order");
    return QStringLiteral("Your %1 is now %2.").arg(what, status == QLatin1String("in_progress") ? QStringLiteral("in progress") : status);
}

} // namespace

// Returns copies in the order of the stored list, newest first; changing them leaves the stored
// orders untouched.
QList<QJsonObject> ordersOfSeller(const SampleState &state, const QString &sellerId)
{
    QList<QJsonObject> received;
    for (const QJsonObject &order : state.orders.orders)
        if (order.value(QStringLiteral("sellerId")) == sellerId)
            received.append(order);
    return received;
}

// Goes to the front because the list is kept newest first and is not sorted again after seeding.
// The caller supplies a complete order, including the id, version and party fields that the routes
// read.
void addMarketOrder(SampleState &state, const QJsonObject &order)
{
    state.orders.orders.prepend(order);
}

// Seeds the orders, then registers the routes. The handlers keep a pointer to the order state, and
// PATCH also keeps a reference to the context, so the context must outlive them. Calling this
// twice on one context would append the seeds a second time.
void installOrderRoutes(SampleContext &context)
{
    OrderState *orders = &context.state.orders;
    for (const SeedOrder &seed : kOrders)
        orders->orders.append(seedOrder(context, seed));
    // Newest first, which the list route relies on as it pages without sorting. The times are
    // compared as text, and that matches time order only while isoAt writes one fixed-width format
    // in one time zone. With the seeds, rudo-screen (8 hours old) moves from last place to third,
    // after the orders aged 3 and 5 hours.
    std::stable_sort(orders->orders.begin(), orders->orders.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("createdAt")).toString() > b.value(QStringLiteral("createdAt")).toString();
    });

    context.on("GET", QStringLiteral("/marketplace/orders"), [orders](const RecordedRequest &request, const QString &userId) {
        // The input is in the query, not in a body, so the check starts from an empty object and
        // merely gathers the errors. All parameters are tested before the reply, so one failure
        // can name several of them.
        FieldCheck check(QJsonObject{});
        const QString mode = request.queryValue(QStringLiteral("mode"));
        if (mode != QLatin1String("buying") && mode != QLatin1String("selling"))
            check.malformed(QStringLiteral("mode"), QStringLiteral("Invalid option: expected one of \"buying\"|\"selling\""));
        bool pageOk = false;
        // The page is required: a missing value is an empty text, which toInt rejects. The limit
        // below is optional and falls back to 20 when absent.
        const int page = request.queryValue(QStringLiteral("page")).toInt(&pageOk);
        if (!pageOk || page < 1)
            check.malformed(QStringLiteral("page"), QStringLiteral("Expected a page number from 1"));
        bool limitOk = true;
        const QString limitText = request.queryValue(QStringLiteral("limit"));
        const int limit = limitText.isEmpty() ? 20 : limitText.toInt(&limitOk);
        if (!limitOk || limit < 1 || limit > 50)
            check.malformed(QStringLiteral("limit"), QStringLiteral("Expected a limit from 1 to 50"));
        const QString status = request.queryValue(QStringLiteral("status"));
        if (!status.isEmpty() && !kOrderStatuses.contains(status))
            check.malformed(QStringLiteral("status"), QStringLiteral("Invalid order status"));
        const QString kind = request.queryValue(QStringLiteral("kind"));
        if (!kind.isEmpty() && kind != QLatin1String("product") && kind != QLatin1String("service"))
            check.malformed(QStringLiteral("kind"), QStringLiteral("Invalid option: expected one of \"product\"|\"service\""));
        if (!check.ok())
            return check.failure();
        // The mode picks which party field must equal the caller, so the caller sees only orders
        // in which they hold that role.
        const QString party = mode == QLatin1String("buying") ? QStringLiteral("buyerId") : QStringLiteral("sellerId");
        QList<QJsonObject> found;
        for (const QJsonObject &order : std::as_const(orders->orders))
            if (order.value(party).toString() == userId && (status.isEmpty() || order.value(QStringLiteral("status")) == status) &&
                (kind.isEmpty() || order.value(QStringLiteral("kind")) == kind))
                found.append(order);
        QJsonArray list;
        // Filtering comes before paging, so page numbers count matching orders only. Seven matches
        // with a limit of 3 put just the seventh on page 3, with hasMore false; page 4 is an empty
        // list rather than an error.
        const PageSpan span = pageNumber(found.size(), page, limit);
        for (qsizetype i = span.begin; i < span.end; ++i)
            list.append(found[i]);
        return ok(QJsonObject{{QStringLiteral("orders"), list}, {QStringLiteral("hasMore"), span.hasMore}});
    });

    context.on("GET", QStringLiteral("/marketplace/orders/*"), [orders](const RecordedRequest &request, const QString &userId) {
        const QJsonObject *order = findOrder(*orders, segment(request, 0));
        if (!order || !isParty(*order, userId))
            return notFound(QStringLiteral("This request"));
        return ok(QJsonObject{{kOrderKey, *order}});
    });

    // After the route of one order, which it outranks.
    context.on("GET", QStringLiteral("/marketplace/orders/pending-counts"), [orders](const RecordedRequest &request, const QString &userId) {
        // Unlike the list route, this one does not validate the kind: an unknown word matches no
        // order and both counts stay 0.
        const QString kind = request.queryValue(QStringLiteral("kind"));
        int buying = 0;
        int selling = 0;
        for (const QJsonObject &order : std::as_const(orders->orders)) {
            if (order.value(QStringLiteral("status")) != QLatin1String("pending") ||
                (!kind.isEmpty() && order.value(QStringLiteral("kind")) != kind))
                continue;
            // Each comparison adds 0 or 1. From the seeds, tendai gets buying 2 for the braids and
            // charger requests, and kudzai gets selling 1 for the screen repair.
            buying += order.value(QStringLiteral("buyerId")).toString() == userId;
            selling += order.value(QStringLiteral("sellerId")).toString() == userId;
        }
        return ok(QJsonObject{{QStringLiteral("buying"), buying}, {QStringLiteral("selling"), selling}});
    });

    // Every test that can refuse the request runs before the first insert, so a refused change
    // leaves the order exactly as it was.
    context.on("PATCH", QStringLiteral("/marketplace/orders/*"), [&context, orders](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        QJsonObject *order = findOrder(*orders, segment(request, 0));
        if (!order || !isParty(*order, userId))
            return notFound(QStringLiteral("This request"));
        FieldCheck check(*body);
        const std::optional<qint64> version = check.wholeNumber(QStringLiteral("version"), 1, 1'000'000'000);
        const std::optional<QString> status = check.text(QStringLiteral("status"), 1, 20);
        if (status && !kOrderStatuses.contains(*status))
            check.malformed(QStringLiteral("status"), QStringLiteral("Invalid order status"));
        // Stays empty when the field is absent or null, and the appointment already stored is then
        // kept; a null does not clear it. A time equal to the present moment is refused like a
        // past one.
        std::optional<QDateTime> scheduledAt;
        const QJsonValue scheduled = body->value(QStringLiteral("scheduledAt"));
        if (!scheduled.isUndefined() && !scheduled.isNull()) {
            const QDateTime at = QDateTime::fromString(scheduled.toString(), Qt::ISODateWithMs);
            if (!scheduled.isString() || !at.isValid())
                check.malformed(QStringLiteral("scheduledAt"), QStringLiteral("Invalid datetime"));
            else if (at.toMSecsSinceEpoch() <= context.nowMs())
                check.refuse(QStringLiteral("scheduledAt"), QStringLiteral("Choose a future appointment."));
            else
                scheduledAt = at;
        }
        if (!check.ok())
            return check.failure();
        const bool seller = order->value(QStringLiteral("sellerId")).toString() == userId;
        // Compared before the status rules, so a client with outdated data is told to reload
        // rather than that its change is forbidden. After a change from version 1 to 2, a repeat
        // that still names 1 gets the 409.
        if (*version != order->value(QStringLiteral("version")).toInteger())
            return conflict(QStringLiteral("This request changed meanwhile. Reload it and try again."));
        if (!allowedChange(*order, seller, *status))
            return forbidden(seller ? QStringLiteral("This request cannot move to that status.")
                                    : QStringLiteral("Only the seller can make this change."));
        // A time is accepted only together with the step that confirms a service; sent with any
        // other status, or for a product, it refuses the whole change.
        if (scheduledAt && (*status != QLatin1String("confirmed") || order->value(QStringLiteral("kind")) != QLatin1String("service")))
            return FakeReply::error(422, QStringLiteral("UNPROCESSABLE_ENTITY"), QStringLiteral("Only a booking takes an appointment time."),
                                    {{QStringLiteral("scheduledAt"), QStringLiteral("Only a booking takes an appointment time.")}});
        order->insert(QStringLiteral("status"), *status);
        order->insert(QStringLiteral("version"), *version + 1);
        order->insert(QStringLiteral("lastActorId"), userId);
        // Stored in UTC whatever offset the client sent: 10:00 at +02:00 is kept as 08:00Z.
        if (scheduledAt)
            order->insert(QStringLiteral("scheduledAt"), scheduledAt->toUTC().toString(Qt::ISODateWithMs));
        // Fills the amount only while it is null, so one that is already set survives. Completing
        // tendai-laptop stores its minimum subtotal, 15.
        if (*status == QLatin1String("completed") && order->value(QStringLiteral("finalAmount")).isNull())
            order->insert(QStringLiteral("finalAmount"),
                          order->value(QStringLiteral("totals")).toObject().value(QStringLiteral("minimumSubtotal")).toDouble());
        qInfo().noquote() << "sample backend: order" << order->value(QStringLiteral("id")).toString() << "now" << *status
                          << "at" << order->value(QStringLiteral("scheduledAt")).toString(QStringLiteral("none"));
        // The chat notification reaches a signed-in party at once; the sample never loses one.
        order->insert(QStringLiteral("messagePending"), false);
        // The notification goes to the party who did not make the change. `order` still points
        // into the stored list here and is read again for the reply, so notify must not add or
        // remove orders.
        const QString other = seller ? order->value(QStringLiteral("buyerId")).toString() : order->value(QStringLiteral("sellerId")).toString();
        context.notify(other, QJsonObject{{QStringLiteral("type"), QStringLiteral("market_order")},
                                          {QStringLiteral("title"), orderChatText(*order)},
                                          {QStringLiteral("body"), order->value(QStringLiteral("sellerUsername")).toString()},
                                          {QStringLiteral("orderId"), order->value(QStringLiteral("id"))}});
        return ok(QJsonObject{{kOrderKey, *order}});
    });

    // Resends the chat notification of the last change; only its maker may ask.
    context.on("POST", QStringLiteral("/marketplace/orders/*/notify"), [orders](const RecordedRequest &request, const QString &userId) {
        // The id is followed by one more path segment here, hence index 1 where the other routes
        // pass 0.
        QJsonObject *order = findOrder(*orders, segment(request, 1));
        if (!order || !isParty(*order, userId))
            return notFound(QStringLiteral("This request"));
        if (order->value(QStringLiteral("lastActorId")).toString() != userId)
            return forbidden(QStringLiteral("Only the person who made the last change can resend its notification."));
        // Clears the flag and nothing else. The version stays the same, so a client may use the
        // one it holds for its next PATCH, and asking again gives the same answer.
        order->insert(QStringLiteral("messagePending"), false);
        return ok(QJsonObject{{kOrderKey, *order}});
    });
}

} // namespace nestova::sample
