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
//   Icon=pallwick-ID                (only with an icon, below)
//   X-Pallwick-Bundle=<bundle>
//   X-Pallwick-BundleIdentifier=<ID>
//
// The icon is the bundle's own (CFBundleIconFile), else the catalog's for
// the app, decoded with the bounded decoding of icons and written as a PNG
// into the user's hicolor icon theme: icons/hicolor/<S>x<S>/apps/pallwick-ID.png,
// S the largest of the theme's sizes the picture fills (256 at most).
//
// Values carry the desktop entry escapes and Exec quotes its one argument.
// TryExec lets the desktop hide the entry once the bundle is gone. A later
// registration of the same identifier replaces the entry. Identifiers are
// limited to the bundle identifier alphabet (letters, digits, "-" and ".") so
// that one names a file in the folder and nothing else.
class ApplicationRegistry {
public:
    // `icons` is the folder of icon themes; empty: entries carry no icon.
    explicit ApplicationRegistry(std::filesystem::path folder, std::filesystem::path icons = {});
    // $XDG_DATA_HOME/applications and $XDG_DATA_HOME/icons; below
    // ~/.local/share by default.
    static ApplicationRegistry forThisUser();

    const std::filesystem::path& folder() const { return m_folder; }
    const std::filesystem::path& icons() const { return m_icons; }

    // Writes the bundle's entry in one step (a complete new file renamed over
    // the old one). False, with nothing changed, when the bundle's path is not
    // absolute or has control characters or bytes that are not UTF-8, when its
    // Info.plist lacks a usable identifier or executable name, or when the
    // entry cannot be written. Never throws. `catalogIcon` is a file holding
    // the catalog's icon for the app (PNG or JPEG), used when the bundle has
    // none of its own; an icon that cannot be had leaves the entry without
    // one, and takes away the one an earlier registration wrote.
    bool registerApplication(const std::filesystem::path& bundle,
        const std::optional<std::filesystem::path>& catalogIcon = std::nullopt) const noexcept;

    // Takes away the entry of this identifier and its icon, when the entry
    // names `bundle` (the copy that went); an entry naming another copy
    // stays. False when something stayed that should have gone.
    bool unregisterApplication(const QString& bundleID, const std::filesystem::path& bundle) const noexcept;

    // The bundle last registered with this identifier; nothing when there is
    // no readable entry naming it. The bundle may since have gone.
    std::optional<std::filesystem::path> registeredBundle(const QString& bundleID) const noexcept;

    // "pallwick-ID.desktop"; nothing for an identifier outside the alphabet.
    static std::optional<std::string> entryName(const QString& bundleID);
    // Where the entry's icon is, at the size it was written; nothing when
    // there is none.
    std::optional<std::filesystem::path> iconFile(const QString& bundleID) const;

private:
    bool writeIcon(const QString& name, const std::filesystem::path& bundle,
        const std::optional<std::filesystem::path>& catalogIcon) const;
    bool removeIcons(const QString& name) const;

    std::filesystem::path m_folder;
    std::filesystem::path m_icons;
};

// Registers a bundle just placed, in the current user's registry.
bool registerApplication(const std::filesystem::path& bundle,
    const std::optional<std::filesystem::path>& catalogIcon = std::nullopt) noexcept;
// Takes away the entry and icon of a copy that went to the Bin, in the
// current user's registry.
bool unregisterApplication(const QString& bundleID, const std::filesystem::path& bundle) noexcept;

} // namespace pallwick
