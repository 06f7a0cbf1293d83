#pragma once

#include "selfupdate/UpdaterController.h"
#include "selfupdate/UpdaterUserDelegate.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace pallwick {

// The program's one contact with the launcher's updater: starts it when the
// launcher's Info.plist is set up for it, keeps its controller for the
// commands that ask for a check, and turns its reminder callbacks into
// `updateAvailable`, the quiet reminder the views show instead of a window.
// Main thread only.
class Updates final : public QObject, public UpdaterUserDelegate {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged FINAL)

public:
    // Makes the running updater, reporting to the given delegate.
    using StartUpdater
        = std::function<std::unique_ptr<UpdaterController>(const UpdaterConfiguration&, UpdaterUserDelegate&)>;

    // `info` is the launcher's Info.plist dictionary, absent when it has
    // none; `start` is called at once when it is configured, never otherwise.
    Updates(const std::optional<QVariantMap>& info, const StartUpdater& start, QObject* parent = nullptr);
    ~Updates() override;

    // Both keys present, each a string that is not empty.
    static bool isConfigured(const std::optional<QVariantMap>& info);

    bool updateAvailable() const { return m_updateAvailable; }
    // The running updater; null when it was never started.
    UpdaterController* controller() const { return m_controller.get(); }

    // A check the user asked for; nothing without a controller.
    void checkForUpdates();

    bool supportsGentleReminders() const override;
    bool shouldShowScheduledUpdate(const UpdateRelease& update, bool immediateFocus) override;
    void willShowUpdate(const UpdateRelease& update, bool shows, bool userInitiated) override;
    void updateReceivedAttention(const UpdateRelease& update) override;
    void willEndUpdateSession() override;

signals:
    void updateAvailableChanged();

private:
    void setUpdateAvailable(bool available);

    bool m_updateAvailable = false;
    std::unique_ptr<UpdaterController> m_controller;
};

} // namespace pallwick
