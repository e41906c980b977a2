#pragma once

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <stdexcept>
#include <variant>
#include <vector>

#include "engine/engine_export.h"

namespace nestova {

// A property value of a vector-tile feature (integers are read as doubles).
using TileValue = std::variant<std::monostate, QString, double, bool>;

// A tile's bytes are not a vector tile.
class NESTOVA_ENGINE_EXPORT VectorTileFormatError : public std::runtime_error {
public:
    explicit VectorTileFormatError(const char *what) : std::runtime_error(what) {}
};

struct VectorTileLayer;

struct NESTOVA_ENGINE_EXPORT VectorTileFeature {
    enum class Type { Unknown = 0, Point = 1, LineString = 2, Polygon = 3 };

    Type type = Type::Unknown;
    bool hasId = false;
    quint64 id = 0;
    std::vector<quint32> tags;                 // key, value index pairs into the layer's tables
    std::vector<std::vector<QPointF>> parts;   // points, lines or rings in tile coordinates

    // The value of property `key`; monostate when absent.
    const TileValue &property(const VectorTileLayer &layer, const QString &key) const;
    bool hasProperty(const VectorTileLayer &layer, const QString &key) const;
};

struct NESTOVA_ENGINE_EXPORT VectorTileLayer {
    QString name;
    quint32 extent = 4096;
    std::vector<QString> keys;
    std::vector<TileValue> values;
    std::vector<VectorTileFeature> features;
};

struct NESTOVA_ENGINE_EXPORT VectorTile {
    std::vector<VectorTileLayer> layers;
    const VectorTileLayer *layer(const QString &name) const;
};

// Decodes a Mapbox Vector Tile (protocol buffers, version 1 or 2). Fails with
// VectorTileFormatError on damaged data.
NESTOVA_ENGINE_EXPORT VectorTile decodeVectorTile(const QByteArray &data);

} // namespace nestova
