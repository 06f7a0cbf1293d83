/*
 * Turns a bundle and a signing identity into a sealed, signed bundle. The key and certificates are
 * loaded and checked first, then the seal is computed and encoded, a detached CMS signature is
 * made over those encoded bytes, and both are written together. The helpers share OpenSSL's
 * per-thread error queue: it explains failures, marks the normal end of a PEM file and vetoes a
 * finished signature, so it has to be empty between steps.
 */
#include "install/CodeSigner.h"

#include "install/CodeSeal.h"
#include "install/OpenSSLHandles.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>
#include <string>

namespace pallwick::CodeSigner {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    // Read before the queue is cleared, since the newest entry supplies the reason in parentheses.
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    std::string text = what;
    if (error != 0) {
        if (const char* reason = ERR_reason_error_string(error)) {
            text += " (";
            text += reason;
            text += ")";
        }
    }
    throw Error(text);
}

openssl::BIOHandle openFile(const std::filesystem::path& path)
{
    openssl::BIOHandle file(BIO_new_file(path.c_str(), "rb"));
    if (!file)
        fail("cannot open " + path.string());
    return file;
}

// Never prompts: the tool runs unattended in builds and tests.
int noPassphrase(char*, int, int, void*)
{
    // A negative length makes OpenSSL give up on an encrypted key, so readKey reports it as a
    // failure; with a null callback it would ask on the terminal.
    return -1;
}

openssl::KeyHandle readKey(const std::filesystem::path& path)
{
    openssl::BIOHandle file = openFile(path);
    openssl::KeyHandle key(PEM_read_bio_PrivateKey(file.get(), nullptr, noPassphrase, nullptr));
    if (!key)
        fail("no unencrypted PEM private key in " + path.string());
    return key;
}

openssl::CertificatesHandle readCertificates(const std::filesystem::path& path)
{
    openssl::BIOHandle file = openFile(path);
    openssl::CertificatesHandle certificates(sk_X509_new_null());
    if (!certificates)
        fail("out of memory");
    while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, noPassphrase, nullptr)) {
        // The stack owns the certificate only once the push succeeds; until then it must be freed
        // here.
        if (!sk_X509_push(certificates.get(), certificate)) {
            X509_free(certificate);
            fail("out of memory");
        }
    }
    // The reader returns null both at the end of the file and on a damaged block. Only "no start
    // line" as the newest error, with at least one certificate read, counts as a normal end.
    const unsigned long error = ERR_peek_last_error();
    if (ERR_GET_LIB(error) != ERR_LIB_PEM || ERR_GET_REASON(error) != PEM_R_NO_START_LINE
        || sk_X509_num(certificates.get()) == 0)
        fail("no readable PEM certificate in " + path.string());
    // That expected error must go, or the last check in makeSignature would reject a good
    // signature.
    ERR_clear_error();
    return certificates;
}

// Everything the signature needs, read before the bundle is touched.
struct Signer {
    openssl::KeyHandle key;
    // Exactly one certificate once load returns.
    openssl::CertificatesHandle leaf;
    openssl::CertificatesHandle chain;
};

Signer load(const Identity& identity)
{
    Signer signer { readKey(identity.key), readCertificates(identity.certificate),
        openssl::CertificatesHandle(sk_X509_new_null()) };
    // readCertificates never returns an empty stack, so any other count means several.
    if (sk_X509_num(signer.leaf.get()) != 1)
        fail("more than one certificate in " + identity.certificate.string());
    if (!signer.chain)
        fail("out of memory");
    if (X509_check_private_key(sk_X509_value(signer.leaf.get(), 0), signer.key.get()) != 1)
        fail("the key does not belong to the certificate");
    for (const std::filesystem::path& path : identity.chain) {
        openssl::CertificatesHandle more = readCertificates(path);
        // Shifting from the front moves ownership and keeps the file's order.
        while (sk_X509_num(more.get()) > 0) {
            X509* certificate = sk_X509_shift(more.get());
            if (!sk_X509_push(signer.chain.get(), certificate)) {
                X509_free(certificate);
                fail("out of memory");
            }
        }
    }
    return signer;
}

std::string makeSignature(const std::string& resources, const Signer& identity, std::time_t signingTime)
{
    openssl::CMSHandle cms;
    const int flags = CMS_BINARY | CMS_DETACHED | CMS_NOSMIMECAP;
    // CMS_PARTIAL postpones signing until CMS_final, leaving room to add the SHA-256 signer and
    // its signing time, which the signature also covers.
    cms.reset(CMS_sign(nullptr, nullptr, identity.chain.get(), nullptr, flags | CMS_PARTIAL));
    if (!cms)
        fail("cannot make a signature");
    // Owned by the CMS structure, so it is not freed here.
    CMS_SignerInfo* signer = CMS_add1_signer(
        cms.get(), sk_X509_value(identity.leaf.get(), 0), identity.key.get(), EVP_sha256(), flags);
    if (!signer)
        fail("cannot sign with this key and certificate");
    // Verifiers judge the certificates at this time.
    std::unique_ptr<ASN1_TIME, openssl::Deleter<ASN1_TIME_free>> time(
        ASN1_TIME_adj(nullptr, signingTime, 0, 0));
    if (!time || CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, time->type, time.get(), -1) != 1)
        fail("cannot record the signing time");

    // The buffer's length is an int, and a negative one would make OpenSSL measure the data as a C
    // string.
    if (resources.size() > std::size_t(INT_MAX))
        fail("the seal is too large");
    openssl::BIOHandle content(BIO_new_mem_buf(resources.data(), int(resources.size())));
    if (!content || CMS_final(cms.get(), content.get(), nullptr, flags) != 1)
        fail("cannot make a signature");
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    if (length <= 0)
        fail("cannot encode the signature");
    std::string bytes(reinterpret_cast<const char*>(der), std::size_t(length));
    OPENSSL_free(der);
    if (ERR_peek_error() != 0)
        fail("cannot make a signature");
    return bytes;
}

} // namespace

void sign(const std::filesystem::path& bundle, const Identity& identity, std::time_t signingTime)
{
    ERR_clear_error();
    const Signer signer = load(identity);
    const CodeSeal::Folder folder(bundle);
    CodeSeal::SignatureFiles files;
    files.resources = CodeSeal::encode(CodeSeal::make(folder));
    // Signs the very bytes that are written; encoding the seal again for either use could break
    // the match.
    files.signature = makeSignature(files.resources, signer, signingTime);
    CodeSeal::write(folder, files);
}

} // namespace pallwick::CodeSigner
