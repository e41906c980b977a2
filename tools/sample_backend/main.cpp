// The local sample backend as a program: serves until it is stopped, prints where it listens
// and the sample accounts, and writes the client's settings to a file when asked.

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QSaveFile>
#include <cstdio>
#include <sys/prctl.h>
#include <csignal>
#include <memory>
#include <stdexcept>

#include "tools/sample_backend/sample_backend.h"

using nestova::sample::SampleBackend;
using nestova::sample::SampleBackendOptions;

// Parses the command line into SampleBackendOptions, builds one SampleBackend from them and then
// hands control to the Qt event loop until the program ends. Arguments are checked before the
// backend exists, so a bad port, lifetime or build number ends the run with code 2, while later
// failures to start or to write the settings give 1. The addresses, client settings and accounts
// that are printed or written come from the constructed backend, because a port left at 0 has no
// final number before that.
int main(int argc, char **argv)
{
    // Hash tables iterate the same way in every run, so that a kept state replays the same way.
    QHashSeed::setDeterministicGlobalSeed();
    // It draws its sample photos off screen and never opens a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Ends with whoever started it (scripts/run), even when that one is killed outright.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Qt chooses its platform plugin in this constructor, so QT_QPA_PLATFORM has to be set before
    // it.
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nestova_sample_backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A stateful sample Nestova server on 127.0.0.1, for development."));
    parser.addHelpOption();
    const QCommandLineOption envFile(QStringLiteral("env-file"),
                                     QStringLiteral("Write the client's settings (NAME=value lines) to <file> once listening."),
                                     QStringLiteral("file"));
    const QCommandLineOption accessLifetime(QStringLiteral("access-lifetime"),
                                            QStringLiteral("Seconds an access token lasts (default 900)."),
                                            QStringLiteral("seconds"), QStringLiteral("900"));
    const QCommandLineOption offerUpdate(QStringLiteral("offer-update"),
                                         QStringLiteral("Offer <build> in the update manifest (default: the running build)."),
                                         QStringLiteral("build"), QStringLiteral("0"));
    const QCommandLineOption forceUpdate(QStringLiteral("force-update"), QStringLiteral("Mark the offered update as mandatory."));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Print nothing but failures."));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Serve the API on <port> of 127.0.0.1 (default: a free one)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption socketPort(QStringLiteral("socket-port"),
                                        QStringLiteral("Serve the live socket on <port> of 127.0.0.1 (default: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption stateFile(QStringLiteral("state-file"),
                                       QStringLiteral("Keep the state in <file>: load it at start, add every change to it, so that "
                                                      "a restart on the same ports goes on where the last run stopped."),
                                       QStringLiteral("file"));
    parser.addOptions({envFile, accessLifetime, offerUpdate, forceUpdate, quiet, port, socketPort, stateFile});
    // Exits the program by itself on --help or an unknown option, so nothing below runs in those
    // cases.
    parser.process(application);

    SampleBackendOptions options;
    bool valid = true;
    // Parses as a wider type first so that a number too large is refused instead of wrapping:
    // 70000 fails here, whereas a plain cast to quint16 would turn it into 4464. Text, blanks and
    // negative numbers clear ok. On failure the target keeps its value.
    const auto readPort = [&parser](const QCommandLineOption &option, quint16 &into) {
        bool ok = false;
        const uint value = parser.value(option).toUInt(&ok);
        if (!ok || value > 65535)
            return false;
        into = quint16(value);
        return true;
    };
    if (!readPort(port, options.httpPort) || !readPort(socketPort, options.socketPort)) {
        std::fprintf(stderr, "nestova_sample_backend: --port and --socket-port take a port number\n");
        return 2;
    }
    // Two zeros are let through, since 0 asks for a free port and does not name one. Only an
    // explicit clash such as 8080 and 8080 is refused.
    if (options.httpPort != 0 && options.httpPort == options.socketPort) {
        std::fprintf(stderr, "nestova_sample_backend: the API and the live socket need two ports\n");
        return 2;
    }
    options.stateFile = parser.value(stateFile);
    options.accessLifetimeSeconds = parser.value(accessLifetime).toLongLong(&valid);
    // The parse result has to be tested as well as the range; valid is overwritten by the next
    // conversion, so each check must directly follow its own.
    if (!valid || options.accessLifetimeSeconds < 1) {
        std::fprintf(stderr, "nestova_sample_backend: --access-lifetime takes a positive number of seconds\n");
        return 2;
    }
    options.offeredBuild = parser.value(offerUpdate).toLongLong(&valid);
    // Unlike the lifetime, 0 is accepted here: it is the option's default and stands for the
    // running build.
    if (!valid || options.offeredBuild < 0) {
        std::fprintf(stderr, "nestova_sample_backend: --offer-update takes a build number\n");
        return 2;
    }
    options.forceUpdate = parser.isSet(forceUpdate);

    // A route registered twice is a fault of this program: it names both places and stops.
    std::unique_ptr<SampleBackend> started;
    try {
        // The pointer is declared outside the try block so that the backend outlives it and stays
        // alive through exec().
        started = std::make_unique<SampleBackend>(options);
    } catch (const std::logic_error &e) {
        std::fprintf(stderr, "nestova_sample_backend: %s\n", e.what());
        return 1;
    }
    SampleBackend &backend = *started;

    if (!parser.isSet(quiet)) {
        std::printf("Nestova sample backend on %s\n", qPrintable(backend.origin()));
        for (const auto &[name, value] : backend.clientEnvironment())
            std::printf("  %s=%s\n", qPrintable(name), qPrintable(value));
        std::printf("Sample accounts (sign in with the username or the e-mail address):\n");
        std::printf("  %-17s %-15s %-30s %s\n", "kind", "username", "e-mail", "password");
        for (const auto &account : backend.accounts())
            std::printf("  %-17s %-15s %-30s %s\n", qPrintable(account.kind), qPrintable(account.username),
                        qPrintable(account.email), qPrintable(account.password));
        // The program now stays in the event loop, and output to a pipe or file is buffered in
        // blocks, so without the flush a waiting reader might see nothing.
        std::fflush(stdout);
    }

    // This does not depend on --quiet, so a script can silence the console and still get the
    // settings.
    if (parser.isSet(envFile)) {
        // Written whole or not at all, so that a reader never sees half of it.
        QSaveFile file(parser.value(envFile));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "nestova_sample_backend: cannot write %s\n", qPrintable(parser.value(envFile)));
            return 1;
        }
        for (const auto &[name, value] : backend.clientEnvironment())
            file.write((name + QLatin1Char('=') + value + QLatin1Char('\n')).toUtf8());
        // QSaveFile remembers an earlier failed write and then refuses to commit, so this one test
        // also covers the writes in the loop. Until it succeeds, an existing file under that name
        // stays as it was.
        if (!file.commit()) {
            std::fprintf(stderr, "nestova_sample_backend: cannot write %s\n", qPrintable(parser.value(envFile)));
            return 1;
        }
    }
    return application.exec();
}
