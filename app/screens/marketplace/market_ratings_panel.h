#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace nestova {

class MarketplaceApi;
class ProviderRatingsPanel;
class SocialApi;

// The ratings of a market item or a store: the provider ratings panel with its three requests
// routed to the marketplace (GET, PUT and DELETE on /marketplace/{id}/ratings, or
// /marketplace/stores/{id}/ratings for a store) and a report menu on every review but the
// viewer's own. `subjectWord` ("product", "service" or "store") completes its texts ("Rate
// store", "Rate this store"); `changed` runs after the viewer's rating was saved or deleted and
// the panel has reloaded.
class MarketRatingsPanel : public QWidget {
    Q_OBJECT
public:
    using ChangeCallback = std::function<QCoro::Task<>()>;

    MarketRatingsPanel(std::shared_ptr<MarketplaceApi> api, QString subjectId, QString subjectWord, bool store,
                       ChangeCallback changed = nullptr, QWidget *parent = nullptr);

    // The key of the panel of a subject: "market-ratings-", the store flag, "-" and the id.
    static QString panelKey(bool store, const QString &subjectId);
    // The view at the end of a review's header: the report menu, or null for a review without
    // a reviewer or by the page's viewer.
    static QWidget *reviewTrailer(std::shared_ptr<SocialApi> social, const QJsonObject &rating, const QJsonObject &page);

    const QString &subjectId() const { return m_subjectId; }
    bool isStore() const { return m_store; }
    ProviderRatingsPanel *panel() const { return m_panel; }

private:
    std::shared_ptr<MarketplaceApi> m_api;
    QString m_subjectId;
    bool m_store;
    ProviderRatingsPanel *m_panel;
};

} // namespace nestova
