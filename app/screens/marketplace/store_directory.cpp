#include "app/screens/marketplace/store_directory.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/marketplace/owned_stores.h"
#include "app/screens/marketplace/store_detail_screen.h"
#include "app/screens/marketplace/store_edit_screen.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/business/market_vocabulary.h"
#include "app/utils/campus_institution.h"
#include "app/utils/selectable_cities.h"
#include "app/utils/failure_details.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/flow_layout.h"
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
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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

    // The filters of the public directory: campus, city and category.
    auto *filters = new QWidget(content);
    filters->setObjectName(QStringLiteral("storeDirectoryFilters"));
    auto *filterRow = new FlowLayout(8, 8, false, filters);
    filterRow->setContentsMargins(0, 0, 0, 0);
    auto makeBox = [filters](const QString &name) {
        auto *box = new QComboBox(filters);
        box->setObjectName(name);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
        return box;
    };
    m_campusBox = makeBox(QStringLiteral("storeCampusFilter"));
    m_cityBox = makeBox(QStringLiteral("storeCityFilter"));
    m_categoryBox = makeBox(QStringLiteral("storeCategoryFilter"));
    m_cityBox->addItem(QStringLiteral("Any city"), QString());
    for (const QString &city : selectableCities())
        m_cityBox->addItem(city, city);
    m_categoryBox->addItem(QStringLiteral("Any category"), QString());
    for (const auto &[key, label] : storeCategoryLabels())
        m_categoryBox->addItem(label, key);
    fillCampuses();
    auto chosen = [](QComboBox *box, int index) {
        const QString value = box->itemData(index).toString();
        return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    };
    connect(m_campusBox, &QComboBox::activated, this, [this, chosen](int index) { setCampusFilter(chosen(m_campusBox, index)); });
    connect(m_cityBox, &QComboBox::activated, this, [this, chosen](int index) { setCityFilter(chosen(m_cityBox, index)); });
    connect(m_categoryBox, &QComboBox::activated, this, [this, chosen](int index) { setCategoryFilter(chosen(m_categoryBox, index)); });
    filterRow->addWidget(m_campusBox);
    filterRow->addWidget(m_cityBox);
    filterRow->addWidget(m_categoryBox);
    filters->setVisible(!m_own);
    column->addWidget(filters);
    m_summary = new QLabel(content);
    m_summary->setObjectName(QStringLiteral("storeFilterSummary"));
    m_summary->setProperty("textStyle", "muted");
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);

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
    fillCampuses();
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

void StoreDirectory::setCampusFilter(std::optional<QString> institutionId)
{
    m_api->institutionId = std::move(institutionId);
    startDetached(load());
}

QString StoreDirectory::filterSummary() const
{
    QStringList parts;
    if (m_api->institutionId)
        parts << m_campusNames.value(*m_api->institutionId, *m_api->institutionId);
    if (m_city)
        parts << *m_city;
    if (m_category)
        parts << marketLabelOf(storeCategoryLabels(), *m_category).value_or(*m_category);
    return parts.join(QStringLiteral(" · "));
}

void StoreDirectory::fillCampuses()
{
    const QSignalBlocker blocker(m_campusBox);
    m_campusBox->clear();
    m_campusBox->addItem(QStringLiteral("All campuses"), QString());
    QList<QPair<QString, QString>> campuses;
    for (auto it = m_campusNames.cbegin(); it != m_campusNames.cend(); ++it)
        campuses.append({it.value(), it.key()});
    std::sort(campuses.begin(), campuses.end());
    for (const auto &[name, id] : campuses)
        m_campusBox->addItem(name, id);
    const int current = m_api->institutionId ? m_campusBox->findData(*m_api->institutionId) : 0;
    m_campusBox->setCurrentIndex(std::max(0, current));
}

void StoreDirectory::render()
{
    const QString summary = filterSummary();
    m_summary->setText(summary.isEmpty() ? QString() : QStringLiteral("Showing ") + summary);
    m_summary->setVisible(!m_own && !summary.isEmpty());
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
