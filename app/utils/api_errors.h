#pragma once

#include <QJsonValue>
#include <QString>

#include "app/utils/field_errors.h"

namespace nestova {

inline const QString kUnavailableText = QStringLiteral("Nestova is temporarily unavailable. Please try again shortly.");
inline const QString kTooManyAttemptsText = QStringLiteral("Too many attempts. Please wait a few minutes and try again.");
inline const QString kFileTooLargeText = QStringLiteral("This file is too large. Choose a smaller file and try again.");
inline const QString kCouldNotCompleteText = QStringLiteral("Could not complete this request. Please try again.");

// The user text of an error reply (`reply` is the decoded body, or undefined when there is none).
QString apiErrorMessage(const QJsonValue &reply, int status);

// The per-field messages of an error reply, with the fields' labels, keyed by field path.
FieldErrors apiFieldErrors(const QJsonValue &reply);

} // namespace nestova
