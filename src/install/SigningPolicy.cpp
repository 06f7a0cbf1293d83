/*
 * Accepts a signature by returning and refuses it by throwing, with the expected team's form
 * checked first.
 */
#include "install/SigningPolicy.h"

#include "install/InstallError.h"

namespace pallwick::SigningPolicy {

bool isWellFormedTeam(const QString& team)
{
    if (team.size() != 10)
        return false;
    // Comparing code units with ASCII ranges refuses accented capitals and non-Latin digits.
    for (const QChar character : team) {
        const char16_t unit = character.unicode();
        if (!((unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9')))
            return false;
    }
    return true;
}

void check(const CodeSignature& signature, const QString& expectedTeam)
{
    if (!signature.teamID)
        throw InstallError(InstallError::signatureInvalid);
    // An expected team "ABC" fails here even when the signature names "ABC" too.
    if (isWellFormedTeam(expectedTeam) && *signature.teamID == expectedTeam
        && signature.meetsRequirement == true)
        return;
    throw InstallError(InstallError::wrongTeam);
}

} // namespace pallwick::SigningPolicy
