// The launcher's own update with every real part: launcher bundles around a
// stand-in executable, signed by the real signing tool, zipped, served over
// HTTPS on loopback, checked by the install pipeline, swapped in on disk and
// started as real processes.

#include "LauncherFixtures.h"
#include "RecordingDelegate.h"

#include "base/Alarm.h"
#include "install/InstallError.h"
#include "selfupdate/LauncherUpdate.h"
#include "selfupdate/StandardUpdaterController.h"
#include "selfupdate/UpdateError.h"
#include "selfupdate/UpdateFeedClient.h"
#include "support/QtEvents.h"
#include "ui/components/QuickScene.h"
#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QSettings>

#include <fcntl.h>
#include <sys/file.h>

#include <functional>
#include <string>
#include <vector>

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::names;
using test::snapshot;
using test::bundles::waitUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const fs::path codesign = PALLWICK_CODESIGN;
const fs::path standIn = PALLWICK_STAND_IN;

// What a call threw, by case name; "none" when it returned.
std::string failureOf(const std::function<void()>& call)
{
    // The two known error types come before std::exception, since a handler for a base class would
    // catch the derived ones first. Any other standard exception gives a text that matches no
    // expected case, so it shows up as a plain mismatch.
    try {
        call();
    } catch (const UpdateError& error) {
        return std::string("UpdateError::") + error.what();
    } catch (const InstallError& error) {
        return std::string("InstallError::") + caseName(error.kind());
    } catch (const std::exception& error) {
        return std::string("unexpected: ") + error.what();
    }
    return "none";
}

// Joins the scene to a test fixture, so each test starts with its own installed 1.0, server and
// signing identity.
class LauncherUpdateTest : public ::testing::Test, public test::LauncherScene {
public:
    LauncherUpdateTest() : LauncherScene(codesign, standIn) { }

    UpdateRelease serve(const fs::path& bundle, const std::string& version)
    {
        return server.serve(bundle, version, scratch.path());
    }

    // The running version is given as "1.0", the same as the bundle the scene installs. The
    // refusal cases about older and equal versions depend on that number.
    std::unique_ptr<test::RealLauncherParts> parts()
    {
        return std::make_unique<test::RealLauncherParts>(temporaryRoot, identity.anchors(),
            server.authority(), server.feed(),
            LauncherBundle { launcherPath, QString::fromStdString(bundleID), "1.0" },
            server.key().publicBase64());
    }
};

TEST_F(LauncherUpdateTest, NewCopyIsSwappedInStartedAndTheOldOneRemovedOnceItAnswers)
{
    const UpdateRelease release = serve(launcher("2.0", "answers"), "2.0");
    const auto real = parts();
    // This launcher is the one running the update.
    test::bundles::Child running({ (launcherPath / "Contents" / "MacOS" / "Pallwick").string(), "--stay" });
    ASSERT_TRUE(waitUntil([&] {
        return startLines().size() == 1 && real->running.isRunning(QString::fromStdString(bundleID));
    }));
    std::vector<InstallPhase::Kind> phases;

    SwappedLauncher swapped = real->installer.install(
        release, [&](const InstallPhase& phase) { phases.push_back(phase.kind()); }, {});

    // install() has already swapped on disk when it returns: 2.0 is at the launcher's path and 1.0
    // at kept(), with the new copy not yet started.
    EXPECT_EQ(swapped.bundle(), launcherPath);
    EXPECT_EQ(installedVersion(), "2.0\n");
    EXPECT_TRUE(test::sealedByTeam(launcherPath, identity.anchors()));
    EXPECT_EQ(test::readFile(swapped.kept() / "Contents" / "Resources" / "version"), "1.0\n")
        << "kept beside it";
    EXPECT_THAT(phases, ::testing::Not(::testing::Contains(InstallPhase::Kind::waitingToQuit)))
        << "the launcher is never asked to quit itself";

    // Takes over the swapped launcher, starts the new copy and returns once it has answered. The
    // old copy is gone by then, as the folder listing below checks.
    LauncherRelaunch(real->files).relaunch(std::move(swapped));

    // The first line is from the child started above. The second is from the new copy, which noted
    // that the kept one was still there as it started.
    EXPECT_THAT(startLines(), ElementsAre("1.0 started alone", "2.0 relaunched kept"))
        << "the old copy stayed until the answer";
    EXPECT_THAT(names(applications), ElementsAre("Pallwick.app"));
    EXPECT_EQ(installedVersion(), "2.0\n");
    EXPECT_THAT(names(temporaryRoot), IsEmpty());
}

// A test feed on plain http on loopback names its archives there too; the
// installer follows the feed's own rule for them.
TEST_F(LauncherUpdateTest, APlainLoopbackFeedsArchiveOnItsOwnServerIsInstalled)
{
    // This server has its own update key and authority, so the parts are put together by hand
    // here; parts() would trust the scene's HTTPS server instead.
    test::ReleaseServer plain(scratch.path() / "plain", test::ReleaseServer::Transport::plainHTTP);
    const UpdateRelease release = plain.serve(launcher("2.0", "answers"), "2.0", scratch.path());
    // Makes sure the archive really is offered over plain http; with an https address the test
    // would pass without trying the rule.
    ASSERT_EQ(release.archive.scheme(), QStringLiteral("http"));
    test::RealLauncherParts real(temporaryRoot, identity.anchors(), plain.authority(), plain.feed(),
        LauncherBundle { launcherPath, QString::fromStdString(bundleID), "1.0" }, plain.key().publicBase64());

    SwappedLauncher swapped = real.installer.install(release, [](const InstallPhase&) {}, {});
    LauncherRelaunch(real.files).relaunch(std::move(swapped));

    EXPECT_EQ(installedVersion(), "2.0\n");
    EXPECT_THAT(names(applications), ElementsAre("Pallwick.app"));
}

struct RefusalCase {
    const char* name;
    // Builds the launcher the feed offers and changes the release; returns it.
    std::function<UpdateRelease(LauncherUpdateTest&)> offer;
    // Written as failureOf() writes it: the error type, two colons and the case name.
    const char* failure;

    friend void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }
};

// Adds only the parameter interface, because the base fixture is already a GoogleTest test and
// TestWithParam would bring in a second one.
class LauncherRefusalTest : public LauncherUpdateTest, public ::testing::WithParamInterface<RefusalCase> { };

// The last four rows set the bundle's version apart from the release's. Bundles 0.9 and 1.0 are
// offered as 2.0, then 1.0 as 1.0 and 0.9 as 0.9. With 1.0 running, each must end in wrongApp, so
// a higher number in the release can't carry an older bundle in.
INSTANTIATE_TEST_SUITE_P(Cases, LauncherRefusalTest,
    ::testing::Values(RefusalCase { "LengthNotTheFeeds",
                          [](LauncherUpdateTest& t) {
                              UpdateRelease release = t.serve(t.launcher("2.0", "answers"), "2.0");
                              // The archive is served whole and its signature still fits; only the
                              // stated length is one byte short.
                              release.length -= 1;
                              return release;
                          },
                          "UpdateError::wrongLength" },
        RefusalCase { "SignatureNotTheFeedKeys",
            [](LauncherUpdateTest& t) {
                UpdateRelease release = t.serve(t.launcher("2.0", "answers"), "2.0");
                // A well-formed signature, but made by a new key over other bytes, so it fits
                // neither the server's key nor the archive.
                release.signature = fixtures::UpdateSigningKey().sign("another archive");
                return release;
            },
            "UpdateError::archiveNotSigned" },
        RefusalCase { "SignedByAnotherTeam",
            [](LauncherUpdateTest& t) {
                // The folder must exist before the credential is issued into it. The credential
                // comes from the scene's own root, so the team is what sets it apart, and the
                // refusal must name the team.
                fs::create_directories(t.scratch / "other");
                const test::Credential other = test::issue(
                    t.scratch / "other", { .name = "other", .units = { "OTHERTEAM1" } }, &t.identity.root);
                return t.serve(t.launcher("2.0", "answers", {}, &other), "2.0");
            },
            "InstallError::wrongTeam" },
        RefusalCase { "AnotherIdentifier",
            [](LauncherUpdateTest& t) {
                return t.serve(t.launcher("2.0", "answers", t.bundleID + ".other"), "2.0");
            },
            "InstallError::wrongApp" },
        RefusalCase { "BundleOlderThanTheRunningOne",
            [](LauncherUpdateTest& t) { return t.serve(t.launcher("0.9", "answers"), "2.0"); },
            "InstallError::wrongApp" },
        RefusalCase { "BundleOfTheRunningVersion",
            [](LauncherUpdateTest& t) { return t.serve(t.launcher("1.0", "answers"), "2.0"); },
            "InstallError::wrongApp" },
        RefusalCase { "ReleaseOfTheRunningVersion",
            [](LauncherUpdateTest& t) { return t.serve(t.launcher("1.0", "answers"), "1.0"); },
            "InstallError::wrongApp" },
        RefusalCase { "ReleaseOlderThanTheRunningOne",
            [](LauncherUpdateTest& t) { return t.serve(t.launcher("0.9", "answers"), "0.9"); },
            "InstallError::wrongApp" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(LauncherRefusalTest, ChangesNothing)
{
    // The offer is built and served before the snapshot, which leaves the install as the one step
    // between the two snapshots.
    const UpdateRelease release = GetParam().offer(*this);
    const auto before = snapshot(applications);
    const auto real = parts();

    EXPECT_EQ(failureOf([&] { real->installer.install(release, [](const InstallPhase&) {}, {}); }),
        GetParam().failure);
    EXPECT_EQ(snapshot(applications), before);
    // A refused update must also clear what it downloaded or unpacked, not just leave the
    // Applications folder as it was.
    EXPECT_THAT(names(temporaryRoot), IsEmpty());
}

struct StartFailureCase {
    const char* name;
    const char* behaviour;

    friend void PrintTo(const StartFailureCase& row, std::ostream* out) { *out << row.name; }
};

// Both rows pass every check before the swap and fail only once the new copy is started, so these
// tests cover the way back from a finished swap.
class LauncherStartFailureTest : public LauncherUpdateTest,
                                 public ::testing::WithParamInterface<StartFailureCase> { };

INSTANTIATE_TEST_SUITE_P(Cases, LauncherStartFailureTest,
    ::testing::Values(
        StartFailureCase { "ExitsAtOnce", "exits" }, StartFailureCase { "NeverAnswers", "hangs" }),
    [](const auto& info) { return std::string(info.param.name); });

// The copy that handed over goes on as the one that runs: starting the old
// bundle again would leave two.
TEST_P(LauncherStartFailureTest, PutsTheOldCopyBackAndStartsNoOther)
{
    const auto before = snapshot(applications);
    const UpdateRelease release = serve(launcher("2.0", GetParam().behaviour), "2.0");
    const auto real = parts();
    SwappedLauncher swapped = real->installer.install(release, [](const InstallPhase&) {}, {});

    // The hanging copy never answers, so the wait runs to its limit; three seconds keep that row
    // short.
    EXPECT_EQ(failureOf([&] { LauncherRelaunch(real->files, 3s).relaunch(std::move(swapped)); }),
        "UpdateError::didNotStart");

    EXPECT_EQ(snapshot(applications), before) << "the old copy back, the new one gone";
    // The note is written by another process and may arrive after relaunch() has failed, so the
    // first line is waited for.
    ASSERT_TRUE(waitUntil([&] { return startLines().size() == 1; }));
    // Here the wait is meant to run out: a second line within one second would mean another
    // launcher was started. The last line is read only when the check fails, and the assertion
    // above makes sure there is one.
    EXPECT_FALSE(waitUntil([&] { return startLines().size() > 1; }, 1s)) << startLines().back();
    EXPECT_THAT(startLines(), ElementsAre("2.0 relaunched kept"));
    EXPECT_THAT(names(temporaryRoot), IsEmpty());
}

// The start-up sweep, over bundles on disk.
class LauncherSweepTest : public LauncherUpdateTest {
protected:
    // Only the launcher's path is needed to work out where its old copy is kept, so identifier and
    // version stay empty. The path is ready by now because the scene is a base class.
    fs::path kept = LauncherBundle { launcherPath, {}, {} }.keptPath();
    LocalFileSystem files { temporaryRoot };

    // Plants an old copy where an interrupted update would leave it. No swap holds it, so the
    // sweep is free to deal with it.
    void keep(const std::string& version)
    {
        fs::copy(launcher(version, "answers"), kept,
            fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
};

// Both copies are complete, and the different versions show which one survived: 1.0 at the
// launcher's path wins over the kept 0.9.
TEST_F(LauncherSweepTest, RemovesAKeptCopyBesideACompleteLauncher)
{
    keep("0.9");

    LauncherRelaunch(files).sweep(launcherPath);

    EXPECT_THAT(names(applications), ElementsAre("Pallwick.app"));
    EXPECT_EQ(installedVersion(), "1.0\n");
}

TEST_F(LauncherSweepTest, PutsTheKeptCopyBackWhenItIsTheOnlyCompleteOne)
{
    keep("0.9");
    // The bundle's folder stays and only its executable goes, so the sweep has to look inside: a
    // path that exists is not yet a complete launcher.
    fs::remove(launcherPath / "Contents" / "MacOS" / "Pallwick");

    LauncherRelaunch(files).sweep(launcherPath);

    EXPECT_THAT(names(applications), ElementsAre("Pallwick.app"));
    EXPECT_EQ(installedVersion(), "0.9\n");
    // The copy put back must still carry a valid seal, which shows that it came back whole.
    EXPECT_TRUE(test::sealedByTeam(launcherPath, identity.anchors()));
}

TEST_F(LauncherSweepTest, MovesTheKeptCopyBackWhenTheLauncherIsMissing)
{
    keep("0.9");
    // Nothing is left at the path here, so the kept copy can't trade places with a broken one and
    // has to be moved in.
    fs::remove_all(launcherPath);

    LauncherRelaunch(files).sweep(launcherPath);

    EXPECT_THAT(names(applications), ElementsAre("Pallwick.app"));
    EXPECT_EQ(installedVersion(), "0.9\n");
}

TEST_F(LauncherSweepTest, LeavesACopyASwapStillHolds)
{
    const UpdateRelease release = serve(launcher("2.0", "answers"), "2.0");
    const auto real = parts();
    // Stays in scope to the end of the test and is never handed to relaunch(), so the swap still
    // holds the old copy while the sweep runs. That is the state between the swap and the new
    // copy's answer.
    const SwappedLauncher swapped = real->installer.install(release, [](const InstallPhase&) {}, {});

    LauncherRelaunch(files).sweep(launcherPath);

    EXPECT_THAT(names(applications), ElementsAre(".Pallwick.app.previous", "Pallwick.app"));
    EXPECT_EQ(test::readFile(swapped.kept() / "Contents" / "Resources" / "version"), "1.0\n");
}


// What any user who can read the Applications folder can do: hold a shared
// lock on a folder there.
FileDescriptor readersLock(const fs::path& folder)
{
    // Opening for reading is enough for flock, which is why a user with no write access can do
    // this too. LOCK_NB makes a lock that can't be had fail at once instead of blocking the test.
    FileDescriptor lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(lock.valid() && ::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) << folder;
    // The lock lasts as long as the descriptor, so the caller must keep the returned object for as
    // long as the lock is to count.
    return lock;
}

TEST_F(LauncherSweepTest, AReadersLockOnTheKeptCopyDoesNotKeepItThere)
{
    keep("0.9");
    // A shared lock is enough to refuse anyone an exclusive one on the same folder. The sweep must
    // not take that refusal as a sign that a swap still holds the copy, or any reader could keep
    // it there for good.
    const FileDescriptor held = readersLock(kept);

    LauncherRelaunch(files).sweep(launcherPath);

    EXPECT_THAT(names(applications), ElementsAre("Pallwick.app"));
}

TEST_F(LauncherUpdateTest, AReadersLockOnTheLauncherDoesNotStopTheUpdate)
{
    const UpdateRelease release = serve(launcher("2.0", "answers"), "2.0");
    const auto real = parts();
    // The lock belongs to the folder itself and not to its path, so it goes along when the old
    // copy is moved aside and is still held when that copy is to be removed.
    const FileDescriptor held = readersLock(launcherPath);

    SwappedLauncher swapped = real->installer.install(release, [](const InstallPhase&) {}, {});
    LauncherRelaunch(real->files).relaunch(std::move(swapped));

    EXPECT_EQ(installedVersion(), "2.0\n");
    EXPECT_THAT(names(applications), ElementsAre("Pallwick.app"));
}

// An alarm that never rings: these updates are asked for.
class QuietAlarm final : public Alarm {
public:
    // The requested time is dropped, so no scheduled check can start in the middle of a test;
    // checks come only from checkForUpdates().
    void set(std::chrono::milliseconds) override { }
    void clear() override { }
};

// The updater over the real parts, as the program assembles it, with the
// launcher at launcherPath running version 1.0.
class UpdaterEndToEnd : public LauncherUpdateTest {
public:
    // The settings go to a file in the scratch folder, which keeps the user's own settings out of
    // the test and the test out of them.
    UpdaterEndToEnd()
        : real(parts())
        , settings(QString::fromStdString((scratch / "settings.ini").string()), QSettings::IniFormat)
    {
    }

    // The launcher trusts feeds signed with `key`: the server's own unless
    // a test says otherwise.
    void makeController(const QString& key)
    {
        // Each step that needs the update holds a share of it, so it lives as long as the steps
        // do. The pointer to the installer shares ownership of the whole set of parts, which keeps
        // alive the downloader, verifier and files the installer works with. The feed address and
        // key must be accepted, because the parsed settings are used unchecked.
        auto update = std::make_shared<LauncherUpdate>(
            std::make_shared<UpdateFeedClient>(*UpdateFeedSettings::from(server.feed().toString(), key),
                HTTPClient(HTTPClient::Configuration { .extraCertificates = server.authority() }), 20s),
            std::shared_ptr<const LauncherInstaller>(real, &real->installer), QStringLiteral("1.0"),
            QStringLiteral("6.1.0"));
        StandardUpdaterController::Steps steps;
        steps.check = [update](bool userInitiated, const QString& skipped, std::stop_token stop) {
            return update->check(userInitiated, skipped, stop);
        };
        steps.install = [update](const UpdateRelease& release, const InstallPipeline::Report& report,
                            std::stop_token stop) { update->install(release, report, stop); };
        // Nothing has to be settled before the relaunch here, so the step reports ready at once.
        steps.settle = [](std::function<void()> ready) { ready(); };
        // Takes the launcher that the install step left, so it must run after a successful
        // install. An error is handed to the controller as an exception pointer, not thrown
        // through it. The flag is set on both ways out: it says that the step has ended, not that
        // the new copy started.
        steps.relaunch = [this, update](const std::function<void(std::exception_ptr)>& failed) {
            try {
                LauncherRelaunch(real->files, 5s).relaunch(std::move(*update->takeInstalled()));
            } catch (...) {
                failed(std::current_exception());
            }
            relaunched = true;
        };
        steps.isActive = [] { return true; };
        steps.clock = [] { return QDateTime::currentDateTimeUtc(); };
        controller = std::make_unique<StandardUpdaterController>(
            delegate, std::move(steps), std::make_unique<QuietAlarm>(), settings, QStringLiteral("1.0"), scene.engine);
    }

    QString page() const
    {
        // With no window, or a hidden one, the page is empty. Tests can therefore poll from the
        // moment they ask for a check, before a window has been made.
        return controller->window() && controller->window()->isVisible()
            ? controller->window()->property("page").toString()
            : QString();
    }

    std::shared_ptr<test::RealLauncherParts> real;
    test::QuickScene scene;
    QSettings settings;
    test::RecordingDelegate delegate;
    // Declared after the delegate, settings and scene it is built with, so it is destroyed before
    // them.
    std::unique_ptr<StandardUpdaterController> controller;
    bool relaunched = false;
};

TEST_F(UpdaterEndToEnd, AnUpdateFoundInTheSignedFeedIsInstalledAndTheNewCopyTakesOver)
{
    UpdateRelease release = serve(launcher("2.0", "answers"), "2.0");
    // The notes are set before publish(), because the feed is signed as a whole and must already
    // hold them.
    release.notes = QStringLiteral("Starts in half the time.");
    server.publish({ release });
    makeController(server.key().publicBase64());
    test::bundles::Child running({ (launcherPath / "Contents" / "MacOS" / "Pallwick").string(), "--stay" });
    ASSERT_TRUE(waitUntil([&] { return startLines().size() == 1; }));

    controller->checkForUpdates();
    // The check goes on while Qt events are delivered, so the test runs the event loop until the
    // window shows the page. A plain sleep would keep those events waiting.
    ASSERT_TRUE(test::deliverUntil([&] { return page() == QStringLiteral("found"); }));
    EXPECT_EQ(controller->window()->property("newVersion").toString(), QStringLiteral("2.0"));
    EXPECT_EQ(controller->window()->property("notes").toString(), release.notes);
    // Calls the window's own install function by name, so the update goes through the window and
    // the controller and not straight to the installer.
    QMetaObject::invokeMethod(controller->window(), "install");
    ASSERT_TRUE(test::deliverUntil([&] { return relaunched; }, 120s));

    // The flag alone doesn't show success, so the version on disk and the noted starts are what
    // prove that the new copy took over.
    EXPECT_EQ(installedVersion(), "2.0\n");
    EXPECT_THAT(startLines(), ElementsAre("1.0 started alone", "2.0 relaunched kept"))
        << "the old copy stayed until the new one answered";
    EXPECT_THAT(names(applications), ElementsAre("Pallwick.app")) << "the old copy went after that";
    EXPECT_THAT(names(temporaryRoot), IsEmpty());
}

TEST_F(UpdaterEndToEnd, ANewCopyThatExitsAtOnceLeavesTheOldOneInPlaceAndTold)
{
    server.publish({ serve(launcher("2.0", "exits"), "2.0") });
    makeController(server.key().publicBase64());
    const auto before = snapshot(applications);

    controller->checkForUpdates();
    ASSERT_TRUE(test::deliverUntil([&] { return page() == QStringLiteral("found"); }));
    QMetaObject::invokeMethod(controller->window(), "install");
    ASSERT_TRUE(test::deliverUntil([&] { return page() == QStringLiteral("failed"); }, 120s));
    // The window must show the text of this very error, so the reason has to travel from the
    // relaunch step through the controller to the page.
    EXPECT_EQ(controller->window()->property("message").toString(), UpdateError(UpdateError::didNotStart).message());
    EXPECT_EQ(installedVersion(), "1.0\n");
    EXPECT_EQ(snapshot(applications), before);
    // No 1.0 process is started in this test, so the failed new copy is the only one that may have
    // noted a start.
    EXPECT_THAT(startLines(), ElementsAre("2.0 relaunched kept")) << "no second copy of the old version";
    EXPECT_THAT(names(temporaryRoot), IsEmpty());
}

TEST_F(UpdaterEndToEnd, AFeedNotSignedWithTheLaunchersKeyIsToldAndChangesNothing)
{
    server.publish({ serve(launcher("2.0", "answers"), "2.0") });
    // The server signs with its own key while the launcher trusts a newly made one. Feed and
    // signature are both well formed and still don't fit the launcher.
    makeController(fixtures::UpdateSigningKey().publicBase64());
    const auto before = snapshot(applications);

    controller->checkForUpdates();
    // The page goes to "failed" without an install being asked for: the feed is refused during the
    // check, before its release could be offered.
    ASSERT_TRUE(test::deliverUntil([&] { return page() == QStringLiteral("failed"); }));
    EXPECT_EQ(controller->window()->property("message").toString(),
        UpdateError(UpdateError::feedNotSigned).message());
    EXPECT_EQ(snapshot(applications), before);
    EXPECT_THAT(names(temporaryRoot), IsEmpty());
}

} // namespace
} // namespace pallwick
