#include "workspace/WorkspaceAppFinder.h"

#include "workspace/BundleInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace pallwick {
namespace {

namespace fs = std::filesystem;

// The path with "." and ".." resolved by text and no trailing separator.
std::string standardised(const fs::path& url)
{
    std::string text = url.lexically_normal().native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool isInside(const std::string& path, const fs::path& folder)
{
    const std::string prefix = standardised(folder);
    if (prefix.size() < 2 || prefix.front() != '/')
        return false;
    return path == prefix || (path.starts_with(prefix) && path[prefix.size()] == '/');
}

// A freedesktop trash of a volume: "/.Trash-<uid>/" anywhere in the path.
bool inVolumeTrash(std::string_view path)
{
    constexpr std::string_view marker = "/.Trash-";
    for (std::size_t at = path.find(marker); at != std::string_view::npos; at = path.find(marker, at + 1)) {
        std::size_t end = at + marker.size();
        const std::size_t digitsStart = end;
        while (end < path.size() && std::isdigit(static_cast<unsigned char>(path[end])))
            ++end;
        if (end > digitsStart && end < path.size() && path[end] == '/')
            return true;
    }
    return false;
}

bool isExcluded(const fs::path& url, const WorkspaceAppFinder::Places& places)
{
    const std::string path = standardised(url);
    if (path.find("/.Trash/") != std::string::npos || path.starts_with("/Volumes/")
        || path.starts_with("/private/var/folders/") || inVolumeTrash(path))
        return true;
    return std::any_of(places.notInstallations.begin(), places.notInstallations.end(),
        [&](const fs::path& folder) { return isInside(path, folder); });
}

// Belongs to this user or to root, and nobody else may write into it.
bool isPrivate(const struct stat& info)
{
    return (info.st_uid == ::geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Another user who can write into an Applications folder could plant a copy
// there, or swap one; such a copy is not this user's installation. The copy
// (a real folder, not a link) and every folder above it up to the
// Applications folder holding it, or up to its own folder elsewhere, must be
// private to this user or root.
bool isSafelyPlaced(const fs::path& url, const WorkspaceAppFinder::Places& places)
{
    const fs::path copy = standardised(url);
    fs::path top = copy.parent_path();
    for (const fs::path* folder : { &places.systemApplications, &places.userApplications }) {
        if (!folder->empty() && isInside(copy.native(), *folder) && copy != standardised(*folder))
            top = standardised(*folder);
    }
    struct stat info { };
    for (fs::path current = copy; current != top; current = current.parent_path()) {
        if (::lstat(current.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !isPrivate(info))
            return false;
        if (!current.has_relative_path())
            return false;
    }
    // The Applications folder itself may be reached through a link.
    return ::stat(top.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && isPrivate(info);
}

// The parent folder of the URL as the registry gave it, not standardised.
std::string parentAsGiven(const fs::path& url)
{
    std::string text = url.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text).parent_path().native();
}

} // namespace

WorkspaceAppFinder::WorkspaceAppFinder(Places places)
    : m_places(std::move(places))
{
}

std::optional<InstalledApp> WorkspaceAppFinder::find(const QString& bundleID) const
{
    std::vector<fs::path> urls = applicationURLs(bundleID);
    std::erase_if(urls, [this](const fs::path& url) { return !isSafelyPlaced(url, m_places); });
    const std::optional<fs::path> url = preferred(urls, m_places);
    if (!url)
        return std::nullopt;
    return read(*url, bundleID);
}

std::optional<fs::path> WorkspaceAppFinder::preferred(const std::vector<fs::path>& urls, const Places& places)
{
    std::vector<fs::path> remaining;
    std::copy_if(urls.begin(), urls.end(), std::back_inserter(remaining),
        [&](const fs::path& url) { return !isExcluded(url, places); });
    for (const fs::path* folder : { &places.systemApplications, &places.userApplications }) {
        const auto inFolder = std::find_if(remaining.begin(), remaining.end(),
            [&](const fs::path& url) { return !folder->empty() && parentAsGiven(url) == folder->native(); });
        if (inFolder != remaining.end())
            return *inFolder;
    }
    if (remaining.empty())
        return std::nullopt;
    return remaining.front();
}

std::optional<InstalledApp> WorkspaceAppFinder::read(const fs::path& url, const QString& bundleID)
{
    const std::optional<BundleInfo> info = BundleInfo::read(url);
    if (!info || info->text("CFBundleIdentifier") != bundleID)
        return std::nullopt;
    return InstalledApp { url, bundleID, info->text("CFBundleShortVersionString") };
}

} // namespace pallwick
