#include "app/screens/marketplace/listing_link_screen.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/accommodation/stay_detail_page.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/store_detail_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/listing_share.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/campus_institution.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/loading_skeleton.h"
#include "engine/app_bar.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

ListingLinkScreen::ListingLinkScreen(QString kind, QString id, std::shared_ptr<SocialApi> api, QWidget *parent)
    : QWidget(parent), m_kind(std::move(kind)), m_id(std::move(id)), m_api(std::move(api))
{
    setObjectName(QStringLiteral("listingLinkScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    reload();
}

ListingLinkScreen::~ListingLinkScreen()
{
    if (m_ownsApi && m_api)
        m_api->sharedApi()->close();
}

const std::shared_ptr<SocialApi> &ListingLinkScreen::api()
{
    if (!m_api) {
        m_api = std::make_shared<SocialApi>();
        m_ownsApi = true;
    }
    return m_api;
}

void ListingLinkScreen::showFrame(QWidget *body)
{
    auto *scaffold = new AppScaffold(body);
    scaffold->setAppBar(new AppBar(QStringLiteral("Shared listing")));
    if (m_current) {
        layout()->removeWidget(m_current);
        m_current->hide();
        m_current->deleteLater();
    }
    m_current = scaffold;
    layout()->addWidget(scaffold);
}

void ListingLinkScreen::reload()
{
    m_phase = Phase::loading;
    m_failure = nullptr;
    m_signIn = nullptr;
    showFrame(LoadingSkeleton::centred(SkeletonLayout::listings, 2));
    startDetached(run(m_generation.next()));
}

QCoro::Task<QWidget *> ListingLinkScreen::load()
{
    const QString kind = m_kind;
    const QString id = m_id;
    listingLink(kind, id); // "Invalid public listing" before any request
    const std::shared_ptr<AccommodationApi> rest = api()->sharedApi();
    if (kind == QLatin1String("stay")) {
        const StayListing stay = co_await rest->detail(id);
        const StayProfile profile = co_await rest->profile();
        const QList<CampusInstitution> institutions = co_await CampusInstitution::load();
        co_return new StayDetailPage(rest, stay, profile, institutions, false);
    }
    auto market = std::make_shared<MarketplaceApi>(rest);
    if (kind == QLatin1String("store")) {
        const MarketStore store = co_await market->store(id);
        co_return new StoreDetailScreen(market, store, false);
    }
    const MarketItem item = co_await market->detail(id);
    co_return new MarketDetailScreen(market, item);
}

QCoro::Task<> ListingLinkScreen::run(quint64 ticket)
{
    QPointer self(this);
    QWidget *page = nullptr;
    std::exception_ptr failure;
    try {
        page = co_await load();
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self || !m_generation.isCurrent(ticket)) {
        delete page;
        co_return;
    }
    if (page) {
        m_phase = Phase::shown;
        m_destination = page;
        if (m_current) {
            layout()->removeWidget(m_current);
            m_current->hide();
            m_current->deleteLater();
        }
        m_current = page;
        layout()->addWidget(page);
        page->show();
        co_return;
    }
    m_phase = Phase::failed;
    auto *view = new FailureView(FailureView::Form::page, chatFailureDetails(failure));
    view->setObjectName(QStringLiteral("listingLinkFailure"));
    view->setIconName(QStringLiteral("link_off"));
    view->setIconSize(40);
    view->setRetryText(QStringLiteral("Try again"));
    connect(view, &FailureView::retryRequested, this, [this] { reload(); });
    bool signedOut = false;
    try {
        std::rethrow_exception(failure);
    } catch (const AccommodationException &e) {
        signedOut = e.statusCode() == 401;
    } catch (...) {
    }
    if (signedOut) {
        auto *signInButton = new QPushButton(QStringLiteral("Sign in"));
        signInButton->setObjectName(QStringLiteral("listingLinkSignIn"));
        signInButton->setProperty("variant", "text");
        connect(signInButton, &QPushButton::clicked, this, [this] { startDetached(signIn()); });
        view->addAction(signInButton);
        m_signIn = signInButton;
    }
    showFrame(view);
    m_failure = view;
}

QCoro::Task<> ListingLinkScreen::signIn()
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this, true);
    if (!navigator)
        co_return;
    co_await navigator->pushNamed(QStringLiteral("/login"));
    if (self)
        reload();
}

} // namespace nestova
