#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

class QWidget;

namespace nestova {

inline const QString kNoAppForLinkText = QStringLiteral("No app could open this link.");
inline const QString kLinkFailedText = QStringLiteral("Could not open this link. Please try again.");

// Opens `url` outside the app (the system's browser, or the app the system picks for it). When
// nothing opens it, the user is told so in a snack bar over `asker` (while it is shown) instead
// of the tap doing nothing. Yields whether it opened.
QCoro::Task<bool> openExternalLink(const QWidget *asker, QUrl url);

} // namespace nestova
