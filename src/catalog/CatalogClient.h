#pragma once

#include "catalog/CatalogLocation.h"
#include "catalog/CatalogSource.h"
#include "catalog/HTTPClient.h"

#include <chrono>
#include <exception>
#include <filesystem>

namespace pallwick {

// Fetches the catalog document and keeps the exact bytes of the last good one
// on disk, so a list can be shown offline and before the first check ends.
//
// Checks cost the maker little: the answer may come compressed, and when the
// server named the cached bytes (ETag, Last-Modified) a check asks only
// whether they changed; a 304 then serves the cached catalog as if it had
// been sent again.
class CatalogClient final : public CatalogSource {
public:
    // The server answered, but not with a catalog.
    class Failure final : public std::exception {
    public:
        enum class Kind { status, unreadable };

        static Failure status(int code) { return Failure(Kind::status, code); }
        static Failure unreadable() { return Failure(Kind::unreadable, 0); }

        Kind kind() const { return m_kind; }
        // The HTTP status for `status`; 0 when the answer was not HTTP.
        int code() const { return m_code; }
        const char* what() const noexcept override;

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_kind == b.m_kind && a.m_code == b.m_code;
        }

    private:
        Failure(Kind kind, int code) : m_kind(kind), m_code(code) {}
        Kind m_kind;
        int m_code;
    };

    // A catalog document is a few kilobytes; an answer past this (counted
    // decompressed) is refused as unreadable before it fills memory, and a
    // cache file past it is no cache.
    static constexpr qint64 sizeLimit = 5'000'000;

    CatalogClient(CatalogLocation location, std::filesystem::path cacheFile, HTTPClient session,
                  std::chrono::milliseconds timeout);

    Catalog fetch(std::stop_token stop) const override;
    // Nothing when the cache file is missing, malformed, larger than
    // `sizeLimit` or not a regular file (a pipe in its place never blocks).
    std::optional<Cached> cached() const override;

    const CatalogLocation& location() const { return m_location; }
    const std::filesystem::path& cacheFile() const { return m_cacheFile; }
    // Beside the cache file: how the server named the cached bytes, with
    // their catalog URL and digest, so it is used only for those very bytes.
    std::filesystem::path validatorFile() const;

private:
    // The cached bytes with the validators the server gave for them.
    struct Validated {
        QByteArray bytes;
        QByteArray etag;
        QByteArray lastModified;
    };

    std::optional<Validated> validatedCache() const;
    void writeCache(const QByteArray& bytes, const HTTPResponse& response) const;

    CatalogLocation m_location;
    std::filesystem::path m_cacheFile;
    HTTPClient m_session;
    std::chrono::milliseconds m_timeout;
};

} // namespace pallwick
