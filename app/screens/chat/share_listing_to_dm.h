#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

class QWidget;

namespace nestova {

class SocialApi;

// Sends a listing of `kind` ("stay", "market", "store") to one of the user's conversations;
// completes when the user is done. This build offers no conversations yet and completes at once.
QCoro::Task<> shareListingToDM(const QWidget *context, std::shared_ptr<SocialApi> api, QString kind, QString listingId);

} // namespace nestova
