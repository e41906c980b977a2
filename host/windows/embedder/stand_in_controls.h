// Controls and records of the stand-in engine, for the host's tests. The host never uses them.
#pragma once

#include "embedder/nestova_embedder.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    NESTOVA_STAND_IN_CONTROLLER_OK = 0,
    NESTOVA_STAND_IN_CONTROLLER_NO_ENGINE = 1,
    NESTOVA_STAND_IN_CONTROLLER_NO_VIEW = 2,
} NestovaStandInControllerOutcome;

typedef struct {
    int live_engines;
    int frames_drawn;
    int font_reloads;
    int stream_resyncs;
    int last_view_width;
    int last_view_height;
} NestovaStandInCounters;

// Puts every control back to its default and clears the counters and records.
NESTOVA_EMBEDDER_API void NestovaStandInReset(void);
// The DPI that every monitor reports; 0 asks the system.
NESTOVA_EMBEDDER_API void NestovaStandInSetMonitorDpi(UINT dpi);
// Draws the first frame while the view controller is created, before any callback can be set.
NESTOVA_EMBEDDER_API void NestovaStandInSetEarlyFirstFrame(BOOL early);
// The outcome of the next view controller creation.
NESTOVA_EMBEDDER_API void NestovaStandInSetNextControllerOutcome(NestovaStandInControllerOutcome outcome);
// The engine answers `message` with `result`; message 0 stops all answers.
NESTOVA_EMBEDDER_API void NestovaStandInAnswerMessage(UINT message, LRESULT result);
NESTOVA_EMBEDDER_API NestovaStandInCounters NestovaStandInGetCounters(void);
// The last project handed to NestovaEngineCreate, one line per field, arguments one per line.
NESTOVA_EMBEDDER_API const char *NestovaStandInLastProject(void);
// "registrar name=plugin" for every plugin registered on the newest engine, one per line.
NESTOVA_EMBEDDER_API const char *NestovaStandInRegisteredPlugins(void);

#ifdef __cplusplus
}
#endif
