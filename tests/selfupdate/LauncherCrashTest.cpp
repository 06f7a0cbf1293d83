// An update of the launcher killed with SIGKILL at each step of its swap:
// the launcher's path always holds one complete, sealed launcher (the old or
// the new one), and the next start's sweeps leave nothing else behind.

#include "LauncherFixtures.h"

#include "support/RunnerProcess.h"
#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::names;
using test::bundles::processUnique;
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

class LauncherCrashTest : public ::testing::TestWithParam<CrashCase> {
protected:
    LauncherCrashTest()
        : m_scratch("/var/tmp")
        , applications(m_scratch / "home" / "Applications")
        , launcherPath(applications / "Pallwick.app")
        , temporaryRoot(test::makeTemporaryRoot(m_scratch.path()))
        , starts(m_scratch / "starts.txt")
        , bundleID(processUnique("com.pallwick.launcher"))
        , identity(test::ShelfIdentity::make(m_scratch / "identity"))
        , server(m_scratch / "server")
        , m_startsVariable("PALLWICK_TEST_STARTS", starts.string())
    {
        fs::create_directories(applications);
        fs::create_directories(temporaryRoot);
        test::writeFile(m_scratch / "anchors.pem", identity.anchors());
        fs::copy(launcher("1.0", "answers"), launcherPath,
            fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    ~LauncherCrashTest() override { test::endRunningCopies(QString::fromStdString(bundleID)); }

    fs::path launcher(const std::string& version, const std::string& behaviour)
    {
        return test::makeLauncher(m_scratch / "build" / (version + "-" + behaviour), standIn, codesign,
            identity.team, bundleID, version, behaviour);
    }

    std::vector<std::string> arguments(const UpdateRelease& release, const std::string& point) const
    {
        std::vector<std::string> result { "--temporary-root", temporaryRoot.string(), "--launcher",
            launcherPath.string(), "--bundle-id", bundleID, "--anchors", (m_scratch / "anchors.pem").string(),
            "--authority", server.authority().string(), "--feed", server.feed().toString().toStdString(),
            "--public-key", server.key().publicBase64().toStdString(), "--archive",
            release.archive.toString().toStdString(), "--length", std::to_string(release.length),
            "--signature", release.signature.toBase64().toStdString(), "--version",
            release.version.toStdString() };
        if (!point.empty())
            result.insert(result.end(), { "--hold", point });
        return result;
    }

    bool started(const std::string& line) const
    {
        std::istringstream stream(fs::exists(starts) ? test::readFile(starts) : std::string());
        for (std::string next; std::getline(stream, next);) {
            if (next == line)
                return true;
        }
        return false;
    }

    std::string installedVersion() const
    {
        return test::readFile(launcherPath / "Contents" / "Resources" / "version");
    }

    test::TemporaryFolder m_scratch;
    fs::path applications;
    fs::path launcherPath;
    fs::path temporaryRoot;
    fs::path starts;
    std::string bundleID;
    test::ShelfIdentity identity;
    test::ReleaseServer server;
    test::bundles::ScopedEnvironment m_startsVariable;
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
        = server.serve(launcher("2.0", GetParam().behaviour), "2.0", m_scratch.path());
    test::RunnerProcess runner(runnerProgram, arguments(release, GetParam().point));
    if (std::string(GetParam().point).empty())
        ASSERT_TRUE(waitUntil([&] { return started("2.0 relaunched kept"); }, 120s));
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
        .registry = m_scratch / "registry",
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
