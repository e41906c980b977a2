#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace nestova {

// How a chat attachment is treated and named, decided by its file name's extension: the text
// after the last "." (the whole name when it has no dot), lower-cased.

QString chatFileExtension(const QString &fileName);

// "jpg", "jpeg", "png", "webp".
bool isChatPhoto(const QString &fileName);
// "mp4", "mov", "webm", "m4v".
bool isChatVideo(const QString &fileName);
// "mp3", "m4a", "wav", "ogg".
bool isChatAudio(const QString &fileName);

// What a message with this attachment is called in lists and quotes: "Message" for none,
// "Image", "Audio message" or "Video" for the media kinds, else the name itself unless it is
// blank ("Document").
QString chatAttachmentLabel(const std::optional<QString> &fileName);

// The upper-cased text after the last "." ("PDF" for a.pdf), or "Document" when there is none.
QString chatDocumentType(const QString &fileName);

// The extensions a chat accepts as attachments, in the order the file dialog offers them:
// photos, documents, audio, video.
const QStringList &chatAttachmentExtensions();
// Whether the file name's extension is one of them (in any case).
bool isChatAttachment(const QString &fileName);

} // namespace nestova
