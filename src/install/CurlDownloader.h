#pragma once

#include "catalog/HTTPClient.h"
#include "install/Downloading.h"

#include <chrono>
#include <functional>

namespace pallwick {

// Passes progress on at most once per interval.
class ProgressThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ProgressThrottle(std::chrono::milliseconds interval, Clock clock = std::chrono::steady_clock::now);

    // True when this report may be passed on; it then starts a new interval.
    bool admit();

private:
    std::chrono::milliseconds m_interval;
    Clock m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_lastReport;
};

// The downloader over the program's HTTP client. The body is written to a
// private file beside the destination and moved into place only when the
// answer was a success, so a failed download never touches the destination.
class CurlDownloader final : public Downloading {
public:
    // No app the maker ships comes near this; an endless answer stops here.
    static constexpr qint64 largestDownload = qint64(2) << 30;

    // `requestTimeout` limits connecting and every stall of the transfer;
    // `ceiling` the bytes of any one download.
    CurlDownloader(HTTPClient session, std::chrono::milliseconds requestTimeout,
                   qint64 ceiling = largestDownload);

    void download(const QUrl& url, const std::filesystem::path& destination, std::optional<qint64> statedSize,
                  const RedirectTest& allowRedirect, const Progress& progress,
                  std::stop_token stop) const override;

    static constexpr std::chrono::milliseconds progressInterval{100};

    // How far a body may pass the catalog's size before it is not the
    // promised archive: a quarter more, and a mebibyte for small archives
    // whose size is stated loosely.
    static constexpr qint64 statedSizeMargin(qint64 statedSize) { return statedSize / 4 + (qint64(1) << 20); }
    // The most bytes a download may bring.
    qint64 sizeLimit(std::optional<qint64> statedSize) const;

private:
    HTTPClient m_session;
    std::chrono::milliseconds m_requestTimeout;
    qint64 m_ceiling;
};

} // namespace pallwick
