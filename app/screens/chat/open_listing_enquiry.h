#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

class QWidget;

namespace nestova {

class SocialApi;

// Asks the server for the enquiry conversation about a listing of `kind` ("stay" or "market")
// and opens it over `context`'s navigator, with the listing's marker attached to the first
// message and a first text about the listing; completes when that page closes. Any failure
// (another kind, an unusable id, a refused request) is reported in a 4-second snack bar while
// `context` is shown, and does not reach the caller.
QCoro::Task<> openListingEnquiry(const QWidget *context, std::shared_ptr<SocialApi> api, QString kind, QString listingId,
                                 QString title, bool service = false);

} // namespace nestova
