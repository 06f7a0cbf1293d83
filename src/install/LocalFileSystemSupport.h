#pragma once

// Helpers shared by the parts of LocalFileSystem; not for use elsewhere.

#include "base/FileDescriptor.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pallwick::localfs {

using pallwick::FileDescriptor;

struct DirectoryEntry {
    std::string name;
    unsigned char type; // d_type: DT_UNKNOWN when the file system does not say
};

[[noreturn]] void fail(int error, const char* what, const std::filesystem::path& path);
[[noreturn]] void fail(
    int error, const char* what, const std::filesystem::path& first, const std::filesystem::path& second);

// The entries of an open folder, "." and ".." left out, in the folder's order.
// Returns false with errno set when reading fails.
bool readEntries(int folderFd, std::vector<DirectoryEntry>& entries);

// The stored text of a link, not resolved.
std::string readLinkAt(int folderFd, const char* name, const std::filesystem::path& path);

// Removes `name` in the folder `parentFd` and everything below it, never
// following a link and never crossing into another mounted file system.
// Gives the owner back the rights a read-only folder withheld. Returns
// false when something could not be removed.
bool removeAt(int parentFd, const char* name) noexcept;

// Lexically normal, absolute, without a trailing separator.
std::filesystem::path normalized(const std::filesystem::path& path);

// True when `path` is `root` or lies below it (both normalized).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root);

// Opens `folder`, at or below `temporaryRoot`. The temporary root's parent,
// the root and every folder down to `folder` must be real folders owned by
// this user that nobody else may write into; missing ones (and a missing
// folder above the parent) are made with mode 0700 when `create` is true. A folder that fails the check fails with EPERM
// before anything is created inside it.
FileDescriptor openPrivateFolder(
    const std::filesystem::path& temporaryRoot, const std::filesystem::path& folder, bool create);

// A new folder with mode 0700 and a random name "<prefix>XXXXXX" inside the
// open folder; returns its name. mkdtemp(3) relative to a descriptor.
std::string makeFreshFolder(int parentFd, const std::string& prefix, const std::filesystem::path& parentPath);

} // namespace pallwick::localfs
