// A test-only entry to the Activity page, for the walk under Xvfb until the Home tab opens it:
// signs in to the backend of the environment's deployment settings (the local sample backend) as
// the real client does, then shows the notifications list in a top-level window of the given
// size and theme; its rows open their screens through the app's own routes.
//   activity_walk_host light|dark <username> <password> [width height]

#include <QApplication>
#include <cstdio>

#include "app/screens/accommodation/notifications_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "tests/e2e/walk_host.h"
#include "tests/support/run_sync.h"

using namespace nestova;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: activity_walk_host light|dark <username> <password> [width height]\n");
        return 2;
    }
    walk::WalkHost host(args[1]);
    try {
        host.signIn(args[2], args[3]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "activity_walk_host: sign-in failed: %s\n", e.what());
        return 1;
    }
    Navigator &window = host.window(walk::windowSize(args, 4));
    auto api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
    test::Pending<QVariant> pushed(window.push(new NotificationsScreen(api), QStringLiteral("NotificationsScreen")));
    return host.exec();
}
