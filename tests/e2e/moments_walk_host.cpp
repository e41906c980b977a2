// A test-only entry to the moments viewer, for the walk under Xvfb until the moments strip opens
// it: signs in to the backend of the environment's deployment settings (the local sample
// backend) as the real client does, loads the moments as the strip will (GET /social/moments),
// and shows the viewer on them in a top-level window of the given size and theme. When the viewer
// closes, the window shows the line "Moments closed".
//   moments_walk_host light|dark <username> <password> [width height [paused]]

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <cstdio>

#include "app/screens/moments/moments_viewer_screen.h"
#include "app/services/business/accommodation_api.h"
#include "tests/e2e/walk_host.h"
#include "tests/support/run_sync.h"

using namespace nestova;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: moments_walk_host light|dark <username> <password> [width height [paused]]\n");
        return 2;
    }
    walk::WalkHost host(args[1]);
    QJsonObject user;
    QList<MomentRef> moments;
    try {
        host.signIn(args[2], args[3]);
        AccommodationApi api;
        user = test::runSync(api.currentUser());
        const QJsonObject page = test::runSync(api.request(QStringLiteral("GET"), QStringLiteral("/social/moments")));
        for (const QJsonValue &moment : page.value(QStringLiteral("moments")).toArray())
            moments.append(std::make_shared<QJsonObject>(moment.toObject()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "moments_walk_host: sign-in or loading failed: %s\n", e.what());
        return 1;
    }
    if (moments.isEmpty()) {
        std::fprintf(stderr, "moments_walk_host: the backend has no moments\n");
        return 1;
    }
    Navigator &window = host.window(walk::windowSize(args, 4));
    auto *closedLine = new QLabel(QStringLiteral("Moments closed"));
    closedLine->setAlignment(Qt::AlignCenter);
    test::Pending<QVariant> base(window.push(closedLine));
    auto *viewer = new MomentsViewerScreen(user, moments, 0, [](qint64 id) {
        std::fprintf(stderr, "moments_walk_host: viewed %lld\n", static_cast<long long>(id));
    });
    test::Pending<QVariant> pushed(window.push(viewer, QStringLiteral("MomentsViewerScreen")));
    window.show();
    viewer->setFocus();
    // A running frame timer repaints its progress row all the time, and a window that never
    // settles cannot be shot: the walk starts with the user's Pause pressed.
    if (args.contains(QStringLiteral("paused")))
        viewer->togglePlayback();
    return host.exec();
}
