#pragma once

#include <QStringList>

// Every user-visible text is written in English in the code and goes through
// Qt's translation functions; a translation for the user's language, when one
// is installed beside the program, replaces it.
//
// The locale en_XA (a territory code kept for private use) is reserved for
// the pseudo-translation that the build makes from the template: every text
// longer and accented, for seeing what a longer language would break. It is
// picked as any language is, e.g. LANGUAGE=en_XA.
namespace pallwick::Translations {

// Where translations are looked for: "translations" beside the program (a
// build tree), then share/pallwick/translations of an installed prefix.
QStringList folders();

// Loads "pallwick_<language>.qm" for the user's locale from the first of
// `where` that has one, and Qt's own texts in that language where Qt has
// them. Without one, the English of the code stays. Call once, after the
// application object exists.
void install(const QStringList& where = folders());

} // namespace pallwick::Translations
