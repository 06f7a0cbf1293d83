#pragma once

#include <QHash>
#include <QString>

#include <filesystem>
#include <optional>

namespace pallwick {

// The freedesktop desktop entry format, as far as the entries this program
// writes need it: the entries of installed apps and the launcher's own
// autostart entry.
namespace desktopEntry {

// The string escapes of values ("\\", a leading "\s").
QString escaped(const QString& value);
QString unescaped(std::string_view value);

// One argument of Exec: quoted, with the characters the quoting reserves and
// the field-code sign escaped, and the string escapes on top.
QString execArgument(const QString& argument);

// The path as text when it can stand in an entry unchanged: UTF-8, no
// control characters.
std::optional<QString> text(const std::filesystem::path& path);

// The keys of the [Desktop Entry] group with their unescaped values (the
// last one where a key repeats); nothing when the file cannot be read or is
// larger than any entry is.
std::optional<QHash<QString, QString>> read(const std::filesystem::path& file);

// A boolean value as the format writes it: "true" and "false".
std::optional<bool> boolean(const QString& value);

// Writes `entry` in one step (a complete new file renamed over the old
// one), making its folder first; false when it could not.
bool write(const std::filesystem::path& file, const QString& entry);

} // namespace desktopEntry
} // namespace pallwick
