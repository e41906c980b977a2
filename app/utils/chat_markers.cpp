/*
 * Recognises and builds the bracketed markers that chat bodies carry, and takes out their ids or
 * the text behind them. Poll and reel bodies are matched whole; moment replies and application
 * messages are matched by their first line, with free text after it. The matching readers test a
 * literal prefix first, so ordinary messages are turned away before a pattern runs or ids are
 * scanned. The only lasting state is a few constants built on first use.
 */
#include "app/utils/chat_markers.h"

#include <QRegularExpression>

#include "app/utils/failures.h"

namespace nestova {

namespace {

// `start` must be the literal text that `pattern` begins with, or good bodies would be dropped
// before the match. The id must be capture group 1.
std::optional<QString> wholeBodyId(const QRegularExpression &pattern, const QString &body, QStringView start)
{
    if (!body.startsWith(start))
        return std::nullopt;
    const auto match = pattern.match(body);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

const QRegularExpression &momentReplyPattern()
{
    // Anchored at the start only, as reply text follows the line feed. The digit count is open, so
    // the reader of the id has to deal with overflow.
    static const QRegularExpression pattern(QStringLiteral("\\A\\[\\[nestova:moment:([0-9]+)\\]\\]\\n"));
    return pattern;
}

QRegularExpressionMatch matchMomentReply(const QString &body)
{
    if (!body.startsWith(u"[[nestova:moment:"))
        return {};
    return momentReplyPattern().match(body);
}

bool isIdCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == '-';
}

// Compared by hand: a case-insensitive expression would also fold non-ASCII letters such as
// the long s or the Kelvin sign onto the ASCII ones.
bool startsWithIgnoringAsciiCase(QStringView text, QLatin1String prefix)
{
    if (text.size() < prefix.size())
        return false;
    // Only `text` is lowered, so `prefix` must be given in lower case. The size check above keeps
    // the index in range.
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c - 'A' + 'a');
        if (c != char16_t(prefix[i].unicode()))
            return false;
    }
    return true;
}

bool isIdAt(QStringView text, qsizetype from)
{
    constexpr qsizetype kIdLength = 36;
    if (text.size() < from + kIdLength)
        return false;
    for (qsizetype i = from; i < from + kIdLength; ++i) {
        if (!isIdCharacter(text[i]))
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> chatPollId(const QString &body)
{
    // `\z` accepts nothing after the brackets; `$` would also match before a final line feed.
    static const QRegularExpression pattern(QStringLiteral("\\A\\[\\[nestova:poll:([0-9a-fA-F-]{36})\\]\\]\\z"));
    return wholeBodyId(pattern, body, u"[[nestova:poll:");
}

QString reelMessage(const QString &postId)
{
    return QStringLiteral("[[nestova:reel:") + postId + QStringLiteral("]]");
}

std::optional<QString> sharedReelId(const QString &body)
{
    static const QRegularExpression pattern(QStringLiteral("\\A\\[\\[nestova:reel:([0-9a-fA-F-]{36})\\]\\]\\z"));
    return wholeBodyId(pattern, body, u"[[nestova:reel:");
}

QString momentReplyMessage(qint64 momentId, const QString &replyText)
{
    if (momentId < 0)
        throw ArgumentException(QStringLiteral("Invalid moment id"));
    return QStringLiteral("[[nestova:moment:") + QString::number(momentId) + QStringLiteral("]]\n") + replyText;
}

std::optional<qint64> repliedMomentId(const QString &body)
{
    const auto match = matchMomentReply(body);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // The digits can still exceed 64 bits: 9223372036854775808 matches the pattern but clears
    // `ok`.
    const qint64 id = match.capturedView(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

// Goes by the marker line alone, so a body whose id overflows still loses that line although
// repliedMomentId gives none.
QString momentReplyText(const QString &body)
{
    const auto match = matchMomentReply(body);
    if (!match.hasMatch())
        return body;
    return body.mid(match.capturedEnd(0));
}

std::optional<QString> applicationListingId(const QString &body)
{
    static const QLatin1String prefix("[[nestova:application:");
    const QStringView text(body);
    if (!startsWithIgnoringAsciiCase(text, prefix))
        return std::nullopt;
    const qsizetype listingAt = prefix.size();
    // The prefix has 22 characters, so the listing id starts at 22, its colon is at 58, the second
    // id starts at 59 and the closing brackets are at 95. The shortest accepted body thus has 98
    // characters, and checking that first keeps the indexing below in range.
    const qsizetype secondAt = listingAt + 36 + 1;
    const qsizetype closeAt = secondAt + 36;
    if (text.size() < closeAt + 3)
        return std::nullopt;
    if (!isIdAt(text, listingAt) || text[listingAt + 36] != u':' || !isIdAt(text, secondAt) ||
        text.mid(closeAt, 3) != u"]]\n")
        return std::nullopt;
    return body.mid(listingAt, 36);
}

QString applicationMessageText(const QString &body)
{
    // The marker is not checked here: an ordinary body of two lines would lose its first one.
    const qsizetype lineFeed = body.indexOf(QLatin1Char('\n'));
    return lineFeed < 0 ? body : body.mid(lineFeed + 1);
}

} // namespace nestova
