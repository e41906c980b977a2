/*
 * Searches the app's own source text with regular expressions and fails when a forbidden construct
 * turns up. Each scan function takes the text of one file and returns the snippets it matched, so
 * an empty list means the rule is kept. A table test first shows on short samples that the scan
 * fires and stays quiet where it should; a second test then runs it over the map from appSources()
 * and lists each hit with its path. The last test calls idPath() directly instead. The scans see
 * raw text, so comments and string literals are searched like code.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QHash>
#include <QFile>
#include <QRegularExpression>

#include "app/utils/failures.h"
#include "app/utils/url_path.h"
#include "tests/support/test_paths.h"

using namespace nestova;

namespace {

// Every source file of the app, by its path under the checkout.
QHash<QString, QString> appSources()
{
    QHash<QString, QString> sources;
    QDirIterator it(test::sourcePath(QStringLiteral("app")), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened is left out without a failure here. The key starts just
        // after the slash of the last "/app/", so "/work/app/utils/a.h" is stored as
        // "app/utils/a.h".
        if (file.open(QIODevice::ReadOnly))
            sources.insert(path.mid(path.lastIndexOf(QLatin1String("/app/")) + 1), QString::fromUtf8(file.readAll()));
    }
    return sources;
}

// A JSON number cast straight to an integer ("int(x.toDouble())", "qint64(std::trunc(...))",
// "static_cast<int>(...)"): undefined for 1e300, where wholeNumber clamps.
QStringList unguardedCasts(const QString &source)
{
    // The lookbehind keeps a match from starting inside a longer name, so "print(" is not taken
    // for "int(". The match ends just past the opening parenthesis, which the count below relies
    // on.
    static const QRegularExpression cast(QStringLiteral(
        R"((?<![\w:.>])(?:static_cast<(?:int|qint64|quint64|qsizetype|long|uint|size_t)>|int|qint64|quint64|qsizetype|long|uint|size_t)\()"));
    static const QRegularExpression number(QStringLiteral(R"(\A\s*(?:std::trunc\()?[^?]*\.toDouble\(\)\)?\s*\z)"));
    QStringList found;
    for (auto it = cast.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        qsizetype at = match.capturedEnd();
        int depth = 1;
        while (at < source.size() && depth > 0) {
            if (source.at(at) == QLatin1Char('('))
                ++depth;
            else if (source.at(at) == QLatin1Char(')'))
                --depth;
            ++at;
        }
        const QString inner = source.mid(match.capturedEnd(), at - 1 - match.capturedEnd());
        if (number.match(inner).hasMatch())
            found.append(match.captured() + inner + QLatin1Char(')'));
    }
    return found;
}

TEST(SourceRulesTest, TheCastScanFindsAJsonNumberCastStraightToAnInteger)
{
    // The stars case has parentheses inside the argument and so exercises the depth count. In the
    // second case the conditional stands outside the cast, so it is still found.
    const struct {
        const char *source;
        bool unguarded;
    } cases[] = {
        {"return QString::number(qint64(value.toDouble()));", true},
        {"return value.isDouble() ? int(value.toDouble()) : 0;", true},
        {"const qint64 next = qint64(std::trunc(next.toDouble()));", true},
        {"stars = static_cast<int>(own->value(QStringLiteral(\"stars\")).toDouble());", true},
        {"return QString::number(wholeNumber<qint64>(value.toDouble()));", false},
        {"const double ratio = value.toDouble();", false},
        {"const int count = value.toInt();", false},
        {"LatLng{latitude.toDouble(), longitude.toDouble()}", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!unguardedCasts(QString::fromUtf8(c.source)).isEmpty(), c.unguarded) << c.source;
}

TEST(SourceRulesTest, EveryJsonNumberBecomesAnIntegerThroughWholeNumber)
{
    const QHash<QString, QString> sources = appSources();
    ASSERT_GT(sources.size(), 100); // the scan read the sources
    // Hits from all files are gathered before the one check, so a failing run names them together.
    // simplified() brings a cast that spans lines onto one line.
    QStringList offenders;
    for (auto it = sources.begin(); it != sources.end(); ++it)
        for (const QString &cast : unguardedCasts(it.value()))
            offenders.append(it.key() + QStringLiteral(": ") + cast.simplified());
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

// Request paths put an id in as one encoded segment (idPath, pathSegment); a path literal that
// ends in "/" and is followed by "+ <anything but pathSegment(...)>" joins an id by hand, so
// "../x", "a/b" or "?q" in an id would retarget the request. Site links ("siteAddress +
// "/channel/" + id") continue an address rather than start a path and are not requests.
QStringList handJoinedPaths(const QString &source)
{
    // The possessive "\s*+" is needed: a plain "\s*" could give the blank back, the lookahead
    // would then see " pathSegment(" instead of "pathSegment(", and correct code would be
    // reported.
    static const QRegularExpression joined(
        QStringLiteral(R"((?:QStringLiteral|QLatin1String|QString)?\(?"(/[A-Za-z0-9_-]+)+/"\)?\s*\+\s*+(?!pathSegment\())"));
    QStringList found;
    for (auto it = joined.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // This is -1 when the match opens the text, so both steps below test for "at >= 0" first.
        const qsizetype before = match.capturedStart() - 1;
        // Skip matches that continue an expression ("site + "/x/" + id").
        qsizetype at = before;
        // Line breaks count as space too, so a "+" at the end of the previous line is found. In
        // "siteAddress + QStringLiteral("/channel/") + channelId" the walk ends on "+" and the
        // match is dropped; after "request("GET", " it ends on the comma and the match is kept.
        while (at >= 0 && source.at(at).isSpace())
            --at;
        if (at >= 0 && source.at(at) == QLatin1Char('+'))
            continue;
        found.append(match.captured().simplified());
    }
    return found;
}

TEST(SourceRulesTest, ThePathScanFindsAnIdJoinedByHand)
{
    // The polls case spans two lines and encodes its id with toPercentEncoding(); it is reported
    // all the same, because only pathSegment() is accepted after the "+".
    const struct {
        const char *source;
        bool handJoined;
    } cases[] = {
        {R"(request("GET", QStringLiteral("/social/moments/") + idText);)", true},
        {R"(const QString path = QStringLiteral("/social/polls/") +
                 QString::fromLatin1(QUrl::toPercentEncoding(id)) + QStringLiteral("/voters");)", true},
        {R"(request("GET", "/social/boards/" + id);)", true},
        {R"(request("GET", idPath(QStringLiteral("/social/moments"), idText));)", false},
        {R"(idPath(kChannels, channelId, QStringLiteral("/files/") + pathSegment(fileId));)", false},
        {R"(return siteAddress + QStringLiteral("/channel/") + channelId;)", false},
        {R"(request("GET", QStringLiteral("/social/feed"));)", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!handJoinedPaths(QString::fromUtf8(c.source)).isEmpty(), c.handJoined) << c.source;
}

TEST(SourceRulesTest, NoRequestPathJoinsAnIdByHand)
{
    const QHash<QString, QString> sources = appSources();
    // With no files read, the offender list would be empty and the test would pass without having
    // checked anything.
    ASSERT_GT(sources.size(), 100);
    QStringList offenders;
    for (auto it = sources.begin(); it != sources.end(); ++it)
        for (const QString &joined : handJoinedPaths(it.value()))
            offenders.append(it.key() + QStringLiteral(": ") + joined);
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

// Picture bytes turned into an image anywhere but the one decoder: the decoder reads the size
// first, refuses huge pictures and reads them at the size shown. Built-in resources (":/…")
// are ours and may be read directly.
QStringList directPictureReads(const QString &source)
{
    // The "|" at the end of the first two pieces keeps the alternatives apart once the literals
    // are joined. A constructor counts only when its first argument is a string literal. A ":/"
    // path is let through as a bare literal or in QStringLiteral, but not in QLatin1String or
    // QString.
    static const QRegularExpression read(QStringLiteral(
        R"(\bQImage::fromData\b|\bQPixmap::fromData\b|\bloadFromData\s*\(|\bQImageReader\b|)"
        R"(\bQ(?:Image|Pixmap)(?:\s+\w+)?\s*[({]\s*(?!QStringLiteral\(":/|":/)(?:QStringLiteral|QLatin1String|QString|")|)"
        R"(\w*(?:image|picture|pixmap|photo)\w*\s*(?:\.|->)\s*load\s*\()"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (auto it = read.globalMatch(source); it.hasNext();)
        found.append(it.next().captured());
    return found;
}

TEST(SourceRulesTest, ThePictureScanFindsBytesDecodedOutsideTheDecoder)
{
    const struct {
        const char *source;
        bool direct;
    } cases[] = {
        {"const QImage image = QImage::fromData(bytes);", true},
        {"if (!picture.loadFromData(bytes)) return;", true},
        {"QPixmap pixmap; pixmap.loadFromData(bytes, \"PNG\");", true},
        {"QImageReader reader(&buffer);", true},
        {"QImage image(QStringLiteral(\"/tmp/photo.jpg\"));", true},
        {"m_image.load(path);", true},
        {"const QImage image = ImageDecoder::decode(bytes, QSize(48, 48), ImageFit::Crop);", false},
        {"QImage frame(size, QImage::Format_ARGB32_Premultiplied);", false},
        {"const QPixmap icon(QStringLiteral(\":/icons/web/icon-512.png\"));", false},
        {"m_pixmap = QPixmap::fromImage(image);", false},
        {"if (s.loaded.load(std::memory_order_acquire))", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!directPictureReads(QString::fromUtf8(c.source)).isEmpty(), c.direct) << c.source;
}

TEST(SourceRulesTest, EveryPictureFromOutsideGoesThroughTheOneDecoder)
{
    const QHash<QString, QString> sources = appSources();
    ASSERT_GT(sources.size(), 100);
    const QStringList decoder = {QStringLiteral("app/utils/image_decoder.cpp"), QStringLiteral("app/utils/image_decoder.h")};
    // If a decoder file is renamed, its exemption no longer applies; stopping here names the
    // missing path instead of listing the decoder's own reads as offenders.
    for (const QString &file : decoder)
        ASSERT_TRUE(sources.contains(file)) << file.toStdString();
    QStringList offenders;
    for (auto it = sources.begin(); it != sources.end(); ++it)
        if (!decoder.contains(it.key()))
            for (const QString &read : directPictureReads(it.value()))
                offenders.append(it.key() + QStringLiteral(": ") + read);
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

TEST(SourceRulesTest, IdsThatWouldBePathStepsAreRefused)
{
    // Percent-encoding leaves dots alone, so these cannot be made harmless by encoding:
    // "/social/polls/../voters" would resolve to "/social/voters", and an empty id would leave
    // "//" in the path.
    for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral("..")})
        EXPECT_THROW(idPath(QStringLiteral("/social/polls"), id, QStringLiteral("/voters")), ArgumentException)
            << id.toStdString();
    // The slash, "?" and "#" are encoded, so the id stays one segment. Its leading dots may remain
    // because the segment is no longer exactly "..".
    EXPECT_EQ(idPath(QStringLiteral("/social/polls"), QStringLiteral("../x?y#z"), QStringLiteral("/voters")),
              QStringLiteral("/social/polls/..%2Fx%3Fy%23z/voters"));
    EXPECT_EQ(idPath(QStringLiteral("/social/moments"), QStringLiteral("m 1")), QStringLiteral("/social/moments/m%201"));
}

} // namespace
