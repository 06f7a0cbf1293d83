#include "library/StatusLine.h"

#include "catalog/Version.h"
#include "ui/components/Format.h"

#include <QStringList>

namespace pallwick::StatusLine {
namespace {

// The middle dot between parts, with a space on each side.
const QString separator = QStringLiteral(" \u00B7 ");

QString installedText(const InstalledApp& copy)
{
    return copy.version ? *copy.version + QStringLiteral(" installed") : QStringLiteral("Installed");
}

} // namespace

Content content(const AppState& state, const CatalogApp& app, const QString& systemVersion)
{
    switch (state.kind()) {
    case AppState::Kind::needsNewerMac:
        return { QStringLiteral("exclamationmark.triangle.fill"),
            QStringLiteral("Needs macOS ") + Version::spoken(state.as<AppState::NeedsNewerMac>()->minimum)
                + QStringLiteral(" or later. This Mac has macOS ") + Version::spoken(systemVersion)
                + QStringLiteral(".") };
    case AppState::Kind::installed: {
        const auto& installed = *state.as<AppState::Installed>();
        const QString base = installed.app.version
            ? QStringLiteral("Version ") + *installed.app.version + QStringLiteral(" installed")
            : QStringLiteral("Installed");
        if (installed.updateNeedsMac && app.version)
            return { QStringLiteral("checkmark.circle.fill"),
                base + QStringLiteral(". ") + *app.version + QStringLiteral(" needs macOS ")
                    + Version::spoken(*installed.updateNeedsMac) + QStringLiteral(" or later.") };
        return { QStringLiteral("checkmark.circle.fill"), base };
    }
    case AppState::Kind::updateAvailable: {
        const auto& update = *state.as<AppState::UpdateAvailable>();
        return { QStringLiteral("arrow.down.circle.fill"),
            installedText(update.app) + QStringLiteral(", ") + update.latest + QStringLiteral(" is out") };
    }
    case AppState::Kind::soon:
        return { QStringLiteral("clock"), QStringLiteral("Coming soon") };
    case AppState::Kind::unavailable:
        return { QStringLiteral("clock"), QStringLiteral("Not ready to download yet") };
    case AppState::Kind::notInstalled: {
        QStringList parts;
        if (app.version)
            parts << QStringLiteral("Version ") + *app.version;
        if (app.size)
            parts << Format::byteCount(*app.size);
        return { QStringLiteral("arrow.down.circle"),
            parts.isEmpty() ? QStringLiteral("Ready to install") : parts.join(separator) };
    }
    }
    return {};
}

} // namespace pallwick::StatusLine
