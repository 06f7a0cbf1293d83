#pragma once

#include "install/CodeSignature.h"

#include <QString>

#include <filesystem>

namespace pallwick {

// Checks a bundle's static code signature and describes it. Blocking: it reads
// and hashes the whole bundle, so it runs on the job thread, never the main one.
class CodeVerifying {
public:
    virtual ~CodeVerifying() = default;

    // Throws the implementation's own failure when the signature is missing,
    // invalid or unreadable.
    virtual CodeSignature verify(const std::filesystem::path& bundle, const QString& expectedTeam) const = 0;
};

} // namespace pallwick
