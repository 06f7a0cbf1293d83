/*
 * Derives the search places from the user's environment and answers which bundles carry an
 * identifier, by reading folders afresh on each call and keeping nothing between calls. The order
 * of the answer matters: the system Applications folder comes before the user's, top-level bundles
 * before those one folder down, and the desktop entry's bundle last. Placement and exclusion rules
 * are not applied here, so the list can hold copies that find later drops.
 */
#include "workspace/WorkspaceAppFinder.h"

#include "base/Settings.h"
#include "workspace/ApplicationRegistry.h"
#include "workspace/BundleInfo.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>

namespace pallwick {
namespace {

namespace fs = std::filesystem;

// The real folders right inside `folder` (links are not followed), by name.
std::vector<fs::path> subfolders(const fs::path& folder)
{
    std::vector<fs::path> result;
    std::error_code error;
    // A missing or unreadable folder makes the iterator the end at once, giving an empty list; an
    // error midway keeps the entries gathered so far. Neither throws.
    for (fs::directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code statusError;
        if (fs::is_directory(entry->symlink_status(statusError)) && !statusError)
            result.push_back(entry->path());
    }
    // Directory order is unspecified, and preferred picks the first match, so sorting keeps the
    // choice the same from call to call.
    std::sort(result.begin(), result.end());
    return result;
}

bool names(const fs::path& bundle, const QString& bundleID)
{
    const std::optional<BundleInfo> info = BundleInfo::read(bundle);
    return info && info->text("CFBundleIdentifier") == bundleID;
}

} // namespace

WorkspaceAppFinder::Places WorkspaceAppFinder::Places::forHome(
    const fs::path& home, const fs::path& dataHome, const std::vector<fs::path>& temporaryFolders)
{
    Places places;
    places.home = home;
    places.systemApplications = "/Applications";
    places.userApplications = home / "Applications";
    places.desktopEntries = dataHome / "applications";
    // isInside compares whole folder names: "/mnt" rules out "/mnt/disk/Tally.app" but not
    // "/mnt2/Tally.app".
    places.notInstallations = { dataHome / "Trash", "/media", "/run/media", "/mnt", "/tmp" };
    places.notInstallations.insert(
        places.notInstallations.end(), temporaryFolders.begin(), temporaryFolders.end());
    return places;
}

WorkspaceAppFinder::Places WorkspaceAppFinder::Places::forThisUser(const fs::path& temporaryRoot)
{
    const fs::path home = QDir::homePath().toStdString();
    const fs::path dataHome
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    std::vector<fs::path> temporaryFolders { QDir::tempPath().toStdString(), userTemporaryDirectory() };
    if (!temporaryRoot.empty())
        temporaryFolders.push_back(temporaryRoot);
    return forHome(home, dataHome, temporaryFolders);
}

std::vector<fs::path> WorkspaceAppFinder::applicationURLs(const QString& bundleID) const
{
    std::vector<fs::path> urls;
    const auto add = [&](const fs::path& url) {
        if (std::find(urls.begin(), urls.end(), url) == urls.end())
            urls.push_back(url);
    };
    for (const fs::path* root : { &m_places.systemApplications, &m_places.userApplications }) {
        if (root->empty())
            continue;
        // Held back so that every top-level match of this root is listed first: Z.app comes before
        // Dev/A.app. A folder with a bundle name is never searched inside, even when its
        // identifier differs.
        std::vector<fs::path> below;
        for (const fs::path& folder : subfolders(*root)) {
            // Hidden folders are never installations; the install engine
            // stages copies in one when the temporary root is on another disk.
            if (folder.filename().string().starts_with('.'))
                continue;
            if (!isBundleName(folder))
                below.push_back(folder);
            else if (names(folder, bundleID))
                add(folder);
        }
        for (const fs::path& folder : below) {
            for (const fs::path& bundle : subfolders(folder)) {
                if (isBundleName(bundle) && names(bundle, bundleID))
                    add(bundle);
            }
        }
    }
    // Often a bundle the scan has already found, which add then skips; otherwise it is the way a
    // copy outside both Applications folders gets listed.
    if (std::optional<fs::path> registered
        = ApplicationRegistry(m_places.desktopEntries).registeredBundle(bundleID))
        add(*registered);
    return urls;
}

} // namespace pallwick
