// Alerts for new places and new items: each user's list, created, paused, resumed and deleted.

#include <QJsonDocument>
#include <memory>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

// Describes one set of alert routes, so that installFamily can serve stays and market with the
// same handlers. The handlers keep their own copy, so the locals of installAlertRoutes may go
// away.
struct AlertFamily {
    QString path;            // "/accommodation/alerts"
    QString typeKey;         // "propertyType" or "category"
    QStringList types;       // the keys the type filter takes
    bool takesCity = false;  // the stays' alerts may also name a town
};

QStringList alertRoomTypes()
{
    QStringList types;
    for (int n = 1; n <= 10; ++n)
        types << QStringLiteral("room_%1").arg(n);
    return types;
}

const QStringList kAlertCategories{
    QStringLiteral("electronics"), QStringLiteral("clothing"),   QStringLiteral("groceries"),
    QStringLiteral("food"),        QStringLiteral("services"),   QStringLiteral("appliances"),
    QStringLiteral("sports"),      QStringLiteral("beauty"),     QStringLiteral("stationery"),
    QStringLiteral("home"),        QStringLiteral("entertainment"), QStringLiteral("other")};

QJsonObject newAlert(const QString &id, const QJsonObject &filters, bool enabled, const QString &createdAt)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("enabled"), enabled},
                       {QStringLiteral("filters"), filters},
                       {QStringLiteral("createdAt"), createdAt}};
}

// The filters of a new alert, checked field by field as the real API does; every filter is
// optional, and an alert without any matches everything new.
QJsonObject readFilters(const SampleContext &context, const AlertFamily &family, FieldCheck &check)
{
    // A filter that fails its check is left out and noted in check, so the result may be used only
    // after check.ok(). The final false in each call makes the field optional: absent or null adds
    // neither a filter nor an error.
    QJsonObject filters;
    if (const auto id = check.text(QStringLiteral("institutionId"), 1, 80, false)) {
        // An unknown institution is refused (422), while an unknown type below is malformed (400);
        // failure() makes the difference.
        if (context.institutionIds.contains(*id))
            filters.insert(QStringLiteral("institutionId"), *id);
        else
            check.refuse(QStringLiteral("institutionId"), QStringLiteral("Choose an institution from the list."));
    }
    // A city sent for an alert family without towns is ignored: it is neither checked nor stored.
    if (family.takesCity)
        if (const auto city = check.text(QStringLiteral("city"), 2, 80, false))
            filters.insert(QStringLiteral("city"), *city);
    if (const auto type = check.text(family.typeKey, 1, 40, false)) {
        if (family.types.contains(*type))
            filters.insert(family.typeKey, *type);
        else
            check.malformed(family.typeKey, QStringLiteral("Invalid option: expected one of \"") +
                                                family.types.join(QStringLiteral("\"|\"")) + QLatin1Char('"'));
    }
    if (const auto search = check.text(QStringLiteral("search"), 1, 100, false))
        filters.insert(QStringLiteral("search"), *search);
    // Both bounds are allowed, and a price of 0 is stored, because the condition tests whether
    // there is a value and not the value itself.
    if (const auto price = check.number(QStringLiteral("maxPrice"), 0, 1000000, false))
        filters.insert(QStringLiteral("maxPrice"), *price);
    return filters;
}

// Returns a pointer into the caller's list, so a change made through it changes the stored alert.
// It must not be kept once an alert is added or removed, since that may move the others.
QJsonObject *findAlert(QList<QJsonObject> &alerts, const QString &id)
{
    for (QJsonObject &alert : alerts)
        if (alert.value(QStringLiteral("id")) == id)
            return &alert;
    return nullptr;
}

// The handlers hold lists as a plain pointer and run long after this returns, so it must point at
// something that lives as long as the routes.
void installFamily(SampleContext &context, const AlertFamily &family, AlertLists *lists)
{
    context.on("GET", family.path, [family, lists](const RecordedRequest &, const QString &userId) {
        QJsonArray items;
        for (const QJsonObject &alert : lists->value(userId))
            items.append(alert);
        // The line a walk waits for: the page has its list, after it opened or after a change.
        qInfo().noquote() << "sample backend:" << family.path << "listed for" << userId << "with" << items.size()
                          << "alerts";
        return ok(QJsonObject{{QStringLiteral("items"), items}});
    });

    context.on("POST", family.path, [&context, family, lists](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        // All filters are read before the test, so that one reply can name several bad fields.
        const QJsonObject filters = readFilters(context, family, check);
        if (!check.ok())
            return check.failure();
        // The id is drawn only once the filters are accepted. A new alert starts enabled and goes
        // to the front, so the list runs from newest to oldest.
        const QJsonObject alert = newAlert(newId(), filters, true, context.isoNow());
        (*lists)[userId].prepend(alert);
        qInfo().noquote() << "sample backend:" << family.path << "created for" << userId << "with"
                          << QString::fromUtf8(QJsonDocument(filters).toJson(QJsonDocument::Compact));
        return ok(QJsonObject{{QStringLiteral("alert"), alert}}, 201);
    });

    context.on("PATCH", family.path + QStringLiteral("/*"), [lists](const RecordedRequest &request, const QString &userId) {
        // Looks only in the caller's own list, so the id of another user's alert gives the same
        // 404 as an unknown one. This comes before the body is read, so with a wrong id and a bad
        // body the 404 wins.
        QJsonObject *alert = findAlert((*lists)[userId], segment(request, 0));
        if (!alert)
            return notFound(QStringLiteral("This alert"));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<bool> enabled = check.boolean(QStringLiteral("enabled"));
        if (!check.ok())
            return check.failure();
        alert->insert(QStringLiteral("enabled"), *enabled);
        qInfo().noquote() << "sample backend:" << request.path << (*enabled ? "resumed" : "paused");
        return ok(QJsonObject{{QStringLiteral("alert"), *alert}});
    });

    context.on("DELETE", family.path + QStringLiteral("/*"), [lists](const RecordedRequest &request, const QString &userId) {
        QList<QJsonObject> &alerts = (*lists)[userId];
        const QString id = segment(request, 0);
        // Returning right after removeAt keeps the loop from running on over shifted positions.
        // Deleting the same alert a second time finds nothing and gives the 404 below.
        for (qsizetype i = 0; i < alerts.size(); ++i) {
            if (alerts[i].value(QStringLiteral("id")) == id) {
                alerts.removeAt(i);
                qInfo().noquote() << "sample backend:" << request.path << "deleted";
                return ok(QJsonObject{{QStringLiteral("ok"), true}});
            }
        }
        return notFound(QStringLiteral("This alert"));
    });
}

} // namespace

// Must run before the journal is replayed, because replayed requests need these routes and the two
// seeded alerts.
void installAlertRoutes(SampleContext &context)
{
    const AlertFamily stays{QStringLiteral("/accommodation/alerts"), QStringLiteral("propertyType"), alertRoomTypes(), true};
    const AlertFamily market{QStringLiteral("/marketplace/alerts"), QStringLiteral("category"), kAlertCategories, false};
    // These point into context.state, so the context must stay where it is while the routes are in
    // use.
    AlertLists *stayAlerts = &context.state.stayAlerts;
    AlertLists *marketAlerts = &context.state.marketAlerts;

    // The student of the sample data keeps one alert of each kind, one of them paused.
    const QString student = stableId(QStringLiteral("user/tendai"));
    // 259200000 ms before the start, so the seeded alerts are three days old at every start. Their
    // ids come from stableId and are the same each time.
    const QString createdAt = context.isoAt(context.nowMs() - 3LL * 24 * 3600 * 1000);
    (*stayAlerts)[student] = {
        newAlert(stableId(QStringLiteral("stay-alert/uz-room-2")),
                 QJsonObject{{QStringLiteral("institutionId"), QStringLiteral("uz")},
                             {QStringLiteral("city"), QStringLiteral("Harare")},
                             {QStringLiteral("maxPrice"), 150},
                             {QStringLiteral("propertyType"), QStringLiteral("room_2")},
                             {QStringLiteral("search"), QStringLiteral("furnished")}},
                 true, createdAt)};
    (*marketAlerts)[student] = {
        newAlert(stableId(QStringLiteral("market-alert/laptop")),
                 QJsonObject{{QStringLiteral("institutionId"), QStringLiteral("uz")},
                             {QStringLiteral("maxPrice"), 200},
                             {QStringLiteral("category"), QStringLiteral("electronics")},
                             {QStringLiteral("search"), QStringLiteral("laptop")}},
                 false, createdAt)};

    installFamily(context, stays, stayAlerts);
    installFamily(context, market, marketAlerts);
}

} // namespace nestova::sample
