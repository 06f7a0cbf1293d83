/*
 * Drives a library model through catalog checks, installs, updates, uninstalls, opening, holding
 * and going back, over fakes for the catalog, downloads, installed copies, questions and time. A
 * test prepares the fakes, builds a model on them, mostly with one successful check, and compares
 * the model's properties with its signals and the recorded endings. Results reach the model while
 * Qt events are delivered, so tests wait for a condition after starting work. Gates stop a fetch,
 * a download or an install step midway, which makes the states in between visible.
 */
#include "library/LibraryModel.h"

#include "catalog/CatalogClient.h"
#include "catalog/URLError.h"
#include "install/InstallPipeline.h"
#include "install/Uninstaller.h"

#include "support/LibraryFakes.h"
#include "support/PipelineFakes.h"
#include "support/QtEvents.h"
#include "support/TemporaryFolder.h"

#include <QSignalSpy>

#include <fstream>

#include <gtest/gtest.h>

using namespace pallwick;
using namespace pallwick::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace pallwick {
// Failures by name in test output.
inline void PrintTo(const InstallError& error, std::ostream* stream)
{
    *stream << caseName(error.kind());
}
} // namespace pallwick

using Surface = LibraryModel::Surface;
using Outcome = LibraryModel::Outcome;
using Kind = InstallPhase::Kind;

namespace {

// Gives fixed local times within one month, at noon unless an hour is given: at(5) and at(6) are a
// day apart, and at(2, 9) is nine in the morning of the second.
QDateTime at(int day, int hour = 12)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, 0));
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // The initialisers read the old value before the body overwrites it. Whether the variable was
    // set is kept apart, since qgetenv() gives an empty array both for an unset and for an empty
    // variable; without the flag, an unset one would come back as set to nothing.
    ScopedEnvironment(const char* name, const fs::path& value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QByteArray::fromStdString(value.string()));
    }
    ~ScopedEnvironment()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Just the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* m_name;
    QByteArray m_old;
    bool m_wasSet;
};

// Records how every job, open and uninstall ended, in order.
struct Endings {
    // The model is the context of these connections, so they end with it and not with this object,
    // whose vectors they write to through `this`. Hence an instance must stay where it was made,
    // and the work a test starts has to end before the test's locals go.
    explicit Endings(LibraryModel& model)
    {
        QObject::connect(&model, &LibraryModel::jobEnded, &model,
            [this](const QString& slug, Outcome outcome) { jobs.emplace_back(slug, outcome); });
        QObject::connect(&model, &LibraryModel::openEnded, &model,
            [this](const QString& slug, Outcome outcome) { opens.emplace_back(slug, outcome); });
        QObject::connect(&model, &LibraryModel::uninstallEnded, &model,
            [this](const QString& slug, Outcome outcome) { uninstalls.emplace_back(slug, outcome); });
    }
    std::vector<std::pair<QString, Outcome>> jobs;
    std::vector<std::pair<QString, Outcome>> opens;
    std::vector<std::pair<QString, Outcome>> uninstalls;
};

class LibraryModelTest : public ::testing::Test, public LibraryParts {
public:
    // Ends the model before a member or a base class is destroyed, since its dependencies reach
    // `now` and `alarm` through `this` and use the fakes in LibraryParts.
    ~LibraryModelTest() override { model.reset(); }

    LibraryModel& makeModel()
    {
        // The clock is a lambda that reads `now` at the moment of the call, so a test moves time
        // by assigning to it. The alarm is handed over to whoever asked for it, and `alarm` merely
        // observes it: the pointer is good while that owner lives and is replaced when another
        // alarm is made.
        model = std::make_unique<LibraryModel>(dependencies([this] { return now; },
            [this] {
                auto made = std::make_unique<FakeAlarm>();
                alarm = made.get();
                return made;
            }));
        model->setConfirmer(confirmer);
        return *model;
    }

    // A model showing these entries after one successful check.
    LibraryModel& modelShowing(std::vector<CatalogApp> apps)
    {
        catalog.answer(catalogOf(std::move(apps)));
        LibraryModel& made = makeModel();
        made.check();
        // check() only starts the fetch, and the answer gets in while events are delivered, so the
        // wait must come before the model is handed out. EXPECT is used because ASSERT returns
        // without a value and cannot stand in a function that returns one.
        EXPECT_TRUE(deliverUntil([&] { return !made.isChecking(); }));
        return made;
    }

    void checkAgain(LibraryModel& made)
    {
        made.check();
        ASSERT_TRUE(deliverUntil([&] { return !made.isChecking(); }));
    }

    bool settled()
    {
        // This is also true at once when nothing was queued, so it does not prove that work was
        // done; tests look at the endings or the state afterwards.
        return deliverUntil([&] { return model->jobs().empty() && !model->hasRunningJob(); });
    }

    bool reachesPhase(const QString& slug, Kind kind)
    {
        // A slug without a job counts as not there yet. A phase that passes quickly can be missed
        // between two looks, which is why tests hold the job at a gate before they wait for one.
        return deliverUntil([&] {
            const auto found = model->jobs().find(slug);
            return found != model->jobs().end() && found->second.phase.kind() == kind;
        });
    }

    // The slug must be in the model's current list, as the result is dereferenced without a test.
    // Looking the entry up at each use gives the version of it from the latest check.
    const CatalogApp& entry(const QString& slug) { return *model->app(slug); }

    QDateTime now = at(5);
    FakeAlarm* alarm = nullptr;
    std::unique_ptr<LibraryModel> model;
};

// Catalog checks and their schedule

TEST_F(LibraryModelTest, BothSurfacesShareOneScheduleThatStopsOnlyWhenBothClose)
{
    catalog.answer(catalogOf({ downloadable("tally") }));
    LibraryModel& m = makeModel();

    m.opened(Surface::window);
    EXPECT_TRUE(m.isChecking()) << "the first check starts at once";
    m.opened(Surface::panel);
    ASSERT_TRUE(deliverUntil([&] { return !m.isChecking(); }));
    EXPECT_EQ(catalog.fetches(), 1) << "opening the second surface starts no second check";
    // The alarm is set when a check has ended, not when a surface opens: two surfaces opened and
    // one check finished make one setting, for 300 seconds.
    EXPECT_EQ(alarm->sets, 1);
    EXPECT_EQ(alarm->armed, std::chrono::milliseconds(300s));

    // The window is now opened for the second time and closed once, and that is enough to close
    // it. If openings were counted, the schedule could not stop below when the panel closes.
    m.opened(Surface::window);
    m.closed(Surface::window);
    EXPECT_TRUE(m.isScheduled()) << "the panel is still open";
    // Ringing by hand stands for the end of the 300 seconds. It gives true while the alarm is
    // armed and false once the schedule has stopped.
    ASSERT_TRUE(alarm->ring());
    ASSERT_TRUE(deliverUntil([&] { return !m.isChecking(); }));
    EXPECT_EQ(catalog.fetches(), 2);
    EXPECT_TRUE(alarm->armed) << "and the schedule goes on";

    m.closed(Surface::panel);
    EXPECT_FALSE(m.isScheduled());
    EXPECT_FALSE(alarm->armed);
    EXPECT_FALSE(alarm->ring());
    deliverPending();
    EXPECT_EQ(catalog.fetches(), 2);
}

TEST_F(LibraryModelTest, ClosingTheLastSurfaceCancelsTheCheckInFlight)
{
    auto gate = std::make_shared<StopGate>();
    catalog.holdAt(gate);
    catalog.answer(catalogOf({ downloadable("tally") }));
    LibraryModel& m = makeModel();

    m.opened(Surface::panel);
    // The held fetch makes sure that closing falls in the middle of the check.
    ASSERT_TRUE(gate->waitForArrival());
    m.closed(Surface::panel);
    ASSERT_TRUE(deliverUntil([&] { return !m.isChecking(); })) << "the fetch was stopped, not left to finish";

    // A cancelled check is classed as unreachable. The problem carries no date, because there is
    // neither an earlier check nor a cached list to date.
    EXPECT_EQ(m.catalogProblem(), (CatalogProblem { CatalogProblem::unreachable, std::nullopt }));
    EXPECT_TRUE(m.apps().empty());
    EXPECT_FALSE(m.lastChecked());
    EXPECT_EQ(alarm->sets, 0) << "a cancelled schedule does not sleep again";
}

TEST_F(LibraryModelTest, CheckNowDuringACheckDoesNothing)
{
    auto gate = std::make_shared<StopGate>();
    catalog.holdAt(gate);
    catalog.answer(catalogOf({ downloadable("tally") }));
    LibraryModel& m = makeModel();

    m.checkNow();
    ASSERT_TRUE(gate->waitForArrival());
    // The spy is attached after the first check has begun, so the single change it counts by the
    // end is the return to idle.
    QSignalSpy checking(&m, &LibraryModel::isCheckingChanged);
    bool dropped = false;
    // The callback runs inside this call although the first check is still held at the gate, so a
    // caller that waits for it is not left waiting on someone else's check.
    m.check([&] { dropped = true; });
    m.checkNow();
    EXPECT_TRUE(dropped) << "a dropped check returns at once";
    EXPECT_EQ(checking.count(), 0);

    gate->open();
    ASSERT_TRUE(deliverUntil([&] { return !m.isChecking(); }));
    EXPECT_EQ(catalog.fetches(), 1);
    EXPECT_EQ(checking.count(), 1);
    EXPECT_EQ(m.apps().size(), 1u);
}

TEST_F(LibraryModelTest, FailedCheckKeepsTheListAndTheDate)
{
    now = at(5);
    LibraryModel& m = modelShowing({ downloadable("tally"), downloadable("quill") });
    ASSERT_EQ(m.lastChecked(), at(5));

    catalog.fail(URLError(URLError::cannotConnectToHost, "refused"));
    // The clock moves on so that a date wrongly taken from the failed check would show up as at(6)
    // instead of at(5).
    now = at(6);
    QSignalSpy apps(&m, &LibraryModel::appsChanged);
    QSignalSpy lastChecked(&m, &LibraryModel::lastCheckedChanged);
    checkAgain(m);

    EXPECT_EQ(apps.count(), 0);
    EXPECT_EQ(m.apps().size(), 2u);
    EXPECT_EQ(lastChecked.count(), 0);
    EXPECT_EQ(m.lastChecked(), at(5));
    EXPECT_EQ(m.catalogProblem(), (CatalogProblem { CatalogProblem::offline, at(5) }))
        << "the list shown is the one of the last good check";

    catalog.answer(catalogOf({ downloadable("tally") }));
    now = at(7);
    checkAgain(m);
    // One good check clears the problem, moves the date to at(7) and replaces the list, here two
    // entries by one.
    EXPECT_FALSE(m.catalogProblem());
    EXPECT_EQ(m.lastChecked(), at(7));
    EXPECT_EQ(m.apps().size(), 1u);
}

struct FailureCase {
    const char* name;
    // A factory of exception pointers lets one table hold three exception types. The test rethrows
    // the pointer and catches it by type, to pick the matching fail() of the fake catalog.
    std::function<std::exception_ptr()> error;
    bool cached;
    CatalogProblem expected;

    friend void PrintTo(const FailureCase& row, std::ostream* stream) { *stream << row.name; }
};

class FailedCheckTest : public LibraryModelTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(FailedCheckTest, ClassifiesTheFailureAndDatesTheList)
{
    const FailureCase& row = GetParam();
    if (row.cached)
        catalog.setCached(CatalogSource::Cached { catalogOf({ downloadable("tally") }), at(2, 9) });
    // start() is not called here, so a cached entry can reach the list only through the failed
    // check falling back on the cache.
    LibraryModel& m = makeModel();
    try {
        std::rethrow_exception(row.error());
    } catch (const URLError& error) {
        catalog.fail(error);
    } catch (const CatalogClient::Failure& error) {
        catalog.fail(error);
    } catch (const CancellationError& error) {
        catalog.fail(error);
    }
    checkAgain(m);

    EXPECT_EQ(m.catalogProblem(), row.expected);
    EXPECT_EQ(m.apps().size(), row.cached ? 1u : 0u) << "an empty list is filled from the cache";
    // No check has succeeded, so this stays empty even when a list is shown; the cached list's
    // date goes into the problem instead.
    EXPECT_FALSE(m.lastChecked());
}

// Failing to connect, be it no network, an unknown host, a timeout or a failed secure connection,
// counts as offline. An answer that cannot be used, such as status 500 or an unreadable document,
// counts as unreachable, and so does a cancelled check. The date is that of the cached list, so it
// is present in just those rows that have a cache.
INSTANTIATE_TEST_SUITE_P(Failures, FailedCheckTest,
    ::testing::Values(
        FailureCase { "offlineWithoutCache",
            [] { return std::make_exception_ptr(URLError(URLError::notConnectedToInternet, "")); }, false,
            CatalogProblem { CatalogProblem::offline, std::nullopt } },
        FailureCase { "offlineWithCache",
            [] { return std::make_exception_ptr(URLError(URLError::cannotFindHost, "")); }, true,
            CatalogProblem { CatalogProblem::offline, at(2, 9) } },
        FailureCase { "timedOut", [] { return std::make_exception_ptr(URLError(URLError::timedOut, "")); },
            true, CatalogProblem { CatalogProblem::offline, at(2, 9) } },
        FailureCase { "secureConnectionFailed",
            [] { return std::make_exception_ptr(URLError(URLError::secureConnectionFailed, "")); }, false,
            CatalogProblem { CatalogProblem::offline, std::nullopt } },
        FailureCase { "serverErrorWithCache",
            [] { return std::make_exception_ptr(CatalogClient::Failure::status(500)); }, true,
            CatalogProblem { CatalogProblem::unreachable, at(2, 9) } },
        FailureCase { "serverErrorWithoutCache",
            [] { return std::make_exception_ptr(CatalogClient::Failure::status(500)); }, false,
            CatalogProblem { CatalogProblem::unreachable, std::nullopt } },
        FailureCase { "unreadableDocument",
            [] { return std::make_exception_ptr(CatalogClient::Failure::unreadable()); }, false,
            CatalogProblem { CatalogProblem::unreachable, std::nullopt } },
        FailureCase { "badServerResponse",
            [] { return std::make_exception_ptr(URLError(URLError::badServerResponse, "")); }, true,
            CatalogProblem { CatalogProblem::unreachable, at(2, 9) } },
        FailureCase { "cancelled", [] { return std::make_exception_ptr(CancellationError()); }, false,
            CatalogProblem { CatalogProblem::unreachable, std::nullopt } }),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryModelTest, StartShowsTheCachedListButNeverReplacesACheckedOne)
{
    catalog.setCached(CatalogSource::Cached { catalogOf({ downloadable("old") }), at(1) });
    installCopy("old", "1.0");
    {
        LibraryModel& fresh = makeModel();
        fresh.start();
        // No events are delivered after start(), so the cached list and the scan must both be in
        // place when it returns.
        ASSERT_EQ(fresh.apps().size(), 1u);
        EXPECT_EQ(fresh.apps().front().slug, QStringLiteral("old"));
        EXPECT_TRUE(fresh.installed().contains(bundleOf("old"))) << "start scans for installed copies";
    }
    LibraryModel& checked = modelShowing({ downloadable("tally"), downloadable("quill") });
    // This model already holds two checked entries when start() runs. The single cached entry
    // would cut the list to one if it were taken over.
    checked.start();
    EXPECT_EQ(checked.apps().size(), 2u);
}

TEST_F(LibraryModelTest, PropertiesNotifyOnlyOnRealChange)
{
    installCopy("tally", "2.0");
    LibraryModel& m = modelShowing({ downloadable("tally") });
    QSignalSpy apps(&m, &LibraryModel::appsChanged);
    QSignalSpy installed(&m, &LibraryModel::installedChanged);
    QSignalSpy problem(&m, &LibraryModel::catalogProblemChanged);
    QSignalSpy expanded(&m, &LibraryModel::expandedChanged);

    // The same catalog, the same copy and the same empty set are applied once more. The model has
    // to compare values before it signals, or the four spies would count these calls.
    checkAgain(m);
    m.refreshInstalled();
    m.setExpanded({});
    EXPECT_EQ(apps.count(), 0);
    EXPECT_EQ(installed.count(), 0);
    EXPECT_EQ(problem.count(), 0);
    EXPECT_EQ(expanded.count(), 0);

    m.toggleExpanded(QStringLiteral("tally"));
    // The toggle has already left exactly this set, so the second call changes nothing and one
    // signal covers both.
    m.setExpanded({ QStringLiteral("tally") });
    EXPECT_EQ(expanded.count(), 1);
    finder.remove(bundleOf("tally"));
    m.refreshInstalled();
    EXPECT_EQ(installed.count(), 1);
    EXPECT_TRUE(m.installed().empty());
}

struct StatusCase {
    const char* name;
    // For each entry: the installed version ("" for none) and whether it is soon.
    std::vector<std::tuple<const char*, const char*, bool>> apps;
    const char* withUpdates;
    const char* withoutUpdates;

    friend void PrintTo(const StatusCase& row, std::ostream* stream) { *stream << row.name; }
};

class StatusLineCountTest : public LibraryModelTest, public ::testing::WithParamInterface<StatusCase> { };

TEST_P(StatusLineCountTest, CountsInstalledAppsAndUpdates)
{
    std::vector<CatalogApp> apps;
    for (const auto& [slug, installedVersion, soon] : GetParam().apps) {
        CatalogApp app = downloadable(QString::fromUtf8(slug));
        if (soon)
            app.status = CatalogApp::Status::soon;
        apps.push_back(app);
        // This tests the first character, which is zero for "", so such an entry gets no copy.
        if (*installedVersion)
            installCopy(app.slug, QString::fromUtf8(installedVersion));
    }
    LibraryModel& m = modelShowing(apps);
    EXPECT_EQ(m.statusLine(true), QString::fromUtf8(GetParam().withUpdates));
    EXPECT_EQ(m.statusLine(false), QString::fromUtf8(GetParam().withoutUpdates));
}

// An installed 1.0 counts as an update and 2.0 as current. In the first row a is at 2.0, b and c
// at 1.0 and d is absent, which gives 3 installed and 2 updates. Asked to leave updates out, the
// line drops their number but does not claim that all is up to date. A copy of an app marked soon
// is not counted as installed.
INSTANTIATE_TEST_SUITE_P(Counts, StatusLineCountTest,
    ::testing::Values(
        StatusCase { "threeInstalledTwoUpdates",
            { { "a", "2.0", false }, { "b", "1.0", false }, { "c", "1.0", false }, { "d", "", false } },
            "3 installed \u00B7 2 updates ready", "3 installed" },
        StatusCase {
            "oneUpdate", { { "a", "1.0", false } }, "1 installed \u00B7 1 update ready", "1 installed" },
        StatusCase { "allUpToDate", { { "a", "2.0", false }, { "b", "2.0", false } },
            "2 installed, all up to date", "2 installed, all up to date" },
        StatusCase {
            "nothingInstalled", { { "a", "", false } }, "Nothing installed yet", "Nothing installed yet" },
        StatusCase { "soonAppIsNotCounted", { { "a", "1.0", true } }, "Nothing installed yet",
            "Nothing installed yet" }),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryModelTest, StatusLineWithoutAListSaysWhy)
{
    auto gate = std::make_shared<StopGate>();
    catalog.holdAt(gate);
    catalog.fail(URLError(URLError::notConnectedToInternet, ""));
    LibraryModel& m = makeModel();
    // From here the line is read with an empty list in four situations: before a check, during
    // one, after a failed connection and after a server error. The last has the same words as the
    // first; among these failures only the offline one is named.
    EXPECT_EQ(m.statusLine(true), QStringLiteral("No apps to show yet"));
    m.check();
    EXPECT_EQ(m.statusLine(true), QStringLiteral("Checking for apps"));
    gate->open();
    ASSERT_TRUE(deliverUntil([&] { return !m.isChecking(); }));
    EXPECT_EQ(m.statusLine(true), QStringLiteral("Offline"));
    catalog.fail(CatalogClient::Failure::status(503));
    checkAgain(m);
    EXPECT_EQ(m.statusLine(true), QStringLiteral("No apps to show yet"));
}

struct PageCase {
    const char* name;
    const char* page;
    bool localOverride;
    bool offered;

    friend void PrintTo(const PageCase& row, std::ostream* stream) { *stream << row.name; }
};

class PageTest : public LibraryModelTest, public ::testing::WithParamInterface<PageCase> { };

TEST_P(PageTest, OffersThePageOnlyWhenThePolicyAllowsIt)
{
    const PageCase& row = GetParam();
    // The policy is replaced before makeModel(), so that the model is built with it.
    if (row.localOverride)
        policy = URLPolicy { CatalogLocation {
            QUrl(QStringLiteral("http://127.0.0.1:8080/catalog.json")), true } };
    LibraryModel& m = makeModel();
    CatalogApp app = downloadable("tally");
    app.page = QUrl(QString::fromUtf8(row.page));
    // The entry was never part of a catalog answer: page() judges the link it is handed, so no
    // check is needed first.
    EXPECT_EQ(m.page(app).has_value(), row.offered);
}

// For https the host does not matter, while the plain http link passes only on the loopback
// address with the override. A user name in the link is enough to refuse it, even over https.
INSTANTIATE_TEST_SUITE_P(Links, PageTest,
    ::testing::Values(PageCase { "httpsOnAnyHost", "https://elsewhere.example/tally", false, true },
        PageCase { "httpRefused", "http://pallwick.example/tally", false, false },
        PageCase { "httpLoopbackWithLocalOverride", "http://127.0.0.1:8080/tally", true, true },
        PageCase { "credentialsRefused", "https://user@pallwick.example/tally", false, false }),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// Job queue

TEST_F(LibraryModelTest, PressingInstallTwiceQueuesOneJob)
{
    LibraryModel& m = modelShowing({ downloadable("tally") });
    Endings endings(m);
    m.enqueue(entry("tally"));
    // No events run between the two presses, so the first job is still queued when the second
    // press comes, and the second leaves that job as it is. Right after enqueue() a job shows as
    // waiting even with nothing ahead of it.
    m.enqueue(entry("tally"));
    EXPECT_EQ(m.jobs().size(), 1u);
    EXPECT_EQ(m.jobs().at("tally"), (AppJob { InstallPhase::waiting(), false }));

    ASSERT_TRUE(settled());
    ASSERT_EQ(endings.jobs.size(), 1u);
    EXPECT_EQ(endings.jobs[0].second, Outcome::succeeded);
    EXPECT_EQ(m.state(entry("tally")).kind(), AppState::Kind::installed);
}

TEST_F(LibraryModelTest, QueuedJobsRunInOrderAndAFailureDoesNotStopTheQueue)
{
    CatalogApp broken = downloadable("a");
    // The entry is for a, but its download holds a bundle with another identifier. The job is
    // therefore accepted by the queue and fails as wrongApp when it runs.
    broken.download = shelfLink(QStringLiteral("com.example.other"), QStringLiteral("2.0"));
    auto gate = std::make_shared<StopGate>();
    downloader.holdAt("com.example.b", gate);
    LibraryModel& m = modelShowing({ broken, downloadable("b"), downloadable("c") });
    Endings endings(m);

    m.enqueue(entry("a"));
    m.enqueue(entry("b"));
    m.enqueue(entry("c"));
    ASSERT_EQ(m.jobs().size(), 3u);

    // That b reaches its download at all shows that the failure of a moved the queue on. While b
    // is held there, c must still be waiting, since one job runs at a time.
    ASSERT_TRUE(deliverUntil([&] { return gate->arrivals() == 1; }))
        << "the second starts once the first has failed";
    ASSERT_TRUE(reachesPhase("b", Kind::downloading));
    ASSERT_EQ(endings.jobs.size(), 1u);
    EXPECT_EQ(endings.jobs[0], std::make_pair(QStringLiteral("a"), Outcome::failed));
    EXPECT_EQ(m.jobs().at("c").phase, InstallPhase::waiting());

    gate->open();
    ASSERT_TRUE(settled());
    const std::vector<std::pair<QString, Outcome>> expected { { "a", Outcome::failed },
        { "b", Outcome::succeeded }, { "c", Outcome::succeeded } };
    EXPECT_EQ(endings.jobs, expected);
    ASSERT_TRUE(m.failures().contains("a"));
    EXPECT_EQ(m.failures().at("a"), InstallError(InstallError::wrongApp));
}

struct NotQueuedCase {
    const char* name;
    // Receives both the entry and the fixture, because a row changes either what the catalog says
    // or what is installed.
    std::function<void(CatalogApp&, LibraryModelTest&)> change;
    AppState::Kind state;

    friend void PrintTo(const NotQueuedCase& row, std::ostream* stream) { *stream << row.name; }
};

class NotQueuedTest : public LibraryModelTest, public ::testing::WithParamInterface<NotQueuedCase> { };

TEST_P(NotQueuedTest, EnqueueDoesNothingAndKeepsTheFailure)
{
    CatalogApp app = downloadable("x");
    app.download = shelfLink(QStringLiteral("com.example.other"), QStringLiteral("2.0"));
    LibraryModel& m = modelShowing({ app });
    // This run fails on purpose, because the download is for another bundle. It leaves a failure
    // behind, so that the end of the test can tell whether a refused enqueue() touched it.
    m.enqueue(entry("x"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(m.failures().contains("x"));

    GetParam().change(app, *this);
    catalog.answer(catalogOf({ app }));
    checkAgain(m);
    // Makes sure that the row's change has reached the model through the new check; otherwise the
    // refusal below could have another cause.
    ASSERT_EQ(m.state(entry("x")).kind(), GetParam().state);

    QSignalSpy jobs(&m, &LibraryModel::jobsChanged);
    m.enqueue(entry("x"));
    EXPECT_EQ(jobs.count(), 0);
    EXPECT_TRUE(m.failures().contains("x"));
}

INSTANTIATE_TEST_SUITE_P(States, NotQueuedTest,
    ::testing::Values(NotQueuedCase { "installed",
                          [](CatalogApp&, LibraryModelTest& test) {
                              // The version equals the catalog's, so the state becomes installed
                              // and not updateAvailable. The model sees the copy because a check
                              // looks at the installed copies as well.
                              test.installCopy(QStringLiteral("x"), QStringLiteral("2.0"));
                          },
                          AppState::Kind::installed },
        NotQueuedCase { "soon",
            [](CatalogApp& app, LibraryModelTest&) { app.status = CatalogApp::Status::soon; },
            AppState::Kind::soon },
        NotQueuedCase { "unavailable", [](CatalogApp& app, LibraryModelTest&) { app.download.reset(); },
            AppState::Kind::unavailable },
        NotQueuedCase { "needsNewerMac",
            [](CatalogApp& app, LibraryModelTest&) { app.minimumMacOS = "99.0"; },
            AppState::Kind::needsNewerMac }),
    [](const ::testing::TestParamInfo<NotQueuedCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryModelTest, CancellingAWaitingJobRemovesItAtOnce)
{
    auto gate = std::make_shared<StopGate>();
    downloader.holdAt("com.example.a", gate);
    LibraryModel& m = modelShowing({ downloadable("a"), downloadable("b"), downloadable("c") });
    Endings endings(m);
    m.enqueue(entry("a"));
    m.enqueue(entry("b"));
    m.enqueue(entry("c"));

    // The ending of b is recorded directly after this call with no events delivered, so the signal
    // is sent from within cancel(). That is why b comes first in the final order, ahead of a,
    // which was queued before it.
    m.cancel(entry("b"));
    EXPECT_FALSE(m.jobs().contains("b"));
    ASSERT_EQ(endings.jobs.size(), 1u);
    EXPECT_EQ(endings.jobs[0], std::make_pair(QStringLiteral("b"), Outcome::cancelled));

    gate->open();
    ASSERT_TRUE(settled());
    const std::vector<std::pair<QString, Outcome>> expected { { "b", Outcome::cancelled },
        { "a", Outcome::succeeded }, { "c", Outcome::succeeded } };
    EXPECT_EQ(endings.jobs, expected);
    EXPECT_TRUE(m.failures().empty());
    EXPECT_FALSE(m.state(entry("b")).installed());
}

TEST_F(LibraryModelTest, CancellingADownloadEndsItWithoutFailureAndStartsTheNext)
{
    auto gate = std::make_shared<StopGate>();
    downloader.holdAt("com.example.a", gate);
    LibraryModel& m = modelShowing({ downloadable("a"), downloadable("b") });
    Endings endings(m);
    m.enqueue(entry("a"));
    m.enqueue(entry("b"));
    ASSERT_TRUE(gate->waitForArrival());
    // The gate shows that the download has begun, this wait that the model knows of it. The gate
    // is not opened in this test, so nothing but the cancellation can end the job and let b start.
    ASSERT_TRUE(reachesPhase("a", Kind::downloading));

    m.cancel(entry("a"));
    ASSERT_TRUE(settled());
    const std::vector<std::pair<QString, Outcome>> expected { { "a", Outcome::cancelled },
        { "b", Outcome::succeeded } };
    EXPECT_EQ(endings.jobs, expected);
    EXPECT_TRUE(m.failures().empty());
    EXPECT_FALSE(fs::exists(applications / "com.example.a.app"));
    EXPECT_TRUE(fs::is_empty(temporaryRoot)) << "the cancelled run cleaned up after itself";
}

TEST_F(LibraryModelTest, CancellingWhileInstallingDoesNothing)
{
    auto gate = std::make_shared<StopGate>();
    // The hook parks the job just before the file step named sync, by which time its phase is
    // installing.
    files.before["sync"] = [gate] { gate->pass(); };
    LibraryModel& m = modelShowing({ downloadable("a") });
    Endings endings(m);
    m.enqueue(entry("a"));
    ASSERT_TRUE(gate->waitForArrival());
    ASSERT_TRUE(reachesPhase("a", Kind::installing));

    // From the installing phase on, cancel() has no effect: the phase stays, no cancelled ending
    // is recorded, and the job succeeds once the gate opens.
    m.cancel(entry("a"));
    deliverPending();
    EXPECT_EQ(m.jobs().at("a").phase, InstallPhase::installing());

    gate->open();
    ASSERT_TRUE(settled());
    ASSERT_EQ(endings.jobs.size(), 1u);
    EXPECT_EQ(endings.jobs[0].second, Outcome::succeeded);
}

TEST_F(LibraryModelTest, DecliningTheQuitEndsTheUpdateWithoutAFailure)
{
    const InstalledApp old = installCopy("a", "1.0");
    running.running = true;
    // The old copy is running, so the update has to ask before it can go on. A no ends the job as
    // declined, which is not a failure: nothing is filed under failures(), no quit is requested,
    // and the old copy with its offered update stays as it was.
    confirmer->answer = false;
    LibraryModel& m = modelShowing({ downloadable("a", "2.0") });
    ASSERT_EQ(m.state(entry("a")).kind(), AppState::Kind::updateAvailable);
    Endings endings(m);

    m.enqueue(entry("a"));
    EXPECT_TRUE(m.jobs().at("a").isUpdate);
    ASSERT_TRUE(settled());

    ASSERT_EQ(endings.jobs.size(), 1u);
    EXPECT_EQ(endings.jobs[0].second, Outcome::declined);
    EXPECT_TRUE(m.failures().empty());
    ASSERT_EQ(confirmer->asked.size(), 1u);
    EXPECT_EQ(confirmer->asked[0], Question::quitToUpdate(QStringLiteral("A")));
    EXPECT_TRUE(running.quitRequests.empty());
    EXPECT_EQ(m.installed().at(bundleOf("a")), old);
    EXPECT_EQ(m.state(entry("a")).kind(), AppState::Kind::updateAvailable);
}

TEST_F(LibraryModelTest, WithoutAConfirmerEveryQuestionIsAnsweredNo)
{
    installCopy("a", "1.0");
    running.running = true;
    LibraryModel& m = modelShowing({ downloadable("a", "2.0") });
    Endings endings(m);
    // Dropping the fixture's pointer is enough, so the model does not keep the confirmer alive.
    // The fake agrees unless told otherwise, as the update tests show, so a declined ending means
    // that it was not asked.
    confirmer.reset();

    m.enqueue(entry("a"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(endings.jobs.size(), 1u);
    EXPECT_EQ(endings.jobs[0].second, Outcome::declined);
}

TEST_F(LibraryModelTest, TheInstalledCopyIsRecordedAtOnceAfterSuccess)
{
    LibraryModel& m = modelShowing({ downloadable("a", "2.0") });
    // Attached after the check, so that it counts what the job alone changes.
    QSignalSpy installed(&m, &LibraryModel::installedChanged);
    m.enqueue(entry("a"));
    ASSERT_TRUE(settled());

    // The finder knows nothing of it yet: the catalog's version stands in.
    EXPECT_EQ(installed.count(), 1);
    const InstalledApp expected { applications / "com.example.a.app", bundleOf("a"), QStringLiteral("2.0") };
    EXPECT_EQ(m.installed().at(bundleOf("a")), expected);
    EXPECT_EQ(m.state(entry("a")).kind(), AppState::Kind::installed);
}

// The desktop's entry gets the catalog's icon, for an app without its own.
TEST_F(LibraryModelTest, AnInstallTellsTheDesktopTheCatalogsIcon)
{
    CatalogApp withIcon = downloadable("a", "2.0");
    withIcon.icon = QUrl(QStringLiteral("https://pallwick.example/icons/a.png"));
    LibraryModel& m = modelShowing({ withIcon, downloadable("b", "2.0") });
    m.enqueue(entry("a"));
    m.enqueue(entry("b"));
    ASSERT_TRUE(settled());

    const std::lock_guard lock(registrationsMutex);
    // The order is that of the queue. An entry without an icon is still registered, with no link
    // in its place, and is not left out.
    EXPECT_EQ(registrations,
        (std::vector<std::pair<fs::path, std::optional<QUrl>>> {
            { applications / "com.example.a.app", QUrl(QStringLiteral("https://pallwick.example/icons/a.png")) },
            { applications / "com.example.b.app", std::nullopt } }));
}

TEST_F(LibraryModelTest, UpdateSwapsInTheNewCopyAfterTheUserAgrees)
{
    installCopy("a", "1.0");
    running.running = true;
    LibraryModel& m = modelShowing({ downloadable("a", "2.0") });
    Endings endings(m);
    m.enqueue(entry("a"));
    ASSERT_TRUE(settled());

    ASSERT_EQ(endings.jobs.size(), 1u);
    EXPECT_EQ(endings.jobs[0].second, Outcome::succeeded);
    EXPECT_EQ(running.quitRequests, std::vector<QString> { bundleOf("a") });
    // The copy was running before the swap, so the new one is opened again once it is in place.
    EXPECT_EQ(workspace.opened, std::vector<fs::path> { applications / "com.example.a.app" }) << "reopened";
    // The fake finder still reports the 1.0 given to it by installCopy(). A version it reports is
    // taken over the catalog's 2.0, which is used only when the finder has no entry for the
    // bundle.
    EXPECT_EQ(m.installed().at(bundleOf("a")).version, QStringLiteral("1.0"))
        << "the finder's answer wins over the catalog's version";
}

TEST_F(LibraryModelTest, AnUpdateOlderThanTheCatalogStatesFailsAndKeepsTheCopy)
{
    installCopy("a", "1.0");
    CatalogApp claimed = downloadable("a", "3.0");
    // The catalog promises 3.0 but the download holds 2.0. That is newer than the installed 1.0
    // and still fails as wrongApp, because it falls short of what the catalog states.
    claimed.download = shelfLink(bundleOf("a"), QStringLiteral("2.0"));
    LibraryModel& m = modelShowing({ claimed });
    Endings endings(m);
    m.enqueue(entry("a"));
    ASSERT_TRUE(settled());

    ASSERT_EQ(endings.jobs.size(), 1u);
    EXPECT_EQ(endings.jobs[0].second, Outcome::failed);
    ASSERT_TRUE(m.failures().contains("a"));
    EXPECT_EQ(m.failures().at("a"), InstallError(InstallError::wrongApp));
    EXPECT_EQ(m.installed().at(bundleOf("a")).version, QStringLiteral("1.0"));
}

TEST_F(LibraryModelTest, UninstallClearsTheExpandedDetails)
{
    const fs::path home = base / "home";
    // The Bin of a home of its own: the trash goes where HOME and XDG_DATA_HOME say.
    fs::create_directories(home / "data");
    // The variables are set for the rest of the test, so they hold when the uninstall moves the
    // bundle, and the old values come back at its end.
    const ScopedEnvironment homeVariable("HOME", home);
    const ScopedEnvironment dataVariable("XDG_DATA_HOME", home / "data");
    // Makes the scan after the uninstall go by what is on disk, so the moved copy drops out of
    // installed().
    finder.onlyOnDisk = true;
    const InstalledApp copy = installCopy("a", "2.0");
    LibraryModel& m = modelShowing({ downloadable("a"), downloadable("b") });
    m.setExpanded({ QStringLiteral("a"), QStringLiteral("b") });
    Endings endings(m);

    m.uninstall(entry("a"));
    ASSERT_TRUE(deliverUntil([&] { return !endings.uninstalls.empty(); }));

    EXPECT_EQ(endings.uninstalls[0].second, Outcome::succeeded);
    // Only the uninstalled slug leaves the set; the details of b stay open.
    EXPECT_EQ(m.expanded(), LibraryModel::SlugSet { QStringLiteral("b") });
    EXPECT_FALSE(fs::exists(copy.url));
    EXPECT_FALSE(m.installed().contains(bundleOf("a"))) << "rescanned";
    ASSERT_EQ(confirmer->asked.size(), 1u);
    // The second argument follows whether the app is running: false here, true in the failing
    // uninstall, where the copy runs.
    EXPECT_EQ(confirmer->asked[0], Question::moveToBin(QStringLiteral("A"), false));
}

TEST_F(LibraryModelTest, FailedUninstallKeepsTheDetailsAndShowsTheFailure)
{
    const InstalledApp copy = installCopy("a", "2.0");
    running.running = true;
    // The app runs and does not quit when asked. The user has agreed by then, so the uninstall
    // ends as failed and not as declined, and the bundle and its open details are left in place.
    running.quits = false;
    LibraryModel& m = modelShowing({ downloadable("a") });
    m.setExpanded({ QStringLiteral("a") });
    Endings endings(m);

    m.uninstall(entry("a"));
    ASSERT_TRUE(deliverUntil([&] { return !endings.uninstalls.empty(); }));
    EXPECT_EQ(endings.uninstalls[0].second, Outcome::failed);
    EXPECT_EQ(m.expanded(), LibraryModel::SlugSet { QStringLiteral("a") });
    EXPECT_EQ(m.failures().at("a"), InstallError(InstallError::didNotQuit));
    EXPECT_TRUE(fs::exists(copy.url));
    EXPECT_EQ(confirmer->asked.at(0), Question::moveToBin(QStringLiteral("A"), true));
}

TEST_F(LibraryModelTest, DeclinedUninstallRecordsNothing)
{
    const InstalledApp copy = installCopy("a", "2.0");
    // As with an update, a no is an ending of its own: it is reported as declined, files no
    // failure and leaves the bundle on disk.
    confirmer->answer = false;
    LibraryModel& m = modelShowing({ downloadable("a") });
    Endings endings(m);
    m.uninstall(entry("a"));
    ASSERT_TRUE(deliverUntil([&] { return !endings.uninstalls.empty(); }));
    EXPECT_EQ(endings.uninstalls[0].second, Outcome::declined);
    EXPECT_TRUE(m.failures().empty());
    EXPECT_TRUE(fs::exists(copy.url));
}

TEST_F(LibraryModelTest, NoUninstallWhileTheAppHasAJob)
{
    installCopy("a", "1.0");
    auto gate = std::make_shared<StopGate>();
    downloader.holdAt("com.example.a", gate);
    LibraryModel& m = modelShowing({ downloadable("a", "2.0") });
    m.enqueue(entry("a"));
    // The job exists from enqueue() on, so the uninstall is turned away before it asks anything.
    // The copy is not running, so the update has no question of its own, and an empty list of
    // questions shows that the uninstall did nothing.
    m.uninstall(entry("a"));
    gate->open();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(confirmer->asked.empty());
}

TEST_F(LibraryModelTest, CancelAllWaitsForAJobPastItsCancellablePhases)
{
    auto gate = std::make_shared<StopGate>();
    files.before["sync"] = [gate] { gate->pass(); };
    LibraryModel& m = modelShowing({ downloadable("a"), downloadable("b"), downloadable("c") });
    Endings endings(m);
    m.enqueue(entry("a"));
    m.enqueue(entry("b"));
    m.enqueue(entry("c"));
    ASSERT_TRUE(gate->waitForArrival());
    ASSERT_TRUE(reachesPhase("a", Kind::installing));

    bool done = false;
    // Within this call b and c are dropped, but a is past the phases that can be cancelled and is
    // left to finish. The callback waits for it, so a caller that quits on `done` does not cut an
    // install in half.
    m.cancelAll([&] { done = true; });
    EXPECT_EQ(m.jobs().size(), 1u) << "waiting jobs are dropped at once";
    deliverPending();
    EXPECT_FALSE(done);

    gate->open();
    ASSERT_TRUE(deliverUntil([&] { return done; }));
    // The endings stand in the order they happened: the two dropped jobs first, then a, although a
    // was queued before them.
    const std::vector<std::pair<QString, Outcome>> expected { { "b", Outcome::cancelled },
        { "c", Outcome::cancelled }, { "a", Outcome::succeeded } };
    EXPECT_EQ(endings.jobs, expected);
    EXPECT_TRUE(fs::exists(applications / "com.example.a.app"));
    EXPECT_FALSE(m.hasRunningJob());
}

TEST_F(LibraryModelTest, CancelAllCancelsADownload)
{
    auto gate = std::make_shared<StopGate>();
    downloader.holdAt("com.example.a", gate);
    LibraryModel& m = modelShowing({ downloadable("a") });
    Endings endings(m);
    m.enqueue(entry("a"));
    ASSERT_TRUE(gate->waitForArrival());

    bool done = false;
    // The gate stays shut in this test, so the download ends only because it is cancelled; waiting
    // for it to finish would not bring `done`.
    m.cancelAll([&] { done = true; });
    ASSERT_TRUE(deliverUntil([&] { return done; }));
    ASSERT_EQ(endings.jobs.size(), 1u);
    EXPECT_EQ(endings.jobs[0].second, Outcome::cancelled);
    EXPECT_TRUE(m.failures().empty());
    EXPECT_FALSE(fs::exists(applications / "com.example.a.app"));
}

TEST_F(LibraryModelTest, CancelAllWaitsForTheAnswerToQuit)
{
    installCopy("a", "1.0");
    running.running = true;
    // With this set the fake stores the answer function instead of calling it, which keeps the job
    // in waitingToQuit until the test answers.
    confirmer->hold = true;
    LibraryModel& m = modelShowing({ downloadable("a", "2.0") });
    Endings endings(m);
    m.enqueue(entry("a"));
    ASSERT_TRUE(deliverUntil([&] { return !confirmer->held.empty(); }));
    ASSERT_TRUE(reachesPhase("a", Kind::waitingToQuit));

    bool done = false;
    m.cancelAll([&] { done = true; });
    // Neither cancelAll() nor cancel() ends a job with an open question; the answer alone decides
    // how it goes on.
    m.cancel(entry("a"));
    deliverPending();
    EXPECT_FALSE(done);

    // After a yes the update runs through and succeeds in spite of the earlier cancelling, and
    // only then does cancelAll() report that it is done.
    confirmer->held[0](true);
    ASSERT_TRUE(deliverUntil([&] { return done; }));
    ASSERT_EQ(endings.jobs.size(), 1u);
    EXPECT_EQ(endings.jobs[0].second, Outcome::succeeded);
    EXPECT_EQ(running.quitRequests.size(), 1u);
}

TEST_F(LibraryModelTest, GoingAwayAnswersAnOpenQuestionNo)
{
    const InstalledApp old = installCopy("a", "1.0");
    running.running = true;
    confirmer->hold = true;
    LibraryModel& m = modelShowing({ downloadable("a", "2.0") });
    m.enqueue(entry("a"));
    ASSERT_TRUE(deliverUntil([&] { return !confirmer->held.empty(); }));

    // The job cannot end while its question is open and the test has not answered, so the
    // destructor has to say no itself before it can finish. From here on `m` refers to a destroyed
    // object and must not be used.
    model.reset(); // returns: the job was told no and ended
    confirmer->held[0](true); // a late answer is harmless
    EXPECT_TRUE(running.quitRequests.empty());
    // With the model gone, the version is read from the bundle on disk.
    std::ifstream plist(old.url / "Contents" / "Info.plist");
    const std::string text { std::istreambuf_iterator<char>(plist), std::istreambuf_iterator<char>() };
    EXPECT_NE(text.find("<string>1.0</string>"), std::string::npos) << "the old copy stays";
}

TEST_F(LibraryModelTest, OpenRunsBesideAJobAndReportsAFailure)
{
    const InstalledApp copy = installCopy("b", "2.0");
    auto gate = std::make_shared<StopGate>();
    downloader.holdAt("com.example.a", gate);
    LibraryModel& m = modelShowing({ downloadable("a"), downloadable("b") });
    Endings endings(m);
    m.enqueue(entry("a"));
    ASSERT_TRUE(gate->waitForArrival());

    // Opening does not go through the job queue: it ends while a is still held at its gate.
    m.open(entry("b"));
    ASSERT_TRUE(deliverUntil([&] { return endings.opens.size() == 1; }));
    EXPECT_EQ(endings.opens[0].second, Outcome::succeeded);
    EXPECT_EQ(workspace.opened, std::vector<fs::path> { copy.url });
    EXPECT_TRUE(m.jobs().contains("a")) << "the job is still downloading";

    workspace.fails = true;
    m.open(entry("b"));
    ASSERT_TRUE(deliverUntil([&] { return endings.opens.size() == 2; }));
    // A failed open is filed by slug in the same failures() as failed jobs and uninstalls.
    EXPECT_EQ(m.failures().at("b"), InstallError(InstallError::couldNotLaunch));

    gate->open();
    ASSERT_TRUE(settled());
}

TEST_F(LibraryModelTest, AJobWhoseEntryVanishedIsDroppedSilently)
{
    auto gate = std::make_shared<StopGate>();
    downloader.holdAt("com.example.a", gate);
    LibraryModel& m = modelShowing({ downloadable("a"), downloadable("b") });
    Endings endings(m);
    m.enqueue(entry("a"));
    m.enqueue(entry("b"));
    ASSERT_TRUE(gate->waitForArrival());

    // The entry of b leaves the catalog while its job waits. The queue looks the entry up when the
    // job's turn comes and, finding none, ends it as skipped, which files no failure. The running
    // job of a is not disturbed by the check.
    catalog.answer(catalogOf({ downloadable("a") }));
    checkAgain(m);
    gate->open();
    ASSERT_TRUE(settled());
    const std::vector<std::pair<QString, Outcome>> expected { { "a", Outcome::succeeded },
        { "b", Outcome::skipped } };
    EXPECT_EQ(endings.jobs, expected);
    EXPECT_TRUE(m.failures().empty());
}

TEST_F(LibraryModelTest, UpdateAllQueuesEveryUpdateInCatalogOrder)
{
    installCopy("a", "1.0");
    installCopy("b", "2.0");
    installCopy("c", "1.0");
    // The catalog's order differs from the order in which the copies were made. Of c, b and a, the
    // copy of b is already at 2.0 and is passed over, so two jobs are queued, c before a.
    LibraryModel& m = modelShowing({ downloadable("c"), downloadable("b"), downloadable("a") });
    Endings endings(m);
    m.updateAll();
    EXPECT_EQ(m.jobs().size(), 2u);
    ASSERT_TRUE(settled());
    const std::vector<std::pair<QString, Outcome>> expected { { "c", Outcome::succeeded },
        { "a", Outcome::succeeded } };
    EXPECT_EQ(endings.jobs, expected);
}

// Holding an app

TEST_F(LibraryModelTest, AHeldAppIsLeftOutOfUpdateAllAndTheCountsButUpdatesAlone)
{
    installCopy("a", "1.0");
    installCopy("b", "1.0");
    LibraryModel& m = modelShowing({ downloadable("a"), downloadable("b") });
    ASSERT_EQ(m.statusLine(true), QStringLiteral("2 installed \u00B7 2 updates ready"));
    QSignalSpy held(&m, &LibraryModel::heldChanged);

    // A hold changes what is updated in bulk, not what is known: the state of a stays
    // updateAvailable, while updates() and the number in the status line go from 2 to 1.
    m.hold(entry("a"));

    EXPECT_EQ(held.count(), 1);
    EXPECT_TRUE(m.isHeld(entry("a")));
    EXPECT_FALSE(m.isHeld(entry("b")));
    EXPECT_EQ(m.state(entry("a")).kind(), AppState::Kind::updateAvailable) << "the newer version is still out";
    ASSERT_EQ(m.updates().size(), 1u);
    EXPECT_EQ(m.updates()[0].slug, QStringLiteral("b"));
    EXPECT_EQ(m.statusLine(true), QStringLiteral("2 installed \u00B7 1 update ready"));
    EXPECT_EQ(heldApps.identifiers(), std::set<QString> { bundleOf("a") }) << "kept in the settings";

    Endings endings(m);
    m.updateAll();
    EXPECT_FALSE(m.jobs().contains("a"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(endings.jobs, (std::vector<std::pair<QString, Outcome>> { { "b", Outcome::succeeded } }));

    // Held with nothing else to update: not "all up to date".
    installCopy("b", "2.0");
    // The finder now reports b as current, so a is the one copy behind and it is held. The line
    // therefore names no update, yet does not claim that everything is up to date either.
    m.refreshInstalled();
    EXPECT_EQ(m.statusLine(true), QStringLiteral("2 installed"));

    // Asked for alone, it still updates.
    m.enqueue(entry("a"));
    ASSERT_TRUE(settled());
    // The ending of b from updateAll() is already recorded, so the one for a is the last.
    // enqueue() takes no notice of the hold.
    EXPECT_EQ(endings.jobs.back(), (std::pair<QString, Outcome> { "a", Outcome::succeeded }));

    // Also takes the identifier out of the stored settings, not just out of the model.
    m.allowUpdates(entry("a"));
    EXPECT_FALSE(m.isHeld(entry("a")));
    EXPECT_TRUE(heldApps.identifiers().empty());
}

TEST_F(LibraryModelTest, TheHeldListIsReadAgainAtEveryRefresh)
{
    installCopy("a", "1.0");
    LibraryModel& m = modelShowing({ downloadable("a") });
    ASSERT_FALSE(m.isHeld(entry("a")));

    // As the command line would, in another process.
    HeldApps(base / "config" / "Pallwick.conf").setHeld(bundleOf("a"), true);
    // The hold was written through a separate HeldApps object, so the model can learn of it only
    // by reading the settings again, which this call does along with its scan.
    m.refreshInstalled();

    EXPECT_TRUE(m.isHeld(entry("a")));
    EXPECT_TRUE(m.updates().empty());
}

// Going back to the version before

TEST_F(LibraryModelTest, AnUpdateKeepsTheVersionBeforeAndGoingBackPutsItBack)
{
    installCopy("a", "1.0");
    LibraryModel& m = modelShowing({ downloadable("a", "2.0") });
    // Nothing is kept until an update has replaced a copy.
    EXPECT_EQ(m.previousVersion(entry("a")), std::nullopt);
    QSignalSpy previous(&m, &LibraryModel::previousVersionsChanged);
    m.enqueue(entry("a"));
    ASSERT_TRUE(settled());
    // The finder sees what is on disk now.
    finder.put({ applications / "com.example.a.app", bundleOf("a"), QStringLiteral("2.0") });
    m.refreshInstalled();
    ASSERT_EQ(m.previousVersion(entry("a")), QStringLiteral("1.0"));
    EXPECT_GE(previous.count(), 1);
    EXPECT_EQ(m.state(entry("a")).kind(), AppState::Kind::installed);

    // Set only now, so that the first update found the app not running and asked nothing. The
    // single question counted below is then the one about going back.
    running.running = true;
    Endings endings(m);
    m.goBack(entry("a"));
    ASSERT_TRUE(m.jobs().contains("a"));
    EXPECT_TRUE(m.jobs().at("a").isGoingBack);
    ASSERT_TRUE(settled());
    // The fake finder reports what it was given and does not notice the swap, so it is told of the
    // restored version before the refresh.
    finder.put({ applications / "com.example.a.app", bundleOf("a"), QStringLiteral("1.0") });
    m.refreshInstalled();

    EXPECT_EQ(endings.jobs, (std::vector<std::pair<QString, Outcome>> { { "a", Outcome::succeeded } }));
    EXPECT_TRUE(m.failures().empty());
    ASSERT_EQ(confirmer->asked.size(), 1u);
    EXPECT_EQ(confirmer->asked[0], Question::quitToGoBack(QStringLiteral("A"), QStringLiteral("1.0")));
    EXPECT_EQ(workspace.opened, std::vector<fs::path> { applications / "com.example.a.app" }) << "reopened";
    // Reads the version from the bundle itself, because the finder's answer was supplied by the
    // test and proves nothing about the disk.
    std::ifstream plist(applications / "com.example.a.app" / "Contents" / "Info.plist");
    const std::string restored { std::istreambuf_iterator<char>(plist), std::istreambuf_iterator<char>() };
    EXPECT_NE(restored.find("<string>1.0</string>"), std::string::npos) << restored;
    EXPECT_EQ(m.state(entry("a")).kind(), AppState::Kind::updateAvailable) << "as with 1.0 installed";
    // The two versions have changed places: 1.0 is installed and 2.0 is kept. The catalog's 2.0
    // therefore counts as an available update once more.
    EXPECT_EQ(m.previousVersion(entry("a")), QStringLiteral("2.0")) << "the version it replaced is kept now";
    EXPECT_EQ(m.updates().size(), 1u);
}

TEST_F(LibraryModelTest, GoingBackWithNothingKeptQueuesNothing)
{
    installCopy("a", "1.0");
    LibraryModel& m = modelShowing({ downloadable("a", "2.0") });
    // An update is on offer, but none has run yet, so there is no earlier copy and the call
    // returns without making a job.
    m.goBack(entry("a"));
    EXPECT_TRUE(m.jobs().empty());
}

TEST_F(LibraryModelTest, UninstallDropsTheKeptCopyAndTheHold)
{
    const fs::path home = base / "home";
    fs::create_directories(home / "data");
    const ScopedEnvironment homeVariable("HOME", home);
    const ScopedEnvironment dataVariable("XDG_DATA_HOME", home / "data");
    finder.onlyOnDisk = true;
    installCopy("a", "1.0");
    LibraryModel& m = modelShowing({ downloadable("a", "2.0") });
    // The update is what puts 1.0 among the kept copies, so that the uninstall has one to drop.
    m.enqueue(entry("a"));
    ASSERT_TRUE(settled());
    m.refreshInstalled();
    ASSERT_EQ(m.previousVersion(entry("a")), QStringLiteral("1.0"));
    m.hold(entry("a"));
    confirmer->answer = true;
    Endings endings(m);

    m.uninstall(entry("a"));
    ASSERT_TRUE(deliverUntil([&] { return !endings.uninstalls.empty(); }));

    EXPECT_EQ(endings.uninstalls[0].second, Outcome::succeeded);
    // Looks in the store of kept copies and then at the model's property, so that neither a copy
    // left behind nor a stale value goes unnoticed.
    EXPECT_EQ(kept.copy(bundleOf("a")), std::nullopt);
    EXPECT_EQ(m.previousVersion(entry("a")), std::nullopt);
    // The hold goes with the copy; otherwise an app installed again later would be left out of
    // updateAll() from the start.
    EXPECT_FALSE(m.isHeld(entry("a")));
}

} // namespace
