#include "app/screens/marketplace/listing_link_screen.h"

namespace nestova {

namespace {

QString kindName(const QString &kind)
{
    if (kind == QLatin1String("stay"))
        return QStringLiteral("stay");
    if (kind == QLatin1String("store"))
        return QStringLiteral("store");
    return QStringLiteral("marketplace item");
}

} // namespace

ListingLinkScreen::ListingLinkScreen(QString kind, QString id, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Shared listing"),
                      QStringLiteral("This link opens the %1 %2. Listings are not available in this build yet.")
                          .arg(kindName(kind), id),
                      parent),
      m_kind(std::move(kind)), m_id(std::move(id))
{
    setObjectName(QStringLiteral("listingLinkScreen"));
}

} // namespace nestova
