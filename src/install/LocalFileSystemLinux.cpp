// The parts of LocalFileSystem that rest on Linux-only calls: renameat2,
// copy_file_range, statx mount identifiers and syncfs.

#include "install/LocalFileSystem.h"

#include "install/LocalFileSystemSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pallwick {

using namespace localfs;
namespace fs = std::filesystem;

namespace {

// Staging folders made off the temporary root's file system; the random
// part is as long as makeFreshFolder makes it.
constexpr std::string_view hiddenStagingPrefix = ".pallwick-staging-";
constexpr std::size_t hiddenStagingLength = hiddenStagingPrefix.size() + 6;

// The hidden staging folders in an open folder: real folders with this
// program's name pattern, links and files left alone.
std::vector<std::string> stagingNames(int folderFd)
{
    std::vector<DirectoryEntry> entries;
    std::vector<std::string> names;
    if (!readEntries(folderFd, entries))
        return names;
    for (const DirectoryEntry& entry : entries) {
        if (entry.name.size() != hiddenStagingLength || !entry.name.starts_with(hiddenStagingPrefix))
            continue;
        struct stat info { };
        if (::fstatat(folderFd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
            names.push_back(entry.name);
    }
    return names;
}

// Only the permission bits travel, less write rights for group and others:
// set-user-ID, set-group-ID and sticky bits of a downloaded bundle are
// dropped, and an archive saying 0777 must not leave an installed executable
// that any local user can replace.
constexpr mode_t keptModeBits = 0755;

bool lacksFlagSupport(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Best effort: makes a finished rename durable. A failure here does not undo
// the rename, so it is not reported as one.
void syncFolder(const fs::path& folder) noexcept
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

// The bytes one copy may still write.
struct Allowance {
    std::int64_t left;

    // Never asks for more than one byte past what is left, so passing the
    // ceiling shows after the call that passes it.
    std::size_t request(std::size_t wanted) const
    {
        return std::size_t(std::min<std::int64_t>(std::int64_t(wanted), left + 1));
    }

    void spend(std::int64_t bytes, const fs::path& destination)
    {
        left -= bytes;
        if (left < 0)
            fail(EFBIG, "the copy is larger than any app", destination);
    }
};

void copyData(int in, int out, const fs::path& source, const fs::path& destination, Allowance& allowance)
{
    // In-kernel copying first; file systems that cannot (FUSE to ext4, older
    // kernels) fall back to a plain loop from wherever it stopped.
    bool inKernel = true;
    std::vector<char> buffer;
    for (;;) {
        if (inKernel) {
            const ssize_t copied
                = ::copy_file_range(in, nullptr, out, nullptr, allowance.request(std::size_t(1) << 30), 0);
            if (copied > 0) {
                allowance.spend(copied, destination);
                continue;
            }
            if (copied == 0)
                return;
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || lacksFlagSupport(errno) || errno == EPERM || errno == ETXTBSY) {
                inKernel = false;
                buffer.resize(256 * 1024);
                continue;
            }
            fail(errno, "cannot copy file", source, destination);
        }
        const ssize_t got = ::read(in, buffer.data(), allowance.request(buffer.size()));
        if (got == 0)
            return;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "cannot read file", source);
        }
        allowance.spend(got, destination);
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, buffer.data() + written, std::size_t(got - written));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno, "cannot write file", destination);
            }
            written += put;
        }
    }
}

struct Item {
    int parentFd;
    const char* name;
    const fs::path& path;
};

void copyItem(const Item& from, const Item& to, unsigned char knownType, Allowance& allowance);

void copyFile(FileDescriptor in, const struct stat& info, const Item& from, const Item& to, Allowance& allowance)
{
    FileDescriptor out(::openat(
        to.parentFd, to.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!out.valid())
        fail(errno, "cannot create file", to.path);
    copyData(in.get(), out.get(), from.path, to.path, allowance);
    if (::fchmod(out.get(), info.st_mode & keptModeBits) != 0)
        fail(errno, "cannot set file mode", to.path);
    const timespec times[2] = { info.st_atim, info.st_mtim };
    ::futimens(out.get(), times);
    // Write-back errors of network file systems show up at close.
    if (::close(out.release()) != 0 && errno != EINTR)
        fail(errno, "cannot write file", to.path);
}

void copyFolder(const struct stat& info, const Item& from, const Item& to, Allowance& allowance)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor source(::openat(from.parentFd, from.name, flags));
    if (!source.valid())
        fail(errno, "cannot open folder", from.path);
    // Owner-only until filled, so a read-only source folder can still be copied into.
    if (::mkdirat(to.parentFd, to.name, S_IRWXU) != 0)
        fail(errno, "cannot create folder", to.path);
    FileDescriptor destination(::openat(to.parentFd, to.name, flags));
    if (!destination.valid())
        fail(errno, "cannot open folder", to.path);

    std::vector<DirectoryEntry> entries;
    if (!readEntries(source.get(), entries))
        fail(errno, "cannot list folder", from.path);
    for (const DirectoryEntry& entry : entries) {
        const fs::path fromPath = from.path / entry.name;
        const fs::path toPath = to.path / entry.name;
        copyItem({ source.get(), entry.name.c_str(), fromPath },
            { destination.get(), entry.name.c_str(), toPath }, entry.type, allowance);
    }

    if (::fchmod(destination.get(), info.st_mode & keptModeBits) != 0)
        fail(errno, "cannot set folder mode", to.path);
    // Last, so filling the folder does not change its times again.
    const timespec times[2] = { info.st_atim, info.st_mtim };
    ::futimens(destination.get(), times);
}

void copyItem(const Item& from, const Item& to, unsigned char knownType, Allowance& allowance)
{
    struct stat info { };
    FileDescriptor file;
    if (knownType == DT_REG) {
        // One open and fstat instead of a stat and an open; O_NONBLOCK keeps a
        // pipe swapped in meanwhile from hanging the copy.
        file = FileDescriptor(
            ::openat(from.parentFd, from.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!file.valid() || ::fstat(file.get(), &info) != 0)
            fail(errno, "cannot open file", from.path);
    } else if (::fstatat(from.parentFd, from.name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        fail(errno, "cannot examine item", from.path);
    }

    if (S_ISREG(info.st_mode)) {
        if (!file.valid()) {
            file = FileDescriptor(::openat(
                from.parentFd, from.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat opened { };
            if (!file.valid() || ::fstat(file.get(), &opened) != 0)
                fail(errno, "cannot open file", from.path);
            if (!S_ISREG(opened.st_mode))
                fail(ENOTSUP, "cannot copy a special file", from.path);
        }
        copyFile(std::move(file), info, from, to, allowance);
    } else if (S_ISDIR(info.st_mode)) {
        copyFolder(info, from, to, allowance);
    } else if (S_ISLNK(info.st_mode)) {
        const std::string target = readLinkAt(from.parentFd, from.name, from.path);
        if (::symlinkat(target.c_str(), to.parentFd, to.name) != 0)
            fail(errno, "cannot create link", to.path);
        const timespec times[2] = { info.st_atim, info.st_mtim };
        ::utimensat(to.parentFd, to.name, times, AT_SYMLINK_NOFOLLOW);
    } else {
        // Devices, pipes and sockets have no place in an app bundle.
        fail(ENOTSUP, "cannot copy a special file", from.path);
    }
}

FileDescriptor openParent(const fs::path& path)
{
    FileDescriptor fd(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        fail(errno, "cannot open folder", path.parent_path());
    return fd;
}

struct VolumeIdentity {
    dev_t device;
    std::optional<std::uint64_t> mount;
    friend bool operator==(const VolumeIdentity&, const VolumeIdentity&) = default;
};

// Device and mount: a bind mount shares the device yet a rename across it fails with EXDEV.
VolumeIdentity volumeOf(int dirFd, const char* path, int flags, const fs::path& shown)
{
    struct statx info { };
    if (::statx(dirFd, path, flags, STATX_BASIC_STATS | STATX_MNT_ID, &info) != 0)
        fail(errno, "cannot examine folder", shown);
    if (!S_ISDIR(info.stx_mode))
        fail(ENOTDIR, "cannot examine folder", shown);
    VolumeIdentity identity { makedev(info.stx_dev_major, info.stx_dev_minor), std::nullopt };
    if (info.stx_mask & STATX_MNT_ID)
        identity.mount = info.stx_mnt_id;
    return identity;
}

} // namespace

int LocalFileSystem::systemRename(const fs::path& from, const fs::path& to, unsigned int flags)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

fs::path LocalFileSystem::stagingDirectory(const fs::path& near)
{
    const fs::path folder = normalized(near);
    VolumeIdentity nearVolume = volumeOf(AT_FDCWD, folder.c_str(), 0, folder);
    const FileDescriptor root = openPrivateFolder(m_temporaryRoot, m_temporaryRoot, true);
    VolumeIdentity rootVolume = volumeOf(root.get(), "", AT_EMPTY_PATH, m_temporaryRoot);
    if (!nearVolume.mount || !rootVolume.mount)
        nearVolume.mount = rootVolume.mount = std::nullopt;

    // Under the temporary root, the start-up sweep clears what a crash left.
    if (nearVolume == rootVolume)
        return m_temporaryRoot / makeFreshFolder(root.get(), "staging-", m_temporaryRoot);

    FileDescriptor nearFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!nearFd.valid())
        fail(errno, "cannot open folder", folder);
    return folder / makeFreshFolder(nearFd.get(), std::string(hiddenStagingPrefix), folder);
}

void LocalFileSystem::removeStaleStaging(const fs::path& near) noexcept
{
    try {
        const fs::path folder = normalized(near);
        FileDescriptor nearFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!nearFd.valid())
            return;
        for (const std::string& name : stagingNames(nearFd.get()))
            removeAt(nearFd.get(), name.c_str());
    } catch (...) { // clean-up never fails
    }
}

void LocalFileSystem::copy(const fs::path& source, const fs::path& to)
{
    const fs::path from = normalized(source);
    const fs::path destination = normalized(to);
    if (!from.has_relative_path() || !destination.has_relative_path())
        fail(EINVAL, "cannot copy", source, to);
    if (isWithin(destination, from))
        fail(EINVAL, "cannot copy a folder into itself", source, to);
    struct stat info { };
    if (::lstat(destination.c_str(), &info) == 0)
        fail(EEXIST, "cannot copy", source, to);

    const FileDescriptor fromParent = openParent(from);
    const FileDescriptor toParent = openParent(destination);
    const std::string fromName = from.filename().native();
    const std::string toName = destination.filename().native();
    Allowance allowance { m_copyCeiling };
    try {
        copyItem({ fromParent.get(), fromName.c_str(), from },
            { toParent.get(), toName.c_str(), destination }, DT_UNKNOWN, allowance);
    } catch (...) {
        // No half copy stays behind.
        removeAt(toParent.get(), toName.c_str());
        throw;
    }
}

void LocalFileSystem::move(const fs::path& source, const fs::path& to)
{
    int error = m_rename(source, to, RENAME_NOREPLACE);
    if (lacksFlagSupport(error)) {
        if (exists(to))
            fail(EEXIST, "cannot move", source, to);
        error = m_rename(source, to, 0);
    }
    if (error == EXDEV) {
        copy(source, to);
        remove(source);
        error = 0;
    }
    if (error != 0)
        fail(error, "cannot move", source, to);
    syncFolder(normalized(to).parent_path());
}

void LocalFileSystem::replaceItem(const fs::path& original, const fs::path& replacement)
{
    const int error = m_rename(replacement, original, RENAME_EXCHANGE);
    if (error == 0) {
        syncFolder(normalized(original).parent_path());
        remove(replacement); // now the old item
        return;
    }
    if (!lacksFlagSupport(error))
        fail(error, "cannot replace item", original, replacement);

    // No exchange on this file system: rename the old item aside into the
    // replacement's folder (private, same volume), then the new one in. The
    // original's path is empty only between the two renames.
    if (!exists(original))
        fail(ENOENT, "cannot replace item", original, replacement);
    const fs::path folder = normalized(replacement).parent_path();
    const std::string base = "." + normalized(original).filename().native() + ".replaced";
    fs::path aside = folder / base;
    for (int suffix = 1; exists(aside); ++suffix)
        aside = folder / (base + "-" + std::to_string(suffix));

    if (const int asideError = m_rename(original, aside, 0); asideError != 0)
        fail(asideError, "cannot replace item", original, replacement);
    if (const int inError = m_rename(replacement, original, 0); inError != 0) {
        m_rename(aside, original, 0);
        fail(inError, "cannot replace item", original, replacement);
    }
    syncFolder(normalized(original).parent_path());
    remove(aside);
}

void LocalFileSystem::replaceItemKeeping(const fs::path& original, const fs::path& replacement, const fs::path& keepAt)
{
    if (exists(keepAt))
        fail(EEXIST, "cannot keep the replaced item", original, keepAt);
    const int error = m_rename(replacement, original, RENAME_EXCHANGE);
    if (error == 0) {
        // The old item now sits where the replacement was.
        if (const int keepError = m_rename(replacement, keepAt, 0); keepError != 0) {
            m_rename(replacement, original, RENAME_EXCHANGE);
            fail(keepError, "cannot keep the replaced item", original, keepAt);
        }
        syncFolder(normalized(original).parent_path());
        syncFolder(normalized(replacement).parent_path());
        return;
    }
    if (!lacksFlagSupport(error))
        fail(error, "cannot replace item", original, replacement);

    // No exchange on this file system: the original's path is empty only
    // between the two renames.
    if (!exists(original))
        fail(ENOENT, "cannot replace item", original, replacement);
    if (const int asideError = m_rename(original, keepAt, 0); asideError != 0)
        fail(asideError, "cannot replace item", original, replacement);
    if (const int inError = m_rename(replacement, original, 0); inError != 0) {
        m_rename(keepAt, original, 0);
        fail(inError, "cannot replace item", original, replacement);
    }
    syncFolder(normalized(original).parent_path());
}

void LocalFileSystem::sync(const fs::path& url)
{
    // One syncfs covers every file, link and folder of the tree, where
    // fsyncing thousands of files one by one would commit the journal each time.
    FileDescriptor fd(::open(url.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid() && errno == ELOOP)
        fd = openParent(normalized(url));
    if (!fd.valid())
        fail(errno, "cannot sync", url);
    if (::syncfs(fd.get()) != 0)
        fail(errno, "cannot sync", url);
}

} // namespace pallwick
