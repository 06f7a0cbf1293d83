#include "install/CurlDownloader.h"

#include "catalog/URLError.h"
#include "install/InstallError.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace pallwick {
namespace {

// A file of our own beside the destination, removed unless it was moved into
// place.
class PartialFile {
public:
    explicit PartialFile(const std::filesystem::path& destination)
    {
        std::string name = ".";
        name.append(destination.filename().string()).append(".part-XXXXXX");
        std::string pattern = (destination.parent_path() / name).string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const int descriptor = mkstemp(buffer.data());
        if (descriptor < 0)
            throw std::system_error(errno, std::generic_category(), "cannot create a file beside " + pattern);
        close(descriptor);
        m_path = buffer.data();
    }
    ~PartialFile()
    {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(m_path, ignored);
        }
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    void moveTo(const std::filesystem::path& destination)
    {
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

private:
    std::filesystem::path m_path;
};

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
    : m_session(std::move(session))
    , m_requestTimeout(requestTimeout)
    , m_ceiling(ceiling)
{
}

qint64 CurlDownloader::sizeLimit(std::optional<qint64> statedSize) const
{
    if (!statedSize || *statedSize <= 0 || *statedSize >= m_ceiling)
        return m_ceiling;
    return std::min(m_ceiling, *statedSize + statedSizeMargin(*statedSize));
}

void CurlDownloader::download(const QUrl& url, const std::filesystem::path& destination,
                              std::optional<qint64> statedSize, const RedirectTest& allowRedirect,
                              const Progress& progress, std::stop_token stop) const
{
    PartialFile partial(destination);
    ProgressThrottle throttle(progressInterval);

    HTTPRequest request;
    request.url = url;
    request.connectTimeout = m_requestTimeout;
    request.idleTimeout = m_requestTimeout;
    request.bodyFile = partial.path();
    request.maximumBodySize = sizeLimit(statedSize);
    // Never follow on our own: a refused target leaves the 3xx as the answer.
    request.allowRedirect = [&allowRedirect](const QUrl& target) { return allowRedirect && allowRedirect(target); };
    request.progress = [&](qint64 received, std::optional<qint64> total) {
        if (progress && throttle.admit())
            progress(received, total);
    };

    HTTPResponse response;
    try {
        response = m_session.get(request, std::move(stop));
    } catch (const URLError& error) {
        if (error.code() == URLError::dataLengthExceedsMaximum)
            throw InstallError(InstallError::downloadFailed);
        throw;
    }
    if (response.status < 200 || response.status > 299)
        throw InstallError(InstallError::downloadFailed);

    partial.moveTo(destination);

    std::error_code error;
    const auto size = std::filesystem::file_size(destination, error);
    const qint64 finalSize = error ? 0 : qint64(size);
    if (progress)
        progress(finalSize, finalSize);
}

} // namespace pallwick
