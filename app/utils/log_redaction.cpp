#include "app/utils/log_redaction.h"

#include <QRegularExpression>
#include <QStringList>

namespace nestova {

namespace {

const QString kRedacted = QStringLiteral("\u2026");

// A path segment after which the next one is a capability: whoever holds it may join.
bool isCapabilityPrefix(QStringView segment)
{
    for (const char *name : {"invite", "invites", "group-invite", "group-invites", "invitation", "invitations"})
        if (segment.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString redactedAddress(QString address)
{
    // The query and the fragment carry the signatures and tokens of signed addresses.
    const qsizetype query = address.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    const bool hadQuery = query >= 0;
    if (hadQuery)
        address.truncate(query);
    // "scheme://user:secret@host/..." keeps the scheme and host only.
    qsizetype pathStart = 0;
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        const qsizetype authority = scheme + 3;
        qsizetype slash = address.indexOf(QLatin1Char('/'), authority);
        if (slash < 0)
            slash = address.size();
        const qsizetype at = address.lastIndexOf(QLatin1Char('@'), slash - 1);
        if (at >= authority) {
            address.remove(authority, at + 1 - authority);
            slash -= at + 1 - authority;
        }
        pathStart = slash;
    }
    QStringList segments = address.mid(pathStart).split(QLatin1Char('/'));
    for (qsizetype i = 1; i < segments.size(); ++i)
        if (isCapabilityPrefix(segments.at(i - 1)) && !segments.at(i).isEmpty())
            segments[i] = kRedacted;
    return address.left(pathStart) + segments.join(QLatin1Char('/')) + (hadQuery ? QStringLiteral("?") + kRedacted : QString());
}

} // namespace

QString redactedForLog(const QString &text)
{
    // An absolute address ("https://…", "edl://…") or a path that starts a word ("/social/…");
    // each runs to the next blank or quote.
    static const QRegularExpression address(
        QStringLiteral(R"([A-Za-z][A-Za-z0-9+.-]*://[^\s"'<>]*|(?<![\w./~-])/[^\s"'<>]*)"));
    QString out;
    qsizetype last = 0;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += redactedAddress(match.captured());
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace nestova
