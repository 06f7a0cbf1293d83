#include "library/CatalogProblem.h"

#include "base/AppIdentity.h"
#include "base/Format.h"

#include <QCoreApplication>

namespace pallwick {
namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("CatalogProblem", text);
}

} // namespace

QString CatalogProblem::message(const QDateTime& now) const
{
    switch (kind) {
    case unreachable:
        if (!listFrom)
            return translated(QT_TRANSLATE_NOOP(
                "CatalogProblem", "The list of apps couldn't be loaded. Try again in a minute."));
        // The site is named also when the catalog comes from an override.
        //: %1 is the maker's site, %2 when the list shown was fetched
        return translated(
            QT_TRANSLATE_NOOP("CatalogProblem", "%1 couldn't be reached, so this is the list from %2."))
            .arg(AppIdentity::siteHost(), Format::when(*listFrom, now));
    case offline:
        if (!listFrom)
            return translated(QT_TRANSLATE_NOOP("CatalogProblem",
                "You're offline and there's no saved list yet. Connect to the internet, then check again."));
        return translated(
            QT_TRANSLATE_NOOP("CatalogProblem",
                "You're offline, so this is the list from %1. Installs and updates need the internet."))
            .arg(Format::when(*listFrom, now));
    }
    return {};
}

} // namespace pallwick
