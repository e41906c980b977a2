#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace nestova {

// AES-256-GCM with a 12-byte nonce and a 16-byte tag appended to the ciphertext.
class AesGcm {
public:
    static constexpr int kKeySize = 32;
    static constexpr int kNonceSize = 12;
    static constexpr int kTagSize = 16;

    // The ciphertext followed by the tag.
    static QByteArray seal(const QByteArray &key, const QByteArray &nonce, const QByteArray &aad,
                           QByteArrayView plaintext);
    // The same into `out`, reusing its allocation.
    static void seal(QByteArray &out, const QByteArray &key, const QByteArray &nonce, const QByteArray &aad,
                     QByteArrayView plaintext);
    // The plaintext; CipherAuthenticationException when the tag does not verify.
    static QByteArray open(const QByteArray &key, const QByteArray &nonce, const QByteArray &aad,
                           QByteArrayView sealed);
    // Bytes from the operating system's secure random source.
    static QByteArray randomBytes(int count);
    // Overwrites the bytes, and every copy sharing them, with zeros; then empties the array.
    static void wipe(QByteArray &bytes);
};

} // namespace nestova
