// A test-only entry to the alert pages, for the walk under Xvfb until the stays tab and the
// marketplace menu open them: signs in to the backend of the environment's deployment settings
// (the local sample backend) as the real client does, then shows the stay alerts or the market
// alerts page in a top-level window of the given size and theme.
//   alerts_walk_host stays|market light|dark <username> <password> [width height]

#include <QApplication>
#include <cstdio>

#include "app/screens/accommodation/stay_alerts_screen.h"
#include "app/screens/marketplace/market_alerts_screen.h"
#include "app/services/business/accommodation_api.h"
#include "tests/e2e/walk_host.h"
#include "tests/support/run_sync.h"

using namespace nestova;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 5 || (args[1] != QLatin1String("stays") && args[1] != QLatin1String("market"))) {
        std::fprintf(stderr, "usage: alerts_walk_host stays|market light|dark <username> <password> [width height]\n");
        return 2;
    }
    walk::WalkHost host(args[2]);
    try {
        host.signIn(args[3], args[4]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "alerts_walk_host: sign-in failed: %s\n", e.what());
        return 1;
    }
    Navigator &window = host.window(walk::windowSize(args, 5));
    auto api = std::make_shared<AccommodationApi>();
    QWidget *page = args[1] == QLatin1String("stays") ? static_cast<QWidget *>(new StayAlertsScreen(api))
                                                       : static_cast<QWidget *>(new MarketAlertsScreen(api));
    test::Pending<QVariant> pushed(window.push(page));
    return host.exec();
}
