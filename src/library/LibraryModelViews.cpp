/*
 * Answers questions about the catalog from what the model already holds and changes none of it.
 * state() pairs a catalog entry with its installed copy, and the lists, the earlier version and
 * the status line build on it, so they agree on what counts as installed. Results are worked out
 * anew on each call.
 */
#include "library/LibraryModel.h"

#include <algorithm>

namespace pallwick {

// Derived views

AppState LibraryModel::state(const CatalogApp& app) const
{
    std::optional<InstalledApp> copy;
    if (app.bundleID) {
        if (auto found = m_installed.find(*app.bundleID); found != m_installed.end())
            copy = found->second;
    }
    // With no bundle identifier, or none found in m_installed, the copy stays empty and resolve()
    // decides from the entry and the system version alone.
    return AppState::resolve(app, copy, m_dependencies.systemVersion);
}

std::vector<CatalogApp> LibraryModel::updates() const
{
    std::vector<CatalogApp> result;
    for (const CatalogApp& app : m_apps) {
        // Held apps drop out here, so statusLine() has to look for them itself.
        if (state(app).kind() == AppState::Kind::updateAvailable && !isHeld(app))
            result.push_back(app);
    }
    return result;
}

std::optional<QString> LibraryModel::previousVersion(const CatalogApp& app) const
{
    // An entry left in m_previousVersions counts for nothing once the app is no longer installed.
    if (!app.bundleID || !state(app).installed())
        return std::nullopt;
    const auto found = m_previousVersions.find(*app.bundleID);
    if (found == m_previousVersions.end())
        return std::nullopt;
    return found->second;
}

bool LibraryModel::isHeld(const CatalogApp& app) const
{
    return app.bundleID && m_held.contains(*app.bundleID);
}

std::vector<std::pair<CatalogApp, InstalledApp>> LibraryModel::installedApps() const
{
    std::vector<std::pair<CatalogApp, InstalledApp>> result;
    for (const CatalogApp& app : m_apps) {
        if (std::optional<InstalledApp> copy = state(app).installed())
            result.emplace_back(app, std::move(*copy));
    }
    return result;
}

QString LibraryModel::statusLine(bool includingUpdates) const
{
    if (m_apps.empty()) {
        // A running check wins over an earlier offline problem.
        if (m_isChecking)
            return tr("Checking for apps");
        if (m_catalogProblem && m_catalogProblem->kind == CatalogProblem::offline)
            return tr("Offline");
        return tr("No apps to show yet");
    }
    const int installed = int(installedApps().size());
    // The local variable hides the method of the same name, hence this->.
    const int updates = int(this->updates().size());
    // Each count has its plural-aware text; one reads right in English without
    // a translation.
    const QString base = installed > 0 ? tr("%n installed", nullptr, installed) : tr("Nothing installed yet");
    if (updates == 0) {
        // A held app with a newer version out is not up to date; it is just not counted.
        const bool heldBack = std::any_of(m_apps.begin(), m_apps.end(), [this](const CatalogApp& app) {
            return isHeld(app) && state(app).kind() == AppState::Kind::updateAvailable;
        });
        // With 3 installed and one of them held back, the line is just "3 installed".
        return installed == 0 || heldBack ? base : tr("%1, all up to date").arg(base);
    }
    if (!includingUpdates)
        return base;
    //: %1 is what is installed, %2 how many updates are ready
    return tr("%1 \u00B7 %2").arg(base, updates == 1 ? tr("1 update ready") : tr("%n updates ready", nullptr, updates));
}

std::optional<QUrl> LibraryModel::page(const CatalogApp& app) const
{
    if (app.page && m_dependencies.policy.allowsLink(*app.page))
        return app.page;
    return std::nullopt;
}

const CatalogApp* LibraryModel::app(const QString& slug) const
{
    const auto found
        = std::find_if(m_apps.begin(), m_apps.end(), [&](const CatalogApp& app) { return app.slug == slug; });
    // Points into m_apps, so don't keep it across a change to that list.
    return found == m_apps.end() ? nullptr : &*found;
}

} // namespace pallwick
