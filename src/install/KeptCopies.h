#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace pallwick {

class FileSystem;

// The copies updates replaced, one per app, so the user can go back to the
// version before. They live in a private folder (0700) of the launcher's own,
// never in an Applications folder, so nothing counts them as installed or
// opens them from there: <root>/<bundle identifier>/<Name>.app. Past the
// ceiling on the space they take, the copies kept longest go first.
//
// Usable from any thread: changes are serialized, reads never wait.
class KeptCopies {
public:
    // A couple of the maker's apps, a few times over.
    static constexpr std::int64_t defaultCeiling = std::int64_t(2) << 30;

    KeptCopies(FileSystem& files, std::filesystem::path root, std::int64_t ceiling = defaultCeiling);

    const std::filesystem::path& root() const { return m_root; }
    std::int64_t ceiling() const { return m_ceiling; }

    // The app's kept bundle; absent when none is kept.
    std::optional<std::filesystem::path> copy(const QString& bundleID) const;
    // CFBundleShortVersionString of the kept bundle; absent when none is kept
    // or it names none.
    std::optional<QString> version(const QString& bundleID) const;

    // Moves `replaced` in as the app's kept copy, in place of the one it had,
    // then drops the oldest copies while all of them take more than the
    // ceiling. Throws the file system's error when it cannot (a bundle
    // identifier that is no plain name included); `replaced` is then left
    // for the caller to remove.
    void keep(const QString& bundleID, const std::filesystem::path& replaced);

    // Clean-up; never throw.
    void drop(const QString& bundleID) noexcept;
    void clear() noexcept;

    // Bytes of file contents all kept copies take.
    std::int64_t size() const;

private:
    // The app's folder; absent for an identifier that is not a plain name.
    std::optional<std::filesystem::path> folder(const QString& bundleID) const;
    void makePrivateRoot() const;
    void trim();

    FileSystem& m_files;
    std::filesystem::path m_root;
    std::int64_t m_ceiling;
    mutable std::mutex m_mutex;
};

} // namespace pallwick
