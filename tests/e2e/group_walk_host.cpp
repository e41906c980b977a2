// A test-only entry to a group conversation, for the walk under Xvfb until the Connect tab lists
// groups: signs in to the backend of the environment's deployment settings (the local sample
// backend) as the real client does, then shows the conversation of the group with the given id
// in a top-level window of the given size and theme.
//   group_walk_host <group id> <group name> light|dark <username> <password> [width height]

#include <QApplication>
#include <QJsonObject>
#include <cstdio>

#include "app/screens/chat/conversation_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/background_task_service.h"
#include "tests/e2e/walk_host.h"
#include "tests/support/run_sync.h"

using namespace nestova;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 6) {
        std::fprintf(stderr, "usage: group_walk_host <group id> <group name> light|dark <username> <password> [width height]\n");
        return 2;
    }
    walk::WalkHost host(args[3]);
    try {
        const QJsonObject session = host.signIn(args[4], args[5]);
        const QString userId = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
        host.preferences().setValue(QStringLiteral("userId"), userId);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "group_walk_host: sign-in failed: %s\n", e.what());
        return 1;
    }
    Navigator &window = host.window(walk::windowSize(args, 6, QSize(1280, 720)));
    auto api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
    auto tasks = std::make_shared<BackgroundTaskService>(api);
    auto record = std::make_shared<QJsonObject>(QJsonObject{
        {QStringLiteral("id"), args[1]},
        {QStringLiteral("kind"), QStringLiteral("group")},
        {QStringLiteral("otherUser"), QJsonObject{{QStringLiteral("username"), args[2]}}}});
    ConversationScreen::Options options;
    options.tasks = tasks;
    auto *page = new ConversationScreen(api, record, options);
    test::Pending<QVariant> pushed(window.push(page));
    return host.exec();
}
