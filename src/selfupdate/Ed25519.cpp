/*
 * Checks Ed25519 signatures through OpenSSL. Keys are built by fromBase64(), which enforces the
 * length; verifyFile() maps a file and hands its bytes to verify(). A failure at any step reads as
 * false, the same as a wrong signature.
 */
#include "selfupdate/Ed25519.h"

#include "install/OpenSSLHandles.h"

#include <QFile>

#include <openssl/evp.h>

namespace pallwick {

namespace {

constexpr qsizetype keyLength = 32;
constexpr qsizetype signatureLength = 64;


} // namespace

std::optional<Ed25519PublicKey> Ed25519PublicKey::fromBase64(QStringView text)
{
    // Without the abort option Qt skips characters that are not base64, and damaged text could
    // still decode to a key.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != keyLength)
        return std::nullopt;
    return Ed25519PublicKey(decoded.decoded);
}

bool Ed25519PublicKey::verify(QByteArrayView message, QByteArrayView signature) const
{
    if (signature.size() != signatureLength)
        return false;
    const openssl::KeyHandle key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
        reinterpret_cast<const unsigned char*>(m_raw.constData()), static_cast<size_t>(m_raw.size())));
    const openssl::DigestContextHandle context(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; OpenSSL refuses one here.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // An empty view may carry a null pointer, which OpenSSL refuses.
    static const unsigned char nothing = 0;
    const auto* bytes = message.isEmpty() ? &nothing : reinterpret_cast<const unsigned char*>(message.data());
    // Errors can come back negative, which would count as true without the comparison to 1.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
               static_cast<size_t>(signature.size()), bytes, static_cast<size_t>(message.size()))
        == 1;
}

bool Ed25519PublicKey::verifyFile(const std::filesystem::path& file, QByteArrayView signature) const
{
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly))
        return false;
    // An empty file can't be mapped, so it is checked as an empty message.
    if (input.size() == 0)
        return verify({}, signature);
    const uchar* mapped = input.map(0, input.size());
    if (!mapped)
        return false;
    // The mapping ends with input, after verify() has finished reading it.
    return verify(QByteArrayView(mapped, input.size()), signature);
}

} // namespace pallwick
