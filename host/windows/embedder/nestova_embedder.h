// The engine's Windows embedder interface: everything the host program calls to start the UI
// engine on the app library and to host its view. A C interface, so that the engine can ship as
// its own DLL, built apart from the host.
#pragma once

#include <windows.h>

#ifdef NESTOVA_EMBEDDER_BUILD
#define NESTOVA_EMBEDDER_API __declspec(dllexport)
#else
#define NESTOVA_EMBEDDER_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NestovaEngineState *NestovaEngine;
typedef struct NestovaViewState *NestovaView;
typedef struct NestovaViewControllerState *NestovaViewController;
typedef struct NestovaPluginRegistrarState *NestovaPluginRegistrar;

// What the host tells the engine about the app. Paths are UTF-16, relative ones are resolved
// against the executable's folder; texts are UTF-8. The engine copies everything it keeps.
typedef struct {
    const wchar_t *asset_folder;
    const wchar_t *icu_data_file;
    const wchar_t *app_library;
    const char *entry_point;  // null or empty: the app library's default entry point
    int argument_count;
    const char *const *arguments;
} NestovaProject;

typedef void (*NestovaFrameCallback)(void *user_data);

// Creates an engine for a project; null when the project cannot be loaded.
NESTOVA_EMBEDDER_API NestovaEngine NestovaEngineCreate(const NestovaProject *project);

// Creates a view of width x height physical pixels and runs the engine in it. The controller
// owns the engine from here on, also when creation fails; then its engine or its view is null.
NESTOVA_EMBEDDER_API NestovaViewController NestovaViewControllerCreate(int width, int height, NestovaEngine engine);
NESTOVA_EMBEDDER_API NestovaEngine NestovaViewControllerGetEngine(NestovaViewController controller);
NESTOVA_EMBEDDER_API NestovaView NestovaViewControllerGetView(NestovaViewController controller);
NESTOVA_EMBEDDER_API void NestovaViewControllerForceRedraw(NestovaViewController controller);
// Releases the controller together with its view and its engine.
NESTOVA_EMBEDDER_API void NestovaViewControllerDestroy(NestovaViewController controller);

NESTOVA_EMBEDDER_API HWND NestovaViewGetWindow(NestovaView view);

// Offers a message of the top-level window to the engine and its plugins. True, with the answer
// in *result, when one of them handled it.
NESTOVA_EMBEDDER_API BOOL NestovaEngineHandleTopLevelMessage(NestovaEngine engine, HWND window, UINT message,
                                                             WPARAM wparam, LPARAM lparam, LRESULT *result);
NESTOVA_EMBEDDER_API void NestovaEngineReloadSystemFonts(NestovaEngine engine);
// Runs `callback` once, after the next frame has been drawn.
NESTOVA_EMBEDDER_API void NestovaEngineSetNextFrameCallback(NestovaEngine engine, NestovaFrameCallback callback,
                                                            void *user_data);
NESTOVA_EMBEDDER_API NestovaPluginRegistrar NestovaEngineGetRegistrar(NestovaEngine engine, const char *plugin_name);

NESTOVA_EMBEDDER_API UINT NestovaGetDpiForMonitor(HMONITOR monitor);
// Brings the engine's output streams back in step after the process reopened stdout/stderr.
NESTOVA_EMBEDDER_API void NestovaResyncOutputStreams(void);

// For plugins: records that `plugin` registered itself through `registrar`.
NESTOVA_EMBEDDER_API void NestovaPluginRegistrarAddPlugin(NestovaPluginRegistrar registrar, const char *plugin);

#ifdef __cplusplus
}
#endif
