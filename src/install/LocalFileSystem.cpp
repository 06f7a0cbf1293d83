#include "install/LocalFileSystem.h"

#include "install/LocalFileSystemSupport.h"

#include <QFile>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <random>
#include <system_error>
#include <utility>

namespace pallwick {
namespace localfs {

namespace fs = std::filesystem;

void fail(int error, const char* what, const fs::path& path)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void fail(int error, const char* what, const fs::path& first, const fs::path& second)
{
    throw fs::filesystem_error(what, first, second, std::error_code(error, std::generic_category()));
}

bool readEntries(int folderFd, std::vector<DirectoryEntry>& entries)
{
    // fdopendir takes the descriptor it is given; keep ours.
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    DIR* stream = ::fdopendir(copy);
    if (!stream) {
        const int error = errno;
        ::close(copy);
        errno = error;
        return false;
    }
    ::rewinddir(stream);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        entries.push_back({ std::string(name), entry->d_type });
    }
    const int error = errno;
    ::closedir(stream);
    errno = error;
    return error == 0;
}

bool removeAt(int parentFd, const char* name) noexcept
{
    if (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;

    struct stat parentInfo { };
    struct stat info { };
    if (::fstat(parentFd, &parentInfo) != 0 || ::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISDIR(info.st_mode))
        return false;
    // A file system mounted below (an image that would not detach) is left alone.
    if (info.st_dev != parentInfo.st_dev)
        return false;

    // A folder without owner rights cannot be listed or emptied. Change it
    // through an O_PATH descriptor so a link swapped in meanwhile is never
    // followed.
    if ((info.st_mode & S_IRWXU) != S_IRWXU) {
        FileDescriptor handle(::openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (handle.valid()) {
            const std::string procPath = "/proc/self/fd/" + std::to_string(handle.get());
            ::chmod(procPath.c_str(), (info.st_mode & 07777) | S_IRWXU);
        }
    }

    bool removedAll = true;
    {
        FileDescriptor folder(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid())
            return false;
        std::vector<DirectoryEntry> entries;
        try {
            if (!readEntries(folder.get(), entries))
                removedAll = false;
            for (const DirectoryEntry& entry : entries)
                removedAll = removeAt(folder.get(), entry.name.c_str()) && removedAll;
        } catch (...) { // out of memory while listing: leave the rest
            return false;
        }
    }
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && removedAll;
}

std::string readLinkAt(int folderFd, const char* name, const fs::path& path)
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(folderFd, name, target.data(), target.size());
        if (length < 0)
            fail(errno, "cannot read link", path);
        if (std::size_t(length) < target.size()) {
            target.resize(std::size_t(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

fs::path normalized(const fs::path& path)
{
    std::error_code error;
    fs::path result = fs::absolute(path, error);
    if (error)
        result = path;
    result = result.lexically_normal();
    if (!result.has_filename() && result.has_relative_path())
        result = result.parent_path();
    return result;
}

bool isWithin(const fs::path& path, const fs::path& root)
{
    const fs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

namespace {

[[noreturn]] void failUnsafe(const fs::path& path)
{
    fail(EPERM, "not a private folder of this user", path);
}

// Opens one folder inside `parentFd`, making it (mode 0700) first when asked,
// and checks that it is private to this user.
FileDescriptor openPrivateChild(int parentFd, const fs::path& name, const fs::path& path, bool create)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor folder(::openat(parentFd, name.c_str(), flags));
    if (!folder.valid() && errno == ENOENT && create) {
        if (::mkdirat(parentFd, name.c_str(), S_IRWXU) != 0 && errno != EEXIST)
            fail(errno, "cannot create folder", path);
        folder = FileDescriptor(::openat(parentFd, name.c_str(), flags));
    }
    if (!folder.valid()) {
        // A link or a non-folder where a folder must be.
        if (errno == ELOOP || errno == ENOTDIR)
            failUnsafe(path);
        fail(errno, "cannot open folder", path);
    }
    struct stat info { };
    if (::fstat(folder.get(), &info) != 0)
        fail(errno, "cannot examine folder", path);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        failUnsafe(path);
    return folder;
}

// Makes `folder` and its missing parents with mode 0700.
void makeMissingFolders(const fs::path& folder)
{
    std::vector<fs::path> missing;
    for (fs::path current = folder; current.has_relative_path(); current = current.parent_path()) {
        struct stat info { };
        if (::stat(current.c_str(), &info) == 0)
            break;
        missing.push_back(current);
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        if (::mkdir(made->c_str(), S_IRWXU) != 0 && errno != EEXIST)
            fail(errno, "cannot create folder", *made);
    }
}

} // namespace

FileDescriptor openPrivateFolder(const fs::path& temporaryRoot, const fs::path& folder, bool create)
{
    const fs::path base = temporaryRoot.parent_path();
    const fs::path top = base.parent_path();
    if (!base.has_filename() || !isWithin(folder, temporaryRoot))
        failUnsafe(folder);

    // What lies above the per-user folder is the user's cache folder (or
    // wherever the caller put it); links there may be followed. A fresh home
    // may not have a cache folder yet: it is made private, as is customary.
    FileDescriptor current(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid() && errno == ENOENT && create) {
        makeMissingFolders(top);
        current = FileDescriptor(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!current.valid())
        fail(errno, "cannot open folder", top);

    fs::path path = base;
    current = openPrivateChild(current.get(), base.filename(), path, create);
    for (const fs::path& name : folder.lexically_relative(base)) {
        if (name.empty() || name == ".")
            continue;
        path /= name;
        current = openPrivateChild(current.get(), name, path, create);
    }
    return current;
}

std::string makeFreshFolder(int parentFd, const std::string& prefix, const fs::path& parentPath)
{
    static constexpr std::string_view letters
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int index = 0; index < 6; ++index)
            name += letters[pick(device)];
        if (::mkdirat(parentFd, name.c_str(), S_IRWXU) == 0)
            return name;
        if (errno != EEXIST)
            fail(errno, "cannot create folder", parentPath / name);
    }
    fail(EEXIST, "cannot find a free folder name", parentPath / prefix);
}

} // namespace localfs

using namespace localfs;
namespace fs = std::filesystem;

LocalFileSystem::LocalFileSystem(fs::path temporaryRoot, Renaming rename, std::int64_t copyCeiling)
    : m_temporaryRoot(normalized(temporaryRoot))
    , m_rename(rename ? std::move(rename) : Renaming(systemRename))
    , m_copyCeiling(copyCeiling)
{
}

QByteArray LocalFileSystem::readPrefix(const fs::path& url, std::int64_t count) const
{
    if (count <= 0)
        return {};
    // O_NONBLOCK: a pipe put where the archive should be must not hang the job.
    FileDescriptor file(::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.valid())
        return {};
    QByteArray bytes;
    constexpr std::int64_t chunk = 64 * 1024;
    while (bytes.size() < count) {
        const std::int64_t wanted = std::min(chunk, count - std::int64_t(bytes.size()));
        const qsizetype start = bytes.size();
        bytes.resize(start + qsizetype(wanted));
        const ssize_t got = ::read(file.get(), bytes.data() + start, std::size_t(wanted));
        if (got < 0) {
            if (errno == EINTR) {
                bytes.resize(start);
                continue;
            }
            return {};
        }
        bytes.resize(start + got);
        if (got == 0)
            break;
    }
    return bytes;
}

bool LocalFileSystem::isSymlink(const fs::path& url) const
{
    struct stat info { };
    return ::lstat(url.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool LocalFileSystem::isDirectory(const fs::path& url) const
{
    struct stat info { };
    return ::lstat(url.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool LocalFileSystem::exists(const fs::path& url) const
{
    struct stat info { };
    return ::lstat(url.c_str(), &info) == 0;
}

namespace {

FileDescriptor openFolderNoFollow(const fs::path& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        fail(errno, "cannot open folder", folder);
    return fd;
}

} // namespace

std::vector<FileEntry> LocalFileSystem::walk(const fs::path& root) const
{
    std::vector<fs::path> pending { root };
    std::vector<FileEntry> result;
    while (!pending.empty()) {
        const fs::path folderPath = std::move(pending.back());
        pending.pop_back();
        // Opened without following a final link: a folder swapped for a link
        // after it was examined fails the walk instead of leading outside.
        const FileDescriptor folder = openFolderNoFollow(folderPath);
        std::vector<DirectoryEntry> entries;
        if (!readEntries(folder.get(), entries))
            fail(errno, "cannot list folder", folderPath);
        for (const DirectoryEntry& entry : entries) {
            fs::path url = folderPath / entry.name;
            struct stat info { };
            if (::fstatat(folder.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                fail(errno, "cannot examine item", url);
            if (S_ISDIR(info.st_mode)) {
                result.push_back({ url, FileEntry::directory, {} });
                pending.push_back(std::move(url));
            } else if (S_ISREG(info.st_mode)) {
                result.push_back({ std::move(url), FileEntry::file, {} });
            } else if (S_ISLNK(info.st_mode)) {
                fs::path destination = readLinkAt(folder.get(), entry.name.c_str(), url);
                result.push_back({ std::move(url), FileEntry::symlink, std::move(destination) });
            } else {
                result.push_back({ std::move(url), FileEntry::other, {} });
            }
        }
    }
    return result;
}

std::vector<fs::path> LocalFileSystem::list(const fs::path& folder) const
{
    // Below a private temporary root nobody else can have put anything, except
    // the read-only contents of images we mounted there; so checking the root
    // (before the start-up sweep lists and empties it) vouches for the rest.
    if (isWithin(normalized(folder), m_temporaryRoot))
        openPrivateFolder(m_temporaryRoot, m_temporaryRoot, false);
    const FileDescriptor fd = openFolderNoFollow(folder);
    std::vector<DirectoryEntry> entries;
    if (!readEntries(fd.get(), entries))
        fail(errno, "cannot list folder", folder);
    std::vector<fs::path> paths;
    paths.reserve(entries.size());
    for (const DirectoryEntry& entry : entries)
        paths.push_back(folder / entry.name);
    return paths;
}

bool LocalFileSystem::isWritable(const fs::path& url) const
{
    struct stat info { };
    if (::stat(url.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // Making an entry needs search rights too; a read-only mount answers EROFS.
    return ::faccessat(AT_FDCWD, url.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void LocalFileSystem::createDirectory(const fs::path& url)
{
    const fs::path normal = normalized(url);
    if (isWithin(normal, m_temporaryRoot)) {
        openPrivateFolder(m_temporaryRoot, normal, true);
        return;
    }

    // Find the nearest existing ancestor, then make the rest top-down.
    std::vector<fs::path> missing;
    fs::path current = normal;
    for (;;) {
        struct stat info { };
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                fail(ENOTDIR, "cannot create folder", current);
            break;
        }
        if (errno != ENOENT)
            fail(errno, "cannot create folder", current);
        missing.push_back(current);
        if (!current.has_relative_path())
            break;
        current = current.parent_path();
    }
    // Never writable by group or others, whatever the umask: a copy in a
    // folder others may write into does not count as installed.
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (::mkdir(folder->c_str(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH) != 0) {
            struct stat info { };
            if (errno != EEXIST || ::stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                fail(errno == EEXIST ? ENOTDIR : errno, "cannot create folder", *folder);
        }
    }
}

std::optional<std::int64_t> LocalFileSystem::availableCapacity(const fs::path& at) const
{
    fs::path current = normalized(at);
    struct stat info { };
    // A folder not made yet is measured on the volume that will hold it.
    while (::stat(current.c_str(), &info) != 0 && current.has_relative_path())
        current = current.parent_path();

    struct statvfs volume { };
    if (::statvfs(current.c_str(), &volume) != 0)
        return std::nullopt;
    const unsigned long long blocks = volume.f_bavail;
    const unsigned long long blockSize = volume.f_frsize ? volume.f_frsize : volume.f_bsize;
    constexpr auto largest = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (blockSize != 0 && blocks > largest / blockSize)
        return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(blocks * blockSize);
}

void LocalFileSystem::remove(const fs::path& url) noexcept
{
    try {
        const fs::path normal = normalized(url);
        if (!normal.has_relative_path())
            return; // never "/"
        FileDescriptor parent(::open(normal.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.valid())
            removeAt(parent.get(), normal.filename().c_str());
    } catch (...) { // clean-up never fails
    }
}

void LocalFileSystem::trash(const fs::path& url)
{
    struct stat info { };
    if (::lstat(url.c_str(), &info) != 0)
        fail(errno, "cannot move to the Trash", url);
    const QString name = QFile::decodeName(QByteArray::fromStdString(normalized(url).native()));
    if (QFile::moveToTrash(name))
        return;
    // Qt says only that it failed; name the usual cause when it is the parent
    // folder's rights, else an input/output error.
    const fs::path parent = normalized(url).parent_path();
    int error = EIO;
    if (::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        error = errno;
    fail(error, "cannot move to the Trash", url);
}

} // namespace pallwick
