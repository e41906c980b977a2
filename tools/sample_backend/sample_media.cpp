// The photos of the sample data: drawn when first fetched, then kept. Uploaded photos are
// served from the same place, as a CDN would. The sample soundtracks are short tone melodies made
// in memory, served with byte ranges as a media server does (the player asks for ranges).

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <cmath>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

// Declared ahead because both drawing functions below end by calling it, while its body comes
// after them.
Photo encodePhoto(const QImage &image);

// `hue` must lie in 0 to 359: the first gradient stop passes it to fromHsv as it is, and just the
// hues derived from it are wrapped with % 360.
Photo drawPhoto(const QString &label, int hue)
{
    // The pixels start uninitialised; the gradient fill below covers the whole rectangle, so it
    // has to come before the other shapes.
    QImage image(800, 520, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 800, 520);
    sky.setColorAt(0, QColor::fromHsv(hue, 90, 245));
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 160, 170));
    painter.fillRect(image.rect(), sky);
    // A few soft shapes, so that photos of one listing differ from one another.
    painter.setPen(Qt::NoPen);
    // Circles grow and move right while their height cycles through three levels. For i = 0 the
    // centre is (120, 380) with radius 60; for i = 4 it is (680, 335) with radius 172. The alpha
    // of 70 lets overlapping circles show through one another.
    for (int i = 0; i < 5; ++i) {
        painter.setBrush(QColor::fromHsv((hue + 25 * i) % 360, 120, 255, 70));
        const int r = 60 + 28 * i;
        painter.drawEllipse(QPoint(120 + 140 * i, 380 - 45 * (i % 3)), r, r);
    }
    // The nearly opaque panel is painted after the circles, so that the label stays readable
    // whatever lies behind it.
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawRoundedRect(QRect(40, 410, 720, 76), 14, 14);
    QFont font = painter.font();
    font.setPixelSize(30);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(32, 40, 64));
    // The text box has the panel's top and height, so centring in it centres the label in the
    // panel, 20 pixels in from the left edge.
    painter.drawText(QRect(60, 410, 680, 76), Qt::AlignVCenter | Qt::AlignLeft, label);
    // Painting is finished before the image is read for encoding.
    painter.end();
    return encodePhoto(image);
}

// A profile photo: a square portrait, shown cropped to a circle, so nothing of it may sit near
// the edges.
Photo drawPortrait(int hue)
{
    QImage image(400, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient backdrop(0, 0, 400, 400);
    backdrop.setColorAt(0, QColor::fromHsv(hue, 70, 235));
    backdrop.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 140, 185));
    painter.fillRect(image.rect(), backdrop);
    painter.setPen(Qt::NoPen);
    // The opposite side of the colour wheel, dark and muted, so that the shoulders stand out from
    // the backdrop.
    painter.setBrush(QColor::fromHsv((hue + 180) % 360, 60, 90));
    // The centre lies on the bottom edge, so just the upper half shows, from y = 280 down. The
    // face ends at y = 267, which leaves a narrow gap between the two.
    painter.drawEllipse(QPoint(200, 400), 150, 120); // shoulders
    // This hue is fixed: portraits made with different `hue` values differ in backdrop and
    // shoulders, not in the face.
    painter.setBrush(QColor::fromHsv(25, 90, 150));
    painter.drawEllipse(QPoint(200, 175), 78, 92); // face
    painter.end();
    return encodePhoto(image);
}

// Prefers JPEG and falls back to PNG when the JPEG plugin is absent or the save fails. The content
// type records which one was used, because samplePhoto names the file ".jpg" in both cases.
Photo encodePhoto(const QImage &image)
{
    Photo photo;
    // The buffer writes straight into photo.bytes, so nothing has to be copied out of it
    // afterwards.
    QBuffer buffer(&photo.bytes);
    buffer.open(QIODevice::WriteOnly);
    if (QImageWriter::supportedImageFormats().contains("jpeg") && image.save(&buffer, "JPEG", 82)) {
        photo.contentType = "image/jpeg";
    } else {
        // A failed JPEG save may have left some bytes behind. Clearing them and going back to
        // position 0 makes the PNG data start at the first byte.
        photo.bytes.clear();
        buffer.seek(0);
        image.save(&buffer, "PNG");
        photo.contentType = "image/png";
    }
    return photo;
}

// The text pointers are borrowed. In kTracks they point to string literals; in the catalogue they
// point into the byte arrays of the entry that holds the seed.
struct SeedTrack {
    const char *id;
    const char *title;
    const char *artist;
    // Sets both the length of the generated WAV and the durationSeconds sent to clients, so the
    // two agree.
    int seconds;
    // Eight notes last 4 seconds, then the melody starts again: a 30-second track plays it seven
    // and a half times.
    double notesHz[8]; // played in turn, half a second each
    const char *attribution;
    const char *usageNotes; // none for some
    // The kTracks rows leave this out and so take the default; generated tracks set their own.
    const char *genre = "Acoustic";
};

// These rows come first in the catalogue, and sampleTrackIds lists them alone. An id is also the
// file name in the track's URL.
const SeedTrack kTracks[] = {
    {"track-campus-morning", "Campus Morning", "The Quad Quartet", 30,
     {261.63, 329.63, 392.00, 523.25, 392.00, 329.63, 293.66, 349.23},
     "“Campus Morning” by The Quad Quartet, made for the Nestova sample data.",
     "Free to use in posts, moments and spotlights on Nestova. Keep this credit with the clip."},
    {"track-library-steps", "Library Steps", "Night Shift Trio", 24,
     {220.00, 261.63, 329.63, 261.63, 246.94, 293.66, 392.00, 293.66},
     "“Library Steps” by Night Shift Trio, made for the Nestova sample data.", nullptr},
    {"track-market-day", "Market Day", "Stall Nine", 20,
     {392.00, 440.00, 493.88, 587.33, 493.88, 440.00, 392.00, 329.63},
     "“Market Day” by Stall Nine, made for the Nestova sample data.",
     "Sample audio: a generated melody of sine tones."},
};

// The catalogue: the three hand-made tracks, then generated ones, so that the track picker has
// some forty tracks to search, filter by genre and page through.
struct CatalogueTrack {
    // Owns the text that its seed points to. Changing one of the byte arrays after the pointers
    // are set could leave the seed pointing to freed or outdated text.
    SeedTrack seed;
    QByteArray id;
    QByteArray title;
    QByteArray artist;
    QByteArray attribution;
};

// Built on the first call and then kept unchanged until the program ends, which is why findTrack
// can hand out pointers into it.
const QList<CatalogueTrack> &catalogue()
{
    static const QList<CatalogueTrack> tracks = [] {
        QList<CatalogueTrack> list;
        for (const SeedTrack &track : kTracks)
            list.append(CatalogueTrack{track, track.id, track.title, track.artist, track.attribution});
        static const char *const kWords[] = {"Lecture", "Sunset", "Hostel", "Rooftop", "Exam", "Weekend", "Canteen", "Library",
                                             "Midnight", "Campus", "Harvest", "Rainy"};
        static const char *const kNouns[] = {"Groove", "Walk", "Lights", "Echoes", "Dreams", "Rhythm", "Sketch"};
        static const char *const kArtists[] = {"Quad Quartet", "Night Shift Trio", "Stall Nine", "Res Hall Band", "The Hilltops"};
        static const char *const kGenres[] = {"Acoustic", "Afrobeats", "Amapiano", "Gospel", "Jazz", "Lo-fi"};
        static const double kScale[] = {261.63, 293.66, 329.63, 349.23, 392.00, 440.00, 493.88, 523.25};
        // The word repeats every 12 steps and the noun every 7, so a pair would first recur after
        // 84 steps and the 37 generated titles differ. i = 0 gives "Lecture Groove", i = 1 gives
        // "Sunset Rhythm".
        for (int i = 0; i < 37; ++i) {
            CatalogueTrack track;
            track.title = QByteArray(kWords[i % 12]) + ' ' + kNouns[(i * 5) % 7];
            track.artist = kArtists[i % 5];
            track.id = "track-generated-" + QByteArray::number(i + 1);
            // The escapes are the UTF-8 bytes of curly quotes, matching the hand-written credits;
            // sampleTrack decodes them with fromUtf8.
            track.attribution = "\xe2\x80\x9c" + track.title + "\xe2\x80\x9d" " by " + track.artist
                                + ", made for the Nestova sample data.";
            // Lengths run from 18 to 47 seconds: i = 0 gives 18, i = 4 gives 18 + 28 = 46.
            track.seed.seconds = 18 + (i * 7) % 30;
            // Starts at note i of the scale and steps by 1, 2 or 3, wrapping at 8. For i = 1 the
            // step is 2, so the indexes are 1, 3, 5, 7 and then the same again.
            for (int n = 0; n < 8; ++n)
                track.seed.notesHz[n] = kScale[(i + n * (1 + i % 3)) % 8];
            // Odd tracks have no usage notes, so that clients meet both cases.
            track.seed.usageNotes = i % 2 ? nullptr : "Sample audio: a generated melody of sine tones.";
            track.seed.genre = kGenres[i % 6];
            list.append(track);
        }
        // Generated seeds have these four pointers unset until this loop, so nothing may read them
        // earlier. The hand-made seeds are switched from the literals to their entry's own copies.
        for (CatalogueTrack &track : list) {
            track.seed.id = track.id.constData();
            track.seed.title = track.title.constData();
            track.seed.artist = track.artist.constData();
            track.seed.attribution = track.attribution.constData();
        }
        return list;
    }();
    return tracks;
}

// An exact, case-sensitive search. The result points into the static catalogue and stays valid;
// null means that there is no such track.
const SeedTrack *findTrack(const QString &id)
{
    for (const CatalogueTrack &track : catalogue())
        if (id == QLatin1String(track.seed.id))
            return &track.seed;
    return nullptr;
}

// A mono 16-bit PCM WAV file of the track's melody. Each note fades in and out over 10 ms so
// that the tones do not click.
QByteArray trackWav(const SeedTrack &track)
{
    // At this rate a note is 11025 frames and a fade is 220 frames.
    constexpr int kRate = 22050;
    constexpr int kNoteFrames = kRate / 2;
    constexpr int kFadeFrames = kRate / 100;
    const int frames = track.seconds * kRate;
    // 44 header bytes, then two bytes a frame: 20 seconds make 441000 frames and 882044 bytes. The
    // memory is uninitialised, so the writes below must fill exactly this size.
    QByteArray wav(44 + frames * 2, Qt::Uninitialized);
    char *p = wav.data();
    // The three writers move `p` forward, so the order of the calls is the layout of the file.
    // Numbers are stored little-endian on any host, as WAV requires.
    const auto put = [&p](const char *text) { memcpy(p, text, 4); p += 4; };
    const auto put32 = [&p](quint32 v) { qToLittleEndian(v, p); p += 4; };
    const auto put16 = [&p](quint16 v) { qToLittleEndian(v, p); p += 2; };
    put("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    put32(quint32(36 + frames * 2));
    put("WAVE");
    put("fmt ");
    // The length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(kRate);
    // Bytes per second, then bytes per frame, then bits per sample. All three follow from mono
    // 16-bit sound and must change together with it.
    put32(kRate * 2);
    put16(2);
    put16(16);
    put("data");
    put32(quint32(frames * 2));
    for (int i = 0; i < frames; ++i) {
        const int inNote = i % kNoteFrames;
        const double hz = track.notesHz[(i / kNoteFrames) % 8];
        // The smallest of the three wins: 0 at the note's first frame, 0.5 at frame 110, 1 from
        // frame 220, and down to 1/220 at the last frame.
        const double fade = std::min({1.0, double(inNote) / kFadeFrames, double(kNoteFrames - inNote) / kFadeFrames});
        // The phase restarts with the note, where the fade is 0. A peak of 7000 stays far inside
        // the 16-bit range, and going through qint16 first keeps negative samples in two's
        // complement.
        put16(quint16(qint16(7000 * fade * std::sin(2 * M_PI * hz * inNote / kRate))));
    }
    return wav;
}

// The whole body, or the one byte range that the request asks for (RFC 9110): "bytes=a-b",
// "bytes=a-" or "bytes=-n". Forms it does not serve (several ranges, other units) get the whole
// body; a range that starts past the end is refused with 416.
FakeReply byteRangeReply(const RecordedRequest &request, const QByteArray &bytes, const QByteArray &contentType)
{
    const qint64 total = bytes.size();
    // Used for requests without a usable range too; Accept-Ranges tells the player that it may ask
    // for parts.
    const auto whole = [&] { return FakeReply::raw(bytes, contentType).withHeader("Accept-Ranges", "bytes"); };
    const QByteArray range = request.header("Range").trimmed();
    if (!range.startsWith("bytes=") || range.contains(','))
        return whole();
    const QByteArray spec = range.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0)
        return whole();
    const QByteArray from = spec.left(dash).trimmed();
    const QByteArray to = spec.mid(dash + 1).trimmed();
    // Rejects signs, which toLongLong would accept. Eighteen digits always fit in a qint64, so the
    // conversions below cannot overflow.
    const auto digits = [](const QByteArray &text) {
        return !text.isEmpty() && text.size() <= 18 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Both ends are inclusive, as in the header. For an empty body `last` is -1, and the checks
    // below answer 416 before it is used.
    qint64 first = 0;
    qint64 last = total - 1;
    if (from.isEmpty()) {
        if (!digits(to))
            return whole();
        const qint64 suffix = to.toLongLong();
        if (suffix == 0 || total == 0)
            return FakeReply::raw({}, "text/plain", 416).withHeader("Content-Range", "bytes */" + QByteArray::number(total));
        // With 2000 bytes, "bytes=-500" gives 1500 to 1999; a suffix longer than the body starts
        // at 0.
        first = std::max<qint64>(0, total - suffix);
    } else {
        if (!digits(from) || (!to.isEmpty() && !digits(to)))
            return whole();
        first = from.toLongLong();
        if (!to.isEmpty()) {
            // A backwards range such as "bytes=100-50" is not valid and is ignored. This is tested
            // before the 416 check, so "bytes=5000-10" also gets the whole body.
            if (to.toLongLong() < first)
                return whole();
            // An end past the body is cut back: of 2000 bytes, "bytes=1990-5000" sends 1990 to
            // 1999.
            last = std::min(last, to.toLongLong());
        }
        if (first >= total)
            return FakeReply::raw({}, "text/plain", 416).withHeader("Content-Range", "bytes */" + QByteArray::number(total));
    }
    // The + 1 is there because both ends are included: "bytes=0-0" sends one byte.
    return FakeReply::raw(bytes.mid(first, last - first + 1), contentType, 206)
        .withHeader("Accept-Ranges", "bytes")
        .withHeader("Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                                         + QByteArray::number(total));
}

} // namespace

// An unknown id gives an empty object, which the moment routes use to refuse a track.
QJsonObject SampleContext::sampleTrack(const QString &trackId) const
{
    const SeedTrack *track = findTrack(trackId);
    if (!track)
        return {};
    QJsonObject map{{QStringLiteral("id"), QLatin1String(track->id)},
                    {QStringLiteral("title"), QString::fromUtf8(track->title)},
                    {QStringLiteral("artist"), QString::fromUtf8(track->artist)},
                    {QStringLiteral("url"), mediaUrl(QStringLiteral("tracks/%1.wav").arg(QLatin1String(track->id)))},
                    {QStringLiteral("durationSeconds"), track->seconds},
                    {QStringLiteral("attribution"), QString::fromUtf8(track->attribution)}};
    // The key is left out, not sent as null, when a track has no notes.
    if (track->usageNotes)
        map.insert(QStringLiteral("usageNotes"), QString::fromUtf8(track->usageNotes));
    return map;
}

QStringList SampleContext::sampleTrackIds() const
{
    QStringList ids;
    for (const SeedTrack &track : kTracks)
        ids << QLatin1String(track.id);
    return ids;
}

// Pairs the map of a track with its genre, because the map itself does not carry the genre.
QList<QPair<QJsonObject, QString>> SampleContext::musicCatalogue() const
{
    QList<QPair<QJsonObject, QString>> list;
    for (const CatalogueTrack &track : catalogue())
        list.append({sampleTrack(QLatin1String(track.seed.id)), QString::fromUtf8(track.seed.genre)});
    return list;
}

// Stores the numbers as given. An unknown track leaves "track" empty, so callers check the id
// first.
QJsonObject SampleContext::musicMap(const QString &trackId, double startSeconds, int durationSeconds, double volume) const
{
    return QJsonObject{{QStringLiteral("trackId"), trackId},
                       {QStringLiteral("startSeconds"), startSeconds},
                       {QStringLiteral("durationSeconds"), durationSeconds},
                       {QStringLiteral("volume"), volume},
                       {QStringLiteral("track"), sampleTrack(trackId)}};
}

// Notes what to draw and returns the URL at once. Calling again before the first fetch replaces
// the label and hue; once the photo is drawn, new values have no effect.
QString SampleContext::samplePhoto(const QString &name, const QString &label, int hue)
{
    const QString file = name + QStringLiteral(".jpg");
    if (!state.photos.contains(file))
        state.pendingPhotos.insert(file, {label, hue});
    return mediaUrl(file);
}

// The handlers keep a reference to `context`, so it must outlive the routes.
void installPublicRoutes(SampleContext &context)
{
    context.onPublic("GET", QStringLiteral("/media/tracks/*"), [&context](const RecordedRequest &request) {
        QString name = segment(request, 0);
        if (!name.endsWith(QStringLiteral(".wav")))
            return notFound(QStringLiteral("The track"));
        name.chop(4);
        const SeedTrack *track = findTrack(name);
        if (!track)
            return notFound(QStringLiteral("The track"));
        SampleState &state = context.state;
        // The melody is computed on the first request and cached under the name without ".wav";
        // later range requests are cut from the same bytes. Unknown names were turned away above,
        // so they never fill the cache.
        if (!state.tracks.contains(name))
            state.tracks.insert(name, trackWav(*track));
        return byteRangeReply(request, state.tracks.value(name), "audio/wav")
            .withHeader("Cache-Control", "public, max-age=31536000, immutable");
    });
    context.onPublic("GET", QStringLiteral("/media/*"), [&context](const RecordedRequest &request) {
        const QString name = segment(request, 0);
        SampleState &state = context.state;
        // Taking the entry out of pendingPhotos as it is drawn means one drawing per file. The
        // "avatar-" prefix of the name decides between a portrait and a listing photo.
        if (!state.photos.contains(name) && state.pendingPhotos.contains(name)) {
            const auto [label, hue] = state.pendingPhotos.take(name);
            state.photos.insert(name, name.startsWith(QStringLiteral("avatar-")) ? drawPortrait(hue) : drawPhoto(label, hue));
        }
        // Also finds photos that were put into state.photos directly, as uploads for new moments
        // are.
        const auto photo = state.photos.constFind(name);
        if (photo == state.photos.constEnd())
            return notFound(QStringLiteral("The photo"));
        return FakeReply::raw(photo->bytes, photo->contentType)
            .withHeader("Cache-Control", "public, max-age=31536000, immutable");
    });
}

} // namespace nestova::sample
