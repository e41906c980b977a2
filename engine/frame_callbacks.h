#pragma once

#include <QCoroTask>
#include <QObject>
#include <functional>

#include "engine/engine_export.h"

namespace nestova {

// Runs `callback` once the pending layout of the widget tree has been done, on a later turn of
// the event loop (when the next frame has been laid out); never when `context` is gone by then.
NESTOVA_ENGINE_EXPORT void afterNextFrame(QObject *context, std::function<void()> callback);

// Completes after the next frame has been laid out.
NESTOVA_ENGINE_EXPORT QCoro::Task<> nextFrame();

} // namespace nestova
