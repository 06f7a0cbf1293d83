/*
 * Scans the feed once, dropping unreadable, old, skipped or unsupported releases, and keeps a
 * pointer to the highest version left, which is copied out at the end.
 */
#include "selfupdate/ReleaseChoice.h"

#include "catalog/Version.h"

namespace pallwick {

std::optional<UpdateRelease> ReleaseChoice::choose(const std::vector<UpdateRelease>& releases) const
{
    const std::optional<Version> running = Version::parse(runningVersion);
    if (!running)
        return std::nullopt;
    // A skipped version that cannot be read skips nothing.
    const std::optional<Version> skipped
        = skippedVersion && !userInitiated ? Version::parse(*skippedVersion) : std::nullopt;

    const UpdateRelease* best = nullptr;
    std::optional<Version> bestVersion;
    for (const UpdateRelease& release : releases) {
        const std::optional<Version> version = Version::parse(release.version);
        // With 1.2 running and 1.4 skipped, a scheduled check drops 1.1, 1.2, 1.3 and 1.4 and lets
        // 1.5 through; a user's check also lets 1.3 and 1.4 through.
        if (!version || *version <= *running || (skipped && *version <= *skipped))
            continue;
        const std::optional<QString> minimum
            = release.minimumSystem.isEmpty() ? std::nullopt : std::optional(release.minimumSystem);
        if (!meetsMinimumSystem(systemVersion, minimum))
            continue;
        if (!bestVersion || *version > *bestVersion) {
            best = &release;
            bestVersion = version;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace pallwick
