#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

class QWidget;

namespace nestova {

class SocialApi;

// Asks the server for the enquiry conversation about a listing and opens it over `context`'s
// navigator with a first text about the listing; completes when that page closes. A failure is
// reported in a 4-second snack bar and does not reach the caller.
// This build opens the conversation with the enquiry text only, without the listing's marker.
QCoro::Task<> openListingEnquiry(const QWidget *context, std::shared_ptr<SocialApi> api, QString kind, QString listingId,
                                 QString title, bool service = false);

} // namespace nestova
