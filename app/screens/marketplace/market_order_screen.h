#pragma once

#include <QCoroTask>
#include <QFrame>
#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace nestova {

class BusyAction;
class MarketOrderApi;
class ScreenBase;

// Two panels side by side with equal widths and a 16 px gap from 680 px while 14 px text stays
// under 20 px at the user's text scale; otherwise one above the other.
class RequestColumns : public QWidget {
public:
    static constexpr int kMinWidth = 680;
    RequestColumns(QWidget *first, QWidget *second, QWidget *parent = nullptr);
    static bool sideBySide(int width, double textScale);
    bool isSideBySide() const { return m_sideBySide; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(bool sideBySide);
    QWidget *m_first;
    QWidget *m_second;
    bool m_sideBySide = false;
    QVBoxLayout *m_outer;
};

// The delivery panel of a delivery order, "Delivery location": the address, the directions, the
// note that delivery and fees are agreed with the seller and, for a point on the map, the
// directions action.
class DeliveryLocationDetails : public QFrame {
    Q_OBJECT
public:
    explicit DeliveryLocationDetails(const QJsonObject &location, QWidget *parent = nullptr);
};

// The page of one order or booking, seen by either party: its state, items, totals,
// arrangements, appointment and notes. The seller confirms, marks ready or completed and cancels;
// the buyer cancels. A status change sends the version of the order on screen; a refused change
// shows the server's error and reads the order again.
class MarketOrderScreen : public QWidget {
    Q_OBJECT
public:
    MarketOrderScreen(std::shared_ptr<MarketOrderApi> api, QString orderId, QWidget *parent = nullptr);

    // Reads the order and the signed-in user together; the newest load wins.
    QCoro::Task<> load();
    // The confirm dialog, then the change to "confirmed" (with a chosen booking time).
    QCoro::Task<> confirm();
    // Sends `status` with the shown order's version and `extra`; does nothing while busy.
    // A refused change shows the error and reads the order again before the page is free.
    QCoro::Task<> change(QString status, QJsonObject extra = {});
    QCoro::Task<> cancel();
    QCoro::Task<> retryNotification();
    QCoro::Task<> message();
    QCoro::Task<> openListing(QString listingId);
    // The footer's buttons for the order, the viewer's role and the status.
    QWidget *requestActions();

    const std::optional<QJsonObject> &order() const { return m_order; }
    const QString &viewerId() const { return m_viewerId; }
    const std::optional<QString> &error() const { return m_error; }
    bool isBusy() const;
    bool viewerIsSeller() const;

private:
    QCoro::Task<> sendChange(QString status, QJsonObject extra);
    QCoro::Task<> sendNotification();
    void render();
    QWidget *buildBody();

    std::shared_ptr<MarketOrderApi> m_api;
    QString m_orderId;
    std::optional<QJsonObject> m_order;
    QString m_viewerId;
    std::optional<QString> m_error;
    // The order's changes, one at a time.
    BusyAction *m_acting = nullptr;
    // The placeholder until the order is read, the failure of that read, then the order.
    ScreenBase *m_base = nullptr;
    QWidget *m_page = nullptr;
    QVBoxLayout *m_frame = nullptr;
};

} // namespace nestova
