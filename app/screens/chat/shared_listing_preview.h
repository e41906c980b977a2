#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <memory>
#include <optional>

#include "app/services/data/shared_preview_data.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/shared_preview_photo.h"

class QVBoxLayout;

namespace nestova {

class BusyAction;

class LocalCacheService;
class SharedCardFrame;
class SocialApi;

// What a shared listing in a chat shows and does, kept apart from its view so that a recycled
// conversation row finds it again by the preview's key: the loading (or loaded) value, whether
// that value came from the device's cache, the failure that made the listing unavailable, and
// whether an open runs. The card loads the listing (from the cache first, then refreshed from
// the server), keeps a reduced copy per message, and opens the listing's own page.
class SharedListingPreviewState : public QObject {
    Q_OBJECT
public:
    // The value the card shows: none while it loads, or its value or failure.
    struct Listing {
        bool done = false;
        std::optional<SharedPreviewValue> value;
        std::exception_ptr error;
    };

    // `body` holds a listing marker (the caller checked it with sharedListing). Without all three
    // ids the preview never touches the cache; without a cache it uses LocalCacheService::shared.
    SharedListingPreviewState(std::shared_ptr<SocialApi> api, QString body, bool compact, QString userId,
                              QString conversationId, QString messageId, std::shared_ptr<LocalCacheService> cache,
                              QObject *parent = nullptr);
    ~SharedListingPreviewState() override;

    // "listing-" + user id + "-" + conversation id + "-" + message id + "-" + body.
    static QString keyFor(const QString &userId, const QString &conversationId, const QString &messageId,
                          const QString &body);

    const ListingReference &reference() const { return m_reference; }
    const QString &body() const { return m_body; }
    bool compact() const { return m_compact; }
    bool canCache() const;
    std::shared_ptr<LocalCacheService> cache() const;
    // Photos through the message's cache when the preview may cache; none otherwise.
    SharedPhotoLoader photoLoader() const;

    // Starts the first load (once).
    void start();
    const std::shared_ptr<Listing> &listing() const { return m_listing; }
    bool saved() const { return m_saved; }
    std::exception_ptr failure() const { return m_failure; }
    // The listing's page is being opened (once at a time).
    bool opening() const;
    // A gone listing (401, 403, 404 or 410): "This listing is no longer available."
    bool unavailable() const;
    // A failure other than a gone one: "Retry shared listing".
    bool failed() const;

    // Where the page opens and the snack bar shows.
    void setHost(QWidget *host) { m_host = host; }

    static bool isGone(std::exception_ptr failure);

    // A new load of the value; the shown listing follows it.
    std::shared_ptr<Listing> previewRequest();
    QCoro::Task<SharedPreviewValue> loadPreview();
    QCoro::Task<SharedPreviewValue> load();
    QCoro::Task<> savePreview(SharedPreviewValue value);
    QCoro::Task<> forgetPreview();
    QCoro::Task<> refreshPreview();
    QCoro::Task<> open();
    // "Retry shared listing".
    void retry();

Q_SIGNALS:
    void changed();
    void openingChanged(bool opening);

private:
    QCoro::Task<QWidget *> pageFor(SharedPreviewValue value);
    QCoro::Task<> openPage();

    std::shared_ptr<SocialApi> m_api;
    QString m_body;
    bool m_compact;
    QString m_userId;
    QString m_conversationId;
    QString m_messageId;
    std::shared_ptr<LocalCacheService> m_cache;
    ListingReference m_reference;
    std::shared_ptr<Listing> m_listing;
    bool m_saved = false;
    std::exception_ptr m_failure;
    BusyAction *m_open;
    QPointer<QWidget> m_host;
};

// The in-chat card of a message that shares a listing, an order, a board post or an event: a
// placeholder while it loads, then the card (with "Saved preview · may be out of date" while the
// shown value came from the cache), "Retry shared listing" after a failure, or "This listing is
// no longer available." for good.
class SharedListingPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 260;
    static constexpr int kLoadingHeight = 100;

    SharedListingPreview(std::shared_ptr<SocialApi> api, QString body, QString userId, QString conversationId,
                         QString messageId, std::shared_ptr<LocalCacheService> cache, bool compact,
                         QWidget *parent = nullptr);
    // A view of a state kept elsewhere (a conversation row's).
    explicit SharedListingPreview(std::shared_ptr<SharedListingPreviewState> state, QWidget *parent = nullptr);

    const std::shared_ptr<SharedListingPreviewState> &state() const { return m_state; }
    // The card shown now (null while loading or after a failure).
    SharedCardFrame *card() const { return m_card; }
    // The texts shown besides the card: the saved note, the unavailable text or the retry button.
    QString noteText() const;
    QWidget *retryButton() const { return m_retry; }
    // The height at the preview's width.
    int contentHeight() const;

Q_SIGNALS:
    void contentHeightChanged(int height);

private:
    void rebuild();

    std::shared_ptr<SharedListingPreviewState> m_state;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    SharedCardFrame *m_card = nullptr;
    QWidget *m_retry = nullptr;
    QString m_note;
    std::shared_ptr<SharedListingPreviewState::Listing> m_shown;
    int m_height = 0;
};

} // namespace nestova
