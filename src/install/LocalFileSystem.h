#pragma once

#include "install/FileSystem.h"

#include <filesystem>
#include <functional>

namespace pallwick {

// FileSystem on the local disks.
//
// The temporary root (Settings::temporaryRoot) lies in a folder that stands
// in for a per-user temporary directory, inside the user's cache folder.
// That folder, the root and every folder made inside the root are real
// folders owned by this user and writable by nobody else; they are created
// with mode 0700 and checked before each use, and a folder that fails the
// check fails the call with EPERM before anything is written into it.
//
// Stateless apart from its construction values; usable from any thread.
class LocalFileSystem final : public FileSystem {
public:
    // renameat2(2) on two paths: returns 0, or the errno value of the failure.
    // Tests put a failing one in to reach the fallbacks for file systems that
    // lack RENAME_EXCHANGE or RENAME_NOREPLACE.
    using Renaming = std::function<int(
        const std::filesystem::path& from, const std::filesystem::path& to, unsigned int flags)>;

    // No app the maker ships holds this much; an image or archive whose
    // files add up to more (a sparse file, a bomb) is not copied further.
    static constexpr std::int64_t largestCopy = std::int64_t(1) << 30;

    // `copyCeiling`: the most bytes of file contents one copy writes.
    explicit LocalFileSystem(std::filesystem::path temporaryRoot, Renaming rename = systemRename,
        std::int64_t copyCeiling = largestCopy);

    const std::filesystem::path& temporaryRoot() const { return m_temporaryRoot; }

    QByteArray readPrefix(const std::filesystem::path& url, std::int64_t count) const override;
    // On the temporary root's file system (same device and same mount): a new
    // "staging-XXXXXX" folder in the temporary root, which the start-up sweep
    // also clears. Elsewhere: a new hidden ".pallwick-staging-XXXXXX" folder
    // inside `near`, beside the item it will replace. Mode 0700 either way.
    std::filesystem::path stagingDirectory(const std::filesystem::path& near) override;
    // Off the temporary root's file system: a hidden folder in `near`, which
    // removeStaleStaging clears after a crash.
    void removeStaleStaging(const std::filesystem::path& near) noexcept override;
    bool isSymlink(const std::filesystem::path& url) const override;
    bool isDirectory(const std::filesystem::path& url) const override;
    std::vector<FileEntry> walk(const std::filesystem::path& root) const override;
    bool isWritable(const std::filesystem::path& url) const override;
    // Inside the temporary root the missing folders are made 0700 and every
    // folder on the way is checked (see above).
    void createDirectory(const std::filesystem::path& url) override;
    std::optional<std::int64_t> availableCapacity(const std::filesystem::path& at) const override;
    // Set-user-ID, set-group-ID and sticky bits and write rights for group and
    // others are not copied: a downloaded bundle has no business carrying them.
    // The bytes actually written are counted, whatever sizes the source
    // claims; past the copy ceiling the copy fails with EFBIG.
    void copy(const std::filesystem::path& source, const std::filesystem::path& to) override;
    void move(const std::filesystem::path& source, const std::filesystem::path& to) override;
    void remove(const std::filesystem::path& url) noexcept override;
    // The freedesktop Trash of XDG_DATA_HOME (or the volume's own).
    void trash(const std::filesystem::path& url) override;
    bool exists(const std::filesystem::path& url) const override;
    // A final link is not followed: listing a link fails (ELOOP or ENOTDIR).
    std::vector<std::filesystem::path> list(const std::filesystem::path& folder) const override;
    // renameat2(RENAME_EXCHANGE); where the file system lacks it, the old item
    // is renamed aside into the replacement's folder and put back if the
    // second rename fails.
    void replaceItem(
        const std::filesystem::path& original, const std::filesystem::path& replacement) override;
    // The exchange, then the old item renamed to `keepAt` (exchanged back
    // when that fails); without the exchange, the old item is renamed to
    // `keepAt` first and the new one in.
    void replaceItemKeeping(const std::filesystem::path& original, const std::filesystem::path& replacement,
        const std::filesystem::path& keepAt) override;
    void sync(const std::filesystem::path& url) override;

    static int systemRename(
        const std::filesystem::path& from, const std::filesystem::path& to, unsigned int flags);

private:
    std::filesystem::path m_temporaryRoot;
    Renaming m_rename;
    std::int64_t m_copyCeiling;
};

} // namespace pallwick
