// The channel screen's management actions: the info page and what it reports, editing and
// deleting the channel.
#include <QJsonArray>
#include <QPointer>

#include "app/screens/connect/campus_channel_screen.h"
#include "app/screens/connect/campus_editor.h"
#include "app/screens/connect/channel_admins_screen.h"
#include "app/screens/connect/channel_info_page.h"
#include "app/screens/forum/reel_share_sheet.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/local_cache_service.h"
#include "app/utils/campus_links.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/confirm_removal.h"
#include "engine/async/cancelled.h"
#include "engine/navigator.h"

namespace nestova {

// Pushes the info page with a snapshot of the channel and suspends until that page closes. The
// string it closes with picks one follow-up action below; a string that matches none of them does
// nothing.
QCoro::Task<> CampusChannelScreen::channelInfo()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The screen can be destroyed while this coroutine is suspended, so members are touched after
    // a wait only once this pointer has been checked.
    QPointer self(this);
    ChannelInfoPage::Inputs inputs;
    inputs.channel = m_channel;
    inputs.canAdmin = canAdmin();
    inputs.isCreator = isCreator();
    inputs.pendingQuestions = m_pendingQuestions;
    inputs.pendingSpills = m_pendingSpills;
    inputs.social = m_api.sharedSocial();
    auto showing = navigator->push(new ChannelInfoPage(std::move(inputs)), QStringLiteral("ChannelInfoPage"));
    const QVariant chosen = co_await std::move(showing);
    // A result that is not a string, such as an invalid QVariant, means there is no action to run.
    if (!self || chosen.typeId() != QMetaType::QString)
        co_return;
    const QString result = chosen.toString();
    if (result == QLatin1String("edit")) {
        co_await editChannel();
    } else if (result == QLatin1String("admins")) {
        // The navigator is looked up again because the first pointer was taken before a wait of
        // unknown length.
        Navigator *current = Navigator::of(this);
        if (!current)
            co_return;
        auto pushing = current->push(new ChannelAdminsScreen(m_api, channelId()), QStringLiteral("ChannelAdminsScreen"));
        co_await std::move(pushing);
        if (self)
            co_await identity();
    } else if (result == QLatin1String("delete")) {
        co_await deleteChannel();
    } else if (result == QLatin1String("follow")) {
        co_await follow();
    } else if (result == QLatin1String("spillbox")) {
        // The first argument is what separates this entry from "questions" below: false here, true
        // there.
        co_await openSpillBox(false, std::nullopt);
    } else if (result == QLatin1String("questions")) {
        co_await openSpillBox(true, std::nullopt);
    } else if (result == QLatin1String("share_link")) {
        ReelShareSheet::Options options;
        options.link = channelLink(channelId());
        options.title = QStringLiteral("Share channel link");
        options.successMessage = QStringLiteral("Channel link queued for sharing.");
        options.channelsTab = false;
        options.groupsTab = true;
        options.channelName = m_channel.value(QStringLiteral("name")).toString();
        auto sharing = ReelShareSheet::open(this, m_api.sharedSocial(), QString(), std::move(options));
        co_await std::move(sharing);
    }
}

// Opens the editor on the current channel. It returns just a flag, so after a save the channel is
// fetched again rather than patched from the editor.
QCoro::Task<> CampusChannelScreen::editChannel()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    auto pushing = navigator->push(new CampusEditor(m_api, false, m_channel), QStringLiteral("CampusEditor"));
    const QVariant saved = co_await std::move(pushing);
    // The type is checked as well as the value, because toBool() alone would also turn a string
    // such as "edit" into true.
    if (!self || !(saved.typeId() == QMetaType::Bool && saved.toBool()))
        co_return;
    // This copy lives in the coroutine frame, so the request does not depend on the screen's
    // member while it is suspended.
    CampusApi api = m_api;
    std::exception_ptr failure;
    try {
        auto reading = api.channelDetails(channelId());
        const QJsonObject channel = co_await std::move(reading);
        if (self) {
            m_channel = channel;
            redraw();
        }
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the exception is carried out and dealt
        // with below.
        failure = std::current_exception();
    }
    // Cancellation is passed on first, so that a cancelled read does not bring up the error
    // message.
    rethrowIfCancelled(failure);
    if (failure && self)
        co_await campusError(this, failure);
}

// Deletes on the server first and cleans the local cache only after that has succeeded. Nothing
// happens unless the user is the creator, no other work is running and nothing is being recorded.
QCoro::Task<> CampusChannelScreen::deleteChannel()
{
    if (!isCreator() || m_busy || m_recording)
        co_return;
    QPointer self(this);
    auto asking = confirmRemoval(this, QStringLiteral("channel"));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    setBusy(true);
    // The cleanup below goes on even when the screen is gone by then, so what it needs is copied
    // into the frame before the request.
    CampusApi api = m_api;
    const QString id = channelId();
    const std::optional<QString> userId = m_userId;
    const std::shared_ptr<LocalCacheService> cache = m_cache ? m_cache : LocalCacheService::shared();
    std::exception_ptr failure;
    try {
        auto deleting = api.deleteChannel(id);
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (failure) {
        if (self) {
            // Busy is cleared on failure so that the user can try again; after a success the
            // screen is popped instead.
            setBusy(false);
            co_await campusError(this, failure);
        }
        co_return;
    }
    // Cached data is stored per user, so without a known user there is nothing to clean.
    if (userId) {
        std::exception_ptr purgeFailure;
        QJsonObject record;
        record.insert(QStringLiteral("kind"), QStringLiteral("channel"));
        record.insert(QStringLiteral("targetId"), id);
        record.insert(QStringLiteral("channelId"), id);
        try {
            auto purging = cache->purgeChat(*userId, record);
            co_await std::move(purging);
        } catch (...) {
            purgeFailure = std::current_exception();
        }
        rethrowIfCancelled(purgeFailure);
        // A failed purge does not undo or stop the deletion: a sync is requested and the steps
        // below still run.
        if (purgeFailure)
            ChatDeletionEvents::requestSync();
        std::exception_ptr listFailure;
        try {
            auto reading = cache->getCachedChannels(*userId);
            const QJsonArray cached = co_await std::move(reading);
            // Ids are compared as text, so a cached entry whose id is the number 42 or the string
            // "42" is dropped for the id "42".
            QJsonArray kept;
            for (const QJsonValue &entry : cached)
                if (entry.toObject().value(QStringLiteral("id")).toVariant().toString() != id)
                    kept.append(entry);
            auto storing = cache->cacheChannels(*userId, kept);
            co_await std::move(storing);
        } catch (...) {
            listFailure = std::current_exception();
        }
        // The cached list only speeds up the next start: a failure to trim it is left alone.
        rethrowIfCancelled(listFailure);
    }
    if (self)
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
}

} // namespace nestova
