#include "app/screens/marketplace/store_detail_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/chat/open_direct_message.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/market_ratings_panel.h"
#include "app/screens/marketplace/store_edit_screen.h"
#include "app/screens/shared/property_photo_screen.h"
#include "app/services/business/market_vocabulary.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/market_listing_row.h"
#include "app/widgets/market_rating_label.h"
#include "app/widgets/store_hours_summary.h"
#include "app/widgets/store_info_panel.h"
#include "app/widgets/store_photo_gallery.h"
#include "engine/app_bar.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kStorePageWidth = 760;

QLabel *storeText(const QString &text, const char *style, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (style)
        label->setProperty("textStyle", style);
    return label;
}

} // namespace

StoreDetailScreen::StoreDetailScreen(std::shared_ptr<MarketplaceApi> api, MarketStore store, bool services, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_store(std::move(store)), m_services(services)
{
    setObjectName(QStringLiteral("storeDetailScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *body = CentredColumn::scrolling(kStorePageWidth, &column);
    auto *scaffold = new AppScaffold(body, this);
    scaffold->setAppBar(new AppBar(m_store.name));
    outer->addWidget(scaffold);

    m_header = new QVBoxLayout;
    m_header->setSpacing(12);
    column->addLayout(m_header);

    auto *catalogueTitle = storeText(m_services ? QStringLiteral("Services") : QStringLiteral("Products"), "title");
    catalogueTitle->setObjectName(QStringLiteral("storeCatalogueTitle"));
    column->addWidget(catalogueTitle);
    m_status = storeText(QString(), "muted");
    m_status->setObjectName(QStringLiteral("storeDetailStatus"));
    column->addWidget(m_status);
    m_catalogueList = new QVBoxLayout;
    m_catalogueList->setSpacing(8);
    column->addLayout(m_catalogueList);
    m_moreButton = new QPushButton(QStringLiteral("More listings"));
    m_moreButton->setObjectName(QStringLiteral("storeMoreButton"));
    m_moreButton->setProperty("variant", "outlined");
    connect(m_moreButton, &QPushButton::clicked, this, [this] { startDetached(load(true)); });
    column->addWidget(m_moreButton, 0, Qt::AlignLeft);

    if (!m_store.id.isEmpty()) {
        m_ratings = new MarketRatingsPanel(m_api, m_store.id, QStringLiteral("store"), true,
                                           [this] { return refreshRatingSummary(); });
        column->addWidget(m_ratings);
    }
    column->addStretch(1);
    render();
    startDetached(initialize());
}

StoreDetailScreen::~StoreDetailScreen() = default;

QString StoreDetailScreen::type() const
{
    return m_services ? QStringLiteral("services") : QStringLiteral("products");
}

QCoro::Task<> StoreDetailScreen::initialize()
{
    QPointer<StoreDetailScreen> self(this);
    const quint64 ticket = m_opens.next();
    m_loading = true;
    m_error.reset();
    render();
    auto api = m_api;
    // Both requests leave at once; each is awaited in turn.
    auto storeReading = api->store(m_store.id);
    auto userReading = api->currentUserId();
    std::optional<MarketStore> fresh;
    std::optional<QString> userId;
    std::exception_ptr failure;
    try {
        fresh = co_await std::move(storeReading);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        userId = co_await std::move(userReading);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (!self || !m_opens.isCurrent(ticket))
        co_return;
    if (failure) {
        m_error = chatFailureDetails(failure);
        m_loading = false;
        render();
        co_return;
    }
    m_store = std::move(*fresh);
    m_currentUserId = std::move(userId);
    render();
    co_await load();
}

QCoro::Task<> StoreDetailScreen::load(bool more)
{
    QPointer<StoreDetailScreen> self(this);
    const quint64 ticket = m_requests.next();
    const int page = more ? m_page + 1 : 1;
    m_loading = true;
    m_error.reset();
    render();
    if (!m_catalogue) {
        m_catalogue = std::make_shared<MarketplaceApi>(m_api->api());
        m_catalogue->storeId = m_store.id;
    }
    auto catalogue = m_catalogue;
    catalogue->catalogueType = type();
    std::optional<MarketPage> reply;
    std::exception_ptr failure;
    try {
        reply = co_await catalogue->list(page);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_requests.isCurrent(ticket))
        co_return;
    if (reply) {
        if (more) {
            QList<MarketItem> items = m_items;
            items.append(reply->items);
            m_items = std::move(items);
        } else {
            m_items = std::move(reply->items);
        }
        m_hasMore = reply->hasMore;
        m_page = page;
    } else {
        m_error = chatFailureDetails(failure);
    }
    m_loading = false;
    render();
}

QCoro::Task<> StoreDetailScreen::refreshRatingSummary()
{
    QPointer<StoreDetailScreen> self(this);
    auto api = m_api;
    MarketStore fresh = co_await api->store(m_store.id);
    if (!self)
        co_return;
    m_store = std::move(fresh);
    renderHeader();
}

QCoro::Task<> StoreDetailScreen::messageStore()
{
    if (m_messaging || !m_currentUserId || *m_currentUserId == m_store.ownerId)
        co_return;
    QPointer<StoreDetailScreen> self(this);
    m_messaging = true;
    renderHeader();
    auto social = std::make_shared<SocialApi>(m_api->api());
    const QString ownerId = m_store.ownerId;
    const QString storeId = m_store.id;
    const QString storeName = m_store.name;
    std::exception_ptr failure;
    try {
        // Inside the try: an id that makes no reference still clears the flag.
        const QString reference = listingMessage(QStringLiteral("store"), storeId);
        const QString text = listingEnquiryText(QStringLiteral("store"), storeName);
        co_await openDirectMessage(this, social, ownerId, reference, text);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (self) {
        m_messaging = false;
        renderHeader();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> StoreDetailScreen::editStore()
{
    QPointer<StoreDetailScreen> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new StoreEditScreen(m_api, m_store), QStringLiteral("StoreEditScreen"));
    if (self)
        co_await initialize();
}

QCoro::Task<> StoreDetailScreen::openItem(MarketItem item)
{
    if (Navigator *navigator = Navigator::of(this))
        co_await navigator->push(new MarketDetailScreen(m_api, std::move(item)), QStringLiteral("MarketDetailScreen"));
}

QCoro::Task<> StoreDetailScreen::openPhotos(int index)
{
    if (Navigator *navigator = Navigator::of(this))
        co_await navigator->push(new PropertyPhotoScreen(m_store.images, index), QStringLiteral("PropertyPhotoScreen"));
}

void StoreDetailScreen::render()
{
    renderHeader();
    renderCatalogue();
}

void StoreDetailScreen::renderHeader()
{
    clearLayout(m_header);
    if (!m_store.images.isEmpty())
        m_header->addWidget(new StorePhotoGallery(m_store.images, [this](int index) { startDetached(openPhotos(index)); }));
    auto *name = storeText(m_store.name, "headline");
    name->setObjectName(QStringLiteral("storeName"));
    m_header->addWidget(name);
    const QString category = marketLabelOf(storeCategoryLabels(), m_store.category).value_or(m_store.category);
    m_header->addWidget(storeText(m_store.city.isEmpty() ? category : category + QStringLiteral(" · ") + m_store.city, "muted"));
    if (m_store.ratingCount > 0)
        m_header->addWidget(new MarketRatingLabel(m_store.averageRating, m_store.ratingCount));
    if (!m_store.description.isEmpty())
        m_header->addWidget(storeText(m_store.description, nullptr));

    const bool signedInVisitor = m_currentUserId && *m_currentUserId != m_store.ownerId;
    m_messageButton = nullptr;
    if (signedInVisitor) {
        m_messageButton = new QPushButton(QStringLiteral("Message store"));
        m_messageButton->setObjectName(QStringLiteral("storeMessageButton"));
        m_messageButton->setProperty("variant", "filled");
        m_messageButton->setEnabled(!m_messaging);
        connect(m_messageButton, &QPushButton::clicked, this, [this] { startDetached(messageStore()); });
        m_header->addWidget(m_messageButton, 0, Qt::AlignLeft);
    }
    if (m_currentUserId && *m_currentUserId == m_store.ownerId) {
        auto *edit = new QPushButton(QStringLiteral("Edit store"));
        edit->setObjectName(QStringLiteral("storeEditButton"));
        edit->setProperty("variant", "tonal");
        connect(edit, &QPushButton::clicked, this, [this] { startDetached(editStore()); });
        m_header->addWidget(edit, 0, Qt::AlignLeft);
    }
    if (!m_store.address.isEmpty())
        m_header->addWidget(new StoreInfoPanel(QStringLiteral("place"), QStringLiteral("Address"), storeText(m_store.address, nullptr)));
    if (!m_store.openingHours.isEmpty())
        m_header->addWidget(new StoreInfoPanel(QStringLiteral("schedule"), QStringLiteral("Opening hours"),
                                               new StoreHoursSummary(m_store.openingHours)));
    if (!m_store.phones.isEmpty())
        m_header->addWidget(new StoreInfoPanel(QStringLiteral("call"), QStringLiteral("Contact"),
                                               storeText(m_store.phones.join(QLatin1Char('\n')), nullptr)));
    if (m_error) {
        auto *failure = new FailureView(FailureView::Form::box, *m_error);
        failure->setObjectName(QStringLiteral("storeDetailFailure"));
        connect(failure, &FailureView::retryRequested, this, [this] { startDetached(initialize()); });
        m_header->addWidget(failure);
    }
}

void StoreDetailScreen::renderCatalogue()
{
    clearLayout(m_catalogueList);
    for (const MarketItem &item : std::as_const(m_items))
        m_catalogueList->addWidget(new MarketListingRow(item, [this](const MarketItem &tapped) { startDetached(openItem(tapped)); }));
    QString status;
    if (m_loading)
        status = QStringLiteral("Loading…");
    else if (m_items.isEmpty() && !m_error)
        status = m_services ? QStringLiteral("No services yet") : QStringLiteral("No products yet");
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    m_moreButton->setVisible(m_hasMore && !m_loading);
}

} // namespace nestova
