/*
 * Computes SHA-256 through an OpenSSL context that the constructor starts, update feeds and reset
 * restarts; a failing OpenSSL call throws std::runtime_error.
 */
#include "install/Sha256.h"

#include "install/OpenSSLHandles.h"

#include <stdexcept>

namespace pallwick {

struct Sha256::Context {
    openssl::DigestContextHandle context { EVP_MD_CTX_new() };
};

namespace {

void start(EVP_MD_CTX* context)
{
    // Initialising a used context discards its state, so reset can share this with the
    // constructor, where a failed allocation arrives as null.
    if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

} // namespace

Sha256::Sha256()
    : m_context(std::make_unique<Context>())
{
    start(m_context->context.get());
}

// Defaulted here, where Context is complete, because unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const char* data, std::size_t length)
{
    // An empty piece never reaches OpenSSL, so data may then be null.
    if (length > 0 && EVP_DigestUpdate(m_context->context.get(), data, length) != 1)
        throw std::runtime_error("SHA-256 failed");
}

void Sha256::reset()
{
    start(m_context->context.get());
}

QByteArray Sha256::digest() const
{
    // Finishing ends a context; a copy keeps this one going.
    openssl::DigestContextHandle copy(EVP_MD_CTX_new());
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), m_context->context.get()) != 1
        || EVP_DigestFinal_ex(copy.get(), bytes, &length) != 1)
        throw std::runtime_error("SHA-256 failed");
    return QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(length));
}

} // namespace pallwick
