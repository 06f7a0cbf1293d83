#pragma once

#include "install/InstallPipeline.h"
#include "selfupdate/LauncherInstaller.h"
#include "selfupdate/UpdateRelease.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace pallwick {

class UpdateFeedClient;

// The updater's work for the running launcher: checks of its feed against
// the running version and this computer, and the install of a release in
// place of the running bundle, which is kept until handed over. Either part
// may be missing: a feed that is not usable fails every check, and a
// launcher that does not run from a bundle cannot install.
class LauncherUpdate {
public:
    LauncherUpdate(std::shared_ptr<const UpdateFeedClient> client, std::shared_ptr<const LauncherInstaller> installer,
        QString runningVersion, QString systemVersion);

    // Blocking. The release to offer, or nothing; throws UpdateError.
    std::optional<UpdateRelease> check(bool userInitiated, const QString& skipped, std::stop_token stop) const;
    // Blocking. Throws UpdateError, InstallError or CancellationError.
    void install(const UpdateRelease& release, const InstallPipeline::Report& report, std::stop_token stop);
    // What the last install swapped in, once; nothing before.
    std::optional<SwappedLauncher> takeInstalled();

private:
    std::shared_ptr<const UpdateFeedClient> m_client;
    std::shared_ptr<const LauncherInstaller> m_installer;
    QString m_runningVersion;
    QString m_systemVersion;
    std::mutex m_mutex;
    std::optional<SwappedLauncher> m_installed;
};

} // namespace pallwick
