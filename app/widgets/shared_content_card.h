#pragma once

#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/services/data/shared_preview_data.h"
#include "app/widgets/shared_preview_photo.h"

class QPushButton;
class QVBoxLayout;

namespace nestova {

// What both shared cards are drawn from besides their value.
struct SharedCardOptions {
    QString caption;            // the text sent with the listing (may be empty)
    bool compact = false;       // leaves out photos and secondary lines
    bool opening = false;       // "Opening…": the card cannot be tapped meanwhile
    std::function<void()> open; // the tap and the button
    SharedPhotoLoader photoLoader;
    // Photos of the card this one replaces: one of the same address is taken over as it is,
    // so that drawing the card again never loads its photo again.
    QList<SharedPreviewPhoto *> reusablePhotos;
};

// The frame both cards share: tappable (except while opening), with their texts collected in
// drawing order for whoever reads what the card says.
class SharedCardFrame : public QFrame {
    Q_OBJECT
public:
    explicit SharedCardFrame(SharedCardOptions options, QWidget *parent = nullptr);

    // Every text the card shows, top to bottom (the button's label last).
    QStringList texts() const;
    QPushButton *button() const { return m_button; }
    QList<SharedPreviewPhoto *> photos() const;
    bool compact() const { return m_options.compact; }
    bool opening() const { return m_options.opening; }
    // Shows "Opening…" (the card cannot be tapped meanwhile) or the card's own label again.
    void setOpening(bool opening);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    QWidget *text(const QString &text, int maxLines = 1, int pixelSize = 13, int weight = 400, bool muted = false);
    QWidget *title(const QString &text, int maxLines = 3);
    QWidget *label(const QString &icon, const QString &text);
    QWidget *photo(const QString &address, const QString &icon, int height, bool contain = false);
    QWidget *divider();
    void addButton(const QString &label, const QString &icon = {}, const QString &busyLabel = {});
    SharedPreviewPhoto *photoView(const QString &address, const QString &icon, NetworkImage::Fit fit);

    SharedCardOptions m_options;
    QVBoxLayout *m_column = nullptr;
    QPushButton *m_button = nullptr;
    QWidget *m_busy = nullptr;
    QString m_buttonLabel;
    QString m_buttonIcon;
    bool m_orderCard = false;
};

// The card of a shared product, service, store, stay, campus event or board post.
class SharedContentCard : public SharedCardFrame {
    Q_OBJECT
public:
    // `kind` tells maps apart: "event" is an event, anything else a board post.
    SharedContentCard(SharedPreviewValue value, QString kind, SharedCardOptions options, QWidget *parent = nullptr);

    // "Room for 1 student", "Room for N students" (room_2 to room_10), else "Student accommodation".
    static QString roomLabel(const QString &propertyType);

private:
    void productBlock(const MarketItem &item);
    void serviceBlock(const MarketItem &item);
    void storeBlock(const MarketStore &store);
    void stayBlock(const StayListing &stay);
    void eventBlock(const QJsonObject &event);
    void boardBlock(const QJsonObject &post);
};

// The card of a shared order or booking request.
class SharedOrderCard : public SharedCardFrame {
    Q_OBJECT
public:
    SharedOrderCard(QJsonObject order, QString orderId, SharedCardOptions options, QWidget *parent = nullptr);

    // "USD 40.00" of `finalAmount` when present, else the estimate or the minimum subtotal.
    static QString amountText(const QJsonObject &order);
    // Whether `caption` is the text the server writes with every order request (never shown).
    static bool isStandardCaption(const QString &caption);
};

} // namespace nestova
