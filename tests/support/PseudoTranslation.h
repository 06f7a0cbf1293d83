#pragma once

// For view tests that look at the views with texts longer than English: the
// test program asks for the pseudo-translation's locale before its
// application starts, and installs it the way the program installs any.

#include "base/Translations.h"

#include <QByteArray>
#include <QString>

namespace pallwick::test {

// Before main, so before the application reads the user's languages.
inline const bool pseudoLocaleAsked = qputenv("LANGUAGE", "en_XA");

// Call after the application object exists; once is enough.
inline void usePseudoTranslation()
{
    static const bool installed = [] {
        Translations::install({ QStringLiteral(PALLWICK_TRANSLATIONS_DIR) });
        return true;
    }();
    (void)installed;
}

} // namespace pallwick::test
