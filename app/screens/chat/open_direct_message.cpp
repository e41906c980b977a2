/*
 * Asks the server for a conversation with one user and pushes the screen that shows it. The widget
 * it was called from is looked at again only after the answer, since it may have been destroyed or
 * left meanwhile. A cancellation goes on to the caller, another failure is shown over the view,
 * and a success is awaited until the page closes.
 */
#include "app/screens/chat/open_direct_message.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include "app/screens/chat/conversation_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/show_app_error.h"
#include "engine/async/cancelled.h"
#include "engine/navigator.h"

namespace nestova {

QCoro::Task<> openDirectMessage(const QWidget *context, std::shared_ptr<SocialApi> api, QString userId,
                                std::optional<QString> listingReference, std::optional<QString> enquiryText)
{
    QPointer<const QWidget> view(context);
    QJsonObject conversation;
    std::exception_ptr failure;
    try {
        conversation = co_await api->start(userId);
    } catch (...) {
        // A catch handler may not contain co_await, so the exception is stored and dealt with
        // below.
        failure = std::current_exception();
    }
    // Comes before the check of the view, so a cancellation reaches the caller even when the view
    // has gone.
    rethrowIfCancelled(failure);
    if (!view || !Navigator::isShown(view))
        co_return;
    if (failure) {
        co_await showAppError(view, chatFailureDetails(failure));
        co_return;
    }
    Navigator *navigator = Navigator::of(view);
    if (!navigator)
        co_return;
    ConversationScreen::Options options;
    options.listingReference = std::move(listingReference);
    options.enquiryText = std::move(enquiryText);
    auto *page = new ConversationScreen(api, std::make_shared<QJsonObject>(std::move(conversation)), std::move(options));
    auto pushing = navigator->push(page, QStringLiteral("ConversationScreen"));
    co_await std::move(pushing);
}

} // namespace nestova
