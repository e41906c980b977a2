/*
 * Reads a map style from JSON into sources and layers, and evaluates the expressions in it for a
 * feature and a zoom. parseMapStyle hands filters and paint values to StyleExpressionParser, which
 * builds trees of nodes; evaluate later walks such a tree and returns a QVariant, where an invalid
 * one means "no value". number, color and isTrue sit on top of evaluate and turn that into a typed
 * result. A source that names a separate description gets its tiles through applyTileJson.
 * Unreadable documents throw MapStyleError, while an expression that is not understood becomes an
 * empty literal.
 */
#include "engine/map/map_style.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "engine/log_categories.h"

namespace nestova {

using Op = StyleExpression::Op;

// Builds the expression nodes and keeps the layouts that evaluate indexes without checking. In
// Match, Interpolate and Step, m_args[0] is the input and m_args[i + 1] is the output for
// m_labels[i] or m_stops[i]; Match has its default as one more argument at the end. Whoever adds a
// label or stop must add its output in the same step.
class StyleExpressionParser {
public:
    static std::shared_ptr<StyleExpression> make(Op op, QVariant value = {})
    {
        auto e = std::make_shared<StyleExpression>();
        e->m_op = op;
        e->m_value = std::move(value);
        return e;
    }

    // Colours are parsed here, once, so that evaluating a constant colour costs no text parsing.
    // Text that is no colour gives an invalid value, which lets the fallback passed to color()
    // take over.
    static QVariant literalValue(const QJsonValue &json, StyleExpression::Kind kind)
    {
        if (kind == StyleExpression::Kind::Color && json.isString()) {
            const QColor c = parseStyleColor(json.toString());
            return c.isValid() ? QVariant(c) : QVariant();
        }
        if (json.isArray()) {
            QVariantList list;
            for (const QJsonValue &v : json.toArray())
                list.append(v.toVariant());
            return list;
        }
        // Keeps constants as doubles. Labels go through toVariant instead and may arrive as
        // integers, which is why valuesEqual compares numbers across types.
        if (json.isDouble())
            return json.toDouble();
        return json.toVariant();
    }

    // The older filter and function syntax names the geometry type and the id as if they were
    // properties, so these two keys have to be caught before the plain lookup.
    static StyleExpressionPtr getter(const QString &key)
    {
        if (key == QLatin1String("$type"))
            return make(Op::GeometryType);
        if (key == QLatin1String("$id"))
            return make(Op::Id);
        return make(Op::Get, key);
    }

    // Translates the older function objects ({"stops": [[5, 1], [10, 4]]}) into the same nodes
    // that the array syntax yields, so evaluate needs no second path for them.
    static StyleExpressionPtr function(const QJsonObject &object, StyleExpression::Kind kind)
    {
        const QJsonArray stops = object.value(QStringLiteral("stops")).toArray();
        const QString property = object.value(QStringLiteral("property")).toString();
        QString type = object.value(QStringLiteral("type")).toString();
        // Numbers and colours can be blended between stops; other kinds can't, so without a stated
        // type they jump from stop to stop.
        if (type.isEmpty())
            type = (kind == StyleExpression::Kind::Number || kind == StyleExpression::Kind::Color)
                       ? QStringLiteral("exponential")
                       : QStringLiteral("interval");
        // Without a property the function depends on the zoom alone.
        StyleExpressionPtr input = property.isEmpty() ? make(Op::Zoom) : getter(property);
        // Categorical stops are exact matches, not ranges: [["park", "green"], ["water", "blue"]]
        // becomes two labels with their outputs.
        if (type == QLatin1String("categorical")) {
            auto e = make(Op::Match);
            e->m_args.push_back(input);
            for (const QJsonValue &stop : stops) {
                const QJsonArray pair = stop.toArray();
                e->m_labels.push_back(pair.at(0).toVariant());
                e->m_args.push_back(parse(pair.at(1), kind));
            }
            // The last argument must be there even without a "default", because Match takes its
            // default from m_args.back().
            e->m_args.push_back(object.contains(QStringLiteral("default"))
                                    ? parse(object.value(QStringLiteral("default")), kind)
                                    : make(Op::Literal));
            return e;
        }
        // The feature's own value is the result; no stops are read.
        if (type == QLatin1String("identity"))
            return input;
        // The base travels in m_value. Interpolate reads it back as the growth rate between stops,
        // while Step makes no use of it.
        auto e = make(type == QLatin1String("interval") ? Op::Step : Op::Interpolate,
                      object.value(QStringLiteral("base")).toDouble(1.0));
        e->m_args.push_back(input);
        for (const QJsonValue &stop : stops) {
            const QJsonArray pair = stop.toArray();
            // Zoom-and-property stops ({"zoom": z, "value": v}) are read by their zoom.
            const QJsonValue at = pair.at(0);
            e->m_stops.push_back(at.isObject() ? at.toObject().value(QStringLiteral("zoom")).toDouble() : at.toDouble());
            e->m_args.push_back(parse(pair.at(1), kind));
        }
        // Without stops there is no output to choose, and an empty literal lets the caller's
        // fallback apply.
        if (e->m_stops.empty())
            return make(Op::Literal);
        return e;
    }

    // Handles the array syntax, in which element 0 is the operator and the rest are its operands.
    // The kind describes the wanted result, so it is passed on to outputs, while inputs and
    // conditions get a kind of their own.
    static StyleExpressionPtr expression(const QJsonArray &array, StyleExpression::Kind kind)
    {
        const QString name = array.at(0).toString();
        auto args = [&](StyleExpression::Kind k, int from = 1) {
            std::vector<StyleExpressionPtr> out;
            for (int i = from; i < array.size(); ++i)
                out.push_back(parse(array.at(i), k));
            return out;
        };
        using K = StyleExpression::Kind;
        static const QHash<QString, Op> comparisons{
            {QStringLiteral("=="), Op::Equal},    {QStringLiteral("!="), Op::NotEqual},
            {QStringLiteral("<"), Op::Less},      {QStringLiteral("<="), Op::LessEqual},
            {QStringLiteral(">"), Op::Greater},   {QStringLiteral(">="), Op::GreaterEqual},
        };
        if (name == QLatin1String("literal"))
            return make(Op::Literal, literalValue(array.at(1), kind));
        if (name == QLatin1String("get") && array.at(1).isString())
            return make(Op::Get, array.at(1).toString());
        if (name == QLatin1String("has"))
            return make(Op::Has, array.at(1).toString());
        if (name == QLatin1String("geometry-type"))
            return make(Op::GeometryType);
        if (name == QLatin1String("id"))
            return make(Op::Id);
        if (name == QLatin1String("zoom"))
            return make(Op::Zoom);
        if (comparisons.contains(name)) {
            auto e = make(comparisons.value(name));
            e->m_args = args(K::Any);
            // Forces exactly two operands: surplus ones are dropped and absent ones become null
            // pointers. That is why the comparisons in evaluate, and isFeatureConstant, test their
            // arguments for null.
            e->m_args.resize(2);
            return e;
        }
        if (name == QLatin1String("all") || name == QLatin1String("any") || name == QLatin1String("none")) {
            auto e = make(name == QLatin1String("all") ? Op::All : name == QLatin1String("any") ? Op::Any : Op::None);
            // Operands go back through parseFilter, not parse, so that older filters nested in a
            // combination, such as ["all", ["==", "class", "park"]], are still read with "class"
            // as a property name.
            for (int i = 1; i < array.size(); ++i)
                e->m_args.push_back(parseFilter(array.at(i)));
            return e;
        }
        if (name == QLatin1String("!")) {
            auto e = make(Op::Not);
            e->m_args.push_back(parseFilter(array.at(1)));
            return e;
        }
        if (name == QLatin1String("match")) {
            auto e = make(Op::Match);
            e->m_args.push_back(parse(array.at(1), K::Any));
            int i = 2;
            // Walks label and output pairs, stopping when a single element is left. ["match",
            // input, "a", 1, ["b", "c"], 2, 0] gives the labels a, b, c and the arguments input,
            // 1, 2, 2, 0: the loop ends with i at 6, the default.
            for (; i + 1 < array.size(); i += 2) {
                const QJsonValue label = array.at(i);
                if (label.isArray()) {
                    // Several labels share one output: one entry per label.
                    for (const QJsonValue &l : label.toArray()) {
                        e->m_labels.push_back(l.toVariant());
                        e->m_args.push_back(parse(array.at(i + 1), kind));
                    }
                } else {
                    e->m_labels.push_back(label.toVariant());
                    e->m_args.push_back(parse(array.at(i + 1), kind));
                }
            }
            // A match without a default still gets a last argument, here an empty one.
            e->m_args.push_back(i < array.size() ? parse(array.at(i), kind) : make(Op::Literal));
            return e;
        }
        if (name == QLatin1String("case")) {
            auto e = make(Op::Case);
            // Odd positions hold conditions, unless nothing follows them: then it is the default
            // and takes the result's kind. In ["case", c, x, d] the element at 1 is a condition, 2
            // its output and 3 the default.
            for (int i = 1; i < array.size(); ++i)
                e->m_args.push_back(parse(array.at(i), (i % 2 == 1 && i + 1 < array.size()) ? K::Boolean : kind));
            return e;
        }
        if (name == QLatin1String("coalesce")) {
            auto e = make(Op::Coalesce);
            e->m_args = args(kind);
            return e;
        }
        // Variants with a suffix, which name another colour space, are accepted too and blended
        // like the plain form.
        if (name == QLatin1String("interpolate") || name.startsWith(QLatin1String("interpolate-"))) {
            const QJsonArray how = array.at(1).toArray();
            // Base 1 means linear. Curves other than "exponential" keep it, so they are drawn as
            // straight lines between the stops.
            double base = 1.0;
            if (how.at(0).toString() == QLatin1String("exponential"))
                base = how.at(1).toDouble(1.0);
            auto e = make(Op::Interpolate, base);
            e->m_args.push_back(parse(array.at(2), K::Number));
            // Element 1 is the curve and 2 the input, so the pairs of stop and output begin at 3.
            // An unpaired last element is ignored.
            for (int i = 3; i + 1 < array.size(); i += 2) {
                e->m_stops.push_back(array.at(i).toDouble());
                e->m_args.push_back(parse(array.at(i + 1), kind));
            }
            return e;
        }
        if (name == QLatin1String("step")) {
            auto e = make(Op::Step, 1.0);
            e->m_args.push_back(parse(array.at(1), K::Number));
            // The output below the first stop counts as a stop at −∞.
            e->m_stops.push_back(-std::numeric_limits<double>::infinity());
            e->m_args.push_back(parse(array.at(2), kind));
            for (int i = 3; i + 1 < array.size(); i += 2) {
                e->m_stops.push_back(array.at(i).toDouble());
                e->m_args.push_back(parse(array.at(i + 1), kind));
            }
            return e;
        }
        if (name == QLatin1String("to-color") || name == QLatin1String("to-number") ||
            name == QLatin1String("to-boolean")) {
            auto e = make(name == QLatin1String("to-color")    ? Op::ToColor
                          : name == QLatin1String("to-number") ? Op::ToNumber
                                                               : Op::ToBoolean);
            e->m_args = args(K::Any);
            return e;
        }
        if (name == QLatin1String("in") && array.size() == 3 && array.at(2).isArray()) {
            // ["in", input, ["literal", [...]]]
            const QJsonArray haystack = array.at(2).toArray();
            auto e = make(Op::InSet);
            e->m_args.push_back(parse(array.at(1), K::Any));
            // Takes a bare list as well as one wrapped in "literal".
            const QJsonArray values = haystack.at(0).toString() == QLatin1String("literal") ? haystack.at(1).toArray()
                                                                                           : haystack;
            for (const QJsonValue &v : values)
                e->m_labels.push_back(v.toVariant());
            return e;
        }
        // An operator without a branch above yields no value: paint then uses the caller's
        // fallback, and a filter counts as not true, so its features are left out.
        qCDebug(lcUi) << "Style expression not drawn:" << name;
        return make(Op::Literal);
    }

    // An object is a function and an array that starts with a string is an operator call. Anything
    // else, including a list of numbers, is a constant.
    static StyleExpressionPtr parse(const QJsonValue &json, StyleExpression::Kind kind)
    {
        if (json.isObject())
            return function(json.toObject(), kind);
        if (json.isArray()) {
            const QJsonArray array = json.toArray();
            if (!array.isEmpty() && array.at(0).isString())
                return expression(array, kind);
        }
        return make(Op::Literal, literalValue(json, kind));
    }

    // Filters need an entry of their own because the older syntax writes a property name where the
    // newer one has an expression. What is not recognised as older syntax goes on to expression,
    // which calls back here for the operands of all, any, none and "!".
    static StyleExpressionPtr parseFilter(const QJsonValue &json)
    {
        if (json.isBool())
            return make(Op::Literal, json.toBool());
        // A value that is no array turns into an empty one here, and an empty filter lets
        // everything pass.
        const QJsonArray array = json.toArray();
        if (array.isEmpty() || !array.at(0).isString())
            return make(Op::Literal, true);
        const QString name = array.at(0).toString();
        // A string in second place marks the older form. ["==", "class", "park"] becomes Equal(Get
        // "class", "park"), whereas ["==", ["get", "class"], "park"] has an array there and is
        // read by expression.
        const bool legacyKey = array.size() > 1 && array.at(1).isString();
        static const QHash<QString, Op> comparisons{
            {QStringLiteral("=="), Op::Equal},    {QStringLiteral("!="), Op::NotEqual},
            {QStringLiteral("<"), Op::Less},      {QStringLiteral("<="), Op::LessEqual},
            {QStringLiteral(">"), Op::Greater},   {QStringLiteral(">="), Op::GreaterEqual},
        };
        if (legacyKey && comparisons.contains(name)) {
            auto e = make(comparisons.value(name));
            e->m_args.push_back(getter(array.at(1).toString()));
            e->m_args.push_back(make(Op::Literal, array.at(2).toVariant()));
            return e;
        }
        // The older form lists its values directly after the key, with no inner array: ["in",
        // "class", "a", "b"].
        if (legacyKey && (name == QLatin1String("in") || name == QLatin1String("!in"))) {
            auto e = make(name == QLatin1String("in") ? Op::InSet : Op::NotInSet);
            e->m_args.push_back(getter(array.at(1).toString()));
            for (int i = 2; i < array.size(); ++i)
                e->m_labels.push_back(array.at(i).toVariant());
            return e;
        }
        if (name == QLatin1String("has"))
            return make(Op::Has, array.at(1).toString());
        if (name == QLatin1String("!has"))
            return make(Op::NotHas, array.at(1).toString());
        return expression(array, StyleExpression::Kind::Boolean);
    }
};

namespace {

// Gives an invalid value when there is no feature or layer, as when a style value is worked out
// for the zoom alone, and when the property holds none of the three types below.
QVariant featureValue(const StyleContext &context, const QString &key)
{
    if (!context.feature || !context.layer)
        return {};
    const TileValue &value = context.feature->property(*context.layer, key);
    if (const auto *s = std::get_if<QString>(&value))
        return *s;
    if (const auto *d = std::get_if<double>(&value))
        return *d;
    if (const auto *b = std::get_if<bool>(&value))
        return *b;
    return {};
}

bool isNumber(const QVariant &v)
{
    const int type = v.typeId();
    return type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong ||
           type == QMetaType::Float || type == QMetaType::UInt || type == QMetaType::ULongLong;
}

// Compares without converting between types, so 1 and "1" differ, while the integer 1 and the
// double 1.0 are equal.
bool valuesEqual(const QVariant &a, const QVariant &b)
{
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();
    if (a.typeId() == QMetaType::Bool && b.typeId() == QMetaType::Bool)
        return a.toBool() == b.toBool();
    // Two absent values count as equal; an absent one differs from any value that is there.
    return !a.isValid() && !b.isValid();
}

// <0, 0, >0, or nullopt when the two cannot be ordered.
std::optional<int> compare(const QVariant &a, const QVariant &b)
{
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString().compare(b.toString());
    // Mixed or absent operands have no order. The caller then answers false for all four
    // comparisons, so "not less" doesn't imply "greater or equal".
    return std::nullopt;
}

// Blends two stop outputs, with t at 0 for the first and 1 for the second.
QVariant interpolate(const QVariant &a, const QVariant &b, double t)
{
    // Red, green, blue and alpha are blended separately: halfway between opaque black and opaque
    // white is mid grey.
    if (a.typeId() == QMetaType::QColor && b.typeId() == QMetaType::QColor) {
        const QColor x = a.value<QColor>();
        const QColor y = b.value<QColor>();
        return QColor::fromRgbF(float(x.redF() + (y.redF() - x.redF()) * t),
                                float(x.greenF() + (y.greenF() - x.greenF()) * t),
                                float(x.blueF() + (y.blueF() - x.blueF()) * t),
                                float(x.alphaF() + (y.alphaF() - x.alphaF()) * t));
    }
    if (isNumber(a) && isNumber(b))
        return a.toDouble() + (b.toDouble() - a.toDouble()) * t;
    // Values that can't be mixed, such as text or one missing side, switch over in the middle.
    return t < 0.5 ? a : b;
}

} // namespace

StyleExpressionPtr StyleExpression::parse(const QJsonValue &json, Kind kind)
{
    return StyleExpressionParser::parse(json, kind);
}

StyleExpressionPtr StyleExpression::parseFilter(const QJsonValue &json)
{
    return StyleExpressionParser::parseFilter(json);
}

StyleExpressionPtr StyleExpression::literal(const QVariant &value)
{
    return StyleExpressionParser::make(Op::Literal, value);
}

// Works out the node for one feature and zoom by evaluating its arguments on demand. It keeps no
// results between calls, and an invalid QVariant travels upwards until a Coalesce, a conversion or
// a typed getter deals with it.
QVariant StyleExpression::evaluate(const StyleContext &context) const
{
    switch (m_op) {
    case Op::Literal:
        return m_value;
    case Op::Get:
        return featureValue(context, m_value.toString());
    case Op::Has:
    case Op::NotHas: {
        // Without a feature nothing is present, so Has is false and NotHas true.
        const bool has = context.feature && context.layer && context.feature->hasProperty(*context.layer, m_value.toString());
        return m_op == Op::Has ? has : !has;
    }
    case Op::GeometryType:
        if (!context.feature)
            return {};
        switch (context.feature->type) {
        case VectorTileFeature::Type::Point:
            return QStringLiteral("Point");
        case VectorTileFeature::Type::LineString:
            return QStringLiteral("LineString");
        case VectorTileFeature::Type::Polygon:
            return QStringLiteral("Polygon");
        default:
            return QStringLiteral("Unknown");
        }
    case Op::Id:
        // Turned into a double like the other numbers here; integers beyond 2^53 may lose their
        // last digits.
        return context.feature && context.feature->hasId ? QVariant(double(context.feature->id)) : QVariant();
    case Op::Zoom:
        return context.zoom;
    case Op::Equal:
        // A missing operand is treated as an absent value.
        return valuesEqual(m_args[0] ? m_args[0]->evaluate(context) : QVariant(),
                           m_args[1] ? m_args[1]->evaluate(context) : QVariant());
    case Op::NotEqual:
        return !valuesEqual(m_args[0] ? m_args[0]->evaluate(context) : QVariant(),
                            m_args[1] ? m_args[1]->evaluate(context) : QVariant());
    case Op::Less:
    case Op::LessEqual:
    case Op::Greater:
    case Op::GreaterEqual: {
        if (!m_args[0] || !m_args[1])
            return false;
        const auto order = compare(m_args[0]->evaluate(context), m_args[1]->evaluate(context));
        if (!order)
            return false;
        switch (m_op) {
        case Op::Less:
            return *order < 0;
        case Op::LessEqual:
            return *order <= 0;
        case Op::Greater:
            return *order > 0;
        default:
            return *order >= 0;
        }
    }
    // Stops at the first operand that is not true. With no operands All and None are true, and Any
    // is false.
    case Op::All:
        for (const auto &a : m_args)
            if (!a->isTrue(context))
                return false;
        return true;
    case Op::Any:
        for (const auto &a : m_args)
            if (a->isTrue(context))
                return true;
        return false;
    case Op::None:
        for (const auto &a : m_args)
            if (a->isTrue(context))
                return false;
        return true;
    case Op::Not:
        return !m_args[0]->isTrue(context);
    case Op::InSet:
    case Op::NotInSet: {
        // A feature that lacks the property matches no listed value, so it fails "in" and passes
        // "!in".
        const QVariant input = m_args[0]->evaluate(context);
        const bool found = std::any_of(m_labels.begin(), m_labels.end(),
                                       [&](const QVariant &v) { return valuesEqual(input, v); });
        return m_op == Op::InSet ? found : !found;
    }
    case Op::Match: {
        const QVariant input = m_args[0]->evaluate(context);
        // The first equal label wins if one is listed twice. The output sits one place further
        // than its label because m_args[0] is the input.
        for (size_t i = 0; i < m_labels.size(); ++i) {
            if (valuesEqual(input, m_labels[i]))
                return m_args[i + 1]->evaluate(context);
        }
        return m_args.back()->evaluate(context);
    }
    case Op::Case:
        // Conditions are at even positions with their output right after. The bound i + 1 < size
        // keeps a lone last argument, the default, from being taken for a condition.
        for (size_t i = 0; i + 1 < m_args.size(); i += 2) {
            if (m_args[i]->isTrue(context))
                return m_args[i + 1]->evaluate(context);
        }
        // An odd count means that a default was given; otherwise there is no value.
        return m_args.size() % 2 == 1 ? m_args.back()->evaluate(context) : QVariant();
    case Op::Coalesce:
        for (const auto &a : m_args) {
            QVariant v = a->evaluate(context);
            if (v.isValid())
                return v;
        }
        return {};
    case Op::Interpolate: {
        // An input that can't be read as a number counts as 0.
        const double input = m_args[0]->evaluate(context).toDouble();
        if (m_stops.empty())
            return {};
        // Outside the range the end outputs hold. These two returns also ensure that the input
        // lies between two stops further down, so m_stops[i + 1] and m_args[i + 2] exist.
        if (input <= m_stops.front())
            return m_args[1]->evaluate(context);
        if (input >= m_stops.back())
            return m_args.back()->evaluate(context);
        size_t i = 0;
        while (i + 1 < m_stops.size() && input >= m_stops[i + 1])
            ++i;
        const double base = m_value.toDouble();
        const double span = m_stops[i + 1] - m_stops[i];
        const double progress = input - m_stops[i];
        // For base 1 the exponential formula would be 0 / 0, hence the linear branch, and a span
        // of 0 must not be divided by. Take the stops 10 and 14 with outputs 1 and 9, and the
        // input 12: base 1 gives t = 2 / 4 and the result 5, base 2 gives t = 3 / 15 and the
        // result 2.6.
        double t = span <= 0 ? 0
                   : std::abs(base - 1.0) < 1e-9 ? progress / span
                                                  : (std::pow(base, progress) - 1.0) / (std::pow(base, span) - 1.0);
        return interpolate(m_args[i + 1]->evaluate(context), m_args[i + 2]->evaluate(context), t);
    }
    case Op::Step: {
        const double input = m_args[0]->evaluate(context).toDouble();
        size_t chosen = 0;
        // Runs through all stops so that the last one reached wins. With stops at −∞, 10 and 14
        // the input 12 picks index 1, thus m_args[2]. Older interval functions have no stop at −∞,
        // and below their first stop they use the first output.
        for (size_t i = 0; i < m_stops.size(); ++i) {
            if (input >= m_stops[i])
                chosen = i;
        }
        return m_stops.empty() ? QVariant() : m_args[chosen + 1]->evaluate(context);
    }
    case Op::ToColor:
        // Takes the first argument that is a colour or reads as one, so later arguments serve as
        // fallbacks.
        for (const auto &a : m_args) {
            const QVariant v = a->evaluate(context);
            if (v.typeId() == QMetaType::QColor)
                return v;
            const QColor c = parseStyleColor(v.toString());
            if (c.isValid())
                return c;
        }
        return {};
    // Text is converted here too, so a property holding "12" yields 12. If no argument converts,
    // the result is 0.
    case Op::ToNumber:
        for (const auto &a : m_args) {
            bool ok = false;
            const double d = a->evaluate(context).toDouble(&ok);
            if (ok)
                return d;
        }
        return 0.0;
    case Op::ToBoolean:
        return m_args.empty() ? false : m_args[0]->isTrue(context);
    }
    return {};
}

double StyleExpression::number(const StyleContext &context, double fallback) const
{
    const QVariant v = evaluate(context);
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && isNumber(v) ? d : fallback;
}

QColor StyleExpression::color(const StyleContext &context, const QColor &fallback) const
{
    const QVariant v = evaluate(context);
    if (v.typeId() == QMetaType::QColor)
        return v.value<QColor>();
    // Colour constants are already parsed, but one read from a feature's property arrives as text
    // and is parsed on each call.
    if (v.typeId() == QMetaType::QString) {
        const QColor c = parseStyleColor(v.toString());
        if (c.isValid())
            return c;
    }
    return fallback;
}

// Only a real boolean true passes; numbers, text and absent values do not. A filter that yields no
// value therefore rejects the feature.
bool StyleExpression::isTrue(const StyleContext &context) const
{
    const QVariant v = evaluate(context);
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// Tells whether the result is the same for all features of a layer, by searching the tree for
// anything that reads the feature. Zoom is not among those, so a constant expression may still
// change with the zoom. A new Op that reads the feature must be added to the list.
bool StyleExpression::isFeatureConstant() const
{
    switch (m_op) {
    case Op::Get:
    case Op::Has:
    case Op::NotHas:
    case Op::GeometryType:
    case Op::Id:
        return false;
    default:
        return std::all_of(m_args.begin(), m_args.end(), [](const auto &a) { return !a || a->isFeatureConstant(); });
    }
}

// Reads hex, rgb(), hsl() and named colours, ignoring case and outer spaces. An invalid QColor
// means that the text is none of these, and callers rely on that to use their fallback.
QColor parseStyleColor(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t.startsWith(QLatin1Char('#'))) {
        const QString hex = t.mid(1);
        bool ok = false;
        const uint v = hex.toUInt(&ok, 16);
        if (!ok)
            return {};
        switch (hex.size()) {
        case 3:
            // One hex digit stands for two equal ones, and 17 is 0x11: f becomes 255 and 8 becomes
            // 136 (0x88).
            return QColor(((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17);
        case 4:
            return QColor(((v >> 12) & 0xF) * 17, ((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17);
        case 6:
            return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        case 8:
            // Alpha comes last here, as in CSS. QColor's own eight-digit names put it first, so
            // the text must not be passed to QColor as it is.
            return QColor((v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        default:
            return {};
        }
    }
    static const QRegularExpression functional(QStringLiteral(R"(^(rgba?|hsla?)\(([^)]*)\)$)"));
    const QRegularExpressionMatch m = functional.match(t);
    if (m.hasMatch()) {
        const QString kind = m.captured(1);
        QStringList parts = m.captured(2).split(QLatin1Char(','));
        if (parts.size() < 3)
            return {};
        // Strips a percent sign and reports it through the pointer if one is given. A part that is
        // no number reads as 0.
        auto number = [&](int i, bool *percent = nullptr) {
            QString p = parts.value(i).trimmed();
            const bool isPercent = p.endsWith(QLatin1Char('%'));
            if (isPercent)
                p.chop(1);
            if (percent)
                *percent = isPercent;
            return p.toDouble();
        };
        // The "a" in the name isn't decisive: a fourth part is used as alpha wherever there is
        // one, and without it the colour is opaque.
        const double alpha = parts.size() > 3 ? std::clamp(number(3), 0.0, 1.0) : 1.0;
        if (kind.startsWith(QLatin1String("rgb"))) {
            auto channel = [&](int i) {
                bool percent = false;
                const double v = number(i, &percent);
                // Percentages are scaled to 0..255, so 20% becomes 51. Values out of range are
                // clamped, as QColor rejects them.
                return std::clamp(int(std::lround(percent ? v * 2.55 : v)), 0, 255);
            };
            QColor c(channel(0), channel(1), channel(2));
            c.setAlphaF(float(alpha));
            return c;
        }
        // Hues go round the circle: -30 becomes 330 and 390 becomes 30. fromHslF takes the hue as
        // a fraction of a turn.
        double h = std::fmod(number(0), 360.0);
        if (h < 0)
            h += 360.0;
        // Saturation and lightness are read as percentages with or without the sign, so 40% and 40
        // both give 0.4.
        QColor c = QColor::fromHslF(float(h / 360.0), float(std::clamp(number(1) / 100.0, 0.0, 1.0)),
                                    float(std::clamp(number(2) / 100.0, 0.0, 1.0)));
        c.setAlphaF(float(alpha));
        return c;
    }
    if (t == QLatin1String("transparent"))
        return QColor(0, 0, 0, 0);
    const QColor named = QColor::fromString(t);
    return named.isValid() ? named : QColor();
}

// Finds the first fill or line layer whose source is listed and of type "vector". Later layers may
// use other sources, which this doesn't report; the result is empty if no layer qualifies.
QString MapStyle::vectorSourceName() const
{
    for (const StyleLayer &layer : layers) {
        if (layer.type == StyleLayer::Type::Fill || layer.type == StyleLayer::Type::Line) {
            const auto it = sources.find(layer.source);
            if (it != sources.end() && it->type == QLatin1String("vector"))
                return layer.source;
        }
    }
    return {};
}

namespace {

// Makes relative tile templates absolute without passing them through QUrl. Resolving the dummy
// name "x" replaces the file name and query of the base, and RemoveFilename then leaves just its
// directory, to which the template text is added unchanged.
QStringList resolvedTiles(const QJsonArray &tiles, const QUrl &base)
{
    QStringList out;
    for (const QJsonValue &t : tiles) {
        // Entries that are not text come out empty and are skipped.
        const QString text = t.toString();
        if (text.isEmpty())
            continue;
        // Templates hold "{z}" and friends, which QUrl would encode: resolve only relative ones.
        if (text.contains(QLatin1String("://")))
            out.append(text);
        else
            out.append(base.resolved(QUrl(QStringLiteral("x"))).toString(QUrl::RemoveFilename) + text);
    }
    return out;
}

// Reads one layer. A type without a branch below keeps the type and paint that StyleLayer starts
// with, while its id, source, zooms and filter are still filled in.
StyleLayer readStyleLayer(const QJsonObject &json)
{
    using K = StyleExpression::Kind;
    StyleLayer layer;
    layer.id = json.value(QStringLiteral("id")).toString();
    const QString type = json.value(QStringLiteral("type")).toString();
    layer.source = json.value(QStringLiteral("source")).toString();
    layer.sourceLayer = json.value(QStringLiteral("source-layer")).toString();
    layer.minZoom = json.value(QStringLiteral("minzoom")).toDouble(0);
    layer.maxZoom = json.value(QStringLiteral("maxzoom")).toDouble(24);
    const QJsonObject layout = json.value(QStringLiteral("layout")).toObject();
    const QJsonObject paint = json.value(QStringLiteral("paint")).toObject();
    layer.visible = layout.value(QStringLiteral("visibility")).toString() != QLatin1String("none");
    // The filter stays unset if the style has none, which is different from a filter that
    // evaluates to nothing and so rejects features.
    if (json.contains(QStringLiteral("filter")))
        layer.filter = StyleExpression::parseFilter(json.value(QStringLiteral("filter")));
    // Gives a literal default for an absent property, so handled layers have an expression for
    // each value asked for here. A property that is present but unreadable yields no value
    // instead, and the fallback passed at evaluation applies.
    auto paintValue = [&](const char *name, K kind, const QVariant &fallback) {
        const QString key = QString::fromLatin1(name);
        return paint.contains(key) ? StyleExpression::parse(paint.value(key), kind) : StyleExpression::literal(fallback);
    };
    if (type == QLatin1String("background")) {
        layer.type = StyleLayer::Type::Background;
        layer.color = paintValue("background-color", K::Color, QColor(Qt::black));
        layer.opacity = paintValue("background-opacity", K::Number, 1.0);
    } else if (type == QLatin1String("fill")) {
        layer.type = StyleLayer::Type::Fill;
        layer.color = paintValue("fill-color", K::Color, QColor(Qt::black));
        layer.opacity = paintValue("fill-opacity", K::Number, 1.0);
        // Set only when the style names an outline colour, so that a fill without one can be told
        // apart.
        if (paint.contains(QStringLiteral("fill-outline-color")))
            layer.outlineColor = paintValue("fill-outline-color", K::Color, QVariant());
    } else if (type == QLatin1String("fill-extrusion")) {
        // Drawn flat, from above.
        layer.type = StyleLayer::Type::Fill;
        layer.color = paintValue("fill-extrusion-color", K::Color, QColor(Qt::black));
        layer.opacity = paintValue("fill-extrusion-opacity", K::Number, 1.0);
    } else if (type == QLatin1String("line")) {
        layer.type = StyleLayer::Type::Line;
        layer.color = paintValue("line-color", K::Color, QColor(Qt::black));
        layer.opacity = paintValue("line-opacity", K::Number, 1.0);
        layer.width = paintValue("line-width", K::Number, 1.0);
        const QJsonValue dashes = paint.value(QStringLiteral("line-dasharray"));
        if (dashes.isArray()) {
            QJsonArray array = dashes.toArray();
            // The pattern may be wrapped as ["literal", [2, 1]]; it is read once, as a constant,
            // and not evaluated per zoom.
            if (array.at(0).toString() == QLatin1String("literal"))
                array = array.at(1).toArray();
            for (const QJsonValue &d : array) {
                // Zero or negative lengths are raised to 0.01, so that no entry of the pattern is
                // without length.
                if (d.isDouble())
                    layer.dashes.append(std::max(d.toDouble(), 0.01));
            }
            // Qt's dash patterns are pairs of dash and gap, so a single [3] becomes [3, 3].
            if (layer.dashes.size() % 2 == 1)
                layer.dashes.append(layer.dashes.last());
        }
        const QString cap = layout.value(QStringLiteral("line-cap")).toString();
        // Missing or unknown names end up as flat caps and, below, as mitred joins.
        layer.cap = cap == QLatin1String("round") ? Qt::RoundCap : cap == QLatin1String("square") ? Qt::SquareCap : Qt::FlatCap;
        const QString join = layout.value(QStringLiteral("line-join")).toString();
        layer.join = join == QLatin1String("round") ? Qt::RoundJoin : join == QLatin1String("bevel") ? Qt::BevelJoin : Qt::MiterJoin;
    }
    return layer;
}

} // namespace

// Builds the whole style or throws. Only a document that is no object or has no layer list is
// refused; other fields that are missing or of the wrong type fall back to defaults.
MapStyle parseMapStyle(const QByteArray &json, const QUrl &base)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw MapStyleError(QStringLiteral("The map style is not a JSON object."));
    const QJsonObject root = document.object();
    if (!root.value(QStringLiteral("layers")).isArray())
        throw MapStyleError(QStringLiteral("The map style has no layers."));
    MapStyle style;
    style.name = root.value(QStringLiteral("name")).toString();
    const QJsonObject sources = root.value(QStringLiteral("sources")).toObject();
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        const QJsonObject s = it.value().toObject();
        StyleSource source;
        source.type = s.value(QStringLiteral("type")).toString();
        // A source may point to a description instead of listing its tiles. Nothing is fetched
        // here: that document has to be passed to applyTileJson before such a source has tiles.
        if (s.contains(QStringLiteral("url")))
            source.url = base.resolved(QUrl(s.value(QStringLiteral("url")).toString()));
        source.tiles = resolvedTiles(s.value(QStringLiteral("tiles")).toArray(), base);
        // These limits describe which tiles exist, unlike a layer's zooms, which say when it is
        // shown. They may be replaced by the description's own.
        source.minZoom = s.value(QStringLiteral("minzoom")).toInt(0);
        source.maxZoom = s.value(QStringLiteral("maxzoom")).toInt(14);
        style.sources.insert(it.key(), source);
    }
    // The order of the list is kept, since later layers are painted over earlier ones.
    for (const QJsonValue &l : root.value(QStringLiteral("layers")).toArray())
        style.layers.push_back(readStyleLayer(l.toObject()));
    // Relative addresses are resolved against the base; without a text value the sprite stays
    // unset.
    const QString sprite = root.value(QStringLiteral("sprite")).toString();
    if (!sprite.isEmpty())
        style.sprite = base.resolved(QUrl(sprite));
    return style;
}

// Completes a source from its fetched description. Relative tile paths are resolved against the
// base given here, which need not be the one used for the style.
void applyTileJson(StyleSource &source, const QByteArray &json, const QUrl &base)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw MapStyleError(QStringLiteral("The tile source description is not a JSON object."));
    const QJsonObject root = document.object();
    // Replaces the tiles before checking them, so if the list is empty the source has lost its
    // former tiles when the exception arrives. A document that can't be parsed leaves the source
    // untouched.
    source.tiles = resolvedTiles(root.value(QStringLiteral("tiles")).toArray(), base);
    if (source.tiles.isEmpty())
        throw MapStyleError(QStringLiteral("The tile source lists no tiles."));
    // The description's zooms win; where it has none, the source keeps the values it had.
    source.minZoom = root.value(QStringLiteral("minzoom")).toInt(source.minZoom);
    source.maxZoom = root.value(QStringLiteral("maxzoom")).toInt(source.maxZoom);
}

} // namespace nestova
