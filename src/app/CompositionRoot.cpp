/*
 * Builds the program's parts in dependency order and wires them together. make() resolves the
 * catalog location from an environment map; the private constructor derives the settings from it,
 * creates the catalog, file, signature and process services, then the pipeline and uninstaller
 * that use them, and the library model last. Later parts receive references and raw pointers to
 * earlier ones, so moving a step up can dereference a pointer that is still null. The launcher's
 * update objects are made on request from the same services and belong to the caller.
 */
#include "app/CompositionRoot.h"

#include "app/HeldCatalogSource.h"
#include "base/BuildSettings.h"
#include "base/HeldApps.h"
#include "catalog/CatalogClient.h"
#include "catalog/HTTPClient.h"
#include "install/BuildTrustAnchors.h"
#include "install/CurlDownloader.h"
#include "install/InstallLocations.h"
#include "install/InstallPipeline.h"
#include "install/KeptCopies.h"
#include "install/LocalFileSystem.h"
#include "install/OpenSSLCodeVerifier.h"
#include "install/SquashfsArchivesLinux.h"
#include "install/Uninstaller.h"
#include "library/IconCache.h"
#include "library/LibraryModel.h"
#include "selfupdate/LauncherInstaller.h"
#include "selfupdate/LauncherRelaunch.h"
#include "selfupdate/UpdateFeedClient.h"
#include "workspace/ApplicationRegistry.h"
#include "workspace/ProcRunningAppsLinux.h"
#include "workspace/SystemWorkspace.h"
#include "workspace/WorkspaceAppFinder.h"

#include <QProcessEnvironment>

namespace pallwick {

CodeTrust CodeTrust::builtIn()
{
    // The team's length is passed explicitly, so the conversion does not depend on a terminating
    // null.
    return { std::string(BuildSettings::trustAnchors),
        QString::fromUtf8(
            BuildSettings::expectedTeam.data(), qsizetype(BuildSettings::expectedTeam.size())) };
}

QHash<QString, QString> processEnvironment()
{
    // A snapshot: variables changed after this call do not show up in the result.
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QHash<QString, QString> result;
    for (const QString& key : system.keys())
        result.insert(key, system.value(key));
    return result;
}

std::unique_ptr<CompositionRoot> CompositionRoot::make(
    const QHash<QString, QString>& environment, const CodeTrust& trust, CatalogRequests requests)
{
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<CompositionRoot>(
        new CompositionRoot(CatalogLocation::resolve(environment), trust, requests));
}

// The settings and policy read m_location, not the parameter, which has been moved from by then.
// This relies on m_location being declared first in the class.
CompositionRoot::CompositionRoot(CatalogLocation location, const CodeTrust& trust, CatalogRequests requests)
    : m_location(std::move(location))
    , m_settings(Settings::forThisProcess(m_location.overridden))
    , m_policy { m_location }
{
    // The team comes from the trust passed in, so it must be set before the pipeline below reads
    // it.
    m_settings.expectedTeam = trust.team;

    m_catalog = std::make_unique<CatalogClient>(
        m_location, m_settings.catalogCacheFile, HTTPClient(), m_settings.catalogRequestTimeout);
    // Stays null for atOnce; the model's catalog choice and releaseCatalogRequests() both test for
    // that.
    if (requests == CatalogRequests::held)
        m_heldCatalog = std::make_unique<HeldCatalogSource>(*m_catalog);
    WorkspaceAppFinder::Places places = WorkspaceAppFinder::Places::forThisUser(m_settings.temporaryRoot);
    // A kept copy is never an installed one, whatever points at it.
    places.notInstallations.push_back(m_settings.keptCopiesFolder);
    m_finder = std::make_unique<WorkspaceAppFinder>(std::move(places));
    m_downloader = std::make_unique<CurlDownloader>(HTTPClient(), m_settings.downloadRequestTimeout,
        CurlDownloader::largestDownload,
        CurlDownloader::Resuming { .partials = PartialDownloads(m_settings.partialDownloadsFolder) });
    m_archives = std::make_unique<SquashfsArchives>();
    m_verifier = std::make_unique<OpenSSLCodeVerifier>(trust.anchors);
    m_files = std::make_unique<LocalFileSystem>(m_settings.temporaryRoot);
    m_kept = std::make_unique<KeptCopies>(*m_files, m_settings.keptCopiesFolder, m_settings.keptCopiesCeiling);
    m_heldApps = std::make_unique<HeldApps>(m_settings.preferencesFile);
    m_running = std::make_unique<ProcRunningApps>();
    m_workspace = std::make_unique<SystemWorkspace>();
    // collaborators() dereferences the downloader, archives, verifier, files, running apps and
    // workspace, so all of them must exist by now. The icon cache does not yet, which the
    // registration callback allows for.
    m_pipeline = std::make_unique<InstallPipeline>(collaborators(), m_policy, InstallLocations::standard(),
        m_settings.temporaryRoot, m_settings.expectedTeam, m_settings.quitTimeout);
    m_uninstaller = std::make_unique<Uninstaller>(*m_files, *m_running, m_settings.quitTimeout, m_kept.get(),
        [](const InstalledApp& app) { unregisterApplication(app.bundleID, app.url); });
    // Icons come through the shared session, whose requests time out after the
    // same 60 s of silence as the downloader's.
    m_icons = std::make_unique<IconCache>(m_settings.iconCacheFolder, m_policy, HTTPClient(),
                                          m_settings.downloadRequestTimeout);
    // The cast gives both branches the shared base type, which the conditional needs to yield one
    // reference. With held requests the model sees the wrapper, otherwise the client itself.
    m_model = std::make_unique<LibraryModel>(LibraryModel::Dependencies {
        .catalog = m_heldCatalog ? static_cast<const CatalogSource&>(*m_heldCatalog) : *m_catalog,
        .finder = *m_finder,
        .pipeline = *m_pipeline,
        .uninstaller = *m_uninstaller,
        .workspace = *m_workspace,
        .policy = m_policy,
        .systemVersion = m_settings.systemVersion,
        .ownBundleID = m_settings.ownBundleID,
        .now = m_settings.clock,
        .checkInterval = m_settings.checkInterval,
        .kept = m_kept.get(),
        .heldApps = m_heldApps.get(),
    });
}

// Defined here, where the types only forward-declared in the header are complete, as unique_ptr
// needs to delete them.
CompositionRoot::~CompositionRoot() = default;

void CompositionRoot::releaseCatalogRequests()
{
    if (m_heldCatalog)
        m_heldCatalog->release();
}

// The callback captures this, so nothing may call it after the root is gone.
InstallPipeline::Collaborators CompositionRoot::collaborators() const
{
    return InstallPipeline::Collaborators {
        .downloader = *m_downloader,
        .archives = *m_archives,
        .verifier = *m_verifier,
        .files = *m_files,
        .running = *m_running,
        .workspace = *m_workspace,
        // The catalog's icon as the icon cache keeps it, when it has it.
        .registerApp =
            [this](const std::filesystem::path& bundle, const std::optional<QUrl>& catalogIcon) {
                // m_icons is looked up at each call, so a pipeline built before the cache still
                // gets icons later. Without a catalog icon or a cache, registration receives
                // nullopt.
                return registerApplication(bundle,
                    catalogIcon && m_icons ? std::optional(m_icons->file(*catalogIcon)) : std::nullopt);
            },
        .kept = m_kept.get(),
    };
}

std::unique_ptr<UpdateFeedClient> CompositionRoot::makeFeedClient(const UpdateFeedSettings& feed) const
{
    return std::make_unique<UpdateFeedClient>(feed, HTTPClient(), m_settings.catalogRequestTimeout);
}

std::unique_ptr<LauncherInstaller> CompositionRoot::makeLauncherInstaller(
    const UpdateFeedSettings& feed, const LauncherBundle& launcher) const
{
    // Uses the same team and temporary root as app installs, while the feed supplies its own
    // address and key.
    return std::make_unique<LauncherInstaller>(
        collaborators(), feed.feed, launcher, feed.key, m_settings.temporaryRoot, m_settings.expectedTeam);
}

std::unique_ptr<LauncherRelaunch> CompositionRoot::makeLauncherRelaunch() const
{
    return std::make_unique<LauncherRelaunch>(*m_files);
}

} // namespace pallwick
