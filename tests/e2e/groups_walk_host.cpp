// A test-only entry to the group pages, for the walk under Xvfb until the Connect tab lists
// groups: signs in to the backend of the environment's deployment settings (the local sample
// backend) as the real client does, then shows, in a top-level window of the given size and
// theme, either the group editor for a new group (over an empty page, as the groups list would
// open it) or the invitation page of an invite token.
//   groups_walk_host create light|dark <username> <password> [width height]
//   groups_walk_host join <token> light|dark <username> <password> [width height]

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <cstdio>

#include "app/screens/connect/group_editor.h"
#include "app/screens/connect/group_join_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "tests/e2e/walk_host.h"
#include "tests/support/run_sync.h"

using namespace nestova;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    const bool join = args.size() > 1 && args[1] == QLatin1String("join");
    const int first = join ? 3 : 2; // the theme's place
    if (args.size() < first + 3 || (args[1] != QLatin1String("create") && !join)) {
        std::fprintf(stderr, "usage: groups_walk_host create|join <token> light|dark <username> <password> [width height]\n");
        return 2;
    }
    walk::WalkHost host(args[first]);
    try {
        const QJsonObject session = host.signIn(args[first + 1], args[first + 2]);
        host.preferences().setValue(QStringLiteral("userId"),
                                    session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "groups_walk_host: sign-in failed: %s\n", e.what());
        return 1;
    }
    Navigator &window = host.window(walk::windowSize(args, first + 3, QSize(1280, 800)));
    auto api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
    std::vector<test::Pending<QVariant>> pushed;
    if (join) {
        pushed.emplace_back(window.push(new GroupJoinScreen(args[2], api), QStringLiteral("GroupJoinScreen")));
    } else {
        auto *groups = new QLabel(QStringLiteral("Groups"));
        groups->setAlignment(Qt::AlignCenter);
        pushed.emplace_back(window.push(groups, QStringLiteral("groups")));
        pushed.emplace_back(window.push(new GroupEditor(api), QStringLiteral("GroupEditor")));
    }
    return host.exec();
}
