/*
 * Checks how SystemWorkspace starts app bundles and hands web links to an opener program, with
 * real processes instead of mocks. The tests build bundles of shell scripts or a helper program in
 * a temporary folder, open them, and learn what happened from files those programs write beside
 * themselves and from ProcRunningApps. Opened programs are detached, so the tests poll for their
 * effects. adoptOrphans has to run before the first open, so that endDetached can later end what
 * was started. The tests of an app that already runs also need a session bus.
 */
#include "workspace/SystemWorkspace.h"

#include "support/ErrorOf.h"
#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"
#include "workspace/ProcRunningAppsLinux.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using test::errorOf;
using namespace std::chrono_literals;
using namespace test::bundles;

const std::string sample = processUnique("com.example.sample");
const QString sampleID = QString::fromStdString(sample);

// QtDBus needs the application object, as the launcher has it.
class CoreApplication : public ::testing::Environment {
public:
    // QCoreApplication refers to argc and argv for as long as it lives, so both are members
    // declared before m_application and not locals of this method.
    void SetUp() override { m_application = std::make_unique<QCoreApplication>(m_argc, m_argv); }
    // Runs after the last test, so the application is gone before static objects are destroyed.
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    // A writable array, since argv holds char*; its 24 bytes fit the 21 characters and the
    // terminating zero.
    char m_name[24] = "system-workspace-test";
    char* m_argv[2] = { m_name, nullptr };
    std::unique_ptr<QCoreApplication> m_application;
};

::testing::Environment* const coreApplication = ::testing::AddGlobalTestEnvironment(new CoreApplication);

// Ends a process this test started through the workspace: detached, it has
// its own session, and it came back to this process as an orphan.
void endDetached(pid_t pid)
{
    endGroup(pid);
}

class SystemWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override { adoptOrphans(); }

    test::TemporaryFolder folder;
    SystemWorkspace workspace;
    ProcRunningApps apps;
};

// Records where it started, what its standard streams are and how many
// arguments it has, then waits.
constexpr const char* reportingApp = "#!/bin/sh\n"
                                     "trap 'exit 0' TERM\n"
                                     "in=$(readlink /proc/$$/fd/0) out=$(readlink /proc/$$/fd/1) "
                                     "err=$(readlink /proc/$$/fd/2)\n"
                                     "{ pwd; echo \"$in\"; echo \"$out\"; echo \"$err\"; echo \"$#\"; } > \"$0.tmp\"\n"
                                     "mv \"$0.tmp\" \"$0.started\"\n"
                                     "while :; do sleep 0.1; done\n";

TEST_F(SystemWorkspaceTest, OpenStartsTheBundlesExecutableInItsFolder)
{
    const Bundle bundle = makeBundle(folder / "Applications", "Sample.app", sample, reportingApp);

    workspace.open(bundle.path);

    ASSERT_TRUE(waitUntil([&] { return apps.isRunning(sampleID); }));
    // Taken while the app runs: endDetached needs the pid after quit, when the app can no longer
    // be looked up.
    const pid_t pid = apps.instances(sampleID).front();
    const fs::path report = bundle.executable.string() + ".started";
    // The script writes its report to a .tmp file and renames it, so a .started file that exists
    // is complete. Its five lines are the working folder, the targets of streams 0 to 2, and the
    // argument count.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(report); }));
    // None of this program's streams: an app it opened would keep them open.
    EXPECT_EQ(readFile(report), bundle.executable.parent_path().string() + "\n/dev/null\n/dev/null\n/dev/null\n0\n");
    EXPECT_NE(::getsid(pid), ::getsid(0)) << "not detached from this program's session";

    // The shell runs its TERM trap once the current sleep of 0.1 s has ended, so the script leaves
    // well within the 30 s.
    EXPECT_TRUE(apps.quit(sampleID, 30s));
    endDetached(pid);
}

TEST_F(SystemWorkspaceTest, OpenReadsABinaryInfoPlistAndARelativePath)
{
    // The executable name holds a space, so this also fails if the name is ever split into words.
    const Bundle bundle
        = makeBundle(folder / "Applications", "Sample.app", sample, reportingApp, "Sample Tool", {}, true);
    // Computed from the text of the two paths; open has to resolve the result against the current
    // folder of this process.
    const fs::path relative = bundle.path.lexically_relative(fs::current_path());

    workspace.open(relative);

    ASSERT_TRUE(waitUntil([&] { return apps.isRunning(sampleID); }));
    const pid_t pid = apps.instances(sampleID).front();
    EXPECT_TRUE(apps.quit(sampleID, 30s));
    endDetached(pid);
}

// Opening an app that already runs. A single-instance app owns its
// identifier on the session bus: it is asked to come forward, with the
// launcher's activation token, and no second copy starts. Any other app is
// started again, also when another program holds the app's name.
struct RunningCase {
    const char* name;
    // Makes the test write the identifier to a .name file beside the app's executable; the test
    // then waits for that name on the bus before the second open.
    bool ownsItsName;
    // Starts a second bundle first, with its own identifier but with the sample's name in its
    // .name file.
    bool nameHeldByAnother;
    // The activation variables during the second open; nothing stands for an open without that
    // variable.
    std::optional<std::string> activationToken;
    std::optional<std::string> startupID;
    // The app's log once the second open has had its effect.
    std::string log;
    // Processes of the sample after the second open: 1 if the running one was activated, 2 if
    // another was started.
    std::size_t instances;
};

// GoogleTest finds this by argument-dependent lookup and would otherwise print a row as raw bytes.
void PrintTo(const RunningCase& row, std::ostream* out)
{
    *out << row.name;
}

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class OpenRunningTest : public SystemWorkspaceTest, public ::testing::WithParamInterface<RunningCase> { };

TEST_P(OpenRunningTest, ActivatesASingleInstanceAppAndStartsAnyOther)
{
    const RunningCase& row = GetParam();
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus (ctest runs this under dbus-run-session)";
    const Bundle bundle = makeBundle(folder / "Applications", "Sample.app", sample, "");
    // makeBundle has already put an empty executable there, hence overwrite_existing.
    fs::copy_file(PALLWICK_ACTIVATABLE_APP, bundle.executable, fs::copy_options::overwrite_existing);
    if (row.ownsItsName)
        writeFile(bundle.executable.string() + ".name", sample);
    const fs::path log = bundle.executable.string() + ".log";
    const std::string other = processUnique("com.example.other");
    const Bundle impostor = makeBundle(folder / "Applications", "Other.app", other, "");
    if (row.nameHeldByAnother) {
        fs::copy_file(PALLWICK_ACTIVATABLE_APP, impostor.executable, fs::copy_options::overwrite_existing);
        writeFile(impostor.executable.string() + ".name", sample);
        workspace.open(impostor.path);
        // The name must be taken before the sample is first opened, or the row would not test a
        // name held by another program.
        ASSERT_TRUE(waitUntil(
            [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(sampleID).value(); }));
    }

    workspace.open(bundle.path);
    // Waits for the first copy to be up, so that the second open meets a running app and the log
    // order is fixed.
    ASSERT_TRUE(waitUntil([&] { return readFile(log) == "started\n"; })) << readFile(log);
    if (row.ownsItsName) {
        ASSERT_TRUE(waitUntil(
            [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(sampleID).value(); }));
    }
    {
        // The block limits both variables to the second open; the first one must not see the row's
        // tokens.
        const ScopedEnvironment token("XDG_ACTIVATION_TOKEN", row.activationToken);
        const ScopedEnvironment startup("DESKTOP_STARTUP_ID", row.startupID);
        workspace.open(bundle.path);
    }

    const std::vector<pid_t> running = apps.instances(sampleID);
    EXPECT_EQ(running.size(), row.instances);
    EXPECT_TRUE(waitUntil([&] { return readFile(log) == row.log; })) << readFile(log);

    // Collects the pids before anything quits, because instances can no longer list a process that
    // has ended.
    std::vector<pid_t> started = running;
    if (row.nameHeldByAnother) {
        EXPECT_EQ(readFile(impostor.executable.string() + ".log"), "started\n") << "the other program was activated";
        const QString otherID = QString::fromStdString(other);
        for (const pid_t pid : apps.instances(otherID))
            started.push_back(pid);
        EXPECT_TRUE(apps.quit(otherID, 30s));
    }
    EXPECT_TRUE(apps.quit(sampleID, 30s));
    for (const pid_t pid : started)
        endDetached(pid);
}

// In the first row the log gains one activated line with token-7 and startup-7, and one process
// remains. In the last two rows the sample does not own its name, so the log reads started twice
// and two processes run, whether or not another program holds the name.
INSTANTIATE_TEST_SUITE_P(Apps, OpenRunningTest,
    ::testing::Values(
        RunningCase { "SingleInstanceGetsTheTokens", true, false, "token-7", "startup-7",
            "started\nactivated activation-token=token-7 desktop-startup-id=startup-7\n", 1 },
        RunningCase { "SingleInstanceWithoutTokens", true, false, std::nullopt, std::nullopt,
            "started\nactivated\n", 1 },
        RunningCase { "NotOwningItsName", false, false, "token-7", std::nullopt, "started\nstarted\n", 2 },
        RunningCase { "ItsNameHeldByAnotherProgram", false, true, "token-7", std::nullopt, "started\nstarted\n", 2 }),
    [](const ::testing::TestParamInfo<RunningCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    // Spoils the bundle.
    std::function<void(const Bundle& bundle)> spoil;
    // The cause the caller must see; the table keeps a missing file, a bad name and an unusable
    // executable apart.
    std::errc error;
};

void PrintTo(const RefusalCase& row, std::ostream* out)
{
    *out << row.name;
}

class OpenRefusalTest : public ::testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override { adoptOrphans(); }

    test::TemporaryFolder folder;
};

// Would leave a mark if it ever ran.
constexpr const char* markingApp = "#!/bin/sh\ntouch \"$0.ran\"\n";

// Rewrites Info.plist with another executable name and leaves the real executable in place, so the
// name is the one thing wrong.
void setExecutable(const Bundle& bundle, const std::string& name)
{
    writeFile(bundle.path / "Contents" / "Info.plist",
        xmlPlist({ { "CFBundleIdentifier", sample }, { "CFBundleExecutable", name } }));
}

TEST_P(OpenRefusalTest, FailsWithTheCause)
{
    const Bundle bundle = makeBundle(folder / "Applications", "Sample.app", sample, markingApp);
    // Real, executable targets for the bad names. From Contents/MacOS, ../../../evil climbs
    // through Contents and Sample.app to Applications/evil. As both files exist, a refusal cannot
    // come from a missing file.
    writeFile(folder / "Applications" / "evil", markingApp, 0755);
    writeFile(bundle.path / "Contents" / "MacOS" / "sub" / "evil", markingApp, 0755);
    GetParam().spoil(bundle);

    EXPECT_EQ(errorOf([&] { SystemWorkspace().open(bundle.path); }), std::make_error_code(GetParam().error));
    EXPECT_FALSE(fs::exists(folder / "Applications" / "evil.ran"));
    EXPECT_FALSE(fs::exists(bundle.executable.string() + ".ran"));
}

// An absent executable key and an empty name give different errors. InterpreterMissing expects a
// format error although the kernel reports a missing file, since the executable itself exists.
INSTANTIATE_TEST_SUITE_P(Cases, OpenRefusalTest,
    ::testing::Values(
        RefusalCase { "NoInfoPlist", [](const Bundle& b) { fs::remove(b.path / "Contents" / "Info.plist"); },
            std::errc::no_such_file_or_directory },
        RefusalCase { "InfoPlistNotAPropertyList",
            [](const Bundle& b) { writeFile(b.path / "Contents" / "Info.plist", "not a plist"); },
            std::errc::invalid_argument },
        RefusalCase { "InfoPlistIsAPipe",
            [](const Bundle& b) {
                // mkfifo fails on an existing path, so the plist goes first. Opening a pipe
                // without a writer for reading would normally block, so this row also shows that
                // open returns.
                fs::remove(b.path / "Contents" / "Info.plist");
                ::mkfifo((b.path / "Contents" / "Info.plist").c_str(), 0644);
            },
            std::errc::invalid_argument },
        RefusalCase { "NoExecutableKey",
            [](const Bundle& b) {
                writeFile(b.path / "Contents" / "Info.plist", xmlPlist({ { "CFBundleIdentifier", sample } }));
            },
            std::errc::executable_format_error },
        RefusalCase { "ExecutableClimbsOut", [](const Bundle& b) { setExecutable(b, "../../../evil"); },
            std::errc::invalid_argument },
        RefusalCase { "ExecutableInASubfolder", [](const Bundle& b) { setExecutable(b, "sub/evil"); },
            std::errc::invalid_argument },
        RefusalCase { "ExecutableIsTheParent", [](const Bundle& b) { setExecutable(b, ".."); },
            std::errc::invalid_argument },
        RefusalCase { "ExecutableNameEmpty", [](const Bundle& b) { setExecutable(b, ""); },
            std::errc::invalid_argument },
        RefusalCase { "ExecutableMissing", [](const Bundle& b) { fs::remove(b.executable); },
            std::errc::no_such_file_or_directory },
        RefusalCase { "ExecutableNotExecutable", [](const Bundle& b) { ::chmod(b.executable.c_str(), 0644); },
            std::errc::permission_denied },
        RefusalCase { "InterpreterMissing",
            [](const Bundle& b) { writeFile(b.executable, "#!/nonexistent/shell\n", 0755); },
            std::errc::executable_format_error }),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

class OpenURLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        adoptOrphans();
        // The opener logs its pid, argument count and first argument, and renames the finished log
        // into place so that a reader never sees half of it.
        writeFile(opener,
            "#!/bin/sh\n{ echo $$; echo \"$#\"; echo \"$1\"; } > \"$0.log.tmp\"\n"
            "mv \"$0.log.tmp\" \"$0.log\"\n",
            0755);
    }

    // Declaration order matters: opener, log and workspace are initialised from the members above
    // them.
    test::TemporaryFolder folder;
    fs::path opener = folder / "opener";
    fs::path log = folder / "opener.log";
    SystemWorkspace workspace { QString::fromStdString(opener.string()) };
};

TEST_F(OpenURLTest, WebLinkGoesToTheOpener)
{
    ASSERT_TRUE(workspace.openURL(QUrl(QStringLiteral("https://example.com/apps/sample?x=a b"))));

    ASSERT_TRUE(waitUntil([&] { return fs::exists(log); }));
    // For a log of 4321, 1 and the link on three lines, stoi stops at the first line break and
    // yields pid 4321; the rest must show one argument, with the space encoded as %20.
    const std::string text = readFile(log);
    endDetached(std::stoi(text));
    EXPECT_EQ(text.substr(text.find('\n') + 1), "1\nhttps://example.com/apps/sample?x=a%20b\n");
}

TEST_F(OpenURLTest, OtherLinksAreRefused)
{
    // Covers foreign schemes, a web scheme without a host, an empty link, and text that an opener
    // could take for an option.
    for (const char* link :
        { "file:///etc/passwd", "javascript:alert(1)", "https://", "ftp://example.com/x", "", "-x" }) {
        EXPECT_FALSE(workspace.openURL(QUrl(QString::fromUtf8(link)))) << link;
    }
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(OpenURLTest, MissingOpenerIsReported)
{
    // A failed start has to come back as false, not be lost in the detached process.
    EXPECT_FALSE(SystemWorkspace(QString::fromStdString((folder / "missing").string()))
                     .openURL(QUrl(QStringLiteral("https://example.com/"))));
}

} // namespace
} // namespace pallwick
