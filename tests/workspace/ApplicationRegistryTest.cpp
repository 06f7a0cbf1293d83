/*
 * Builds app bundles in a temporary folder, registers them, and compares the desktop entries and
 * icons left on disk with the expected text, paths and pixels. The tests read the files directly
 * as well as asking the registry, so writing and reading back are both covered. Three fixtures
 * share this pattern: a plain registry, one that also has an icon folder, and one for bundles that
 * must be refused. The last two feed parameter tables, where each row supplies its input and, for
 * icons, the expected result. Tests of the user's own registry set XDG_DATA_HOME before asking for
 * it.
 */
#include "workspace/ApplicationRegistry.h"

#include "support/PictureBytes.h"
#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"

#include <QImage>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtEndian>

#include <functional>
#include <string>
#include <vector>

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using namespace test::bundles;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const QString sampleID = QStringLiteral("com.example.sample");

// Passing an error code makes a missing folder give an empty list instead of an exception, so an
// empty result means either "no files" or "no folder". The order is whatever the file system
// gives; sort before expecting more than one name.
std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

// Members initialise in declaration order: the folder must come before the path built from it, and
// that path before the registry. Nothing here creates data/applications, so a successful
// registration has to make it.
class ApplicationRegistryTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
    fs::path entries = folder / "data" / "applications";
    ApplicationRegistry registry { entries };
};

// The space in "My Apps" shows the difference between keys: Exec is wrapped in quotes, while
// TryExec and Path hold the bare path.
TEST_F(ApplicationRegistryTest, WritesADesktopEntryNamingTheBundle)
{
    const Bundle bundle = makeBundle(folder / "My Apps", "Sample.app", "com.example.sample", "#!/bin/sh\n",
        "Sample", { { "CFBundleName", "Sample Tool" } });

    ASSERT_TRUE(registry.registerApplication(bundle.path));

    const std::string macOS = (bundle.path / "Contents" / "MacOS").string();
    // Comparing the whole text also pins the key order and the absence of extra keys; a registry
    // built without an icon folder writes no Icon line.
    EXPECT_EQ(readFile(entries / "pallwick-com.example.sample.desktop"),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.5\n"
        "Name=Sample Tool\n"
        "Exec=\""
            + macOS
            + "/Sample\"\n"
              "TryExec="
            + macOS
            + "/Sample\n"
              "Path="
            + macOS
            + "\n"
              "X-Pallwick-Bundle="
            + bundle.path.string()
            + "\n"
              "X-Pallwick-BundleIdentifier=com.example.sample\n");
    EXPECT_EQ(registry.registeredBundle(sampleID), bundle.path);
}

// CFBundleDisplayName wins over CFBundleName, and with neither set the bundle's folder name is
// used without its ".app".
TEST_F(ApplicationRegistryTest, DisplayNameComesFirstAndTheFolderNameLast)
{
    const Bundle named = makeBundle(folder / "a", "Sample.app", "com.example.named", "#!/bin/sh\n", "Tool",
        { { "CFBundleName", "Short" }, { "CFBundleDisplayName", "Shown Name" } });
    const Bundle unnamed = makeBundle(folder / "b", "Folder Name.app", "com.example.unnamed", "#!/bin/sh\n");

    ASSERT_TRUE(registry.registerApplication(named.path));
    ASSERT_TRUE(registry.registerApplication(unnamed.path));

    EXPECT_THAT(readFile(entries / "pallwick-com.example.named.desktop"),
        ::testing::HasSubstr("\nName=Shown Name\n"));
    EXPECT_THAT(readFile(entries / "pallwick-com.example.unnamed.desktop"),
        ::testing::HasSubstr("\nName=Folder Name\n"));
}

TEST_F(ApplicationRegistryTest, ExecQuotesEveryReservedCharacter)
{
    // The folder name holds a single backslash; the apostrophe is there to show that it passes
    // through unescaped.
    const fs::path odd = folder / "it's \"$HOME\" `x` 100% a\\b";
    const Bundle bundle = makeBundle(odd, "Sample.app", "com.example.sample", "#!/bin/sh\n", "Sample");

    ASSERT_TRUE(registry.registerApplication(bundle.path));

    const std::string root = folder.path().string();
    // Traced for one character: a quote becomes \" by quoting, then \\" by string escaping. The
    // single backslash becomes two, then four, which the C++ literal below spells as eight.
    const std::string entry = readFile(entries / "pallwick-com.example.sample.desktop");
    // Quoting escapes " ` $ \ and doubles %; the string escapes then double
    // every backslash.
    EXPECT_THAT(entry,
        ::testing::HasSubstr("\nExec=\"" + root
            + "/it's \\\\\"\\\\$HOME\\\\\" \\\\`x\\\\` 100%% a\\\\\\\\b"
              "/Sample.app/Contents/MacOS/Sample\"\n"));
    // This value is a plain string, not a command line, so just the string escape applies: the
    // backslash doubles, while quotes, $ and % stay as they are.
    EXPECT_THAT(entry,
        ::testing::HasSubstr("\nX-Pallwick-Bundle=" + root + "/it's \"$HOME\" `x` 100% a\\\\b/Sample.app\n"));
    // Reading back has to undo that escape, or the path would come back with two backslashes.
    EXPECT_EQ(registry.registeredBundle(sampleID), bundle.path);
}

// The entry's file name depends on the identifier and not on the bundle's location, so the second
// copy lands on the first one's file. The listing also shows that no temporary file stays behind.
TEST_F(ApplicationRegistryTest, LaterRegistrationReplacesTheEntry)
{
    const Bundle first = makeBundle(folder / "first", "Sample.app", "com.example.sample", "#!/bin/sh\n");
    const Bundle second = makeBundle(folder / "second", "Sample.app", "com.example.sample", "#!/bin/sh\n");

    ASSERT_TRUE(registry.registerApplication(first.path));
    ASSERT_TRUE(registry.registerApplication(second.path));

    EXPECT_EQ(registry.registeredBundle(sampleID), second.path);
    EXPECT_THAT(filesIn(entries), ElementsAre("pallwick-com.example.sample.desktop"));
}

// The bundle is made by a function because the temporary root does not exist yet when the
// parameter table is built.
struct RefusalCase {
    const char* name;
    // Makes the bundle to register and gives its path.
    std::function<fs::path(const fs::path& root)> make;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the object's raw bytes.
void PrintTo(const RefusalCase& row, std::ostream* out)
{
    *out << row.name;
}

class RegistrationRefusalTest : public ::testing::TestWithParam<RefusalCase> {
protected:
    test::TemporaryFolder folder;
};

TEST_P(RegistrationRefusalTest, WritesNothing)
{
    const fs::path entries = folder / "data" / "applications";
    const fs::path bundle = GetParam().make(folder.path());

    EXPECT_FALSE(ApplicationRegistry(entries).registerApplication(bundle));

    EXPECT_THAT(filesIn(entries), IsEmpty());
    // An "applications" folder would show up in this listing too, so a refusal must come before
    // any folder is created.
    EXPECT_THAT(filesIn(folder / "data"), IsEmpty()) << "nothing may land beside the folder either";
}

fs::path withIdentifier(const fs::path& root, const std::string& identifier)
{
    return makeBundle(root / "apps", "Sample.app", identifier, "#!/bin/sh\n").path;
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistrationRefusalTest,
    ::testing::Values(RefusalCase { "RelativePath",
                          [](const fs::path& root) {
                              // The bundle is really made and its path then rewritten relative to
                              // the working directory, so what is wrong is the form of the path
                              // and not a missing bundle.
                              withIdentifier(root, "com.example.sample");
                              return (root / "apps" / "Sample.app").lexically_relative(fs::current_path());
                          } },
        RefusalCase {
            "IdentifierClimbsOut", [](const fs::path& root) { return withIdentifier(root, "../evil"); } },
        RefusalCase {
            "IdentifierWithSlash", [](const fs::path& root) { return withIdentifier(root, "a/b"); } },
        RefusalCase {
            "IdentifierWithSpace", [](const fs::path& root) { return withIdentifier(root, "a b"); } },
        RefusalCase { "EmptyIdentifier", [](const fs::path& root) { return withIdentifier(root, ""); } },
        RefusalCase { "NoInfoPlist",
            [](const fs::path& root) {
                const fs::path bundle = withIdentifier(root, "com.example.sample");
                fs::remove(bundle / "Contents" / "Info.plist");
                return bundle;
            } },
        RefusalCase { "ExecutableClimbsOut",
            [](const fs::path& root) {
                // Contents/MacOS/.. leads back to Contents, which exists, so a mere existence
                // check on the executable would not refuse it.
                return makeBundle(root / "apps", "Sample.app", "com.example.sample", "", "..").path;
            } },
        RefusalCase { "PathWithNewline",
            [](const fs::path& root) {
                // Desktop entries are read line by line; a raw newline in the path would end the
                // value and start a new line of the entry.
                return makeBundle(root / "new\nline", "Sample.app", "com.example.sample", "#!/bin/sh\n").path;
            } },
        RefusalCase { "PathNotUtf8",
            [](const fs::path& root) {
                // The byte E9 opens a three-byte UTF-8 sequence, but a slash follows it, so the
                // path cannot be written as UTF-8 text.
                return makeBundle(root / "caf\xe9", "Sample.app", "com.example.sample", "#!/bin/sh\n").path;
            } }),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(ApplicationRegistryTest, FolderThatCannotBeMadeIsReported)
{
    const Bundle bundle = makeBundle(folder / "apps", "Sample.app", "com.example.sample", "#!/bin/sh\n");
    // A plain file named "data" blocks creating data/applications beneath it; the failure must
    // come back as false, not as an exception.
    writeFile(folder / "data", "a file where the folder should be");

    EXPECT_FALSE(registry.registerApplication(bundle.path));
}

TEST_F(ApplicationRegistryTest, EntryMustNameTheIdentifierAndAnAbsoluteBundle)
{
    fs::create_directories(entries);
    // The file name matches the sample identifier but the key inside names another one, so the
    // lookup must give nothing.
    writeFile(entries / "pallwick-com.example.sample.desktop",
        "[Desktop "
        "Entry]\nX-Pallwick-Bundle=/opt/Sample.app\nX-Pallwick-BundleIdentifier=com.example.other\n");
    writeFile(entries / "pallwick-com.example.relative.desktop",
        "[Desktop "
        "Entry]\nX-Pallwick-Bundle=opt/Sample.app\nX-Pallwick-BundleIdentifier=com.example.relative\n");
    writeFile(entries / "pallwick-com.example.group.desktop",
        "[Other]\nX-Pallwick-Bundle=/opt/Sample.app\nX-Pallwick-BundleIdentifier=com.example.group\n");
    // Covers what the reader tolerates: a leading comment, CRLF line ends, spaces around "=", and
    // \s for a space. The second X-Pallwick-Bundle belongs to a later group and must not override
    // the first.
    writeFile(entries / "pallwick-com.example.good.desktop",
        "# written by hand\n[Desktop Entry]\r\nName=Good\r\nX-Pallwick-Bundle = /opt/Good\\sOne.app\r\n"
        "X-Pallwick-BundleIdentifier=com.example.good\r\n[Desktop Action x]\nX-Pallwick-Bundle=/elsewhere\n");

    EXPECT_EQ(registry.registeredBundle(sampleID), std::nullopt);
    EXPECT_EQ(registry.registeredBundle(QStringLiteral("com.example.relative")), std::nullopt);
    EXPECT_EQ(registry.registeredBundle(QStringLiteral("com.example.group")), std::nullopt);
    EXPECT_EQ(registry.registeredBundle(QStringLiteral("com.example.missing")), std::nullopt);
    // An identifier that spells a path gives nothing, even though it ends in the name of a valid
    // entry.
    EXPECT_EQ(
        registry.registeredBundle(QStringLiteral("../applications/pallwick-com.example.good")), std::nullopt);
    EXPECT_EQ(registry.registeredBundle(QStringLiteral("com.example.good")), fs::path("/opt/Good One.app"));
}

TEST_F(ApplicationRegistryTest, RegisterApplicationUsesTheUsersFolder)
{
    // Must stay in scope for the whole test, since both the registration and the later
    // forThisUser() call depend on the variable.
    const ScopedEnvironment data("XDG_DATA_HOME", (folder / "xdg").string());
    const Bundle bundle = makeBundle(folder / "apps", "Sample.app", "com.example.sample", "#!/bin/sh\n");

    ASSERT_TRUE(registerApplication(bundle.path));

    EXPECT_EQ(ApplicationRegistry::forThisUser().folder(), folder / "xdg" / "applications");
    // Looking the bundle up through a registry built on the explicit path shows that the entry
    // really landed there.
    EXPECT_EQ(ApplicationRegistry(folder / "xdg" / "applications").registeredBundle(sampleID), bundle.path);
}

// An ICNS file holding one PNG picture, as bundles carry their icons.
std::string icns(const std::string& png)
{
    const auto bigEndian = [](quint32 value) {
        std::string bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    };
    // Both lengths count their own 8-byte header: a 100-byte PNG gives an entry length of 108 and
    // a file length of 116.
    const std::string entry = "ic08" + bigEndian(quint32(8 + png.size())) + png;
    return "icns" + bigEndian(quint32(8 + entry.size())) + entry;
}

std::string entryOf(const fs::path& entries, const QString& id = sampleID)
{
    return readFile(entries / ("pallwick-" + id.toStdString() + ".desktop"));
}

// A file that cannot be read gives a null image of size 0 by 0, so callers checking the size
// notice it.
QImage pictureAt(const fs::path& file)
{
    return QImage(QString::fromStdString(file.string()));
}

// Entries with icons: the bundle's own first, else the catalog's, written
// where the desktop's icon theme finds them.
class RegistryIcons : public ApplicationRegistryTest {
protected:
    // The base fixture is built first, so its folder and entries are ready here. Both registries
    // write to the same entries folder. The catalog icon is just a path until a test writes a file
    // there.
    fs::path icons = folder / "data" / "icons";
    ApplicationRegistry withIcons { entries, icons };
    fs::path catalogIcon = folder / "cache" / "icon.png";

    Bundle bundleWithIcon(const std::string& iconName, const std::string& bytes)
    {
        Bundle bundle = makeBundle(folder / "Applications", "Sample.app", "com.example.sample", "#!/bin/sh\n",
            "Sample", { { "CFBundleIconFile", iconName } });
        // A name without a dot gets ".icns" on disk while the property list keeps it bare:
        // "AppIcon" is stored as AppIcon.icns, "AppIcon.png" as it is.
        writeFile(bundle.path / "Contents" / "Resources" / (iconName.find('.') == std::string::npos
                ? iconName + ".icns" : iconName), bytes);
        return bundle;
    }
};

struct IconCase {
    const char* name;
    // The bundle's icon file's bytes; empty: the bundle names no icon.
    std::string bundleIcon;
    // The catalog's icon's bytes; empty: the catalog has none.
    std::string catalogIcon;
    // The size folder and the colour of the icon written; 0: none.
    int size;
    // 0 skips the pixel check, as for the JPEG row, where lossy compression may shift the colour
    // slightly.
    QRgb colour;

    friend void PrintTo(const IconCase& row, std::ostream* stream) { *stream << row.name; }
};

// RegistryIcons already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class RegistryIconSources : public RegistryIcons, public ::testing::WithParamInterface<IconCase> { };

TEST_P(RegistryIconSources, TheEntryNamesTheIconWrittenIntoTheTheme)
{
    const IconCase& row = GetParam();
    const Bundle bundle = row.bundleIcon.empty()
        ? makeBundle(folder / "Applications", "Sample.app", "com.example.sample", "#!/bin/sh\n", "Sample")
        : bundleWithIcon("AppIcon", row.bundleIcon);
    if (!row.catalogIcon.empty())
        writeFile(catalogIcon, row.catalogIcon);

    // The catalog path is passed even when no file was written there, so a missing catalog icon
    // must not make the registration fail.
    ASSERT_TRUE(withIcons.registerApplication(bundle.path, catalogIcon));

    const std::string entry = entryOf(entries);
    const fs::path expected = icons / "hicolor" / (std::to_string(row.size) + "x" + std::to_string(row.size))
        / "apps" / "pallwick-com.example.sample.png";
    if (row.size == 0) {
        EXPECT_EQ(entry.find("Icon="), std::string::npos) << entry;
        EXPECT_EQ(withIcons.iconFile(sampleID), std::nullopt);
        return;
    }
    EXPECT_NE(entry.find("\nIcon=pallwick-com.example.sample\n"), std::string::npos) << entry;
    ASSERT_EQ(withIcons.iconFile(sampleID), expected);
    const QImage written = pictureAt(expected);
    ASSERT_EQ(written.size(), QSize(row.size, row.size));
    if (row.colour != 0) {
        EXPECT_EQ(written.pixel(row.size / 2, row.size / 2), row.colour);
    }
}

// Sizes round down to a theme size: 512 and 300 give 256, 100 gives 96, and 128 stays. In the
// first row a red bundle icon beside a blue catalog icon shows which source wins. The test stores
// bundle icons as AppIcon.icns, so the second row is PNG data under an .icns name, and the format
// has to be told from the content. The rows with size 0 still expect registration to succeed.
INSTANTIATE_TEST_SUITE_P(Sources, RegistryIconSources,
    ::testing::Values(
        IconCase { "bundleIcns", icns(test::filled({ 512, 512 }, Qt::red, "png")),
            test::filled({ 64, 64 }, Qt::blue, "png"), 256, qRgb(255, 0, 0) },
        IconCase { "bundlePngSmall", test::filled({ 100, 100 }, Qt::green, "png"), {}, 96, qRgb(0, 255, 0) },
        IconCase { "catalogWhenTheBundleHasNone", {}, test::filled({ 128, 128 }, Qt::blue, "png"), 128,
            qRgb(0, 0, 255) },
        IconCase { "catalogJpeg", {}, test::filled({ 300, 300 }, Qt::blue, "jpeg"), 256, 0 },
        // A bundle icon in a format bundles do not carry, and a catalog
        // icon that is no picture: the entry goes without.
        IconCase { "neither", test::filled({ 64, 64 }, Qt::red, "jpeg"), "not a picture", 0, 0 },
        IconCase { "bundleIconTooLarge", icns(test::monochromePng({ 5000, 5000 })), {}, 0, 0 }),
    [](const ::testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

TEST_F(RegistryIcons, AnUpdateReplacesTheIconAndAnUpdateWithoutOneTakesItAway)
{
    const Bundle first = bundleWithIcon("AppIcon.png", test::filled({ 256, 256 }, Qt::red, "png"));
    ASSERT_TRUE(withIcons.registerApplication(first.path));
    ASSERT_EQ(withIcons.iconFile(sampleID), icons / "hicolor/256x256/apps/pallwick-com.example.sample.png");

    // The new version's icon is smaller: the old size's file goes.
    writeFile(first.path / "Contents" / "Resources" / "AppIcon.png", test::filled({ 48, 48 }, Qt::green, "png"));
    ASSERT_TRUE(withIcons.registerApplication(first.path));
    EXPECT_EQ(withIcons.iconFile(sampleID), icons / "hicolor/48x48/apps/pallwick-com.example.sample.png");
    EXPECT_FALSE(fs::exists(icons / "hicolor/256x256/apps/pallwick-com.example.sample.png"));
    EXPECT_EQ(pictureAt(*withIcons.iconFile(sampleID)).pixel(24, 24), qRgb(0, 255, 0));

    // The property list still names AppIcon.png, so this is a bundle whose named icon is missing.
    // Registering it again must remove the 48x48 file and drop the Icon line.
    fs::remove(first.path / "Contents" / "Resources" / "AppIcon.png");
    ASSERT_TRUE(withIcons.registerApplication(first.path));
    EXPECT_EQ(withIcons.iconFile(sampleID), std::nullopt);
    EXPECT_EQ(entryOf(entries).find("Icon="), std::string::npos);
}

TEST_F(RegistryIcons, TheCopyThatWentToTheBinTakesItsEntryAndIconAlong)
{
    const Bundle bundle = bundleWithIcon("AppIcon.png", test::filled({ 64, 64 }, Qt::red, "png"));
    ASSERT_TRUE(withIcons.registerApplication(bundle.path));
    ASSERT_TRUE(withIcons.iconFile(sampleID));

    // Another copy's going leaves the entry naming this one alone.
    EXPECT_TRUE(withIcons.unregisterApplication(sampleID, folder / "Elsewhere" / "Sample.app"));
    // Unregistering with a path that differs from the entry's bundle returns true yet removes
    // nothing, so true does not mean that an entry was deleted.
    EXPECT_EQ(withIcons.registeredBundle(sampleID), bundle.path);
    EXPECT_TRUE(withIcons.iconFile(sampleID));

    // The path now matches the entry, so both the entry and the themed icon file go.
    EXPECT_TRUE(withIcons.unregisterApplication(sampleID, bundle.path));
    EXPECT_THAT(filesIn(entries), IsEmpty());
    EXPECT_EQ(withIcons.iconFile(sampleID), std::nullopt);
    EXPECT_THAT(filesIn(icons / "hicolor" / "64x64" / "apps"), IsEmpty());
}

// Icons go to "icons" directly under XDG_DATA_HOME, next to the "applications" folder that holds
// the entries.
TEST_F(ApplicationRegistryTest, TheUsersRegistryKeepsIconsInTheUsersIconFolder)
{
    const ScopedEnvironment data("XDG_DATA_HOME", (folder / "xdg").string());
    EXPECT_EQ(ApplicationRegistry::forThisUser().icons(), folder / "xdg" / "icons");
}

} // namespace
} // namespace pallwick
