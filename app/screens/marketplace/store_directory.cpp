#include "app/screens/marketplace/store_directory.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/services/business/marketplace_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/placeholder_page.h"
#include "app/widgets/store_discovery_card.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

StoreDirectory::StoreDirectory(std::shared_ptr<MarketplaceApi> api, bool ownStores, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_own(ownStores)
{
    setObjectName(QStringLiteral("storeDirectory"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 100);
    column->setSpacing(12);
    auto *title = new QLabel(m_own ? QStringLiteral("Your stores") : QStringLiteral("Stores near campus"), content);
    title->setObjectName(QStringLiteral("storeDirectoryTitle"));
    title->setProperty("textStyle", "headline");
    column->addWidget(title);
    m_status = new QLabel(content);
    m_status->setObjectName(QStringLiteral("storeDirectoryStatus"));
    m_status->setProperty("textStyle", "muted");
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    m_list = new QVBoxLayout;
    m_list->setSpacing(12);
    column->addLayout(m_list);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    render();
    startDetached(load());
}

QCoro::Task<> StoreDirectory::load()
{
    QPointer<StoreDirectory> self(this);
    const quint64 ticket = m_requests.next();
    m_loading = true;
    m_error.reset();
    render();
    auto api = m_api;
    std::optional<MarketStorePage> page;
    std::exception_ptr failure;
    try {
        auto loading = m_own ? api->myStores(1) : api->stores(std::nullopt, std::nullopt, 1, QString());
        page = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_requests.isCurrent(ticket))
        co_return;
    if (page)
        m_stores = page->stores;
    else
        m_error = chatFailureDetails(failure);
    m_loading = false;
    render();
}

QCoro::Task<> StoreDirectory::create()
{
    QPointer<StoreDirectory> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto pushing = navigator->push(new PlaceholderPage(QStringLiteral("Create store"), QStringLiteral("The store editor will appear here.")),
                                   QStringLiteral("StoreEditScreen"));
    co_await std::move(pushing);
    if (self)
        co_await load();
}

void StoreDirectory::render()
{
    clearLayout(m_list);
    if (m_loading)
        m_status->setText(QStringLiteral("Loading stores…"));
    else if (m_error)
        m_status->setText(*m_error);
    else if (m_stores.isEmpty())
        m_status->setText(QStringLiteral("No stores found"));
    m_status->setVisible(m_loading || m_error || m_stores.isEmpty());
    if (m_loading || m_error)
        return;
    for (const MarketStore &store : std::as_const(m_stores))
        m_list->addWidget(new StoreDiscoveryCard(store, [] {}));
}

} // namespace nestova
