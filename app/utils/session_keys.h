#pragma once

#include <QString>

namespace nestova::session_keys {

// Where the signed-in session is kept: written at sign-in, read by every request, cleared at
// sign-out. Tokens live only in the secure store.
inline const QString kAccessToken = QStringLiteral("accessToken");   // secure store
inline const QString kRefreshToken = QStringLiteral("refreshToken"); // secure store

// Preferences: when the access token expires (milliseconds since the epoch) and who is signed in.
inline const QString kAccessTokenExpiresAt = QStringLiteral("accessTokenExpiresAt");
inline const QString kUserEmail = QStringLiteral("userEmail");
inline const QString kDisplayName = QStringLiteral("displayName");
inline const QString kUserId = QStringLiteral("userId");
inline const QString kUsername = QStringLiteral("username");

} // namespace nestova::session_keys
