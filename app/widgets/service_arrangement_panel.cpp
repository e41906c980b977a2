/*
 * Turns the way a service is delivered into an icon, a title and a sentence of advice, and shows
 * them in a store info panel. content() makes the choice without creating a widget, and the
 * constructor lays out its result.
 */
#include "app/widgets/service_arrangement_panel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/widgets/store_info_panel.h"

namespace nestova {

ServiceArrangementPanel::Content ServiceArrangementPanel::content(const MarketItem &item)
{
    if (item.serviceDelivery == QLatin1String("online"))
        return {QStringLiteral("videocam"), QStringLiteral("Online service"),
                QStringLiteral("Delivered online. Message the provider to arrange a session.")};
    if (item.serviceDelivery == QLatin1String("mobile")) {
        // An area of "North campus" gives "Available in North campus." before the advice; a
        // missing or empty area falls through to the general wording below.
        if (item.serviceArea && !item.serviceArea->isEmpty())
            return {QStringLiteral("directions_car"), QStringLiteral("Comes to you"),
                    QStringLiteral("Available in ") + *item.serviceArea + QStringLiteral(". Message the provider to arrange a visit.")};
        return {QStringLiteral("directions_car"), QStringLiteral("Comes to you"),
                QStringLiteral("The provider travels to customers. Message them to confirm your area.")};
    }
    // Reached for every delivery value other than online and mobile, an empty one included. The
    // address is preferred, with the city as the fallback.
    if (item.address && !item.address->isEmpty())
        return {QStringLiteral("storefront"), QStringLiteral("Visit the provider"),
                QStringLiteral("Visit at ") + *item.address + QStringLiteral(". Message the provider before you go.")};
    return {QStringLiteral("storefront"), QStringLiteral("Visit the provider"),
            QStringLiteral("Visit the provider in ") + item.city + QStringLiteral(". Message them to arrange a time and place.")};
}

ServiceArrangementPanel::ServiceArrangementPanel(const MarketItem &item, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("serviceArrangementPanel"));
    const Content shown = content(item);
    auto *body = new QLabel(shown.body);
    body->setObjectName(QStringLiteral("serviceArrangementBody"));
    // Area, address and city are data, so plain text keeps them from being read as markup.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setProperty("textStyle", "body");
    m_panel = new StoreInfoPanel(shown.icon, shown.title, body, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_panel);
}

} // namespace nestova
