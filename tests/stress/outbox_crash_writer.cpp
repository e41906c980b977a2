// One life of the outbox for the crash run (run_outbox_crash.sh), and its checker.
//
//   outbox_crash_writer live <folder> [change|enqueued|receive|purge <n>]
//                                  queues and replays messages round after round (see
//                                  OutboxCrashRun) until killed from outside or at the point
//                                  given; prints "lived" if it ends without a kill
//   outbox_crash_writer check <folder>
//                                  replays what is left and prints "ok messages=<n> tasks=<n>",
//                                  or "broken <what>" and exits 1
//
// The secure store is a FileSecureStorage in <folder>/secure, whose writes are atomic and which
// outlives the killed process.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/utils/failures.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_platform.h"
#include "tests/support/file_secure_storage.h"
#include "tests/support/outbox_crash_run.h"

using namespace nestova;
using namespace nestova::test;

namespace {

QCoro::Task<> run(QCoreApplication *app, QString mode, QString folder, OutboxCrashRun::KillPoint kill)
{
    int code = 0;
    try {
        if (mode == QLatin1String("live")) {
            co_await OutboxCrashRun::live(folder, kill);
            std::printf("lived\n");
        } else {
            QString summary;
            const QString broken = co_await OutboxCrashRun::check(folder, &summary);
            if (broken.isEmpty()) {
                std::printf("ok %s\n", qPrintable(summary));
            } else {
                std::printf("broken %s\n", qPrintable(broken));
                code = 1;
            }
        }
    } catch (const NestovaException &e) {
        std::printf("error %s: %s\n", qPrintable(e.kindName()), qPrintable(e.message()));
        code = 1;
    } catch (const std::exception &e) {
        std::printf("error %s\n", e.what());
        code = 1;
    }
    std::fflush(stdout);
    app->exit(code);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    using At = OutboxCrashRun::KillPoint::At;
    OutboxCrashRun::KillPoint kill;
    bool valid = args.size() >= 3 && (args[1] == QLatin1String("live") || args[1] == QLatin1String("check"));
    if (valid && args.size() == 5 && args[1] == QLatin1String("live")) {
        kill.n = args[4].toInt();
        if (args[3] == QLatin1String("change"))
            kill.at = At::Change;
        else if (args[3] == QLatin1String("enqueued"))
            kill.at = At::Enqueued;
        else if (args[3] == QLatin1String("receive"))
            kill.at = At::Receive;
        else if (args[3] == QLatin1String("purge"))
            kill.at = At::OutboxPurge;
        else
            valid = false;
    } else if (args.size() != 3) {
        valid = false;
    }
    if (!valid) {
        std::fprintf(stderr, "usage: outbox_crash_writer live <folder> [change|enqueued|receive|purge <n>] | check <folder>\n");
        return 64;
    }
    const QString folder = args[2];
    PluginRegistry::instance().provide<SecureStorage>(
        std::make_shared<FileSecureStorage>(folder + QStringLiteral("/secure")));
    PluginRegistry::instance().provide<Preferences>(std::make_shared<FakePreferences>());
    StorageLocation::setOverride(folder + QStringLiteral("/data"));
    AppInstances instances;
    QTimer::singleShot(0, &app, [&app, mode = args[1], folder, kill] { run(&app, mode, folder, kill); });
    return app.exec();
}
