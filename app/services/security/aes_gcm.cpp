/*
 * Encrypts and decrypts byte arrays with AES-256-GCM through OpenSSL's EVP calls. Both directions
 * check the key and nonce sizes, make a fresh context, feed the associated data before the body
 * and deal with the tag last. No state is kept between calls, so the caller must supply a nonce
 * that never repeats under the same key.
 */
#include "app/services/security/aes_gcm.h"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "app/services/security/cipher_authentication_exception.h"

namespace nestova {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw StateException(QStringLiteral("The cipher could not be created"));
    return ctx;
}

// Turns a failed OpenSSL step into a StateException naming it; a tag mismatch is reported
// separately, by `open`.
void require(bool ok, const char *step)
{
    if (!ok)
        throw StateException(QStringLiteral("The cipher failed at %1").arg(QLatin1String(step)));
}

const auto *bytesOf(QByteArrayView b)
{
    return reinterpret_cast<const unsigned char *>(b.data());
}

// Must run before the init calls: OpenSSL gets bare pointers and reads 32 and 12 bytes from them
// whatever the arrays hold.
void checkSizes(const QByteArray &key, const QByteArray &nonce)
{
    if (key.size() != AesGcm::kKeySize || nonce.size() != AesGcm::kNonceSize)
        throw ArgumentException(QStringLiteral("AES-256-GCM needs a 32-byte key and a 12-byte nonce"));
}

} // namespace

QByteArray AesGcm::seal(const QByteArray &key, const QByteArray &nonce, const QByteArray &aad,
                        QByteArrayView plaintext)
{
    QByteArray out;
    seal(out, key, nonce, aad, plaintext);
    return out;
}

// `plaintext` must not view `out`, because the resize below may move or overwrite that buffer.
void AesGcm::seal(QByteArray &out, const QByteArray &key, const QByteArray &nonce, const QByteArray &aad,
                  QByteArrayView plaintext)
{
    checkSizes(key, nonce);
    auto ctx = newContext();
    require(EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), bytesOf(key), bytesOf(nonce), nullptr) == 1, "init");
    int len = 0;
    // A null output pointer makes the update authenticate the bytes without encrypting them;
    // `open` needs the same bytes to succeed.
    if (!aad.isEmpty())
        require(EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytesOf(aad), int(aad.size())) == 1, "aad");
    // Room for body and tag: 100 bytes of plaintext give 116, with the tag written at offset 100.
    out.resize(plaintext.size() + kTagSize);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    if (!plaintext.isEmpty()) {
        require(EVP_EncryptUpdate(ctx.get(), dst, &len, bytesOf(plaintext), int(plaintext.size())) == 1, "update");
        written = len;
    }
    require(EVP_EncryptFinal_ex(ctx.get(), dst + written, &len) == 1, "final");
    written += len;
    require(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, dst + written) == 1, "tag");
    out.resize(written + kTagSize);
}

QByteArray AesGcm::open(const QByteArray &key, const QByteArray &nonce, const QByteArray &aad,
                        QByteArrayView sealed)
{
    checkSizes(key, nonce);
    // Too short to hold a tag. Exactly 16 bytes pass, as the sealed form of an empty plaintext.
    if (sealed.size() < kTagSize)
        throw CipherAuthenticationException();
    const qsizetype bodySize = sealed.size() - kTagSize;
    auto ctx = newContext();
    require(EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), bytesOf(key), bytesOf(nonce), nullptr) == 1, "init");
    int len = 0;
    if (!aad.isEmpty())
        require(EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytesOf(aad), int(aad.size())) == 1, "aad");
    QByteArray out(bodySize, Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    if (bodySize > 0) {
        require(EVP_DecryptUpdate(ctx.get(), dst, &len, bytesOf(sealed), int(bodySize)) == 1, "update");
        written = len;
    }
    QByteArray tag = sealed.last(kTagSize).toByteArray();
    require(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1, "tag");
    // The tag is compared only here, after the body was decrypted into `out`, so on a mismatch the
    // unverified plaintext is wiped before the throw.
    if (EVP_DecryptFinal_ex(ctx.get(), dst + written, &len) != 1) {
        wipe(out);
        throw CipherAuthenticationException();
    }
    out.resize(written + len);
    return out;
}

QByteArray AesGcm::randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        throw StateException(QStringLiteral("The secure random source failed"));
    return out;
}

// `constData` matters: `data` would detach a shared array and zero only a private copy.
// OPENSSL_cleanse is a clearing call that the optimizer does not drop.
void AesGcm::wipe(QByteArray &bytes)
{
    // Copies that share the buffer are wiped too: a key is dropped everywhere at once.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(const_cast<char *>(bytes.constData()), size_t(bytes.size()));
    bytes = QByteArray();
}

} // namespace nestova
