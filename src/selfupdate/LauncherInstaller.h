#pragma once

#include "base/FileDescriptor.h"
#include "install/InstallPipeline.h"
#include "selfupdate/Ed25519.h"
#include "workspace/RunningApps.h"

#include <QString>
#include <QUrl>

#include <filesystem>
#include <stop_token>

namespace pallwick {

struct UpdateRelease;

// The launcher this process runs from.
struct LauncherBundle {
    // ".../Applications/Pallwick.app"
    std::filesystem::path bundle;
    QString bundleID;
    QString version;

    // Where a swap keeps the replaced copy until the new one has started:
    // hidden beside it, on the same file system, so that putting it back is
    // one exchange.
    std::filesystem::path keptPath() const;
};

// The new launcher in place and the old one kept beside it. Holds the swap
// lock for as long as it lives, which tells the start-up sweep of any other
// copy (the new one among them) that the swap is not decided yet; the lock
// goes with the process, so a killed swap leaves nothing locked.
class SwappedLauncher {
public:
    SwappedLauncher(std::filesystem::path bundle, std::filesystem::path kept, FileDescriptor lock)
        : m_bundle(std::move(bundle))
        , m_kept(std::move(kept))
        , m_lock(std::move(lock))
    {
    }

    const std::filesystem::path& bundle() const { return m_bundle; }
    const std::filesystem::path& kept() const { return m_kept; }

private:
    std::filesystem::path m_bundle;
    std::filesystem::path m_kept;
    FileDescriptor m_lock;
};

// Turns a release found in the update feed into the launcher's new bundle in
// place of the old one. The archive is checked against the feed (length and
// Ed25519 signature) before it is opened, then opened, checked and placed by
// the install pipeline exactly as an app update is: one bundle with the
// launcher's identifier, safe contents, signed by the maker's team, never
// older than the running version.
class LauncherInstaller {
public:
    // `collaborators.running` is asked about every app but the launcher,
    // which is running by definition and must not be asked to quit.
    LauncherInstaller(InstallPipeline::Collaborators collaborators, const QUrl& feed, LauncherBundle launcher,
        Ed25519PublicKey key, std::filesystem::path temporaryRoot, QString expectedTeam);
    LauncherInstaller(const LauncherInstaller&) = delete;
    LauncherInstaller& operator=(const LauncherInstaller&) = delete;

    // Blocking, on a worker thread. Throws UpdateError for what the feed
    // promised and the download does not keep, InstallError (to be told with
    // the name "Pallwick") for everything the install checks find, and
    // CancellationError. On any failure the launcher's folder is as it was.
    SwappedLauncher install(
        const UpdateRelease& release, const InstallPipeline::Report& report, std::stop_token stop) const;

private:
    // The launcher's own copy is never reported as running.
    class OthersRunning final : public RunningApps {
    public:
        OthersRunning(const RunningApps& all, QString launcherID)
            : m_all(all)
            , m_launcherID(std::move(launcherID))
        {
        }
        bool isRunning(const QString& bundleID) const override
        {
            return bundleID != m_launcherID && m_all.isRunning(bundleID);
        }
        bool quit(const QString& bundleID, std::chrono::milliseconds timeout) const override
        {
            return bundleID != m_launcherID && m_all.quit(bundleID, timeout);
        }

    private:
        const RunningApps& m_all;
        QString m_launcherID;
    };

    LauncherBundle m_launcher;
    Ed25519PublicKey m_key;
    URLPolicy m_policy;
    FileSystem& m_files;
    OthersRunning m_running;
    InstallPipeline m_pipeline;
};

} // namespace pallwick
