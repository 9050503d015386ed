/*
 * Keeps a 32-byte secret in a file and uses it to seal strings with AES-256-GCM, giving Base64
 * text of nonce, ciphertext and tag. open must succeed before seal or unseal, since both use the
 * secret it loads. If the file is missing, open creates it first.
 */
#include "service/keyvault.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>

#include <unistd.h>

namespace {
constexpr int secretSize = 32;
constexpr int nonceSize = 12;
constexpr int tagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Fills size / 4 whole 32-bit words, so size must be a multiple of four (32 and 12 are); any
// remaining bytes would stay zero.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

const unsigned char *bytesOf(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

unsigned char *bytesOf(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}
} // namespace

bool KeyVault::open(const QString &path, QString *error)
{
    if (!QFile::exists(path)) {
        // Written whole under another name, then linked into place: services that start
        // together on one data folder all end up with the secret of the first link.
        QTemporaryFile fresh(path + QStringLiteral(".XXXXXX"));
        const QByteArray secret = randomBytes(secretSize);
        // Owner-only permissions are set before the secret is written. If the link fails with
        // EEXIST, another process created the file first, and the read below picks up its secret
        // instead. The temporary name is removed when fresh goes out of scope, while the link
        // keeps the data at path.
        if (!fresh.open() || !fresh.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || fresh.write(secret) != secretSize || !fresh.flush()
            || (::link(QFile::encodeName(fresh.fileName()).constData(),
                       QFile::encodeName(path).constData())
                    != 0
                && errno != EEXIST)) {
            *error = QStringLiteral("cannot write the account key secret ") + path;
            return false;
        }
    }
    QFile file(path);
    // A short or overlong file is refused rather than used as a key of the wrong length.
    if (!file.open(QIODevice::ReadOnly) || (m_secret = file.readAll()).size() != secretSize) {
        *error = QStringLiteral("cannot read the account key secret ") + path;
        return false;
    }
    return true;
}

// Returns an empty string when any OpenSSL step fails.
QString KeyVault::seal(const QString &key) const
{
    const QByteArray plain = key.toUtf8();
    const QByteArray nonce = randomBytes(nonceSize);
    // GCM adds no padding, so the ciphertext is exactly as long as the UTF-8 text.
    QByteArray cipher(plain.size(), '\0');
    QByteArray tag(tagSize, '\0');
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    if (!context
        || EVP_EncryptInit_ex(context.get(),
                              EVP_aes_256_gcm(),
                              nullptr,
                              bytesOf(m_secret),
                              bytesOf(nonce))
               != 1
        || EVP_EncryptUpdate(context.get(),
                             bytesOf(cipher),
                             &length,
                             bytesOf(plain),
                             int(plain.size()))
               != 1
        || EVP_EncryptFinal_ex(context.get(), bytesOf(cipher) + length, &length) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag.data()) != 1)
        return {};
    // For a 5-byte key this gives 12 + 5 + 16 = 33 bytes, which is 44 Base64 characters.
    const QByteArray all = nonce + cipher + tag;
    return QString::fromLatin1(all.toBase64());
}

std::optional<QString> KeyVault::unseal(const QString &sealed) const
{
    const QByteArray all = QByteArray::fromBase64(sealed.toLatin1());
    // Under 28 bytes there is no room for nonce and tag. Exactly 28 bytes decrypts to an empty
    // string.
    if (all.size() < nonceSize + tagSize)
        return std::nullopt;
    const QByteArray nonce = all.left(nonceSize);
    const QByteArray cipher = all.mid(nonceSize, all.size() - nonceSize - tagSize);
    QByteArray tag = all.right(tagSize);
    QByteArray plain(cipher.size(), '\0');
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    // The tag is set before the final step, which fails on altered data or a different secret,
    // giving nullopt.
    if (!context
        || EVP_DecryptInit_ex(context.get(),
                              EVP_aes_256_gcm(),
                              nullptr,
                              bytesOf(m_secret),
                              bytesOf(nonce))
               != 1
        || EVP_DecryptUpdate(context.get(),
                             bytesOf(plain),
                             &length,
                             bytesOf(cipher),
                             int(cipher.size()))
               != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1
        || EVP_DecryptFinal_ex(context.get(), bytesOf(plain) + length, &length) != 1)
        return std::nullopt;
    return QString::fromUtf8(plain);
}
