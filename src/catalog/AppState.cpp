/*
 * Derives an app's state from its catalog entry, the copy on disk and the system's version. The
 * first rule that fits decides, so the order of the checks in resolve is part of the result.
 */
#include "catalog/AppState.h"

#include "catalog/Version.h"

namespace pallwick {

// kind() casts the variant's index to Kind, so both lists must keep the same order. Checked here
// are the count and the places of installed and notInstalled; keep the others in step by hand.
static_assert(
    std::variant_size_v<AppState::Value> == static_cast<std::size_t>(AppState::Kind::notInstalled) + 1);
static_assert(std::is_same_v<
    std::variant_alternative_t<static_cast<std::size_t>(AppState::Kind::installed), AppState::Value>,
    AppState::Installed>);
static_assert(std::is_same_v<
    std::variant_alternative_t<static_cast<std::size_t>(AppState::Kind::notInstalled), AppState::Value>,
    AppState::NotInstalled>);

AppState AppState::resolve(
    const CatalogApp& app, const std::optional<InstalledApp>& installed, const QString& systemVersion)
{
    // Comes before the look at the disk: even an installed copy is then reported as Soon, and
    // installed() returns nothing.
    if (app.status == CatalogApp::Status::soon)
        return Soon {};

    const bool macIsNewEnough = meetsMinimumSystem(systemVersion, app.minimumMacOS);

    if (!installed) {
        // The dereference relies on meetsMinimumSystem accepting an entry without a minimum.
        if (!macIsNewEnough)
            return NeedsNewerMac { *app.minimumMacOS };
        if (app.isDownloadable())
            return NotInstalled {};
        return Unavailable {};
    }

    const std::optional<Version> current
        = installed->version ? Version::parse(*installed->version) : std::nullopt;
    const std::optional<Version> latest = app.version ? Version::parse(*app.version) : std::nullopt;
    // A missing or unparsable version on either side means no update. With 1.2 installed and 1.3
    // listed, a newer entry that is not downloadable falls through to plain Installed.
    if (current && latest && *current < *latest) {
        if (!macIsNewEnough)
            return Installed { *installed, app.minimumMacOS };
        if (app.isDownloadable())
            return UpdateAvailable { *installed, *app.version };
    }
    return Installed { *installed, std::nullopt };
}

QString AppState::caseName() const
{
    return caseName(kind());
}

QString AppState::caseName(Kind kind)
{
    switch (kind) {
    case Kind::needsNewerMac:
        return QStringLiteral("needsNewerMac");
    case Kind::installed:
        return QStringLiteral("installed");
    case Kind::updateAvailable:
        return QStringLiteral("updateAvailable");
    case Kind::soon:
        return QStringLiteral("soon");
    case Kind::unavailable:
        return QStringLiteral("unavailable");
    case Kind::notInstalled:
        return QStringLiteral("notInstalled");
    }
    Q_UNREACHABLE();
}

std::optional<InstalledApp> AppState::installed() const
{
    if (const auto* state = as<Installed>())
        return state->app;
    if (const auto* state = as<UpdateAvailable>())
        return state->app;
    return std::nullopt;
}

} // namespace pallwick
