// An update of the launcher killed with SIGKILL at each step of its swap:
// the launcher's path always holds one complete, sealed launcher (the old or
// the new one), and the next start's sweeps leave nothing else behind.

#include "LauncherFixtures.h"

#include "support/RunnerProcess.h"
#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

extern char** environ;

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::names;
using test::bundles::waitUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const fs::path codesign = PALLWICK_CODESIGN;
const fs::path standIn = PALLWICK_STAND_IN;
const fs::path runnerProgram = PALLWICK_LAUNCHER_UPDATE_RUNNER;

struct CrashCase {
    const char* name;
    // Where the runner holds; empty: killed while it waits for the answer.
    const char* point;
    // What the new copy does when started.
    const char* behaviour;
    // The launcher the path holds after the kill.
    const char* left;

    friend void PrintTo(const CrashCase& row, std::ostream* out) { *out << row.name; }
};

class LauncherCrashTest : public ::testing::TestWithParam<CrashCase>, public test::LauncherScene {
protected:
    LauncherCrashTest() : LauncherScene(codesign, standIn)
    {
        test::writeFile(scratch / "anchors.pem", identity.anchors());
    }

    std::vector<std::string> arguments(const UpdateRelease& release, const std::string& point) const
    {
        std::vector<std::string> result { "--temporary-root", temporaryRoot.string(), "--launcher",
            launcherPath.string(), "--bundle-id", bundleID, "--anchors", (scratch / "anchors.pem").string(),
            "--authority", server.authority().string(), "--feed", server.feed().toString().toStdString(),
            "--public-key", server.key().publicBase64().toStdString(), "--archive",
            release.archive.toString().toStdString(), "--length", std::to_string(release.length),
            "--signature", release.signature.toBase64().toStdString(), "--version",
            release.version.toStdString() };
        if (!point.empty())
            result.insert(result.end(), { "--hold", point });
        return result;
    }
};

INSTANTIATE_TEST_SUITE_P(Steps, LauncherCrashTest,
    ::testing::Values(CrashCase { "CheckedNotYetSwapped", "staged", "answers", "1.0\n" },
        CrashCase { "SwappedOldNotYetKept", "exchanged", "answers", "2.0\n" },
        CrashCase { "OldKeptNewNotYetStarted", "kept", "answers", "2.0\n" },
        CrashCase { "WaitingForTheAnswer", "", "hangs", "2.0\n" },
        CrashCase { "OldPutBackFailedOneNotYetRemoved", "restored", "exits", "1.0\n" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(LauncherCrashTest, LeavesOneCompleteLauncherAndTheSweepNothingElse)
{
    const UpdateRelease release
        = server.serve(launcher("2.0", GetParam().behaviour), "2.0", scratch.path());
    test::RunnerProcess runner(runnerProgram, arguments(release, GetParam().point));
    if (std::string(GetParam().point).empty())
        ASSERT_TRUE(waitUntil([&] { const auto lines = startLines();
            return std::find(lines.begin(), lines.end(), "2.0 relaunched kept") != lines.end(); }, 120s));
    else
        ASSERT_TRUE(runner.waitFor(std::string("holding ") + GetParam().point)) << runner.transcript();

    runner.kill();
    test::endRunningCopies(QString::fromStdString(bundleID));

    EXPECT_EQ(installedVersion(), GetParam().left);
    EXPECT_TRUE(test::sealedByTeam(launcherPath, identity.anchors()));

    // The next start: the install pipeline's sweep, then the launcher's.
    test::RealInstallParts next({ .temporaryRoot = temporaryRoot,
        .anchors = identity.anchors(),
        .locations = { applications, applications },
        .registry = scratch / "registry",
        .catalog = server.feed() });
    next.pipeline.sweep();
    LauncherRelaunch(next.files).sweep(launcherPath);

    EXPECT_THAT(names(applications), ElementsAre("Pallwick.app"));
    EXPECT_THAT(names(temporaryRoot), IsEmpty());
    EXPECT_EQ(installedVersion(), GetParam().left);
    EXPECT_TRUE(test::sealedByTeam(launcherPath, identity.anchors()));
}

} // namespace
} // namespace pallwick
