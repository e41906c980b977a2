/*
 * Pushes a page titled after the notification's mode and waits for the push to finish.
 */
#include "app/screens/connect/spillbox_notification.h"

#include "app/services/business/campus_api.h"
#include "app/widgets/placeholder_page.h"
#include "engine/navigator.h"

namespace nestova {

QCoro::Task<> openSpillBoxNotification(const QWidget *context, std::shared_ptr<CampusApi>, QJsonObject data)
{
    // Without a context or a navigator the task ends at once and opens nothing.
    Navigator *navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator)
        co_return;
    // A missing or unknown mode gets the SpillBox title.
    const bool question = data.value(QStringLiteral("mode")).toString() == QLatin1String("question");
    auto pushing = navigator->push(new PlaceholderPage(question ? QStringLiteral("Question responses") : QStringLiteral("SpillBox"),
                                                       QStringLiteral("The channel's inbox opens here in a later build.")),
                                   QStringLiteral("SpillBoxInbox"));
    co_await std::move(pushing);
}

} // namespace nestova
