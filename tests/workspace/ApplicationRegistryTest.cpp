#include "workspace/ApplicationRegistry.h"

#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

class ApplicationRegistryTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
    fs::path entries = folder / "data" / "applications";
    ApplicationRegistry registry { entries };
};

TEST_F(ApplicationRegistryTest, WritesADesktopEntryNamingTheBundle)
{
    const Bundle bundle = makeBundle(folder / "My Apps", "Sample.app", "com.example.sample", "#!/bin/sh\n",
        "Sample", { { "CFBundleName", "Sample Tool" } });

    ASSERT_TRUE(registry.registerApplication(bundle.path));

    const std::string macOS = (bundle.path / "Contents" / "MacOS").string();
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
    const fs::path odd = folder / "it's \"$HOME\" `x` 100% a\\b";
    const Bundle bundle = makeBundle(odd, "Sample.app", "com.example.sample", "#!/bin/sh\n", "Sample");

    ASSERT_TRUE(registry.registerApplication(bundle.path));

    const std::string root = folder.path().string();
    const std::string entry = readFile(entries / "pallwick-com.example.sample.desktop");
    // Quoting escapes " ` $ \ and doubles %; the string escapes then double
    // every backslash.
    EXPECT_THAT(entry,
        ::testing::HasSubstr("\nExec=\"" + root
            + "/it's \\\\\"\\\\$HOME\\\\\" \\\\`x\\\\` 100%% a\\\\\\\\b"
              "/Sample.app/Contents/MacOS/Sample\"\n"));
    EXPECT_THAT(entry,
        ::testing::HasSubstr("\nX-Pallwick-Bundle=" + root + "/it's \"$HOME\" `x` 100% a\\\\b/Sample.app\n"));
    EXPECT_EQ(registry.registeredBundle(sampleID), bundle.path);
}

TEST_F(ApplicationRegistryTest, LaterRegistrationReplacesTheEntry)
{
    const Bundle first = makeBundle(folder / "first", "Sample.app", "com.example.sample", "#!/bin/sh\n");
    const Bundle second = makeBundle(folder / "second", "Sample.app", "com.example.sample", "#!/bin/sh\n");

    ASSERT_TRUE(registry.registerApplication(first.path));
    ASSERT_TRUE(registry.registerApplication(second.path));

    EXPECT_EQ(registry.registeredBundle(sampleID), second.path);
    EXPECT_THAT(filesIn(entries), ElementsAre("pallwick-com.example.sample.desktop"));
}

struct RefusalCase {
    const char* name;
    // Makes the bundle to register and gives its path.
    std::function<fs::path(const fs::path& root)> make;
};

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
    EXPECT_THAT(filesIn(folder / "data"), IsEmpty()) << "nothing may land beside the folder either";
}

fs::path withIdentifier(const fs::path& root, const std::string& identifier)
{
    return makeBundle(root / "apps", "Sample.app", identifier, "#!/bin/sh\n").path;
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistrationRefusalTest,
    ::testing::Values(RefusalCase { "RelativePath",
                          [](const fs::path& root) {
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
                return makeBundle(root / "apps", "Sample.app", "com.example.sample", "", "..").path;
            } },
        RefusalCase { "PathWithNewline",
            [](const fs::path& root) {
                return makeBundle(root / "new\nline", "Sample.app", "com.example.sample", "#!/bin/sh\n").path;
            } },
        RefusalCase { "PathNotUtf8",
            [](const fs::path& root) {
                return makeBundle(root / "caf\xe9", "Sample.app", "com.example.sample", "#!/bin/sh\n").path;
            } }),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(ApplicationRegistryTest, FolderThatCannotBeMadeIsReported)
{
    const Bundle bundle = makeBundle(folder / "apps", "Sample.app", "com.example.sample", "#!/bin/sh\n");
    writeFile(folder / "data", "a file where the folder should be");

    EXPECT_FALSE(registry.registerApplication(bundle.path));
}

TEST_F(ApplicationRegistryTest, EntryMustNameTheIdentifierAndAnAbsoluteBundle)
{
    fs::create_directories(entries);
    writeFile(entries / "pallwick-com.example.sample.desktop",
        "[Desktop "
        "Entry]\nX-Pallwick-Bundle=/opt/Sample.app\nX-Pallwick-BundleIdentifier=com.example.other\n");
    writeFile(entries / "pallwick-com.example.relative.desktop",
        "[Desktop "
        "Entry]\nX-Pallwick-Bundle=opt/Sample.app\nX-Pallwick-BundleIdentifier=com.example.relative\n");
    writeFile(entries / "pallwick-com.example.group.desktop",
        "[Other]\nX-Pallwick-Bundle=/opt/Sample.app\nX-Pallwick-BundleIdentifier=com.example.group\n");
    writeFile(entries / "pallwick-com.example.good.desktop",
        "# written by hand\n[Desktop Entry]\r\nName=Good\r\nX-Pallwick-Bundle = /opt/Good\\sOne.app\r\n"
        "X-Pallwick-BundleIdentifier=com.example.good\r\n[Desktop Action x]\nX-Pallwick-Bundle=/elsewhere\n");

    EXPECT_EQ(registry.registeredBundle(sampleID), std::nullopt);
    EXPECT_EQ(registry.registeredBundle(QStringLiteral("com.example.relative")), std::nullopt);
    EXPECT_EQ(registry.registeredBundle(QStringLiteral("com.example.group")), std::nullopt);
    EXPECT_EQ(registry.registeredBundle(QStringLiteral("com.example.missing")), std::nullopt);
    EXPECT_EQ(
        registry.registeredBundle(QStringLiteral("../applications/pallwick-com.example.good")), std::nullopt);
    EXPECT_EQ(registry.registeredBundle(QStringLiteral("com.example.good")), fs::path("/opt/Good One.app"));
}

TEST_F(ApplicationRegistryTest, RegisterApplicationUsesTheUsersFolder)
{
    const ScopedEnvironment data("XDG_DATA_HOME", (folder / "xdg").string());
    const Bundle bundle = makeBundle(folder / "apps", "Sample.app", "com.example.sample", "#!/bin/sh\n");

    ASSERT_TRUE(registerApplication(bundle.path));

    EXPECT_EQ(ApplicationRegistry::forThisUser().folder(), folder / "xdg" / "applications");
    EXPECT_EQ(ApplicationRegistry(folder / "xdg" / "applications").registeredBundle(sampleID), bundle.path);
}

} // namespace
} // namespace pallwick
