/*
 * Shows the listing, order, event or board post that a chat message refers to as a card, and opens
 * its page on request. The state object takes the value from the cache entry of the user,
 * conversation and message, or else from the server, and emits changed(), upon which the view
 * rebuilds its content. A card from the cache is followed by a refresh in the background. Each
 * request fills a Listing record of its own, and the view draws the one in m_listing unless
 * m_failure marks the listing as gone. The view has to call setHost() before open() can push a
 * page or show a snack bar.
 */
#include "app/screens/chat/shared_listing_preview.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/screens/accommodation/stay_detail_page.h"
#include "app/screens/connect/campus_event_screen.h"
#include "app/screens/connect/shared_board_post_screen.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/market_order_screen.h"
#include "app/screens/marketplace/store_detail_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/campus_api.h"
#include "app/services/business/market_order_api.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/local_cache_service.h"
#include "app/utils/campus_institution.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/inline_load_state.h"
#include "app/widgets/shared_content_card.h"
#include "app/widgets/theme_follower.h"
#include "app/utils/url_path.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"

namespace nestova {

namespace {

const QString kUnavailableText = QStringLiteral("This listing is no longer available.");
const QString kSavedNote = QStringLiteral("Saved preview \u00B7 may be out of date");

// Muted text on a surface of its own, so that it reads inside the user's own bubble too (through
// the palette: no style sheet while a chat scrolls).
void onSurface(QLabel *label, int vertical)
{
    label->setContentsMargins(10, vertical, 10, vertical);
    // Without this the label would not paint the palette's Window colour set below.
    label->setAutoFillBackground(true);
    ThemeFollower::follow(label, [label](const MaterialTheme &theme) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(theme.scheme.surfaceContainerLow));
        palette.setColor(QPalette::WindowText, QColor::fromRgba(theme.scheme.onSurfaceVariant));
        label->setPalette(palette);
    });
}

} // namespace

// ---- State ----

SharedListingPreviewState::SharedListingPreviewState(std::shared_ptr<SocialApi> api, QString body, bool compact,
                                                     QString userId, QString conversationId, QString messageId,
                                                     std::shared_ptr<LocalCacheService> cache, QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_body(std::move(body)), m_compact(compact), m_userId(std::move(userId)),
      m_conversationId(std::move(conversationId)), m_messageId(std::move(messageId)), m_cache(std::move(cache)),
      m_reference(sharedListing(m_body).value_or(ListingReference{})), m_open(new BusyAction(this))
{
    connect(m_open, &BusyAction::runningChanged, this, &SharedListingPreviewState::openingChanged);
}

SharedListingPreviewState::~SharedListingPreviewState() = default;

QString SharedListingPreviewState::keyFor(const QString &userId, const QString &conversationId, const QString &messageId,
                                          const QString &body)
{
    // User u1, conversation c1, message m1 and body b give "listing-u1-c1-m1-b", so a changed body
    // gives another key.
    return QStringList{QStringLiteral("listing"), userId, conversationId, messageId, body}.join(QLatin1Char('-'));
}

// A kept preview is addressed by these three ids together. If one is empty, reading, saving and
// forgetting are all skipped and the preview comes straight from the server.
bool SharedListingPreviewState::canCache() const
{
    return !m_userId.isEmpty() && !m_conversationId.isEmpty() && !m_messageId.isEmpty();
}

std::shared_ptr<LocalCacheService> SharedListingPreviewState::cache() const
{
    return m_cache ? m_cache : LocalCacheService::shared();
}

SharedPhotoLoader SharedListingPreviewState::photoLoader() const
{
    // Without the ids the card gets an empty loader. Otherwise the loader holds copies of the ids
    // and a share of the cache, so it does not depend on this object's lifetime.
    if (!canCache())
        return {};
    return [cache = cache(), user = m_userId, conversation = m_conversationId, message = m_messageId](QString address) {
        return cache->sharedPreviewPhoto(user, conversation, message, std::move(address));
    };
}

// Can be called again without a second request, for instance when another view is built over the
// same state.
void SharedListingPreviewState::start()
{
    if (!m_listing)
        m_listing = previewRequest();
}

// Tells a listing that this user can no longer see from a passing failure. Status 404 gives true;
// status 503, an exception without a status or one of another type gives false, and the card then
// offers a retry or stays as it is.
bool SharedListingPreviewState::isGone(std::exception_ptr failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const AccommodationException &e) {
        const std::optional<int> status = e.statusCode();
        return status && (*status == 401 || *status == 403 || *status == 404 || *status == 410);
    } catch (...) {
        return false;
    }
}

bool SharedListingPreviewState::unavailable() const
{
    // m_failure comes first because refreshPreview() and openPage() set it while m_listing may
    // still hold a value that loaded well.
    const std::exception_ptr shown = m_failure ? m_failure : (m_listing ? m_listing->error : nullptr);
    return isGone(shown);
}

// The counterpart of unavailable(): for one and the same failure exactly one of the two is true,
// and with no failure both are false.
bool SharedListingPreviewState::failed() const
{
    const std::exception_ptr shown = m_failure ? m_failure : (m_listing ? m_listing->error : nullptr);
    return shown && !isGone(shown);
}

// The coroutine receives its state as parameters rather than captures, because the temporary
// lambda is destroyed while the coroutine may still be suspended. The caller has to store the
// returned record in m_listing. Should the load finish before that, the comparison below fails and
// no signal is sent, so callers redraw on their own afterwards.
std::shared_ptr<SharedListingPreviewState::Listing> SharedListingPreviewState::previewRequest()
{
    auto listing = std::make_shared<Listing>();
    // The outcome lands in this request's own record; a later request replaces the record shown,
    // so a late answer of an older one shows nothing.
    startDetached([](QPointer<SharedListingPreviewState> self, std::shared_ptr<Listing> listing) -> QCoro::Task<> {
        std::optional<SharedPreviewValue> value;
        std::exception_ptr error;
        try {
            value = co_await self->loadPreview();
        } catch (...) {
            error = std::current_exception();
            // Cancellation leaves before the record is marked done, so it does not appear as a
            // failed card.
            rethrowIfCancelled(error);
        }
        listing->done = true;
        listing->value = std::move(value);
        listing->error = error;
        if (self && self->m_listing == listing)
            Q_EMIT self->changed();
    }(QPointer(this), listing));
    return listing;
}

QCoro::Task<SharedPreviewValue> SharedListingPreviewState::loadPreview()
{
    QPointer self(this);
    if (canCache()) {
        std::optional<SharedPreviewValue> kept;
        try {
            const std::optional<QJsonObject> entry = co_await cache()->sharedPreview(m_userId, m_conversationId, m_messageId);
            // An entry counts only if it describes what the message refers to now. One kept for
            // stay 12 is passed over when the message points to stay 15, and the server is asked
            // instead.
            if (self && entry && entry->value(QStringLiteral("kind")).toString() == m_reference.kind &&
                entry->value(QStringLiteral("reference")).toString() == m_reference.id)
                kept = decodeSharedPreview(*entry);
        } catch (...) {
            // A cache that cannot be read costs only the quick first card; the load from the
            // server below still runs.
            rethrowIfCancelled(std::current_exception());
            qCDebug(lcUi) << "Shared listing: the kept preview could not be read";
        }
        // The object may have gone during the wait for the cache, and everything after this point
        // reads its members.
        if (!self)
            throw Cancelled();
        if (kept) {
            m_saved = true;
            // The refresh waits for the next turn of the event loop, so that the kept value
            // reaches its record first and the refresh then replaces it. With this object as the
            // timer's context, nothing runs if the state is destroyed before then.
            QTimer::singleShot(0, this, [this] { startDetached(refreshPreview()); });
            co_return *kept;
        }
    }
    SharedPreviewValue value = co_await load();
    if (self)
        co_await savePreview(value);
    co_return value;
}

// Asks the server for the value and leaves the cache alone. The type held by the result follows
// from the kind, and pageFor() and the card rely on that pairing.
QCoro::Task<SharedPreviewValue> SharedListingPreviewState::load()
{
    const std::shared_ptr<AccommodationApi> rest = m_api->sharedApi();
    const QString kind = m_reference.kind;
    const QString id = m_reference.id;
    if (kind == QLatin1String("order")) {
        MarketOrderApi orders(rest);
        QJsonObject order = co_await orders.detail(id);
        // The card reads the status text and the totals map of every order.
        requireOrderRecord(order);
        co_return order;
    }
    if (kind == QLatin1String("stay"))
        co_return co_await rest->detail(id);
    if (kind == QLatin1String("market")) {
        MarketplaceApi market(rest);
        co_return co_await market.detail(id);
    }
    if (kind == QLatin1String("store")) {
        MarketplaceApi market(rest);
        co_return co_await market.store(id);
    }
    if (kind == QLatin1String("event")) {
        CampusApi campus(m_api);
        co_return co_await campus.eventDetails(id);
    }
    // Whatever matched none of the kinds above is requested as a board post.
    const QJsonObject reply = co_await rest->request(QStringLiteral("GET"), idPath(QStringLiteral("/social/boards"), id));
    const QJsonValue item = reply.value(QStringLiteral("item"));
    // toObject() would turn a missing or malformed item into an empty object and so into an empty
    // card; throwing makes it a failed load instead.
    if (!item.isObject())
        throw AccommodationException(QStringLiteral("Nestova returned an unexpected response. Please try again shortly."));
    co_return item.toObject();
}

// Writes the entry that loadPreview() reads, including the reference it compares. A write that
// fails is logged and swallowed, because a value that has loaded should be shown whether or not it
// could be kept. The state may be destroyed during the write, so callers that go on using members
// test their pointer again.
QCoro::Task<> SharedListingPreviewState::savePreview(SharedPreviewValue value)
{
    if (!canCache())
        co_return;
    try {
        QJsonObject record = encodeSharedPreview(value, m_reference.kind);
        record.insert(QStringLiteral("reference"), m_reference.id);
        co_await cache()->cacheSharedPreview(m_userId, m_conversationId, m_messageId, record);
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCDebug(lcUi) << "Shared listing: the preview could not be kept";
    }
}

// Removes the entry of a listing that is gone; otherwise the next start would show the old card
// again before the server is asked.
QCoro::Task<> SharedListingPreviewState::forgetPreview()
{
    if (!canCache())
        co_return;
    try {
        co_await cache()->removeSharedPreview(m_userId, m_conversationId, m_messageId);
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCDebug(lcUi) << "Shared listing: the kept preview could not be forgotten";
    }
}

// Runs behind a card taken from the cache and ends in one of three ways. A fresh value replaces
// the card and removes the saved note, a listing that is gone drops the entry and shows the
// unavailable text, and any other failure leaves the saved card in place.
QCoro::Task<> SharedListingPreviewState::refreshPreview()
{
    QPointer self(this);
    std::exception_ptr failure;
    try {
        SharedPreviewValue fresh = co_await load();
        if (!self)
            co_return;
        co_await savePreview(fresh);
        if (!self)
            co_return;
        // A new record, already done, takes the place of the old one, so a request still filling
        // an older record no longer matches m_listing and stays silent.
        auto listing = std::make_shared<Listing>();
        listing->done = true;
        listing->value = std::move(fresh);
        m_saved = false;
        m_failure = nullptr;
        m_listing = listing;
        Q_EMIT changed();
        co_return;
    } catch (...) {
        // The exception is carried out of the handler because C++ does not allow co_await inside
        // one, and forgetPreview() has to be awaited.
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self || !isGone(failure))
        co_return; // the saved card stays
    co_await forgetPreview();
    if (!self)
        co_return;
    m_saved = false;
    m_failure = failure;
    Q_EMIT changed();
}

void SharedListingPreviewState::retry()
{
    // Both are cleared before the request starts: m_failure would otherwise hide the new outcome,
    // and the request may itself set m_saved when it finds a kept entry.
    m_saved = false;
    m_failure = nullptr;
    m_listing = previewRequest();
    Q_EMIT changed();
}

// Picks the page by the type of the value where that is enough, for stays and stores, and by the
// kind for events, orders and boards, which share QJsonObject. The page is returned without a
// parent, so the caller owns it until it is pushed.
QCoro::Task<QWidget *> SharedListingPreviewState::pageFor(SharedPreviewValue value)
{
    const std::shared_ptr<AccommodationApi> rest = m_api->sharedApi();
    if (auto *stay = std::get_if<StayListing>(&value)) {
        const StayListing listing = *stay;
        const StayProfile profile = co_await rest->profile();
        const QList<CampusInstitution> institutions = co_await CampusInstitution::load();
        co_return new StayDetailPage(rest, listing, profile, institutions, false);
    }
    if (auto *store = std::get_if<MarketStore>(&value))
        co_return new StoreDetailScreen(std::make_shared<MarketplaceApi>(rest), *store, false);
    const QString kind = m_reference.kind;
    if (kind == QLatin1String("event")) {
        const QJsonObject event = std::get<QJsonObject>(value);
        CampusApi campus(m_api);
        const QString viewer = co_await campus.currentUserId();
        // The last argument tells the page whether the viewer owns the event.
        co_return new CampusEventScreen(campus, event, event.value(QStringLiteral("ownerId")).toString() == viewer);
    }
    // The order page gets the id alone, not the record loaded just before.
    if (kind == QLatin1String("order"))
        co_return new MarketOrderScreen(std::make_shared<MarketOrderApi>(rest), m_reference.id);
    if (kind == QLatin1String("board"))
        co_return new SharedBoardPostScreen(m_api, std::get<QJsonObject>(value));
    co_return new MarketDetailScreen(std::make_shared<MarketplaceApi>(rest), std::get<MarketItem>(value));
}

bool SharedListingPreviewState::opening() const
{
    return m_open->isRunning();
}

QCoro::Task<> SharedListingPreviewState::open()
{
    QPointer self(this);
    auto running = m_open->run([this] { return openPage(); });
    const bool ran = co_await std::move(running);
    if (!self || !ran)
        co_return;
    // Only an order changes on its page: its card shows the order as it is now.
    if (m_reference.kind == QLatin1String("order")) {
        // openPage() waits for the route it pushed, so after a successful opening this runs once
        // the order's page has closed. The request goes through loadPreview(): where an entry is
        // kept, that one is shown first and refreshPreview() follows.
        m_listing = previewRequest();
        Q_EMIT changed();
    }
}

QCoro::Task<> SharedListingPreviewState::openPage()
{
    QPointer self(this);
    std::exception_ptr failure;
    try {
        // The value is loaded anew even when a card is shown, so that the page does not open on a
        // saved copy that may be out of date.
        SharedPreviewValue fresh = co_await load();
        if (!self)
            co_return;
        co_await savePreview(fresh);
        if (!self)
            co_return;
        QWidget *page = co_await pageFor(std::move(fresh));
        // Loading the page's data takes time, in which the state or its host may have gone. The
        // page has no parent yet, so without a navigator to take it, it has to be deleted here.
        Navigator *navigator = self && m_host ? Navigator::of(m_host) : nullptr;
        if (!navigator) {
            delete page;
        } else {
            // The route is named after the class without its namespace: "nestova::StayDetailPage"
            // becomes "StayDetailPage".
            const QString name = QString::fromLatin1(page->metaObject()->className()).section(QStringLiteral("::"), -1);
            co_await navigator->push(page, name);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (failure && self) {
        // Only a listing that is gone changes the card; other failures leave it and show just the
        // snack bar. An exception raised while reporting is swallowed unless it is a cancellation,
        // so the opening still ends normally.
        try {
            if (isGone(failure)) {
                co_await forgetPreview();
                if (self) {
                    m_saved = false;
                    m_failure = failure;
                    Q_EMIT changed();
                }
            }
            if (self && m_host)
                showSnackBar(m_host, SnackBar{chatFailureDetails(failure), std::chrono::milliseconds(4000), {}, {}, std::nullopt});
        } catch (...) {
            rethrowIfCancelled(std::current_exception());
        }
    }
}

// ---- View ----

SharedListingPreview::SharedListingPreview(std::shared_ptr<SocialApi> api, QString body, QString userId,
                                           QString conversationId, QString messageId,
                                           std::shared_ptr<LocalCacheService> cache, bool compact, QWidget *parent)
    : SharedListingPreview(std::make_shared<SharedListingPreviewState>(std::move(api), std::move(body), compact,
                                                                      std::move(userId), std::move(conversationId),
                                                                      std::move(messageId), std::move(cache)),
                           parent)
{
}

SharedListingPreview::SharedListingPreview(std::shared_ptr<SharedListingPreviewState> state, QWidget *parent)
    : QWidget(parent), m_state(std::move(state))
{
    setObjectName(QStringLiteral("sharedListingPreview"));
    setFixedWidth(kWidth);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(4);
    // The host and both connections are in place before start(), so a change during loading finds
    // the view ready. The rebuild() that follows draws whatever start() left, be it the
    // placeholder or a finished record.
    m_state->setHost(this);
    connect(m_state.get(), &SharedListingPreviewState::changed, this, &SharedListingPreview::rebuild);
    connect(m_state.get(), &SharedListingPreviewState::openingChanged, this, [this](bool opening) {
        // The opening state is passed to the card in place, without a rebuild. m_card is null
        // while the placeholder, the retry button or the unavailable text is shown.
        if (m_card)
            m_card->setOpening(opening);
    });
    m_state->start();
    rebuild();
}

QString SharedListingPreview::noteText() const
{
    return m_note;
}

int SharedListingPreview::contentHeight() const
{
    return m_height;
}

// Builds the whole content anew from the state, swaps it for the old one and fixes the widget's
// height to match. Each branch has to set the height itself, since it is not taken from the
// layout.
void SharedListingPreview::rebuild()
{
    SharedListingPreviewState &s = *m_state;
    const std::shared_ptr<SharedListingPreviewState::Listing> &listing = s.listing();
    // Collected while the old card still exists, so that the new card can reuse its photos.
    QList<SharedPreviewPhoto *> photos = m_card ? m_card->photos() : QList<SharedPreviewPhoto *>{};
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    SharedCardFrame *card = nullptr;
    m_retry = nullptr;
    m_note.clear();
    int height = 0;
    // Tested first because the record may still hold a value after the listing has turned out to
    // be gone.
    if (s.unavailable()) {
        auto *label = new QLabel(kUnavailableText);
        label->setObjectName(QStringLiteral("sharedListingUnavailable"));
        label->setWordWrap(true);
        QFont italic = label->font();
        italic.setItalic(true);
        label->setFont(italic);
        onSurface(label, 8);
        column->addWidget(label);
        m_note = kUnavailableText;
        height = label->heightForWidth(kWidth);
    } else if (s.failed() || !listing || !listing->done || !listing->value) {
        auto *states = new InlineLoadState(SkeletonLayout::listings, 1);
        states->setPlaceholderBox(QSize(0, kLoadingHeight));
        states->setRetryText(QStringLiteral("Retry shared listing"));
        states->setRetryAlignment(Qt::AlignLeft);
        states->retryButton()->setObjectName(QStringLiteral("retrySharedListing"));
        connect(states, &InlineLoadState::retryRequested, this, [state = m_state] { state->retry(); });
        column->addWidget(states);
        if (s.failed()) {
            states->showFailed();
            m_retry = states->retryButton();
            m_note = states->retryButton()->text();
            height = states->retryButton()->sizeHint().height();
        } else {
            height = kLoadingHeight;
        }
    } else {
        SharedCardOptions options;
        options.caption = listingCaption(s.body());
        options.compact = s.compact();
        options.opening = s.opening();
        // The weak pointer keeps the card from holding the state alive; a click after the state
        // has gone does nothing.
        options.open = [state = std::weak_ptr<SharedListingPreviewState>(m_state)] {
            if (auto alive = state.lock())
                startDetached(alive->open());
        };
        options.photoLoader = s.photoLoader();
        options.reusablePhotos = photos;
        // The kind decides here, because an event or a board post is a QJsonObject too and the
        // type alone would not single out an order.
        if (s.reference().kind == QLatin1String("order"))
            card = new SharedOrderCard(std::get<QJsonObject>(*listing->value), s.reference().id, std::move(options));
        else
            card = new SharedContentCard(*listing->value, s.reference().kind, std::move(options));
        column->addWidget(card);
        height = card->heightForWidth(kWidth);
        if (s.saved()) {
            auto *note = new QLabel(kSavedNote);
            note->setObjectName(QStringLiteral("sharedListingSaved"));
            QFont font = note->font();
            font.setPixelSize(11);
            note->setFont(font);
            onSurface(note, 3);
            column->addWidget(note);
            m_note = kSavedNote;
            // The gap between card and note counts too: a card of 200 px, the spacing of 4 and a
            // note of 20 give 224.
            height += column->spacing() + note->sizeHint().height();
        }
    }
    // The old content is hidden at once but deleted later, because this method can be running
    // inside a signal from its own retry button: retry() emits changed(), which leads here.
    // Deleting it directly would destroy the sender in the middle of its signal.
    if (m_content) {
        m_column->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_card = card;
    m_column->addWidget(content);
    setFixedHeight(height);
    // A rebuild that ends at the same height sends no signal, so listeners hear only of real
    // changes.
    if (height != m_height) {
        m_height = height;
        Q_EMIT contentHeightChanged(height);
    }
}

} // namespace nestova
