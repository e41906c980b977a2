/*
 * Turns a failed server reply into text for the user. apiFieldErrors walks error.fields and stores
 * a sentence under each field path, built by fieldText from the label table. apiErrorMessage picks
 * one text for the whole reply: the status code is judged first, then the field errors, then the
 * server's own message, then a general fallback. Missing or mistyped parts of a reply read as
 * empty and lead on to the next choice.
 */
#include "app/utils/api_errors.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace nestova {

namespace {

// Keyed by the first part of a field path. Latitude and longitude share a label on purpose of
// display: equal sentences about them can then be merged by apiErrorMessage.
const QHash<QString, QString> &fieldLabels()
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("title"), QStringLiteral("Listing title")},
        {QStringLiteral("contactPhone"), QStringLiteral("Listing contact number")},
        {QStringLiteral("amenities"), QStringLiteral("Facilities")},
        {QStringLiteral("studentGenders"), QStringLiteral("Students needed")},
        {QStringLiteral("description"), QStringLiteral("Description")},
        {QStringLiteral("category"), QStringLiteral("Category")},
        {QStringLiteral("condition"), QStringLiteral("Condition")},
        {QStringLiteral("price"), QStringLiteral("Price")},
        {QStringLiteral("address"), QStringLiteral("Property address")},
        {QStringLiteral("city"), QStringLiteral("City or town")},
        {QStringLiteral("institutionId"), QStringLiteral("Institution")},
        {QStringLiteral("email"), QStringLiteral("Email address")},
        {QStringLiteral("username"), QStringLiteral("Username")},
        {QStringLiteral("phone"), QStringLiteral("Phone number")},
        {QStringLiteral("password"), QStringLiteral("Password")},
        {QStringLiteral("displayName"), QStringLiteral("Name")},
        {QStringLiteral("businessName"), QStringLiteral("Business name")},
        {QStringLiteral("monthlyPrice"), QStringLiteral("Monthly rent per head")},
        {QStringLiteral("bookingFee"), QStringLiteral("Booking fee")},
        {QStringLiteral("studentsNeeded"), QStringLiteral("Number of students")},
        {QStringLiteral("propertyType"), QStringLiteral("Room type")},
        {QStringLiteral("photoIds"), QStringLiteral("Photos")},
        {QStringLiteral("data"), QStringLiteral("Photo")},
        {QStringLiteral("caption"), QStringLiteral("Caption")},
        {QStringLiteral("message"), QStringLiteral("Message")},
        {QStringLiteral("code"), QStringLiteral("Verification code")},
        {QStringLiteral("latitude"), QStringLiteral("Property location")},
        {QStringLiteral("longitude"), QStringLiteral("Property location")},
    };
    return labels;
}

QString fieldText(const QString &label, const QString &message)
{
    static const QRegularExpression atLeast(QStringLiteral("string to have >=([0-9]+) characters"));
    static const QRegularExpression atMost(QStringLiteral("string to have <=([0-9]+) characters"));
    // The length patterns come before the generic prefixes because a message can match both: with
    // the label Password, "Too small: expected string to have >=8 characters" gives "Password must
    // contain at least 8 characters." and not the vaguer "Check Password" text.
    if (const auto m = atLeast.match(message); m.hasMatch())
        return label + QStringLiteral(" must contain at least ") + m.captured(1) + QStringLiteral(" characters.");
    if (const auto m = atMost.match(message); m.hasMatch())
        return label + QStringLiteral(" must contain no more than ") + m.captured(1) + QStringLiteral(" characters.");
    static const QStringList genericPrefixes{
        QStringLiteral("Too small:"),      QStringLiteral("Too big:"),         QStringLiteral("Invalid input:"),
        QStringLiteral("Invalid option:"), QStringLiteral("Invalid string:"), QStringLiteral("Unrecognized key"),
    };
    for (const QString &prefix : genericPrefixes)
        if (message.startsWith(prefix))
            return QStringLiteral("Check ") + label + QStringLiteral(" and enter a valid value.");
    // Any other message is passed on as the server wrote it, without the label.
    return message;
}

} // namespace

FieldErrors apiFieldErrors(const QJsonValue &reply)
{
    FieldErrors errors;
    // toObject() on a value of another type yields an empty object, so the chain can run before
    // the reply's shape is checked.
    const QJsonValue fields = reply.toObject().value(QStringLiteral("error")).toObject().value(QStringLiteral("fields"));
    if (!reply.isObject() || !fields.isArray())
        return errors;
    for (const QJsonValue &element : fields.toArray()) {
        const QJsonValue field = element.toObject().value(QStringLiteral("field"));
        const QJsonValue message = element.toObject().value(QStringLiteral("message"));
        // A malformed element is skipped and the rest still count.
        if (!field.isString() || !message.isString())
            continue;
        const QString path = field.toString();
        // Only the part before the first dot selects the label, while the full path stays the key:
        // "photoIds.0" is labelled Photos but stored under "photoIds.0".
        const QString label = fieldLabels().value(path.section(QLatin1Char('.'), 0, 0), QStringLiteral("This field"));
        errors.insert(path, fieldText(label, message.toString()));
    }
    return errors;
}

QString apiErrorMessage(const QJsonValue &reply, int status)
{
    // These statuses win over the body, so a message inside a 500 reply is not shown.
    if (status >= 500)
        return kUnavailableText;
    if (status == 429)
        return kTooManyAttemptsText;
    if (status == 413)
        return kFileTooLargeText;

    const FieldErrors fieldErrors = apiFieldErrors(reply);
    if (!fieldErrors.isEmpty()) {
        QStringList texts;
        for (const auto &entry : fieldErrors.entries()) {
            // Equal sentences appear once: latitude and longitude can both give "Check Property
            // location and enter a valid value." The loop stops at three distinct lines.
            if (!texts.contains(entry.second))
                texts << entry.second;
            if (texts.size() == 3)
                break;
        }
        return texts.join(QLatin1Char('\n'));
    }

    const QJsonValue message = reply.toObject().value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    // A blank message or this stock phrase tells the user nothing, so both fall through to the
    // general text. The phrase has to match exactly.
    if (message.isString() && !message.toString().trimmed().isEmpty() &&
        message.toString() != QLatin1String("Something went wrong"))
        return message.toString();
    return kCouldNotCompleteText;
}

} // namespace nestova
