#pragma once

#include <QStringList>

// Every user-visible text is written in English in the code and goes through
// Qt's translation functions; a translation for the user's language, when one
// is installed beside the program, replaces it.
namespace pallwick::Translations {

// Where translations are looked for: "translations" beside the program (a
// build tree), then share/pallwick/translations of an installed prefix.
QStringList folders();

// Loads "pallwick_<language>.qm" for the user's locale from the first folder
// that has one, and Qt's own texts in that language where Qt has them.
// Without one, the English of the code stays. Call once, after the
// application object exists.
void install();

} // namespace pallwick::Translations
