#include "app/services/media/mpv_library.h"

#include <QCoroFuture>
#include <QFuture>
#include <QMutex>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <clocale>
#include <dlfcn.h>
#include <functional>
#include <optional>

#include "app/services/media/media_exception.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

struct LibraryState {
    QMutex mutex;
    QStringList fileNames = MpvLibrary::defaultFileNames();
    MpvFunctions functions{};
    // Set once the functions are complete; never cleared, as the library stays mapped.
    std::atomic<bool> loaded{false};
    std::optional<QString> failure;
    std::function<void()> openHook;
    // The open under way on a worker (finished when none is); guarded by its own mutex, so that
    // asking for it never waits for the open itself.
    QMutex loadingMutex;
    QFuture<void> loading;
};

LibraryState &libraryState()
{
    static LibraryState instance;
    return instance;
}

template<class F>
bool resolve(void *library, const char *name, F &slot, QString &missing)
{
    slot = reinterpret_cast<F>(dlsym(library, name));
    if (!slot)
        missing = QString::fromLatin1(name);
    return slot != nullptr;
}

// Opens the first of `names` that loads and finds every function; the reason when none does.
QString load(const QStringList &names, MpvFunctions &out)
{
    QString reason = QStringLiteral("no library name to try");
    for (const QString &name : names) {
        void *library = dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char *error = dlerror();
            reason = error ? QString::fromLocal8Bit(error) : name + QStringLiteral(": not found");
            continue;
        }
        MpvFunctions f{};
        QString missing;
        const bool complete =
            resolve(library, "mpv_client_api_version", f.client_api_version, missing) &&
            resolve(library, "mpv_error_string", f.error_string, missing) &&
            resolve(library, "mpv_create", f.create, missing) &&
            resolve(library, "mpv_initialize", f.initialize, missing) &&
            resolve(library, "mpv_terminate_destroy", f.terminate_destroy, missing) &&
            resolve(library, "mpv_set_option_string", f.set_option_string, missing) &&
            resolve(library, "mpv_set_property", f.set_property, missing) &&
            resolve(library, "mpv_get_property", f.get_property, missing) &&
            resolve(library, "mpv_observe_property", f.observe_property, missing) &&
            resolve(library, "mpv_command", f.command, missing) &&
            resolve(library, "mpv_command_ret", f.command_ret, missing) &&
            resolve(library, "mpv_free_node_contents", f.free_node_contents, missing) &&
            resolve(library, "mpv_request_log_messages", f.request_log_messages, missing) &&
            resolve(library, "mpv_set_wakeup_callback", f.set_wakeup_callback, missing) &&
            resolve(library, "mpv_wait_event", f.wait_event, missing) &&
            resolve(library, "mpv_stream_cb_add_ro", f.stream_cb_add_ro, missing) &&
            resolve(library, "mpv_render_context_create", f.render_context_create, missing) &&
            resolve(library, "mpv_render_context_free", f.render_context_free, missing) &&
            resolve(library, "mpv_render_context_render", f.render_context_render, missing) &&
            resolve(library, "mpv_render_context_set_update_callback", f.render_context_set_update_callback, missing) &&
            resolve(library, "mpv_render_context_update", f.render_context_update, missing);
        if (!complete) {
            reason = name + QStringLiteral(" lacks ") + missing;
            dlclose(library);
            continue;
        }
        const unsigned long version = f.client_api_version();
        if ((version >> 16) != (MPV_CLIENT_API_VERSION >> 16)) {
            reason = QStringLiteral("%1 speaks client API %2.%3; this build needs %4.x")
                         .arg(name)
                         .arg(version >> 16)
                         .arg(version & 0xFFFF)
                         .arg(static_cast<unsigned long>(MPV_CLIENT_API_VERSION >> 16));
            dlclose(library);
            continue;
        }
        out = f;
        return QString();
    }
    return reason;
}

} // namespace

QStringList MpvLibrary::defaultFileNames()
{
    return {QStringLiteral("libmpv.so.2"), QStringLiteral("libmpv.so")};
}

namespace {

// Opens the library unless it is open or failed for good; with the state's mutex held.
void loadEngineLocked(LibraryState &s)
{
    if (s.loaded.load(std::memory_order_relaxed) || s.failure)
        return;
    if (s.openHook)
        s.openHook();
    const QString reason = load(s.fileNames, s.functions);
    if (reason.isEmpty()) {
        s.loaded.store(true, std::memory_order_release);
    } else {
        qCWarning(lcMedia).noquote() << "The media engine (libmpv) is not available:" << reason;
        s.failure = reason;
    }
}

// The functions of the open library; the failure of the last open when there is none. Opens
// nothing.
const MpvFunctions *openedFunctions()
{
    LibraryState &s = libraryState();
    if (s.loaded.load(std::memory_order_acquire))
        return &s.functions;
    QMutexLocker lock(&s.mutex);
    if (s.loaded.load(std::memory_order_relaxed))
        return &s.functions;
    throw MediaException(QStringLiteral("The media engine is not available: ")
                         + s.failure.value_or(QStringLiteral("it is not open")));
}

} // namespace

QCoro::Task<const MpvFunctions *> MpvLibrary::ready()
{
    LibraryState &s = libraryState();
    if (!s.loaded.load(std::memory_order_acquire)) {
        QFuture<void> loading;
        {
            QMutexLocker lock(&s.loadingMutex);
            if (s.loading.isFinished()) {
                s.loading = QtConcurrent::run([] {
                    LibraryState &shared = libraryState();
                    QMutexLocker loadLock(&shared.mutex);
                    loadEngineLocked(shared);
                });
            }
            loading = s.loading;
        }
        co_await loading;
    }
    // Set here, not on the worker: the locale is the whole process's, and the engine parses
    // numbers in options and properties with the C locale.
    std::setlocale(LC_NUMERIC, "C");
    // Open by now, or failed (then this throws the failure at once).
    co_return openedFunctions();
}

bool MpvLibrary::isLoaded() { return libraryState().loaded.load(std::memory_order_acquire); }

void MpvLibrary::setFileNamesForTesting(QStringList names)
{
    LibraryState &s = libraryState();
    QMutexLocker lock(&s.mutex);
    s.fileNames = std::move(names);
    s.failure.reset();
    s.loaded.store(false, std::memory_order_release);
}

void MpvLibrary::setOpenHookForTesting(std::function<void()> hook)
{
    LibraryState &s = libraryState();
    QMutexLocker lock(&s.mutex);
    s.openHook = std::move(hook);
}

} // namespace nestova
