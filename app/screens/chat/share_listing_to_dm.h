#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

class QWidget;

namespace nestova {

class SocialApi;

// Opens the share sheet ("Share listing") that sends the marker of a listing of `kind` ("stay",
// "market", "store") to one person as a direct message through the outbox; completes when the
// sheet closes.
QCoro::Task<> shareListingToDM(const QWidget *context, std::shared_ptr<SocialApi> api, QString kind, QString listingId);

} // namespace nestova
