#pragma once

#include <QByteArray>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

namespace pallwick {

// Fetches one archive into a file.
class Downloading {
public:
    using RedirectTest = std::function<bool(const QUrl&)>;
    using Progress = std::function<void(qint64 received, std::optional<qint64> total)>;

    // What a finished download brought.
    struct Result {
        qint64 size = 0;
        // The SHA-256 of every byte of the archive, when it was asked for.
        std::optional<QByteArray> sha256;
    };

    virtual ~Downloading() = default;

    // Blocking. `destination` is replaced only by a complete body of a success
    // status. Every redirect target is put to `allowRedirect` first.
    // `statedSize` is the archive size the catalog gives, when it gives one;
    // a body that grows well past it is not the promised archive. Throws
    // CancellationError when stopped, InstallError::downloadFailed for a
    // non-success status (a refused redirect included) or a body too large,
    // and otherwise the URLError or file error unchanged, for the caller to map.
    // With `digest`, the SHA-256 of the archive is taken as it is written.
    // Progress counts every byte of the archive held, also those an earlier
    // try brought.
    virtual Result download(const QUrl& url, const std::filesystem::path& destination,
                            std::optional<qint64> statedSize, const RedirectTest& allowRedirect,
                            const Progress& progress, std::stop_token stop, bool digest) const = 0;
};

} // namespace pallwick
