// Runs one update of the launcher with every real part, install and
// relaunch, for tests that kill it midway. With --hold POINT it prints
// "holding POINT" there and waits to be killed. Ends with "relaunched" or
// "failed CASE".
//
// Points: staged (the new copy is checked and synced, not yet swapped in),
// exchanged (swapped in, the old copy not yet moved to where it is kept),
// kept (the old copy kept and locked, the new one not yet started), restored
// (the new copy did not start and the old one is back, the failed one not
// yet removed).

#include "LauncherFixtures.h"

#include "base/CancellationError.h"
#include "install/InstallError.h"
#include "selfupdate/UpdateError.h"
#include "support/HoldPoint.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace pallwick;
using test::reach;
using test::say;


int usage()
{
    std::fputs(
        "usage: launcher-update-runner --temporary-root P --launcher BUNDLE --bundle-id ID --anchors FILE "
        "--authority FILE --feed URL --public-key BASE64 --archive URL --length N --signature BASE64 "
        "--version V [--hold POINT] [--answer-timeout-ms N]\n",
        stderr);
    return 64;
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<std::map<std::string, std::string>> given = test::runnerOptions(argc, argv,
        { "temporary-root", "launcher", "bundle-id", "anchors", "authority", "feed", "public-key", "archive", "length", "signature", "version" });
    if (!given)
        return usage();
    std::map<std::string, std::string>& options = *given;

    // The swap and the putting back are the two exchanges of a run.
    int exchanges = 0;
    const LocalFileSystem::Renaming rename
        = [&](const fs::path& from, const fs::path& to, unsigned int flags) {
              const bool exchange = (flags & RENAME_EXCHANGE) != 0;
              if (exchange && exchanges == 0)
                  reach("staged");
              const int error = LocalFileSystem::systemRename(from, to, flags);
              if (exchange && error == 0 && ++exchanges == 2)
                  reach("restored");
              else if (exchange && error == 0)
                  reach("exchanged");
              return error;
          };

    const LauncherBundle launcher { options["launcher"], QString::fromStdString(options["bundle-id"]),
        "1.0" };
    test::RealLauncherParts parts(options["temporary-root"], test::readFile(options["anchors"]),
        options["authority"], QUrl(QString::fromStdString(options["feed"])), launcher,
        QString::fromStdString(options["public-key"]), rename);

    UpdateRelease release;
    release.version = QString::fromStdString(options["version"]);
    release.archive = QUrl(QString::fromStdString(options["archive"]));
    release.length = std::stoll(options["length"]);
    release.signature = QByteArray::fromBase64(QByteArray::fromStdString(options["signature"]));
    const std::chrono::milliseconds timeout(
        options.contains("answer-timeout-ms") ? std::stoll(options["answer-timeout-ms"]) : 60'000);

    try {
        SwappedLauncher swapped = parts.installer.install(release, [](const InstallPhase&) {}, {});
        reach("kept");
        LauncherRelaunch(parts.files, timeout).relaunch(std::move(swapped));
        say("relaunched");
        return 0;
    } catch (const UpdateError& error) {
        say(std::string("failed ") + error.what());
    } catch (const InstallError& error) {
        say(std::string("failed ") + caseName(error.kind()));
    } catch (const CancellationError&) {
        say("failed cancelled");
    }
    return 1;
}
