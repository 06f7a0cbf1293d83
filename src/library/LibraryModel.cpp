#include "library/LibraryModel.h"

#include "base/BootClockAlarm.h"
#include "base/CancellationError.h"
#include "install/InstallPipeline.h"
#include "install/Uninstaller.h"
#include "workspace/InstalledAppFinding.h"
#include "workspace/Workspace.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>

namespace pallwick {

// One answer a worker thread waits for. Answered at most once, from the main
// thread or by the model going away; dropped unanswered it breaks its
// promise, which the waiting worker takes as a no.
struct LibraryModel::PendingAnswer {
    std::promise<bool> promise;
    std::atomic<bool> answered { false };

    void answer(bool agreed)
    {
        if (!answered.exchange(true))
            promise.set_value(agreed);
    }
};

// What worker threads and the main thread share: whether the model is going
// away, and the answers workers wait for, so that the model's destructor can
// answer them and never wait on a worker that waits on the main thread.
struct LibraryModel::Handoff {
    std::mutex mutex;
    bool closing = false;
    std::vector<std::weak_ptr<PendingAnswer>> waiting;

    // False once the model is going away: the worker must not wait.
    bool enter(const std::shared_ptr<PendingAnswer>& pending)
    {
        std::lock_guard lock(mutex);
        if (closing)
            return false;
        std::erase_if(waiting, [](const std::weak_ptr<PendingAnswer>& entry) { return entry.expired(); });
        waiting.push_back(pending);
        return true;
    }

    void close()
    {
        std::lock_guard lock(mutex);
        closing = true;
        for (const std::weak_ptr<PendingAnswer>& entry : waiting) {
            if (std::shared_ptr<PendingAnswer> pending = entry.lock())
                pending->answer(false);
        }
        waiting.clear();
    }
};

struct LibraryModel::RunningJob {
    CatalogApp app;
    InstallRequest request;
    std::jthread thread;
};

LibraryModel::LibraryModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_handoff(std::make_shared<Handoff>())
{
    m_alarm = m_dependencies.makeAlarm ? m_dependencies.makeAlarm() : std::make_unique<BootClockAlarm>();
    connect(m_alarm.get(), &Alarm::rang, this, [this] {
        if (m_schedule != 0)
            scheduledCheck(m_schedule);
    });
}

LibraryModel::~LibraryModel()
{
    m_handoff->close();
    m_schedule = 0;
    m_alarm->clear();
    if (m_fetch.joinable()) {
        m_fetch.request_stop();
        m_fetch.join();
    }
    if (m_current) {
        m_current->thread.request_stop();
        m_current->thread.join();
    }
    for (auto& [id, thread] : m_besideThreads)
        thread.join();
    // What those threads posted back is dropped with this object.
}

// Observed state

namespace {

// Observed fields publish only real changes.
template<typename Value>
void assignAndNotify(LibraryModel* model, Value& field, Value value, void (LibraryModel::*changed)())
{
    if (value == field)
        return;
    field = std::move(value);
    emit(model->*changed)();
}

// A copy of a per-app map with the slug's entry set, or removed when absent.
template<typename Map, typename Value>
Map withEntry(Map map, const QString& slug, std::optional<Value> value)
{
    if (value)
        map.insert_or_assign(slug, std::move(*value));
    else
        map.erase(slug);
    return map;
}

} // namespace

void LibraryModel::setApps(Apps apps)
{
    assignAndNotify(this, m_apps, std::move(apps), &LibraryModel::appsChanged);
}

void LibraryModel::setInstalled(InstalledMap installed)
{
    assignAndNotify(this, m_installed, std::move(installed), &LibraryModel::installedChanged);
}

void LibraryModel::setJobs(JobMap jobs)
{
    assignAndNotify(this, m_jobs, std::move(jobs), &LibraryModel::jobsChanged);
}

void LibraryModel::setFailures(FailureMap failures)
{
    assignAndNotify(this, m_failures, std::move(failures), &LibraryModel::failuresChanged);
}

void LibraryModel::setCatalogProblem(std::optional<CatalogProblem> problem)
{
    assignAndNotify(this, m_catalogProblem, std::move(problem), &LibraryModel::catalogProblemChanged);
}

void LibraryModel::setChecking(bool checking)
{
    assignAndNotify(this, m_isChecking, std::move(checking), &LibraryModel::isCheckingChanged);
}

void LibraryModel::setLastChecked(std::optional<QDateTime> date)
{
    assignAndNotify(this, m_lastChecked, std::move(date), &LibraryModel::lastCheckedChanged);
}

void LibraryModel::setExpanded(SlugSet expanded)
{
    assignAndNotify(this, m_expanded, std::move(expanded), &LibraryModel::expandedChanged);
}

void LibraryModel::toggleExpanded(const QString& slug)
{
    SlugSet expanded = m_expanded;
    if (!expanded.erase(slug))
        expanded.insert(slug);
    setExpanded(std::move(expanded));
}

void LibraryModel::setJob(const QString& slug, std::optional<AppJob> job)
{
    setJobs(withEntry(m_jobs, slug, std::move(job)));
}

void LibraryModel::setFailure(const QString& slug, std::optional<InstallError> failure)
{
    setFailures(withEntry(m_failures, slug, std::move(failure)));
}

// Catalog checks

void LibraryModel::start()
{
    if (m_apps.empty()) {
        if (std::optional<CatalogSource::Cached> cached = m_dependencies.catalog.cached())
            setApps(cached->catalog.macApps(m_dependencies.ownBundleID));
    }
    refreshInstalled();
}

void LibraryModel::check(std::function<void()> done)
{
    if (m_isChecking) {
        if (done)
            done();
        return;
    }
    setChecking(true);
    m_whenCheckEnds.push_back(std::move(done));
    // The previous fetch thread has already handed its result back.
    if (m_fetch.joinable())
        m_fetch.join();
    const CatalogSource& source = m_dependencies.catalog;
    m_fetch = std::jthread([this, &source](std::stop_token stop) {
        std::optional<Catalog> catalog;
        std::exception_ptr error;
        try {
            catalog = source.fetch(stop);
        } catch (...) {
            error = std::current_exception();
        }
        m_mailbox.post([this, catalog, error] { finishCheck(catalog, error); });
    });
}

void LibraryModel::finishCheck(std::optional<Catalog> catalog, std::exception_ptr error)
{
    if (m_fetch.joinable())
        m_fetch.join();
    if (catalog) {
        setApps(catalog->macApps(m_dependencies.ownBundleID));
        setCatalogProblem(std::nullopt);
    } else {
        const std::optional<CatalogSource::Cached> cached = m_dependencies.catalog.cached();
        if (m_apps.empty() && cached)
            setApps(cached->catalog.macApps(m_dependencies.ownBundleID));
        std::optional<QDateTime> listFrom;
        if (!m_apps.empty()) {
            if (m_lastChecked)
                listFrom = m_lastChecked;
            else if (cached)
                listFrom = cached->date;
        }
        bool offline = false;
        try {
            std::rethrow_exception(InstallError::from(error, InstallError::downloadFailed));
        } catch (const InstallError& mapped) {
            offline = mapped == InstallError::offline;
        } catch (...) {
            // A cancellation: the list could not be had either.
        }
        setCatalogProblem(
            CatalogProblem { offline ? CatalogProblem::offline : CatalogProblem::unreachable, listFrom });
    }
    if (!m_catalogProblem)
        setLastChecked(m_dependencies.now());
    refreshInstalled();
    m_checkOwner = 0;
    setChecking(false);
    for (const std::function<void()>& done : std::exchange(m_whenCheckEnds, {})) {
        if (done)
            done();
    }
}

void LibraryModel::opened(Surface surface)
{
    const bool wasEmpty = m_openSurfaces.empty();
    m_openSurfaces.insert(surface);
    if (!wasEmpty)
        return;
    stopSchedule();
    startSchedule();
}

void LibraryModel::closed(Surface surface)
{
    m_openSurfaces.erase(surface);
    if (!m_openSurfaces.empty())
        return;
    stopSchedule();
}

void LibraryModel::startSchedule()
{
    m_schedule = ++m_schedules;
    scheduledCheck(m_schedule);
}

void LibraryModel::stopSchedule()
{
    if (m_schedule == 0)
        return;
    // A check this schedule started is cancelled with it; it then ends as a
    // failed check like any other.
    if (m_isChecking && m_checkOwner == m_schedule)
        m_fetch.request_stop();
    m_schedule = 0;
    m_alarm->clear();
}

void LibraryModel::scheduledCheck(quint64 schedule)
{
    const bool wasChecking = m_isChecking;
    check([this, schedule] {
        if (m_schedule == schedule)
            m_alarm->set(m_dependencies.checkInterval);
    });
    if (!wasChecking && m_isChecking)
        m_checkOwner = schedule;
}

void LibraryModel::refreshInstalled()
{
    InstalledMap installed;
    for (const CatalogApp& app : m_apps) {
        if (!app.bundleID || app.bundleID->isEmpty())
            continue;
        if (std::optional<InstalledApp> copy = m_dependencies.finder.find(*app.bundleID))
            installed.insert_or_assign(*app.bundleID, std::move(*copy));
        else
            installed.erase(*app.bundleID);
    }
    setInstalled(std::move(installed));
}

// Derived views

AppState LibraryModel::state(const CatalogApp& app) const
{
    std::optional<InstalledApp> copy;
    if (app.bundleID) {
        if (auto found = m_installed.find(*app.bundleID); found != m_installed.end())
            copy = found->second;
    }
    return AppState::resolve(app, copy, m_dependencies.systemVersion);
}

std::vector<CatalogApp> LibraryModel::updates() const
{
    std::vector<CatalogApp> result;
    for (const CatalogApp& app : m_apps) {
        if (state(app).kind() == AppState::Kind::updateAvailable)
            result.push_back(app);
    }
    return result;
}

std::vector<std::pair<CatalogApp, InstalledApp>> LibraryModel::installedApps() const
{
    std::vector<std::pair<CatalogApp, InstalledApp>> result;
    for (const CatalogApp& app : m_apps) {
        if (std::optional<InstalledApp> copy = state(app).installed())
            result.emplace_back(app, std::move(*copy));
    }
    return result;
}

QString LibraryModel::statusLine(bool includingUpdates) const
{
    if (m_apps.empty()) {
        if (m_isChecking)
            return tr("Checking for apps");
        if (m_catalogProblem && m_catalogProblem->kind == CatalogProblem::offline)
            return tr("Offline");
        return tr("No apps to show yet");
    }
    const int installed = int(installedApps().size());
    const int updates = int(this->updates().size());
    // Each count has its plural-aware text; one reads right in English without
    // a translation.
    const QString base = installed > 0 ? tr("%n installed", nullptr, installed) : tr("Nothing installed yet");
    if (updates == 0)
        return installed == 0 ? base : tr("%1, all up to date").arg(base);
    if (!includingUpdates)
        return base;
    //: %1 is what is installed, %2 how many updates are ready
    return tr("%1 \u00B7 %2").arg(base, updates == 1 ? tr("1 update ready") : tr("%n updates ready", nullptr, updates));
}

std::optional<QUrl> LibraryModel::page(const CatalogApp& app) const
{
    if (app.page && m_dependencies.policy.allowsLink(*app.page))
        return app.page;
    return std::nullopt;
}

const CatalogApp* LibraryModel::app(const QString& slug) const
{
    const auto found
        = std::find_if(m_apps.begin(), m_apps.end(), [&](const CatalogApp& app) { return app.slug == slug; });
    return found == m_apps.end() ? nullptr : &*found;
}

// Job queue

void LibraryModel::enqueue(const CatalogApp& app)
{
    if (m_jobs.contains(app.slug))
        return;
    const AppState::Kind kind = state(app).kind();
    if (kind != AppState::Kind::notInstalled && kind != AppState::Kind::updateAvailable)
        return;
    setFailure(app.slug, std::nullopt);
    setJob(app.slug, AppJob { InstallPhase::waiting(), kind == AppState::Kind::updateAvailable });
    m_queue.push_back(app.slug);
    runNext();
}

void LibraryModel::updateAll()
{
    for (const CatalogApp& app : updates()) {
        if (!m_jobs.contains(app.slug))
            enqueue(app);
    }
}

void LibraryModel::runNext()
{
    while (!m_current && !m_queue.empty()) {
        const QString slug = m_queue.front();
        m_queue.pop_front();
        const CatalogApp* entry = app(slug);
        if (!entry || !entry->bundleID || entry->bundleID->isEmpty() || !entry->download) {
            setJob(slug, std::nullopt);
            emit jobEnded(slug, Outcome::skipped);
            continue;
        }
        // Built now, not when queued: the catalog and the copies of this moment.
        const InstallRequest request {
            .name = entry->name,
            .bundleID = *entry->bundleID,
            .download = *entry->download,
            .expectedSize = entry->size,
            .replacing = state(*entry).installed(),
            .version = entry->version,
        };
        perform(*entry, request);
    }
}

void LibraryModel::perform(const CatalogApp& app, const InstallRequest& request)
{
    m_current = std::make_unique<RunningJob>(RunningJob { app, request, {} });
    const InstallPipeline& pipeline = m_dependencies.pipeline;
    m_current->thread = std::jthread([this, &pipeline, request, slug = app.slug](std::stop_token stop) {
        std::filesystem::path placed;
        std::exception_ptr error;
        try {
            placed = pipeline.run(
                request,
                [this, slug](const InstallPhase& phase) {
                    m_mailbox.post([this, slug, phase] { advance(slug, phase); });
                },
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
    const std::unique_ptr<RunningJob> job = std::move(m_current);
    job->thread.join();
    const QString& slug = job->app.slug;

    Outcome outcome = Outcome::succeeded;
    if (!error) {
        const QString& bundleID = job->request.bundleID;
        std::optional<InstalledApp> copy = m_dependencies.finder.find(bundleID);
        if (!copy)
            copy = InstalledApp { placed, bundleID, job->app.version };
        InstalledMap installed = m_installed;
        installed.insert_or_assign(bundleID, *copy);
        setInstalled(std::move(installed));
    } else {
        outcome = endFailed(slug, error, InstallError::copyFailed);
    }
    setJob(slug, std::nullopt);
    emit jobEnded(slug, outcome);

    runNext();
    for (const std::function<void()>& done : std::exchange(m_whenJobEnds, {})) {
        if (done)
            done();
    }
}

LibraryModel::Outcome LibraryModel::endFailed(const QString& slug, std::exception_ptr error, InstallError otherwise)
{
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
    std::erase(m_queue, app.slug);
    if (m_current && m_current->app.slug == app.slug) {
        // The entry goes when the job has stopped; the next one then starts.
        m_current->thread.request_stop();
        return;
    }
    setJob(app.slug, std::nullopt);
    emit jobEnded(app.slug, Outcome::cancelled);
}

void LibraryModel::cancelAll(std::function<void()> done)
{
    const std::deque<QString> dropped = std::exchange(m_queue, {});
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

void LibraryModel::open(const CatalogApp& app)
{
    const std::optional<InstalledApp> copy = state(app).installed();
    if (!copy)
        return;
    setFailure(app.slug, std::nullopt);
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
            uninstaller.uninstall(copy,
                [this, &name](bool running) { return askFromWorker(Question::moveToBin(name, running)); });
        },
        [this, slug = app.slug](std::exception_ptr error) {
            Outcome outcome = Outcome::succeeded;
            if (!error) {
                SlugSet expanded = m_expanded;
                expanded.erase(slug);
                setExpanded(std::move(expanded));
            } else {
                outcome = endFailed(slug, error, InstallError::couldNotTrash);
            }
            refreshInstalled();
            emit uninstallEnded(slug, outcome);
        });
}

void LibraryModel::runBeside(std::function<void()> work, std::function<void(std::exception_ptr)> finished)
{
    const quint64 id = ++m_besides;
    m_besideThreads.emplace(
        id, std::jthread([this, id, work = std::move(work), finished = std::move(finished)] {
            std::exception_ptr error;
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            m_mailbox.post([this, id, error, finished] {
                if (auto node = m_besideThreads.extract(id); !node.empty())
                    node.mapped().join();
                finished(error);
            });
        }));
}

// Questions from worker threads

bool LibraryModel::askFromWorker(const Question& question)
{
    auto pending = std::make_shared<PendingAnswer>();
    std::future<bool> answer = pending->promise.get_future();
    if (!m_handoff->enter(pending))
        return false;
    m_mailbox.post([this, question, pending] { ask(question, pending); });
    // Only the posted call and the confirmer hold the answer now: if both
    // drop it unanswered, the promise breaks and that counts as a no.
    pending.reset();
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return false;
    }
}

void LibraryModel::ask(const Question& question, const std::shared_ptr<PendingAnswer>& pending)
{
    const std::shared_ptr<Confirming> confirmer = m_confirmer.lock();
    if (!confirmer) {
        pending->answer(false);
        return;
    }
    confirmer->confirm(question, [pending](bool agreed) { pending->answer(agreed); });
}

} // namespace pallwick
