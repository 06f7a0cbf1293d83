// Every text that names the system or the machine says this platform's words:
// "Linux", "this computer", "Your computer"; the rest of each text as written.

#include "install/InstallError.h"
#include "library/AppDetails.h"
#include "library/Question.h"
#include "library/StatusLine.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace pallwick;

// Slug and name are fixed, so a case differs only in the version. With nullopt the catalog names
// no version, as in the rows whose text is about the system alone.
CatalogApp tally(std::optional<QString> version)
{
    CatalogApp app;
    app.slug = QStringLiteral("tally");
    app.name = QStringLiteral("Tally");
    app.version = std::move(version);
    return app;
}

// With nullopt the copy's own version is unknown, and the status text then opens with "Installed."
// where 1.4 would give "Version 1.4 installed."
InstalledApp copy(std::optional<QString> version)
{
    return InstalledApp { "/Applications/Tally.app", QStringLiteral("com.example.tally"),
        std::move(version) };
}

// The text is a function, not a string, so it is built inside the running test and not while the
// rows are being listed.
struct WordsCase {
    const char* name;
    std::function<QString()> text;
    const char* expected;
};

// GoogleTest finds this operator when it prints a row, so a failure shows the row's name instead
// of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const WordsCase& row)
{
    return out << row.name;
}

class PlatformWords : public ::testing::TestWithParam<WordsCase> { };

TEST_P(PlatformWords, SaysThisPlatformsWords)
{
    const QString text = GetParam().text();
    EXPECT_EQ(text.toStdString(), GetParam().expected);
    // This guards the expected strings too: a row that expected "Mac" would pass the comparison
    // above and fail here. Both spellings are needed because contains() minds case, and "macOS"
    // has no "Mac" in it.
    for (const char* mac : { "Mac", "macOS" })
        EXPECT_FALSE(text.contains(QString::fromUtf8(mac))) << mac;
}

INSTANTIATE_TEST_SUITE_P(Texts, PlatformWords,
    ::testing::Values(WordsCase { "needsNewerSystem",
                          [] {
                              // The required "7.0" comes out as "7", while the running 6.18.44 is
                              // written in full.
                              return StatusLine::content(AppState::NeedsNewerMac { QStringLiteral("7.0") },
                                  tally(std::nullopt), QStringLiteral("6.18.44"))
                                  .text;
                          },
                          "Needs Linux 7 or later. This computer has Linux 6.18.44." },
        WordsCase { "updateNeedsNewerSystem",
            [] {
                // Installed carries the copy and the system its update needs: 1.4 is installed,
                // the catalog offers 1.5, and 1.5 needs system 7.
                return StatusLine::content(
                    AppState::Installed { copy(QStringLiteral("1.4")), QStringLiteral("7") },
                    tally(QStringLiteral("1.5")), QStringLiteral("6.18.44"))
                    .text;
            },
            "Version 1.4 installed. 1.5 needs Linux 7 or later." },
        WordsCase { "updateNeedsNewerSystemNoInstalledVersion",
            [] {
                // Unlike "7.0", the required "7.1" keeps its minor part in the text.
                return StatusLine::content(AppState::Installed { copy(std::nullopt), QStringLiteral("7.1") },
                    tally(QStringLiteral("1.5")), QStringLiteral("6.18.44"))
                    .text;
            },
            "Installed. 1.5 needs Linux 7.1 or later." },
        WordsCase { "moveToBinSettings",
            [] { return Question::moveToBin(QStringLiteral("Tally"), false).message(); },
            "Its settings stay on this computer, so they're still there if you install it again." },
        WordsCase { "moveToBinRunning",
            [] { return Question::moveToBin(QStringLiteral("Tally"), true).message(); },
            "Tally is open, so it quits first. Its settings stay on this computer, so they're still there if "
            "you "
            "install it again." },
        WordsCase { "systemFact",
            [] {
                CatalogApp app = tally(std::nullopt);
                // The requirement goes in through the catalog's macOS field and must come out
                // under the Linux name.
                app.minimumMacOS = QStringLiteral("7.0");
                return AppDetails::facts(app, QStringLiteral("6.18.44")).at(0).title;
            },
            "Linux 7 or later" },
        WordsCase { "systemFactDetail",
            [] {
                CatalogApp app = tally(std::nullopt);
                app.minimumMacOS = QStringLiteral("7.0");
                // A missing detail becomes an empty text, so the row fails on the comparison
                // instead of reading an empty optional.
                return AppDetails::facts(app, QStringLiteral("6.18.44")).at(0).detail.value_or(QString());
            },
            "This computer has Linux 6.18.44" },
        WordsCase { "moveToBinTip", [] { return AppDetails::moveToBinTip(QStringLiteral("Tally")); },
            "Moves Tally to the Bin. Its settings stay on this computer." },
        WordsCase { "outOfSpace",
            [] { return InstallError(InstallError::diskFull).message(QStringLiteral("Tally")); },
            "Your computer is out of space, so Tally wasn't installed. Free up some room and try again." }),
    [](const ::testing::TestParamInfo<WordsCase>& info) { return std::string(info.param.name); });

// The name looks like the markers QString::arg fills in. If a later arg() call ran over a text
// that already held the name, "%1 %2" would be replaced or would swallow another value.
TEST(PlatformWordsNames, AnAppNameWithPlaceholdersStaysAsWritten)
{
    EXPECT_EQ(InstallError(InstallError::diskFull).message(QStringLiteral("%1 %2")).toStdString(),
        "Your computer is out of space, so %1 %2 wasn't installed. Free up some room and try again.");
    EXPECT_EQ(Question::quitToUpdate(QStringLiteral("%2")).title().toStdString(), "Quit %2 and update?");
}

} // namespace
