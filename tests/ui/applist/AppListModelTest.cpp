/*
 * Runs the app list's model over a real library model whose catalog, downloads and other
 * surroundings are fakes, and checks the rows, the header values and the signals that views depend
 * on. A test puts copies on the shelf, builds the library, answers a catalog check and then reads
 * roles or counts signals. Work finishes through the event loop, so results are waited for and not
 * read straight after a call. A gate stops a download midway to make passing states visible; a job
 * so held has to be let go or cancelled, and settled, before the test ends.
 */
#include "ui/applist/AppListModel.h"

#include "catalog/URLError.h"
#include "install/InstallPipeline.h"
#include "install/Uninstaller.h"
#include "library/LibraryModel.h"

#include "support/LibraryFakes.h"
#include "support/PipelineFakes.h"
#include "support/QtEvents.h"
#include "support/TemporaryFolder.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pallwick;
using namespace pallwick::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Kind = InstallPhase::Kind;
using Role = AppListModel::Role;

namespace {

// An app that is announced but not out yet: the table below expects the state "soon" for it. The
// name is the slug in capitals, "tally" giving "TALLY", so a card that mixed up the two roles
// would be noticed.
CatalogApp soon(const QString& slug)
{
    CatalogApp app;
    app.slug = slug;
    app.name = slug.toUpper();
    app.platforms = { QStringLiteral("mac") };
    return app;
}

// One dataChanged report: the rows it spans and the roles it names.
struct Change {
    int first;
    int last;
    QList<int> roles;

    // Lets a test compare whole lists of reports at once, so that their number and order are
    // checked along with their content.
    friend bool operator==(const Change&, const Change&) = default;
    friend void PrintTo(const Change& change, std::ostream* stream)
    {
        *stream << "rows " << change.first << "-" << change.last << " roles";
        // The enum's keys from Qt's meta-object make a failed comparison readable, where the bare
        // role numbers would not be.
        for (int role : change.roles)
            *stream << " " << QMetaEnum::fromType<Role>().valueToKey(role);
    }
};

// Reads the three arguments of each recorded dataChanged: the first index, the last index and the
// roles.
std::vector<Change> changesIn(const QSignalSpy& spy)
{
    std::vector<Change> changes;
    for (const QList<QVariant>& arguments : spy) {
        QList<int> roles = arguments.at(2).value<QList<int>>();
        // The order in which the model names its roles doesn't matter, so they are sorted by
        // number. Expected lists must therefore give their roles in the ascending order of the
        // Role enum, or equal sets will not match.
        std::sort(roles.begin(), roles.end());
        changes.push_back(
            { arguments.at(0).toModelIndex().row(), arguments.at(1).toModelIndex().row(), roles });
    }
    return changes;
}

// A library model over a shelf of fakes, as the window's composition root
// builds one over the real parts.
class AppListModelTest : public ::testing::Test, public LibraryParts {
public:
    ~AppListModelTest() override
    {
        // The list is built on a reference to the library, so it goes first. Both go while the
        // clock value and the fakes in the base class, which the library uses, still stand.
        list.reset();
        library.reset();
    }

    LibraryModel& makeLibrary()
    {
        // The clock reads the fixture's `now` at each call, so a test moves time on by assigning
        // to it. Tests put the installed copies on the shelf before they call this.
        library = std::make_unique<LibraryModel>(dependencies([this] { return now; },
            [] { return std::make_unique<FakeAlarm>(); }));
        library->setConfirmer(confirmer);
        return *library;
    }

    void show(std::vector<CatalogApp> apps)
    {
        // Needs makeLibrary() first. The answer is set before the check starts, and events are
        // then delivered until the check is over, so rows can be read on return. A failed ASSERT
        // leaves only this helper; the calling test goes on.
        catalog.answer(catalogOf(std::move(apps)));
        library->check();
        ASSERT_TRUE(deliverUntil([&] { return !library->isChecking(); }));
    }

    // The list over a catalog of `app` alone, its copy on the shelf first
    // when it has a version, and `act` done after the check.
    void listOnly(const CatalogApp& app, const std::optional<QString>& installedVersion,
        const std::function<void(AppListModelTest&)>& act)
    {
        if (installedVersion)
            installCopy(app.slug, *installedVersion);
        makeLibrary();
        show({ app });
        // Made after the check, so the list starts with its row in place, and what `act` does
        // reaches it as changes to that row.
        list = std::make_unique<AppListModel>(*library);
        // A row written with {} holds an empty function, which must not be called.
        if (act)
            act(*this);
    }

    bool settled()
    {
        // False when the wait runs out, which callers turn into a failed test. Both the list of
        // jobs and the running job have to be gone.
        return deliverUntil([&] { return library->jobs().empty() && !library->hasRunningJob(); });
    }

    bool reachesPhase(const QString& slug, Kind kind)
    {
        // The job is looked up afresh at each try, since delivering events can remove it; without
        // a job the answer is no. A phase that passes between two looks is missed, so callers hold
        // the job there first.
        return deliverUntil([&] {
            const auto found = library->jobs().find(slug);
            return found != library->jobs().end() && found->second.phase.kind() == kind;
        });
    }

    int rowOf(const QString& slug) const
    {
        for (int row = 0; row < list->rowCount(); ++row) {
            if (list->index(row).data(Role::SlugRole).toString() == slug)
                return row;
        }
        // index(-1) is an invalid index and its data an empty QVariant, so value() for an app that
        // isn't listed fails a comparison and doesn't read another app's row.
        return -1;
    }

    QVariant value(const QString& slug, Role role) const { return list->index(rowOf(slug)).data(role); }

    // Shared with the fake downloader through holdAt(): the test waits here for a download to
    // arrive and opens the gate to let it go on.
    std::shared_ptr<StopGate> gate = std::make_shared<StopGate>();
    // Local time, so the day named is the same in every time zone.
    QDateTime now { QDate(2026, 3, 5), QTime(12, 0) };
    // Declared before the list that refers to it, and after the `now` that its clock reads.
    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<AppListModel> list;
};

TEST_F(AppListModelTest, StaysConsistentThroughListChangesAndJobs)
{
    makeLibrary();
    list = std::make_unique<AppListModel>(*library);
    // Attached while the list is still empty, so it sees each insertion, removal and reset from
    // the first row on. In Fatal mode a broken model contract ends the program at that change.
    QAbstractItemModelTester tester(list.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(list.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(list.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(list.get(), &QAbstractItemModel::modelReset);
    // The count views bind to follows every change of rows.
    QSignalSpy counted(list.get(), &AppListModel::countChanged);

    show({ downloadable("a"), downloadable("b"), soon("c") });
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->property("count"), 3);
    // The rows come in one at a time, each with its own report, so three apps make three.
    EXPECT_EQ(counted.count(), 3);
    library->enqueue(*library->app("a"));
    library->enqueue(*library->app("b"));
    ASSERT_TRUE(settled());
    // Gives a a value that differs from a fresh row's, so the check further down can tell a kept
    // row from one that was removed and put back.
    library->toggleExpanded(QStringLiteral("a"));

    // b goes, d comes between a and c, e at the end: removals and insertions.
    show({ downloadable("a"), downloadable("d"), soon("c"), downloadable("e") });
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 5) << "three for the first list, then d and e";
    EXPECT_EQ(reset.count(), 0);
    std::vector<QString> slugs;
    for (int row = 0; row < list->rowCount(); ++row)
        slugs.push_back(list->index(row).data(Role::SlugRole).toString());
    EXPECT_EQ(slugs, (std::vector<QString> { "a", "d", "c", "e" }));
    EXPECT_EQ(value("a", Role::ExpandedRole), true) << "a kept its row and its values";

    // A reorder of rows that stay resets.
    show({ downloadable("e"), downloadable("a"), soon("c") });
    // Of a, d, c, e the rows that stay are a, c and e, now wanted as e, a, c. Removals and
    // insertions alone would not keep them, so one reset is expected.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->index(0).data(Role::SlugRole), QStringLiteral("e"));

    counted.clear();
    show({});
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(list->property("count"), 0);
    // At least one: the test leaves open whether the three rows go together or one by one.
    EXPECT_GE(counted.count(), 1);
}

TEST_F(AppListModelTest, AJobsProgressRedrawsOnlyItsRowAndTheRolesThatChanged)
{
    // With quill above and inkpot below, tally sits in the middle row, so a report that reached
    // too far either way would show.
    installCopy("quill", "2.0");
    downloader.holdAt("com.example.tally", gate);
    makeLibrary();
    show({ downloadable("quill"), downloadable("tally"), soon("inkpot") });
    list = std::make_unique<AppListModel>(*library);
    const int tally = rowOf("tally");
    ASSERT_EQ(tally, 1);

    QSignalSpy changed(list.get(), &QAbstractItemModel::dataChanged);
    library->enqueue(*library->app("tally"));
    ASSERT_TRUE(gate->waitForArrival());
    // The gate tells that the download has arrived; the model learns of the bytes only as events
    // are delivered, hence the second wait.
    ASSERT_TRUE(deliverUntil([&] { return library->jobs().at("tally").phase.received() == 10; }));
    // The phase is missing from the third report because 0 and 10 bytes are both "downloading",
    // while the text and the fraction move. The whole list is compared, so a superfluous report
    // fails as well.
    EXPECT_EQ(changesIn(changed),
        (std::vector<Change> {
            { tally, tally,
                { Role::BusyRole, Role::JobPhaseRole, Role::JobTextRole, Role::JobCancellableRole } },
            { tally, tally, { Role::JobPhaseRole, Role::JobTextRole, Role::JobFractionRole } },
            { tally, tally, { Role::JobTextRole, Role::JobFractionRole } },
        }))
        << "queued (its bar indeterminate, as without a job), downloading 0 and 10 of the catalog's 1000 "
           "bytes";

    changed.clear();
    gate->open();
    ASSERT_TRUE(settled());
    const std::vector<Change> changes = changesIn(changed);
    // Only the first four reports are fixed. What follows when the job ends may vary in number and
    // roles, and is held to tally's row alone by the loop below.
    ASSERT_GE(changes.size(), 4u);
    // The fraction changes for the last time when the download gives way to opening. Installing is
    // the step at which the cancellable role changes, so it is named only there.
    EXPECT_EQ(std::vector<Change>(changes.begin(), changes.begin() + 4),
        (std::vector<Change> {
            { tally, tally, { Role::JobTextRole, Role::JobFractionRole } },
            { tally, tally, { Role::JobPhaseRole, Role::JobTextRole, Role::JobFractionRole } },
            { tally, tally, { Role::JobPhaseRole, Role::JobTextRole } },
            { tally, tally, { Role::JobPhaseRole, Role::JobTextRole, Role::JobCancellableRole } },
        }))
        << "20 bytes, opening, checking, installing";
    for (const Change& change : changes) {
        EXPECT_EQ(change.first, tally);
        EXPECT_EQ(change.last, tally) << "the job's end redraws only its card too";
    }
    ASSERT_TRUE(settled());
}

TEST_F(AppListModelTest, HeaderValuesNotifyOnlyWhenTheyChange)
{
    installCopy("a", "1.0");
    installCopy("b", "1.0");
    makeLibrary();
    show({ downloadable("a"), downloadable("b") });
    list = std::make_unique<AppListModel>(*library);
    EXPECT_EQ(list->updateCount(), 2);
    EXPECT_EQ(list->statusLine(), QStringLiteral("2 installed")) << "with two updates the band tells them";
    EXPECT_EQ(list->catalogProblem(), QString());
    EXPECT_EQ(list->catalogNotice(), QString());

    // Attached once the list has its first values, so the counts below hold later changes only.
    QSignalSpy statusLine(list.get(), &AppListModel::statusLineChanged);
    QSignalSpy updateCount(list.get(), &AppListModel::updateCountChanged);
    QSignalSpy checking(list.get(), &AppListModel::isCheckingChanged);
    QSignalSpy problem(list.get(), &AppListModel::catalogProblemChanged);
    QSignalSpy notice(list.get(), &AppListModel::catalogNoticeChanged);

    downloader.holdAt("com.example.a", gate);
    library->enqueue(*library->app("a"));
    ASSERT_TRUE(gate->waitForArrival());
    ASSERT_TRUE(deliverUntil([&] { return library->jobs().at("a").phase.received() == 10; }));
    // The check runs while a's download is held, so both kinds of activity are under way and the
    // header still has nothing new to tell.
    show({ downloadable("a"), downloadable("b") });
    EXPECT_EQ(statusLine.count(), 0) << "a job and a check that finds the same leave the header alone";
    EXPECT_EQ(updateCount.count(), 0);
    EXPECT_EQ(checking.count(), 2) << "on and off";
    EXPECT_FALSE(list->isChecking());
    // Cancelled and not let through: a stays at 1.0, so its update still counts in the next step.
    library->cancel(*library->app("a"));
    ASSERT_TRUE(settled());

    // The catalog now offers b at 1.0, the version on the shelf, which takes the updates from two
    // to one. With a single update the status line tells it itself.
    show({ downloadable("a"), downloadable("b", QStringLiteral("1.0")) });
    EXPECT_EQ(updateCount.count(), 1);
    EXPECT_EQ(list->updateCount(), 1);
    EXPECT_EQ(statusLine.count(), 1);
    EXPECT_EQ(list->statusLine(), QStringLiteral("2 installed \u00B7 1 update ready"));

    // Two days later, so the notice below shows that it names the day of the last good list, 5
    // March, and not the day of the failed check.
    now = QDateTime(QDate(2026, 3, 7), QTime(9, 0));
    catalog.fail(URLError(URLError::notConnectedToInternet, "offline"));
    // check() is called directly because show() would first give the catalog a good answer.
    library->check();
    ASSERT_TRUE(deliverUntil([&] { return !library->isChecking(); }));
    EXPECT_EQ(problem.count(), 1);
    EXPECT_EQ(list->catalogProblem(), QStringLiteral("offline"));
    EXPECT_EQ(notice.count(), 1);
    EXPECT_EQ(list->catalogNotice(),
        QStringLiteral(
            "You're offline, so this is the list from 5 March. Installs and updates need the internet."));
    EXPECT_EQ(list->rowCount(), 2) << "the last good list stays";
    EXPECT_EQ(statusLine.count(), 1);
}

TEST_F(AppListModelTest, UpdateAllIsOfferedUntilEveryUpdateHasAJob)
{
    installCopy("a", "1.0");
    installCopy("b", "1.0");
    installCopy("c", "2.0");
    // Holding a keeps b waiting behind it, which gives the test one running job and one queued job
    // to cancel.
    downloader.holdAt("com.example.a", gate);
    makeLibrary();
    show({ downloadable("a"), downloadable("b"), downloadable("c") });
    list = std::make_unique<AppListModel>(*library);
    // Counts updates that have no job yet: a and b at 1.0 against the catalog's 2.0. c already has
    // 2.0.
    ASSERT_EQ(list->pendingUpdateCount(), 2);
    QSignalSpy pending(list.get(), &AppListModel::pendingUpdateCountChanged);

    list->updateAll();
    EXPECT_EQ(list->pendingUpdateCount(), 0);
    EXPECT_GE(pending.count(), 1);
    EXPECT_EQ(list->updateCount(), 2) << "the band still tells both";
    EXPECT_EQ(library->jobs().size(), 2u) << "c is up to date";

    pending.clear();
    list->updateAll();
    EXPECT_EQ(library->jobs().size(), 2u) << "pressed twice, nothing is queued twice";
    EXPECT_EQ(pending.count(), 0);

    list->cancel(QStringLiteral("b"));
    // Read without delivering events: cancelling a waiting job takes effect at once. The running
    // job of a needs settled() after its cancel.
    EXPECT_EQ(list->pendingUpdateCount(), 1) << "a waiting job that is cancelled leaves its update pending";
    EXPECT_EQ(pending.count(), 1);
    list->cancel(QStringLiteral("a"));
    ASSERT_TRUE(settled());
}

TEST_F(AppListModelTest, CardActionsReachTheirAppAndIgnoreAnAppThatWent)
{
    installCopy("b", "2.0");
    makeLibrary();
    show({ downloadable("a"), downloadable("b") });
    list = std::make_unique<AppListModel>(*library);

    downloader.holdAt("com.example.a", gate);
    list->enqueue(QStringLiteral("a"));
    // The card is busy as soon as enqueue() returns, before the download has arrived at the gate.
    EXPECT_EQ(value("a", Role::BusyRole), true);
    ASSERT_TRUE(gate->waitForArrival());
    list->cancel(QStringLiteral("a"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(value("a", Role::BusyRole), false);

    list->toggleExpanded(QStringLiteral("b"));
    EXPECT_EQ(value("b", Role::ExpandedRole), true);
    workspace.fails = true;
    list->open(QStringLiteral("b"));
    ASSERT_TRUE(deliverUntil([&] { return value("b", Role::HasFailureRole).toBool(); }));
    // The fake notes the attempt even though it fails, so one entry means that open() got through
    // to the workspace once.
    EXPECT_EQ(workspace.opened.size(), 1u);
    list->dismissFailure(QStringLiteral("b"));
    EXPECT_EQ(value("b", Role::HasFailureRole), false);

    const QString gone = QStringLiteral("gone");
    // No row has this slug. The calls must leave the jobs, the opened apps and the expanded cards
    // as they were: none, still one, and b alone.
    list->enqueue(gone);
    list->open(gone);
    list->toggleExpanded(gone);
    EXPECT_TRUE(library->jobs().empty());
    EXPECT_EQ(workspace.opened.size(), 1u);
    EXPECT_EQ(library->expanded(), (LibraryModel::SlugSet { QStringLiteral("b") }));
}

// What one card shows, by the app's state, its job and its failure.
struct RowCase {
    const char* name;
    CatalogApp app;
    // The copy on the shelf before the first check.
    std::optional<QString> installedVersion;
    // Done to the library model after the check (a failure, a job, expanding).
    std::function<void(AppListModelTest&)> act;
    QString state;
    QString latestVersion;
    QString statusSymbol;
    QString statusText;
    // Also the value expected of JobCancellableRole, so a row held in a phase that can't be
    // cancelled would not fit this table.
    bool busy;
    QString jobPhase;
    bool hasFailure;
    bool canTryAgain;
    bool expanded;
    bool isSoon;

    friend void PrintTo(const RowCase& row, std::ostream* stream) { *stream << row.name; }
};

// Takes its parameter through WithParamInterface, because TestWithParam would bring in a second
// ::testing::Test beside the one AppListModelTest already has.
class RowByStateTest : public AppListModelTest, public ::testing::WithParamInterface<RowCase> { };

TEST_P(RowByStateTest, ShowsWhatTheCardNeeds)
{
    const RowCase& row = GetParam();
    listOnly(row.app, row.installedVersion, row.act);
    ASSERT_EQ(list->rowCount(), 1);
    const QModelIndex card = list->index(0);

    EXPECT_EQ(card.data(Role::SlugRole), row.app.slug);
    EXPECT_EQ(card.data(Role::NameRole), row.app.name);
    EXPECT_EQ(card.data(Role::StateRole), row.state);
    EXPECT_EQ(card.data(Role::LatestVersionRole), row.latestVersion);
    EXPECT_EQ(card.data(Role::StatusSymbolRole), row.statusSymbol);
    EXPECT_EQ(card.data(Role::StatusTextRole), row.statusText);
    EXPECT_EQ(card.data(Role::BusyRole), row.busy);
    EXPECT_EQ(card.data(Role::JobPhaseRole), row.jobPhase);
    EXPECT_EQ(card.data(Role::JobCancellableRole), row.busy)
        << "every phase these rows reach can be cancelled";
    EXPECT_EQ(card.data(Role::HasFailureRole), row.hasFailure);
    // The message's wording is left to the text tests below; here it only has to be present
    // exactly when there is a failure.
    EXPECT_EQ(card.data(Role::FailureMessageRole).toString().isEmpty(), !row.hasFailure);
    EXPECT_EQ(card.data(Role::CanTryAgainRole), row.canTryAgain);
    EXPECT_EQ(card.data(Role::ExpandedRole), row.expanded);
    EXPECT_EQ(card.data(Role::IsSoonRole), row.isSoon);
    // An app without a kind, tagline or icon is expected to give an empty value for it.
    EXPECT_EQ(card.data(Role::EyebrowRole), row.app.kind.value_or(QString()));
    EXPECT_EQ(card.data(Role::TaglineRole), row.app.tagline.value_or(QString()));
    EXPECT_EQ(card.data(Role::IconRole), row.app.icon.value_or(QUrl()));
    // Only the busy row holds a job at the gate, and it must finish before the fixture is taken
    // down.
    if (row.busy) {
        gate->open();
        ASSERT_TRUE(settled());
    }
}

// Fills the optional values that the other rows leave out. The size shows as "18.4 MB", counted in
// millions of bytes; rows without this keep the fake's 1000 bytes and show "1 KB".
CatalogApp withExtras(CatalogApp app)
{
    app.kind = QStringLiteral("Ledger");
    app.tagline = QStringLiteral("Counts for you");
    app.icon = QUrl(QStringLiteral("https://pallwick.example/icons/tally.png"));
    app.size = 18'400'000;
    return app;
}

CatalogApp needingMac(CatalogApp app)
{
    // Above the 14.5 that the fakes give this computer. The card writes 15.0 as "15" and 14.5 in
    // full.
    app.minimumMacOS = QStringLiteral("15.0");
    return app;
}

CatalogApp withoutDownload(CatalogApp app)
{
    // Everything else stays, so the card is expected to be "unavailable" and not "soon".
    app.download.reset();
    return app;
}

void failInstall(AppListModelTest& test)
{
    // Set before the job starts, since the signature is read while it runs. The download itself
    // succeeds and the job fails at the check of who signed it; the failure is looked for once the
    // job is gone.
    test.verifier.signature = CodeSignature { QStringLiteral("ZZZZZ99999"), true };
    test.library->enqueue(*test.library->app("tally"));
    ASSERT_TRUE(test.settled());
    ASSERT_TRUE(test.library->failures().contains("tally"));
}

void failOpen(AppListModelTest& test)
{
    test.workspace.fails = true;
    test.library->open(*test.library->app("tally"));
    // Opening is not a job, so settled() would say nothing about it; the failure itself is waited
    // for. The row has to put a copy on the shelf, or there is nothing to open.
    ASSERT_TRUE(deliverUntil([&] { return test.library->failures().contains("tally"); }));
}

void expand(AppListModelTest& test)
{
    // For an app that is coming soon this has no effect, as the soonNeverExpands row expects.
    test.library->toggleExpanded(QStringLiteral("tally"));
}

void holdDownload(AppListModelTest& test)
{
    test.downloader.holdAt("com.example.tally", test.gate);
    test.library->enqueue(*test.library->app("tally"));
    ASSERT_TRUE(test.gate->waitForArrival());
    // The download reaches the gate before the model has been told, so the phase is waited for
    // too. The job stays held on return, and the test that called this opens the gate.
    ASSERT_TRUE(test.reachesPhase("tally", Kind::downloading));
}

// The two failed rows differ in what is left to do: after a failed install tally still lacks its
// copy, so trying again is offered; after a failed open, version 2.0 is already on the shelf and
// it isn't. The latest version is filled in only where there is an update.
INSTANTIATE_TEST_SUITE_P(EveryState, RowByStateTest,
    ::testing::Values(
        RowCase { "notInstalled", withExtras(downloadable("tally")), std::nullopt, {}, "notInstalled", "",
            "arrow.down.circle", "Version 2.0 \u00B7 18.4 MB", false, "", false, false, false, false },
        RowCase { "updateAvailable", downloadable("tally"), QStringLiteral("1.0"), {}, "updateAvailable",
            "2.0", "arrow.down.circle.fill", "1.0 installed, 2.0 is out", false, "", false, false, false,
            false },
        RowCase { "installedAndExpanded", downloadable("tally"), QStringLiteral("2.0"), expand, "installed",
            "", "checkmark.circle.fill", "Version 2.0 installed", false, "", false, false, true, false },
        RowCase { "soonNeverExpands", soon("tally"), std::nullopt, expand, "soon", "", "clock", "Coming soon",
            false, "", false, false, false, true },
        RowCase { "unavailable", withoutDownload(downloadable("tally")), std::nullopt, {}, "unavailable", "",
            "clock", "Not ready to download yet", false, "", false, false, false, false },
        RowCase { "needsNewerMac", needingMac(downloadable("tally")), std::nullopt, {}, "needsNewerMac", "",
            "exclamationmark.triangle.fill", "Needs Linux 15 or later. This computer has Linux 14.5.", false,
            "", false, false, false, false },
        RowCase { "failedInstallCanBeTriedAgain", downloadable("tally"), std::nullopt, failInstall,
            "notInstalled", "", "arrow.down.circle", "Version 2.0 \u00B7 1 KB", false, "", true, true, false,
            false },
        RowCase { "failedOpenOfAnUpToDateCopyCannot", downloadable("tally"), QStringLiteral("2.0"), failOpen,
            "installed", "", "checkmark.circle.fill", "Version 2.0 installed", false, "", true, false, false,
            false },
        RowCase { "downloading", downloadable("tally"), std::nullopt, holdDownload, "notInstalled", "",
            "arrow.down.circle", "Version 2.0 \u00B7 1 KB", true, "downloading", false, false, false,
            false }),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// --- Texts from outside ----------------------------------------------------

// A name whose override would show it as "APPLE GOOD", reordered.
const QString reversedApple = QString::fromUtf8("\u202EelppA\u202C Good");

CatalogApp named(CatalogApp app, const QString& name)
{
    // The slug stays "tally", by which the helpers above find the app and its job.
    app.name = name;
    return app;
}

// A role's texts in one: a list's joined with "|", each fact as "title/detail".
QString textsOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u'|');
    // Two facts, "Version 2.0" with "Latest release" and "1 KB download" with no detail, become
    // "Version 2.0/Latest release|1 KB download/"; the slash at the end marks the empty detail.
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList facts;
        for (const QVariant& fact : value.toList())
            facts << fact.toMap().value("title").toString() + u'/' + fact.toMap().value("detail").toString();
        return facts.join(u'|');
    }
    return value.toString();
}

void holdChecking(AppListModelTest& test)
{
    // The hold is set before the job is queued, so the job can't pass the checking phase unseen.
    // It stays there until the test calls release().
    test.holdIn(Kind::checking, QStringLiteral("tally"));
    test.library->enqueue(*test.library->app("tally"));
    ASSERT_TRUE(test.reachesPhase("tally", Kind::checking));
}

// A catalog text or an installed copy's version holding bidirectional
// controls, and what a card is given to show of it.
struct ShownCase {
    const char* name;
    CatalogApp app;
    std::optional<QString> installedVersion;
    std::function<void(AppListModelTest&)> act;
    Role role;
    QString shown;

    friend void PrintTo(const ShownCase& row, std::ostream* stream) { *stream << row.name; }
};

// Built like RowByStateTest: the fixture from one base, the parameter from the other.
class ShownTextTest : public AppListModelTest, public ::testing::WithParamInterface<ShownCase> { };

TEST_P(ShownTextTest, LeavesOutTheBidiControls)
{
    const ShownCase& row = GetParam();
    listOnly(row.app, row.installedVersion, row.act);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(textsOf(list->index(0).data(row.role)), row.shown);
    // Called for each row, though only nameInTheJob holds a job; in the others settled() finds
    // nothing left to wait for.
    release();
    ASSERT_TRUE(settled());
}

// Puts the controls at the start, in the middle, at the end and around a text, and uses marks,
// embeddings and isolates, so that removing just one kind or trimming only the ends would fail a
// row.
CatalogApp withTexts(CatalogApp app)
{
    app.kind = QString::fromUtf8("\u2066Utility\u2069");
    app.summary = QString::fromUtf8("Counts\u200F things");
    app.tagline = QString::fromUtf8("\u061CCounts for you");
    app.notes = { QString::fromUtf8("\u202AOne"), QString::fromUtf8("Two\u202B") };
    return app;
}

// The override is never closed, so left in place it would also reorder whatever follows the
// version in the same line.
const QString reversedVersion = QString::fromUtf8("\u202E2.0");

// The initial must be the first letter that is left, "e", and not the invisible control before it.
// The copy whose version holds a control is expected to read as installed, where a plain 1.0 in
// the table above is offered the update to 2.0.
INSTANTIATE_TEST_SUITE_P(Roles, ShownTextTest,
    ::testing::Values(
        ShownCase { "name", named(downloadable("tally"), reversedApple), std::nullopt, {}, Role::NameRole,
            "elppA Good" },
        ShownCase { "initial", named(downloadable("tally"), reversedApple), std::nullopt, {},
            Role::InitialRole, "e" },
        ShownCase { "kind", withTexts(downloadable("tally")), std::nullopt, {}, Role::EyebrowRole,
            "Utility" },
        ShownCase { "summary", withTexts(downloadable("tally")), std::nullopt, {}, Role::SummaryRole,
            "Counts things" },
        ShownCase { "tagline", withTexts(downloadable("tally")), std::nullopt, {}, Role::TaglineRole,
            "Counts for you" },
        ShownCase { "notes", withTexts(downloadable("tally")), std::nullopt, {}, Role::NotesRole, "One|Two" },
        ShownCase { "catalogVersionInTheStatus", downloadable("tally", reversedVersion), std::nullopt, {},
            Role::StatusTextRole, "Version 2.0 \u00B7 1 KB" },
        ShownCase { "catalogVersionInTheFacts", downloadable("tally", reversedVersion), std::nullopt, {},
            Role::FactsRole, "Version 2.0/Latest release|1 KB download/" },
        ShownCase { "installedVersionInTheStatus", downloadable("tally"), QString::fromUtf8("\u20671.0"), {},
            Role::StatusTextRole, "Version 1.0 installed" },
        ShownCase { "nameInTheJob", named(downloadable("tally"), reversedApple), std::nullopt, holdChecking,
            Role::JobTextRole, "Checking it's the real elppA Good" },
        ShownCase { "nameInTheFailure", named(downloadable("tally"), reversedApple), std::nullopt,
            failInstall, Role::FailureMessageRole,
            "elppA Good couldn't be checked, so it wasn't installed. It was signed by someone other than "
            "Pallwick." },
        ShownCase { "nameInTheMoveToBinTip", named(downloadable("tally"), reversedApple), std::nullopt, {},
            Role::MoveToBinTipRole, "Moves elppA Good to the Bin. Its settings stay on this computer." }),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

} // namespace
