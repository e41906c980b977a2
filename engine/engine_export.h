/*
 * Exports marked symbols while the engine is built, imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(NESTOVA_ENGINE_BUILD)
#define NESTOVA_ENGINE_EXPORT Q_DECL_EXPORT
#else
#define NESTOVA_ENGINE_EXPORT Q_DECL_IMPORT
#endif
