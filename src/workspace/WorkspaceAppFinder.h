#pragma once

#include "workspace/InstalledAppFinding.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace pallwick {

// InstalledAppFinding over the application registry: every known copy with
// the identifier, less those that are not real installations, the one in the
// Applications folders preferred, read from its Info.plist.
class WorkspaceAppFinder final : public InstalledAppFinding {
public:
    // What stands in for the system's knowledge of this user's machine.
    struct Places {
        // The user's home folder (HOME).
        std::filesystem::path home;
        // "/Applications" and the user's own "Applications" folder: their top
        // level and one folder down are searched, and a copy right inside
        // them is preferred, in that order.
        std::filesystem::path systemApplications;
        std::filesystem::path userApplications;
        // The folder of the desktop entries written by ApplicationRegistry.
        std::filesystem::path desktopEntries;
        // Folders whose copies are not real installations, beside the fixed
        // rules (".Trash" folders, "/Volumes/", "/private/var/folders/"): the
        // XDG Trash, removable and temporary mounts, temporary folders.
        std::vector<std::filesystem::path> notInstallations;

        // This platform's places for a home folder, an XDG data folder and
        // the program's temporary folders.
        static Places forHome(const std::filesystem::path& home, const std::filesystem::path& dataHome,
            const std::vector<std::filesystem::path>& temporaryFolders);
        // The current user's (HOME, XDG_DATA_HOME), with the given temporary
        // root and the per-user temporary folder that holds it.
        static Places forThisUser(const std::filesystem::path& temporaryRoot);
    };

    explicit WorkspaceAppFinder(Places places);

    // Copies that another user could have planted or could change (in a
    // folder up to the Applications folder that someone else may write into,
    // or owned by someone other than this user or root) are passed over, as
    // copies in the Bin are.
    std::optional<InstalledApp> find(const QString& bundleID) const override;

    // The registry's answer: the bundles in the Applications folders (top
    // level, then one folder down) whose Info.plist names the identifier,
    // then the one the desktop entry names. Copies that no longer exist may
    // be listed.
    std::vector<std::filesystem::path> applicationURLs(const QString& bundleID) const;

    // The copy to report among registered ones; nothing when every one is
    // excluded. Pure.
    static std::optional<std::filesystem::path> preferred(
        const std::vector<std::filesystem::path>& urls, const Places& places);

    // The installed copy at `url` when its Info.plist names `bundleID`; its
    // version is CFBundleShortVersionString as written, when that is text.
    static std::optional<InstalledApp> read(const std::filesystem::path& url, const QString& bundleID);

    const Places& places() const { return m_places; }

private:
    Places m_places;
};

} // namespace pallwick
