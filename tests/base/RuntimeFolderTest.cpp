// The folder for sockets and locks: the runtime folder only when no one else
// can enter it, else a private one of the launcher's own, and never a folder
// another user made first.

#include "base/RuntimeFolder.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

using namespace pallwick;
namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;

// Which of the two folders a case must yield; none stands for an empty optional.
enum class Chosen { runtime, fallback, none };

// One state of the disk and the folder that must be chosen for it. A false from prepare skips the
// test instead of failing it.
struct RuntimeCase {
    const char* name;
    // Prepares the runtime folder and the fallback; false when this machine
    // cannot (changing owners needs root).
    std::function<bool(const fs::path& runtime, const fs::path& fallback)> prepare;
    Chosen chosen;
};

void PrintTo(const RuntimeCase& row, std::ostream* out) { *out << row.name; }

// The umask trims the mode given to mkdir: with 022, 0777 would come out as 0755. The chmod then
// sets the exact mode. Only the last level is made, so the parent must exist, and a folder that is
// already there counts as failure.
bool makeFolder(const fs::path& folder, mode_t mode)
{
    return ::mkdir(folder.c_str(), mode) == 0 && ::chmod(folder.c_str(), mode) == 0;
}

bool ownedByOther(const fs::path& folder) { return ::chown(folder.c_str(), nobody, nobody) == 0; }

class RuntimeFolder : public ::testing::TestWithParam<RuntimeCase> { };

// Checks the choice first and then the folder itself, so a correct path with the wrong owner or
// mode still fails. The chosen folder must also exist by then, even where prepare made nothing.
TEST_P(RuntimeFolder, IsOnlyEverAFolderNoOneElseCanEnter)
{
    const test::TemporaryFolder scratch;
    const fs::path runtime = scratch / "runtime";
    const fs::path fallback = scratch / "cache" / "pallwick-runtime";
    if (!GetParam().prepare(runtime, fallback))
        GTEST_SKIP() << "needs root to give a folder to another user";

    const std::optional<fs::path> found = privateRuntimeFolder(runtime, fallback);

    switch (GetParam().chosen) {
    case Chosen::runtime:
        EXPECT_EQ(found, runtime);
        break;
    case Chosen::fallback:
        EXPECT_EQ(found, fallback);
        break;
    case Chosen::none:
        EXPECT_EQ(found, std::nullopt);
        break;
    }
    if (found) {
        struct stat info { };
        // lstat describes a link itself, where stat would follow it and report the folder behind
        // it.
        ASSERT_EQ(::lstat(found->c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        // 077 selects the group and other bits: 0755 & 077 leaves 055 and fails, 0700 & 077 leaves
        // 0.
        EXPECT_EQ(info.st_mode & 077, 0u) << "others may enter " << *found;
    }
}

// A path that a row's prepare does not touch does not exist when the folder is chosen.
INSTANTIATE_TEST_SUITE_P(Cases, RuntimeFolder,
    ::testing::Values(
        RuntimeCase { "PrivateRuntime", [](auto& runtime, auto&) { return makeFolder(runtime, 0700); },
            Chosen::runtime },
        RuntimeCase { "NoRuntime", [](auto&, auto&) { return true; }, Chosen::fallback },
        RuntimeCase { "RuntimeOthersMayList", [](auto& runtime, auto&) { return makeFolder(runtime, 0755); },
            Chosen::fallback },
        RuntimeCase { "RuntimeOthersMayWrite", [](auto& runtime, auto&) { return makeFolder(runtime, 0777); },
            Chosen::fallback },
        RuntimeCase { "RuntimeOfAnotherUser",
            [](auto& runtime, auto&) { return makeFolder(runtime, 0700) && ownedByOther(runtime); },
            Chosen::fallback },
        RuntimeCase { "RuntimeALinkToAPrivateFolder",
            [](auto& runtime, auto& fallback) {
                // The target would qualify by owner and mode, so the link alone rules it out. The
                // comma expression only marks the named parameter as used and yields true.
                return makeFolder(runtime.parent_path() / "elsewhere", 0700)
                    && ::symlink((runtime.parent_path() / "elsewhere").c_str(), runtime.c_str()) == 0
                    && (void(fallback), true);
            },
            Chosen::fallback },
        RuntimeCase { "FallbackLeftOpenIsClosed",
            [](auto&, auto& fallback) {
                // The cache folder above the fallback is not there yet, and makeFolder creates a
                // single level.
                fs::create_directories(fallback.parent_path());
                // The path alone would not show that the folder was closed; the mode check at the
                // end of the test body does, as 0755 would fail it.
                return makeFolder(fallback, 0755);
            },
            Chosen::fallback },
        RuntimeCase { "FallbackMadeFirstByAnotherUser",
            [](auto&, auto& fallback) {
                fs::create_directories(fallback.parent_path());
                // With no runtime folder and a fallback owned by someone else, nothing is left to
                // choose, so the result is empty.
                return makeFolder(fallback, 0777) && ownedByOther(fallback);
            },
            Chosen::none },
        RuntimeCase { "FallbackALink",
            [](auto&, auto& fallback) {
                // A link is refused here even though its target is private, and no further folder
                // remains to fall back to.
                fs::create_directories(fallback.parent_path());
                return makeFolder(fallback.parent_path() / "planted", 0700)
                    && ::symlink((fallback.parent_path() / "planted").c_str(), fallback.c_str()) == 0;
            },
            Chosen::none }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimeFolderPath, ARelativeRuntimeFolderIsNeverUsed)
{
    const test::TemporaryFolder scratch;
    const fs::path fallback = scratch / "pallwick-runtime";
    EXPECT_EQ(privateRuntimeFolder("runtime", fallback), fallback);
    // The fallback has to be absolute as well; a relative path would depend on the current
    // directory.
    EXPECT_EQ(privateRuntimeFolder("runtime", "relative/fallback"), std::nullopt);
}

} // namespace
