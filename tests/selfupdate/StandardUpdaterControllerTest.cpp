// The updater's decisions over stand-ins of its steps: when it checks, what it
// leaves to the quiet reminder and what it shows, what each button does, and
// that an accepted update is installed and handed over to the new copy.

#include "selfupdate/StandardUpdaterController.h"

#include "base/CancellationError.h"
#include "install/InstallError.h"
#include "selfupdate/UpdateError.h"
#include "ui/components/QuickScene.h"

#include "RecordingDelegate.h"

#include "support/LibraryFakes.h"
#include "support/QtEvents.h"
#include "support/TemporaryFolder.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

using namespace pallwick;
using namespace pallwick::test;
using namespace std::chrono_literals;
using pallwick::test::RecordingDelegate;

namespace {

// The length of 1000 matters: the install step reports 500 bytes without a total, and the window
// can then show 0.5 only by dividing by this.
UpdateRelease release(const char* version)
{
    UpdateRelease found;
    found.version = QString::fromLatin1(version);
    found.notes = QStringLiteral("Faster start.");
    found.length = 1000;
    return found;
}

// A fixed clock, so that the delays and the stored time of the last check can be compared exactly.
const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-16T12:00:00Z"), Qt::ISODate);

// Holds a controller whose steps are lambdas over the fixture's fields. A test sets the fields,
// calls make(), drives the alarm or the window, and then reads what the steps and the delegate
// recorded. The members are public because the rows of OutcomeCase arrange them from outside.
class StandardUpdaterControllerTest : public ::testing::Test {
public:
    // The path is taken from folder, which must therefore stay declared before settings: members
    // are initialised in the order of their declaration.
    StandardUpdaterControllerTest() : settings(QString::fromStdString((folder.path() / "settings.ini").string()), QSettings::IniFormat) { }

    // Anything the controller reads while it is built, such as the stored last check, must be set
    // before this call. The steps read their fields when they run, so offered, active and the
    // errors can still change between checks.
    StandardUpdaterController& make()
    {
        // The controller takes ownership of the alarm below. The raw pointer is kept so the test
        // can ring it and read its delay, and is good only while the controller lives.
        auto owned = std::make_unique<FakeAlarm>();
        alarm = owned.get();
        StandardUpdaterController::Steps steps;
        steps.check = [this](bool userInitiated, const QString& skipped, std::stop_token) {
            const std::lock_guard lock(mutex);
            checks.push_back({ userInitiated, skipped });
            // The check is recorded before it may fail, so failed checks count too. An empty
            // offered, returned below, is how the step says there is no update.
            if (checkError)
                std::rethrow_exception(checkError);
            return offered;
        };
        steps.install = [this](const UpdateRelease& update, const InstallPipeline::Report& report,
                            std::stop_token stop) {
            // Reported before the step can hold or fail, so each install test gets past the start
            // of a download. The missing total makes the controller fall back on the length in the
            // release.
            report(InstallPhase::downloading(500, std::nullopt));
            // Stays in the download until the controller asks it to stop, then ends with the error
            // that means cancelled rather than failed. The test presses Cancel meanwhile, so this
            // step cannot run on the test's own thread.
            if (holdInstall) {
                while (!stop.stop_requested())
                    std::this_thread::sleep_for(1ms);
                throw CancellationError();
            }
            // Thrown before checking and installing are reported, so installedVersion stays empty
            // when the install fails.
            if (installError)
                std::rethrow_exception(installError);
            report(InstallPhase::checking());
            report(InstallPhase::installing());
            const std::lock_guard lock(mutex);
            installedVersion = update.version;
        };
        // Reports the program as settled at once, within the call, so the install needs no further
        // nudge from the test. The count shows that it was asked.
        steps.settle = [this](std::function<void()> ready) {
            ++settles;
            ready();
        };
        // Starts nothing and does not report back. The callback is kept so a test can say later,
        // at a moment it chooses, that the new copy failed to start.
        steps.relaunch = [this](std::function<void(std::exception_ptr)> failed) {
            ++relaunches;
            relaunchFailed = std::move(failed);
        };
        steps.isActive = [this] { return active; };
        steps.clock = [] { return now; };
        // The last text is the running version, which the offer shows as "You have 1.4."
        controller = std::make_unique<StandardUpdaterController>(
            delegate, std::move(steps), std::move(owned), settings, QStringLiteral("1.4"), scene.engine);
        return *controller;
    }

    // Rings the schedule, or asks as the user would, and waits for the answer.
    void scheduledCheck()
    {
        ASSERT_TRUE(alarm->ring());
        // A finished check arms the alarm for the next one, so an armed alarm marks the end. This
        // relies on ring() having left it unarmed.
        ASSERT_TRUE(deliverUntil([&] { return alarm->armed.has_value(); }));
    }
    void userCheck()
    {
        // The alarm may still be armed from before, so being armed proves nothing here. A rise in
        // the number of times it was set does. A request that only brings up an offer already
        // found starts no check and should not be waited for this way.
        const int sets = alarm->sets;
        controller->checkForUpdates();
        ASSERT_TRUE(deliverUntil([&] { return alarm->sets > sets; }));
    }

    // Empty until the controller has made a window, so a page can be compared without checking for
    // the window first.
    QString page() const { return controller->window() ? controller->window()->property("page").toString() : QString(); }
    bool windowShown() const { return controller->window() && controller->window()->isVisible(); }
    // Calls the window's signal by name, as its button would, to test the controller's answer
    // apart from the button. The window must exist already.
    void press(const char* signal) { QMetaObject::invokeMethod(controller->window(), signal); }

    QuickScene scene;
    TemporaryFolder folder;
    QSettings settings;
    RecordingDelegate delegate;
    FakeAlarm* alarm = nullptr;
    // Declared after the scene, settings and delegate it is given, so it is destroyed before them.
    std::unique_ptr<StandardUpdaterController> controller;
    bool active = false;

    std::mutex mutex;
    std::vector<std::pair<bool, QString>> checks;
    std::optional<UpdateRelease> offered;
    std::exception_ptr checkError;
    std::exception_ptr installError;
    bool holdInstall = false;
    QString installedVersion;
    int settles = 0;
    int relaunches = 0;
    std::function<void(std::exception_ptr)> relaunchFailed;
};

struct ScheduleCase {
    const char* name;
    // Absent when no check was ever made. Negative when the stored time lies ahead of the clock,
    // as after the clock was set back.
    std::optional<std::chrono::hours> lastCheckAgo;
    std::chrono::milliseconds armed;
};

void PrintTo(const ScheduleCase& row, std::ostream* out) { *out << row.name; }

// Joins the fixture to the parameter interface, so that TEST_P has both the controller and a row.
class UpdaterSchedule : public StandardUpdaterControllerTest, public ::testing::WithParamInterface<ScheduleCase> { };

TEST_P(UpdaterSchedule, ChecksADayAfterTheLastButNotInTheFirstMinute)
{
    // Written before make(), as the first delay is worked out when the controller is built. For 2h
    // this stores 7200 seconds before now, for -5h 18000 seconds after it.
    if (GetParam().lastCheckAgo)
        settings.setValue(QStringLiteral("Updater/lastCheck"), now.addSecs(-3600 * GetParam().lastCheckAgo->count()));
    make();
    ASSERT_TRUE(alarm->armed);
    EXPECT_EQ(*alarm->armed, GetParam().armed);
    EXPECT_TRUE(checks.empty()) << "no check at start-up";
}

// A day less the time passed: 24h - 2h = 22h. After 48h the check is overdue, yet still waits the
// first minute. For a time 5h ahead the plain sum would give 29h, but the wait is held to 24h.
INSTANTIATE_TEST_SUITE_P(Updater, UpdaterSchedule,
    ::testing::Values(ScheduleCase { "neverChecked", std::nullopt, 1min },
        ScheduleCase { "checkedTwoHoursAgo", 2h, 22h },
        ScheduleCase { "checkedTwoDaysAgo", 48h, 1min },
        ScheduleCase { "lastCheckAheadOfTheClock", -5h, 24h }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandardUpdaterControllerTest, AfterEachCheckTheNextIsADayAway)
{
    make();
    scheduledCheck();
    EXPECT_EQ(*alarm->armed, 24h);
    // The stored time is the one from the clock step, and it is what the next start counts its day
    // from.
    EXPECT_EQ(settings.value(QStringLiteral("Updater/lastCheck")).toDateTime(), now);
    ASSERT_EQ(checks.size(), 1U);
    EXPECT_FALSE(checks[0].first);
}

// The delegate answers shouldShow with immediateFocus, which is false while the program is
// inactive, so the find is held back. The user's request then shows that same find: the number of
// checks stays at 1, and the delegate hears "attention".
TEST_F(StandardUpdaterControllerTest, AScheduledFindInTheBackgroundWaitsForTheUserAndNeedsNoSecondCheck)
{
    offered = release("1.5");
    make();
    scheduledCheck();
    EXPECT_FALSE(windowShown());
    EXPECT_EQ(delegate.calls, (std::vector<std::string> { "shouldShow(background)", "willShow(1.5,quiet,scheduled)" }));

    controller->checkForUpdates(); // "Update Available…"
    deliverPending();
    EXPECT_EQ(checks.size(), 1U);
    EXPECT_TRUE(windowShown());
    EXPECT_EQ(page(), QStringLiteral("found"));
    EXPECT_EQ(controller->window()->property("newVersion").toString(), QStringLiteral("1.5"));
    EXPECT_EQ(delegate.calls.back(), "attention");
}

TEST_F(StandardUpdaterControllerTest, TheFeedsNotesAreShownWithoutBidiControls)
{
    offered = release("1.5");
    // U+202E makes the text after it display right to left, so these letters would read "Safter
    // started". Without the two controls they appear in the order they are stored.
    offered->notes = QString::fromUtf8("\u202Edetrats retsaF\u202C, and more.");
    make();
    userCheck();
    ASSERT_EQ(page(), QStringLiteral("found"));
    EXPECT_EQ(controller->window()->property("notes").toString(), QStringLiteral("detrats retsaF, and more."));
}

TEST_F(StandardUpdaterControllerTest, TheOfferFillsItsTwoVersionsAtOnce)
{
    // A version holding "%1" shows up chained arg() calls: the first puts 1.5 %1 into the text,
    // and the second would then replace that inner %1 with 1.4.
    offered = release("1.5 %1");
    make();
    userCheck();
    ASSERT_EQ(page(), QStringLiteral("found"));
    EXPECT_EQ(controller->window()->property("body").toString(), QStringLiteral("Pallwick 1.5 %1 is available. You have 1.4."));
}

TEST_F(StandardUpdaterControllerTest, AScheduledFindWhileActiveAndEveryUserCheckShowTheWindow)
{
    offered = release("1.5");
    active = true;
    make();
    scheduledCheck();
    EXPECT_TRUE(windowShown());
    EXPECT_EQ(delegate.calls.back(), "willShow(1.5,shows,scheduled)");
    press("later");
    EXPECT_FALSE(windowShown());
    EXPECT_EQ(delegate.calls.back(), "end");

    // Now inactive, which would keep a scheduled find quiet. A user's check shows the window all
    // the same.
    active = false;
    userCheck();
    EXPECT_TRUE(windowShown());
    EXPECT_EQ(page(), QStringLiteral("found"));
    // Another call follows willShow when the user asked, so it is looked for one before the last.
    EXPECT_EQ(delegate.calls.at(delegate.calls.size() - 2), "willShow(1.5,shows,user)");
}

TEST_F(StandardUpdaterControllerTest, WithoutRemindersAScheduledFindIsShown)
{
    offered = release("1.5");
    // The program is inactive here, yet the find is shown. The list has no shouldShow, as the
    // delegate is not asked when it cannot remind the user itself.
    delegate.reminders = false;
    make();
    scheduledCheck();
    EXPECT_TRUE(windowShown());
    EXPECT_EQ(delegate.calls, (std::vector<std::string> { "willShow(1.5,shows,scheduled)" }));
}

struct OutcomeCase {
    const char* name;
    // Runs on the fixture before make() and sets what the check step will answer or throw.
    std::function<void(StandardUpdaterControllerTest&)> arrange;
    const char* page; // what a user's check shows; a scheduled one shows nothing
    QString message;
};

void PrintTo(const OutcomeCase& row, std::ostream* out) { *out << row.name; }

class UpdaterOutcome : public StandardUpdaterControllerTest, public ::testing::WithParamInterface<OutcomeCase> { };

// The same controller makes both checks with the same answer, so only who asked can explain the
// difference. The delegate hears nothing at all, not even "end", because no update was found to
// open a session for.
TEST_P(UpdaterOutcome, OnlyAUserCheckTellsThatNothingWasFound)
{
    GetParam().arrange(*this);
    make();
    scheduledCheck();
    EXPECT_FALSE(windowShown());
    userCheck();
    ASSERT_TRUE(windowShown());
    EXPECT_EQ(page(), QString::fromLatin1(GetParam().page));
    EXPECT_EQ(controller->window()->property("message").toString(), GetParam().message);
    press("dismissed");
    EXPECT_FALSE(windowShown());
    EXPECT_TRUE(delegate.calls.empty());
}

// The first row arranges nothing, as offered starts out empty. The failing rows take the expected
// text from the error itself, so a change of wording does not break them.
INSTANTIATE_TEST_SUITE_P(Updater, UpdaterOutcome,
    ::testing::Values(OutcomeCase { "upToDate", [](auto&) {}, "upToDate", {} },
        OutcomeCase { "feedNotSigned",
            [](auto& test) { test.checkError = std::make_exception_ptr(UpdateError(UpdateError::feedNotSigned)); },
            "failed", UpdateError(UpdateError::feedNotSigned).message() },
        OutcomeCase { "offline",
            [](auto& test) { test.checkError = std::make_exception_ptr(UpdateError(UpdateError::offline)); },
            "failed", UpdateError(UpdateError::offline).message() }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandardUpdaterControllerTest, TheKeyboardInstallsWithReturnAndPutsOffWithEscape)
{
    offered = release("1.5");
    make();
    userCheck();
    QQuickWindow* window = controller->window();
    // The window has to be on screen before key events are sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::keyClick(window, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(windowShown()) << "Shift+Escape is not Escape";
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(windowShown());
    EXPECT_EQ(delegate.calls.back(), "end") << "Escape is Remind Me Later";

    userCheck();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(deliverUntil([&] { return relaunches == 1; }));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(windowShown()) << "nothing puts off an install that is placing";
}

// Ctrl+W does what "Remind Me Later" does, and only where that is offered;
// Ctrl+Q asks the engine to quit, which the program sends through its quit
// guard, on any page.
TEST_F(StandardUpdaterControllerTest, CtrlWPutsOffWhereRemindMeLaterWouldAndCtrlQAsksToQuit)
{
    offered = release("1.5");
    make();
    userCheck();
    QQuickWindow* window = controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The spy only counts the signal, which is enough to show that Ctrl+Q asks the engine and does
    // not close the window itself.
    QSignalSpy quit(&scene.engine, &QQmlEngine::quit);
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.size(), 1);
    EXPECT_TRUE(windowShown());
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(windowShown()) << "Ctrl+Shift+W is not Ctrl+W";
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(windowShown());
    EXPECT_EQ(delegate.calls.back(), "end") << "Ctrl+W is Remind Me Later";

    // Up to date: no "Remind Me Later", so Ctrl+W leaves the window.
    offered.reset();
    userCheck();
    ASSERT_EQ(page(), QStringLiteral("upToDate"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The window was hidden in between, so it has to be made active again before the keys are
    // sent.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(windowShown());
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    // The spy keeps its count over the whole test: one from the offer and one from this page.
    EXPECT_EQ(quit.size(), 2);
}

TEST_F(StandardUpdaterControllerTest, TabGoesThroughTheThreeChoicesStartingAtInstall)
{
    offered = release("1.5");
    make();
    userCheck();
    QQuickWindow* window = controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->requestActivate();
    // No item has active focus until the window is active, and the next line dereferences it.
    ASSERT_TRUE(deliverUntil([&] { return window->activeFocusItem() != nullptr; }));
    std::vector<QString> focused { window->activeFocusItem()->objectName() };
    // Three presses give four names. The last must be the install button again, which shows that
    // the focus goes round and does not leave the choices.
    for (int press = 0; press < 3; ++press) {
        QTest::keyClick(window, Qt::Key_Tab);
        focused.push_back(window->activeFocusItem()->objectName());
    }
    EXPECT_EQ(focused, (std::vector<QString> { QStringLiteral("installButton"), QStringLiteral("skipButton"),
                           QStringLiteral("laterButton"), QStringLiteral("installButton") }));
}

TEST_F(StandardUpdaterControllerTest, ASkippedVersionIsRememberedAndLeftOutOfScheduledChecks)
{
    offered = release("1.5");
    make();
    userCheck();
    press("skip");
    EXPECT_FALSE(windowShown());
    EXPECT_EQ(controller->skippedVersion(), QStringLiteral("1.5"));
    EXPECT_EQ(delegate.calls.back(), "end");
    scheduledCheck();
    ASSERT_EQ(checks.size(), 2U);
    EXPECT_EQ(checks[1].second, QStringLiteral("1.5"));
}

TEST_F(StandardUpdaterControllerTest, AnAcceptedUpdateSettlesTheProgramInstallsAndRelaunches)
{
    offered = release("1.5");
    make();
    userCheck();
    press("install");
    // Read straight after the press, before any events are delivered, so the page must change at
    // once and not with the first report.
    EXPECT_EQ(page(), QStringLiteral("progress"));
    ASSERT_TRUE(deliverUntil([&] { return relaunches == 1; }));
    EXPECT_EQ(settles, 1);
    EXPECT_EQ(installedVersion, QStringLiteral("1.5"));
    EXPECT_EQ(controller->window()->property("phase").toString(), QStringLiteral("installing"));
    EXPECT_FALSE(controller->window()->property("canCancel").toBool()) << "no cancelling once it is placing";
    EXPECT_TRUE(windowShown()) << "it says the program reopens";
}

TEST_F(StandardUpdaterControllerTest, ANewCopyThatDidNotStartIsToldInTheWindowThatStays)
{
    offered = release("1.5");
    make();
    userCheck();
    press("install");
    ASSERT_TRUE(deliverUntil([&] { return relaunches == 1; }));
    // Calling an empty std::function would throw, so the test first makes sure the controller
    // handed over its callback.
    ASSERT_TRUE(relaunchFailed);
    relaunchFailed(std::make_exception_ptr(UpdateError(UpdateError::didNotStart)));
    ASSERT_TRUE(deliverUntil([&] { return page() == QStringLiteral("failed"); }));
    EXPECT_EQ(controller->window()->property("message").toString(), UpdateError(UpdateError::didNotStart).message());
    EXPECT_TRUE(windowShown());
    press("dismissed");
    EXPECT_FALSE(windowShown()) << "the failure, once read, closes";
    EXPECT_EQ(delegate.calls.back(), "end");
}

// The step fails after the download has begun, so the error must travel from there to the window,
// and the relaunch must not be reached. The session stays open until the message is dismissed.
TEST_F(StandardUpdaterControllerTest, AFailedInstallTellsWhyAndEndsTheSessionWhenRead)
{
    offered = release("1.5");
    installError = std::make_exception_ptr(InstallError(InstallError::wrongTeam));
    make();
    userCheck();
    press("install");
    ASSERT_TRUE(deliverUntil([&] { return page() == QStringLiteral("failed"); }));
    EXPECT_EQ(controller->window()->property("message").toString(),
        InstallError(InstallError::wrongTeam).message(QStringLiteral("Pallwick")));
    EXPECT_EQ(relaunches, 0);
    press("dismissed");
    EXPECT_EQ(delegate.calls.back(), "end");
    EXPECT_FALSE(windowShown());
}

TEST_F(StandardUpdaterControllerTest, CancellingTheDownloadEndsTheSessionQuietly)
{
    offered = release("1.5");
    holdInstall = true;
    make();
    userCheck();
    press("install");
    // Half of the length the feed promised, as the server said none.
    ASSERT_TRUE(deliverUntil([&] { return controller->window()->property("fraction").toDouble() == 0.5; }));
    // By now the fraction shows that the download has begun, so this cancels a running step and
    // not one still to start.
    press("cancel");
    // The window closes without a "failed" page: CancellationError is the user's own choice and is
    // not told as a failure.
    ASSERT_TRUE(deliverUntil([&] { return !windowShown(); }));
    EXPECT_EQ(delegate.calls.back(), "end");
    EXPECT_EQ(relaunches, 0);
}

} // namespace
