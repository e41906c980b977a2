// A test-only entry to the orders list, for the walk under Xvfb: signs in to the backend of the
// environment's deployment settings (the local sample backend) as the real client does, then
// shows the user's requests as buyer or seller in a top-level window of the given size and theme.
//   orders_walk_host buying|selling light|dark <username> <password> [width height]

#include <QApplication>
#include <cstdio>

#include "app/screens/marketplace/market_orders_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/market_order_api.h"
#include "tests/e2e/walk_host.h"
#include "tests/support/run_sync.h"

using namespace nestova;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 5 || (args[1] != QLatin1String("buying") && args[1] != QLatin1String("selling"))) {
        std::fprintf(stderr, "usage: orders_walk_host buying|selling light|dark <username> <password> [width height]\n");
        return 2;
    }
    walk::WalkHost host(args[2]);
    try {
        host.signIn(args[3], args[4]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "orders_walk_host: sign-in failed: %s\n", e.what());
        return 1;
    }
    Navigator &window = host.window(walk::windowSize(args, 5));
    auto api = std::make_shared<MarketOrderApi>(std::make_shared<AccommodationApi>());
    test::Pending<QVariant> pushed(window.push(new MarketOrdersScreen(api, args[1], std::nullopt, std::nullopt)));
    return host.exec();
}
