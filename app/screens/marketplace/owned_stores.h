#pragma once

#include <QWidget>
#include <memory>

namespace nestova {

class MarketplaceApi;
class StoreDirectory;

// "My stores": the user's own stores in the page frame.
class OwnedStores : public QWidget {
    Q_OBJECT
public:
    explicit OwnedStores(std::shared_ptr<MarketplaceApi> api, QWidget *parent = nullptr);

    StoreDirectory *directory() const { return m_directory; }

private:
    StoreDirectory *m_directory;
};

} // namespace nestova
