#include "app/services/media/document_file_names.h"

#include <QHash>
#include <QRegularExpression>

namespace nestova {

namespace {

constexpr qsizetype kMaxNameLength = 180;
constexpr qsizetype kMaxExtensionLength = 14; // dot included

} // namespace

QString safeDocumentFileName(const QString &name)
{
    static const QRegularExpression reserved(QStringLiteral("[\\x00-\\x1f\\x7f<>:\"/\\\\|?*]"));
    static const QRegularExpression trailingSpacesAndDots(QStringLiteral("[ .]+\\z"));

    QString safe = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    safe = safe.mid(safe.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
    safe.replace(reserved, QStringLiteral("_"));
    safe.remove(trailingSpacesAndDots);
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QStringLiteral("Attachment");
    if (safe.size() <= kMaxNameLength)
        return safe;

    const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
    QString extension;
    if (dot > 0 && safe.size() - dot <= kMaxExtensionLength)
        extension = safe.mid(dot);
    qsizetype keep = kMaxNameLength - extension.size();
    // Never split a surrogate pair: half a character is not a valid file name.
    if (keep > 0 && safe.at(keep - 1).isHighSurrogate())
        --keep;
    QString cut = safe.left(keep);
    // The cut may end in a space or dot, which Windows drops from names.
    if (extension.isEmpty())
        cut.remove(trailingSpacesAndDots);
    return cut.isEmpty() ? QStringLiteral("Attachment") : cut + extension;
}

QString documentMimeType(const QString &name)
{
    static const QHash<QString, QString> types = {
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("docx"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("pptx"), QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral("ppt"), QStringLiteral("application/vnd.ms-powerpoint")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("md"), QStringLiteral("text/plain")},
        {QStringLiteral("log"), QStringLiteral("text/plain")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("m4v"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
    };
    const QString extension = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    return types.value(extension, QStringLiteral("application/octet-stream"));
}

} // namespace nestova
