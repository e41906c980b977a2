/*
 * Shows the user's own stores as one page: a StoreDirectory built with true as its second
 * argument, framed by a scaffold under the "My stores" bar.
 */
#include "app/screens/marketplace/owned_stores.h"

#include <QVBoxLayout>

#include "app/screens/marketplace/store_directory.h"
#include "app/widgets/app_scaffold.h"
#include "engine/app_bar.h"

namespace nestova {

OwnedStores::OwnedStores(std::shared_ptr<MarketplaceApi> api, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ownedStores"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A plain pointer, also what directory() returns.
    m_directory = new StoreDirectory(std::move(api), true);
    auto *scaffold = new AppScaffold(m_directory, this);
    scaffold->setAppBar(new AppBar(QStringLiteral("My stores")));
    layout->addWidget(scaffold);
}

} // namespace nestova
