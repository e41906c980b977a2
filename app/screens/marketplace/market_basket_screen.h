#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace nestova {

class BusyAction;
class MarketOrderApi;
class ScreenBase;
class SkeletonLoadingBar;

// The basket of one kind ("product": "Basket", "service": "Service basket"): one card per seller
// with the items, their quantities, notes, preferred times and availability, and a button that
// sends the seller's group as a request. A request keeps one client id per seller and kind until
// it succeeds, so that going back and sending again cannot make a second order; the created
// order opens on its own page.
class MarketBasketScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kProductEmptyText =
        QStringLiteral("Your product cart is empty. Add products from their listing pages.");
    static inline const QString kServiceEmptyText =
        QStringLiteral("Your service basket is empty. Add services you want to arrange.");
    static constexpr int kMaxQuantity = 99;

    MarketBasketScreen(std::shared_ptr<MarketOrderApi> api, QString kind, QWidget *parent = nullptr);
    ~MarketBasketScreen() override;

    // The lines of an item's card.
    static QString priceLine(const QJsonObject &item);
    // Services: "Online service", "Provider travels to you" or "Visit the provider"; empty for products.
    static QString deliveryLine(const QJsonObject &item);

    const QString &kind() const { return m_kind; }
    // Until the first load answers (a later load keeps what is shown until it answers).
    bool isLoading() const;
    bool isBusy() const;
    const std::optional<QString> &error() const { return m_error; }
    // Every group of the last load, of both kinds.
    const QList<QJsonObject> &groups() const { return m_groups; }
    // The client id kept for a seller's group of a kind, if any.
    std::optional<QString> clientIdFor(const QString &sellerId, const QString &kind) const;

    QCoro::Task<> load();
    // One basket change: ignored while busy; reloads after success, shows the failure otherwise.
    QCoro::Task<> change(std::function<QCoro::Task<>()> run);
    QCoro::Task<> increase(QJsonObject item);
    QCoro::Task<> decrease(QJsonObject item);
    QCoro::Task<> remove(QJsonObject item);
    // The notes and preferred-time dialog of an item; saves only on "Save".
    QCoro::Task<> editNotes(QJsonObject item);
    // Sends a seller's group through the request page, and opens the order that comes back.
    QCoro::Task<> request(QJsonObject group);

private:
    QCoro::Task<> applyChange(std::function<QCoro::Task<>()> run);
    QCoro::Task<> sendRequest(QJsonObject group);
    void render();
    QWidget *groupCard(const QJsonObject &group);
    QWidget *itemRow(const QJsonObject &item);

    std::shared_ptr<MarketOrderApi> m_api;
    QString m_kind;
    // A change or a request, one at a time.
    BusyAction *m_changing = nullptr;
    QList<QJsonObject> m_groups;
    std::optional<QString> m_error;
    QHash<QString, QString> m_clientIds; // sellerId + ":" + kind → client id

    SkeletonLoadingBar *m_loadingBar = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_listView = nullptr;
    // The placeholder until the first load, a load's failure, or the basket.
    ScreenBase *m_base = nullptr;
};

} // namespace nestova
