/*
 * Runs update checks and installs as a stage machine on the main thread, from idle through
 * checking and offering to installing. check() and install() each start a worker thread, which
 * reaches the controller only through m_mailbox; the posted calls land in checked(), reached() and
 * installed(), which change the stage and the window. m_found holds the offered release until
 * endSession(). Each finished check sets the alarm again, and the window is built when there is
 * first something to show.
 */
#include "selfupdate/StandardUpdaterController.h"

#include "base/Alarm.h"
#include "base/CancellationError.h"
#include "base/Logging.h"
#include "base/ShownText.h"
#include "install/InstallError.h"
#include "selfupdate/UpdateError.h"
#include "selfupdate/Updater.h"
#include "selfupdate/UpdaterUserDelegate.h"
#include "ui/components/QmlObjects.h"

#include <QQuickWindow>
#include <QSettings>

#include <algorithm>

namespace pallwick {
namespace {

const QUrl windowUrl(QStringLiteral("qrc:/qt/qml/Pallwick/Updater/UpdaterWindow.qml")); // not user text
const QString lastCheckKey = QStringLiteral("Updater/lastCheck"); // not user text
const QString skippedKey = QStringLiteral("Updater/skippedVersion"); // not user text

// Needs a non-null error, as rethrowing a null exception_ptr is undefined. An UpdateError gives
// its own message; anything else goes through InstallError::from, and what still is no
// InstallError reads as feedUnreachable.
QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UpdateError& failure) {
        return failure.message();
    } catch (...) {
        // Everything else comes from the install layer's checks and placing.
    }
    try {
        std::rethrow_exception(InstallError::from(error, InstallError::copyFailed));
    } catch (const InstallError& failure) {
        return failure.message(QStringLiteral("Pallwick"));
    } catch (...) {
        return UpdateError(UpdateError::feedUnreachable).message();
    }
}

bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

StandardUpdaterController::StandardUpdaterController(UpdaterUserDelegate& delegate, Steps steps,
    std::unique_ptr<Alarm> alarm, QSettings& settings, QString runningVersion, QQmlEngine& engine, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_steps(std::move(steps))
    , m_alarm(std::move(alarm))
    , m_settings(settings)
    , m_runningVersion(std::move(runningVersion))
    , m_engine(engine)
{
    updater::setUp(m_engine);
    connect(m_alarm.get(), &Alarm::rang, this, [this] { check(false); });
    armSchedule();
}

StandardUpdaterController::~StandardUpdaterController()
{
    // The work first: it reports to this object.
    m_work.request_stop();
    if (m_work.joinable())
        m_work.join();
    // Members are destroyed after this body, so the window is still there; cutting its signals
    // keeps it from calling slots of a half-destroyed controller.
    if (m_window)
        m_window->disconnect(this);
}

void StandardUpdaterController::checkForUpdates() { check(true); }

QQuickWindow* StandardUpdaterController::window() const { return m_window.get(); }

QString StandardUpdaterController::skippedVersion() const { return m_settings.value(skippedKey).toString(); }

// Once a day from the last check, wherever that leaves the next one (the
// alarm counts the time asleep), but never within the first minute of a run.
void StandardUpdaterController::armSchedule()
{
    using namespace std::chrono;
    const QDateTime last = m_settings.value(lastCheckKey).toDateTime();
    const QDateTime now = m_steps.clock();
    milliseconds delay = quietStart;
    if (last.isValid()) {
        // With a last check 20 hours ago, 4 hours are left; after 30 hours the result is -6 hours
        // and is raised to one minute; a last check 5 hours ahead gives 29 hours and is cut to 24.
        const milliseconds left { now.msecsTo(last.addMSecs(duration_cast<milliseconds>(interval).count())) };
        // A last check in the future means the clock was set back.
        delay = std::clamp<milliseconds>(left, quietStart, interval);
    }
    m_alarm->set(delay);
}

// The alarm and the user both come in here, and the stage decides. A call during a check starts no
// second one, but a user's call is remembered so that the running check answers it.
void StandardUpdaterController::check(bool userInitiated)
{
    switch (m_stage) {
    case Stage::checking:
        m_userWaiting = m_userWaiting || userInitiated;
        return;
    case Stage::offering:
        if (!userInitiated)
            return armSchedule();
        // A find left to the reminder has not been shown yet, so the user's call shows it now; the
        // exchange makes later calls only raise the window.
        if (std::exchange(m_reminding, false)) {
            m_delegate.updateReceivedAttention(*m_found);
            offer(*m_found);
        } else if (m_window) {
            QmlObjects::bringForward(m_window.get());
        }
        return;
    case Stage::installing:
        if (userInitiated && m_window)
            QmlObjects::bringForward(m_window.get());
        return;
    case Stage::idle:
        break;
    }
    m_stage = Stage::checking;
    m_userWaiting = userInitiated;
    if (m_window && m_window->isVisible())
        m_window->hide();
    // The captures are filled on the main thread, so the worker reads neither the settings nor
    // m_steps. Assigning to m_work joins the previous thread, which has posted its last result by
    // the time the stage is idle again.
    m_work = std::jthread([this, check = m_steps.check, userInitiated, skipped = skippedVersion()](
                              std::stop_token stop) {
        std::optional<UpdateRelease> release;
        std::exception_ptr error;
        try {
            release = check(userInitiated, skipped, stop);
        } catch (...) {
            error = std::current_exception();
        }
        // m_userWaiting is read when the posted call runs, not when the check began, so a user who
        // asked meanwhile still gets an answer.
        m_mailbox.post([this, release, error] { checked(m_userWaiting, release, error); });
    });
}

void StandardUpdaterController::checked(
    bool userInitiated, const std::optional<UpdateRelease>& release, std::exception_ptr error)
{
    m_stage = Stage::idle;
    m_userWaiting = false;
    // A cancelled check leaves the last time alone; a failed one counts as done, so the next
    // scheduled check waits the full interval. armSchedule() reads this value and so must come
    // after.
    if (!error || !isCancellation(error))
        m_settings.setValue(lastCheckKey, m_steps.clock());
    armSchedule();

    if (error) {
        qCInfo(updaterLog) << "The update check failed:" << failureText(error);
        if (userInitiated && !isCancellation(error)) {
            makeWindow();
            if (m_window)
                m_window->setProperty("message", failureText(error));
            show(QStringLiteral("failed"));
        }
        return;
    }
    if (!release) {
        if (userInitiated)
            show(QStringLiteral("upToDate"));
        return;
    }

    m_found = release;
    m_stage = Stage::offering;
    bool shows = true;
    // Only a scheduled find can be held back, and only by a delegate that supports gentle
    // reminders; willShowUpdate() is told the decision either way.
    if (!userInitiated && m_delegate.supportsGentleReminders())
        shows = m_delegate.shouldShowScheduledUpdate(*release, m_steps.isActive());
    m_delegate.willShowUpdate(*release, shows, userInitiated);
    if (!shows) {
        m_reminding = true;
        return;
    }
    if (userInitiated)
        m_delegate.updateReceivedAttention(*release);
    offer(*release);
}

void StandardUpdaterController::offer(const UpdateRelease& release)
{
    if (!makeWindow())
        return;
    // The feed's texts are shown as written, not reordered by their controls.
    m_window->setProperty("newVersion", ShownText::withoutBidiControls(release.version));
    m_window->setProperty("notes", ShownText::withoutBidiControls(release.notes));
    show(QStringLiteral("found"));
}

void StandardUpdaterController::install()
{
    if (m_stage != Stage::offering || !m_found)
        return;
    // The stage changes before settle(), whose callback may come later: a second press meanwhile
    // finds no offer and returns.
    m_stage = Stage::installing;
    reached(InstallPhase::downloading(0, std::nullopt));
    show(QStringLiteral("progress"));
    m_steps.settle([this, guard = QPointer<StandardUpdaterController>(this)] {
        if (!guard || m_stage != Stage::installing)
            return;
        // The release is copied into the thread, so the worker doesn't read m_found.
        m_work = std::jthread([this, install = m_steps.install, release = *m_found](std::stop_token stop) {
            const auto report = [this](const InstallPhase& phase) {
                m_mailbox.post([this, phase] { reached(phase); });
            };
            std::exception_ptr error;
            try {
                install(release, report, stop);
            } catch (...) {
                error = std::current_exception();
            }
            m_mailbox.post([this, error] { installed(error); });
        });
    });
}

void StandardUpdaterController::reached(const InstallPhase& phase)
{
    if (!makeWindow())
        return;
    QString name = QStringLiteral("checking");
    QVariant fraction;
    if (phase.kind() == InstallPhase::Kind::downloading) {
        name = QStringLiteral("downloading");
        // The feed promised the length; the server may not say it.
        const qint64 total = phase.total().value_or(m_found ? m_found->length : 0);
        // Without a known total the fraction stays an invalid QVariant, so the window gets no
        // number. With 30 of 120 bytes it is 0.25, and the clamp holds it at 1.0 if more arrives
        // than announced.
        if (total > 0)
            fraction = std::clamp(double(phase.received()) / double(total), 0.0, 1.0);
    } else if (phase.kind() == InstallPhase::Kind::installing) {
        name = QStringLiteral("installing");
    }
    m_window->setProperty("phase", name);
    m_window->setProperty("fraction", fraction);
}

void StandardUpdaterController::installed(std::exception_ptr error)
{
    if (!error) {
        qCInfo(updaterLog) << "Installed version" << m_found->version << "of the launcher; relaunching";
        // The stage stays at installing, as a relaunch that works ends this process. A callback
        // without a reason becomes didNotStart, because a null error would read as success here
        // and start the relaunch again.
        m_steps.relaunch([this, guard = QPointer<StandardUpdaterController>(this)](std::exception_ptr failure) {
            if (guard && m_stage == Stage::installing)
                installed(failure ? failure : std::make_exception_ptr(UpdateError(UpdateError::didNotStart)));
        });
        return;
    }
    if (isCancellation(error))
        return endSession();
    qCWarning(updaterLog) << "The update failed:" << failureText(error);
    // Back to offering with m_found kept, so the same release can be installed again;
    // onDismissed() ends the session from here.
    m_stage = Stage::offering;
    m_window->setProperty("message", failureText(error));
    show(QStringLiteral("failed"));
}

void StandardUpdaterController::endSession()
{
    m_delegate.willEndUpdateSession();
    m_found.reset();
    m_reminding = false;
    m_stage = Stage::idle;
    if (m_window)
        m_window->hide();
}

void StandardUpdaterController::show(const QString& page)
{
    if (!makeWindow())
        return;
    m_window->setProperty("page", page);
    QmlObjects::bringForward(m_window.get());
}

QQuickWindow* StandardUpdaterController::makeWindow()
{
    if (m_window)
        return m_window.get();
    QObject* made = QmlObjects::create(m_engine, windowUrl,
        { { QStringLiteral("currentVersion"), m_runningVersion } }, "The updater's window");
    auto* window = qobject_cast<QQuickWindow*>(made);
    if (!window) {
        delete made;
        return nullptr;
    }
    m_window.reset(window);
    // The signals are declared in QML and have no C++ member to point to, so they are matched by
    // name at run time; a renamed signal or slot still compiles but no longer connects.
    connect(window, SIGNAL(install()), this, SLOT(onInstall()));
    connect(window, SIGNAL(skip()), this, SLOT(onSkip()));
    connect(window, SIGNAL(later()), this, SLOT(onLater()));
    connect(window, SIGNAL(cancel()), this, SLOT(onCancel()));
    connect(window, SIGNAL(dismissed()), this, SLOT(onDismissed()));
    return window;
}

void StandardUpdaterController::onInstall() { install(); }

void StandardUpdaterController::onSkip()
{
    if (m_stage != Stage::offering || !m_found)
        return;
    // Stored before endSession(), which resets m_found.
    m_settings.setValue(skippedKey, m_found->version);
    endSession();
}

void StandardUpdaterController::onLater()
{
    if (m_stage == Stage::offering)
        endSession();
}

void StandardUpdaterController::onCancel()
{
    if (m_stage == Stage::installing)
        m_work.request_stop();
}

// The failure or "up to date" page was read.
void StandardUpdaterController::onDismissed()
{
    // A failed install leaves the stage at offering, so closing its page must end the session;
    // after a check's "failed" or "upToDate" page the stage is idle and hiding the window is
    // enough.
    if (m_stage == Stage::offering)
        return endSession();
    if (m_window)
        m_window->hide();
}

} // namespace pallwick
