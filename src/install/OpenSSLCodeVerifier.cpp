#include "install/OpenSSLCodeVerifier.h"

#include "install/BuildTrustAnchors.h"
#include "install/CodeSeal.h"
#include "install/OpenSSLHandles.h"
#include "install/SigningPolicy.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <climits>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

namespace pallwick {

// Parsed at the first use: OpenSSL sets itself up on its first call (its
// configuration, its providers), which the program's start need not wait for.
struct OpenSSLCodeVerifier::Anchors {
    const std::vector<openssl::X509Handle>& certificates() const;

    std::string pem;
    mutable std::once_flag once;
    mutable std::vector<openssl::X509Handle> parsed;
};

namespace {

using Failure = OpenSSLCodeVerifier::Failure;

// The error OpenSSL reported last, taken off the queue so that nothing of
// one verification is left for the next call on this thread.
unsigned long takeErrors()
{
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    return error;
}

[[noreturn]] void fail(Failure::Kind kind, const std::string& detail)
{
    throw Failure(kind, takeErrors(), detail);
}

// Keeps the underlying error nested under the failure.
[[noreturn]] void failNested(Failure::Kind kind, const std::string& detail)
{
    std::string text = detail;
    try {
        throw;
    } catch (const std::exception& error) {
        text += ": ";
        text += error.what();
    } catch (...) {
    }
    std::throw_with_nested(Failure(kind, takeErrors(), text));
}

std::vector<openssl::X509Handle> parseAnchors(std::string_view pem)
{
    std::vector<openssl::X509Handle> certificates;
    if (pem.empty() || pem.size() > std::size_t(INT_MAX))
        return certificates;
    ERR_clear_error();
    openssl::BIOHandle input(BIO_new_mem_buf(pem.data(), int(pem.size())));
    if (!input) {
        ERR_clear_error();
        return certificates;
    }
    for (;;) {
        X509* certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr);
        if (!certificate)
            break;
        certificates.emplace_back(certificate);
    }
    // The reader ends by finding no further start line; any other error means
    // a damaged anchor, and a partial set of anchors is not what was meant.
    const unsigned long error = ERR_peek_last_error();
    const bool clean = ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
    ERR_clear_error();
    if (!clean)
        certificates.clear();
    return certificates;
}

// The parsed signature, once it is known to be a detached signature of data
// by exactly one signer.
struct ParsedSignature {
    openssl::CMSHandle cms;
    CMS_SignerInfo* signerInfo = nullptr;
};

ParsedSignature parseSignature(const std::string& der)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    const auto* end = cursor + der.size();
    ParsedSignature parsed;
    parsed.cms.reset(d2i_CMS_ContentInfo(nullptr, &cursor, long(der.size())));
    if (!parsed.cms || cursor != end)
        fail(Failure::invalid, "the signature is not one DER CMS structure");
    if (OBJ_obj2nid(CMS_get0_type(parsed.cms.get())) != NID_pkcs7_signed)
        fail(Failure::invalid, "the signature is not CMS signed data");
    if (OBJ_obj2nid(CMS_get0_eContentType(parsed.cms.get())) != NID_pkcs7_data)
        fail(Failure::invalid, "the signature does not sign plain data");
    if (CMS_is_detached(parsed.cms.get()) != 1)
        fail(Failure::invalid, "the signature is not detached");
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(parsed.cms.get());
    if (!infos || sk_CMS_SignerInfo_num(infos) != 1)
        fail(Failure::invalid, "the signature does not have exactly one signer");
    parsed.signerInfo = sk_CMS_SignerInfo_value(infos, 0);
    // Signed attributes carry the digest of the seal and the signing time.
    if (CMS_signed_get_attr_count(parsed.signerInfo) <= 0)
        fail(Failure::invalid, "the signature has no signed attributes");
    X509_ALGOR* digest = nullptr;
    CMS_SignerInfo_get0_algs(parsed.signerInfo, nullptr, nullptr, &digest, nullptr);
    const int digestID = digest ? OBJ_obj2nid(digest->algorithm) : NID_undef;
    if (digestID != NID_sha256 && digestID != NID_sha384 && digestID != NID_sha512)
        fail(Failure::invalid, "the signature uses a weak or unknown digest");
    return parsed;
}

// The signature verifies over the seal's exact bytes with the certificate it
// names; whose certificate that is, is the requirement's business.
void checkSignature(const ParsedSignature& parsed, const std::string& resources)
{
    if (resources.size() > std::size_t(INT_MAX))
        fail(Failure::invalid, "the seal is too large");
    openssl::BIOHandle content(BIO_new_mem_buf(resources.data(), int(resources.size())));
    if (!content)
        fail(Failure::invalid, "out of memory");
    if (CMS_verify(parsed.cms.get(), nullptr, nullptr, content.get(), nullptr,
            CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY)
        != 1)
        fail(Failure::invalid, "the signature does not match the seal");
    if (ERR_peek_error() != 0)
        fail(Failure::invalid, "OpenSSL reported an error");
}

X509* signerOf(const ParsedSignature& parsed)
{
    STACK_OF(X509)* signers = CMS_get0_signers(parsed.cms.get());
    X509* signer = signers && sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
    sk_X509_free(signers); // the certificates belong to the CMS structure
    if (!signer)
        fail(Failure::unreadable, "the signer's certificate is missing");
    return signer;
}

// The subject OU of the signer's certificate. Absent when there is none or it
// is empty; a certificate with two cannot say which one is its team, so it
// has none.
std::optional<QString> teamOf(X509* signer)
{
    const X509_NAME* subject = X509_get_subject_name(signer);
    if (!subject)
        fail(Failure::unreadable, "the signer's certificate has no subject");
    int found = -1;
    int count = 0;
    for (int index = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1); index >= 0;
         index = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, index)) {
        found = index;
        ++count;
    }
    if (count != 1)
        return std::nullopt;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, found));
    unsigned char* text = nullptr;
    const int length = value ? ASN1_STRING_to_UTF8(&text, value) : -1;
    if (length < 0)
        fail(Failure::unreadable, "the signer's team cannot be read");
    QString team = QString::fromUtf8(reinterpret_cast<const char*>(text), length);
    OPENSSL_free(text);
    if (ERR_peek_error() != 0)
        fail(Failure::unreadable, "OpenSSL reported an error");
    if (team.isEmpty())
        return std::nullopt;
    return team;
}

// The signing time among the signed attributes: certificates are judged at
// the time the signer says it signed, so a signature outlives its
// certificate, as on the original platform.
std::optional<std::time_t> signingTimeOf(CMS_SignerInfo* signerInfo)
{
    const int index = CMS_signed_get_attr_by_NID(signerInfo, NID_pkcs9_signingTime, -1);
    if (index < 0 || CMS_signed_get_attr_by_NID(signerInfo, NID_pkcs9_signingTime, index) >= 0)
        return std::nullopt;
    X509_ATTRIBUTE* attribute = CMS_signed_get_attr(signerInfo, index);
    if (!attribute || X509_ATTRIBUTE_count(attribute) != 1)
        return std::nullopt;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (!value || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME))
        return std::nullopt;
    const ASN1_TIME* time = value->value.utctime;
    std::tm broken {};
    if (ASN1_TIME_check(time) != 1 || ASN1_TIME_to_tm(time, &broken) != 1)
        return std::nullopt;
    return ::timegm(&broken);
}

// The leaf signs code only when it says so: its extended key usage names code
// signing (a certificate without one was made for something else, or for
// nothing in particular), and a key usage, when present, allows signatures.
bool maySignCode(X509* signer)
{
    const uint32_t flags = X509_get_extension_flags(signer);
    if (flags & EXFLAG_INVALID)
        return false;
    if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN))
        return false;
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE))
        return false;
    return true;
}

// An authority that limits its uses vouches only for those: an intermediate
// made for web servers cannot lend its name to code.
bool vouchesForCode(X509* authority)
{
    const uint32_t flags = X509_get_extension_flags(authority);
    if (flags & EXFLAG_INVALID)
        return false;
    return !(flags & EXFLAG_XKUSAGE) || (X509_get_extended_key_usage(authority) & (XKU_CODE_SIGN | XKU_ANYEKU));
}

bool chainEndsAtAnchor(
    const ParsedSignature& parsed, X509* signer, const std::vector<openssl::X509Handle>& anchors)
{
    const std::optional<std::time_t> signedAt = signingTimeOf(parsed.signerInfo);
    if (!signedAt)
        return false;
    // A store of our own holding only the anchors: no default paths, so the
    // system's CA certificates never count.
    openssl::StoreHandle store(X509_STORE_new());
    if (!store)
        return false;
    for (const openssl::X509Handle& anchor : anchors) {
        if (X509_STORE_add_cert(store.get(), anchor.get()) != 1)
            return false;
    }
    openssl::CertificatesHandle intermediates(CMS_get1_certs(parsed.cms.get()));
    openssl::StoreContextHandle context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), signer, intermediates.get()) != 1)
        return false;
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_time(parameters, *signedAt);
    // An anchor is trusted as given, also when it is not a self-signed root.
    X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_X509_STRICT | X509_V_FLAG_PARTIAL_CHAIN);
    // At least 112-bit security for every key and certificate signature.
    X509_VERIFY_PARAM_set_auth_level(parameters, 2);
    if (X509_verify_cert(context.get()) != 1)
        return false;
    // OpenSSL 3.0 has no code-signing purpose to check the chain against, so
    // every certificate above the leaf, the anchor included, is looked at here.
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    if (!chain)
        return false;
    for (int index = 1; index < sk_X509_num(chain); ++index) {
        if (!vouchesForCode(sk_X509_value(chain, index)))
            return false;
    }
    return true;
}

} // namespace

OpenSSLCodeVerifier::Failure::Failure(Kind kind, unsigned long status, const std::string& detail)
    : std::runtime_error(detail)
    , m_kind(kind)
    , m_status(status)
{
}

const std::vector<openssl::X509Handle>& OpenSSLCodeVerifier::Anchors::certificates() const
{
    std::call_once(once, [this] { parsed = parseAnchors(pem); });
    return parsed;
}

OpenSSLCodeVerifier::OpenSSLCodeVerifier(std::string_view anchorsPEM)
    : m_anchors([anchorsPEM] {
        auto anchors = std::make_shared<Anchors>();
        anchors->pem = anchorsPEM;
        return anchors;
    }())
{
}

OpenSSLCodeVerifier::~OpenSSLCodeVerifier() = default;

OpenSSLCodeVerifier OpenSSLCodeVerifier::withBuiltInAnchors()
{
    return OpenSSLCodeVerifier(BuildSettings::trustAnchors);
}

std::size_t OpenSSLCodeVerifier::anchorCount() const
{
    return m_anchors->certificates().size();
}

CodeSignature OpenSSLCodeVerifier::verify(
    const std::filesystem::path& bundle, const QString& expectedTeam) const
{
    // Errors left by earlier work on this thread must not count against this
    // bundle; every error from here on does.
    ERR_clear_error();

    // 1. The signature object.
    std::optional<CodeSeal::Folder> folder;
    try {
        folder.emplace(bundle);
    } catch (...) {
        failNested(Failure::noStaticCode, "the bundle cannot be opened as a folder");
    }
    std::optional<CodeSeal::SignatureFiles> files;
    try {
        files = CodeSeal::read(*folder);
    } catch (...) {
        failNested(Failure::invalid, "the signature cannot be read");
    }
    if (!files)
        fail(Failure::noStaticCode, "the bundle is not signed");

    // 2. The signature over the seal's bytes.
    const ParsedSignature parsed = parseSignature(files->signature);
    checkSignature(parsed, files->resources);

    // 3 and 4. The signing information.
    X509* signer = signerOf(parsed);
    CodeSignature signature;
    signature.teamID = teamOf(signer);

    // 5. The requirement, only for a well-formed expected team of our own.
    if (signature.teamID) {
        bool meets = *signature.teamID == expectedTeam && SigningPolicy::isWellFormedTeam(expectedTeam)
            && maySignCode(signer) && chainEndsAtAnchor(parsed, signer, m_anchors->certificates());
        if (ERR_peek_error() != 0)
            meets = false;
        signature.meetsRequirement = meets;
    }
    ERR_clear_error();

    // 6. The seal over the bundle. The seal is a property list from the
    // download, so only one that the expected team signed is decoded at all;
    // any other signature fails the policy without it.
    if (signature.meetsRequirement != true)
        return signature;
    try {
        CodeSeal::check(*folder, CodeSeal::decode(files->resources));
    } catch (...) {
        failNested(Failure::invalid, "the bundle does not match its seal");
    }
    if (ERR_peek_error() != 0)
        fail(Failure::invalid, "OpenSSL reported an error");
    return signature;
}

const char* caseName(OpenSSLCodeVerifier::Failure::Kind kind)
{
    switch (kind) {
    case OpenSSLCodeVerifier::Failure::noStaticCode:
        return "noStaticCode";
    case OpenSSLCodeVerifier::Failure::invalid:
        return "invalid";
    case OpenSSLCodeVerifier::Failure::unreadable:
        return "unreadable";
    }
    return "invalid";
}

} // namespace pallwick
