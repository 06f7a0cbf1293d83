#pragma once

#include "workspace/Workspace.h"

#include <QString>

namespace pallwick {

// Workspace of this platform.
//
// open activates a running copy that owns the bundle's identifier on the
// session bus (org.freedesktop.Application.Activate, passing the activation
// token this program has). Otherwise it starts the bundle's
// CFBundleExecutable from Contents/MacOS, detached from this program, in that
// folder, with no standard streams. Web links go to
// the desktop's opener program ("xdg-open"), which the workspace layer uses
// so that it needs no GUI library.
class SystemWorkspace final : public Workspace {
public:
    explicit SystemWorkspace(QString urlOpener = QStringLiteral("xdg-open"));

    void open(const std::filesystem::path& app) const override;
    // Only http and https links: anything else would let a link start
    // programs or open local files.
    bool openURL(const QUrl& url) const override;

private:
    QString m_urlOpener;
};

} // namespace pallwick
