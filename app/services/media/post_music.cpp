/*
 * Checks a JSON music map field by field, turns it into a value and writes that value back out as
 * JSON. Reading throws on the first bad field; readServerMap turns that exception into an empty
 * result and a log line. toJson builds on selection and adds the track map, so the clip's own
 * entries are written in one place. musicKey joins the track's address with the clip's numbers,
 * formatted by shortestReal so that equal values give equal text.
 */
#include "app/services/media/post_music.h"

#include <QUrl>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "app/utils/failures.h"
#include "app/utils/url_path.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

// A missing key yields an undefined QJsonValue, which fails isDouble just as a string or a null
// does, so absence and a wrong type end in the same exception.
double requireNumber(const QJsonObject &map, const QString &key)
{
    const QJsonValue value = map.value(key);
    if (!value.isDouble())
        throw TypeException(QStringLiteral("The music map's %1 is not a number").arg(key));
    return value.toDouble();
}

} // namespace

PostMusic PostMusic::fromJson(const QJsonObject &map)
{
    const QJsonValue track = map.value(QStringLiteral("track"));
    if (!track.isObject())
        throw TypeException(QStringLiteral("The music map's track is not a map"));
    PostMusic music;
    music.track = track.toObject();
    music.startSeconds = requireNumber(map, QStringLiteral("startSeconds"));
    // The range test that follows is negated so that a NaN, for which the comparison is false, is
    // refused too.
    const double duration = requireNumber(map, QStringLiteral("durationSeconds"));
    // Truncation of a value outside int's range is undefined: such a length is no length.
    if (!(std::abs(duration) < double(std::numeric_limits<int>::max())))
        throw TypeException(QStringLiteral("The music map's durationSeconds is out of range"));
    // Cuts toward zero: 12.9 becomes 12 and 0.5 becomes 0.
    music.durationSeconds = int(std::trunc(duration));
    music.volume = requireNumber(map, QStringLiteral("volume"));
    return music;
}

std::optional<PostMusic> PostMusic::readServerMap(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    try {
        return fromJson(value.toObject());
    } catch (const TypeException &e) {
        qCWarning(lcMedia) << "a music map was not readable and is shown as no soundtrack:" << e.message();
        return std::nullopt;
    }
}

QJsonObject PostMusic::selection() const
{
    QJsonObject map;
    map.insert(QStringLiteral("trackId"), trackId());
    map.insert(QStringLiteral("startSeconds"), startSeconds);
    map.insert(QStringLiteral("durationSeconds"), durationSeconds);
    map.insert(QStringLiteral("volume"), volume);
    return map;
}

QJsonObject PostMusic::toJson() const
{
    QJsonObject map = selection();
    map.insert(QStringLiteral("track"), track);
    return map;
}

// For example 0.0625 s is 62.5 ms and gives 63.
qint64 PostMusic::startMs() const
{
    return qint64(std::round(startSeconds * 1000.0)); // std::round rounds halves away from zero
}

QString shortestReal(double value)
{
    std::array<char, 64> buffer{};
    // Without a format or precision to_chars writes the shortest text that reads back as the same
    // double, whatever the locale. It adds no terminator, so the length comes from end.
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    QString text = QString::fromLatin1(buffer.data(), ec == std::errc() ? int(end - buffer.data()) : 0);
    // "15" becomes "15.0", while "0.7" and "1e+20" stay as they are; infinities and NaN get no
    // suffix.
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString musicKey(const PostMusic &music)
{
    return music.url() + u'|' + shortestReal(music.startSeconds) + u'|' + QString::number(music.durationSeconds) + u'|'
        + shortestReal(music.volume);
}

bool isPlayableTrackUrl(const QString &url)
{
    // Strict parsing leaves a malformed address invalid, where QUrl's tolerant default would try
    // to repair it.
    return isSecureFetchAddress(QUrl(url, QUrl::StrictMode));
}

} // namespace nestova
