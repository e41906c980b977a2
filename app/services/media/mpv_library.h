#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/stream_cb.h>

namespace nestova {

// The libmpv functions the players call.
struct MpvFunctions {
    decltype(&::mpv_client_api_version) client_api_version;
    decltype(&::mpv_error_string) error_string;
    decltype(&::mpv_create) create;
    decltype(&::mpv_initialize) initialize;
    decltype(&::mpv_terminate_destroy) terminate_destroy;
    decltype(&::mpv_set_option_string) set_option_string;
    decltype(&::mpv_set_property) set_property;
    decltype(&::mpv_get_property) get_property;
    decltype(&::mpv_observe_property) observe_property;
    decltype(&::mpv_command) command;
    decltype(&::mpv_command_ret) command_ret;
    decltype(&::mpv_free_node_contents) free_node_contents;
    decltype(&::mpv_request_log_messages) request_log_messages;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
    decltype(&::mpv_wait_event) wait_event;
    decltype(&::mpv_stream_cb_add_ro) stream_cb_add_ro;
    decltype(&::mpv_render_context_create) render_context_create;
    decltype(&::mpv_render_context_free) render_context_free;
    decltype(&::mpv_render_context_render) render_context_render;
    decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback;
    decltype(&::mpv_render_context_update) render_context_update;
};

// libmpv, opened when the first player is made rather than linked: it brings every codec
// library with it (sound servers, hardware decoders, Vulkan, Lua…), which would otherwise all be
// mapped (and relocated) at every start of the app. Only the headers are used at build time; the
// library is found by its run-time name, so a machine without it starts as usual and its players
// fail with their own texts. Opening it takes a few hundred milliseconds on a cold start, so it
// is only ever opened on a worker: ready() is the one way to it.
class MpvLibrary {
public:
    // The functions, once the library is open: opens it on a worker thread the first time (later
    // callers join that open) and completes on the caller's thread. Fails with MediaException
    // when the library cannot be opened, lacks a function or speaks another client API than
    // this build; a failed open is not tried again. Sets the C numeric locale, which the engine
    // needs, on the caller's thread.
    static QCoro::Task<const MpvFunctions *> ready();
    // True once the library is loaded (does not try to load it).
    static bool isLoaded();

    // Tests: the file names tried, in order ("libmpv.so.2", then "libmpv.so"), and a fresh load
    // with them at the next call. A library loaded before stays mapped.
    static void setFileNamesForTesting(QStringList names);
    static QStringList defaultFileNames();
    // Tests: called on the opening thread before each attempt to open the library (empty: none).
    static void setOpenHookForTesting(std::function<void()> hook);
};

} // namespace nestova
