#pragma once

#include "install/FileEntry.h"

#include <QByteArray>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace pallwick {

// Every disk access of the install engine, so its decisions can be exercised
// against a fake. All calls block the calling (job) thread. Failures are
// std::system_error / std::filesystem::filesystem_error carrying the errno;
// the predicates and the clean-up calls never throw.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // At most `count` bytes from the start of the file; empty when it cannot
    // be opened or read.
    virtual QByteArray readPrefix(const std::filesystem::path& url, std::int64_t count) const = 0;

    // A new, empty, private folder on the same file system as `near`, so that
    // an item staged in it can be renamed or swapped into `near` atomically.
    virtual std::filesystem::path stagingDirectory(const std::filesystem::path& near) = 0;

    // Removes staging folders that runs killed midway left beside `near`,
    // where stagingDirectory made them outside the temporary root. For the
    // start-up sweep only, before any run. Nothing to do where staging
    // folders always live in the temporary root.
    virtual void removeStaleStaging(const std::filesystem::path& near) noexcept { (void)near; }

    // Examine the item itself, never what a final link points to. False when
    // the item is missing or cannot be examined; a link to a folder is a
    // symlink and not a directory.
    virtual bool isSymlink(const std::filesystem::path& url) const = 0;
    virtual bool isDirectory(const std::filesystem::path& url) const = 0;

    // Every entry below `root`, at every depth. Links are listed as links and
    // never descended into.
    virtual std::vector<FileEntry> walk(const std::filesystem::path& root) const = 0;

    // True when `url` is an existing folder the process may create items in;
    // false for a file, a missing path or anything that cannot be examined.
    virtual bool isWritable(const std::filesystem::path& url) const = 0;

    // Creates the folder and any missing parents; an existing folder is fine.
    virtual void createDirectory(const std::filesystem::path& url) = 0;

    // Bytes an unprivileged process may still write on the volume of `at`,
    // measured at its nearest existing ancestor; absent when unknown.
    virtual std::optional<std::int64_t> availableCapacity(const std::filesystem::path& at) const = 0;

    // Copies a whole tree; links stay links, file modes are kept less any
    // write rights for group and others. The destination must not exist.
    virtual void copy(const std::filesystem::path& source, const std::filesystem::path& to) = 0;

    // Moves an item; the destination must not exist.
    virtual void move(const std::filesystem::path& source, const std::filesystem::path& to) = 0;

    // Removes an item and everything in it, without following links. Errors
    // are swallowed: this is clean-up.
    virtual void remove(const std::filesystem::path& url) noexcept = 0;

    // Moves the item to the current user's Bin.
    virtual void trash(const std::filesystem::path& url) = 0;

    // Direct calls of the pipeline and the bundle checks.

    // Whether any item exists at the path; a final link counts as an item,
    // also when what it points to is missing. False on any error.
    virtual bool exists(const std::filesystem::path& url) const = 0;

    // The path of every immediate entry of a folder, in the folder's own
    // order, "." and ".." left out.
    virtual std::vector<std::filesystem::path> list(const std::filesystem::path& folder) const = 0;

    // Puts `replacement` where `original` is, so that `original`'s path names
    // either the old or the new item at every instant, then removes the old
    // item. `replacement` must be on the same file system (a staging folder
    // from stagingDirectory). On failure both items are left where they were.
    virtual void replaceItem(const std::filesystem::path& original, const std::filesystem::path& replacement)
        = 0;

    // As replaceItem, but the old item is moved to `keepAt` (a free path in
    // `original`'s folder) instead of being removed, for the caller to put
    // back or remove later. On failure both items are left where they were.
    virtual void replaceItemKeeping(const std::filesystem::path& original,
        const std::filesystem::path& replacement, const std::filesystem::path& keepAt)
        = 0;

    // Flushes a whole tree (every file, link and folder in it) and the folder
    // holding it to the disk, so it survives a crash once it is swapped in.
    virtual void sync(const std::filesystem::path& url) = 0;
};

} // namespace pallwick
