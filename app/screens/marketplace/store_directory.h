#pragma once

#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/market_store.h"
#include "engine/async/generation.h"

class QLabel;
class QVBoxLayout;

namespace nestova {

class MarketplaceApi;

// The store list of the marketplace's "Stores" section: the first page of stores near campus as
// store cards. This build has no search, filters, paging or store page; "Create store" opens the
// place of the store editor and reloads when it closes.
class StoreDirectory : public QWidget {
    Q_OBJECT
public:
    StoreDirectory(std::shared_ptr<MarketplaceApi> api, bool ownStores, QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> create();

    const QList<MarketStore> &stores() const { return m_stores; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }

private:
    void render();

    std::shared_ptr<MarketplaceApi> m_api;
    bool m_own;
    QList<MarketStore> m_stores;
    bool m_loading = true;
    std::optional<QString> m_error;
    Generation m_requests;
    QVBoxLayout *m_list;
    QLabel *m_status;
};

} // namespace nestova
