#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace pallwick {

// Where registered app bundles are recorded: this platform's stand-in for
// the system's application registry is one freedesktop desktop entry per
// bundle identifier in the user's applications folder, so the desktop lists
// the app and the installed-app finder knows where it was put.
//
// The entry of identifier ID is the file "pallwick-ID.desktop":
//
//   [Desktop Entry]
//   Type=Application
//   Version=1.5
//   Name=<CFBundleDisplayName, else CFBundleName, else the folder name less ".app">
//   Exec="<bundle>/Contents/MacOS/<CFBundleExecutable>"
//   TryExec=<bundle>/Contents/MacOS/<CFBundleExecutable>
//   Path=<bundle>/Contents/MacOS
//   X-Pallwick-Bundle=<bundle>
//   X-Pallwick-BundleIdentifier=<ID>
//
// Values carry the desktop entry escapes and Exec quotes its one argument.
// TryExec lets the desktop hide the entry once the bundle is gone. A later
// registration of the same identifier replaces the entry. Identifiers are
// limited to the bundle identifier alphabet (letters, digits, "-" and ".") so
// that one names a file in the folder and nothing else.
class ApplicationRegistry {
public:
    explicit ApplicationRegistry(std::filesystem::path folder);
    // $XDG_DATA_HOME/applications; ~/.local/share/applications by default.
    static ApplicationRegistry forThisUser();

    const std::filesystem::path& folder() const { return m_folder; }

    // Writes the bundle's entry in one step (a complete new file renamed over
    // the old one). False, with nothing changed, when the bundle's path is not
    // absolute or has control characters or bytes that are not UTF-8, when its
    // Info.plist lacks a usable identifier or executable name, or when the
    // entry cannot be written. Never throws.
    bool registerApplication(const std::filesystem::path& bundle) const noexcept;

    // The bundle last registered with this identifier; nothing when there is
    // no readable entry naming it. The bundle may since have gone.
    std::optional<std::filesystem::path> registeredBundle(const QString& bundleID) const noexcept;

    // "pallwick-ID.desktop"; nothing for an identifier outside the alphabet.
    static std::optional<std::string> entryName(const QString& bundleID);

private:
    std::filesystem::path m_folder;
};

// Registers a bundle just placed, in the current user's registry.
bool registerApplication(const std::filesystem::path& bundle) noexcept;

} // namespace pallwick
