/*
 * Sorts attachments by file name alone; no file is opened. The kind checks and the acceptance
 * check all compare the lower-cased result of chatFileExtension with lower-case lists, which makes
 * them case-insensitive. chatDocumentType finds the dot itself, because it treats a name without
 * one differently.
 */
#include "app/utils/chat_file_kinds.h"

#include <initializer_list>

namespace nestova {

namespace {

bool extensionIn(const QString &fileName, std::initializer_list<QLatin1String> extensions)
{
    const QString extension = chatFileExtension(fileName);
    for (const QLatin1String &candidate : extensions) {
        if (extension == candidate)
            return true;
    }
    return false;
}

} // namespace

QString chatFileExtension(const QString &fileName)
{
    // Without a dot lastIndexOf gives -1, so mid(0) returns the whole name: a file called just
    // "mp3" counts as audio. "notes." gives an empty extension.
    return fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1).toLower();
}

bool isChatPhoto(const QString &fileName)
{
    return extensionIn(fileName, {QLatin1String("jpg"), QLatin1String("jpeg"), QLatin1String("png"), QLatin1String("webp")});
}

bool isChatVideo(const QString &fileName)
{
    return extensionIn(fileName, {QLatin1String("mp4"), QLatin1String("mov"), QLatin1String("webm"), QLatin1String("m4v")});
}

bool isChatAudio(const QString &fileName)
{
    return extensionIn(fileName, {QLatin1String("mp3"), QLatin1String("m4a"), QLatin1String("wav"), QLatin1String("ogg")});
}

QString chatAttachmentLabel(const std::optional<QString> &fileName)
{
    if (!fileName)
        return QStringLiteral("Message");
    if (isChatPhoto(*fileName))
        return QStringLiteral("Image");
    if (isChatAudio(*fileName))
        return QStringLiteral("Audio message");
    if (isChatVideo(*fileName))
        return QStringLiteral("Video");
    // Reached only by names that are not media. The trim serves the test alone; the name is
    // returned with its spaces.
    if (!fileName->trimmed().isEmpty())
        return *fileName;
    return QStringLiteral("Document");
}

QString chatDocumentType(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Both "notes" and "notes." have nothing to show after a dot and become "Document", while
    // "a.tar.gz" gives "GZ".
    if (dot < 0 || dot == fileName.size() - 1)
        return QStringLiteral("Document");
    return fileName.mid(dot + 1).toUpper();
}

const QStringList &chatAttachmentExtensions()
{
    // Keep entries in lower case, since the lookup is case-sensitive. Each extension known to the
    // photo, audio and video checks is also listed here; a new one added only there would be
    // recognized but not accepted.
    static const QStringList extensions{
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("webp"),
        QStringLiteral("pdf"),  QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("txt"),
        QStringLiteral("ppt"),  QStringLiteral("pptx"), QStringLiteral("xls"),  QStringLiteral("xlsx"),
        QStringLiteral("mp3"),  QStringLiteral("m4a"),  QStringLiteral("wav"),  QStringLiteral("ogg"),
        QStringLiteral("mp4"),  QStringLiteral("mov"),  QStringLiteral("webm"), QStringLiteral("m4v")};
    return extensions;
}

bool isChatAttachment(const QString &fileName)
{
    return chatAttachmentExtensions().contains(chatFileExtension(fileName));
}

} // namespace nestova
