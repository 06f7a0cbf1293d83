/*
 * Starts real processes from small app bundles in a temporary folder and checks which of them
 * ProcRunningApps counts as a given app, and how it asks them to quit. The table-driven half
 * launches one process per row and compares the reported process IDs with the one started. The
 * other half runs one or more instances and checks the result of quit against each child's wait
 * status, which tells a clean exit from a signal. Child owns each process and kills its group at
 * the end, so a failed test leaves none of them running. Scripts whose TERM handling needs time or
 * arguments create a ready file once their trap is set, and the test waits for it before asking
 * them to quit.
 */
#include "workspace/ProcRunningAppsLinux.h"

#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test::bundles;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// With process ID 4242 this is "com.example.sample.t4242". The QString forms below are made from
// these strings, so they must stay after them: initialisation follows the order in the file.
const std::string sample = processUnique("com.example.sample");
const std::string other = processUnique("com.example.other");
const std::string helperIdentifier = processUnique("com.example.sample.helper");
const QString sampleID = QString::fromStdString(sample);
const QString otherID = QString::fromStdString(other);

// Splits text at newlines. A final newline adds no empty entry, so "term\n" gives one line, while
// an empty line in the middle is kept. Empty text gives an empty list.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a further newline, end is npos and the count is huge; substr cuts it to the rest
        // of the text.
        result.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return result;
}

// How a row's process is started inside the test folder.
struct Launch {
    std::vector<std::string> argv;
    // Left empty, the process starts in the test's own working folder.
    fs::path workingFolder = {};
};

// The launch is a function because the rows are built before a test's temporary folder exists; the
// test calls it with that folder.
struct InstanceCase {
    const char* name;
    std::function<Launch(const fs::path& root)> launch;
    QString asked;
    bool running;
};

// GoogleTest prints this name for a failing row instead of the object's raw bytes.
void PrintTo(const InstanceCase& row, std::ostream* out)
{
    *out << row.name;
}

class InstanceTest : public ::testing::TestWithParam<InstanceCase> {
protected:
    test::TemporaryFolder folder;
    ProcRunningApps apps;
};

TEST_P(InstanceTest, CountsOnlyTheBundlesOwnProcesses)
{
    const InstanceCase& row = GetParam();
    const Launch launch = row.launch(folder.path());
    Child child(launch.argv, launch.workingFolder);

    if (row.running) {
        // Polled because a process can change program after the start: a script run through env is
        // env first and sh a moment later.
        EXPECT_TRUE(waitUntil([&] { return apps.isRunning(row.asked); })) << "never seen running";
        // Exactly one ID is expected, so the short sleep processes a script keeps starting must
        // not be listed as instances.
        EXPECT_THAT(apps.instances(row.asked), ElementsAre(child.pid()));
    } else {
        // posix_spawn returns once the program has been executed: what runs
        // now is what the row set up.
        EXPECT_FALSE(apps.isRunning(row.asked));
        EXPECT_THAT(apps.instances(row.asked), IsEmpty());
    }
    // Without this, a row expecting "not running" would also pass if its process had simply ended
    // early.
    EXPECT_FALSE(child.status().has_value()) << "the process should still run";
}

Launch scriptLaunch(const fs::path& root)
{
    return { { makeBundle(root, "Sample.app", sample, quitsOnTerm).executable.string() }, {} };
}

// Each row changes one thing about the bundle, the launch or the identifier asked for. The
// identifier must match in case, as IdentifierInAnotherCase shows, while the bundle folder's
// extension need not.
INSTANTIATE_TEST_SUITE_P(Cases, InstanceTest,
    ::testing::Values(
        InstanceCase { "ProgramInsideTheBundle",
            [](const fs::path& root) {
                // The argument is sleep's duration in seconds, far longer than the test; Child
                // kills the process when the test is done.
                return Launch { { makeElfBundle(root, "Sample.app", sample).executable.string(), "1000" } };
            },
            sampleID, true },
        InstanceCase { "ProgramWithBinaryInfoPlist",
            [](const fs::path& root) {
                return Launch { { makeElfBundle(root, "Sample.app", sample, true).executable.string(),
                    "1000" } };
            },
            sampleID, true },
        InstanceCase { "ScriptRunByItsInterpreter", scriptLaunch, sampleID, true },
        InstanceCase { "ScriptStartedByRelativePath",
            [](const fs::path& root) {
                const Bundle bundle = makeBundle(root, "Sample.app", sample, quitsOnTerm);
                // The child changes folder before it executes, so "./Tool" is found there. Its
                // command line then holds no bundle path, and the app can only be recognised with
                // the help of the working folder.
                return Launch { { "./Tool" }, bundle.executable.parent_path() };
            },
            sampleID, true },
        InstanceCase { "ScriptHandedToTheShell",
            [](const fs::path& root) {
                const Bundle bundle = makeBundle(root, "Sample.app", sample, quitsOnTerm);
                return Launch { { "/bin/sh", bundle.executable.string() } };
            },
            sampleID, true },
        InstanceCase { "ScriptThroughEnv",
            [](const fs::path& root) {
                // After env hands over, the process is sh with the script's path as its argument.
                const Bundle bundle = makeBundle(
                    root, "Sample.app", sample, "#!/usr/bin/env sh\nwhile :; do sleep 0.1; done\n");
                return Launch { { bundle.executable.string() } };
            },
            sampleID, true },
        InstanceCase { "BundleNameInCapitals",
            [](const fs::path& root) {
                return Launch { { makeBundle(root, "Sample.APP", sample, quitsOnTerm).executable.string() } };
            },
            sampleID, true },
        InstanceCase { "AnotherIdentifier", scriptLaunch, otherID, false },
        InstanceCase { "IdentifierInAnotherCase", scriptLaunch,
            QString::fromStdString(processUnique("com.example.SAMPLE")), false },
        InstanceCase { "ProgramThatOnlyReadsTheScript",
            [](const fs::path& root) {
                // The script's path is on the command line here too, but tail only reads it, so
                // finding a bundle path among the arguments is not proof enough.
                const Bundle bundle = makeBundle(root, "Sample.app", sample, quitsOnTerm);
                return Launch { { "/usr/bin/tail", "-f", bundle.executable.string() } };
            },
            sampleID, false },
        InstanceCase { "FolderNotNamedAsABundle",
            [](const fs::path& root) {
                // The contents are those of a complete bundle; only the .app ending is absent.
                return Launch { { makeBundle(root, "Sample", sample, quitsOnTerm).executable.string() } };
            },
            sampleID, false },
        InstanceCase { "HelperBundleInsideIsNotTheOuterApp",
            [](const fs::path& root) {
                // The outer bundle is complete as well, so a search that went up past Helper.app
                // would find it and wrongly report the outer app.
                makeBundle(root, "Sample.app", sample, quitsOnTerm);
                const Bundle helper = makeBundle(root / "Sample.app" / "Contents" / "Helpers", "Helper.app",
                    helperIdentifier, quitsOnTerm);
                return Launch { { helper.executable.string() } };
            },
            sampleID, false },
        InstanceCase { "HelperBundleIsItsOwnApp",
            [](const fs::path& root) {
                makeBundle(root, "Sample.app", sample, quitsOnTerm);
                const Bundle helper = makeBundle(root / "Sample.app" / "Contents" / "Helpers", "Helper.app",
                    helperIdentifier, quitsOnTerm);
                return Launch { { helper.executable.string() } };
            },
            QString::fromStdString(helperIdentifier), true }),
    [](const ::testing::TestParamInfo<InstanceCase>& info) { return std::string(info.param.name); });

class RunningAppsTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
    ProcRunningApps apps;
};

TEST_F(RunningAppsTest, NothingRunsWhenNothingWasStarted)
{
    // The bundle is on disk but not started: being installed is not running, and quit succeeds at
    // once when there is nobody to ask.
    makeBundle(folder.path(), "Sample.app", sample, quitsOnTerm);

    EXPECT_FALSE(apps.isRunning(sampleID));
    EXPECT_TRUE(apps.quit(sampleID, 30s));
}

TEST_F(RunningAppsTest, ZombieDoesNotCount)
{
    Child child({ makeElfBundle(folder.path(), "Sample.app", sample).executable.string(), "1000" });
    // Seen running first, so that the later "not running" comes from its end and not from a failed
    // start.
    ASSERT_TRUE(waitUntil([&] { return apps.isRunning(sampleID); }));

    ::kill(child.pid(), SIGKILL);
    // Leaves the child unreaped. Calling status() or waitForExit() here would reap it and remove
    // the very state under test.
    ASSERT_TRUE(child.waitUntilZombie());
    ASSERT_EQ(processState(child.pid()), 'Z') << "still listed by the system, not yet reaped";

    EXPECT_FALSE(apps.isRunning(sampleID));
    EXPECT_TRUE(apps.quit(sampleID, 30s));
}

TEST_F(RunningAppsTest, QuitEndsEveryInstancePolitely)
{
    const Bundle bundle = makeBundle(folder.path(), "Sample.app", sample, quitsOnTerm);
    Child first({ bundle.executable.string() });
    Child second({ bundle.executable.string() });
    ASSERT_TRUE(waitUntil([&] { return apps.instances(sampleID).size() == 2; }));

    // Both children end as zombies during this call, since only waitForExit below reaps them; quit
    // can return true only because zombies do not count.
    EXPECT_TRUE(apps.quit(sampleID, 30s));

    EXPECT_FALSE(apps.isRunning(sampleID));
    // Exit status 0: each script ran its TERM handler, so it was asked, not killed.
    EXPECT_TRUE(exitedCleanly(first.waitForExit()));
    EXPECT_TRUE(exitedCleanly(second.waitForExit()));
}

// The program is sleep, which has no TERM handler, so the signal that ended it appears in its wait
// status: SIGTERM, and not SIGKILL.
TEST_F(RunningAppsTest, QuitSendsTermToAProgram)
{
    Child child({ makeElfBundle(folder.path(), "Sample.app", sample).executable.string(), "1000" });
    ASSERT_TRUE(waitUntil([&] { return apps.isRunning(sampleID); }));

    EXPECT_TRUE(apps.quit(sampleID, 30s));

    const std::optional<int> status = child.waitForExit();
    // Must hold before WTERMSIG is read, which has a meaning only for a process ended by a signal.
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGTERM);
}

TEST_F(RunningAppsTest, QuitWaitsForAnAppThatTakesItsTime)
{
    // The handler sleeps for a second before it exits, so quit must keep waiting after the
    // request. The script creates the file named by its first argument only after setting the
    // trap.
    const Bundle bundle = makeBundle(folder.path(), "Sample.app", sample,
        "#!/bin/sh\ntrap 'sleep 1; exit 0' TERM\n: > \"$1\"\nwhile :; do sleep 0.1; done\n");
    const fs::path ready = folder / "ready";
    Child child({ bundle.executable.string(), ready.string() });
    // Running is not enough: a TERM before the trap is set ends it at once.
    ASSERT_TRUE(waitUntil([&] { return apps.isRunning(sampleID) && fs::exists(ready); }));

    EXPECT_TRUE(apps.quit(sampleID, 30s));
    EXPECT_TRUE(exitedCleanly(child.waitForExit()));
}

TEST_F(RunningAppsTest, AppThatRefusesIsAskedOnceAndNeverForced)
{
    // The handler adds one line to the log per TERM and never exits, so the log counts the
    // requests. The second argument is the ready file.
    const Bundle bundle = makeBundle(folder.path(), "Sample.app", sample,
        "#!/bin/sh\ntrap 'echo term >> \"$1\"' TERM\n: > \"$2\"\nwhile :; do sleep 0.1; done\n");
    const fs::path log = folder / "requests.log";
    const fs::path ready = folder / "ready";
    Child child({ bundle.executable.string(), log.string(), ready.string() });
    ASSERT_TRUE(waitUntil([&] { return apps.isRunning(sampleID) && fs::exists(ready); }));

    // The short limit is meant to run out; the app will not go.
    EXPECT_FALSE(apps.quit(sampleID, 1s));

    EXPECT_FALSE(child.status().has_value()) << "it was forced to end";
    EXPECT_TRUE(apps.isRunning(sampleID));
    // Polled because the shell runs its trap only after the current "sleep 0.1" has ended, which
    // may be after quit returned.
    ASSERT_TRUE(waitUntil([&] { return !readFile(log).empty(); })) << "it was never asked";
    ::kill(child.pid(), SIGKILL);
    // The process is gone before the log is read, so the count is final: a second request would
    // show as a second "term".
    child.waitForExit();
    EXPECT_THAT(lines(readFile(log)), ElementsAre("term"));
}

TEST_F(RunningAppsTest, QuitFailsWhileOneInstanceStays)
{
    // One script plays both parts. With "leave" the comparison fails and the handler exits with 0;
    // with "stay" it holds, the handler does nothing and the loop goes on.
    const Bundle bundle = makeBundle(folder.path(), "Sample.app", sample,
        "#!/bin/sh\ntrap '[ \"$1\" = stay ] || exit 0' TERM\n: > \"$2\"\n"
        "while :; do sleep 0.1; done\n");
    // Each instance has its own ready file, so one being ready cannot pass for both.
    const fs::path leaves = folder / "leaving.ready";
    const fs::path stays = folder / "staying.ready";
    Child leaving({ bundle.executable.string(), "leave", leaves.string() });
    Child staying({ bundle.executable.string(), "stay", stays.string() });
    ASSERT_TRUE(waitUntil([&] {
        return apps.instances(sampleID).size() == 2 && fs::exists(leaves) && fs::exists(stays);
    }));

    EXPECT_FALSE(apps.quit(sampleID, 1s));

    // The failed quit still reached this instance: one that refuses does not keep the others from
    // being asked.
    EXPECT_TRUE(exitedCleanly(leaving.waitForExit()));
    EXPECT_FALSE(staying.status().has_value());
    EXPECT_THAT(apps.instances(sampleID), ElementsAre(staying.pid()));
}

TEST_F(RunningAppsTest, QuitLeavesOtherAppsAlone)
{
    Child sampleApp({ makeBundle(folder.path(), "Sample.app", sample, quitsOnTerm).executable.string() });
    Child otherApp({ makeBundle(folder.path(), "Other.app", other, quitsOnTerm).executable.string() });
    // Both must be seen before the quit, or the other app might escape it just by starting late.
    ASSERT_TRUE(waitUntil([&] { return apps.isRunning(sampleID); }));
    ASSERT_TRUE(waitUntil([&] { return apps.isRunning(otherID); }));

    EXPECT_TRUE(apps.quit(sampleID, 30s));

    EXPECT_TRUE(exitedCleanly(sampleApp.waitForExit()));
    // No wait status means it has not ended, so the TERM went by identifier and not to each bundle
    // in the folder.
    EXPECT_FALSE(otherApp.status().has_value());
    EXPECT_TRUE(apps.isRunning(otherID));
}

TEST_F(RunningAppsTest, ProgramReplacedInPlaceStillCounts)
{
    // An update that renames a new file over the running one leaves the old
    // one unlinked: the process is still the app's.
    const Bundle bundle = makeElfBundle(folder.path(), "Sample.app", sample);
    Child child({ bundle.executable.string(), "1000" });
    ASSERT_TRUE(waitUntil([&] { return apps.isRunning(sampleID); }));
    // Unlinking does not stop the process, but Linux now shows its /proc exe link with "
    // (deleted)" after the path. Info.plist is still in place, so the identifier can still be
    // read.
    fs::remove(bundle.executable);

    EXPECT_TRUE(apps.isRunning(sampleID));
}

} // namespace
} // namespace pallwick
