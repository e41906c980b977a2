/*
 * Turns a public listing link into the page of the listing it names. reload() puts the frame back
 * with its placeholder and starts run(), which awaits load() through the base's guard. run() then
 * either puts the returned page in place of the frame or shows the failure inside it. m_phase,
 * m_destination and m_signIn change together along that path, and an answer that is no longer
 * current changes none of them.
 */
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
#include "app/widgets/screen_base.h"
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
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("listingLinkBody"));
    m_base->setSkeleton(SkeletonLayout::listings, 2, true);
    FailureView *failure = m_base->failureView();
    failure->setObjectName(QStringLiteral("listingLinkFailure"));
    failure->setIconName(QStringLiteral("link_off"));
    failure->setIconSize(40);
    failure->setRetryText(QStringLiteral("Try again"));
    // Offered only after the server asked for a sign-in.
    m_signInAction = new QPushButton(QStringLiteral("Sign in"));
    m_signInAction->setObjectName(QStringLiteral("listingLinkSignIn"));
    m_signInAction->setProperty("variant", "text");
    connect(m_signInAction, &QPushButton::clicked, this, [this] { startDetached(signIn()); });
    failure->addAction(m_signInAction);
    m_signInAction->hide();
    connect(m_base, &ScreenBase::retryRequested, this, &ListingLinkScreen::reload);
    m_frame = new AppScaffold(m_base);
    static_cast<AppScaffold *>(m_frame)->setAppBar(new AppBar(QStringLiteral("Shared listing")));
    layout->addWidget(m_frame);
    // Comes last because reload() uses the frame, the base and the sign-in button made above.
    reload();
}

ListingLinkScreen::~ListingLinkScreen()
{
    // Closes only the client that api() built here; a client passed to the constructor is left
    // open for whoever else uses it.
    if (m_ownsApi && m_api)
        m_api->sharedApi()->close();
}

const std::shared_ptr<SocialApi> &ListingLinkScreen::api()
{
    // Built on first use, and m_ownsApi is set with it so that the destructor knows to close it.
    if (!m_api) {
        m_api = std::make_shared<SocialApi>();
        m_ownsApi = true;
    }
    return m_api;
}

FailureView *ListingLinkScreen::failureViewOfBase() const
{
    return m_base->failureView();
}

void ListingLinkScreen::showFrame()
{
    if (m_destination) {
        // Asked again after the listing's page was shown: the page goes for the frame.
        layout()->removeWidget(m_destination);
        // deleteLater() leaves the deletion to the event loop, so a call that came from one of the
        // page's own handlers can still return into it.
        m_destination->hide();
        m_destination->deleteLater();
        m_destination = nullptr;
    }
    m_frame->show();
}

void ListingLinkScreen::reload()
{
    m_phase = Phase::loading;
    m_signIn = nullptr;
    m_signInAction->hide();
    showFrame();
    m_base->showLoading();
    startDetached(run());
}

QCoro::Task<QWidget *> ListingLinkScreen::load()
{
    // What is needed from the screen is taken before the first co_await. The later steps use only
    // locals of the coroutine, so they do not touch a screen that has been destroyed meanwhile.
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
    // Every kind other than "stay" and "store" that passed the check above is loaded as a market
    // item.
    auto market = std::make_shared<MarketplaceApi>(rest);
    if (kind == QLatin1String("store")) {
        const MarketStore store = co_await market->store(id);
        co_return new StoreDetailScreen(market, store, false);
    }
    const MarketItem item = co_await market->detail(id);
    co_return new MarketDetailScreen(market, item);
}

QCoro::Task<> ListingLinkScreen::run()
{
    QPointer self(this);
    auto pending = m_base->guard(load());
    LoadAnswer<QWidget *> answer = co_await std::move(pending);
    rethrowIfCancelled(answer.failure);
    // No layout has taken the page yet, so an unused one is deleted here. After a failed load
    // there is no value, and deleting the null pointer does nothing.
    if (!self || !answer.current) {
        delete answer.value.value_or(nullptr);
        co_return;
    }
    if (answer.value) {
        QWidget *page = *answer.value;
        m_phase = Phase::shown;
        m_destination = page;
        // The frame is hidden, not deleted, because showFrame() brings it back on the next
        // reload().
        m_frame->hide();
        layout()->addWidget(page);
        page->show();
        co_return;
    }
    m_phase = Phase::failed;
    bool signedOut = false;
    try {
        // Rethrown only to look at its type. A 401 offers "Sign in"; other failures leave
        // signedOut false and get "Try again" alone.
        std::rethrow_exception(answer.failure);
    } catch (const AccommodationException &e) {
        signedOut = e.statusCode() == 401;
    } catch (...) {
    }
    m_signInAction->setVisible(signedOut);
    m_signIn = signedOut ? m_signInAction : nullptr;
    m_base->showFailure(chatFailureDetails(answer.failure));
}

QCoro::Task<> ListingLinkScreen::signIn()
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this, true);
    if (!navigator)
        co_return;
    co_await navigator->pushNamed(QStringLiteral("/login"));
    // The login route's result is not looked at: the listing is simply loaded again, and another
    // 401 brings the button back.
    if (self)
        reload();
}

} // namespace nestova
