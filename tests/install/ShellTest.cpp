#include "install/Shell.h"

#include "install/ShellError.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <signal.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace pallwick;
using namespace std::chrono_literals;

namespace {

const QString shell = QStringLiteral("/bin/sh");

// Generous: a limit only there so that a broken runner fails instead of hanging.
constexpr std::chrono::milliseconds safetyLimit = 120s;

QString text(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

std::filesystem::path writeFile(
    const std::filesystem::path& path, const std::string& contents, std::filesystem::perms mode)
{
    std::ofstream(path) << contents;
    std::filesystem::permissions(path, mode);
    return path;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream stream(path);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

ShellError::Kind shellErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ShellError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no ShellError thrown";
    return ShellError::failed;
}

TEST(ShellTest, ReturnsAFailingStatusAndItsErrorTextWithoutThrowing)
{
    const Shell::Result result = Shell::run(shell, {"-c", "echo 'no such image' >&2; exit 1"}, safetyLimit);

    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.output.isEmpty());
    EXPECT_EQ(result.errorOutput, "no such image\n");
}

TEST(ShellTest, PassesArgumentsAsTheyAreWithoutAShell)
{
    const QStringList arguments{"%s|", "two words", "", "$HOME", "'quoted'", "*", "a;b"};

    const Shell::Result result = Shell::run("/usr/bin/printf", arguments, std::nullopt);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "two words||$HOME|'quoted'|*|a;b|");
}

// Sets a variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value)
        : m_name(name)
    {
        ::setenv(name, value, 1);
    }
    ~ScopedVariable() { ::unsetenv(m_name); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
};

TEST(ShellTest, GivesTheToolAFixedEnvironmentAndNothingOfTheUsers)
{
    const ScopedVariable unzip("UNZIP", "-:");
    const ScopedVariable zipinfo("ZIPINFO", "-v");

    const Shell::Result result = Shell::run("/usr/bin/env", {}, safetyLimit);

    EXPECT_EQ(result.status, 0);
    QStringList variables = QString::fromUtf8(result.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    variables.sort();
    EXPECT_EQ(variables, (QStringList{"LC_ALL=C.UTF-8", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
}

TEST(ShellTest, TerminatesAToolThatOutlivesItsLimit)
{
    EXPECT_EQ(shellErrorOf([] { Shell::run("/bin/sleep", {"600"}, 100ms); }), ShellError::timedOut);
}

TEST(ShellTest, SendsOneTerminateRequestAndWaitsForTheToolToExit)
{
    test::TemporaryFolder folder;
    const std::filesystem::path record = folder / "record";
    // The handler takes its time and then exits with status 0: the run still
    // counts as timed out, and returns only after the handler has finished.
    const QString script
        = QStringLiteral("trap 'echo term >> \"$1\"; sleep 0.3; echo done >> \"$1\"; exit 0' TERM;"
                         " while :; do sleep 0.05; done");

    EXPECT_EQ(shellErrorOf([&] {
        Shell::run(shell, {"-c", script, "tool", text(record)}, 2s);
    }),
        ShellError::timedOut);
    EXPECT_EQ(readFile(record), "term\ndone\n");
}

// Once the tool is ready, the watch refuses what it sees: the tool gets its
// terminate request long before its time limit, and the watch's error comes out.
TEST(ShellTest, AWatchThatThrowsStopsTheToolAndItsErrorComesOut)
{
    test::TemporaryFolder folder;
    const std::filesystem::path record = folder / "record";
    const QString script = QStringLiteral(
        "trap 'echo term >> \"$1\"; exit 0' TERM; echo ready >> \"$1\"; while :; do sleep 0.05; done");

    try {
        Shell::run(shell, {"-c", script, "tool", text(record)}, safetyLimit, [&] {
            if (std::filesystem::exists(record))
                throw std::system_error(std::make_error_code(std::errc::file_too_large));
        });
        ADD_FAILURE() << "the tool ran to its end";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large);
    }
    EXPECT_EQ(readFile(record), "ready\nterm\n");
}

// The tool waits for what only the watch does, so it ends only if the watch
// is asked while it runs.
TEST(ShellTest, AWatchIsAskedWhileTheToolRuns)
{
    test::TemporaryFolder folder;
    const std::filesystem::path watched = folder / "watched";
    const QString script = QStringLiteral("while [ ! -e \"$1\" ]; do sleep 0.05; done; echo seen");

    const Shell::Result result = Shell::run(shell, {"-c", script, "tool", text(watched)}, safetyLimit,
        [&] { std::ofstream(watched) << "watched\n"; });

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "seen\n");
}

TEST(ShellTest, ReturnsNormallyWhenTheToolEndsBeforeItsLimit)
{
    const Shell::Result result = Shell::run(shell, {"-c", "echo finished"}, safetyLimit);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "finished\n");
}

TEST(ShellTest, ReportsTheSignalThatEndedTheTool)
{
    const Shell::Result result = Shell::run(shell, {"-c", "kill -USR1 $$"}, safetyLimit);

    EXPECT_EQ(result.status, SIGUSR1);
}

TEST(ShellTest, GivesTheToolEndOfFileOnStandardInput)
{
    const Shell::Result cat = Shell::run("/bin/cat", {}, safetyLimit);
    const Shell::Result read = Shell::run(shell, {"-c", "read line; echo \"read said $?\""}, safetyLimit);

    EXPECT_EQ(cat.status, 0);
    EXPECT_TRUE(cat.output.isEmpty());
    EXPECT_EQ(read.output, "read said 1\n");
}

// A session of its own has no controlling terminal, so /dev/tty cannot be
// opened to ask the user anything.
TEST(ShellTest, RunsTheToolInASessionOfItsOwn)
{
    const Shell::Result result
        = Shell::run(shell, {"-c", "echo $$ $(cut -d' ' -f6 /proc/$$/stat); exec 3</dev/tty"}, safetyLimit);

    const QList<QByteArray> ids = result.output.trimmed().split(' ');
    ASSERT_EQ(ids.size(), 2) << result.output.toStdString();
    EXPECT_EQ(ids[1], ids[0]);
    EXPECT_NE(ids[1].toLong(), long(getsid(0)));
    EXPECT_NE(result.status, 0);
}

struct VolumeCase {
    const char* name;
    const char* script;

    friend void PrintTo(const VolumeCase& row, std::ostream* stream) { *stream << row.name; }
};

class ShellVolumeTest : public ::testing::TestWithParam<VolumeCase> { };

// Several megabytes on a pipe nobody reads would block the tool for ever.
TEST_P(ShellVolumeTest, DrainsBothPipesOfALoudTool)
{
    const Shell::Result result = Shell::run(shell, {"-c", GetParam().script}, safetyLimit);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, QByteArray(4'000'000, 'o'));
    EXPECT_EQ(result.errorOutput, QByteArray(6'000'000, 'e'));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ShellVolumeTest,
    ::testing::Values(VolumeCase{"errorFirst",
                          "head -c 6000000 /dev/zero | tr '\\0' e >&2;"
                          " head -c 4000000 /dev/zero | tr '\\0' o"},
        VolumeCase{"outputFirst",
            "head -c 4000000 /dev/zero | tr '\\0' o;"
            " head -c 6000000 /dev/zero | tr '\\0' e >&2"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LaunchCase {
    const char* name;
    // Makes the tool inside the folder and gives its path.
    std::function<QString(const std::filesystem::path&)> make;
    int expectedErrno;

    friend void PrintTo(const LaunchCase& row, std::ostream* stream) { *stream << row.name; }
};

class ShellLaunchTest : public ::testing::TestWithParam<LaunchCase> { };

TEST_P(ShellLaunchTest, FailsWithTheLaunchError)
{
    test::TemporaryFolder folder;
    const QString tool = GetParam().make(folder.path());

    try {
        Shell::run(tool, {}, safetyLimit);
        ADD_FAILURE() << "the tool started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::error_code(GetParam().expectedErrno, std::generic_category()))
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryReason, ShellLaunchTest,
    ::testing::Values(
        LaunchCase{"missing", [](const auto& folder) { return text(folder / "missing"); }, ENOENT},
        LaunchCase{
            "missingFolder", [](const auto& folder) { return text(folder / "none" / "tool"); }, ENOENT},
        LaunchCase{"notExecutable",
            [](const auto& folder) {
                return text(writeFile(folder / "tool", "#!/bin/sh\nexit 0\n",
                    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write));
            },
            EACCES},
        LaunchCase{"folder", [](const auto& folder) { return text(folder); }, EACCES},
        LaunchCase{"missingInterpreter",
            [](const auto& folder) {
                return text(writeFile(
                    folder / "tool", "#!/nonexistent/interpreter\n", std::filesystem::perms::owner_all));
            },
            ENOENT},
        // A bare name would be looked up in PATH; it is never run.
        LaunchCase{"relativePath", [](const auto&) { return QStringLiteral("sh"); }, EINVAL}),
    [](const auto& info) { return std::string(info.param.name); });

// Job threads have no event loop; two of them run tools side by side.
TEST(ShellTest, RunsOnThreadsWithoutAnEventLoop)
{
    Shell::Result first;
    Shell::Result second;
    // Both threads exist before either starts a process: the thread
    // sanitizer gives up on a thread created after another thread forked.
    std::latch started(2);
    {
        std::jthread one([&] {
            started.arrive_and_wait();
            first = Shell::run(shell, {"-c", "sleep 0.2; echo one"}, safetyLimit);
        });
        std::jthread two([&] {
            started.arrive_and_wait();
            second = Shell::run(shell, {"-c", "echo two >&2; exit 3"}, safetyLimit);
        });
    }

    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.output, "one\n");
    EXPECT_EQ(second.status, 3);
    EXPECT_EQ(second.errorOutput, "two\n");
}

} // namespace
