/*
 * Decodes nested protocol buffer messages from the tile down to layers, features, values and
 * geometry, then answers lookups by name on the result. Strings and numbers are copied out, so the
 * decoded tile does not depend on the input bytes. Features keep only indices into their layer's
 * key and value tables, which is why property lookups need the layer they came from. Damaged input
 * ends the decoding with an exception; no partial tile is returned.
 */
#include "engine/map/vector_tile.h"

#include <protozero/pbf_reader.hpp>

namespace nestova {

namespace {

// Lives as long as the program, so property() can return a reference to it when there is no value.
const TileValue kNoValue{};

// Field numbers of the vector tile schema.
enum : protozero::pbf_tag_type {
    kTileLayer = 3,
    kLayerName = 1,
    kLayerFeature = 2,
    kLayerKey = 3,
    kLayerValue = 4,
    kLayerExtent = 5,
    kLayerVersion = 15,
    kFeatureId = 1,
    kFeatureTags = 2,
    kFeatureType = 3,
    kFeatureGeometry = 4,
};

// Stays monostate when no known field is present; if several are, the last one wins. Integers
// beyond 2^53 may lose precision as doubles.
TileValue readValue(protozero::pbf_reader message)
{
    TileValue value;
    while (message.next()) {
        switch (message.tag()) {
        case 1: {
            const auto view = message.get_view();
            value = QString::fromUtf8(view.data(), qsizetype(view.size()));
            break;
        }
        case 2:
            value = double(message.get_float());
            break;
        case 3:
            value = message.get_double();
            break;
        case 4:
            value = double(message.get_int64());
            break;
        case 5:
            value = double(message.get_uint64());
            break;
        case 6:
            value = double(message.get_sint64());
            break;
        case 7:
            value = message.get_bool();
            break;
        default:
            message.skip();
        }
    }
    return value;
}

// Each header holds the command in its low 3 bits and a repeat count above them. For 9, 20, 7, 10,
// 6, 0: header 9 is one MoveTo, whose zigzag deltas 20 and 7 mean +10 and -4; header 10 is one
// LineTo, whose 6 and 0 mean +3 and 0. The part holds (10, -4) and (13, -4).
std::vector<std::vector<QPointF>> readGeometry(protozero::pbf_reader::const_uint32_iterator begin,
                                               protozero::pbf_reader::const_uint32_iterator end,
                                               VectorTileFeature::Type type)
{
    std::vector<std::vector<QPointF>> parts;
    // The position runs on through all commands and parts, since every delta is relative to the
    // point before it.
    qint64 x = 0;
    qint64 y = 0;
    auto it = begin;
    while (it != end) {
        const quint32 header = *it++;
        const quint32 command = header & 0x7;
        const quint32 count = header >> 3;
        if (command == 1 || command == 2) { // MoveTo, LineTo
            for (quint32 i = 0; i < count; ++i) {
                if (it == end)
                    throw VectorTileFormatError("geometry ends inside a command");
                const quint32 dxRaw = *it++;
                if (it == end)
                    throw VectorTileFormatError("geometry ends inside a command");
                const quint32 dyRaw = *it++;
                x += protozero::decode_zigzag32(dxRaw);
                y += protozero::decode_zigzag32(dyRaw);
                // Each MoveTo pair starts a new part, except for points, which all gather in the
                // first one.
                if (command == 1 && (type != VectorTileFeature::Type::Point || parts.empty()))
                    parts.emplace_back();
                if (parts.empty())
                    throw VectorTileFormatError("LineTo before MoveTo");
                parts.back().emplace_back(double(x), double(y));
            }
        } else if (command == 7) { // ClosePath
            // Repeats the first point so the ring is closed even when stroked as a line. x and y
            // stay at the last vertex, from which the next MoveTo counts.
            if (!parts.empty() && !parts.back().empty())
                parts.back().push_back(parts.back().front());
        } else {
            throw VectorTileFormatError("unknown geometry command");
        }
    }
    return parts;
}

VectorTileFeature readFeature(protozero::pbf_reader message)
{
    VectorTileFeature feature;
    protozero::pbf_reader::const_uint32_iterator geometryBegin{};
    protozero::pbf_reader::const_uint32_iterator geometryEnd{};
    bool hasGeometry = false;
    while (message.next()) {
        switch (message.tag()) {
        case kFeatureId:
            feature.hasId = true;
            feature.id = message.get_uint64();
            break;
        case kFeatureTags: {
            const auto range = message.get_packed_uint32();
            feature.tags.assign(range.begin(), range.end());
            break;
        }
        case kFeatureType:
            // Clamped so the cast always yields a declared enumerator: a negative number becomes
            // Unknown, one above 3 Polygon.
            feature.type = VectorTileFeature::Type(std::clamp(int(message.get_enum()), 0, 3));
            break;
        case kFeatureGeometry: {
            const auto range = message.get_packed_uint32();
            geometryBegin = range.begin();
            geometryEnd = range.end();
            hasGeometry = true;
            break;
        }
        default:
            message.skip();
        }
    }
    // Read only after the loop: how points are grouped depends on the type, which may come after
    // the geometry in the message. The iterators point into the message's bytes, still held by the
    // caller.
    if (hasGeometry)
        feature.parts = readGeometry(geometryBegin, geometryEnd, feature.type);
    return feature;
}

VectorTileLayer readLayer(protozero::pbf_reader message)
{
    VectorTileLayer layer;
    std::vector<protozero::data_view> features;
    while (message.next()) {
        switch (message.tag()) {
        case kLayerName: {
            const auto view = message.get_view();
            layer.name = QString::fromUtf8(view.data(), qsizetype(view.size()));
            break;
        }
        case kLayerFeature:
            // Only a view of the bytes is kept, so the features can be counted and reserved for,
            // and the extent checked, before any is decoded.
            features.push_back(message.get_view());
            break;
        case kLayerKey: {
            const auto view = message.get_view();
            layer.keys.push_back(QString::fromUtf8(view.data(), qsizetype(view.size())));
            break;
        }
        case kLayerValue:
            layer.values.push_back(readValue(message.get_message()));
            break;
        case kLayerExtent:
            layer.extent = message.get_uint32();
            break;
        case kLayerVersion:
            // Read to move past the field; the number is not checked.
            message.get_uint32();
            break;
        default:
            message.skip();
        }
    }
    // The renderer divides by the extent. A layer without the field keeps the default and passes.
    if (layer.extent == 0)
        throw VectorTileFormatError("layer extent is zero");
    layer.features.reserve(features.size());
    for (const auto &view : features)
        layer.features.push_back(readFeature(protozero::pbf_reader(view)));
    return layer;
}

} // namespace

// Tags {2, 5} mean keys[2] has values[5]. The first matching key decides, and an index outside its
// table counts as no match or no value. The reference may point into `layer`, so it must not
// outlive it.
const TileValue &VectorTileFeature::property(const VectorTileLayer &layer, const QString &key) const
{
    for (size_t i = 0; i + 1 < tags.size(); i += 2) {
        if (tags[i] < layer.keys.size() && layer.keys[tags[i]] == key)
            return tags[i + 1] < layer.values.size() ? layer.values[tags[i + 1]] : kNoValue;
    }
    return kNoValue;
}

// Looks at keys only: true even when the value index is out of range and property() gives
// monostate.
bool VectorTileFeature::hasProperty(const VectorTileLayer &layer, const QString &key) const
{
    for (size_t i = 0; i + 1 < tags.size(); i += 2) {
        if (tags[i] < layer.keys.size() && layer.keys[tags[i]] == key)
            return true;
    }
    return false;
}

// The first layer of that name, or null. The pointer goes into `layers` and is invalid once that
// vector changes or goes.
const VectorTileLayer *VectorTile::layer(const QString &name) const
{
    for (const auto &l : layers) {
        if (l.name == name)
            return &l;
    }
    return nullptr;
}

VectorTile decodeVectorTile(const QByteArray &data)
{
    VectorTile tile;
    try {
        protozero::pbf_reader message(data.constData(), size_t(data.size()));
        while (message.next()) {
            if (message.tag() == kTileLayer)
                tile.layers.push_back(readLayer(message.get_message()));
            else
                message.skip();
        }
    } catch (const protozero::exception &e) {
        // Callers need to catch one type only: protozero's errors are translated here, while a
        // VectorTileFormatError from the readers passes through as it is.
        throw VectorTileFormatError(e.what());
    }
    return tile;
}

} // namespace nestova
