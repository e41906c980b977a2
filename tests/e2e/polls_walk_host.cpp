// A test-only entry to the campus polls list for its walk under Xvfb, until the Connect hub shows
// the list as its "Campus polls" tab: signs in to the backend of the environment's deployment
// settings (the local sample backend) as the real client does, then shows the list under the
// hub's tab title, in a window of the given size and theme. The date and time dialogs are the
// app's own.
//   polls_walk_host light|dark <username> <password> [width height]

#include <QApplication>
#include <cstdio>

#include "app/screens/connect/campus_activity_screen.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/app_scaffold.h"
#include "engine/app_bar.h"
#include "engine/navigator.h"
#include "tests/e2e/walk_host.h"
#include "tests/support/run_sync.h"

using namespace nestova;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: polls_walk_host light|dark <username> <password> [width height]\n");
        return 2;
    }
    walk::WalkHost host(args[1]);
    auto social = std::make_shared<SocialApi>();
    try {
        host.signIn(args[2], args[3]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "polls_walk_host: start failed: %s\n", e.what());
        return 1;
    }
    auto *page = new AppScaffold;
    page->setAppBar(new AppBar(QStringLiteral("Campus polls")));
    page->setBody(new CampusActivityScreen(social, QStringLiteral("poll")));
    Navigator &window = host.window(walk::windowSize(args, 4));
    test::Pending<QVariant> pushed(window.push(page));
    return host.exec();
}
