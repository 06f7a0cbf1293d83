#pragma once

#include "install/CodeVerifying.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pallwick {

// Verifies this platform's code signatures with OpenSSL: a detached CMS
// signature (Contents/_CodeSignature/CodeSignature) over the bundle's seal
// (Contents/_CodeSignature/CodeResources, see CodeSeal). The requirement is
// that the signer's chain ends at one of the given trust anchors, and nothing
// else: the system's CA store is never consulted.
class OpenSSLCodeVerifier final : public CodeVerifying {
public:
    class Failure final : public std::runtime_error {
    public:
        enum Kind : int {
            noStaticCode, // the bundle has no signature that could be opened
            invalid, // the signature or the seal does not validate
            unreadable, // the signer's information cannot be read
        };

        // `status` is OpenSSL's packed error code of the call that failed, 0
        // when the failure did not come from OpenSSL.
        Failure(Kind kind, unsigned long status, const std::string& detail);

        Kind kind() const { return m_kind; }
        unsigned long status() const { return m_status; }

    private:
        Kind m_kind;
        unsigned long m_status;
    };

    // `anchorsPEM` holds one or more PEM certificates; text that does not
    // parse completely gives no anchors at all, so it fails closed.
    explicit OpenSSLCodeVerifier(std::string_view anchorsPEM);
    ~OpenSSLCodeVerifier() override;

    // The anchors built into this program (PALLWICK_TRUST_ANCHORS).
    static OpenSSLCodeVerifier withBuiltInAnchors();

    std::size_t anchorCount() const;

    // Throws Failure; the bundle's own errors (files, seal) come nested in it.
    // The seal is decoded and checked only for a signature that meets the
    // requirement; any other signature is described without it.
    CodeSignature verify(const std::filesystem::path& bundle, const QString& expectedTeam) const override;

private:
    struct Anchors;
    std::shared_ptr<const Anchors> m_anchors;
};

const char* caseName(OpenSSLCodeVerifier::Failure::Kind kind);

} // namespace pallwick
