/*
 * Checks how the launcher's settings are derived from explicit inputs: the version text from a
 * kernel release, the bundle identifier from an Info.plist, and the folders, file names and time
 * limits from the platform folders. Most rules are tables of named rows run through one
 * parameterized test each. Tests that need files write them into a temporary folder of their own
 * with writeFile and xmlPlist. The last test changes two environment variables of the process and
 * puts them back before it checks anything.
 */
#include "base/BuildSettings.h"
#include "base/Settings.h"

#include "support/DeepPropertyLists.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

using namespace pallwick;
using pallwick::test::TemporaryFolder;

namespace {

// A kernel release as text and the version string that must come out of it.
struct ReleaseCase {
    const char* name;
    const char* release;
    const char* expected;

    friend void PrintTo(const ReleaseCase& row, std::ostream* stream) { *stream << row.name; }
};

class SystemVersionTest : public ::testing::TestWithParam<ReleaseCase> {};

INSTANTIATE_TEST_SUITE_P(
    KernelReleases, SystemVersionTest,
    ::testing::Values(ReleaseCase{"Debian", "6.1.0-18-amd64", "6.1.0"},
                      ReleaseCase{"PatchMissing", "6.1", "6.1.0"},
                      ReleaseCase{"PatchAfterSuffix", "6.1-rc2", "6.1.0"},
                      ReleaseCase{"OnlyMajor", "6", "6.0.0"},
                      ReleaseCase{"FourParts", "5.15.153.1-microsoft-standard", "5.15.153"},
                      ReleaseCase{"Nothing", "", "0.0.0"},
                      ReleaseCase{"NotANumber", "linux", "0.0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SystemVersionTest, FirstThreeNumericComponents)
{
    EXPECT_EQ(systemVersionString(GetParam().release), QString::fromUtf8(GetParam().expected));
}

// The overload taking three numbers keeps all of them, so 14, 0, 0 must not be shortened to 14.0.
TEST(SettingsTest, PatchZeroIsStillWritten)
{
    EXPECT_EQ(systemVersionString(14, 0, 0), "14.0.0");
    EXPECT_EQ(systemVersionString(14, 5, 0), "14.5.0");
}

// The stream is a temporary that closes at the end of the statement, so the bytes are on file
// before the caller reads them back. It creates no folders, and a file that cannot be opened is
// not reported here.
void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string xmlPlist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// The Info.plist named in the inputs does not exist. The expected cache, temporary and data paths
// therefore carry com.pallwick.launcher, the identifier that bundleID gives for a missing file.
// The preferences path does not contain the identifier.
TEST(SettingsTest, FoldersAndFileNamesAreDerivedFromThePlatformFolders)
{
    TemporaryFolder folder;
    Settings::Inputs inputs{.cachesDirectory = "/home/u/.cache",
                            .temporaryDirectory = "/tmp/pallwick-1000",
                            .infoPlist = folder / "missing.plist",
                            .systemRelease = "6.1.0-18-amd64",
                            .catalogOverridden = false,
                            .dataDirectory = "/home/u/.local/share",
                            .configDirectory = "/home/u/.config"};
    const Settings standard = Settings::compute(inputs);
    EXPECT_EQ(standard.programCacheFolder, "/home/u/.cache/com.pallwick.launcher");
    EXPECT_EQ(standard.catalogCacheFile, "/home/u/.cache/com.pallwick.launcher/catalog.json");
    EXPECT_EQ(standard.iconCacheFolder, "/home/u/.cache/com.pallwick.launcher/icons");
    EXPECT_EQ(standard.temporaryRoot, "/tmp/pallwick-1000/com.pallwick.launcher");
    EXPECT_EQ(standard.keptCopiesFolder, "/home/u/.local/share/com.pallwick.launcher/Previous Versions");
    // Two shifted by 30 is 2147483648 bytes, one more than a 32-bit int can hold, hence the 64-bit
    // operand.
    EXPECT_EQ(standard.keptCopiesCeiling, std::int64_t(2) << 30);
    EXPECT_EQ(standard.preferencesFile, "/home/u/.config/Pallwick/Pallwick.conf");
    EXPECT_EQ(standard.systemVersion, "6.1.0");
    EXPECT_EQ(standard.quitTimeout, std::chrono::seconds(30));
    EXPECT_EQ(standard.checkInterval, std::chrono::seconds(300));
    EXPECT_EQ(standard.downloadRequestTimeout, std::chrono::seconds(60));
    EXPECT_EQ(standard.catalogRequestTimeout, std::chrono::seconds(20));
    EXPECT_EQ(standard.expectedTeam.toStdString(), std::string(BuildSettings::expectedTeam));
    // This has to stop the test on failure, since calling an empty std::function on the next line
    // would throw.
    ASSERT_TRUE(standard.clock);
    EXPECT_TRUE(standard.clock().isValid());
    EXPECT_FALSE(std::filesystem::exists("/home/u/.cache/com.pallwick.launcher/catalog.json"))
        << "computing creates nothing";

    // Only this input changes, and only the file name follows it; an overridden catalog gets a
    // cache file of its own in the same folder.
    inputs.catalogOverridden = true;
    EXPECT_EQ(Settings::compute(inputs).catalogCacheFile,
              "/home/u/.cache/com.pallwick.launcher/catalog-override.json");
}

TEST(SettingsTest, BundleIdentifierFromXMLOrBinaryInfoPlist)
{
    TemporaryFolder folder;
    writeFile(folder / "xml.plist",
              xmlPlist("<dict><key>CFBundleIdentifier</key><string>com.example.self</string></dict>"));
    EXPECT_EQ(bundleID(folder / "xml.plist"), "com.example.self");

    // The same key in binary form, so both encodings must lead to the same kind of result. The
    // dictionary takes over the string node, and freeing root releases both.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string("com.example.binary"));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The explicit length keeps the zero bytes of the binary form. The data is copied and written
    // before the buffer is freed.
    writeFile(folder / "binary.plist", std::string(bytes, length));
    std::free(bytes);
    plist_free(root);
    EXPECT_EQ(bundleID(folder / "binary.plist"), "com.example.binary");
}

// An Info.plist that yields no usable identifier. An empty optional means that no file is written,
// while an empty string means a file of zero bytes.
struct FallbackCase {
    const char* name;
    // Made when the test runs: the deep lists are megabytes every start of
    // the program would otherwise build. Nothing: no file at all.
    std::function<std::optional<std::string>()> contents;

    friend void PrintTo(const FallbackCase& row, std::ostream* stream) { *stream << row.name; }
};

class BundleIDFallbackTest : public ::testing::TestWithParam<FallbackCase> {};

// The rows fail at different stages: no file, content that does not parse, a top level that is not
// a dictionary, and a key that is absent, empty or not a string. The two deep lists are well over
// the nesting limit.
INSTANTIATE_TEST_SUITE_P(
    Unusable, BundleIDFallbackTest,
    ::testing::Values(
        FallbackCase{"NoFile", [] { return std::optional<std::string>(); }},
        FallbackCase{"EmptyFile", [] { return std::string(); }},
        FallbackCase{"NotAPlist", [] { return std::string("CFBundleIdentifier=com.example"); }},
        FallbackCase{"NoKey", [] { return xmlPlist("<dict><key>CFBundleName</key><string>X</string></dict>"); }},
        FallbackCase{"EmptyIdentifier",
                     [] { return xmlPlist("<dict><key>CFBundleIdentifier</key><string></string></dict>"); }},
        FallbackCase{"IdentifierNotText",
                     [] { return xmlPlist("<dict><key>CFBundleIdentifier</key><integer>4</integer></dict>"); }},
        FallbackCase{"TopLevelArray", [] { return xmlPlist("<array><string>com.example</string></array>"); }},
        FallbackCase{"XMLNestedTooDeeply", [] { return pallwick::test::deepXmlPlist(300000); }},
        FallbackCase{"BinaryNestedTooDeeply", [] { return pallwick::test::deepBinaryPlist(300000); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(BundleIDFallbackTest, FallsBackToTheLauncherIdentifier)
{
    TemporaryFolder folder;
    // The condition asks whether there is an optional value, not whether the text is empty, so
    // EmptyFile still writes its file and only NoFile skips this step.
    if (const std::optional<std::string> contents = GetParam().contents())
        writeFile(folder / "Info.plist", *contents);
    EXPECT_EQ(bundleID(folder / "Info.plist"), "com.pallwick.launcher");
}

// Reads the file that the build produced, with both the path and the expected identifier supplied
// by the build as macros.
TEST(SettingsTest, TheBuildsOwnInfoPlistNamesTheConfiguredIdentifier)
{
    EXPECT_EQ(bundleID(PALLWICK_BUILT_INFO_PLIST), PALLWICK_CONFIGURED_BUNDLE_ID);
}

// Where the program looks for its Info.plist, by where the program lies.
struct OwnInfoPlistCase {
    const char* name;
    const char* programDir;             // inside the test's folder
    std::vector<const char*> plists;    // Info.plist files that exist
    // Relative to the test's folder, like the program folder and the plists.
    const char* expected;

    friend void PrintTo(const OwnInfoPlistCase& row, std::ostream* stream) { *stream << row.name; }
};

class OwnInfoPlistTest : public ::testing::TestWithParam<OwnInfoPlistCase> {};

// A folder called MacOS is not enough to be taken for a bundle; it must lie inside Contents. For
// Other/MacOS the existing Other/Info.plist is passed over, and the answer is the share path
// beside the program folder. That row creates no file there, so this last choice is returned
// without having to exist.
INSTANTIATE_TEST_SUITE_P(
    ProgramFolders, OwnInfoPlistTest,
    ::testing::Values(
        OwnInfoPlistCase{"BuildTree", "build/bin", {"build/bin/Info.plist"}, "build/bin/Info.plist"},
        OwnInfoPlistCase{"Bundle", "Pallwick.app/Contents/MacOS", {"Pallwick.app/Contents/Info.plist"},
                         "Pallwick.app/Contents/Info.plist"},
        OwnInfoPlistCase{"InstalledPrefix", "usr/bin", {"usr/share/pallwick/Info.plist"},
                         "usr/share/pallwick/Info.plist"},
        OwnInfoPlistCase{"MacOSFolderOutsideABundle", "Other/MacOS", {"Other/Info.plist"},
                         "Other/share/pallwick/Info.plist"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(OwnInfoPlistTest, FindsTheOneShippedWithTheProgram)
{
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / GetParam().programDir);
    for (const char* plist : GetParam().plists) {
        // writeFile needs the parent folder to be there already.
        std::filesystem::create_directories((folder / plist).parent_path());
        // An empty dictionary will do, because only the file's location matters to this test.
        writeFile(folder / plist, xmlPlist("<dict/>"));
    }
    EXPECT_EQ(ownInfoPlist(folder / GetParam().programDir), folder / GetParam().expected);
}

// Not in the shared TMPDIR, where another user could make the name first.
TEST(SettingsTest, TemporaryDirectoryIsInTheUsersCacheFolder)
{
    // Two separate folders, so the result shows which variable decided it.
    TemporaryFolder shared;
    TemporaryFolder cache;
    // Saved before the change, because the environment belongs to the whole process and later
    // tests would see the altered values.
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qputenv("TMPDIR", QByteArray::fromStdString(shared.path().string()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache.path().string()));
    const std::filesystem::path folder = userTemporaryDirectory();
    // Restored before the checks. A null array means that the variable was not set at all, so it
    // is removed again; one that was set but empty is put back as empty.
    for (const auto& [name, saved] : {std::pair{"TMPDIR", savedTemporary}, std::pair{"XDG_CACHE_HOME", savedCache}}) {
        if (saved.isNull())
            qunsetenv(name);
        else
            qputenv(name, saved);
    }
    // The folder must lie directly in the cache folder, one level down, and not under the TMPDIR
    // set above.
    EXPECT_EQ(folder.parent_path(), cache.path());
    EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing is made before it is used";
}

} // namespace
