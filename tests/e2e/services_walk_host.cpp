// A test-only entry to the marketplace in services mode, for the walk under Xvfb until the
// Freelance tab shows it: signs in to the local sample backend as the real client does, then
// shows the services marketplace as the Freelance tab will, in a window of the given size and
// theme. The phone link is only logged ("walk: open tel:..."), so that the walk needs no desktop.
//   services_walk_host light|dark <username> <password> [width height]

#include <QApplication>
#include <cstdio>

#include "app/screens/marketplace/marketplace_screen.h"
#include "engine/plugin_registry.h"
#include "engine/url_launcher.h"
#include "tests/e2e/walk_host.h"
#include "tests/support/run_sync.h"

using namespace nestova;

namespace {

class WalkLauncher final : public UrlLauncher {
public:
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        std::fprintf(stderr, "walk: open %s\n", qPrintable(url.toString()));
        co_return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: services_walk_host light|dark <username> <password> [width height]\n");
        return 2;
    }
    PluginRegistry::instance().provide<UrlLauncher>(std::make_shared<WalkLauncher>());
    walk::WalkHost host(args[1]);
    try {
        host.signIn(args[2], args[3]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "services_walk_host: sign-in failed: %s\n", e.what());
        return 1;
    }
    Navigator &window = host.window(walk::windowSize(args, 4));
    test::Pending<QVariant> shown(window.push(new MarketplaceScreen(true)));
    return host.exec();
}
