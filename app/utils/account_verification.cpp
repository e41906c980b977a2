/*
 * Reads the verified state out of a user object and supplies the texts around a verification
 * request, plus the name an evidence file is sent under. The functions keep no state between
 * calls. Kinds and statuses are compared exactly, including case, and an unknown one gets a
 * fallback text instead of an error.
 */
#include "app/utils/account_verification.h"

#include <QJsonObject>

namespace nestova {

bool accountIsVerified(const QJsonValue &user)
{
    if (!user.isObject())
        return false;
    const QJsonObject object = user.toObject();
    const QJsonValue flag = object.value(QLatin1String("isVerified"));
    // Either signal is enough: a false or absent flag still leaves the status below to decide.
    // Only a real boolean or number counts here, so the string "true" does not.
    if (flag.isBool() && flag.toBool())
        return true;
    if (flag.isDouble() && flag.toDouble() == 1.0)
        return true;
    return object.value(QLatin1String("accountVerificationStatus")).toString() == QLatin1String("approved");
}

QString verificationKindLabel(const QString &kind)
{
    if (kind == QLatin1String("student"))
        return QStringLiteral("Student ID");
    if (kind == QLatin1String("business"))
        return QStringLiteral("Proof of business");
    if (kind == QLatin1String("landlord"))
        return QStringLiteral("Proof of residence");
    return QStringLiteral("Account proof");
}

QString verificationKindInstruction(const QString &kind)
{
    if (kind == QLatin1String("student"))
        return QStringLiteral("Upload clear photos of the front and back of your student ID card. Both sides are required.");
    if (kind == QLatin1String("business"))
        return QStringLiteral(
            "Upload a registration certificate, trading licence, invoice or receipt showing your business or provider "
            "name and activity. Accommodation providers can upload residence and property-management documents.");
    if (kind == QLatin1String("landlord"))
        return QStringLiteral(
            "Upload a recent utility bill, lease or other official proof showing your name and residential address.");
    return QStringLiteral("Choose Student or Business to continue.");
}

QString verificationStatement(const QString &kind)
{
    // The label is lowered to fit mid-sentence: "business" gives "Please review the attached proof
    // of business for my Nestova account."
    return QStringLiteral("Please review the attached ") + verificationKindLabel(kind).toLower() +
           QStringLiteral(" for my Nestova account.");
}

QString verificationStatusMessage(const QString &status)
{
    if (status == QLatin1String("approved"))
        return QStringLiteral("Your account is verified.");
    if (status == QLatin1String("pending"))
        return QStringLiteral("Your request is awaiting admin review.");
    if (status == QLatin1String("not_submitted"))
        return QStringLiteral("No request yet. Attach your proof and submit it for review.");
    // Any other status is shown with its underscores as spaces, so "needs_changes" reads "Status:
    // needs changes."
    QString shown = status;
    shown.replace(QLatin1Char('_'), QLatin1Char(' '));
    return QStringLiteral("Status: ") + shown + QStringLiteral(". See the reviewer’s note above.");
}

QString evidenceFileName(const QString &path)
{
    // Without a separator both searches give -1, and mid(0) keeps the whole name. For "a/b\c.png"
    // they give 1 and 3; the larger wins and "c.png" remains.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace nestova
