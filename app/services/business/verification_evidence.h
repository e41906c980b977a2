#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

namespace nestova {

// A document or photo picked as verification evidence: the name it is sent under (never a
// folder) and its bytes (1 byte to 5 MiB).
struct PickedEvidence {
    QString fileName;
    QByteArray bytes;
};

inline const QString kEvidenceTooLargeText = QStringLiteral("Choose a document or photo up to 5 MB.");
inline const QString kEvidenceAccessText =
    QStringLiteral("Photo or camera access is unavailable. Allow access in settings, or choose a file instead.");

// Asks for one evidence file: with `gallery`, one photo from the image picker (JPEG of quality
// 90 within 2400 × 2400, without its metadata); otherwise one file from the file dialog (JPG or
// PNG when `imagesOnly`, else also PDF). Nothing when the user cancelled. Every failure is an
// AccommodationException with the user's message: a file over 5 MiB is refused before it is
// read, an empty one after.
QCoro::Task<std::optional<PickedEvidence>> pickVerificationEvidence(bool gallery, bool imagesOnly);

} // namespace nestova
