#pragma once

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

    virtual ~Downloading() = default;

    // Blocking. `destination` is replaced only by a complete body of a success
    // status. Every redirect target is put to `allowRedirect` first.
    // `statedSize` is the archive size the catalog gives, when it gives one;
    // a body that grows well past it is not the promised archive. Throws
    // CancellationError when stopped, InstallError::downloadFailed for a
    // non-success status (a refused redirect included) or a body too large,
    // and otherwise the URLError or file error unchanged, for the caller to map.
    virtual void download(const QUrl& url, const std::filesystem::path& destination,
                          std::optional<qint64> statedSize, const RedirectTest& allowRedirect,
                          const Progress& progress, std::stop_token stop) const = 0;
};

} // namespace pallwick
