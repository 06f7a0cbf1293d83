#include "catalog/CatalogClient.h"

#include "base/Files.h"
#include "catalog/URLPolicy.h"
#include "catalog/URLError.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimeZone>

#include <algorithm>
#include <system_error>

namespace pallwick {

using namespace Qt::StringLiterals;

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

// A validator file is a few hundred bytes.
constexpr std::size_t validatorSizeLimit = 64 * 1024;

// A validator goes back into a request header: no control characters (a line
// break would start a header of the server's choosing) and no great length.
bool isHeaderSafe(const QByteArray& value)
{
    return value.size() <= 1024
        && std::none_of(value.begin(), value.end(), [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f; });
}

QString digest(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool writeAtomically(const std::filesystem::path& path, const QByteArray& bytes)
{
    // Written aside and renamed over the old file, so a reader (or a crash
    // mid-write) never meets half a file.
    QSaveFile file(toQString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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
    request.acceptCompressed = true;
    const std::optional<Validated> cache = validatedCache();
    if (cache) {
        if (!cache->etag.isEmpty())
            request.headers.emplace_back("If-None-Match", cache->etag);
        if (!cache->lastModified.isEmpty())
            request.headers.emplace_back("If-Modified-Since", cache->lastModified);
    }

    HTTPResponse response;
    try {
        response = m_session.get(request, std::move(stop));
    } catch (const URLError& error) {
        if (error.code() == URLError::dataLengthExceedsMaximum)
            throw Failure::unreadable();
        throw;
    }
    // Unchanged: the bytes asked about are the catalog, as if sent again.
    // A 304 to a request that asked nothing is a failure like any other.
    if (response.status == 304 && cache) {
        if (std::optional<Catalog> catalog = Catalog::decode(cache->bytes)) {
            // The cache's age says when the catalog was last known current.
            std::error_code ignored;
            std::filesystem::last_write_time(m_cacheFile, std::filesystem::file_time_type::clock::now(), ignored);
            return std::move(*catalog);
        }
    }
    if (response.status < 200 || response.status > 299)
        throw Failure::status(response.status);

    std::optional<Catalog> catalog = Catalog::decode(response.body);
    if (!catalog)
        throw Failure::unreadable();
    writeCache(response.body, response);
    return std::move(*catalog);
}

std::filesystem::path CatalogClient::validatorFile() const
{
    std::filesystem::path path = m_cacheFile;
    path += ".validator";
    return path;
}

std::optional<CatalogClient::Validated> CatalogClient::validatedCache() const
{
    Validated cache;
    QJsonObject validator;
    try {
        validator = QJsonDocument::fromJson(
            QByteArray::fromStdString(readWholeFile(validatorFile(), validatorSizeLimit))).object();
        cache.bytes = QByteArray::fromStdString(readWholeFile(m_cacheFile, std::size_t(sizeLimit)));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // Another catalog's validator, or one for other bytes, asks the wrong
    // question.
    if (validator.value("url"_L1).toString() != m_location.url.toString(QUrl::FullyEncoded)
        || validator.value("sha256"_L1).toString() != digest(cache.bytes))
        return std::nullopt;
    cache.etag = validator.value("etag"_L1).toString().toLatin1();
    cache.lastModified = validator.value("lastModified"_L1).toString().toLatin1();
    if (!isHeaderSafe(cache.etag) || !isHeaderSafe(cache.lastModified))
        return std::nullopt;
    if (cache.etag.isEmpty() && cache.lastModified.isEmpty())
        return std::nullopt;
    return cache;
}

void CatalogClient::writeCache(const QByteArray& bytes, const HTTPResponse& response) const
{
    // Failing to cache never fails the fetch.
    std::error_code ignored;
    std::filesystem::create_directories(m_cacheFile.parent_path(), ignored);
    // The old validator never stands beside bytes it was not given for.
    std::filesystem::remove(validatorFile(), ignored);
    if (!writeAtomically(m_cacheFile, bytes))
        return;

    const QByteArray etag = response.header("ETag").value_or(QByteArray());
    const QByteArray lastModified = response.header("Last-Modified").value_or(QByteArray());
    if ((etag.isEmpty() && lastModified.isEmpty()) || !isHeaderSafe(etag) || !isHeaderSafe(lastModified))
        return;
    QJsonObject validator;
    validator.insert("url"_L1, m_location.url.toString(QUrl::FullyEncoded));
    validator.insert("sha256"_L1, digest(bytes));
    if (!etag.isEmpty())
        validator.insert("etag"_L1, QString::fromLatin1(etag));
    if (!lastModified.isEmpty())
        validator.insert("lastModified"_L1, QString::fromLatin1(lastModified));
    writeAtomically(validatorFile(), QJsonDocument(validator).toJson(QJsonDocument::Compact));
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
