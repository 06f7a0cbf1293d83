#pragma once

#include "catalog/HTTPClient.h"
#include "install/Downloading.h"
#include "install/PartialDownloads.h"

#include <chrono>
#include <functional>
#include <vector>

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
// file of its own (a kept partial, or a private file beside the destination)
// and moved into place only when the answer was a complete success, so a
// failed download never touches the destination.
//
// A dropped connection or a stall is tried again after a short pause. Where
// the server offers ranges and a validator, the next try asks for the rest
// only if the archive has not changed (Range with If-Range) and keeps the
// bytes it has; otherwise it starts again from zero. A part that does not
// continue the bytes held is refused, never spliced.
class CurlDownloader final : public Downloading {
public:
    // No app the maker ships comes near this; an endless answer stops here.
    static constexpr qint64 largestDownload = qint64(2) << 30;

    struct Resuming {
        // Where unfinished downloads are kept between runs; none: they are
        // kept only for the tries of one download.
        std::optional<PartialDownloads> partials;
        // The pause before each further try; their number is the number of
        // further tries.
        std::vector<std::chrono::milliseconds> pauses { std::chrono::seconds(1), std::chrono::seconds(3) };
    };

    // `requestTimeout` limits connecting and every stall of the transfer;
    // `ceiling` the bytes of any one download.
    CurlDownloader(HTTPClient session, std::chrono::milliseconds requestTimeout,
                   qint64 ceiling = largestDownload);
    CurlDownloader(HTTPClient session, std::chrono::milliseconds requestTimeout, qint64 ceiling,
                   Resuming resuming);

    Result download(const QUrl& url, const std::filesystem::path& destination, std::optional<qint64> statedSize,
                    const RedirectTest& allowRedirect, const Progress& progress, std::stop_token stop,
                    bool digest) const override;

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
    Resuming m_resuming;
};

} // namespace pallwick
