/*
 * Tests the uninstaller at two levels. A table of decisions runs it against fakes that write their
 * calls into one shared log, next to lines from the question and the forget callback, so the order
 * across these parts can be compared as a single list. The second group makes real bundles, runs
 * real child processes from two of them, and looks at what is left on disk and in a Bin inside a
 * temporary folder. Failures are told apart by the kind of InstallError thrown, not by its text.
 */
#include "install/Uninstaller.h"

#include "install/FileSystem.h"
#include "install/InstallError.h"
#include "install/LocalFileSystem.h"
#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"
#include "workspace/RunningApps.h"
#include "workspace/ProcRunningAppsLinux.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test::bundles;
using ::testing::ElementsAreArray;

const QString sampleID = QStringLiteral("com.example.sample");
// For real processes: no other test's bundle may answer to it.
const std::string sample = processUnique("com.example.sample");
// The identifier written into the bundles, in the type that isRunning and InstalledApp take. If
// the two differed, a live child would look as if it were not running.
const QString liveID = QString::fromStdString(sample);

// Every call the uninstaller makes, in order.
using Log = std::vector<std::string>;

// Gives fixed answers: isRunning goes on returning the same value after quit, so what the
// uninstaller does next has to follow from quit's return value.
class FakeRunningApps final : public RunningApps {
public:
    FakeRunningApps(Log& log, bool running, bool quits)
        : m_log(log)
        , m_running(running)
        , m_quits(quits)
    {
    }

    bool isRunning(const QString& bundleID) const override
    {
        m_log.push_back("isRunning " + bundleID.toStdString());
        return m_running;
    }
    bool quit(const QString& bundleID, std::chrono::milliseconds timeout) const override
    {
        // The timeout goes into the log line, so the expected "quit com.example.sample 1234ms"
        // also proves that the wait given to the constructor arrives unchanged.
        m_log.push_back("quit " + bundleID.toStdString() + " " + std::to_string(timeout.count()) + "ms");
        return m_quits;
    }

private:
    // A reference, so the const methods above can append without mutable; the log has to outlive
    // the fake.
    Log& m_log;
    bool m_running;
    bool m_quits;
};

// Only trash is expected; anything else is a fault of the uninstaller.
class TrashingFileSystem final : public FileSystem {
public:
    TrashingFileSystem(Log& log, std::exception_ptr failure)
        : m_log(log)
        , m_failure(std::move(failure))
    {
    }

    void trash(const fs::path& url) override
    {
        // Logged before the throw, so a refused move still shows up as an attempt: the BinRefuses
        // row ends with the trash line and has no forget line.
        m_log.push_back("trash " + url.string());
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

    QByteArray readPrefix(const fs::path&, std::int64_t) const override
    {
        return unexpected<QByteArray>("readPrefix");
    }
    fs::path stagingDirectory(const fs::path&) override { return unexpected<fs::path>("stagingDirectory"); }
    bool isSymlink(const fs::path&) const override { return unexpected<bool>("isSymlink"); }
    bool isDirectory(const fs::path&) const override { return unexpected<bool>("isDirectory"); }
    std::vector<FileEntry> walk(const fs::path&) const override
    {
        return unexpected<std::vector<FileEntry>>("walk");
    }
    bool isWritable(const fs::path&) const override { return unexpected<bool>("isWritable"); }
    void createDirectory(const fs::path&) override { unexpected<void>("createDirectory"); }
    std::optional<std::int64_t> availableCapacity(const fs::path&) const override
    {
        return unexpected<std::optional<std::int64_t>>("availableCapacity");
    }
    void copy(const fs::path&, const fs::path&) override { unexpected<void>("copy"); }
    void move(const fs::path&, const fs::path&) override { unexpected<void>("move"); }
    // The override is noexcept, so a throw here would end the whole test program; noting the call
    // in the log lets the comparison fail instead.
    void remove(const fs::path&) noexcept override { unexpected<void>("remove"); }
    bool exists(const fs::path&) const override { return unexpected<bool>("exists"); }
    std::vector<fs::path> list(const fs::path&) const override
    {
        return unexpected<std::vector<fs::path>>("list");
    }
    void replaceItem(const fs::path&, const fs::path&) override { unexpected<void>("replaceItem"); }
    void replaceItemKeeping(const fs::path&, const fs::path&, const fs::path&) override
    {
        unexpected<void>("replaceItemKeeping");
    }
    void sync(const fs::path&) override { unexpected<void>("sync"); }

private:
    // Turns a stray call into a log line that no row expects, then hands back an empty value so
    // the uninstaller can carry on. Result() is also valid for void, which lets one template serve
    // both kinds of method.
    template <typename Result> Result unexpected(const char* call) const
    {
        m_log.push_back(std::string("unexpected ") + call);
        return Result();
    }

    Log& m_log;
    std::exception_ptr m_failure;
};

enum class Answer { yes, no, throws, nobody };

// The fields from running to trashFailure set up the fakes and the question; error and calls are
// what must come out. No value in error means the uninstall succeeded.
struct DecisionCase {
    const char* name;
    bool running;
    Answer answer;
    bool quits;
    std::exception_ptr trashFailure;
    std::optional<InstallError::Kind> error;
    Log calls;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecisionCase.
void PrintTo(const DecisionCase& row, std::ostream* out)
{
    *out << row.name;
}

class UninstallerDecisionTest : public ::testing::TestWithParam<DecisionCase> { };

TEST_P(UninstallerDecisionTest, AsksQuitsAndTrashesInOrder)
{
    const DecisionCase& row = GetParam();
    Log log;
    FakeRunningApps running(log, row.running, row.quits);
    TrashingFileSystem files(log, row.trashFailure);
    const InstalledApp app { "/Applications/Sample.app", sampleID, QStringLiteral("1.0") };
    std::function<bool(bool)> confirm = [&](bool isRunning) {
        // Logged before the answer or the throw, so a question that fails still leaves its line.
        log.push_back(std::string("confirm ") + (isRunning ? "running" : "not running"));
        if (row.answer == Answer::throws)
            throw std::runtime_error("nobody to ask");
        return row.answer == Answer::yes;
    };
    // Calling an empty function would throw std::bad_function_call. The row expects declined, with
    // isRunning as the sole log line.
    if (row.answer == Answer::nobody)
        confirm = nullptr;

    std::optional<InstallError::Kind> error;
    try {
        // The desktop forgets the copy only once it is in the Bin.
        Uninstaller(files, running, 1234ms, nullptr, [&](const InstalledApp& gone) {
            log.push_back("forget " + gone.url.string() + " " + gone.bundleID.toStdString());
        }).uninstall(app, confirm);
    } catch (const InstallError& thrown) {
        // Other exception types escape and fail the test, so the rows that throw a runtime_error
        // also check that it is turned into an InstallError.
        error = thrown.kind();
    }

    EXPECT_EQ(error, row.error);
    EXPECT_THAT(log, ElementsAreArray(row.calls));
}

const std::string trashSample = "trash /Applications/Sample.app";
const std::string forgetSample = "forget /Applications/Sample.app com.example.sample";

// In AppThatStays, running is true, the answer is yes and quit returns false, so the log stops at
// the quit line: nothing is trashed or forgotten, and the error is didNotQuit. The three rows with
// a failing Bin throw different exceptions and expect the same couldNotTrash.
INSTANTIATE_TEST_SUITE_P(Cases, UninstallerDecisionTest,
    ::testing::Values(
        DecisionCase { "NotRunningGoesStraightToTheBin", false, Answer::yes, true, nullptr, std::nullopt,
            { "isRunning com.example.sample", "confirm not running", trashSample, forgetSample } },
        DecisionCase { "RunningQuitsFirst", true, Answer::yes, true, nullptr, std::nullopt,
            { "isRunning com.example.sample", "confirm running", "quit com.example.sample 1234ms",
                trashSample, forgetSample } },
        DecisionCase { "DeclinedWhileRunning", true, Answer::no, true, nullptr, InstallError::declined,
            { "isRunning com.example.sample", "confirm running" } },
        DecisionCase { "DeclinedWhileNotRunning", false, Answer::no, true, nullptr, InstallError::declined,
            { "isRunning com.example.sample", "confirm not running" } },
        DecisionCase { "QuestionThatFailsIsANo", true, Answer::throws, true, nullptr, InstallError::declined,
            { "isRunning com.example.sample", "confirm running" } },
        DecisionCase { "NobodyToAsk", false, Answer::nobody, true, nullptr, InstallError::declined,
            { "isRunning com.example.sample" } },
        DecisionCase { "AppThatStays", true, Answer::yes, false, nullptr, InstallError::didNotQuit,
            { "isRunning com.example.sample", "confirm running", "quit com.example.sample 1234ms" } },
        DecisionCase { "BinRefuses", false, Answer::yes, true,
            std::make_exception_ptr(std::system_error(EXDEV, std::generic_category())),
            InstallError::couldNotTrash,
            { "isRunning com.example.sample", "confirm not running", trashSample } },
        DecisionCase { "BinFailsOtherwise", true, Answer::yes, true,
            std::make_exception_ptr(std::runtime_error("odd")), InstallError::couldNotTrash,
            { "isRunning com.example.sample", "confirm running", "quit com.example.sample 1234ms",
                trashSample } },
        // The disk-full mapping of InstallError::from does not apply here.
        DecisionCase { "BinOnAFullDisk", false, Answer::yes, true,
            std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category())),
            InstallError::couldNotTrash,
            { "isRunning com.example.sample", "confirm not running", trashSample } }),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

// Real processes, the real Bin of a data folder inside the test folder.
class UninstallerTest : public ::testing::Test {
protected:
    // The Bin is made inside an existing data folder only.
    void SetUp() override { fs::create_directories(folder / "data"); }

    // Has to stay the first member: the paths below are built from it, and since members are
    // destroyed in reverse order it goes last.
    test::TemporaryFolder folder;
    ScopedEnvironment dataHome { "XDG_DATA_HOME", (folder / "data").string() };
    LocalFileSystem files { folder / "root" };
    ProcRunningApps running;
    fs::path trashed = folder / "data" / "Trash" / "files" / "Sample.app";
};

TEST_F(UninstallerTest, RunningAppQuitsAndGoesToTheBin)
{
    const Bundle bundle = makeBundle(folder / "Applications", "Sample.app", sample, quitsOnTerm);
    Child child({ bundle.executable.string() });
    // The child needs time to come up. Without this wait the uninstaller could find nothing
    // running and trash the bundle without a quit, and asked would hold false.
    ASSERT_TRUE(waitUntil([&] { return running.isRunning(liveID); }));
    std::vector<bool> asked;

    Uninstaller(files, running, 30s).uninstall({ bundle.path, liveID, std::nullopt }, [&](bool isRunning) {
        asked.push_back(isRunning);
        return true;
    });

    EXPECT_EQ(asked, std::vector<bool> { true });
    EXPECT_TRUE(exitedCleanly(child.waitForExit())) << "asked to quit, not killed";
    EXPECT_FALSE(fs::exists(bundle.path));
    EXPECT_EQ(readFile(trashed / "Contents" / "MacOS" / "Tool"), quitsOnTerm);
}

TEST_F(UninstallerTest, AppThatStaysIsLeftRunningWhereItIs)
{
    const Bundle bundle = makeBundle(folder / "Applications", "Sample.app", sample, ignoresTerm);
    Child child({ bundle.executable.string() });
    ASSERT_TRUE(waitUntil([&] { return running.isRunning(liveID); }));

    try {
        // The answer is yes, so the error cannot come from a declined question. The limit is short
        // because the app is meant to outlast it.
        Uninstaller(files, running, 500ms).uninstall({ bundle.path, liveID, std::nullopt }, [](bool) {
            return true;
        });
        ADD_FAILURE() << "uninstalled an app that did not quit";
    } catch (const InstallError& error) {
        EXPECT_EQ(error.kind(), InstallError::didNotQuit);
    }

    // No exit status yet means the process is still alive, so the uninstaller did not fall back to
    // killing it.
    EXPECT_FALSE(child.status().has_value());
    EXPECT_EQ(readFile(bundle.executable), ignoresTerm);
    EXPECT_FALSE(fs::exists(trashed));
}

// No process is started, so the quit step is not in play and the error has to come from the Bin
// step, where the source path no longer exists.
TEST_F(UninstallerTest, BundleGoneSinceTheScanCannotBeTrashed)
{
    const Bundle bundle = makeBundle(folder / "Applications", "Sample.app", sample, quitsOnTerm);
    fs::remove_all(bundle.path);

    try {
        Uninstaller(files, running, 30s).uninstall({ bundle.path, liveID, std::nullopt }, [](bool) {
            return true;
        });
        ADD_FAILURE() << "no error";
    } catch (const InstallError& error) {
        EXPECT_EQ(error.kind(), InstallError::couldNotTrash);
    }
}

} // namespace
} // namespace pallwick
