/*
 * Queues installs, updates and returns to a kept version, and runs them one at a time. m_jobs
 * holds the entries for waiting and running jobs, m_queue the slugs still waiting, and m_current
 * the job whose thread runs. runNext() builds a request from the current catalog and perform()
 * starts the thread, which posts its phases to advance() and its result to finishJob(). That
 * records the outcome, removes the entry and calls runNext() again. Cancelling a waiting job takes
 * effect at once, while a running one is asked to stop and ends through finishJob().
 */
#include "library/LibraryModel.h"

#include "base/CancellationError.h"
#include "base/HeldApps.h"
#include "install/InstallPipeline.h"
#include "library/LibraryModelThreads.h"
#include "library/Question.h"
#include "workspace/InstalledAppFinding.h"

namespace pallwick {

// Job queue

void LibraryModel::enqueue(const CatalogApp& app)
{
    if (m_jobs.contains(app.slug))
        return;
    // An app that is neither absent nor behind has nothing to install, so asking for it leaves the
    // model unchanged.
    const AppState::Kind kind = state(app).kind();
    if (kind != AppState::Kind::notInstalled && kind != AppState::Kind::updateAvailable)
        return;
    setFailure(app.slug, std::nullopt);
    // Must be in place before runNext(), which reads from this entry whether the job goes back.
    setJob(app.slug, AppJob { InstallPhase::waiting(), kind == AppState::Kind::updateAvailable });
    m_queue.push_back(app.slug);
    runNext();
}

void LibraryModel::updateAll()
{
    // updates() returns a list of its own, so the signals and job changes caused by enqueue() do
    // not disturb this loop.
    for (const CatalogApp& app : updates()) {
        if (!m_jobs.contains(app.slug))
            enqueue(app);
    }
}

void LibraryModel::goBack(const CatalogApp& app)
{
    if (m_jobs.contains(app.slug) || !previousVersion(app))
        return;
    setFailure(app.slug, std::nullopt);
    setJob(app.slug, AppJob { InstallPhase::waiting(), true, true });
    m_queue.push_back(app.slug);
    runNext();
}

void LibraryModel::hold(const CatalogApp& app)
{
    if (!app.bundleID || !m_dependencies.heldApps || !state(app).installed())
        return;
    m_dependencies.heldApps->setHeld(*app.bundleID, true);
    // Read back from the store instead of adding to m_held, so changes made there by another
    // process show up as well.
    setHeld(m_dependencies.heldApps->identifiers());
}

void LibraryModel::allowUpdates(const CatalogApp& app)
{
    // Unlike hold(), this does not ask for an installed copy, so the hold on an app that has since
    // been removed can still be lifted.
    if (!app.bundleID || !m_dependencies.heldApps)
        return;
    m_dependencies.heldApps->setHeld(*app.bundleID, false);
    setHeld(m_dependencies.heldApps->identifiers());
}

void LibraryModel::runNext()
{
    // Goes round again only for skipped jobs; perform() fills m_current, which ends the loop.
    while (!m_current && !m_queue.empty()) {
        const QString slug = m_queue.front();
        m_queue.pop_front();
        const CatalogApp* entry = app(slug);
        const auto job = m_jobs.find(slug);
        const bool goingBack = job != m_jobs.end() && job->second.isGoingBack;
        // Going back needs no download, only the copies of this moment.
        const std::optional<QString> previous = entry && goingBack ? previousVersion(*entry) : std::nullopt;
        const bool downloadable = entry && entry->download && !entry->hasBrokenPin();
        // What a job needs depends on its direction: going back needs a kept version, even when
        // the entry has no download, while an install or update needs a download whose pin is not
        // broken. Both need a bundle identifier.
        if (!entry || !entry->bundleID || entry->bundleID->isEmpty() || (goingBack ? !previous : !downloadable)) {
            // The entry goes before the signal, so a slot may queue the same app again without
            // being turned away as a duplicate.
            setJob(slug, std::nullopt);
            emit jobEnded(slug, Outcome::skipped);
            continue;
        }
        // Built now, not when queued: the catalog and the copies of this moment.
        const InstallRequest request {
            .name = entry->name,
            .bundleID = *entry->bundleID,
            .download = entry->download.value_or(QUrl()),
            .expectedSize = goingBack ? std::nullopt : entry->size,
            .replacing = state(*entry).installed(),
            .version = goingBack ? previous : entry->version,
            .sha256 = goingBack ? std::nullopt : entry->archiveSha256(),
            .icon = entry->icon,
        };
        perform(*entry, request, goingBack);
    }
}

void LibraryModel::perform(const CatalogApp& app, const InstallRequest& request, bool goingBack)
{
    m_current = std::make_unique<RunningJob>(RunningJob { app, request, {} });
    const InstallPipeline& pipeline = m_dependencies.pipeline;
    // The thread gets its own copies of the request and slug, because the references passed in do
    // not outlive the caller's loop step. The model pointer stays valid since the destructor joins
    // this thread.
    m_current->thread = std::jthread([this, &pipeline, request, goingBack, slug = app.slug](std::stop_token stop) {
        std::filesystem::path placed;
        std::exception_ptr error;
        try {
            // The pipeline reports from the worker thread; posting moves the change to the main
            // thread, where m_jobs may be touched.
            const auto report = [this, slug](const InstallPhase& phase) {
                m_mailbox.post([this, slug, phase] { advance(slug, phase); });
            };
            if (goingBack)
                placed = pipeline.goBack(
                    request, report,
                    [this, name = request.name, version = request.version.value_or(QString())] {
                        return askFromWorker(Question::quitToGoBack(name, version));
                    },
                    stop);
            else
                placed = pipeline.run(
                    request, report,
                    [this, name = request.name] { return askFromWorker(Question::quitToUpdate(name)); }, stop);
        } catch (...) {
            error = std::current_exception();
        }
        // Queued behind every report of this job, so none arrives after it.
        m_mailbox.post([this, placed, error] { finishJob(placed, error); });
    });
}

void LibraryModel::finishJob(std::filesystem::path placed, std::exception_ptr error)
{
    // Moved out first, so m_current is empty and the next job can start from here on. The local
    // pointer keeps the finished job alive to the end of the function, which slug, a reference
    // into it, relies on.
    const std::unique_ptr<RunningJob> job = std::move(m_current);
    job->thread.join();
    const QString& slug = job->app.slug;

    Outcome outcome = Outcome::succeeded;
    if (!error) {
        const QString& bundleID = job->request.bundleID;
        // What the finder sees on disk is preferred; if it finds nothing, the entry is put
        // together from the placed path and the requested version.
        std::optional<InstalledApp> copy = m_dependencies.finder.find(bundleID);
        if (!copy)
            copy = InstalledApp { placed, bundleID, job->request.version };
        InstalledMap installed = m_installed;
        installed.insert_or_assign(bundleID, *copy);
        setInstalled(std::move(installed));
        refreshKept();
    } else {
        outcome = endFailed(slug, error, InstallError::copyFailed);
    }
    setJob(slug, std::nullopt);
    emit jobEnded(slug, outcome);

    // After cancelAll() the queue is empty, so this starts nothing before the callbacks below
    // unless a job has been queued since.
    runNext();
    for (const std::function<void()>& done : std::exchange(m_whenJobEnds, {})) {
        if (done)
            done();
    }
}

LibraryModel::Outcome LibraryModel::endFailed(const QString& slug, std::exception_ptr error, InstallError otherwise)
{
    // The error must not be null, as rethrowing a null pointer is undefined; both callers check it
    // first. A refusal and a cancellation return early, so neither leaves a failure on the card.
    try {
        std::rethrow_exception(error);
    } catch (const InstallError& failure) {
        if (failure == InstallError::declined)
            return Outcome::declined;
        setFailure(slug, failure);
    } catch (const CancellationError&) {
        return Outcome::cancelled;
    } catch (...) {
        // Everything below the model reports InstallError; anything else
        // still gets a sentence.
        setFailure(slug, otherwise);
    }
    return Outcome::failed;
}

void LibraryModel::advance(const QString& slug, const InstallPhase& phase)
{
    const auto found = m_jobs.find(slug);
    // Late reports of a job that has ended are dropped.
    if (found == m_jobs.end())
        return;
    // Reports may arrive late; a job never moves backwards.
    setJob(slug, AppJob::advanced(found->second, phase));
}

void LibraryModel::cancel(const CatalogApp& app)
{
    const auto found = m_jobs.find(app.slug);
    if (found == m_jobs.end() || !found->second.isCancellable())
        return;
    // Does nothing for the running job, whose slug left the queue when it started.
    std::erase(m_queue, app.slug);
    if (m_current && m_current->app.slug == app.slug) {
        // The entry goes when the job has stopped; the next one then starts.
        m_current->thread.request_stop();
        return;
    }
    // A waiting job has no thread to wait for, so its end is announced here and not by
    // finishJob().
    setJob(app.slug, std::nullopt);
    emit jobEnded(app.slug, Outcome::cancelled);
}

void LibraryModel::cancelAll(std::function<void()> done)
{
    const std::deque<QString> dropped = std::exchange(m_queue, {});
    // The dropped jobs leave in one step, giving one jobsChanged instead of one per job. The
    // jobEnded signals follow once the map is final.
    JobMap jobs = m_jobs;
    for (const QString& slug : dropped)
        jobs.erase(slug);
    setJobs(std::move(jobs));
    for (const QString& slug : dropped)
        emit jobEnded(slug, Outcome::cancelled);

    if (!m_current) {
        if (done)
            done();
        return;
    }
    const auto found = m_jobs.find(m_current->app.slug);
    if (found == m_jobs.end() || found->second.isCancellable())
        m_current->thread.request_stop();
    // Otherwise it is waiting for an answer or placing the app: let it finish.
    m_whenJobEnds.push_back(std::move(done));
}

std::optional<QString> LibraryModel::runningJob() const
{
    if (!m_current)
        return std::nullopt;
    return m_current->app.slug;
}

void LibraryModel::dismissFailure(const CatalogApp& app)
{
    setFailure(app.slug, std::nullopt);
}

} // namespace pallwick
