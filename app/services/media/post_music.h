#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace nestova {

// The soundtrack of a post, a moment or a slide: a clip of a track from `startSeconds`, lasting
// `durationSeconds`, at `volume` (0 to 1). A plain value.
struct PostMusic {
    QJsonObject track; // the server's track map: id, title, artist, url, durationSeconds, attribution, usageNotes
    double startSeconds = 0;
    int durationSeconds = 0;
    double volume = 1;

    // Reads a music map. A missing or mistyped `track`, `startSeconds`, `durationSeconds` or
    // `volume` fails with a TypeException.
    static PostMusic fromJson(const QJsonObject &map);
    // The same for a map that arrives from the server: none when `value` is not a map or
    // fromJson rejects it, so one malformed post shows no soundtrack instead of failing.
    static std::optional<PostMusic> readServerMap(const QJsonValue &value);

    // The music map: trackId, startSeconds, durationSeconds, volume, track.
    QJsonObject toJson() const;
    // What create requests send: trackId, startSeconds, durationSeconds, volume.
    QJsonObject selection() const;

    QString trackId() const { return track.value(QStringLiteral("id")).toString(); }
    QString url() const { return track.value(QStringLiteral("url")).toString(); }
    // The clip's start in whole milliseconds, halves rounded away from zero.
    qint64 startMs() const;

    bool operator==(const PostMusic &) const = default;
};

// The clip key: url|start|length|volume, with start and volume in their shortest exact decimal
// form (".0" added to whole values). Two clips are the same clip exactly when their keys agree.
QString musicKey(const PostMusic &music);

// A real in its shortest exact decimal form, with ".0" added to whole values: 0.7, 15.0, 2.25.
QString shortestReal(double value);

// True for a track address the player may open: https, or plain http to the configured local
// test server (isSecureFetchAddress).
bool isPlayableTrackUrl(const QString &url);

} // namespace nestova
