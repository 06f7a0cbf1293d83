#pragma once

#include "catalog/InstalledApp.h"

#include <chrono>
#include <functional>

namespace pallwick {

class FileSystem;
class KeptCopies;
class RunningApps;

// Takes one installed copy away: asks, quits it when it runs, moves the
// bundle to the user's Bin. Nothing else is removed, so the app's settings
// stay and the bundle can be taken back out of the Bin. Keeps no state
// between calls; the collaborators must outlive it.
class Uninstaller {
public:
    // Tells the desktop that a copy went to the Bin, so that its entry and
    // icon go with it.
    using Forget = std::function<void(const InstalledApp& app)>;

    // `kept`, when given, loses the app's kept copy with the app.
    Uninstaller(FileSystem& files, const RunningApps& running, std::chrono::milliseconds quitTimeout,
        KeptCopies* kept = nullptr, Forget forget = {});

    // `confirm` is called exactly once, with whether the app runs now, and
    // answers whether to go ahead. Throws InstallError: declined (the answer
    // was no, or no answer could be had), didNotQuit (an instance still ran
    // at the time-out; the bundle is untouched), couldNotTrash.
    void uninstall(const InstalledApp& app, const std::function<bool(bool running)>& confirm) const;

private:
    FileSystem& m_files;
    const RunningApps& m_running;
    std::chrono::milliseconds m_quitTimeout;
    KeptCopies* m_kept;
    Forget m_forget;
};

} // namespace pallwick
