/*
 * Turns a file name from elsewhere into one a save dialog can propose, and maps a name's extension
 * to a MIME type. The cleaning runs in a fixed order: folder parts go first, then invisible
 * characters and outer whitespace, then reserved characters, trailing dots, device names and
 * finally excess length. Each step works on the result of the one before. The MIME lookup is
 * independent of it and takes the name as given.
 */
#include "app/services/media/document_file_names.h"

#include <QHash>
#include <QRegularExpression>

namespace nestova {

namespace {

constexpr qsizetype kMaxNameLength = 180;
constexpr qsizetype kMaxExtensionLength = 14; // dot included

// Format characters (the bidirectional overrides and isolates, zero-width marks, tags) are
// invisible, yet they reorder what the dialog shows: "invoice\u202Efdp.exe" reads as
// "invoiceexe.pdf". They go, as whole code points.
QString withoutFormatCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Tag characters lie above U+FFFF, so a pair must be joined before its category is asked.
        // An unpaired surrogate is judged alone and kept.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (QChar::category(c) != QChar::Other_Format)
            out.append(QStringView(text).mid(i, pair ? 2 : 1));
        if (pair)
            ++i;
    }
    return out;
}

// Windows opens a device, not a file, for these names with any extension ("con.txt", "NUL .pdf").
bool isWindowsDeviceName(const QString &name)
{
    // Spaces and then a dot or the end must follow the device word, so "con.txt" matches and
    // "console.txt" does not.
    static const QRegularExpression device(
        QStringLiteral(R"(\A(con|prn|aux|nul|com[0-9\x{b9}\x{b2}\x{b3}]|lpt[0-9\x{b9}\x{b2}\x{b3}]|conin\$|conout\$) *(\.|\z))"),
        QRegularExpression::CaseInsensitiveOption);
    return device.match(name).hasMatch();
}

} // namespace

QString safeDocumentFileName(const QString &name)
{
    static const QRegularExpression reserved(QStringLiteral("[\\x00-\\x1f\\x7f<>:\"/\\\\|?*]"));
    static const QRegularExpression trailingSpacesAndDots(QStringLiteral("[ .]+\\z"));

    QString safe = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Trimming follows the removal of invisible characters, which could otherwise shield outer
    // spaces, and precedes the replacement, so a final newline vanishes instead of becoming "_".
    safe = withoutFormatCharacters(safe.mid(safe.lastIndexOf(QLatin1Char('/')) + 1)).trimmed();
    safe.replace(reserved, QStringLiteral("_"));
    safe.remove(trailingSpacesAndDots);
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QStringLiteral("Attachment");
    // Tested once trailing dots are gone and before the length check, so the added "_" counts
    // towards the limit.
    if (isWindowsDeviceName(safe))
        safe.prepend(QLatin1Char('_'));
    if (safe.size() <= kMaxNameLength)
        return safe;

    // A leading dot, or a tail over 14 units, counts as plain name text. For 200 units ending in
    // ".pdf", 176 are kept and the extension brings the result to 180.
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
    // The cut can be empty: 180 dots followed by 20 letters have no short extension, and stripping
    // removes all that was kept.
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
    // Without a dot, lastIndexOf gives -1 and the whole name is looked up, so a bare "pdf" still
    // counts as PDF.
    const QString extension = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    return types.value(extension, QStringLiteral("application/octet-stream"));
}

} // namespace nestova
