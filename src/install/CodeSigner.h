#pragma once

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace pallwick::CodeSigner {

// The maker's signing identity: an unencrypted PEM private key, its PEM
// certificate and any intermediate certificates to carry in the signature.
struct Identity {
    std::filesystem::path key;
    std::filesystem::path certificate;
    std::vector<std::filesystem::path> chain;
};

// A key, certificate or signature that could not be read or made; the text
// is one line meant for the person signing.
class Error final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Seals the bundle (see CodeSeal) and writes Contents/_CodeSignature with the
// seal and a detached CMS signature over it, recording `signingTime`. Throws
// Error, CodeSeal::Refusal for a bundle that cannot be sealed, or
// std::system_error when the disk fails.
void sign(const std::filesystem::path& bundle, const Identity& identity, std::time_t signingTime);

} // namespace pallwick::CodeSigner
