#include "install/Uninstaller.h"

#include "install/FileSystem.h"
#include "install/InstallError.h"
#include "install/KeptCopies.h"
#include "workspace/RunningApps.h"

#include <utility>

namespace pallwick {

Uninstaller::Uninstaller(
    FileSystem& files, const RunningApps& running, std::chrono::milliseconds quitTimeout, KeptCopies* kept,
    Forget forget)
    : m_files(files)
    , m_running(running)
    , m_quitTimeout(quitTimeout)
    , m_kept(kept)
    , m_forget(std::move(forget))
{
}

void Uninstaller::uninstall(const InstalledApp& app, const std::function<bool(bool running)>& confirm) const
{
    // Asked before the question, so the question can say the app quits first;
    // nothing is asked to quit before the user agrees.
    const bool running = m_running.isRunning(app.bundleID);

    bool agreed = false;
    try {
        agreed = confirm && confirm(running);
    } catch (...) {
        // Nobody could be asked: the same as a no.
    }
    if (!agreed)
        throw InstallError(InstallError::declined);

    if (running && !m_running.quit(app.bundleID, m_quitTimeout))
        throw InstallError(InstallError::didNotQuit);

    try {
        m_files.trash(app.url);
    } catch (...) {
        throw InstallError(InstallError::couldNotTrash);
    }
    if (m_kept)
        m_kept->drop(app.bundleID);
    if (m_forget)
        m_forget(app);
}

} // namespace pallwick
