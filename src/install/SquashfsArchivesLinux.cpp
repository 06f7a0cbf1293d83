#include "install/SquashfsArchivesLinux.h"

#include "install/MountTableLinux.h"
#include "install/ShellError.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace pallwick {
namespace {

// unzip's exit status for "the disk is (or was) full during extraction".
constexpr int unzipDiskFull = 50;

QString text(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString text(const std::filesystem::path& path)
{
    return text(path.native());
}

// Absolute and without ".", ".." or a trailing "/", as the kernel lists
// mount points. Lexical only: looking at a hung mount point would block.
std::string normalized(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path, error);
    std::string result = absolute.lexically_normal().native();
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

// libfuse splits -o at commas and unescapes backslashes; escaped, an image
// path can never add options of its own.
QString escapedOptionValue(const std::string& value)
{
    std::string escaped;
    for (char c : value) {
        if (c == ',' || c == '\\')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return text(escaped);
}

bool isFuse(const std::string& type)
{
    return type == "fuse" || type.starts_with("fuse.");
}

// unzip and zipinfo read the archive name as a wildcard pattern (a name
// holding [1] opens the file named with 1), so such names are never handed over.
void refuseWildcards(const std::filesystem::path& zip)
{
    if (zip.filename().native().find_first_of("*?[") != std::string::npos)
        throw std::system_error(
            EINVAL, std::generic_category(), "zip file name holds a wildcard character: " + zip.native());
}

// What an unprivileged process may still write where `folder` lies.
std::optional<std::int64_t> availableBytes(const std::filesystem::path& folder)
{
    struct statvfs volume { };
    if (::statvfs(folder.c_str(), &volume) != 0)
        return std::nullopt;
    const std::uint64_t blockSize = volume.f_frsize ? volume.f_frsize : volume.f_bsize;
    constexpr std::uint64_t largest = std::uint64_t(INT64_MAX);
    if (blockSize != 0 && std::uint64_t(volume.f_bavail) > largest / blockSize)
        return INT64_MAX;
    return std::int64_t(std::uint64_t(volume.f_bavail) * blockSize);
}

void removeFolder(const std::filesystem::path& folder)
{
    ::rmdir(folder.c_str());
}

// Leaves the modes a copy of the bundle would have: set-user-ID, set-group-ID
// and sticky bits and write rights for group and others go, so an archive
// saying 0777 or 4755 cannot leave an app that others may replace. Links are
// not followed; nothing else can reach the private folder meanwhile.
void tightenModes(const std::filesystem::path& folder)
{
    constexpr mode_t dropped = S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH;
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(folder, error);
    for (; !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        struct stat status { };
        if (::lstat(entry->path().c_str(), &status) != 0 || S_ISLNK(status.st_mode))
            continue;
        if ((status.st_mode & dropped) != 0 && ::chmod(entry->path().c_str(), status.st_mode & 0755) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot set the mode of " + entry->path().native());
    }
    if (error)
        throw std::system_error(error, "cannot walk " + folder.native());
}

} // namespace

SquashfsArchives::SquashfsArchives()
    : SquashfsArchives(Tools{}, Hooks{})
{
}

SquashfsArchives::SquashfsArchives(Tools tools, Hooks hooks)
    : SystemArchives(std::move(hooks))
    , m_tools(std::move(tools))
{
}

Mount SquashfsArchives::attach(const std::filesystem::path& image, const std::filesystem::path& mountRoot)
{
    // The kernel lists mount points with links resolved; so is the folder.
    const std::filesystem::path root = std::filesystem::canonical(mountRoot);
    std::string pattern = (root / (std::string(mountFolderPrefix) + "XXXXXX")).native();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(
            errno, std::generic_category(), "couldn't make a mount folder in " + root.native());
    const std::filesystem::path point = pattern;
    const std::string imageName = normalized(image);
    // Anything left attached by a failed attempt is found by image and detached.
    const Mount byRoot{.point = mountRoot, .device = std::nullopt, .image = image};

    const QStringList arguments{QStringLiteral("-o"),
        QStringLiteral("ro,fsname=") + escapedOptionValue(imageName), text(imageName), text(point)};
    Shell::Result result;
    try {
        result = Shell::run(m_tools.squashfuse, arguments, limits().attach);
    } catch (const ShellError&) {
        // Stopped at its time limit, perhaps after it had mounted.
        SystemArchives::detach(byRoot);
        removeFolder(point);
        throw;
    } catch (...) {
        removeFolder(point);
        throw;
    }
    if (result.status != 0) {
        removeFolder(point);
        throw ShellError(ShellError::failed, result.status);
    }

    bool landed = false;
    if (const auto entries = MountTable::read(m_tools.mountTable)) {
        for (const MountTable::Entry& entry : *entries) {
            if (isFuse(entry.type) && entry.source == imageName && entry.point == point.native())
                landed = true;
        }
    }
    if (!landed) {
        SystemArchives::detach(byRoot);
        removeFolder(point);
        throw ShellError(ShellError::unexpectedOutput);
    }
    return Mount{.point = point, .device = std::nullopt, .image = image};
}

bool SquashfsArchives::detach(const Mount& mount) noexcept
{
    const bool gone = SystemArchives::detach(mount);
    try {
        // hdiutil takes its random mount folders away with the image; so do we.
        if (gone && mount.point.filename().native().starts_with(mountFolderPrefix))
            removeFolder(mount.point);
    } catch (...) {
    }
    return gone;
}

SystemArchives::Lookup SquashfsArchives::lookup(const Mount& mount) const
{
    const auto entries = MountTable::read(m_tools.mountTable);
    if (!entries)
        return Lookup{.kind = Lookup::unreadable, .device = {}};
    const std::string point = normalized(mount.point);
    const std::optional<std::string> image
        = mount.image ? std::optional(normalized(*mount.image)) : std::nullopt;
    for (const MountTable::Entry& entry : *entries) {
        // Only FUSE mounts: as root, fusermount3 would unmount anything it is named.
        if (!isFuse(entry.type))
            continue;
        if ((image && entry.source == *image) || entry.point == point)
            return Lookup{.kind = Lookup::attached, .device = text(entry.point)};
    }
    return Lookup{.kind = Lookup::notAttached, .device = {}};
}

std::optional<QString> SquashfsArchives::target(const Mount& mount)
{
    const Lookup found = lookup(mount);
    switch (found.kind) {
    case Lookup::attached:
        return found.device;
    case Lookup::notAttached:
        return std::nullopt;
    case Lookup::unreadable:
        break;
    }
    return text(mount.point);
}

Shell::Result SquashfsArchives::detachTarget(const QString& target, bool force)
{
    const QStringList arguments = force ? QStringList{QStringLiteral("-u"), QStringLiteral("-z"), target}
                                        : QStringList{QStringLiteral("-u"), target};
    return Shell::run(m_tools.fusermount, arguments, limits().detach);
}

QStringList SquashfsArchives::listZip(const std::filesystem::path& zip)
{
    refuseWildcards(zip);
    const Shell::Result result
        = Shell::run(m_tools.zipinfo, {QStringLiteral("-1"), text(normalized(zip))}, limits().listZip);
    if (result.status != 0)
        throw ShellError(ShellError::failed, result.status);
    return zipNames(result.output);
}

void SquashfsArchives::unzip(const std::filesystem::path& zip, const std::filesystem::path& destination)
{
    refuseWildcards(zip);
    const Shell::Result stated
        = Shell::run(m_tools.zipinfo, {QStringLiteral("-t"), text(normalized(zip))}, limits().listZip);
    const std::optional<ZipTotals> totals = zipTotals(stated.output);
    if (!totals) {
        if (stated.status != 0)
            throw ShellError(ShellError::failed, stated.status);
        throw ShellError(ShellError::unexpectedOutput);
    }
    checkZipTotals(*totals, availableBytes(destination));

    // -qq: no listing; -n: never overwrite, never ask. Without -: and -^,
    // unzip strips leading "/" and "../" and control characters itself.
    const QStringList arguments{QStringLiteral("-qq"), QStringLiteral("-n"), text(normalized(zip)),
        QStringLiteral("-d"), text(normalized(destination))};
    const Shell::Result result = runExpansion(m_tools.unzip, arguments, destination);
    if (result.status == 0) {
        tightenModes(destination);
        return;
    }
    // unzip says "write error (disk full?)" or passes on strerror's "No space left on device".
    const QString errors = QString::fromUtf8(result.errorOutput);
    if (result.status == unzipDiskFull || errors.contains(QLatin1String("no space"), Qt::CaseInsensitive)
        || errors.contains(QLatin1String("disk full"), Qt::CaseInsensitive))
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
    throw ShellError(ShellError::failed, result.status);
}

} // namespace pallwick
