/*
 * Checks how WorkspaceAppFinder decides which copy of an app counts as installed. The sections
 * follow the path of a lookup from its parts to the whole: preferred picks one path from a list,
 * Places supplies the folders it compares with, read takes identifier and version from one bundle,
 * and find joins these with a folder scan and the registered copies. The preferred tests work on
 * invented paths, while the read and find tests build bundles in a temporary folder. The last
 * tests change owners and modes to show which copies are passed over.
 */
#include "workspace/WorkspaceAppFinder.h"

#include "base/Settings.h"
#include "support/DeepPropertyLists.h"
#include "support/TemporaryFolder.h"
#include "workspace/ApplicationRegistry.h"
#include "workspace/BundleFixtures.h"

#include <plist/plist.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pallwick {

// Stands outside the unnamed namespace because argument-dependent lookup searches the namespace of
// InstalledApp. Quotes around the version make spaces visible and set an empty version apart from
// none.
void PrintTo(const InstalledApp& app, std::ostream* out)
{
    *out << "{" << app.url << ", " << app.bundleID.toStdString() << ", "
         << (app.version ? "\"" + app.version->toStdString() + "\"" : std::string("no version")) << "}";
}

namespace {

namespace fs = std::filesystem;
using namespace test::bundles;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const QString sampleID = QStringLiteral("com.example.sample");

// ---- preferred --------------------------------------------------------------

struct PreferredCase {
    const char* name;
    // Order matters. A copy directly in the system folder wins wherever it is listed, then one
    // directly in the user's folder, and after that the first one left.
    std::vector<fs::path> urls;
    // Nothing if each path lies in an excluded place; exclusion comes before any preference.
    std::optional<fs::path> chosen;
};

void PrintTo(const PreferredCase& row, std::ostream* out)
{
    *out << row.name;
}

class PreferredTest : public ::testing::TestWithParam<PreferredCase> { };

TEST_P(PreferredTest, ChoosesTheRealInstallation)
{
    // The third argument adds folders to the excluded ones, which is what the
    // ProgramTemporaryFolder row relies on.
    const auto places = WorkspaceAppFinder::Places::forHome(
        "/home/ada", "/home/ada/.local/share", { "/var/tmp/pallwick-1000" });

    EXPECT_EQ(WorkspaceAppFinder::preferred(GetParam().urls, places), GetParam().chosen);
}

// Two spellings are handled differently. The preferred folder is compared as given: the parent of
// /Applications/./A.app is not /Applications, so /opt/A.app wins by coming first. Exclusion looks
// at the normalised path: /Applications/../Volumes/Sample/A.app becomes /Volumes/Sample/A.app and
// is dropped. Prefixes match whole folder names, so /mediacenter is not under /media, and a
// volume's trash needs digits after .Trash-, so .Trash-old stays an ordinary folder.
INSTANTIATE_TEST_SUITE_P(Cases, PreferredTest,
    ::testing::Values(PreferredCase { "NothingRegistered", {}, std::nullopt },
        PreferredCase { "SystemFolderListedFirst", { "/Applications/A.app", "/home/ada/Applications/A.app" },
            "/Applications/A.app" },
        PreferredCase { "SystemFolderListedLast",
            { "/opt/A.app", "/home/ada/Applications/A.app", "/Applications/A.app" }, "/Applications/A.app" },
        PreferredCase { "UserFolderBeatsElsewhere", { "/opt/A.app", "/home/ada/Applications/A.app" },
            "/home/ada/Applications/A.app" },
        PreferredCase { "SubfolderIsNotTheSystemFolder",
            { "/Applications/Utilities/A.app", "/home/ada/Applications/A.app" },
            "/home/ada/Applications/A.app" },
        PreferredCase { "SubfolderOnlyWinsByComingFirst", { "/Applications/Utilities/A.app", "/opt/A.app" },
            "/Applications/Utilities/A.app" },
        PreferredCase { "ParentComparedAsGiven", { "/opt/A.app", "/Applications/./A.app" }, "/opt/A.app" },
        PreferredCase { "TrailingSeparatorStillInSystemFolder", { "/opt/A.app", "/Applications/A.app/" },
            "/Applications/A.app/" },
        PreferredCase { "MacBin", { "/Users/ada/.Trash/A.app" }, std::nullopt },
        PreferredCase {
            "DiskImageAndBin", { "/Volumes/Sample/A.app", "/home/ada/.Trash/A.app" }, std::nullopt },
        PreferredCase { "MacTemporaryArea", { "/private/var/folders/xy/T/A.app" }, std::nullopt },
        PreferredCase {
            "ExcludedAfterStandardising", { "/Applications/../Volumes/Sample/A.app" }, std::nullopt },
        PreferredCase {
            "XdgTrash", { "/home/ada/.local/share/Trash/files/A.app", "/opt/A.app" }, "/opt/A.app" },
        PreferredCase { "VolumeTrash", { "/data/.Trash-1000/files/A.app" }, std::nullopt },
        PreferredCase {
            "VolumeTrashNeedsAUserNumber", { "/data/.Trash-old/A.app" }, "/data/.Trash-old/A.app" },
        PreferredCase { "RemovableMedia", { "/media/ada/usb/A.app" }, std::nullopt },
        PreferredCase { "RemovableMediaOfSystemd", { "/run/media/ada/usb/A.app" }, std::nullopt },
        PreferredCase { "MountPoint", { "/mnt/share/A.app" }, std::nullopt },
        PreferredCase { "SharedTemporaryFolder", { "/tmp/A.app" }, std::nullopt },
        PreferredCase { "ProgramTemporaryFolder",
            { "/var/tmp/pallwick-1000/com.pallwick.launcher/work-1/mnt/A.app" }, std::nullopt },
        PreferredCase {
            "PrefixMustBeAWholeFolder", { "/mediacenter/A.app", "/tmpfiles/A.app" }, "/mediacenter/A.app" },
        PreferredCase { "ExcludedCopyInTheSystemFolderPath",
            { "/tmp/Applications/A.app", "/home/ada/Applications/A.app" }, "/home/ada/Applications/A.app" }),
    [](const ::testing::TestParamInfo<PreferredCase>& info) { return std::string(info.param.name); });

TEST(PlacesTest, UserFolderIsHomePlusApplications)
{
    const auto places = WorkspaceAppFinder::Places::forHome("/home/ada/", "/home/ada/.local/share", {});

    // Compares the native text because path equality ignores doubled separators: it would accept
    // /home/ada//Applications for the home given with a trailing slash.
    EXPECT_EQ(places.userApplications.native(), "/home/ada/Applications");
    EXPECT_EQ(WorkspaceAppFinder::preferred({ "/opt/A.app", "/home/ada/Applications/A.app" }, places),
        fs::path("/home/ada/Applications/A.app"));
}

TEST(PlacesTest, ForThisUserFollowsTheEnvironment)
{
    test::TemporaryFolder folder;
    // HOME and the data folder are set apart from each other, so a value derived from the wrong
    // one shows up.
    const ScopedEnvironment home("HOME", (folder / "home").string());
    const ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").string());

    const auto places = WorkspaceAppFinder::Places::forThisUser(folder / "root");

    EXPECT_EQ(places.home, folder / "home");
    EXPECT_EQ(places.systemApplications, "/Applications");
    EXPECT_EQ(places.userApplications, folder / "home" / "Applications");
    EXPECT_EQ(places.desktopEntries, folder / "data" / "applications");
    // The finder must read the folder the registry writes to, or registered copies outside the
    // applications folders would not be found.
    EXPECT_EQ(places.desktopEntries, ApplicationRegistry::forThisUser().folder());
    // The trash moves with XDG_DATA_HOME, the mount points are fixed, and the argument of
    // forThisUser has to appear in the list as well.
    for (const fs::path& excluded : { folder / "data" / "Trash", fs::path("/media"), fs::path("/run/media"),
             fs::path("/mnt"), fs::path("/tmp"), userTemporaryDirectory(), folder / "root" })
        EXPECT_THAT(places.notInstallations, Contains(excluded));
}

TEST(PlacesTest, DataFolderDefaultsToTheHomesOwn)
{
    test::TemporaryFolder folder;
    const ScopedEnvironment home("HOME", (folder / "home").string());
    // Without the variable the data folder falls back to .local/share in the home, and both the
    // desktop entries and the trash must follow it there.
    const ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);

    const auto places = WorkspaceAppFinder::Places::forThisUser({});

    EXPECT_EQ(places.desktopEntries, folder / "home" / ".local" / "share" / "applications");
    EXPECT_THAT(places.notInstallations, Contains(folder / "home" / ".local" / "share" / "Trash"));
}

// ---- read -------------------------------------------------------------------

std::string plistWith(plist_t root)
{
    // Takes over root: the node is freed here, so a caller must not use it afterwards. libplist
    // allocates the XML, which is copied by its length and then released with the library's own
    // function.
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &bytes, &length);
    std::string result(bytes, length);
    plist_to_xml_free(bytes);
    plist_free(root);
    return result;
}

std::string identifierAndNumericVersion()
{
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string("com.example.sample"));
    // An integer where text is expected: the copy must still be found, just without a version.
    plist_dict_set_item(root, "CFBundleShortVersionString", plist_new_uint(2));
    return plistWith(root);
}

std::string numericIdentifier()
{
    plist_t root = plist_new_dict();
    // Here the number stands in the identifier, so there is no text to compare and the bundle must
    // not match.
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_uint(7));
    return plistWith(root);
}

std::string arrayRoot()
{
    // Holds the right identifier as an array element, so reading has to check that the root is a
    // dictionary before looking for keys.
    plist_t root = plist_new_array();
    plist_array_append_item(root, plist_new_string("com.example.sample"));
    return plistWith(root);
}

// The Info.plist is made when the test runs: the deep ones are megabytes
// every start of the program would otherwise build.
struct ReadCase {
    // For contents that are cheap to make in advance. The text is wrapped in a function so that
    // both constructors fill the same field; nullopt means no file, while an empty string means an
    // empty file.
    ReadCase(const char* name, std::optional<std::string> infoPlist, std::optional<std::optional<QString>> version)
        : name(name)
        , infoPlist([infoPlist] { return infoPlist; })
        , version(std::move(version))
    {
    }
    // A lambda without captures converts to this function pointer, so the deep rows build their
    // contents when the test body calls infoPlist.
    ReadCase(const char* name, std::string (*makeInfoPlist)(), std::optional<std::optional<QString>> version)
        : name(name)
        , infoPlist(makeInfoPlist)
        , version(std::move(version))
    {
    }

    const char* name;
    // The Info.plist; nothing: there is none.
    std::function<std::optional<std::string>()> infoPlist;
    // The version of the copy found; nothing: no copy.
    std::optional<std::optional<QString>> version;
};

void PrintTo(const ReadCase& row, std::ostream* out)
{
    *out << row.name;
}

class ReadTest : public ::testing::TestWithParam<ReadCase> {
protected:
    test::TemporaryFolder folder;
};

TEST_P(ReadTest, ReadsTheIdentifierAndVersion)
{
    const fs::path bundle = folder / "Sample.app";
    // Made for each row, so in NoFile the bundle folder exists and only its Info.plist is absent.
    fs::create_directories(bundle / "Contents");
    if (const std::optional<std::string> infoPlist = GetParam().infoPlist())
        writeFile(bundle / "Contents" / "Info.plist", *infoPlist);

    const std::optional<InstalledApp> app = WorkspaceAppFinder::read(bundle, sampleID);

    // The outer optional tells whether a copy is expected at all, the inner one whether that copy
    // has a version.
    if (GetParam().version)
        EXPECT_EQ(app, (InstalledApp { bundle, sampleID, *GetParam().version }));
    else
        EXPECT_EQ(app, std::nullopt);
}

const Keys sampleKeys { { "CFBundleIdentifier", "com.example.sample" },
    { "CFBundleShortVersionString", "1.4.2" } };

// An empty std::optional<QString> becomes a filled outer optional with nothing inside: found, no
// version. A plain nullopt leaves the outer one empty: not found. The rows also fix that
// identifiers match by case, that the version keeps its surrounding spaces, that CFBundleVersion
// does not replace a missing short version, and that JSON with the right identifier is refused.
INSTANTIATE_TEST_SUITE_P(Cases, ReadTest,
    ::testing::Values(
        ReadCase { "XmlPropertyList", xmlPlist(sampleKeys), std::optional<QString>(QStringLiteral("1.4.2")) },
        ReadCase {
            "BinaryPropertyList", binaryPlist(sampleKeys), std::optional<QString>(QStringLiteral("1.4.2")) },
        ReadCase { "VersionAsWritten",
            xmlPlist({ { "CFBundleIdentifier", "com.example.sample" },
                { "CFBundleShortVersionString", " 2.0b3 " } }),
            std::optional<QString>(QStringLiteral(" 2.0b3 ")) },
        ReadCase { "NoShortVersion",
            xmlPlist({ { "CFBundleIdentifier", "com.example.sample" }, { "CFBundleVersion", "9" } }),
            std::optional<QString>() },
        ReadCase { "ShortVersionNotText", identifierAndNumericVersion(), std::optional<QString>() },
        ReadCase {
            "AnotherIdentifier", xmlPlist({ { "CFBundleIdentifier", "com.example.other" } }), std::nullopt },
        ReadCase { "IdentifierInAnotherCase", xmlPlist({ { "CFBundleIdentifier", "com.example.Sample" } }),
            std::nullopt },
        ReadCase { "IdentifierNotText", numericIdentifier(), std::nullopt },
        ReadCase { "NoIdentifier", xmlPlist({ { "CFBundleShortVersionString", "1.0" } }), std::nullopt },
        ReadCase { "NotADictionary", arrayRoot(), std::nullopt },
        ReadCase { "NotAPropertyList", std::string("{\"CFBundleIdentifier\": \"com.example.sample\"}"),
            std::nullopt },
        ReadCase { "EmptyFile", std::string(), std::nullopt },
        ReadCase { "XmlNestedTooDeeply", [] { return test::deepXmlPlist(300000); }, std::nullopt },
        ReadCase { "BinaryNestedTooDeeply", [] { return test::deepBinaryPlist(300000); }, std::nullopt },
        ReadCase { "NoFile", std::nullopt, std::nullopt }),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// ---- find -------------------------------------------------------------------

class FindTest : public ::testing::Test {
protected:
    FindTest()
    {
        // Moves each place into the temporary folder, so installations on the machine that runs
        // the tests cannot change a result. None of these folders is created here; a test makes
        // those it needs.
        places.home = folder / "home";
        places.systemApplications = folder / "Applications";
        places.userApplications = folder / "home" / "Applications";
        places.desktopEntries = folder / "data" / "applications";
        // Replaces the usual list. The temporary folder may itself lie under /tmp, and with that
        // excluded no copy made here could be chosen.
        places.notInstallations = { folder / "data" / "Trash", folder / "media" };
    }

    // Makes a bundle at exactly this path and returns the path. The last component becomes the
    // bundle's name and the folders above it are created, so Applications/Utilities/Sample.app
    // first gets its Utilities folder. Version and identifier have defaults for tests that do not
    // compare them.
    fs::path install(const fs::path& where, const std::string& version = "1.0",
        const std::string& identifier = "com.example.sample")
    {
        fs::create_directories(where.parent_path());
        return makeBundle(where.parent_path(), where.filename().string(), identifier, "#!/bin/sh\n", "Tool",
            { { "CFBundleShortVersionString", version } })
            .path;
    }

    // Must stay before registry, whose initialiser uses it. The registry gets the same folder as
    // places.desktopEntries, so what a test registers is what the finder reads.
    test::TemporaryFolder folder;
    WorkspaceAppFinder::Places places;
    ApplicationRegistry registry { folder / "data" / "applications" };
};

TEST_F(FindTest, SystemCopyWinsOverTheUsersCopy)
{
    // The versions differ so that the result shows which copy was read, not just that one was
    // found.
    const fs::path system = install(places.systemApplications / "Sample.app", "2.0");
    install(places.userApplications / "Sample.app", "1.0");

    EXPECT_EQ(WorkspaceAppFinder(places).find(sampleID),
        (InstalledApp { system, sampleID, QStringLiteral("2.0") }));
}

TEST_F(FindTest, UsersCopyWinsOverOneInASubfolder)
{
    // The subfolder copy has the higher version and still loses: place decides, not version.
    install(places.systemApplications / "Utilities" / "Sample.app", "2.0");
    const fs::path user = install(places.userApplications / "Sample.app", "1.0");

    EXPECT_EQ(
        WorkspaceAppFinder(places).find(sampleID), (InstalledApp { user, sampleID, QStringLiteral("1.0") }));
}

TEST_F(FindTest, LooksOneFolderDownAndNoFurther)
{
    const fs::path utilities = install(places.systemApplications / "Utilities" / "Sample.app");
    // Two folders below the applications folder, one more than the scan goes; the copy in
    // Utilities lies one below.
    install(places.userApplications / "Tools" / "More" / "Sample.app");

    const WorkspaceAppFinder finder(places);

    EXPECT_THAT(finder.applicationURLs(sampleID), ElementsAre(utilities));
    EXPECT_EQ(finder.find(sampleID), (InstalledApp { utilities, sampleID, QStringLiteral("1.0") }));
}

TEST_F(FindTest, StagedCopiesInHiddenFoldersAreNotInstallations)
{
    // A staged copy has the right identifier and a full bundle, so the leading dot of its folder
    // is what must keep it out.
    install(places.systemApplications / ".pallwick-staging-a1b2c3" / "Sample.app", "2.0");
    install(places.userApplications / ".hidden" / "Sample.app", "2.0");

    EXPECT_TRUE(WorkspaceAppFinder(places).applicationURLs(sampleID).empty());
    EXPECT_FALSE(WorkspaceAppFinder(places).find(sampleID).has_value());
}

// Another user's bundle in a shared folder must not take the finder down.
TEST_F(FindTest, PlantedBundlesWithTooDeepInfoAreIgnored)
{
    const fs::path user = install(places.userApplications / "Sample.app", "1.0");
    // Placed directly in the system folder, where a readable copy would win. The second bundle
    // puts the binary form one folder down, so both formats and both scan levels meet the deep
    // nesting.
    writeFile(places.systemApplications / "Sample.app" / "Contents" / "Info.plist", test::deepXmlPlist(300000));
    writeFile(places.systemApplications / "Utilities" / "Sample.app" / "Contents" / "Info.plist",
        test::deepBinaryPlist(300000));

    EXPECT_EQ(
        WorkspaceAppFinder(places).find(sampleID), (InstalledApp { user, sampleID, QStringLiteral("1.0") }));
}

TEST_F(FindTest, OnlyBundlesWithTheIdentifierAreListed)
{
    install(places.systemApplications / "Other.app", "1.0", "com.example.other");
    // Carries the right identifier but no .app ending and is not listed, whereas Renamed.APP below
    // is: the ending counts in any case, the rest of the name does not.
    install(places.systemApplications / "Sample", "1.0");
    const fs::path sample = install(places.userApplications / "Renamed.APP");

    EXPECT_THAT(WorkspaceAppFinder(places).applicationURLs(sampleID), ElementsAre(sample));
}

TEST_F(FindTest, LinksInTheApplicationsFoldersAreNotCopies)
{
    const fs::path elsewhere = install(folder / "elsewhere" / "Sample.app");
    // Nothing has been installed there yet, and a link cannot be created in a missing folder.
    fs::create_directories(places.systemApplications);
    fs::create_directory_symlink(elsewhere, places.systemApplications / "Sample.app");
    // The first link points to the bundle itself, this one to a folder that holds it; the scan
    // must follow neither.
    fs::create_directory_symlink(folder / "elsewhere", places.systemApplications / "Linked");

    EXPECT_THAT(WorkspaceAppFinder(places).applicationURLs(sampleID), IsEmpty());
}

TEST_F(FindTest, RegisteredCopyOutsideTheFoldersIsFound)
{
    const fs::path elsewhere = install(folder / "elsewhere" / "Sample.app", "3.1");
    // The scan does not reach this folder, so registration is the one way the copy can be found.
    ASSERT_TRUE(registry.registerApplication(elsewhere));

    EXPECT_EQ(WorkspaceAppFinder(places).find(sampleID),
        (InstalledApp { elsewhere, sampleID, QStringLiteral("3.1") }));
}

TEST_F(FindTest, CopyInTheBinIsNotInstalled)
{
    const fs::path binned = install(folder / "data" / "Trash" / "files" / "Sample.app");
    ASSERT_TRUE(registry.registerApplication(binned));

    const WorkspaceAppFinder finder(places);

    // The list still names the binned copy; the excluded places take effect when find chooses from
    // that list.
    EXPECT_THAT(finder.applicationURLs(sampleID), ElementsAre(binned));
    EXPECT_EQ(finder.find(sampleID), std::nullopt);
}

TEST_F(FindTest, RegisteredCopyThatWentAwayIsNotInstalled)
{
    const fs::path gone = install(folder / "elsewhere" / "Sample.app");
    ASSERT_TRUE(registry.registerApplication(gone));
    // Removed after registration, so the entry still points to a path with nothing behind it. find
    // must check the bundle and not rely on the entry.
    fs::remove_all(gone);

    EXPECT_EQ(WorkspaceAppFinder(places).find(sampleID), std::nullopt);
}

TEST_F(FindTest, ForeignCopyChosenMeansNothingIsInstalled)
{
    // Registered, then replaced by another app: it still wins the choice, and
    // the copy in a subfolder is not tried instead.
    const fs::path user = install(places.userApplications / "Sample.app");
    // Registered while the bundle still has the sample's identifier; installing over the same path
    // then changes the identifier behind the entry.
    ASSERT_TRUE(registry.registerApplication(user));
    install(places.userApplications / "Sample.app", "1.0", "com.example.other");
    install(places.systemApplications / "Utilities" / "Sample.app");

    // The choice is made first and the chosen bundle read afterwards; a mismatch there ends the
    // search with nothing.
    EXPECT_EQ(WorkspaceAppFinder(places).find(sampleID), std::nullopt);
}

TEST_F(FindTest, CopyListedTwiceIsListedOnce)
{
    const fs::path system = install(places.systemApplications / "Sample.app");
    // The copy now comes from both the folder scan and the registry, and the merged list must hold
    // it once.
    ASSERT_TRUE(registry.registerApplication(system));

    EXPECT_THAT(WorkspaceAppFinder(places).applicationURLs(sampleID), ElementsAre(system));
}

TEST_F(FindTest, NothingInstalled)
{
    // The applications folders do not exist at this point, so missing folders have to count as
    // empty and not as an error.
    EXPECT_EQ(WorkspaceAppFinder(places).find(sampleID), std::nullopt);
}

// Another user who may write into a folder on the way to a copy could have
// planted it (an unsigned build with a high version) or could swap it: it
// is passed over, and the user's own copy is what is installed. Tests run as
// root, whose ownership is the user's; others are stood in for by chown.
struct PlantedCase {
    const char* name;
    // Changes the folders after the planted copy (/Applications/Sample.app,
    // or /Applications/Utilities/Sample.app with `inSubfolder`) is made.
    std::function<bool(const fs::path& applications, const fs::path& planted)> open;
    // A copy in a subfolder loses to the user's own anyway, so then the user
    // has none.
    bool inSubfolder = false;
    // The version found: "9.9" is the planted copy, "1.0" the user's own,
    // none: nothing is installed.
    const char* found;
};

void PrintTo(const PlantedCase& row, std::ostream* out)
{
    *out << row.name;
}

// chmod sets the mode exactly, while the mode of a newly made folder also depends on the umask.
bool setMode(const fs::path& path, mode_t mode)
{
    return ::chmod(path.c_str(), mode) == 0;
}

// Any user id other than the effective one will do. Changing an owner takes privileges, so an
// ordinary user gets false here and the test is skipped.
bool giveAway(const fs::path& path)
{
    return ::chown(path.c_str(), ::geteuid() + 1, ::getegid()) == 0;
}

// Reuses the folders and install of FindTest and adds one PlantedCase per run.
class PlantedCopyTest : public FindTest, public ::testing::WithParamInterface<PlantedCase> { };

TEST_P(PlantedCopyTest, CountsOnlyWhenNobodyElseCouldHavePutItThere)
{
    // Version 9.9 marks this copy and 1.0 the user's own, so the version found tells which one was
    // chosen.
    const fs::path planted = install(
        places.systemApplications / (GetParam().inSubfolder ? "Utilities/Sample.app" : "Sample.app"), "9.9");
    if (!GetParam().inSubfolder)
        install(places.userApplications / "Sample.app", "1.0");
    // Fixes the starting mode, because under a umask of 002 the folder would be 0775 and already
    // count as writable by the group. Has to come before open, which may loosen the same folder.
    ASSERT_TRUE(setMode(places.systemApplications, 0755));
    if (!GetParam().open(places.systemApplications, planted))
        GTEST_SKIP() << "this system cannot hand a folder to another user";

    const std::optional<InstalledApp> found = WorkspaceAppFinder(places).find(sampleID);

    // With nothing expected the test ends here; the checks below read the found copy.
    if (!GetParam().found) {
        EXPECT_EQ(found, std::nullopt);
        return;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->version, QString::fromLatin1(GetParam().found));
}

// A copy is passed over if it or the folder above it belongs to another user or can be written by
// group or others: 0775 has the group write bit that 0755 lacks. The sticky bit in 01777 changes
// nothing, since it limits removing and renaming but still lets anyone add an entry. The subfolder
// rows have no user copy, so a writable Utilities leaves nothing, and a private one yields 9.9.
INSTANTIATE_TEST_SUITE_P(Folders, PlantedCopyTest,
    ::testing::Values(PlantedCase { "PrivateFolders", [](const auto&, const auto&) { return true; }, false, "9.9" },
        PlantedCase { "ApplicationsWritableByGroup",
            [](const fs::path& a, const fs::path&) { return setMode(a, 0775); }, false, "1.0" },
        PlantedCase { "ApplicationsWritableByEveryone",
            [](const fs::path& a, const fs::path&) { return setMode(a, 0777); }, false, "1.0" },
        PlantedCase { "ApplicationsWritableByEveryoneWithStickyBit",
            [](const fs::path& a, const fs::path&) { return setMode(a, 01777); }, false, "1.0" },
        PlantedCase { "ApplicationsOwnedBySomeoneElse",
            [](const fs::path& a, const fs::path&) { return giveAway(a); }, false, "1.0" },
        PlantedCase { "CopyOwnedBySomeoneElse",
            [](const fs::path&, const fs::path& p) { return giveAway(p); }, false, "1.0" },
        PlantedCase { "CopyWritableByGroup",
            [](const fs::path&, const fs::path& p) { return setMode(p, 0775); }, false, "1.0" },
        PlantedCase { "SubfolderWritableByEveryone",
            [](const fs::path& a, const fs::path&) { return setMode(a / "Utilities", 0777); }, true, nullptr },
        PlantedCase { "SubfolderPrivate", [](const auto&, const auto&) { return true; }, true, "9.9" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FindTest, RegisteredCopyInAFolderOthersMayWriteIsNotInstalled)
{
    const fs::path shared = install(folder / "shared" / "Sample.app", "9.9");
    // Registered while the folder is still private and opened to others afterwards: an earlier
    // registration does not exempt a copy from the check of its folders at lookup.
    ASSERT_TRUE(registry.registerApplication(shared));
    ::chmod((folder / "shared").c_str(), 0777);

    EXPECT_EQ(WorkspaceAppFinder(places).find(sampleID), std::nullopt);
}

} // namespace
} // namespace pallwick
