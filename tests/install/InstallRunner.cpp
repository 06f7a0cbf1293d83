// Runs one install with every real part, for tests that kill it midway.
// Prints "phase NAME" as the run moves on; with --hold POINT it prints
// "holding POINT" there and waits to be killed. Ends with "installed PATH"
// or "failed CASE".
//
// Points: downloading (part of the archive is in), opened (the archive is
// expanded or attached), staged (the staged copy is complete, the image
// still attached), waitingToQuit (the user is being asked), installing (the
// new copy is synced, not yet placed), swapped (placed, before clean-up).

#include "fixtures/InstallFixtures.h"

#include "base/CancellationError.h"
#include "install/InstallError.h"
#include "support/PipelineFakes.h"
#include "support/HoldPoint.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace pallwick;
using test::reach;
using test::say;


// The real archive tools, with a stop once the archive is open.
class HoldingArchives final : public ArchiveOpening {
public:
    Mount attach(const fs::path& image, const fs::path& mountRoot) override
    {
        Mount mount = m_real.attach(image, mountRoot);
        reach("opened");
        return mount;
    }
    bool detach(const Mount& mount) noexcept override { return m_real.detach(mount); }
    QStringList listZip(const fs::path& zip) override { return m_real.listZip(zip); }
    void unzip(const fs::path& zip, const fs::path& destination) override
    {
        m_real.unzip(zip, destination);
        reach("opened");
    }

private:
    SquashfsArchives m_real;
};

int usage()
{
    std::fputs("usage: install-runner --temporary-root P --applications P --registry P --anchors FILE "
               "--catalog URL --url URL --bundle-id ID --size N [--replacing BUNDLE] [--hold POINT] "
               "[--quit-timeout-ms N] [--partials FOLDER]\n",
        stderr);
    return 64;
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<std::map<std::string, std::string>> given = test::runnerOptions(argc, argv,
        { "temporary-root", "applications", "registry", "anchors", "catalog", "url", "bundle-id", "size" });
    if (!given)
        return usage();
    std::map<std::string, std::string>& options = *given;
    const fs::path applications = options["applications"];
    const fs::path temporaryRoot = options["temporary-root"];
    const std::chrono::milliseconds quitTimeout(
        options.contains("quit-timeout-ms") ? std::stoll(options["quit-timeout-ms"]) : 10'000);

    // With --partials, unfinished downloads are kept there for the next run.
    CurlDownloader::Resuming resuming;
    if (options.contains("partials"))
        resuming.partials = PartialDownloads(options["partials"]);
    CurlDownloader downloader(
        HTTPClient(), std::chrono::seconds(60), CurlDownloader::largestDownload, std::move(resuming));
    HoldingArchives archives;
    const OpenSSLCodeVerifier verifier(test::readFile(options["anchors"]));
    test::FaultyFileSystem files(temporaryRoot);
    files.before["afterCopy"] = [] { reach("staged"); };
    files.before["replaceItem"] = [] { reach("installing"); };
    files.before["move"] = [] { reach("installing"); };
    const ProcRunningApps running;
    const SystemWorkspace workspace;
    const ApplicationRegistry registry(options["registry"]);
    const InstallPipeline pipeline(
        InstallPipeline::Collaborators {
            .downloader = downloader,
            .archives = archives,
            .verifier = verifier,
            .files = files,
            .running = running,
            .workspace = workspace,
            .registerApp =
                [&](const fs::path& bundle, const std::optional<QUrl>&) {
                    reach("swapped");
                    return registry.registerApplication(bundle);
                },
        },
        URLPolicy { CatalogLocation { QUrl(QString::fromStdString(options["catalog"])), true } },
        InstallLocations { applications.parent_path() / "no system Applications", applications }, temporaryRoot,
        QString::fromLatin1(test::shelfTeamText), quitTimeout);

    InstallRequest request { QStringLiteral("Tally"), QString::fromStdString(options["bundle-id"]),
        QUrl(QString::fromStdString(options["url"])), std::stoll(options["size"]), std::nullopt, std::nullopt };
    if (options.contains("replacing"))
        request.replacing = InstalledApp { options["replacing"], request.bundleID, std::nullopt };

    try {
        const fs::path installed = pipeline.run(
            request,
            [](const InstallPhase& phase) {
                if (phase.kind() == InstallPhase::Kind::downloading) {
                    if (phase.received() > 0)
                        reach("downloading");
                    else
                        say("phase downloading");
                    return;
                }
                say(std::string("phase ") + caseName(phase.kind()));
            },
            [] {
                reach("waitingToQuit");
                return true;
            },
            {});
        say("installed " + installed.string());
        return 0;
    } catch (const InstallError& error) {
        say(std::string("failed ") + caseName(error.kind()));
    } catch (const CancellationError&) {
        say("failed cancelled");
    }
    return 1;
}
