#include "install/CurlDownloader.h"

#include "base/CancellationError.h"
#include "catalog/URLError.h"
#include "install/InstallError.h"
#include "install/Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace pallwick {
namespace {

// Gathered into writes of this size: libcurl hands the body over in pieces
// of 16 KiB at most, and a buffer this size stays in the processor's cache
// between filling, hashing and writing it.
constexpr std::size_t writeBuffer = 128 * 1024;

[[noreturn]] void throwWriteError(int error, const std::string& what)
{
    try {
        throw std::system_error(error, std::generic_category(), what);
    } catch (const std::system_error&) {
        std::throw_with_nested(URLError(URLError::cannotWriteToFile, what));
    }
}

// The file the body goes into: a kept partial of the link, or a private file
// beside the destination, removed unless it was moved into place.
class BodyFile {
public:
    explicit BodyFile(PartialDownloads::Entry kept)
        : m_kept(std::move(kept))
    {
    }

    explicit BodyFile(const std::filesystem::path& destination)
    {
        std::string name = ".";
        name.append(destination.filename().string()).append(".part-XXXXXX");
        std::string pattern = (destination.parent_path() / name).string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        m_fd = mkostemp(buffer.data(), O_CLOEXEC);
        if (m_fd < 0)
            throw std::system_error(errno, std::generic_category(), "cannot create a file beside " + pattern);
        m_path = buffer.data();
    }

    ~BodyFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(m_path, ignored);
        }
    }
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    int descriptor() const { return m_kept ? m_kept->descriptor() : m_fd; }
    PartialDownloads::Entry* kept() { return m_kept ? &*m_kept : nullptr; }

    qint64 size() const
    {
        struct stat status { };
        return ::fstat(descriptor(), &status) == 0 ? qint64(status.st_size) : 0;
    }

    void moveTo(const std::filesystem::path& destination)
    {
        if (m_kept) {
            m_kept->finish(destination);
            m_kept.reset();
            return;
        }
        std::error_code error;
        std::filesystem::rename(m_path, destination, error);
        if (error == std::errc::is_a_directory || error == std::errc::directory_not_empty) {
            // Whatever stood there is replaced, as with any download.
            std::filesystem::remove_all(destination, error);
            std::filesystem::rename(m_path, destination, error);
        }
        if (error)
            throw std::filesystem::filesystem_error("cannot move the download into place", m_path, destination,
                                                    error);
        m_path.clear();
    }

    // For a later run, when it can resume from what is held.
    void keep()
    {
        if (m_kept)
            m_kept->keep();
        m_kept.reset();
    }

    void drop()
    {
        if (m_kept)
            m_kept->drop();
        m_kept.reset();
    }

private:
    std::optional<PartialDownloads::Entry> m_kept;
    int m_fd = -1;
    std::filesystem::path m_path;
};

// Writes the body at the end of what is held, hashing what it writes.
class BodyWriter {
public:
    BodyWriter(int fd, qint64 held, bool digest)
        : m_fd(fd)
        , m_held(held)
    {
        if (digest)
            m_hash.emplace();
        m_buffer.reserve(writeBuffer);
        ::lseek(m_fd, m_held, SEEK_SET);
    }

    qint64 held() const { return m_held + qint64(m_buffer.size()); }

    // Hashes what an earlier run kept, read once.
    void hashHeld()
    {
        if (!m_hash || m_held == 0)
            return;
        std::vector<char> buffer(writeBuffer);
        for (qint64 at = 0; at < m_held;) {
            const ssize_t got = ::pread(m_fd, buffer.data(), std::size_t(std::min<qint64>(qint64(buffer.size()), m_held - at)), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // Unreadable: start over rather than trust it.
                restart();
                return;
            }
            m_hash->update(buffer.data(), std::size_t(got));
            at += got;
        }
    }

    void append(const char* data, std::size_t length)
    {
        while (length > 0) {
            const std::size_t take = std::min(length, writeBuffer - m_buffer.size());
            m_buffer.insert(m_buffer.end(), data, data + take);
            data += take;
            length -= take;
            if (m_buffer.size() == writeBuffer)
                flush();
        }
    }

    void flush()
    {
        if (m_buffer.empty())
            return;
        if (m_hash)
            m_hash->update(m_buffer.data(), m_buffer.size());
        for (std::size_t written = 0; written < m_buffer.size();) {
            const ssize_t put = ::write(m_fd, m_buffer.data() + written, m_buffer.size() - written);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                m_buffer.clear();
                throwWriteError(error, "cannot write the download");
            }
            written += std::size_t(put);
        }
        m_held += qint64(m_buffer.size());
        m_buffer.clear();
    }

    // Forgets every byte held.
    void restart()
    {
        m_buffer.clear();
        if (::ftruncate(m_fd, 0) != 0)
            throwWriteError(errno, "cannot empty the download");
        ::lseek(m_fd, 0, SEEK_SET);
        m_held = 0;
        if (m_hash)
            m_hash->reset();
    }

    std::optional<QByteArray> digest() const { return m_hash ? std::optional(m_hash->digest()) : std::nullopt; }

private:
    int m_fd;
    qint64 m_held;
    std::optional<Sha256> m_hash;
    std::vector<char> m_buffer;
};

// A part that does not continue what is held, or a range the server could
// not give: the bytes held are dropped and the next try starts from zero.
struct RangeRefused { };

// "bytes 100-999/1000": first, last and the complete length (absent for "*").
struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    std::optional<qint64> complete;
};

std::optional<qint64> number(QByteArrayView text)
{
    text = text.trimmed();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.isEmpty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

std::optional<ContentRange> parseContentRange(QByteArrayView text)
{
    text = text.trimmed();
    if (!text.startsWith("bytes "))
        return std::nullopt;
    text = text.sliced(6);
    const qsizetype dash = text.indexOf('-');
    const qsizetype slash = text.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return std::nullopt;
    const std::optional<qint64> first = number(text.first(dash));
    const std::optional<qint64> last = number(text.sliced(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first)
        return std::nullopt;
    ContentRange range { *first, *last, std::nullopt };
    const QByteArrayView complete = text.sliced(slash + 1).trimmed();
    if (complete != "*") {
        range.complete = number(complete);
        if (!range.complete || *range.complete <= *last)
            return std::nullopt;
    }
    return range;
}

// What a later try can resume against: a strong entity tag, or else the
// modification date. A weak tag may not be used for ranges.
std::optional<PartialDownloads::Validator> validatorOf(const HTTPHeaders& headers)
{
    const QByteArray ranges = headerValue(headers, "Accept-Ranges");
    if (!ranges.split(',').contains(QByteArray("bytes")) && ranges.trimmed() != "bytes")
        return std::nullopt;
    const QByteArray tag = headerValue(headers, "ETag");
    if (tag.startsWith('"') && tag.endsWith('"') && tag.size() >= 2)
        return PartialDownloads::Validator { "ETag", tag };
    const QByteArray modified = headerValue(headers, "Last-Modified");
    if (!modified.isEmpty())
        return PartialDownloads::Validator { "Last-Modified", modified };
    return std::nullopt;
}

// A part must come from the archive the bytes held came from: its own
// validator, when it names one, must be the same.
bool sameValidator(const HTTPHeaders& headers, const PartialDownloads::Validator& validator)
{
    const QByteArray value = headerValue(headers, validator.field);
    return value.isEmpty() || value == validator.value;
}

bool isInterruption(const URLError& error)
{
    return error.code() == URLError::networkConnectionLost || error.code() == URLError::timedOut;
}

void pause(std::chrono::milliseconds duration, const std::stop_token& stop)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, duration, [] { return false; });
    if (stop.stop_requested())
        throw CancellationError();
}

} // namespace

ProgressThrottle::ProgressThrottle(std::chrono::milliseconds interval, Clock clock)
    : m_interval(interval)
    , m_clock(std::move(clock))
{
}

bool ProgressThrottle::admit()
{
    const auto now = m_clock();
    if (m_lastReport && now - *m_lastReport < m_interval)
        return false;
    m_lastReport = now;
    return true;
}

CurlDownloader::CurlDownloader(HTTPClient session, std::chrono::milliseconds requestTimeout, qint64 ceiling)
    : CurlDownloader(std::move(session), requestTimeout, ceiling, Resuming {})
{
}

CurlDownloader::CurlDownloader(HTTPClient session, std::chrono::milliseconds requestTimeout, qint64 ceiling,
                               Resuming resuming)
    : m_session(std::move(session))
    , m_requestTimeout(requestTimeout)
    , m_ceiling(ceiling)
    , m_resuming(std::move(resuming))
{
}

qint64 CurlDownloader::sizeLimit(std::optional<qint64> statedSize) const
{
    if (!statedSize || *statedSize <= 0 || *statedSize >= m_ceiling)
        return m_ceiling;
    return std::min(m_ceiling, *statedSize + statedSizeMargin(*statedSize));
}

Downloading::Result CurlDownloader::download(const QUrl& url, const std::filesystem::path& destination,
                                             std::optional<qint64> statedSize, const RedirectTest& allowRedirect,
                                             const Progress& progress, std::stop_token stop, bool digest) const
{
    if (m_resuming.partials)
        m_resuming.partials->prune();
    std::optional<PartialDownloads::Entry> kept
        = m_resuming.partials ? m_resuming.partials->open(url) : std::nullopt;
    // A folder of kept partials that cannot be used safely only costs the
    // head start; the download goes on beside the destination.
    std::optional<BodyFile> file;
    if (kept)
        file.emplace(std::move(*kept));
    else
        file.emplace(destination);

    std::optional<PartialDownloads::Validator> validator;
    std::optional<qint64> complete;
    if (PartialDownloads::Entry* entry = file->kept()) {
        validator = entry->validator();
        complete = entry->statedSize();
    }
    BodyWriter writer(file->descriptor(), validator ? file->size() : 0, digest);
    if (writer.held() == 0 && file->size() != 0)
        writer.restart();
    writer.hashHeld();
    // What an earlier run kept counts from the start.
    if (progress && writer.held() > 0)
        progress(writer.held(), complete);

    const qint64 limit = sizeLimit(statedSize);
    ProgressThrottle throttle(progressInterval);
    std::size_t tries = 0;
    for (;;) {
        const qint64 start = validator ? writer.held() : 0;
        if (start == 0 && writer.held() != 0)
            writer.restart();
        bool success = false;
        bool ranged = false;

        HTTPRequest request;
        request.url = url;
        request.connectTimeout = m_requestTimeout;
        request.idleTimeout = m_requestTimeout;
        if (start > 0) {
            request.headers.emplace_back("Range", "bytes=" + QByteArray::number(start) + "-");
            request.headers.emplace_back("If-Range", validator->value);
        }
        // Never follow on our own: a refused target leaves the 3xx as the answer.
        request.allowRedirect
            = [&allowRedirect](const QUrl& target) { return allowRedirect && allowRedirect(target); };
        request.headersReceived = [&](int status, const HTTPHeaders& headers) {
            success = status >= 200 && status <= 299;
            if (!success) {
                // A range the server cannot give starts the next try from zero.
                if (status == 416 && start > 0)
                    throw RangeRefused {};
                return;
            }
            if (status == 206) {
                const std::optional<ContentRange> range = parseContentRange(headerValue(headers, "Content-Range"));
                const bool continues = start > 0 && range && range->first == start
                    && (!range->complete || range->last + 1 == *range->complete)
                    && (!complete || !range->complete || *range->complete == *complete)
                    && sameValidator(headers, *validator);
                if (!continues)
                    throw RangeRefused {};
                ranged = true;
                if (range->complete)
                    complete = range->complete;
            } else {
                // The whole archive, anew: changed since the bytes held were
                // fetched, or served without ranges.
                writer.restart();
                validator = validatorOf(headers);
                const std::optional<qint64> length = number(headerValue(headers, "Content-Length"));
                complete = length;
                if (PartialDownloads::Entry* entry = file->kept())
                    entry->describe(validator, complete);
            }
        };
        request.bodySink = [&](const char* data, std::size_t length) {
            // A failing answer's own body is never kept.
            if (!success)
                return;
            if (writer.held() + qint64(length) > limit)
                throw URLError(URLError::dataLengthExceedsMaximum, "the answer is larger than allowed");
            writer.append(data, length);
        };
        request.progress = [&](qint64 received, std::optional<qint64> total) {
            if (!progress || !success || !throttle.admit())
                return;
            const qint64 base = ranged ? start : 0;
            progress(base + received, complete ? complete : total ? std::optional(base + *total) : std::nullopt);
        };

        try {
            const HTTPResponse response = m_session.get(request, stop);
            writer.flush();
            if (response.status < 200 || response.status > 299) {
                file->drop();
                throw InstallError(InstallError::downloadFailed);
            }
            break;
        } catch (const RangeRefused&) {
            // Never spliced: what is held goes, and the next try asks for all.
            writer.restart();
            validator.reset();
            complete.reset();
            if (PartialDownloads::Entry* entry = file->kept())
                entry->describe(std::nullopt, std::nullopt);
            if (tries >= m_resuming.pauses.size()) {
                file->drop();
                throw InstallError(InstallError::downloadFailed);
            }
            ++tries;
        } catch (const URLError& error) {
            if (error.code() == URLError::dataLengthExceedsMaximum) {
                file->drop();
                throw InstallError(InstallError::downloadFailed);
            }
            if (!isInterruption(error) || tries >= m_resuming.pauses.size()) {
                try {
                    writer.flush();
                } catch (...) {
                }
                // Offline or refused for now: the bytes stay for the next
                // try. A disk that cannot take them keeps none.
                if (error.code() == URLError::cannotWriteToFile || error.code() == URLError::cannotCreateFile)
                    file->drop();
                else
                    file->keep();
                throw;
            }
            try {
                writer.flush();
            } catch (...) {
                file->drop();
                throw;
            }
            try {
                pause(m_resuming.pauses[tries], stop);
            } catch (const CancellationError&) {
                file->keep();
                throw;
            }
            ++tries;
        } catch (const CancellationError&) {
            try {
                writer.flush();
                file->keep();
            } catch (...) {
                file->drop();
            }
            throw;
        } catch (...) {
            file->drop();
            throw;
        }
    }

    const std::optional<QByteArray> sha256 = writer.digest();
    const qint64 size = writer.held();
    file->moveTo(destination);
    if (progress)
        progress(size, size);
    return Result { size, sha256 };
}

} // namespace pallwick
