/*
 * Draws a channel link as a card and opens the channel from it. Each rebuild makes a new
 * ChatInviteCard from m_details and m_opening, so preview and open change those fields and rebuild
 * instead of editing the card. The constructor puts up a plain card before it starts the preview.
 * open fetches the channel anew and does not rely on the previewed details.
 */
#include "app/screens/connect/shared_channel_preview.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

#include "app/utils/number_text.h"
#include "app/screens/chat/chat_invite_card.h"
#include "app/screens/connect/campus_channel_screen.h"
#include "app/services/business/campus_api.h"
#include "app/utils/failure_details.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "app/utils/whole_number.h"

namespace nestova {

SharedChannelPreview::SharedChannelPreview(std::shared_ptr<SocialApi> api, bool large, QString channelId, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_large(large), m_channelId(std::move(channelId))
{
    setObjectName(QStringLiteral("sharedChannelPreview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    m_previewStarted = true;
    startDetached(preview());
}

void SharedChannelPreview::rebuild()
{
    ChatInviteCard::Params params;
    params.title = QStringLiteral("Channel link");
    params.subtitle = QStringLiteral("Nestova channel");
    if (m_details) {
        const QString name = m_details->value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            params.title = name;
        const QJsonValue followers = m_details->value(QStringLiteral("followerCount"));
        // A follower count that is not a number leaves the plain subtitle in place.
        if (followers.isDouble())
            params.subtitle = QStringLiteral("Nestova channel \u00B7 ")
                              + countedText(wholeNumber<qint64>(followers.toDouble()), QStringLiteral("follower"),
                                            QStringLiteral("followers"));
        params.photoUrl = m_details->value(QStringLiteral("pictureUrl")).toString();
    }
    params.actionLabel = m_opening ? QStringLiteral("Opening\u2026") : QStringLiteral("View channel");
    params.isGroup = false;
    params.busy = m_opening;
    params.postStyle = m_large;
    // The callback holds the preview weakly, so it does nothing once the preview is gone.
    params.onAction = [self = QPointer(this)] {
        if (self)
            startDetached(self->open());
    };
    auto *card = new ChatInviteCard(std::move(params), this);
    // The old card is deleted later, not at once, because rebuild can run inside that card's own
    // action: open calls it before its first co_await.
    if (m_card) {
        layout()->replaceWidget(m_card, card);
        m_card->hide();
        m_card->deleteLater();
    } else {
        layout()->addWidget(card);
    }
    m_card = card;
    if (!m_large)
        setFixedSize(ChatInviteCard::kCompactWidth, ChatInviteCard::kCompactHeight);
    Q_EMIT changed();
}

QCoro::Task<> SharedChannelPreview::preview()
{
    QPointer self(this);
    CampusApi api(m_api);
    const QString id = m_channelId;
    std::optional<QJsonObject> details;
    try {
        details = co_await api.channelDetails(id);
    } catch (...) {
        // Cancellation goes on to the caller. Any other failure leaves details empty, and the card
        // is rebuilt with its general title and still counts as done.
        rethrowIfCancelled(std::current_exception());
        qCDebug(lcUi) << "Channel card: the details could not be had";
    }
    if (!self)
        co_return;
    m_previewDone = true;
    m_details = details;
    rebuild();
}

QCoro::Task<> SharedChannelPreview::open()
{
    if (m_opening)
        co_return;
    // Set before the first co_await, so a second tap during the request or while the channel
    // screen is open returns above.
    m_opening = true;
    rebuild();
    QPointer self(this);
    CampusApi api(m_api);
    const QString id = m_channelId;
    // Kept for after the catch block, where success and failure meet again: a failure adds a snack
    // bar, and then both restore the button.
    std::exception_ptr failure;
    try {
        const QJsonObject channel = co_await api.channelDetails(id);
        const QString viewer = co_await api.currentUserId();
        if (!self)
            co_return;
        const bool owner = channel.value(QStringLiteral("ownerId")).toString() == viewer;
        if (Navigator *navigator = Navigator::of(this)) {
            auto *screen = new CampusChannelScreen(api, channel, owner);
            co_await navigator->push(screen, QStringLiteral("CampusChannelScreen"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (failure)
        showSnackBar(this, SnackBar{chatFailureDetails(failure), std::chrono::milliseconds(4000), {}, {}, std::nullopt});
    m_opening = false;
    rebuild();
}

} // namespace nestova
