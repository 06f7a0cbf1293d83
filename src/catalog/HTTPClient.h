#pragma once

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace pallwick {

// Header fields of a response as received: names as the server wrote them.
using HTTPHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// The value of the first field of that name (compared without case), trimmed;
// empty when there is none.
QByteArray headerValue(const HTTPHeaders& headers, QByteArrayView name);

struct HTTPRequest {
    QUrl url;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // Zero means no limit. The idle limit ends a transfer that receives no
    // byte for that long, also while it still waits for the first one.
    std::chrono::milliseconds connectTimeout{0};
    std::chrono::milliseconds idleTimeout{0};
    // Asked for every redirect target; true follows it. Unset, or false,
    // makes the 3xx response itself the answer.
    std::function<bool(const QUrl&)> allowRedirect;
    // Bytes of the answering response so far and its announced length
    // (absent when unknown). Called on the calling thread, as often as
    // libcurl reports; callers throttle.
    std::function<void(qint64 received, std::optional<qint64> total)> progress;
    // When set, the final response's body is written to this file (created or
    // truncated) instead of being kept in memory.
    std::optional<std::filesystem::path> bodyFile;
    // When set, a final response whose body grows past this many bytes ends
    // the transfer with URLError::dataLengthExceedsMaximum, whatever length
    // the server announced. Counted after any content decoding, so a small
    // compressed body cannot expand past it.
    std::optional<qint64> maximumBodySize;
    // Offers every content encoding libcurl can decode (gzip at least) and
    // gives the body decoded. Progress still counts the bytes on the wire.
    bool acceptCompressed = false;
    // When set, called once the final response's status and header fields
    // are in, before any of its body.
    std::function<void(int status, const HTTPHeaders& headers)> headersReceived;
    // When set, the final response's body is handed here piece by piece
    // instead of being kept or written to bodyFile.
    // What either of these two throws ends the transfer and is thrown from get().
    std::function<void(const char* data, std::size_t length)> bodySink;
};

struct HTTPResponse {
    int status = 0;
    QByteArray body;
    // The URL that gave this answer, after any redirects followed.
    QUrl url;
    // The answer's header fields, names as the server wrote them.
    HTTPHeaders headers;

    // The field of that name, compared without regard to case.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// The one HTTP client of the program, over libcurl. Blocking: a request runs
// on the calling thread until it ends, fails or is cancelled through the
// stop token (which takes effect at once, also while waiting for the server).
//
// Failures: URLError for transport problems, and also when the body file
// cannot be created or written (cannotCreateFile, cannotWriteToFile, with the
// std::system_error carrying errno nested inside); CancellationError when
// stopped.
class HTTPClient {
public:
    struct Configuration {
        // A PEM file of certificates trusted in addition to the system's
        // store; tests trust their own CA this way.
        std::optional<std::filesystem::path> extraCertificates;
        int maximumRedirects = 20;
    };

    HTTPClient();
    explicit HTTPClient(Configuration configuration);

    HTTPResponse get(const HTTPRequest& request, std::stop_token stop = {}) const;

    const Configuration& configuration() const { return m_configuration; }

private:
    Configuration m_configuration;
};

} // namespace pallwick
