#include "library/CatalogProblem.h"

#include "app/AppIdentity.h"
#include "ui/components/Format.h"

namespace pallwick {

QString CatalogProblem::message(const QDateTime& now) const
{
    switch (kind) {
    case unreachable:
        if (!listFrom)
            return QStringLiteral("The list of apps couldn't be loaded. Try again in a minute.");
        // The site is named also when the catalog comes from an override.
        return AppIdentity::siteHost() + QStringLiteral(" couldn't be reached, so this is the list from ")
            + Format::when(*listFrom, now) + QStringLiteral(".");
    case offline:
        if (!listFrom)
            return QStringLiteral(
                "You're offline and there's no saved list yet. Connect to the internet, then check again.");
        return QStringLiteral("You're offline, so this is the list from ") + Format::when(*listFrom, now)
            + QStringLiteral(". Installs and updates need the internet.");
    }
    return {};
}

} // namespace pallwick
