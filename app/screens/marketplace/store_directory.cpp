#include "app/screens/marketplace/store_directory.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/marketplace/owned_stores.h"
#include "app/screens/marketplace/store_detail_screen.h"
#include "app/screens/marketplace/store_edit_screen.h"
#include "app/services/business/marketplace_api.h"
#include "app/utils/campus_institution.h"
#include "app/utils/failure_details.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/store_discovery_card.h"
#include "engine/async/debouncer.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"

namespace nestova {

StoreDirectory::StoreDirectory(std::shared_ptr<MarketplaceApi> api, bool ownStores, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_own(ownStores)
{
    setObjectName(QStringLiteral("storeDirectory"));
    m_searchTimer = new Debouncer(std::chrono::milliseconds(kSearchDelayMs), [this] { startDetached(load()); }, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 100);
    column->setSpacing(12);

    auto *heading = new QHBoxLayout;
    auto *title = new QLabel(m_own ? QStringLiteral("Your stores") : QStringLiteral("Stores near campus"), content);
    title->setObjectName(QStringLiteral("storeDirectoryTitle"));
    title->setProperty("textStyle", "headline");
    heading->addWidget(title, 1);
    auto *action = new QPushButton(m_own ? QStringLiteral("Create store") : QStringLiteral("My stores"), content);
    action->setObjectName(m_own ? QStringLiteral("storeCreateButton") : QStringLiteral("storeMineButton"));
    action->setProperty("variant", "tonal");
    connect(action, &QPushButton::clicked, this, [this] { startDetached(m_own ? create() : openOwned()); });
    heading->addWidget(action);
    column->addLayout(heading);

    m_search = new QLineEdit(content);
    m_search->setObjectName(QStringLiteral("storeSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Search stores"));
    m_search->setClearButtonEnabled(true);
    m_search->setVisible(!m_own);
    connect(m_search, &QLineEdit::textEdited, this, [this] { m_searchTimer->trigger(); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        m_searchTimer->cancel();
        startDetached(load());
    });
    column->addWidget(m_search);

    m_status = new QLabel(content);
    m_status->setObjectName(QStringLiteral("storeDirectoryStatus"));
    m_status->setProperty("textStyle", "muted");
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    m_list = new QVBoxLayout;
    m_list->setSpacing(12);
    column->addLayout(m_list);
    m_moreButton = new QPushButton(QStringLiteral("Load more"), content);
    m_moreButton->setObjectName(QStringLiteral("storeDirectoryMore"));
    m_moreButton->setProperty("variant", "text");
    connect(m_moreButton, &QPushButton::clicked, this, [this] { startDetached(load(true)); });
    column->addWidget(m_moreButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    render();
    startDetached(load());
    startDetached(loadCampusNames());
}

StoreDirectory::~StoreDirectory() = default;

QCoro::Task<> StoreDirectory::load(bool more)
{
    QPointer<StoreDirectory> self(this);
    const quint64 ticket = m_requests.next();
    const int page = more ? m_page + 1 : 1;
    m_loading = true;
    m_error.reset();
    render();
    auto api = m_api;
    std::optional<MarketStorePage> reply;
    std::exception_ptr failure;
    try {
        auto loading = m_own ? api->myStores(page) : api->stores(m_category, m_city, page, m_search->text().trimmed());
        reply = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_requests.isCurrent(ticket))
        co_return;
    if (reply) {
        if (more) {
            QList<MarketStore> stores = m_stores;
            stores.append(reply->stores);
            m_stores = std::move(stores);
        } else {
            m_stores = std::move(reply->stores);
        }
        m_hasMore = reply->hasMore;
        m_page = page;
    } else {
        m_error = chatFailureDetails(failure);
    }
    m_loading = false;
    render();
}

QCoro::Task<> StoreDirectory::loadCampusNames()
{
    QPointer<StoreDirectory> self(this);
    QList<CampusInstitution> institutions;
    try {
        institutions = co_await CampusInstitution::load();
    } catch (...) {
        qCInfo(lcUi).noquote() << "the institution list could not be read:" << chatFailureDetails(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    QHash<QString, QString> names;
    for (const CampusInstitution &institution : std::as_const(institutions))
        names.insert(institution.id, institution.name);
    m_campusNames = std::move(names);
    render();
}

QCoro::Task<> StoreDirectory::create()
{
    QPointer<StoreDirectory> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new StoreEditScreen(m_api), QStringLiteral("StoreEditScreen"));
    if (self)
        co_await load();
}

QCoro::Task<> StoreDirectory::open(MarketStore store)
{
    QPointer<StoreDirectory> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new StoreDetailScreen(m_api, std::move(store), false), QStringLiteral("StoreDetailScreen"));
    if (self)
        co_await load();
}

QCoro::Task<> StoreDirectory::openOwned()
{
    QPointer<StoreDirectory> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new OwnedStores(m_api), QStringLiteral("OwnedStores"));
    if (self)
        co_await load();
}

void StoreDirectory::setCityFilter(std::optional<QString> city)
{
    m_city = std::move(city);
    startDetached(load());
}

void StoreDirectory::setCategoryFilter(std::optional<QString> category)
{
    m_category = std::move(category);
    startDetached(load());
}

void StoreDirectory::render()
{
    clearLayout(m_list);
    QString status;
    if (m_loading && m_stores.isEmpty())
        status = QStringLiteral("Loading stores…");
    else if (!m_error && !m_loading && m_stores.isEmpty())
        status = m_own ? QStringLiteral("You have no stores yet") : QStringLiteral("No stores found");
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    if (m_error) {
        auto *failure = new FailureView(FailureView::Form::box, *m_error);
        failure->setObjectName(QStringLiteral("storeDirectoryFailure"));
        connect(failure, &FailureView::retryRequested, this, [this] { startDetached(load()); });
        m_list->addWidget(failure);
    }
    for (const MarketStore &store : std::as_const(m_stores))
        m_list->addWidget(new StoreDiscoveryCard(store, [this, store] { startDetached(open(store)); }));
    m_moreButton->setVisible(m_hasMore && !m_loading);
}

} // namespace nestova
