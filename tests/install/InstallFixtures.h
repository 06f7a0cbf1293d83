#pragma once

// The install pipeline built from its real parts, apps signed at test time
// and packed as the maker ships them, and a loopback server handing them
// out. Header-only, so the crash helper and the benchmarks can use it
// without the test libraries.

#include "SigningFixtures.h"
#include "support/FolderContents.h"

#include "catalog/HTTPClient.h"
#include "catalog/URLPolicy.h"
#include "install/CurlDownloader.h"
#include "install/InstallLocations.h"
#include "install/InstallPipeline.h"
#include "install/LocalFileSystem.h"
#include "install/MountTableLinux.h"
#include "install/OpenSSLCodeVerifier.h"
#include "install/SystemArchivesLinux.h"
#include "workspace/ApplicationRegistry.h"
#include "workspace/RunningAppsLinux.h"
#include "workspace/SystemWorkspace.h"

#include <QUrl>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pallwick::test {

inline constexpr const char* shelfTeamText = "PALLWICK01";

// A root authority and the maker's team certificate under it.
struct ShelfIdentity {
    Credential root;
    Credential team;

    static ShelfIdentity make(const fs::path& folder)
    {
        fs::create_directories(folder);
        const std::chrono::seconds longAgo = std::chrono::hours(-24 * 90);
        Credential root = issue(folder, { .name = "root", .units = {}, .authority = true, .validFrom = longAgo });
        Credential team = issue(folder, { .name = "team", .units = { shelfTeamText } }, &root);
        return { std::move(root), std::move(team) };
    }

    std::string anchors() const { return readFile(root.certificateFile); }
};

// Fails with the program's own words when it did not exit with 0.
inline void runOrThrow(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& scratch)
{
    const ToolRun run = runProgram(program, arguments, scratch);
    if (run.exitCode != 0)
        throw std::runtime_error(program.string() + " failed (" + std::to_string(run.exitCode) + "): " + run.err);
}

// Seals and signs a bundle with the real signing tool.
inline void signBundle(
    const fs::path& codesign, const fs::path& bundle, const Credential& signer, const fs::path& scratch)
{
    runOrThrow(codesign,
        { bundle.string(), "--key", signer.keyFile.string(), "--cert", signer.certificateFile.string() }, scratch);
}

enum class Packing { zip, squashfs };

inline const char* packingName(Packing packing)
{
    return packing == Packing::zip ? "zip" : "squashfs";
}

inline void PrintTo(Packing packing, std::ostream* stream)
{
    *stream << packingName(packing);
}

// Packs a bundle as the maker ships it: a zip keeping its links, or a
// squashfs image with the bundle at its root. The bundle's folder must hold
// nothing else.
inline void pack(const fs::path& bundle, Packing packing, const fs::path& archive, const fs::path& scratch)
{
    fs::remove(archive);
    if (packing == Packing::zip) {
        runOrThrow("/bin/sh",
            { "-c", "cd \"$1\" && exec /usr/bin/zip -q -r -y \"$2\" \"$3\"", "sh", bundle.parent_path().string(),
                archive.string(), bundle.filename().string() },
            scratch);
    } else {
        runOrThrow("/usr/bin/mksquashfs",
            { bundle.parent_path().string(), archive.string(), "-quiet", "-no-progress", "-noappend", "-all-root" },
            scratch);
    }
}

// The private temporary root the launcher keeps inside a per-user folder.
inline fs::path makeTemporaryRoot(const fs::path& scratch)
{
    const fs::path user = scratch / "user-tmp";
    fs::create_directories(user);
    fs::permissions(user, fs::perms::owner_all, fs::perm_options::replace);
    return user / "com.pallwick.launcher";
}

// Every collaborator the composition root builds, over a temporary root,
// trust anchors, Applications folders and a registry given by the caller.
// The policy allows plain http to the loopback catalog host.
struct RealInstallParts {
    struct Options {
        fs::path temporaryRoot;
        std::string anchors;
        InstallLocations locations;
        fs::path registry;
        QUrl catalog;
        std::chrono::milliseconds quitTimeout = std::chrono::seconds(10);
        std::chrono::milliseconds downloadTimeout = std::chrono::seconds(60);
    };

    explicit RealInstallParts(const Options& options)
        : downloader(HTTPClient(), options.downloadTimeout)
        , verifier(options.anchors)
        , files(options.temporaryRoot)
        , registry(options.registry)
        , pipeline(
              InstallPipeline::Collaborators {
                  .downloader = downloader,
                  .archives = archives,
                  .verifier = verifier,
                  .files = files,
                  .running = running,
                  .workspace = workspace,
                  .registerApp = [this](const fs::path& bundle) { return registry.registerApplication(bundle); },
              },
              URLPolicy { CatalogLocation { options.catalog, true } }, options.locations, options.temporaryRoot,
              QString::fromLatin1(shelfTeamText), options.quitTimeout)
    {
    }

    CurlDownloader downloader;
    SquashfsArchives archives;
    OpenSSLCodeVerifier verifier;
    LocalFileSystem files;
    ProcRunningApps running;
    SystemWorkspace workspace;
    ApplicationRegistry registry;
    InstallPipeline pipeline;
};

// Whether the bundle's seal and signature hold and name the maker's team.
inline bool sealedByTeam(const fs::path& bundle, const std::string& anchors)
{
    const QString team = QString::fromLatin1(shelfTeamText);
    try {
        const CodeSignature signature = OpenSSLCodeVerifier(anchors).verify(bundle, team);
        return signature.meetsRequirement == true && signature.teamID == team;
    } catch (const std::exception&) {
        return false;
    }
}

// Ends every running copy of a bundle (copies the pipeline opened are
// orphans, which come back to a test process that is their subreaper) and
// reaps whatever has ended.
inline void endRunningCopies(const QString& bundleID)
{
    const ProcRunningApps running;
    for (const pid_t pid : running.instances(bundleID))
        ::kill(pid, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running.isRunning(bundleID) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (::waitpid(-1, nullptr, WNOHANG) > 0) { }
}

// The mount points of this process's mount table that lie inside a folder.
inline std::vector<fs::path> mountsInside(const fs::path& folder)
{
    std::vector<fs::path> result;
    const std::string prefix = folder.string() + "/";
    for (const MountTable::Entry& entry : MountTable::read("/proc/self/mountinfo").value_or(std::vector<MountTable::Entry> {})) {
        if (entry.point.starts_with(prefix))
            result.emplace_back(entry.point);
    }
    return result;
}

} // namespace pallwick::test
