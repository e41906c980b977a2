#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace nestova {

// Video exports for outside players: each export is one folder "<ms>-<uuid>" holding
// "video.<ext>" under the user's private media folder. An export prunes the earlier ones, so
// that only the nine newest younger than a day remain beside the new one; the rest go at exit.

// The folder that holds the export folders (made when missing).
QString videoExportRoot();

// Deletes the export folders under `root` that are older than a day at `nowMs` or not among
// the nine newest (by name, which starts with the creation time). Failures are ignored.
void pruneVideoExports(const QString &root, qint64 nowMs);

// Writes `bytes` as a new export and asks the system to open it with its default application.
// Fails with FormatException "Unsupported video format." for an extension other than mp4, mov,
// m4v and webm, with StateException "No video app could open this file." when the system
// opens nothing (the export is then deleted), and with StateException for file failures.
QCoro::Task<> openVideoExternally(QByteArray bytes, QString fileName);

// Deletes every export (at exit).
void removeAllVideoExports();

} // namespace nestova
