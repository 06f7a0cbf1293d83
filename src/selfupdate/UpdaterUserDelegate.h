#pragma once

namespace pallwick {

struct UpdateRelease;

// What the updater asks of the program about the updates it finds: whether
// to leave a scheduled find to a quiet reminder instead of its own window,
// and when that reminder has had its time. All on the main thread.
class UpdaterUserDelegate {
public:
    virtual ~UpdaterUserDelegate() = default;

    virtual bool supportsGentleReminders() const = 0;
    // Asked for an update found by a scheduled check; `immediateFocus` says
    // whether the launcher is the active application.
    virtual bool shouldShowScheduledUpdate(const UpdateRelease& update, bool immediateFocus) = 0;
    // Whether the updater shows the update in its own window after all.
    virtual void willShowUpdate(const UpdateRelease& update, bool shows, bool userInitiated) = 0;
    virtual void updateReceivedAttention(const UpdateRelease& update) = 0;
    virtual void willEndUpdateSession() = 0;

protected:
    UpdaterUserDelegate() = default;
    UpdaterUserDelegate(const UpdaterUserDelegate&) = default;
    UpdaterUserDelegate& operator=(const UpdaterUserDelegate&) = default;
};

} // namespace pallwick
