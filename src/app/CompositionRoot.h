#pragma once

#include "base/Settings.h"
#include "catalog/CatalogLocation.h"
#include "catalog/URLPolicy.h"
#include "install/InstallPipeline.h"

#include <QHash>
#include <QString>

#include <memory>
#include <string>

namespace pallwick {

class CatalogClient;
class CurlDownloader;
class HeldApps;
class HeldCatalogSource;
class IconCache;
class KeptCopies;
class LauncherInstaller;
class LauncherRelaunch;
struct LauncherBundle;
class UpdateFeedClient;
struct UpdateFeedSettings;
class LibraryModel;
class LocalFileSystem;
class OpenSSLCodeVerifier;
class ProcRunningApps;
class SquashfsArchives;
class SystemWorkspace;
class Uninstaller;
class WorkspaceAppFinder;

// Whose code signatures installs accept.
struct CodeTrust {
    // PEM certificates a signature must chain to.
    std::string anchors;
    // The expected signing team.
    QString team;

    // The build settings' anchors and team.
    static CodeTrust builtIn();
};

// The trust a program was linked with: the build settings in every program
// the project ships (see BuiltInTrust.cpp).
CodeTrust linkedTrust();

// Every collaborator of the program, built once and owned for the whole run:
// the one place that makes them. Building does no network access, no disk
// writes and no check; the model is built last and goes first, so its threads
// have ended before anything they use goes away.
class CompositionRoot {
public:
    // Whether the catalog's requests go out at once, or wait until
    // releaseCatalogRequests().
    enum class CatalogRequests { atOnce, held };

    // From the process environment (PALLWICK_CATALOG) and this machine.
    static std::unique_ptr<CompositionRoot> make(const QHash<QString, QString>& environment,
        const CodeTrust& trust = linkedTrust(), CatalogRequests requests = CatalogRequests::atOnce);
    ~CompositionRoot();
    CompositionRoot(const CompositionRoot&) = delete;
    CompositionRoot& operator=(const CompositionRoot&) = delete;

    const Settings& settings() const { return m_settings; }
    const CatalogLocation& location() const { return m_location; }
    const URLPolicy& policy() const { return m_policy; }
    const InstallPipeline& pipeline() const { return *m_pipeline; }
    LibraryModel& model() const { return *m_model; }
    IconCache& icons() const { return *m_icons; }
    KeptCopies& keptCopies() const { return *m_kept; }

    // The launcher's own updater works with the same parts as app installs:
    // its feed client, the installer of its releases into `launcher`, and
    // the relaunch that hands over to the new copy.
    std::unique_ptr<UpdateFeedClient> makeFeedClient(const UpdateFeedSettings& feed) const;
    std::unique_ptr<LauncherInstaller> makeLauncherInstaller(
        const UpdateFeedSettings& feed, const LauncherBundle& launcher) const;
    std::unique_ptr<LauncherRelaunch> makeLauncherRelaunch() const;

    // Lets held catalog requests go; nothing when they were never held.
    void releaseCatalogRequests();

private:
    CompositionRoot(CatalogLocation location, const CodeTrust& trust, CatalogRequests requests);
    InstallPipeline::Collaborators collaborators() const;

    CatalogLocation m_location;
    Settings m_settings;
    URLPolicy m_policy;
    std::unique_ptr<CatalogClient> m_catalog;
    std::unique_ptr<HeldCatalogSource> m_heldCatalog;
    std::unique_ptr<WorkspaceAppFinder> m_finder;
    std::unique_ptr<CurlDownloader> m_downloader;
    std::unique_ptr<SquashfsArchives> m_archives;
    std::unique_ptr<OpenSSLCodeVerifier> m_verifier;
    std::unique_ptr<LocalFileSystem> m_files;
    std::unique_ptr<KeptCopies> m_kept;
    std::unique_ptr<HeldApps> m_heldApps;
    std::unique_ptr<ProcRunningApps> m_running;
    std::unique_ptr<SystemWorkspace> m_workspace;
    std::unique_ptr<InstallPipeline> m_pipeline;
    std::unique_ptr<Uninstaller> m_uninstaller;
    std::unique_ptr<IconCache> m_icons;
    std::unique_ptr<LibraryModel> m_model;
};

// The process environment as text pairs.
QHash<QString, QString> processEnvironment();

} // namespace pallwick
