#pragma once

#include "base/Mailbox.h"
#include "install/InstallPipeline.h"
#include "selfupdate/UpdateRelease.h"
#include "selfupdate/UpdaterController.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

class QQmlEngine;
class QQuickWindow;
class QSettings;

namespace pallwick {

class Alarm;
class UpdaterUserDelegate;

// The launcher's updater: checks its feed once a day (never in the first
// minute after start-up) and when the user asks, leaves what a scheduled
// check finds to the delegate's quiet reminder or shows it, and installs an
// update the user accepts, then hands over to the new copy. Its one window
// tells every outcome. Main thread; the checks and the install run on a
// thread of their own.
class StandardUpdaterController final : public QObject, public UpdaterController {
    Q_OBJECT

public:
    struct Steps {
        // Blocking: the release to offer, nothing when the running version is
        // the newest. `skipped` is left out of a scheduled check's choice.
        // Throws UpdateError.
        std::function<std::optional<UpdateRelease>(bool userInitiated, const QString& skipped, std::stop_token)>
            check;
        // Blocking: downloads, checks and swaps in the release, reporting its
        // phases as an app install does. Throws UpdateError, InstallError or
        // CancellationError; from `installing` on it cannot be cancelled.
        std::function<void(const UpdateRelease&, const InstallPipeline::Report&, std::stop_token)> install;
        // Main thread: lets the program's own work end as a quit would, then
        // calls `ready`.
        std::function<void(std::function<void()> ready)> settle;
        // Main thread, after a successful install: starts the new copy and
        // ends this one once it has started. When it does not start, the old
        // copy is back in place, this one goes on, and `failed` is called on
        // the main thread with the reason.
        std::function<void(std::function<void(std::exception_ptr)> failed)> relaunch;
        // Whether the launcher is the active application.
        std::function<bool()> isActive;
        std::function<QDateTime()> clock;
    };

    static constexpr std::chrono::hours interval { 24 };
    static constexpr std::chrono::minutes quietStart { 1 };

    // The delegate, the engine (set up for the components) and the settings
    // outlive the controller. The first scheduled check is armed at once.
    StandardUpdaterController(UpdaterUserDelegate& delegate, Steps steps, std::unique_ptr<Alarm> alarm,
        QSettings& settings, QString runningVersion, QQmlEngine& engine, QObject* parent = nullptr);
    ~StandardUpdaterController() override;

    void checkForUpdates() override;

    // The window while it is made; null before the first outcome to show.
    QQuickWindow* window() const;
    QString skippedVersion() const;

private slots:
    // The window's buttons.
    void onInstall();
    void onSkip();
    void onLater();
    void onCancel();
    void onDismissed();

private:
    enum class Stage { idle, checking, offering, installing };

    void armSchedule();
    void check(bool userInitiated);
    void checked(bool userInitiated, const std::optional<UpdateRelease>& release, std::exception_ptr error);
    void offer(const UpdateRelease& release);
    void install();
    void reached(const InstallPhase& phase);
    void installed(std::exception_ptr error);
    void endSession();
    void show(const QString& page);
    QQuickWindow* makeWindow();

    UpdaterUserDelegate& m_delegate;
    Steps m_steps;
    std::unique_ptr<Alarm> m_alarm;
    QSettings& m_settings;
    QString m_runningVersion;
    QQmlEngine& m_engine;
    Stage m_stage = Stage::idle;
    std::optional<UpdateRelease> m_found;
    // A scheduled find left to the reminder, shown when the user asks.
    bool m_reminding = false;
    bool m_userWaiting = false;
    std::unique_ptr<QQuickWindow> m_window;
    // What the work thread hands back to the main thread.
    Mailbox m_mailbox;
    std::jthread m_work;
};

} // namespace pallwick
