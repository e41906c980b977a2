#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/engine_export.h"
#include "engine/map/vector_tile.h"

class QJsonValue;

namespace nestova {

// A style document that cannot be used.
class NESTOVA_ENGINE_EXPORT MapStyleError : public std::runtime_error {
public:
    explicit MapStyleError(const QString &what) : std::runtime_error(what.toStdString()) {}
};

// What a style expression is evaluated against: the zoom and, for data-driven values, the
// feature being drawn.
struct StyleContext {
    double zoom = 0;
    const VectorTileLayer *layer = nullptr;
    const VectorTileFeature *feature = nullptr;
};

// A value of the style: a literal, a zoom function ({"stops": …}), a legacy filter or an
// expression of the subset that vector styles use for drawing (get, has, comparisons, all/any,
// match, case, coalesce, interpolate, step, zoom, geometry-type).
class NESTOVA_ENGINE_EXPORT StyleExpression {
public:
    enum class Kind { Any, Number, Color, Boolean };

    // Parses a paint value. A value it cannot read evaluates to null.
    static std::shared_ptr<const StyleExpression> parse(const QJsonValue &json, Kind kind);
    // Parses a layer filter: the legacy form (["==", "class", "river"]) or an expression.
    static std::shared_ptr<const StyleExpression> parseFilter(const QJsonValue &json);
    static std::shared_ptr<const StyleExpression> literal(const QVariant &value);

    QVariant evaluate(const StyleContext &context) const;
    double number(const StyleContext &context, double fallback) const;
    QColor color(const StyleContext &context, const QColor &fallback) const;
    bool isTrue(const StyleContext &context) const;
    // True when the value depends on nothing but the zoom.
    bool isFeatureConstant() const;

    enum class Op {
        Literal, Get, Has, NotHas, GeometryType, Id, Zoom, Equal, NotEqual, Less, LessEqual, Greater,
        GreaterEqual, All, Any, None, Not, InSet, NotInSet, Match, Case, Coalesce, Interpolate, Step, ToColor,
        ToNumber, ToBoolean,
    };

private:
    Op m_op = Op::Literal;
    QVariant m_value;                                           // literal; key; interpolation base
    std::vector<std::shared_ptr<const StyleExpression>> m_args; // operands
    std::vector<QVariant> m_labels;                             // match labels, set members
    std::vector<double> m_stops;                                // interpolate and step inputs
    friend class StyleExpressionParser;
};

using StyleExpressionPtr = std::shared_ptr<const StyleExpression>;

// A colour in a style: "#rgb", "#rrggbb", "#rrggbbaa", "rgb()", "rgba()", "hsl()", "hsla()" or a
// colour name; an invalid QColor when it is none of these.
NESTOVA_ENGINE_EXPORT QColor parseStyleColor(const QString &text);

// One drawing layer of the style. Layers of other types (labels, icons, rasters) are kept with
// type Other and not drawn.
struct NESTOVA_ENGINE_EXPORT StyleLayer {
    enum class Type { Background, Fill, Line, Other };

    QString id;
    Type type = Type::Other;
    QString source;
    QString sourceLayer;
    double minZoom = 0;
    double maxZoom = 24;
    bool visible = true;
    StyleExpressionPtr filter;     // null: every feature
    StyleExpressionPtr color;      // background-color, fill-color or line-color
    StyleExpressionPtr opacity;    // background-opacity, fill-opacity or line-opacity
    StyleExpressionPtr outlineColor; // fill-outline-color (may be null)
    StyleExpressionPtr width;      // line-width
    QList<qreal> dashes;           // line-dasharray, in line widths
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;

    bool showsAt(double zoom) const { return visible && zoom >= minZoom && zoom < maxZoom; }
};

struct NESTOVA_ENGINE_EXPORT StyleSource {
    QString type;       // "vector", "raster", …
    QUrl url;           // its TileJSON document, when the style points to one
    QStringList tiles;  // tile URL templates with {z}, {x} and {y}
    int minZoom = 0;
    int maxZoom = 14;
};

struct NESTOVA_ENGINE_EXPORT MapStyle {
    QString name;
    QMap<QString, StyleSource> sources;
    std::vector<StyleLayer> layers;
    QUrl sprite; // without the ".json" / ".png" suffix; empty when the style has none

    // The first vector source that a drawn layer uses (its name), empty when none.
    QString vectorSourceName() const;
};

// Parses a style document; relative addresses are resolved against `base`.
NESTOVA_ENGINE_EXPORT MapStyle parseMapStyle(const QByteArray &json, const QUrl &base);
// Reads a TileJSON document into `source` (tiles and zoom range).
NESTOVA_ENGINE_EXPORT void applyTileJson(StyleSource &source, const QByteArray &json, const QUrl &base);

} // namespace nestova
