/*
 * Checks the store that keeps one earlier copy of each app, using real folders under a scratch
 * directory. The fixture holds a LocalFileSystem and a root path that does not exist yet, and
 * replaced() writes a small bundle outside that root for keep() to take in. The tests read the
 * result back through copy(), version() and size(), and through the folder names and modes on
 * disk. A successful keep() moves its bundle away, so a second call needs a newly written one.
 */
#include "install/KeptCopies.h"

#include "fixtures/FolderContents.h"
#include "install/LocalFileSystem.h"
#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <system_error>

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class KeptCopiesTest : public ::testing::Test {
protected:
    KeptCopiesTest()
        : files(m_scratch / "tmp")
        , root(m_scratch / "data" / "Previous Versions")
    {
    }

    // A bundle of `bytes` bytes of contents, standing where an update left it.
    fs::path replaced(const std::string& id, const std::string& version, std::size_t bytes = 10)
    {
        // Identifier and version go into the parent folder's name, so two bundles in one test stay
        // apart although both end in Tally.app, as in "replaced-com.example.tally-1.0/Tally.app".
        const fs::path bundle = m_scratch / ("replaced-" + id + "-" + version) / "Tally.app";
        test::bundles::writeFile(bundle / "Contents" / "Info.plist",
            test::bundles::xmlPlist({ { "CFBundleIdentifier", id }, { "CFBundleShortVersionString", version } }));
        test::bundles::writeFile(bundle / "Contents" / "Resources" / "Payload.bin", std::string(bytes, 'x'));
        return bundle;
    }

    // Must stay the first member: files and root are built from it, and members are initialised in
    // the order they are declared here.
    test::TemporaryFolder m_scratch;
    LocalFileSystem files;
    fs::path root;
};

TEST_F(KeptCopiesTest, keepsOneCopyPerAppInAPrivateFolder)
{
    KeptCopies kept(files, root);
    const fs::path first = replaced("com.example.tally", "1.0");
    // Taken before keep(), because the bundle is gone from this path afterwards.
    const auto contents = test::snapshot(first);

    kept.keep(QStringLiteral("com.example.tally"), first);

    EXPECT_FALSE(fs::exists(first)) << "moved, not copied";
    struct stat info { };
    ASSERT_EQ(::lstat(root.c_str(), &info), 0);
    // The mask 07777 lets set-id and sticky bits through as well, so the comparison fails on those
    // too, not just on group or other access.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(kept.copy(QStringLiteral("com.example.tally")), root / "com.example.tally" / "Tally.app");
    EXPECT_EQ(test::snapshot(root / "com.example.tally" / "Tally.app"), contents);
    EXPECT_EQ(kept.version(QStringLiteral("com.example.tally")), QStringLiteral("1.0"));

    // A second version under the same identifier has to push out the first. The two name checks
    // below would show a leftover folder beside it or inside it.
    kept.keep(QStringLiteral("com.example.tally"), replaced("com.example.tally", "2.0"));

    EXPECT_EQ(kept.version(QStringLiteral("com.example.tally")), QStringLiteral("2.0"));
    EXPECT_THAT(test::names(root), ElementsAre("com.example.tally"));
    EXPECT_THAT(test::names(root / "com.example.tally"), ElementsAre("Tally.app"));
}

TEST_F(KeptCopiesTest, aLooseRootIsMadePrivateAgain)
{
    fs::create_directories(root);
    ::chmod(root.c_str(), 0755);
    KeptCopies(files, root).keep(QStringLiteral("com.example.tally"), replaced("com.example.tally", "1.0"));
    struct stat info { };
    ASSERT_EQ(::lstat(root.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(KeptCopiesTest, aLinkInPlaceOfTheRootIsRefused)
{
    fs::create_directories(m_scratch / "elsewhere");
    // A link can be made only in a folder that exists, and the fixture leaves the root's parent
    // unmade.
    fs::create_directories(root.parent_path());
    fs::create_directory_symlink(m_scratch / "elsewhere", root);
    const fs::path bundle = replaced("com.example.tally", "1.0");

    EXPECT_THROW(KeptCopies(files, root).keep(QStringLiteral("com.example.tally"), bundle), std::system_error);

    EXPECT_TRUE(fs::exists(bundle)) << "left for the caller";
    EXPECT_THAT(test::names(m_scratch / "elsewhere"), IsEmpty());
}

class UnplainIdentifierTest : public KeptCopiesTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(UnplainIdentifierTest, neverBecomesAPath)
{
    KeptCopies kept(files, root);
    const fs::path bundle = replaced("com.example.tally", "1.0");

    EXPECT_THROW(kept.keep(QString::fromUtf8(GetParam()), bundle), std::system_error);

    EXPECT_TRUE(fs::exists(bundle));
    EXPECT_EQ(kept.copy(QString::fromUtf8(GetParam())), std::nullopt);
    // Looks one level above the root, where "../escape" would have landed and where a root made
    // before the identifier was checked would show.
    EXPECT_THAT(test::names(root.parent_path()), IsEmpty());
}

// "/etc" is here because joining an absolute path to an fs::path drops the left side: root /
// "/etc" is simply /etc.
INSTANTIATE_TEST_SUITE_P(Identifiers, UnplainIdentifierTest,
    ::testing::Values("", "..", "../escape", "com/example", ".hidden", "com..example", "/etc"));

TEST_F(KeptCopiesTest, dropsTheOldestCopiesPastTheCeiling)
{
    KeptCopies unbounded(files, root);
    unbounded.keep(QStringLiteral("com.example.one"), replaced("com.example.one", "1.0", 1000));
    // Measured instead of assumed, since the property list adds to the payload. If one copy came
    // to 1200 bytes, the ceiling would be 2400 + 600 = 3000: two copies fit, three (3600) do not.
    const std::int64_t one = unbounded.size();
    // Room for two copies, not three.
    KeptCopies kept(files, root, one * 2 + one / 2);
    // Ages are set by hand, two hours and one hour back, so which copy is oldest does not hang on
    // the clock's resolution in a fast run.
    fs::last_write_time(root / "com.example.one", fs::file_time_type::clock::now() - std::chrono::hours(2));
    kept.keep(QStringLiteral("com.example.two"), replaced("com.example.two", "1.0", 1000));
    fs::last_write_time(root / "com.example.two", fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_THAT(test::names(root), ElementsAre("com.example.one", "com.example.two"));

    kept.keep(QStringLiteral("com.example.three"), replaced("com.example.three", "1.0", 1000));

    EXPECT_THAT(test::names(root), ElementsAre("com.example.three", "com.example.two"));
    EXPECT_LE(kept.size(), kept.ceiling());
}

TEST_F(KeptCopiesTest, whatARunKilledMidwayWasMovingInIsCleared)
{
    // The leftover belongs to another app than the one kept next, so clearing it cannot be a mere
    // side effect of replacing the same identifier.
    fs::create_directories(root / ".com.example.one.incoming" / "Tally.app");
    KeptCopies(files, root).keep(QStringLiteral("com.example.two"), replaced("com.example.two", "1.0"));
    EXPECT_THAT(test::names(root), ElementsAre("com.example.two"));
}

TEST_F(KeptCopiesTest, dropAndClearRemoveWhatIsKept)
{
    KeptCopies kept(files, root);
    kept.keep(QStringLiteral("com.example.one"), replaced("com.example.one", "1.0"));
    kept.keep(QStringLiteral("com.example.two"), replaced("com.example.two", "1.0"));

    kept.drop(QStringLiteral("com.example.one"));
    EXPECT_THAT(test::names(root), ElementsAre("com.example.two"));

    kept.clear();
    EXPECT_THAT(test::names(root), IsEmpty());
    EXPECT_EQ(kept.size(), 0);
}

} // namespace
} // namespace pallwick
