#include "app/screens/accommodation/stays_map.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace nestova {

StaysMap::StaysMap(QList<StayListing> listings, bool hasMore, OpenAction open, QWidget *parent)
    : QWidget(parent), m_hasMore(hasMore), m_open(std::move(open))
{
    setObjectName(QStringLiteral("staysMap"));
    for (const StayListing &listing : listings)
        if (listing.latitude && listing.longitude && std::isfinite(*listing.latitude) && std::isfinite(*listing.longitude) &&
            std::abs(*listing.latitude) <= 90 && std::abs(*listing.longitude) <= 180)
            m_pinned.append(listing);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(8);
    for (const StayListing &listing : m_pinned) {
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(listing.title + QStringLiteral(" · ") + listing.currency + QLatin1Char(' ') +
                                 QString::number(listing.monthlyPrice, 'f', listing.monthlyPrice == std::floor(listing.monthlyPrice) ? 0 : 2));
        label->setProperty("textStyle", "body");
        row->addWidget(label, 1);
        auto *view = new QPushButton(QStringLiteral("View place"));
        view->setProperty("variant", "text");
        connect(view, &QPushButton::clicked, this, [this, listing] {
            if (m_open)
                m_open(listing);
        });
        row->addWidget(view);
        column->addLayout(row);
    }
}

} // namespace nestova
