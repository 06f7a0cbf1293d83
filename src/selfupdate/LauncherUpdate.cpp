/*
 * Joins the feed client, the installer and the relaunch: check() builds a ReleaseChoice from the
 * stored versions, and install() parks the swapped launcher under a mutex until takeInstalled()
 * hands it over.
 */
#include "selfupdate/LauncherUpdate.h"

#include "selfupdate/ReleaseChoice.h"
#include "selfupdate/UpdateError.h"
#include "selfupdate/UpdateFeedClient.h"

namespace pallwick {

LauncherUpdate::LauncherUpdate(std::shared_ptr<const UpdateFeedClient> client,
    std::shared_ptr<const LauncherInstaller> installer, QString runningVersion, QString systemVersion)
    : m_client(std::move(client))
    , m_installer(std::move(installer))
    , m_runningVersion(std::move(runningVersion))
    , m_systemVersion(std::move(systemVersion))
{
}

std::optional<UpdateRelease> LauncherUpdate::check(
    bool userInitiated, const QString& skipped, std::stop_token stop) const
{
    if (!m_client)
        throw UpdateError(UpdateError::feedUnreachable);
    const ReleaseChoice choice { m_runningVersion, m_systemVersion,
        skipped.isEmpty() ? std::nullopt : std::optional<QString>(skipped), userInitiated };
    return m_client->check(choice, stop);
}

void LauncherUpdate::install(const UpdateRelease& release, const InstallPipeline::Report& report, std::stop_token stop)
{
    if (!m_installer)
        throw UpdateError(UpdateError::notABundle);
    SwappedLauncher swapped = m_installer->install(release, report, stop);
    // Locked only after the blocking install, so takeInstalled() doesn't wait on a download; an
    // install that throws leaves m_installed as it was.
    const std::lock_guard lock(m_mutex);
    m_installed.emplace(std::move(swapped));
}

std::optional<SwappedLauncher> LauncherUpdate::takeInstalled()
{
    const std::lock_guard lock(m_mutex);
    // The exchange empties the optional, so a second call gets nothing; a plain move would leave
    // it engaged with a moved-from value.
    return std::exchange(m_installed, std::nullopt);
}

} // namespace pallwick
