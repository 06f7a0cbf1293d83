// The launcher's autostart entry: written with the program's path quoted and
// the login flag, removed, and read back as it is, also when another tool
// turned it off.

#include "workspace/LoginItem.h"

#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using namespace test::bundles;

// The program path is never created on disk, so these tests use it as text only: an entry counts
// as on even though the program it names does not exist.
class LoginItemTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
    // Built from folder, which must stay declared above: members are initialised in order. The
    // entry's file name is the identifier given to LoginItem plus ".desktop".
    fs::path autostart = folder / "config" / "autostart";
    fs::path program = folder / "Applications" / "Pallwick.app" / "Contents" / "MacOS" / "pallwick";
    fs::path entry = autostart / "com.pallwick.launcher.desktop";
};

TEST_F(LoginItemTest, TurningItOnWritesTheEntryAndOffRemovesIt)
{
    LoginItem login(autostart, QStringLiteral("com.pallwick.launcher"), program);
    QSignalSpy changed(&login, &LoginItem::enabledChanged);
    EXPECT_FALSE(login.isEnabled());

    login.setEnabled(true);
    EXPECT_TRUE(login.isEnabled());
    EXPECT_EQ(changed.size(), 1);
    // The whole file is compared, so an extra key or a changed order fails here. Exec holds the
    // path in quotes, TryExec holds it bare.
    EXPECT_EQ(readFile(entry),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.5\n"
        "Name=Pallwick\n"
        "Exec=\"" + program.string() + "\" --login\n"
        "TryExec=" + program.string() + "\n"
        "X-GNOME-Autostart-enabled=true\n");

    login.setEnabled(false);
    EXPECT_FALSE(login.isEnabled());
    // The spy counts from its creation: one signal for turning on, one for turning off.
    EXPECT_EQ(changed.size(), 2);
    EXPECT_FALSE(fs::exists(entry));
    // Off when already off: nothing to remove, nothing fails.
    login.setEnabled(false);
    EXPECT_FALSE(login.isEnabled());
}

// The path is one argument, whatever it holds; the desktop's own parser
// takes the quoting off again.
TEST_F(LoginItemTest, ExecQuotesThePathAsOneArgument)
{
    const fs::path odd = folder / "My \"Apps\" $HOME `x` 100%" / "Pallwick.app" / "Contents" / "MacOS" / "pallwick";
    LoginItem login(autostart, QStringLiteral("com.pallwick.launcher"), odd);
    login.setEnabled(true);
    const std::string text = readFile(entry);
    // Two layers of escaping show in the file. Quoting the argument puts a backslash before a
    // double quote, dollar or backquote, and the string value doubles that backslash, so $HOME is
    // written as \\$HOME. A percent sign starts a field code in Exec, so 100% becomes 100%%.
    const std::string quoted = std::string("Exec=\"") + folder.path().string()
        + "/My \\\\\"Apps\\\\\" \\\\$HOME \\\\`x\\\\` 100%%/Pallwick.app/Contents/MacOS/pallwick\" --login\n";
    EXPECT_NE(text.find(quoted), std::string::npos) << text;
}

// The text in keys goes straight after the Exec line, so a row can also open another group with
// it.
struct ReadCase {
    const char* name;
    const char* keys; // beside Type, Name and Exec
    bool enabled;

    friend void PrintTo(const ReadCase& row, std::ostream* stream) { *stream << row.name; }
};

class LoginItemReading : public LoginItemTest, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(LoginItemReading, ShowsWhatIsThereAndTurningItOnEnablesItAgain)
{
    writeFile(entry, std::string("[Desktop Entry]\nType=Application\nName=Pallwick\nExec=\"") + program.string()
            + "\" --login\n" + GetParam().keys);
    LoginItem login(autostart, QStringLiteral("com.pallwick.launcher"), program);
    EXPECT_EQ(login.isEnabled(), GetParam().enabled);

    // Rows that are already on matter too: "plain" lacks the X-GNOME-Autostart-enabled line but
    // must have it afterwards, so the entry is rewritten even when the state does not change.
    login.setEnabled(true);
    EXPECT_TRUE(login.isEnabled());
    const std::string text = readFile(entry);
    EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
    EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true\n"), std::string::npos) << text;
}

// With neither key the entry is on. Either key can turn it off, spaces around the equals sign are
// accepted, and a Hidden line under another group has no effect.
INSTANTIATE_TEST_SUITE_P(Entries, LoginItemReading,
    ::testing::Values(ReadCase { "plain", "", true },
        ReadCase { "hidden", "Hidden=true\n", false },
        ReadCase { "gnomeDisabled", "X-GNOME-Autostart-enabled=false\n", false },
        ReadCase { "gnomeEnabled", "X-GNOME-Autostart-enabled=true\n", true },
        ReadCase { "notHidden", "Hidden=false\n", true },
        ReadCase { "hiddenWithSpaces", "Hidden = true\n", false },
        ReadCase { "hiddenInAnotherGroup", "[Desktop Action quit]\nHidden=true\n", true }),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST_F(LoginItemTest, RefreshSeesWhatAnotherToolDid)
{
    LoginItem login(autostart, QStringLiteral("com.pallwick.launcher"), program);
    login.setEnabled(true);
    // Created after turning on, so it counts only what the refreshes report.
    QSignalSpy changed(&login, &LoginItem::enabledChanged);

    writeFile(entry, readFile(entry) + "Hidden=true\n");
    login.refresh();
    EXPECT_FALSE(login.isEnabled());
    fs::remove(entry);
    login.refresh();
    EXPECT_FALSE(login.isEnabled());
    // The first refresh goes from on to off and signals; the second finds the entry gone, which is
    // still off, and stays silent.
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(LoginItemTest, AFolderThatCannotBeWrittenLeavesItOff)
{
    // Only the parent is made, so that a plain file can take the autostart folder's name and block
    // its creation.
    fs::create_directories(autostart.parent_path());
    writeFile(autostart, "a file where the folder would be");
    LoginItem login(autostart, QStringLiteral("com.pallwick.launcher"), program);
    QSignalSpy changed(&login, &LoginItem::enabledChanged);
    login.setEnabled(true);
    EXPECT_FALSE(login.isEnabled());
    EXPECT_EQ(changed.size(), 1) << "the views, which showed it on, hear that it is off";
}

TEST_F(LoginItemTest, TheAutostartFolderFollowsTheConfigHome)
{
    const ScopedEnvironment config("XDG_CONFIG_HOME", (folder / "xdg").string());
    EXPECT_EQ(LoginItem::autostartFolder(), folder / "xdg" / "autostart");
}

} // namespace
} // namespace pallwick
