// Feedback from the settings pages.

#include <QRegularExpression>
#include <memory>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

// Stores feedback sent from the settings pages without storing a resend twice. The route reads the
// JSON body, checks its fields, then looks for an earlier record under the same user and client
// id: a hit returns that record, a miss builds a new one and keeps it in the shared sample state.
// The checks have to come first, because the later steps read the optional fields without asking
// whether they hold a value.
const QStringList kFeedbackCategories{QStringLiteral("general"), QStringLiteral("bug"), QStringLiteral("suggestion")};

} // namespace

void installSettingsRoutes(SampleContext &context)
{
    QHash<QString, QJsonObject> *feedback = &context.state.feedback;

    context.on("POST", QStringLiteral("/feedback"), [&context, feedback](const RecordedRequest &request, const QString &userId) {
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> clientId = check.text(QStringLiteral("clientId"), 36, 36);
        const std::optional<QString> category = check.text(QStringLiteral("category"), 1, 20);
        const std::optional<QString> subject = check.text(QStringLiteral("subject"), 3, 120);
        const std::optional<QString> message = check.text(QStringLiteral("message"), 10, 3000);
        if (clientId && !uuid.match(*clientId).hasMatch())
            check.malformed(QStringLiteral("clientId"), QStringLiteral("Invalid string: must be a UUID"));
        if (category && !kFeedbackCategories.contains(*category))
            check.malformed(QStringLiteral("category"),
                            QStringLiteral("Invalid option: expected one of \"general\"|\"bug\"|\"suggestion\""));
        if (!check.ok())
            return check.failure();
        // The user id keeps two users with the same client id apart. Lower case matters because
        // the pattern accepts both cases, so one UUID written either way reaches one entry.
        const QString key = userId + QLatin1Char('/') + clientId->toLower();
        // A hit answers with the record as first stored, so changed text in a resend is ignored.
        if (const auto known = feedback->constFind(key); known != feedback->constEnd())
            return ok(QJsonObject{{QStringLiteral("feedback"), *known}});
        const QJsonObject record{
            {QStringLiteral("id"), newId()},           {QStringLiteral("clientId"), *clientId},
            {QStringLiteral("category"), *category},   {QStringLiteral("subject"), *subject},
            {QStringLiteral("message"), *message},     {QStringLiteral("createdAt"), context.isoNow()},
        };
        feedback->insert(key, record);
        qInfo().noquote() << "sample backend: feedback" << *category << "from" << userId << "-" << *subject;
        return ok(QJsonObject{{QStringLiteral("feedback"), record}}, 201);
    });
}

} // namespace nestova::sample
