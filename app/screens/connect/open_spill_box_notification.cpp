/*
 * Turns the data of a SpillBox notification into an open inbox. The channel and then the viewer's
 * id are requested, one after the other, and the two answers decide whether the inbox may be built
 * and pushed.
 */
#include "app/screens/connect/open_spill_box_notification.h"

#include <QPointer>

#include "app/screens/connect/channel_spill_box_screen.h"
#include "app/services/business/accommodation_exception.h"
#include "engine/navigator.h"

namespace nestova {

QCoro::Task<> openSpillBoxNotification(const QWidget *context, CampusApi api, QJsonObject data)
{
    // The widget can be destroyed during either request, so it is held weakly and tested again
    // before use.
    QPointer<const QWidget> view(context);
    const QString channelId = data.value(QStringLiteral("channelId")).toString();
    const bool questionMode = data.value(QStringLiteral("mode")).toString() == QLatin1String("question");
    // The ids come from pushed data: CampusApi puts each into the path as one encoded segment.
    const QJsonObject channel = co_await api.channelDetails(channelId);
    const QString viewerId = co_await api.currentUserId();
    const QJsonValue owner = channel.value(QStringLiteral("ownerId"));
    // A missing or non-string ownerId never counts as a match, even against an empty viewer id.
    const bool owns = owner.isString() && owner.toString() == viewerId;
    // isAdmin must be the JSON value true; 1 or the string "true" does not pass.
    if (!owns && channel.value(QStringLiteral("isAdmin")) != QJsonValue(true))
        throw AccommodationException(questionMode ? QStringLiteral("These question responses are unavailable.")
                                                  : QStringLiteral("This SpillBox is unavailable."));
    if (!view || !Navigator::isShown(view))
        co_return;
    Navigator *navigator = Navigator::of(view);
    if (!navigator)
        co_return;
    // A promptId that is not a string counts as none.
    const QJsonValue prompt = data.value(QStringLiteral("promptId"));
    auto *inbox = new ChannelSpillBoxScreen(api, channelId, channel.value(QStringLiteral("name")).toString(),
                                            prompt.isString() ? std::optional<QString>(prompt.toString()) : std::nullopt,
                                            questionMode);
    co_await navigator->push(inbox, QStringLiteral("ChannelSpillBoxScreen"));
}

} // namespace nestova
