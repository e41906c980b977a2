#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/utils/lat_lng.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace nestova {

class BusyAction;
class ButtonLoadingIndicator;
class CurrentLocationButton;
class FormField;
class FormState;
class MarketOrderApi;

// A multi-line text box of at most `maxChars` characters, `minLines` to `maxLines` high, with the
// hint as its placeholder; `counter`, when given, receives a label that shows "n/max".
QPlainTextEdit *orderTextBox(const QString &hint, int minLines, int maxLines, int maxChars, QLabel **counter = nullptr,
                             QWidget *parent = nullptr);

// The page on which a buyer reviews one seller's basket group and sends it as an order request
// (products) or a booking request (services). It closes with the created order (a QJsonObject in
// the popped value) or with nothing when the buyer goes back. Every attempt carries the client id
// it was given, so a request the server already took is answered with the same order.
class MarketRequestScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxMessage = 1000;
    static constexpr int kMaxDeliveryText = 500;
    static inline const QString kAddressError = QStringLiteral("Enter your delivery address");
    static inline const QString kPinError = QStringLiteral("Choose a delivery location on the map or use your current location");

    MarketRequestScreen(std::shared_ptr<MarketOrderApi> api, QJsonObject group, QString clientId, QWidget *parent = nullptr);
    ~MarketRequestScreen() override;

    // "Pin added: " and both coordinates with five decimals.
    static QString pinText(LatLng point);

    bool isService() const { return m_service; }
    const QString &clientId() const { return m_clientId; }
    const QString &fulfilment() const { return m_fulfilment; }
    std::optional<LatLng> deliveryPoint() const { return m_point; }
    // From the press of "Send request" until the page is gone with its order, or the send failed.
    bool isSending() const;
    // While the current-location button reads the position.
    bool isLocating() const;
    const std::optional<QString> &error() const { return m_error; }

    // The buyer's choices.
    void chooseFulfilment(const QString &fulfilment);
    // From the map, the current-location button or the pin's close button.
    void setDeliveryPoint(std::optional<LatLng> point);
    QCoro::Task<> chooseOnMap();

    // The request as it would be sent now.
    QJsonObject requestBody() const;
    QCoro::Task<> send();

    // The pieces, for tests.
    QComboBox *arrangementBox() const { return m_arrangement; }
    QWidget *deliverySection() const { return m_delivery; }
    QPlainTextEdit *messageEdit() const { return m_message; }
    QPlainTextEdit *addressEdit() const { return m_address; }
    QPlainTextEdit *directionsEdit() const { return m_directions; }
    FormField *addressField() const { return m_addressField; }
    FormField *pinField() const { return m_pinField; }
    QPushButton *mapButton() const { return m_mapButton; }
    QToolButton *removePinButton() const { return m_removePin; }
    QLabel *pinLabel() const { return m_pinLabel; }
    CurrentLocationButton *locationButton() const { return m_locationButton; }
    QPushButton *sendButton() const { return m_sendButton; }
    QLabel *errorLabel() const { return m_errorLabel; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildSummary();
    QWidget *buildDeliverySection();
    void refresh();
    QCoro::Task<> submit(QJsonObject body);

    std::shared_ptr<MarketOrderApi> m_api;
    QJsonObject m_group;
    QString m_clientId;
    bool m_service;
    QString m_fulfilment;
    std::optional<LatLng> m_point;
    // The request on its way; once the order is made the page leaves with it.
    BusyAction *m_sending = nullptr;
    std::optional<QJsonObject> m_order;
    std::optional<QString> m_error;
    bool m_guardSet = false;

    FormState *m_form = nullptr;
    QScrollArea *m_scroll = nullptr;
    QComboBox *m_arrangement = nullptr;
    QWidget *m_delivery = nullptr;
    QPlainTextEdit *m_message = nullptr;
    QPlainTextEdit *m_address = nullptr;
    QPlainTextEdit *m_directions = nullptr;
    FormField *m_addressField = nullptr;
    FormField *m_pinField = nullptr;
    QPushButton *m_mapButton = nullptr;
    QToolButton *m_removePin = nullptr;
    QWidget *m_pinRow = nullptr;
    QLabel *m_pinLabel = nullptr;
    CurrentLocationButton *m_locationButton = nullptr;
    QPushButton *m_sendButton = nullptr;
    ButtonLoadingIndicator *m_sendingMark = nullptr;
    QLabel *m_errorLabel = nullptr;
};

} // namespace nestova
