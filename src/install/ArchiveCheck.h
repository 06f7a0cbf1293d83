#pragma once

#include <QStringList>

namespace pallwick {

// The check on a zip file's entry names that runs before anything is expanded.
namespace ArchiveCheck {

// Throws InstallError(unsafeContents) when any name is empty, absolute
// ("/…", "~…"), climbs out with "..", names the same path as another entry,
// or lies below an entry that is a file (such as a stored symbolic link).
// A backslash counts as "/", as the expander treats it as a separator.
void check(const QStringList& names);

} // namespace ArchiveCheck

} // namespace pallwick
