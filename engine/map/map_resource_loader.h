#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include "engine/engine_export.h"

namespace nestova {

// Where the map reads its style, tile descriptions, tiles and sprites. The app provides it over
// its content client and cache; it enforces what addresses may be fetched and how much.
class NESTOVA_ENGINE_EXPORT MapResourceLoader {
public:
    virtual ~MapResourceLoader() = default;
    // The bytes at `url`; fails when they cannot be had.
    virtual QCoro::Task<QByteArray> fetch(QUrl url) = 0;
};

} // namespace nestova
