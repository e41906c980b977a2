#pragma once

#include <QString>

namespace nestova {

// A received file name made safe to propose in a save dialog: no folder parts, no reserved or
// control characters, no trailing spaces or dots, at most 180 UTF-16 units (keeping a short
// extension). Never empty: "Attachment" when nothing usable remains.
QString safeDocumentFileName(const QString &name);

// The MIME type of a file name's extension (case ignored); "application/octet-stream" for
// anything unknown.
QString documentMimeType(const QString &name);

} // namespace nestova
