/*
 * Gets the enquiry conversation for a listing from the server and pushes a conversation screen
 * prepared with the listing's marker and a first text. Wrong input and failed requests take one
 * path: whatever the try block throws is stored, and after the cancellation and view checks it
 * ends in a snack bar. The caller's widget is held weakly, as it may disappear during the request.
 */
#include "app/screens/chat/open_listing_enquiry.h"

#include <QJsonObject>
#include <QPointer>

#include "app/screens/chat/conversation_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/item_snack_bar.h"
#include "engine/async/cancelled.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"

namespace nestova {

QCoro::Task<> openListingEnquiry(const QWidget *context, std::shared_ptr<SocialApi> api, QString kind, QString listingId,
                                 QString title, bool service)
{
    QPointer<const QWidget> view(context);
    QJsonObject conversation;
    QString marker;
    std::exception_ptr failure;
    try {
        // Only the two listing kinds have an enquiry route; anything else never reaches the server.
        if (kind != QLatin1String("stay") && kind != QLatin1String("market"))
            throw ArgumentException(QStringLiteral("Invalid listing type"));
        // Made before the request, so if the marker cannot be built the server is not asked at
        // all.
        marker = listingMessage(kind, listingId);
        conversation = co_await api->listingEnquiry(kind, listingId);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation is the one failure passed on to the caller, and it is passed on whether or not
    // the view still exists.
    rethrowIfCancelled(failure);
    if (!view || !Navigator::isShown(view))
        co_return;
    if (failure) {
        showSnackBar(view, itemSnackBar(chatFailureDetails(failure)));
        co_return;
    }
    Navigator *navigator = Navigator::of(view);
    if (!navigator)
        co_return;
    ConversationScreen::Options options;
    options.listingReference = marker;
    options.enquiryText = listingEnquiryText(kind, title, service);
    auto *page = new ConversationScreen(api, std::make_shared<QJsonObject>(std::move(conversation)), std::move(options));
    auto pushing = navigator->push(page, QStringLiteral("ConversationScreen"));
    co_await std::move(pushing);
}

} // namespace nestova
