/*
 * Picks a folder that only this user can enter. The runtime folder is only inspected and is used
 * as it is or not at all, while the fallback may be created or have its mode tightened. Both must
 * pass isPrivateFolder before they are returned.
 */
#include "base/RuntimeFolder.h"

#include "base/Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pallwick {
namespace {

namespace fs = std::filesystem;

bool isPrivateFolder(const fs::path& folder)
{
    // Mode 0700 passes; 0750 fails because of its group bits.
    struct stat info { };
    // lstat: a link there could lead anywhere.
    return folder.is_absolute() && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Makes `folder` (and its missing parents) with mode 0700; a folder of this
// user's that others may enter is closed to them.
bool makePrivateFolder(const fs::path& folder)
{
    if (!folder.is_absolute())
        return false;
    std::error_code ignored;
    // An error here needs no handling of its own: without the parent, mkdir below fails too.
    fs::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    struct stat info { };
    // An existing entry has to be checked before chmod, which follows links and would otherwise
    // change the mode of a link's target.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(folder.c_str(), S_IRWXU) != 0)
        return false;
    return isPrivateFolder(folder);
}

} // namespace

std::optional<fs::path> privateRuntimeFolder(const fs::path& runtime, const fs::path& fallback)
{
    if (!runtime.empty() && isPrivateFolder(runtime))
        return runtime;
    if (makePrivateFolder(fallback))
        return fallback;
    return std::nullopt;
}

std::optional<fs::path> privateRuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path caches = userCachesDirectory();
    // An empty path is not absolute, so without a cache folder the fallback is refused and the
    // result is nothing.
    return privateRuntimeFolder(runtime ? fs::path(runtime) : fs::path(),
        caches.empty() ? fs::path() : caches / "pallwick-runtime");
}

} // namespace pallwick
