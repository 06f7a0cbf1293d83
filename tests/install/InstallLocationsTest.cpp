/*
 * Checks which Applications folder an install goes into: the system one when it can be written,
 * otherwise the user's own, which is created if missing, otherwise a notWritable error. Each table
 * row arranges both folders inside a fresh temporary folder, and the test then asks for the
 * directory and compares the answer and the state left on disk. Read-only folders are made with
 * bind mounts, so those rows are skipped where mounting isn't possible. The fixture detaches the
 * mounts after each test.
 */
#include "install/InstallLocations.h"

#include "install/InstallError.h"
#include "install/LocalFileSystem.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace pallwick {
namespace {

namespace fs = std::filesystem;

TEST(InstallLocationsTest, StandardIsTheSystemFolderThenTheUsersOwn)
{
    const InstallLocations& standard = InstallLocations::standard();

    EXPECT_EQ(standard.primary, "/Applications");
    EXPECT_EQ(standard.fallback, fs::path(QDir::homePath().toStdString()) / "Applications");
    // Comparing addresses shows that both calls return the same object and not two equal ones.
    EXPECT_EQ(&standard, &InstallLocations::standard()) << "built once";
}

// Only the fallback depends on the home folder; the primary stays the system path.
TEST(InstallLocationsTest, ForHomeUsesTheGivenHome)
{
    EXPECT_EQ(InstallLocations::forHome("/home/ada"),
        (InstallLocations { "/Applications", "/home/ada/Applications" }));
}

// Root may write whatever the mode bits say, so "not writable" is a
// read-only mount; TearDown takes it away.
bool mountReadOnly(const fs::path& point)
{
    fs::create_directories(point);
    // Two mount calls are needed because Linux ignores the read-only flag when a bind mount is
    // first made; the remount then applies it. The && chain stops at the first failure, and false
    // makes the calling test skip.
    return test::privateMounts() && ::mount(point.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0
        && ::mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// The first two values mean that a path is returned; notWritable means that an InstallError of
// that kind is thrown.
enum class Answer { primary, fallback, notWritable };

struct DirectoryCase {
    const char* name;
    // Makes the two folders' surroundings; false when the system cannot.
    std::function<bool(const fs::path& primary, const fs::path& fallback)> make;
    Answer answer;
    // Checked apart from the answer, because it shows side effects: a missing fallback must stay
    // missing when the primary wins, and a fallback that exists can still be refused.
    bool fallbackIsFolderAfterwards;

    friend void PrintTo(const DirectoryCase& row, std::ostream* out) { *out << row.name; }
};

// The two folders sit under separate parents, system and home, so one can be made read-only
// without affecting the other. The folder member must stay first, since the members after it build
// their paths from it.
class DirectoryTest : public ::testing::TestWithParam<DirectoryCase> {
protected:
    test::TemporaryFolder folder;
    LocalFileSystem files { folder / "tmp" / "com.pallwick.launcher" };
    InstallLocations locations { folder / "system" / "Applications", folder / "home" / "Applications" };

    // Runs before the members are destroyed, so the mounts are gone before the temporary folder
    // is. It also runs for skipped tests and after a half-finished mount. Where nothing was
    // mounted, umount2 just fails and the result is ignored.
    void TearDown() override
    {
        ::umount2((folder / "system").c_str(), MNT_DETACH);
        ::umount2((folder / "home").c_str(), MNT_DETACH);
    }
};

// create_directories returns true only when it made a folder, so the path must not exist yet; an
// existing one would give false and skip the case.
bool writable(const fs::path& path)
{
    return fs::create_directories(path);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryTest,
    ::testing::Values(DirectoryCase { "WritablePrimaryWins",
                          [](const fs::path& primary, const fs::path& fallback) {
                              return writable(primary) && writable(fallback);
                          },
                          Answer::primary, true },
        DirectoryCase { "WritablePrimaryLeavesMissingFallbackAlone",
            [](const fs::path& primary, const fs::path&) { return writable(primary); }, Answer::primary,
            false },
        DirectoryCase { "ReadOnlyPrimaryGivesExistingFallback",
            [](const fs::path& primary, const fs::path& fallback) {
                // The folders come first and the mount last, because nothing can be created under
                // the parent once it is read-only.
                return writable(primary) && writable(fallback) && mountReadOnly(primary.parent_path());
            },
            Answer::fallback, true },
        DirectoryCase { "ReadOnlyPrimaryCreatesMissingFallback",
            [](const fs::path& primary, const fs::path&) {
                return writable(primary) && mountReadOnly(primary.parent_path());
            },
            Answer::fallback, true },
        DirectoryCase { "MissingPrimaryCreatesFallbackAndItsParents",
            [](const fs::path&, const fs::path&) { return true; }, Answer::fallback, true },
        DirectoryCase { "PrimaryThatIsAFileIsSkipped",
            [](const fs::path& primary, const fs::path&) {
                fs::create_directories(primary.parent_path());
                std::ofstream(primary) << "not a folder";
                return true;
            },
            Answer::fallback, true },
        DirectoryCase { "FallbackOnReadOnlyHomeIsNotWritable",
            [](const fs::path&, const fs::path& fallback) {
                // The fallback exists before its parent turns read-only, so it is still a folder
                // afterwards even though it is refused.
                return writable(fallback) && mountReadOnly(fallback.parent_path());
            },
            Answer::notWritable, true },
        DirectoryCase { "FallbackThatCannotBeMadeIsNotWritable",
            [](const fs::path&, const fs::path& fallback) {
                // Only the parent is made, so creating the fallback has to fail on the read-only
                // mount.
                fs::create_directories(fallback.parent_path());
                return mountReadOnly(fallback.parent_path());
            },
            Answer::notWritable, false },
        DirectoryCase { "FallbackThatIsAFileIsNotWritable",
            [](const fs::path&, const fs::path& fallback) {
                fs::create_directories(fallback.parent_path());
                std::ofstream(fallback) << "not a folder";
                return true;
            },
            Answer::notWritable, false },
        DirectoryCase { "FallbackUnderAFileIsNotWritable",
            [](const fs::path&, const fs::path& fallback) {
                fs::create_directories(fallback.parent_path().parent_path());
                // The file takes the place of the home folder, so the fallback has a parent that
                // can't contain anything.
                std::ofstream(fallback.parent_path()) << "not a folder";
                return true;
            },
            Answer::notWritable, false },
        DirectoryCase { "DanglingLinkAtFallbackIsNotFollowedOrReplaced",
            [](const fs::path&, const fs::path& fallback) {
                fs::create_directories(fallback.parent_path());
                // The relative target resolves beside the link, to home/nowhere, which doesn't
                // exist.
                fs::create_directory_symlink("nowhere", fallback);
                return true;
            },
            Answer::notWritable, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(DirectoryTest, ChoosesTheFolderToInstallInto)
{
    if (!GetParam().make(locations.primary, locations.fallback))
        GTEST_SKIP() << "needs CAP_SYS_ADMIN for a read-only mount: running as root ignores mode bits";

    // Keeping both outcomes lets one switch check them: after a throw, chosen stays empty and
    // doesn't equal an expected path. An exception of another type isn't caught here and fails the
    // test.
    std::optional<fs::path> chosen;
    std::optional<InstallError> failure;
    try {
        chosen = locations.directory(files);
    } catch (const InstallError& error) {
        failure = error;
    }

    switch (GetParam().answer) {
    case Answer::primary:
        EXPECT_EQ(chosen, locations.primary);
        break;
    case Answer::fallback:
        EXPECT_EQ(chosen, locations.fallback);
        break;
    case Answer::notWritable:
        EXPECT_EQ(chosen, std::nullopt);
        EXPECT_EQ(failure, InstallError(InstallError::notWritable));
        break;
    }
    // symlink_status looks at the link itself, so a link at the fallback doesn't count as a
    // folder, whatever it points to.
    EXPECT_EQ(
        fs::is_directory(fs::symlink_status(locations.fallback)), GetParam().fallbackIsFolderAfterwards);
}

} // namespace
} // namespace pallwick
