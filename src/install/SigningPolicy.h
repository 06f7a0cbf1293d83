#pragma once

#include "install/CodeSignature.h"

#include <QString>

namespace pallwick::SigningPolicy {

// Exactly 10 ASCII upper-case letters or digits. The expected team goes into
// the requirement, so nothing else may be used as one.
bool isWellFormedTeam(const QString& team);

// Accepts a signature of the expected team that meets the requirement.
// Throws InstallError::signatureInvalid when the signature names no team and
// InstallError::wrongTeam otherwise, also for every signature when the
// expected team is malformed.
void check(const CodeSignature& signature, const QString& expectedTeam);

} // namespace pallwick::SigningPolicy
