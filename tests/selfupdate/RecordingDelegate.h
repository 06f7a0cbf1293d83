#pragma once

// What the updater tells the program about the updates it finds.

#include "selfupdate/UpdateRelease.h"
#include "selfupdate/UpdaterUserDelegate.h"

#include <string>
#include <vector>

namespace pallwick::test {

// Every callback, in order, with what it was told.
class RecordingDelegate final : public UpdaterUserDelegate {
public:
    bool reminders = true;
    std::vector<std::string> calls;

    bool supportsGentleReminders() const override { return reminders; }
    bool shouldShowScheduledUpdate(const UpdateRelease&, bool immediateFocus) override
    {
        calls.push_back(immediateFocus ? "shouldShow(focus)" : "shouldShow(background)");
        return immediateFocus;
    }
    void willShowUpdate(const UpdateRelease& update, bool shows, bool userInitiated) override
    {
        calls.push_back(std::string("willShow(") + update.version.toStdString() + (shows ? ",shows" : ",quiet")
            + (userInitiated ? ",user)" : ",scheduled)"));
    }
    void updateReceivedAttention(const UpdateRelease&) override { calls.push_back("attention"); }
    void willEndUpdateSession() override { calls.push_back("end"); }
};

} // namespace pallwick::test
