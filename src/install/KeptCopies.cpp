/*
 * Keeps replaced bundles on disk with no index beside them: the folder names say whose copy it is,
 * and folder modification times say how old. An identifier becomes a path only through folder(),
 * which refuses what is no plain name. keep() fills a dot-named folder in the root, renames it to
 * the identifier and then lets trim() enforce the ceiling. keep(), drop() and clear() hold m_mutex
 * for their whole run, while copy(), version() and size() read the disk without it.
 */
#include "install/KeptCopies.h"

#include "install/BundleChecks.h"
#include "install/FileSystem.h"

#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace pallwick {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Sums regular files only. The first error while walking ends the loop, so the result is then a
// partial sum, and a missing folder counts as 0.
std::int64_t contentSize(const fs::path& folder)
{
    std::int64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, fs::directory_options::none, error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code statusError;
        // symlink_status() looks at the link itself; file_size() would follow it and count a
        // target that may lie outside the folder.
        if (fs::is_regular_file(entry->symlink_status(statusError)) && !statusError) {
            const std::uintmax_t size = entry->file_size(statusError);
            if (!statusError)
                total += std::int64_t(size);
        }
    }
    return total;
}

} // namespace

KeptCopies::KeptCopies(FileSystem& files, fs::path root, std::int64_t ceiling)
    : m_files(files)
    , m_root(std::move(root))
    , m_ceiling(ceiling)
{
}

std::optional<fs::path> KeptCopies::folder(const QString& bundleID) const
{
    // The identifier comes from the catalog: only a plain reverse-DNS name
    // may become a folder name here, never a path.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    // The first character must be a letter or digit, which also refuses an empty name and keeps
    // identifiers apart from the dot-named folders trim() deletes. "org.example.app" passes;
    // ".incoming", "a/b" and "a..b" do not.
    if (bundleID.size() > 255 || !plain.match(bundleID).hasMatch() || bundleID.contains(QStringLiteral("..")))
        return std::nullopt;
    return m_root / bundleID.toStdString();
}

// Unlocked: a copy moves in with one rename, so a reader sees the old copy,
// the new one or, for an instant, none; and the window never waits on a copy
// being moved in from another disk.
std::optional<fs::path> KeptCopies::copy(const QString& bundleID) const
{
    const std::optional<fs::path> app = folder(bundleID);
    if (!app || m_files.isSymlink(*app) || !m_files.isDirectory(*app))
        return std::nullopt;
    std::vector<fs::path> entries;
    // With no lock held, the folder can vanish after the check above; a failed listing then counts
    // as no kept copy.
    try {
        entries = m_files.list(*app);
    } catch (...) {
        return std::nullopt;
    }
    for (const fs::path& entry : entries) {
        if (entry.extension() == ".app" && !m_files.isSymlink(entry) && m_files.isDirectory(entry))
            return entry;
    }
    return std::nullopt;
}

std::optional<QString> KeptCopies::version(const QString& bundleID) const
{
    const std::optional<fs::path> bundle = copy(bundleID);
    if (!bundle)
        return std::nullopt;
    return BundleChecks::version(*bundle, m_files);
}

void KeptCopies::makePrivateRoot() const
{
    m_files.createDirectory(m_root.parent_path());
    // An existing entry is accepted here whatever it is, so the checks below must follow.
    if (::mkdir(m_root.c_str(), 0700) != 0 && errno != EEXIST)
        fail(errno, "cannot make the folder of kept copies");
    // Only a real folder of this user's, and nobody else's to read.
    struct stat info { };
    // lstat() does not follow a link, so a link in the root's place fails the folder test even
    // when it points to a folder.
    if (::lstat(m_root.c_str(), &info) != 0)
        fail(errno, "cannot examine the folder of kept copies");
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        fail(EPERM, "the folder of kept copies is not this user's own");
    if ((info.st_mode & 07777) != 0700 && ::chmod(m_root.c_str(), 0700) != 0)
        fail(errno, "cannot make the folder of kept copies private");
}

void KeptCopies::keep(const QString& bundleID, const fs::path& replaced)
{
    std::lock_guard lock(m_mutex);
    const std::optional<fs::path> target = folder(bundleID);
    if (!target)
        fail(EINVAL, "no folder for this identifier");
    makePrivateRoot();

    // Moved in beside the old copy first, so the app has one kept copy or the
    // other at every instant.
    const fs::path incoming = m_root / ("." + target->filename().string() + ".incoming");
    // What a killed run left under this name would make the mkdir() below fail with EEXIST.
    m_files.remove(incoming);
    if (::mkdir(incoming.c_str(), 0700) != 0)
        fail(errno, "cannot make a folder for the kept copy");
    try {
        // The bundle keeps its file name, since copy() recognises it by the .app extension. Until
        // this move succeeds the old kept copy is untouched.
        m_files.move(replaced, incoming / replaced.filename());
    } catch (...) {
        m_files.remove(incoming);
        throw;
    }
    // rename() can replace a folder only when it is empty, so the old copy has to go first.
    m_files.remove(*target);
    std::error_code error;
    fs::rename(incoming, *target, error);
    if (error) {
        m_files.remove(incoming);
        throw std::system_error(error, "cannot keep the replaced copy");
    }
    // Its age is when it was kept.
    fs::last_write_time(*target, fs::file_time_type::clock::now(), error);
    trim();
}

// Expects the caller to hold m_mutex, which is not recursive and so must not be locked again here.
// keep() has already renamed its own incoming folder by now, so the dot-named ones left are stale.
void KeptCopies::trim()
{
    struct Entry {
        fs::path folder;
        fs::file_time_type kept;
        std::int64_t size;
    };
    std::vector<Entry> entries;
    std::int64_t total = 0;
    std::error_code error;
    for (fs::directory_iterator entry(m_root, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code statusError;
        if (entry->path().filename().string().starts_with('.')) {
            // What a run killed midway was moving in.
            m_files.remove(entry->path());
            continue;
        }
        if (!fs::is_directory(entry->symlink_status(statusError)) || statusError)
            continue;
        // On an error this yields the smallest file time, so such a copy sorts as the oldest and
        // goes first.
        const fs::file_time_type kept = fs::last_write_time(entry->path(), statusError);
        const std::int64_t size = contentSize(entry->path());
        total += size;
        entries.push_back({ entry->path(), kept, size });
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.kept < b.kept; });
    // With a ceiling of 2048 MiB and copies of 900, 800 and 700 MiB from oldest to newest, the
    // total of 2400 drops to 1500 after the first removal and the loop stops. A single copy above
    // the ceiling is removed too, even one just kept.
    for (const Entry& entry : entries) {
        if (total <= m_ceiling)
            break;
        m_files.remove(entry.folder);
        total -= entry.size;
    }
}

void KeptCopies::drop(const QString& bundleID) noexcept
{
    std::lock_guard lock(m_mutex);
    if (const std::optional<fs::path> target = folder(bundleID))
        m_files.remove(*target);
}

// Empties the root but leaves the folder itself. When it cannot be listed, the entries stay empty
// and nothing is removed.
void KeptCopies::clear() noexcept
{
    std::lock_guard lock(m_mutex);
    std::vector<fs::path> entries;
    try {
        entries = m_files.list(m_root);
    } catch (...) {
    }
    for (const fs::path& entry : entries)
        m_files.remove(entry);
}

// Walks the whole root, so during a keep() the figure can include the part of the new copy that
// has already arrived.
std::int64_t KeptCopies::size() const
{
    return contentSize(m_root);
}

} // namespace pallwick
