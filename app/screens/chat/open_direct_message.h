#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace nestova {

class SocialApi;

// Opens (or starts) the one-to-one conversation with `userId` and shows it over `context`'s
// navigator; completes when that page closes. A failure is shown as the app's error; when
// `context` is gone before the server answers, nothing opens and nothing is shown.
QCoro::Task<> openDirectMessage(const QWidget *context, std::shared_ptr<SocialApi> api, QString userId,
                                std::optional<QString> listingReference = std::nullopt,
                                std::optional<QString> enquiryText = std::nullopt);

} // namespace nestova
