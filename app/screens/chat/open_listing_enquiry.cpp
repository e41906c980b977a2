#include "app/screens/chat/open_listing_enquiry.h"

#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include "app/screens/chat/conversation_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/item_snack_bar.h"
#include "engine/async/cancelled.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"

namespace nestova {

namespace {

QString enquiryText(const QString &kind, QString title, bool service)
{
    title = title.simplified();
    const QString quoted = QLatin1Char('"') + title + QLatin1Char('"');
    if (kind == QLatin1String("market") && service)
        return title.isEmpty() ? QStringLiteral("Hi, I'm interested in your service. Could you tell me more?")
                               : QStringLiteral("Hi, I'm interested in ") + quoted +
                                     QStringLiteral(". Could you tell me more about this service?");
    const QString fallback = kind == QLatin1String("market") ? QStringLiteral("this item") : QStringLiteral("this accommodation");
    return QStringLiteral("Hi, is ") + (title.isEmpty() ? fallback : quoted) + QStringLiteral(" still available?");
}

} // namespace

QCoro::Task<> openListingEnquiry(const QWidget *context, std::shared_ptr<SocialApi> api, QString kind, QString listingId,
                                 QString title, bool service)
{
    QPointer<const QWidget> view(context);
    QJsonObject conversation;
    std::exception_ptr failure;
    try {
        conversation = co_await api->listingEnquiry(kind, listingId);
    } catch (...) {
        failure = std::current_exception();
    }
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
    options.enquiryText = enquiryText(kind, title, service);
    auto *page = new ConversationScreen(api, std::make_shared<QJsonObject>(std::move(conversation)), std::move(options));
    auto pushing = navigator->push(page, QStringLiteral("ConversationScreen"));
    co_await std::move(pushing);
}

} // namespace nestova
