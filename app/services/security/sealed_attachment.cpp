/*
 * Sealing draws a new random key and nonce for each blob and binds the context into the
 * authentication tag; opening checks the stored sizes, then needs the same context to decrypt.
 */
#include "app/services/security/sealed_attachment.h"

#include "app/services/security/aes_gcm.h"
#include "app/utils/failures.h"

namespace nestova {

SealedAttachment SealedAttachment::seal(const QByteArray &bytes, const QString &context)
{
    if (context.isEmpty())
        throw ArgumentException(QStringLiteral("Missing attachment context"));
    SealedAttachment out;
    out.keyBytes = AesGcm::randomBytes(AesGcm::kKeySize);
    out.nonceBytes = AesGcm::randomBytes(AesGcm::kNonceSize);
    out.sealedBytes = AesGcm::seal(out.keyBytes, out.nonceBytes, context.toUtf8(), bytes);
    return out;
}

QByteArray SealedAttachment::open(const QString &context) const
{
    // An empty attachment still seals to the 16 tag bytes, so a shorter blob cannot be genuine,
    // while one of exactly that size is accepted.
    if (keyBytes.size() != AesGcm::kKeySize || nonceBytes.size() != AesGcm::kNonceSize ||
        sealedBytes.size() < AesGcm::kTagSize || context.isEmpty())
        throw FormatException(QStringLiteral("Invalid encrypted attachment"));
    return AesGcm::open(keyBytes, nonceBytes, context.toUtf8(), sealedBytes);
}

void SealedAttachment::wipeKey()
{
    AesGcm::wipe(keyBytes);
}

} // namespace nestova
