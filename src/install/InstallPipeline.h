#pragma once

#include "catalog/URLPolicy.h"
#include "install/InstallLocations.h"
#include "install/InstallPhase.h"
#include "install/InstallRequest.h"

#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>

namespace pallwick {

class ArchiveOpening;
class CodeVerifying;
class Downloading;
class FileSystem;
class KeptCopies;
class RunningApps;
class Workspace;

// Turns one catalog app's download link into an installed, verified bundle in
// an Applications folder: a fresh install or an update of an installed copy.
// Keeps no state between runs; each run owns a work folder of its own and
// leaves nothing behind but an image it could not detach, which sweep() takes
// care of at the next start.
class InstallPipeline {
public:
    using Report = std::function<void(const InstallPhase&)>;
    // Asked at most once per run, only when a running copy is to be replaced.
    // Blocks the job thread until the user has answered.
    using ConfirmQuit = std::function<bool()>;
    // Tells the desktop where the placed bundle lives, with the catalog's
    // icon for it; false when it could not.
    using Register = std::function<bool(const std::filesystem::path& bundle, const std::optional<QUrl>& catalogIcon)>;

    // Non-owning: the composition root keeps every collaborator alive for
    // as long as the pipeline.
    struct Collaborators {
        Downloading& downloader;
        ArchiveOpening& archives;
        const CodeVerifying& verifier;
        FileSystem& files;
        const RunningApps& running;
        const Workspace& workspace;
        Register registerApp;
        // Where updates keep the copy they replace; unset, it is removed.
        KeptCopies* kept = nullptr;
    };

    InstallPipeline(Collaborators collaborators, URLPolicy policy, InstallLocations locations,
                    std::filesystem::path temporaryRoot, QString expectedTeam, std::chrono::milliseconds quitTimeout);

    // Blocking, on the job thread. Returns where the app now is. Throws only
    // InstallError or CancellationError, or what the request's archive check
    // throws; `stop` is honoured inside the download and at the four points
    // between the steps.
    std::filesystem::path run(const InstallRequest& request, const Report& report, const ConfirmQuit& confirmQuit,
                              std::stop_token stop) const;

    // Puts the app's kept copy back in place of `request.replacing`, checked
    // again as a download is (one bundle with the identifier, its contents,
    // its signature against the team), quitting and reopening a running copy
    // as an update does; the copy it replaces becomes the kept one. Throws
    // InstallError (nothingKept; keptCopyRefused when the kept copy fails a
    // check, leaving the installed copy untouched) or CancellationError.
    std::filesystem::path goBack(const InstallRequest& request, const Report& report, const ConfirmQuit& confirmQuit,
                                 std::stop_token stop) const;

    // Removes what runs killed midway left in the temporary root, detaching
    // any image they left attached, and their staging folders in the
    // Applications folders. Run once at start-up, before any job.
    void sweep() const;

private:
    struct Job;

    std::filesystem::path place(const InstallRequest& request, const std::filesystem::path& work,
                                const std::filesystem::path& mountRoot, Job& job, const Report& report,
                                const ConfirmQuit& confirmQuit, std::stop_token stop) const;
    // From the checks on: finds the app below `searchRoot`, stages, checks
    // and swaps it in.
    std::filesystem::path settle(const InstallRequest& request, const std::filesystem::path& searchRoot, Job& job,
                                 const Report& report, const ConfirmQuit& confirmQuit, std::stop_token stop,
                                 bool goingBack) const;
    void cleanUp(const std::filesystem::path& work, const std::filesystem::path& mountRoot, Job& job) const;
    bool detachLeftovers(const std::filesystem::path& folder, const std::filesystem::path& image) const;

    Collaborators m_parts;
    URLPolicy m_policy;
    InstallLocations m_locations;
    std::filesystem::path m_temporaryRoot;
    QString m_expectedTeam;
    std::chrono::milliseconds m_quitTimeout;
};

} // namespace pallwick
