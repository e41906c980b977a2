#pragma once

#include <QByteArray>
#include <QString>

namespace nestova {

// One blob sealed with its own AES-256-GCM key. The context (account and logical key) is the
// additional data and is never stored, so the blob opens only where it was sealed.
class SealedAttachment {
public:
    QByteArray sealedBytes; // ciphertext followed by the 16-byte tag
    QByteArray keyBytes;    // 32 bytes
    QByteArray nonceBytes;  // 12 bytes

    static SealedAttachment seal(const QByteArray &bytes, const QString &context);
    QByteArray open(const QString &context) const;
    // Overwrites the key with zeros.
    void wipeKey();
};

} // namespace nestova
