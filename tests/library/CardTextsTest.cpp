/*
 * Pins the exact words, symbol names and progress fractions behind the cards, job rows, questions,
 * catalogue notices and details list. The texts are computed from plain values passed in, among
 * them a system version of 14.5.0 and a fixed current time, so these are the same in every run.
 * Most groups share one pattern: a row struct, a parameterised class, one test body, and a table
 * whose name field becomes the test name.
 */
#include "base/AppIdentity.h"
#include "library/AppDetails.h"
#include "library/AppJob.h"
#include "library/CatalogProblem.h"
#include "library/JobRow.h"
#include "library/Question.h"
#include "library/StatusLine.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace pallwick;

namespace {

// Both arguments are absent by default, which gives a catalogue entry with neither version nor
// size, the case the fallback texts are for.
CatalogApp entry(std::optional<QString> version = std::nullopt, std::optional<qint64> size = std::nullopt)
{
    CatalogApp app;
    app.slug = QStringLiteral("tally");
    app.name = QStringLiteral("Tally");
    app.version = std::move(version);
    app.size = size;
    return app;
}

// No version stands for an installed copy whose version could not be read; the texts then drop the
// number, as in "Installed, 2.0 is out".
InstalledApp copy(std::optional<QString> version)
{
    return InstalledApp { "/Applications/Tally.app", QStringLiteral("com.example.tally"),
        std::move(version) };
}

struct StatusCase {
    const char* name;
    AppState state;
    CatalogApp app;
    const char* symbol;
    const char* text;
    // Has to stay the last field and keep its default, since most rows leave it out.
    bool held = false;

    friend void PrintTo(const StatusCase& row, std::ostream* stream) { *stream << row.name; }
};

class StatusLineTest : public ::testing::TestWithParam<StatusCase> { };

TEST_P(StatusLineTest, ReadsAsTheCardShowsIt)
{
    const StatusCase& row = GetParam();
    // The system version is passed as 14.5.0 and shown as 14.5, and a requirement of 15.0 reads as
    // 15. App versions keep their zeros, as in "1.5.0 is out".
    const StatusLine::Content content = StatusLine::content(row.state, row.app, QStringLiteral("14.5.0"), row.held);
    EXPECT_EQ(content.symbol, QString::fromUtf8(row.symbol));
    EXPECT_EQ(content.text, QString::fromUtf8(row.text));
}

// In these rows held changes the line of an available update: a check mark replaces the arrow and
// "Held at 1.4" replaces "1.4 installed". A held app that is up to date reads like one that is not
// held. An update that needs a newer system goes unmentioned if the catalogue gives no version for
// it. With nothing installed, version and size are joined by a middle dot and either may stand
// alone; sizes use decimal units, so 18'400'000 bytes read as 18.4 MB.
INSTANTIATE_TEST_SUITE_P(EveryState, StatusLineTest,
    ::testing::Values(
        StatusCase { "needsNewerMac", AppState::NeedsNewerMac { QStringLiteral("15.0") }, entry(),
            "exclamationmark.triangle.fill", "Needs Linux 15 or later. This computer has Linux 14.5." },
        StatusCase { "installedWithVersion",
            AppState::Installed { copy(QStringLiteral("1.4")), std::nullopt }, entry(QStringLiteral("1.4")),
            "checkmark.circle.fill", "Version 1.4 installed" },
        StatusCase { "installedWithoutVersion", AppState::Installed { copy(std::nullopt), std::nullopt },
            entry(), "checkmark.circle.fill", "Installed" },
        StatusCase { "installedUpdateNeedsNewerMac",
            AppState::Installed { copy(QStringLiteral("1.4")), QStringLiteral("15.0") },
            entry(QStringLiteral("1.5")), "checkmark.circle.fill",
            "Version 1.4 installed. 1.5 needs Linux 15 or later." },
        StatusCase { "installedUpdateNeedsNewerMacWithoutCatalogVersion",
            AppState::Installed { copy(QStringLiteral("1.4")), QStringLiteral("15.0") }, entry(),
            "checkmark.circle.fill", "Version 1.4 installed" },
        StatusCase { "updateAvailable",
            AppState::UpdateAvailable { copy(QStringLiteral("1.4")), QStringLiteral("1.5.0") },
            entry(QStringLiteral("1.5.0")), "arrow.down.circle.fill", "1.4 installed, 1.5.0 is out" },
        StatusCase { "updateAvailableWithoutReadableVersion",
            AppState::UpdateAvailable { copy(std::nullopt), QStringLiteral("2.0") },
            entry(QStringLiteral("2.0")), "arrow.down.circle.fill", "Installed, 2.0 is out" },
        StatusCase { "updateAvailableButHeld",
            AppState::UpdateAvailable { copy(QStringLiteral("1.4")), QStringLiteral("1.5.0") },
            entry(QStringLiteral("1.5.0")), "checkmark.circle.fill", "Held at 1.4, 1.5.0 is out", true },
        StatusCase { "heldWithoutReadableVersion", AppState::UpdateAvailable { copy(std::nullopt), QStringLiteral("2.0") },
            entry(QStringLiteral("2.0")), "checkmark.circle.fill", "Held, 2.0 is out", true },
        StatusCase { "heldAndUpToDate", AppState::Installed { copy(QStringLiteral("1.4")), std::nullopt },
            entry(QStringLiteral("1.4")), "checkmark.circle.fill", "Version 1.4 installed", true },
        StatusCase { "soon", AppState::Soon {}, entry(), "clock", "Coming soon" },
        StatusCase { "unavailable", AppState::Unavailable {}, entry(), "clock", "Not ready to download yet" },
        StatusCase { "notInstalledWithVersionAndSize", AppState::NotInstalled {},
            entry(QStringLiteral("2.1"), 18'400'000), "arrow.down.circle", "Version 2.1 \u00B7 18.4 MB" },
        StatusCase { "notInstalledWithVersionOnly", AppState::NotInstalled {}, entry(QStringLiteral("2.1")),
            "arrow.down.circle", "Version 2.1" },
        StatusCase { "notInstalledWithSizeOnly", AppState::NotInstalled {}, entry(std::nullopt, 2'000),
            "arrow.down.circle", "2 KB" },
        StatusCase { "notInstalledWithNeither", AppState::NotInstalled {}, entry(), "arrow.down.circle",
            "Ready to install" }),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

struct JobCase {
    const char* name;
    AppJob job;
    const char* text;
    std::optional<double> fraction;
    bool cancel;

    friend void PrintTo(const JobCase& row, std::ostream* stream) { *stream << row.name; }
};

class JobRowTest : public ::testing::TestWithParam<JobCase> { };

TEST_P(JobRowTest, ShowsTextBarAndCancel)
{
    const JobCase& row = GetParam();
    EXPECT_EQ(JobRow::text(row.job, QStringLiteral("Tally")), QString::fromUtf8(row.text));
    // Compared exactly: 1'500'000 of 6'000'000 is 0.25, which a double holds without rounding, and
    // the other known fractions are 1.0. An empty optional does not equal 0.0, so a bar at zero
    // would fail the rows that expect no fraction.
    EXPECT_EQ(JobRow::fraction(row.job), row.fraction);
    EXPECT_EQ(JobRow::showsCancel(row.job), row.cancel);
}

// The flags after the phase are isUpdate and isGoingBack; installing has its own text for each of
// the three combinations used here. A total of 0 counts as unknown, so 10 of 0 reads "Downloading
// 10 bytes" with no fraction. An amount above the total is cut to it: 7'000'000 of 6'000'000 reads
// "6 MB of 6 MB" at 1.0. Cancel is offered up to and including checking, and is gone while waiting
// to quit and while installing.
INSTANTIATE_TEST_SUITE_P(EveryPhase, JobRowTest,
    ::testing::Values(
        JobCase { "downloadingWithTotal", AppJob { InstallPhase::downloading(1'500'000, 6'000'000), false },
            "Downloading 1.5 MB of 6 MB", 0.25, true },
        JobCase { "downloadingWithoutTotal",
            AppJob { InstallPhase::downloading(1'500'000, std::nullopt), false }, "Downloading 1.5 MB",
            std::nullopt, true },
        JobCase { "downloadingZeroTotal", AppJob { InstallPhase::downloading(10, 0), false },
            "Downloading 10 bytes", std::nullopt, true },
        JobCase { "downloadingMoreThanAnnounced",
            AppJob { InstallPhase::downloading(7'000'000, 6'000'000), false }, "Downloading 6 MB of 6 MB",
            1.0, true },
        JobCase { "waiting", AppJob { InstallPhase::waiting(), false }, "Waiting for the one before it",
            std::nullopt, true },
        JobCase { "opening", AppJob { InstallPhase::opening(), false }, "Opening the download", 1.0, true },
        JobCase { "checking", AppJob { InstallPhase::checking(), false }, "Checking it's the real Tally", 1.0,
            true },
        JobCase { "waitingToQuit", AppJob { InstallPhase::waitingToQuit(), true },
            "Waiting for your OK to quit Tally", 1.0, false },
        JobCase { "installingUpdate", AppJob { InstallPhase::installing(), true },
            "Swapping in the new version", 1.0, false },
        JobCase { "installingFresh", AppJob { InstallPhase::installing(), false },
            "Copying into Applications", 1.0, false },
        JobCase { "checkingTheKeptCopy", AppJob { InstallPhase::checking(), true, true },
            "Checking it's the real Tally", 1.0, true },
        JobCase { "goingBack", AppJob { InstallPhase::installing(), true, true },
            "Putting the version before back", 1.0, false }),
    [](const ::testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

struct AdvanceCase {
    const char* name;
    InstallPhase current;
    InstallPhase reported;
    InstallPhase expected;

    friend void PrintTo(const AdvanceCase& row, std::ostream* stream) { *stream << row.name; }
};

class AppJobAdvanceTest : public ::testing::TestWithParam<AdvanceCase> { };

TEST_P(AppJobAdvanceTest, NeverMovesBackwards)
{
    const AdvanceCase& row = GetParam();
    // isUpdate is set on the way in, so the last check shows that it is carried over to the new
    // job.
    const AppJob advanced = AppJob::advanced(AppJob { row.current, true }, row.reported);
    EXPECT_EQ(advanced.phase, row.expected);
    EXPECT_TRUE(advanced.isUpdate);
}

// A report of an earlier phase is dropped: opening that comes in after installing leaves
// installing. Within downloading the amounts are not ranked, so 5 of 10 replaces 8 of 10. Progress
// need not go step by step either: downloading may jump straight to installing, past opening and
// checking.
INSTANTIATE_TEST_SUITE_P(Reports, AppJobAdvanceTest,
    ::testing::Values(AdvanceCase { "lateDownloadingAfterChecking", InstallPhase::checking(),
                          InstallPhase::downloading(5, 10), InstallPhase::checking() },
        AdvanceCase { "lateOpeningAfterInstalling", InstallPhase::installing(), InstallPhase::opening(),
            InstallPhase::installing() },
        AdvanceCase { "downloadingAmountsMoveEitherWay", InstallPhase::downloading(8, 10),
            InstallPhase::downloading(5, 10), InstallPhase::downloading(5, 10) },
        AdvanceCase { "waitingToDownloading", InstallPhase::waiting(),
            InstallPhase::downloading(0, std::nullopt), InstallPhase::downloading(0, std::nullopt) },
        AdvanceCase { "skipsAhead", InstallPhase::downloading(1, 2), InstallPhase::installing(),
            InstallPhase::installing() }),
    [](const ::testing::TestParamInfo<AdvanceCase>& info) { return std::string(info.param.name); });

// Both flags have to survive the change of phase, because the job's text is picked from them:
// without isGoingBack this one would read "Swapping in the new version" instead of "Putting the
// version before back".
TEST(AppJobTest, AReportKeepsWhatKindOfJobItIs)
{
    const AppJob goingBack { InstallPhase::waiting(), true, true };
    const AppJob advanced = AppJob::advanced(goingBack, InstallPhase::installing());
    EXPECT_EQ(advanced.phase, InstallPhase::installing());
    EXPECT_TRUE(advanced.isUpdate);
    EXPECT_TRUE(advanced.isGoingBack);
}

TEST(QuestionTest, QuitToGoBackNamesTheAppAndTheVersion)
{
    const Question question = Question::quitToGoBack(QStringLiteral("Tally"), QStringLiteral("1.4"));
    EXPECT_EQ(question.title(), QStringLiteral("Quit Tally and go back to 1.4?"));
    EXPECT_EQ(question.message(), QStringLiteral("Tally is open. It quits, goes back to version 1.4, then opens again."));
    EXPECT_EQ(question.confirmButton(), QStringLiteral("Quit and Go Back"));
    EXPECT_EQ(question.declineButton(), QStringLiteral("Not Now"));
}

TEST(QuestionTest, QuitToUpdateNamesTheApp)
{
    const Question question = Question::quitToUpdate(QStringLiteral("Tally"));
    EXPECT_EQ(question.title(), QStringLiteral("Quit Tally and update?"));
    EXPECT_EQ(question.message(), QStringLiteral("Tally is open. It quits, updates, then opens again."));
}

// The sentence about settings is the whole message for an app that is not running. For a running
// one it follows the sentence about quitting, so the user reads it in both cases.
TEST(QuestionTest, MoveToBinSaysItQuitsFirstOnlyWhenRunning)
{
    const QString settings
        = QStringLiteral("Its settings stay on this computer, so they're still there if you install it again.");
    EXPECT_EQ(Question::moveToBin(QStringLiteral("Tally"), false).title(),
        QStringLiteral("Move Tally to the Bin?"));
    EXPECT_EQ(Question::moveToBin(QStringLiteral("Tally"), false).message(), settings);
    EXPECT_EQ(Question::moveToBin(QStringLiteral("Tally"), true).message(),
        QStringLiteral("Tally is open, so it quits first. ") + settings);
}

struct ProblemCase {
    const char* name;
    // The date is that of the saved list; no date means there is no list to fall back on.
    CatalogProblem problem;
    QString expected; // "%1" stands for the site host

    friend void PrintTo(const ProblemCase& row, std::ostream* stream) { *stream << row.name; }
};

class CatalogProblemMessageTest : public ::testing::TestWithParam<ProblemCase> { };

// Local times, so the day named is the same in every time zone.
const QDateTime now(QDate(2026, 3, 5), QTime(15, 5));
// In the same year as now; the expected texts name it as 20 February, without a year.
const QDateTime earlier(QDate(2026, 2, 20), QTime(12, 0));

TEST_P(CatalogProblemMessageTest, ReadsAsWritten)
{
    const ProblemCase& row = GetParam();
    QString expected = row.expected;
    // Uses replace rather than arg because three of the four texts have no "%1", and arg would
    // print a warning for those.
    expected.replace(QStringLiteral("%1"), AppIdentity::siteHost());
    EXPECT_EQ(row.problem.message(now), expected);
}

// The two reasons are crossed with having a saved list or not. Without a list the message says
// what to do next; with one it gives the list's date, and the offline text adds that installs and
// updates need the internet.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutDates, CatalogProblemMessageTest,
    ::testing::Values(
        ProblemCase { "unreachableWithoutList", CatalogProblem { CatalogProblem::unreachable, std::nullopt },
            QStringLiteral("The list of apps couldn't be loaded. Try again in a minute.") },
        ProblemCase { "unreachableWithList", CatalogProblem { CatalogProblem::unreachable, earlier },
            QStringLiteral("%1 couldn't be reached, so this is the list from 20 February.") },
        ProblemCase { "offlineWithoutList", CatalogProblem { CatalogProblem::offline, std::nullopt },
            QStringLiteral("You're offline and there's no saved list yet. Connect to the internet, then "
                           "check again.") },
        ProblemCase { "offlineWithList", CatalogProblem { CatalogProblem::offline, earlier },
            QStringLiteral("You're offline, so this is the list from 20 February. Installs and updates "
                           "need the internet.") }),
    [](const ::testing::TestParamInfo<ProblemCase>& info) { return std::string(info.param.name); });

// --- App details ------------------------------------------------------------

struct FactsCase {
    const char* name;
    // Gets an entry with just a slug and a name, so a row sets the fields it is about and the rest
    // stay absent.
    std::function<void(CatalogApp&)> fill;
    // "symbol|title|detail" per fact; no detail after the second bar is none.
    std::vector<const char*> facts;

    friend void PrintTo(const FactsCase& row, std::ostream* stream) { *stream << row.name; }
};

class AppDetailsFactsTest : public ::testing::TestWithParam<FactsCase> { };

TEST_P(AppDetailsFactsTest, ListsTheFactsThatExistInOrder)
{
    CatalogApp app = entry();
    GetParam().fill(app);
    QStringList shown;
    for (const AppDetails::Fact& fact : AppDetails::facts(app, QStringLiteral("14.5.0")))
        shown << fact.symbol + '|' + fact.title + (fact.detail ? '|' + *fact.detail : QString());
    QStringList expected;
    for (const char* fact : GetParam().facts)
        expected << QString::fromUtf8(fact);
    // Compared as whole lists, so a missing, extra or misplaced fact fails the row.
    EXPECT_EQ(shown, expected);
}

// An absent field leaves its fact out, so the bare entry has none. With everything set the order
// is version, download size, system requirement. Here too 14.0 is shortened to 14 and 14.5.0 to
// 14.5, and a size of 999 is still written in bytes.
INSTANTIATE_TEST_SUITE_P(Facts, AppDetailsFactsTest,
    ::testing::Values(FactsCase { "none", [](CatalogApp&) {}, {} },
        FactsCase { "everything",
            [](CatalogApp& app) {
                app.version = QStringLiteral("2.1");
                app.releasedAt = QStringLiteral("2025-03-05");
                app.size = 18'400'000;
                app.minimumMacOS = QStringLiteral("14.0");
            },
            { "tag.fill|Version 2.1|Released 5 March 2025", "arrow.down.circle.fill|18.4 MB download",
                "desktopcomputer|Linux 14 or later|This computer has Linux 14.5" } },
        FactsCase { "releaseDateNotADay",
            [](CatalogApp& app) {
                app.version = QStringLiteral("2.1");
                // A full timestamp is not taken as a day: the version fact stays, with "Latest
                // release" in place of the date, whereas 2025-03-05 alone gives "Released 5 March
                // 2025".
                app.releasedAt = QStringLiteral("2025-03-05T09:30:00Z");
            },
            { "tag.fill|Version 2.1|Latest release" } },
        FactsCase { "sizeOnly", [](CatalogApp& app) { app.size = 999; }, { "arrow.down.circle.fill|999 bytes download" } }),
    [](const ::testing::TestParamInfo<FactsCase>& info) { return std::string(info.param.name); });

TEST(AppDetailsNotes, ShowsTheFirstSixInCatalogOrder)
{
    CatalogApp app = entry();
    // Nine notes, three more than are shown, so that both the cut and the kept order can be seen.
    for (int note = 1; note <= 9; ++note)
        app.notes << QStringLiteral("Note %1").arg(note);
    EXPECT_EQ(AppDetails::notes(app),
        QStringList({ "Note 1", "Note 2", "Note 3", "Note 4", "Note 5", "Note 6" }));
    // A list shorter than six comes back as it is, with no padding.
    app.notes = { QStringLiteral("Only") };
    EXPECT_EQ(AppDetails::notes(app), QStringList({ "Only" }));
}

} // namespace
