#include "selfupdate/LauncherInstaller.h"

#include "catalog/Version.h"
#include "install/FileSystem.h"
#include "install/InstallError.h"
#include "selfupdate/LauncherRelaunch.h"
#include "selfupdate/LauncherSwapLock.h"
#include "selfupdate/UpdateError.h"
#include "selfupdate/UpdateFeedClient.h"
#include "selfupdate/UpdateRelease.h"

#include <system_error>

namespace pallwick {

std::filesystem::path LauncherBundle::keptPath() const
{
    // Appended in place: g++ 12 warns falsely about "." + name at -O2.
    std::string name = ".";
    name += bundle.filename().string();
    name += ".previous";
    return bundle.parent_path() / name;
}

LauncherInstaller::LauncherInstaller(InstallPipeline::Collaborators collaborators, const QUrl& feed,
    LauncherBundle launcher, Ed25519PublicKey key, std::filesystem::path temporaryRoot, QString expectedTeam)
    : m_launcher(std::move(launcher))
    , m_key(std::move(key))
    , m_policy(updateLinkPolicy(feed))
    , m_files(collaborators.files)
    , m_running(collaborators.running, m_launcher.bundleID)
    , m_pipeline(
          InstallPipeline::Collaborators {
              .downloader = collaborators.downloader,
              .archives = collaborators.archives,
              .verifier = collaborators.verifier,
              .files = collaborators.files,
              .running = m_running,
              .workspace = collaborators.workspace,
              .registerApp = std::move(collaborators.registerApp),
          },
          m_policy, InstallLocations { m_launcher.bundle.parent_path(), m_launcher.bundle.parent_path() },
          std::move(temporaryRoot), std::move(expectedTeam), std::chrono::milliseconds(0))
{
}

SwappedLauncher LauncherInstaller::install(
    const UpdateRelease& release, const InstallPipeline::Report& report, std::stop_token stop) const
{
    // The feed side checked the link already; a release handed on from
    // elsewhere gets the same check.
    try {
        m_policy.checkDownload(release.archive);
    } catch (const URLPolicy::Refusal&) {
        throw UpdateError(UpdateError::linkNotOnServer);
    }

    // Never a downgrade, nor the same version again: the pipeline refuses a
    // bundle older than the release, and the release must be newer than this.
    const std::optional<Version> offered = Version::parse(release.version);
    const std::optional<Version> running = Version::parse(m_launcher.version);
    if (!offered || (running && !(*running < *offered)))
        throw InstallError(InstallError::wrongApp);

    // What an earlier swap killed midway kept would stand in the way.
    const std::filesystem::path kept = m_launcher.keptPath();
    LauncherRelaunch(m_files).sweep(m_launcher.bundle);
    if (m_files.exists(kept))
        throw InstallError(InstallError::copyFailed);

    // Locked before the swap, which makes this folder the kept copy.
    FileDescriptor lock = takeLauncherSwapLock(m_launcher.bundle);
    if (!lock.valid())
        throw InstallError(InstallError::copyFailed);

    InstallRequest request;
    request.name = QStringLiteral("Pallwick");
    request.bundleID = m_launcher.bundleID;
    request.download = release.archive;
    request.expectedSize = release.length;
    request.replacing = InstalledApp { m_launcher.bundle, m_launcher.bundleID, m_launcher.version };
    request.version = release.version;
    request.keepReplacedAt = kept;
    request.checkArchive = [&](const std::filesystem::path& archive) {
        std::error_code error;
        const auto size = std::filesystem::file_size(archive, error);
        if (error || qint64(size) != release.length)
            throw UpdateError(UpdateError::wrongLength);
        if (!m_key.verifyFile(archive, release.signature))
            throw UpdateError(UpdateError::archiveNotSigned);
    };

    const std::filesystem::path placed = m_pipeline.run(
        request, report, [] { return false; }, stop);
    return SwappedLauncher(placed, kept, std::move(lock));
}

} // namespace pallwick
