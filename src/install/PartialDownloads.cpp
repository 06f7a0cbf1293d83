/*
 * Keeps unfinished downloads in a private folder so that they can be resumed, each as a file of
 * bytes and a JSON description named after a hash of the link. open() locks the bytes and returns
 * an Entry, emptied first when the description does not vouch for them. describe() records what a
 * later resume needs, and finish() moves the bytes to their destination. An Entry destroyed while
 * it still holds its descriptor keeps or drops its files by itself. prune() applies the age and
 * size limits to partials that nobody has locked.
 */
#include "install/PartialDownloads.h"

#include "install/Sha256.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace pallwick {
namespace {

namespace fs = std::filesystem;

constexpr const char* bytesExtension = ".part";
constexpr const char* aboutExtension = ".json";
// What is said about a partial is a few hundred bytes.
constexpr qint64 largestAbout = 64 * 1024;

// One name per link, nothing of the link's text in it.
std::string keyOf(const QUrl& link)
{
    Sha256 hash;
    const QByteArray text = link.toEncoded();
    hash.update(text.constData(), std::size_t(text.size()));
    // 40 hex digits are the first 20 bytes of the digest.
    return hash.digest().toHex().left(40).toStdString();
}

std::optional<QJsonObject> readAbout(const fs::path& about)
{
    // O_NOFOLLOW refuses a symbolic link under this name, and O_NONBLOCK keeps the open from
    // hanging on a FIFO before fstat can tell what it is.
    const int fd = ::open(about.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status { };
    QByteArray bytes;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= largestAbout) {
        bytes.resize(qsizetype(status.st_size));
        // A short read counts as a failure. Empty bytes do not parse to an object, so the caller
        // gets nothing, as for a missing file.
        if (::read(fd, bytes.data(), std::size_t(bytes.size())) != ssize_t(bytes.size()))
            bytes.clear();
    }
    ::close(fd);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

void removeQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

} // namespace

PartialDownloads::PartialDownloads(fs::path folder)
    : PartialDownloads(std::move(folder), Limits {})
{
}

PartialDownloads::PartialDownloads(fs::path folder, Limits limits)
    : m_folder(std::move(folder))
    , m_limits(limits)
{
}

bool PartialDownloads::usableFolder() const
{
    std::error_code error;
    // The error is not looked at, because without the parent the mkdir below fails as well.
    fs::create_directories(m_folder.parent_path(), error);
    if (::mkdir(m_folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    // A real folder of this user's that nobody else may look into.
    struct stat status { };
    // lstat rather than stat, so a link to a folder is refused even when its target would pass.
    if (::lstat(m_folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    // Mode 0755 & 077 leaves 055, so such a folder is narrowed to 0700 rather than refused.
    if ((status.st_mode & 077) != 0 && ::chmod(m_folder.c_str(), S_IRWXU) != 0)
        return false;
    return true;
}

// Gives nothing when the folder or file cannot be used or another holder has the lock; the caller
// then has no partial to work with.
std::optional<PartialDownloads::Entry> PartialDownloads::open(const QUrl& link) const
{
    if (!usableFolder())
        return std::nullopt;
    const std::string key = keyOf(link);
    const fs::path path = m_folder / (key + bytesExtension);
    const fs::path about = m_folder / (key + aboutExtension);
    // Opened without O_TRUNC: the bytes may be worth resuming, and the lock that allows changing
    // them is not held yet.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return std::nullopt;
    struct stat status { };
    // The lock belongs to this open file, so a second open() of the same link fails here even
    // within one process. It lasts until the descriptor is closed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_uid != ::geteuid()) {
        ::close(fd);
        return std::nullopt;
    }
    // The entry owns the descriptor from here on, so the returns below must not close it
    // themselves.
    Entry entry(*this, fd, path, about, link);

    // Only bytes whose link and validator are known can be resumed.
    const std::optional<QJsonObject> said = readAbout(about);
    const QJsonValue size = said ? said->value(QStringLiteral("size")) : QJsonValue();
    const bool known = said && said->value(QStringLiteral("link")).toString() == QString::fromUtf8(link.toEncoded())
        && !said->value(QStringLiteral("validator")).toString().isEmpty()
        && !said->value(QStringLiteral("value")).toString().isEmpty();
    if (known) {
        entry.m_validator = Validator { said->value(QStringLiteral("validator")).toString().toLatin1(),
            said->value(QStringLiteral("value")).toString().toLatin1() };
        if (size.isDouble() && size.toDouble() > 0)
            entry.m_statedSize = qint64(size.toDouble());
    }
    // More bytes than the stated size, say 1200 of 1000, cannot be the start of that file, so the
    // download begins again from nothing.
    if (!known || (entry.m_statedSize && status.st_size > *entry.m_statedSize)) {
        entry.m_validator.reset();
        entry.m_statedSize.reset();
        removeQuietly(about);
        if (::ftruncate(fd, 0) != 0)
            return std::nullopt;
    }
    return entry;
}

void PartialDownloads::prune() const
{
    std::error_code error;
    struct Kept {
        fs::path path;
        fs::file_time_type written;
        std::int64_t size;
    };
    std::vector<Kept> kept;
    const auto now = fs::file_time_type::clock::now();
    // A folder that is missing or cannot be read ends the loop at once, and nothing is removed.
    for (fs::directory_iterator entry(m_folder, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        const fs::path path = entry->path();
        std::error_code ignored;
        if (path.extension() == aboutExtension) {
            // Said of bytes that are gone.
            if (!fs::exists(fs::path(path).replace_extension(bytesExtension), ignored))
                removeQuietly(path);
            continue;
        }
        if (path.extension() != bytesExtension || !entry->is_regular_file(ignored))
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // One in use by a download is left alone.
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        struct stat status { };
        const bool known = ::fstat(fd, &status) == 0;
        const fs::file_time_type written = fs::last_write_time(path, ignored);
        // A file whose time cannot be read counts as too old. One that is locked is neither
        // removed nor counted towards the ceiling.
        if (free && known && (ignored || now - written > m_limits.age)) {
            removeQuietly(fs::path(path).replace_extension(aboutExtension));
            removeQuietly(path);
        } else if (free && known) {
            kept.push_back({ path, written, std::int64_t(status.st_size) });
        }
        ::close(fd);
    }
    // Newest first, so the oldest partials are the ones that go over the ceiling.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.written > b.written; });
    std::int64_t total = 0;
    for (const Kept& partial : kept) {
        // Removed sizes stay in the total, so everything older goes too. With a ceiling of 100 and
        // sizes 60, 50 and 10, the totals are 60, 110 and 120: only the first stays, though the
        // last would have fitted.
        total += partial.size;
        if (total > m_limits.ceiling) {
            removeQuietly(fs::path(partial.path).replace_extension(aboutExtension));
            removeQuietly(partial.path);
        }
    }
}

// Takes over the descriptor and its lock. The owner is held by pointer and keep() reads its
// limits, so it must outlive the entry.
PartialDownloads::Entry::Entry(const PartialDownloads& owner, int fd, fs::path path, fs::path about, QUrl link)
    : m_owner(&owner)
    , m_fd(fd)
    , m_path(std::move(path))
    , m_about(std::move(about))
    , m_link(std::move(link))
{
}

PartialDownloads::Entry::Entry(Entry&& other) noexcept
    : m_owner(other.m_owner)
    , m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
    , m_about(std::move(other.m_about))
    , m_link(std::move(other.m_link))
    , m_validator(std::move(other.m_validator))
    , m_statedSize(other.m_statedSize)
{
}

// finish(), keep() and drop() set the descriptor to -1, so this acts only on an entry that was not
// settled before.
PartialDownloads::Entry::~Entry()
{
    if (m_fd >= 0)
        keep();
}

// Without a validator there is nothing to resume by: the description goes, and keep() will later
// drop the bytes.
void PartialDownloads::Entry::describe(const std::optional<Validator>& validator, std::optional<std::int64_t> statedSize)
{
    m_validator = validator;
    m_statedSize = statedSize;
    if (!validator) {
        removeQuietly(m_about);
        return;
    }
    QJsonObject said;
    said.insert(QStringLiteral("link"), QString::fromUtf8(m_link.toEncoded()));
    said.insert(QStringLiteral("validator"), QString::fromLatin1(validator->field));
    said.insert(QStringLiteral("value"), QString::fromLatin1(validator->value));
    if (statedSize)
        said.insert(QStringLiteral("size"), double(*statedSize));
    const QByteArray bytes = QJsonDocument(said).toJson(QJsonDocument::Compact);
    // Whole or not at all: a torn description would resume the wrong bytes.
    const fs::path next = fs::path(m_about).concat(".new");
    const int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    bool written = fd >= 0 && ::write(fd, bytes.constData(), std::size_t(bytes.size())) == ssize_t(bytes.size());
    // close() comes first in the condition so that it runs even after a failed write; its own
    // failure also counts as one.
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    if (!written || ::rename(next.c_str(), m_about.c_str()) != 0) {
        removeQuietly(next);
        removeQuietly(m_about);
        // With no description on disk the bytes could not be resumed, so keep() must see no
        // validator and drop them.
        m_validator.reset();
    }
}

// When this throws, the descriptor and the description are still in place, so the destructor
// decides about the bytes as for an interrupted download.
void PartialDownloads::Entry::finish(const fs::path& destination)
{
    std::error_code error;
    fs::rename(m_path, destination, error);
    if (error == std::errc::is_a_directory || error == std::errc::directory_not_empty) {
        // Whatever stood there is replaced, as with any download.
        fs::remove_all(destination, error);
        fs::rename(m_path, destination, error);
    }
    // rename cannot cross file systems, so the bytes are copied and the partial is removed only
    // after the copy succeeded.
    if (error == std::errc::cross_device_link) {
        fs::copy_file(m_path, destination, fs::copy_options::overwrite_existing, error);
        if (!error)
            removeQuietly(m_path);
    }
    if (error)
        throw fs::filesystem_error("cannot move the download into place", m_path, destination, error);
    removeQuietly(m_about);
    ::close(std::exchange(m_fd, -1));
}

void PartialDownloads::Entry::keep()
{
    struct stat status { };
    // An empty file saves nothing, and one above the ceiling would be removed by the next prune()
    // anyway.
    const bool fits = ::fstat(m_fd, &status) == 0 && status.st_size > 0
        && status.st_size <= m_owner->m_limits.ceiling;
    if (!m_validator || !fits) {
        drop();
        return;
    }
    ::close(std::exchange(m_fd, -1));
}

void PartialDownloads::Entry::drop()
{
    // The description goes first: bytes left without one are emptied by the next open(), never
    // resumed.
    removeQuietly(m_about);
    removeQuietly(m_path);
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

} // namespace pallwick
