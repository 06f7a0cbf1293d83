/*
 * Ties OpenSSL objects to std::unique_ptr, with the matching free function built into the handle's
 * type, so a handle stores no function pointer.
 */
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace pallwick::openssl {

// Owning handles for the OpenSSL objects the code-signing code uses, so every
// early exit frees what it made.
template <auto free> struct Deleter {
    template <typename T> void operator()(T* object) const noexcept { free(object); }
};

using BIOHandle = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using CMSHandle = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo_free>>;
using KeyHandle = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Handle = std::unique_ptr<X509, Deleter<X509_free>>;
using StoreHandle = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using StoreContextHandle = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX_free>>;
using DigestContextHandle = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;

// sk_X509_pop_free takes two arguments, so this wrapper gives Deleter the single-argument form it
// needs. It releases every certificate as well as the stack, so the handle must own both.
inline void freeCertificates(STACK_OF(X509) * certificates) noexcept
{
    sk_X509_pop_free(certificates, X509_free);
}
using CertificatesHandle = std::unique_ptr<STACK_OF(X509), Deleter<freeCertificates>>;

} // namespace pallwick::openssl
