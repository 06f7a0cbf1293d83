/*
 * Opens and uninstalls apps on threads that run beside the job queue. Both start from the copy
 * state() reports as installed, clear the app's earlier failure and give runBeside() two
 * functions: the slow work for the new thread, and a closing step for the main thread. The closing
 * step records the result and then emits the signal that the action has ended.
 */
#include "library/LibraryModel.h"

#include "base/HeldApps.h"
#include "install/Uninstaller.h"
#include "library/Question.h"
#include "workspace/Workspace.h"

namespace pallwick {

// Opening and uninstalling, on threads beside the job queue

void LibraryModel::open(const CatalogApp& app)
{
    const std::optional<InstalledApp> copy = state(app).installed();
    if (!copy)
        return;
    setFailure(app.slug, std::nullopt);
    // The thread gets this reference and a copy of the URL, so the work does not read the model's
    // fields off the main thread.
    const Workspace& workspace = m_dependencies.workspace;
    runBeside([&workspace, url = copy->url] { workspace.open(url); },
        [this, slug = app.slug](std::exception_ptr error) {
            if (error)
                setFailure(slug, InstallError(InstallError::couldNotLaunch));
            emit openEnded(slug, error ? Outcome::failed : Outcome::succeeded);
        });
}

void LibraryModel::uninstall(const CatalogApp& app)
{
    const std::optional<InstalledApp> copy = state(app).installed();
    if (!copy)
        return;
    // Not while it is being installed or updated.
    if (m_jobs.contains(app.slug))
        return;
    setFailure(app.slug, std::nullopt);
    const Uninstaller& uninstaller = m_dependencies.uninstaller;
    runBeside(
        [this, &uninstaller, copy = *copy, name = app.name] {
            // The question blocks this thread until the main thread answers. The name it refers to
            // is the copy held by the outer function, which lives as long as the work.
            uninstaller.uninstall(copy,
                [this, &name](bool running) { return askFromWorker(Question::moveToBin(name, running)); });
        },
        [this, slug = app.slug, bundleID = copy->bundleID](std::exception_ptr error) {
            Outcome outcome = Outcome::succeeded;
            if (!error) {
                SlugSet expanded = m_expanded;
                expanded.erase(slug);
                setExpanded(std::move(expanded));
                // A later install starts out allowing updates again.
                if (m_dependencies.heldApps)
                    m_dependencies.heldApps->setHeld(bundleID, false);
            } else {
                outcome = endFailed(slug, error, InstallError::couldNotTrash);
            }
            // Runs after a failure too, so the list follows what is on disk. It comes after the
            // hold is lifted because it also reads the held set again.
            refreshInstalled();
            emit uninstallEnded(slug, outcome);
        });
}

void LibraryModel::runBeside(std::function<void()> work, std::function<void(std::exception_ptr)> finished)
{
    const quint64 id = ++m_besides;
    // The posted closing step is queued for the main thread, which is busy here, so the entry is
    // in the map before anything looks for it.
    m_besideThreads.emplace(
        id, std::jthread([this, id, work = std::move(work), finished = std::move(finished)] {
            std::exception_ptr error;
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            m_mailbox.post([this, id, error, finished] {
                // The thread is taken out and joined before finished() runs, so its slots find no
                // trace of it and may start other work. Posting was its last step, so the join is
                // short.
                if (auto node = m_besideThreads.extract(id); !node.empty())
                    node.mapped().join();
                finished(error);
            });
        }));
}

} // namespace pallwick
