#pragma once

#include <QUrl>

#include <filesystem>

namespace pallwick {

// Opening apps and web links.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens the app bundle at `app`: brings its running copy to the front
    // where the platform allows, otherwise starts it. Throws
    // std::system_error when it cannot be started.
    virtual void open(const std::filesystem::path& app) const = 0;

    // Hands a web link to the user's browser; false when it could not be
    // handed over or is not a web link.
    virtual bool openURL(const QUrl& url) const = 0;
};

} // namespace pallwick
