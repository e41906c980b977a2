#pragma once

#include <QJsonValue>
#include <QString>

namespace nestova {

// Whether a user object, as the server sends it, belongs to an account that an administrator
// verified: "isVerified" is true or the number 1, or "accountVerificationStatus" is
// "approved". Anything that is not an object (no user at all) is not verified.
bool accountIsVerified(const QJsonValue &user);

// The most an evidence file may hold: 5 MiB.
inline constexpr qint64 kMaxEvidenceBytes = 5'242'880;

// The label of a verification kind ("student", "business", "landlord"; any other kind gives
// "Account proof").
QString verificationKindLabel(const QString &kind);
// What the user is asked to upload for the kind.
QString verificationKindInstruction(const QString &kind);
// The statement sent with a new request of the kind.
QString verificationStatement(const QString &kind);
// The line shown after a status check, by the request's status ("not_submitted" when there is
// no request).
QString verificationStatusMessage(const QString &status);

// The name a picked file is sent under: the text after the last "/" or "\" of its path, so that
// no local folder reaches the server whichever separator the platform uses.
QString evidenceFileName(const QString &path);

} // namespace nestova
