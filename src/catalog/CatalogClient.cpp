#include "catalog/CatalogClient.h"

#include "base/Files.h"
#include "catalog/URLPolicy.h"
#include "catalog/URLError.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>

#include <system_error>

namespace pallwick {
namespace {

// What the platform calls the distant past: a cache whose age cannot be read
// counts as very old.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QString toQString(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

} // namespace

const char* CatalogClient::Failure::what() const noexcept
{
    return m_kind == Kind::status ? "catalog request failed with a status" : "catalog is unreadable";
}

CatalogClient::CatalogClient(CatalogLocation location, std::filesystem::path cacheFile, HTTPClient session,
                             std::chrono::milliseconds timeout)
    : m_location(std::move(location))
    , m_cacheFile(std::move(cacheFile))
    , m_session(std::move(session))
    , m_timeout(timeout)
{
}

Catalog CatalogClient::fetch(std::stop_token stop) const
{
    HTTPRequest request;
    request.url = m_location.url;
    request.headers = {{"Accept", "application/json"}};
    request.connectTimeout = m_timeout;
    request.idleTimeout = m_timeout;
    // A refused redirect leaves its 3xx as the answer, which fails the fetch
    // and keeps the cache as it was.
    request.allowRedirect = [policy = URLPolicy{m_location}](const QUrl& target) {
        return policy.allowsCatalogRedirect(target);
    };

    request.maximumBodySize = sizeLimit;

    HTTPResponse response;
    try {
        response = m_session.get(request, std::move(stop));
    } catch (const URLError& error) {
        if (error.code() == URLError::dataLengthExceedsMaximum)
            throw Failure::unreadable();
        throw;
    }
    if (response.status < 200 || response.status > 299)
        throw Failure::status(response.status);

    std::optional<Catalog> catalog = Catalog::decode(response.body);
    if (!catalog)
        throw Failure::unreadable();
    writeCache(response.body);
    return std::move(*catalog);
}

void CatalogClient::writeCache(const QByteArray& bytes) const
{
    // Failing to cache never fails the fetch.
    std::error_code ignored;
    std::filesystem::create_directories(m_cacheFile.parent_path(), ignored);

    // Written aside and renamed over the old file, so a reader (or a crash
    // mid-write) never meets half a file.
    QSaveFile file(toQString(m_cacheFile));
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

std::optional<CatalogSource::Cached> CatalogClient::cached() const
{
    // Read under the network's own ceiling and never from a pipe or device:
    // a cache file that is one is no cache, like a malformed one.
    QByteArray bytes;
    try {
        bytes = QByteArray::fromStdString(readWholeFile(m_cacheFile, std::size_t(sizeLimit)));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::optional<Catalog> catalog = Catalog::decode(bytes);
    if (!catalog)
        return std::nullopt;

    QDateTime date = QFileInfo(toQString(m_cacheFile)).fileTime(QFileDevice::FileModificationTime);
    if (!date.isValid())
        date = distantPast();
    return Cached{std::move(*catalog), date};
}

} // namespace pallwick
