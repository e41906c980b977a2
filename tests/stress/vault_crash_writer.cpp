// Writer and checker for the crash run (run_vault_crash.sh).
//
//   vault_crash_writer write <folder>   prints "ready <n> <repaired 0|1>" for the state it found,
//                                       then commits n+1, n+2, ... and prints each number once
//                                       committed, until it is killed
//   vault_crash_writer check <folder>   prints "state <n> <repaired 0|1>" for a whole state;
//                                       exits 1 with the reason when the store does not open or
//                                       holds anything else
//
// The secure store is a FileSecureStorage in <folder>/secure: it models a platform secret
// store whose writes are atomic, and it outlives the killed process.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "app/services/data/account_dm_store.h"
#include "app/storage/storage_location.h"
#include "app/utils/failures.h"
#include "engine/plugin_registry.h"
#include "tests/support/file_secure_storage.h"
#include "tests/support/vault_write_stream.h"

using namespace nestova;
using namespace nestova::test;

namespace {

QCoro::Task<int> writeForever(VaultWriteStream stream)
{
    const VaultWriteStream::Snapshot start = co_await stream.inspect();
    const QString damage = start.damage();
    if (!damage.isEmpty()) {
        std::printf("damaged %s\n", qPrintable(damage));
        std::fflush(stdout);
        co_return 2;
    }
    std::printf("ready %lld %d\n", static_cast<long long>(start.n), start.repaired ? 1 : 0);
    std::fflush(stdout);
    for (qint64 i = start.n + 1;; ++i) {
        co_await stream.commit(i);
        std::printf("%lld\n", static_cast<long long>(i));
        std::fflush(stdout);
    }
}

QCoro::Task<int> check(VaultWriteStream stream)
{
    const VaultWriteStream::Snapshot seen = co_await stream.inspect();
    const QString damage = seen.damage();
    if (!damage.isEmpty()) {
        std::printf("damaged %s\n", qPrintable(damage));
        co_return 1;
    }
    std::printf("state %lld %d\n", static_cast<long long>(seen.n), seen.repaired ? 1 : 0);
    co_return 0;
}

QString describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NestovaException &e) {
        return e.kindName() + QStringLiteral(": ") + e.message();
    } catch (const PlatformException &e) {
        return e.code() + QStringLiteral(": ") + e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}

QCoro::Task<> run(QCoreApplication *app, bool writing)
{
    int code = 0;
    try {
        VaultWriteStream stream(AccountDmStore::forUser(VaultWriteStream::kAccount));
        if (writing)
            code = co_await writeForever(stream);
        else
            code = co_await check(stream);
    } catch (...) {
        std::printf("error %s\n", qPrintable(describe(std::current_exception())));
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
    if (args.size() != 3 || (args[1] != QLatin1String("write") && args[1] != QLatin1String("check"))) {
        std::fprintf(stderr, "usage: vault_crash_writer write|check <folder>\n");
        return 64;
    }
    const QString folder = args[2];
    PluginRegistry::instance().provide<SecureStorage>(
        std::make_shared<FileSecureStorage>(folder + QStringLiteral("/secure")));
    StorageLocation::setOverride(folder + QStringLiteral("/data"));
    const bool writing = args[1] == QLatin1String("write");
    QTimer::singleShot(0, &app, [&app, writing] { run(&app, writing); });
    return app.exec();
}
