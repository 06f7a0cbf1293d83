#pragma once

#include "base/Alarm.h"
#include "base/Mailbox.h"
#include "catalog/AppState.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSource.h"
#include "catalog/InstalledApp.h"
#include "catalog/URLPolicy.h"
#include "install/InstallError.h"
#include "install/InstallRequest.h"
#include "library/AppJob.h"
#include "library/CatalogProblem.h"
#include "library/Confirming.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace pallwick {

class HeldApps;
class InstallPipeline;
class InstalledAppFinding;
class KeptCopies;
class Uninstaller;
class Workspace;

// The one model of the program: the catalog entries shown, the installed
// copies found, the catalog checks and their schedule, and the queue of
// installs and updates with their failures. Lives on the main thread and is
// only ever touched there; catalog fetches, jobs, opening and uninstalling
// run on threads of their own and hand their results back through queued
// calls. Every observed property notifies only when its value really changes.
class LibraryModel final : public QObject {
    Q_OBJECT

public:
    using Apps = std::vector<CatalogApp>;
    // By bundle identifier, as the catalog writes it.
    using InstalledMap = std::map<QString, InstalledApp>;
    // By slug.
    using JobMap = std::map<QString, AppJob>;
    using FailureMap = std::map<QString, InstallError>;
    using SlugSet = std::set<QString>;
    // By bundle identifier: the version of the kept copy of the version before.
    using VersionMap = std::map<QString, QString>;
    // Bundle identifiers.
    using IdentifierSet = std::set<QString>;

private:
    Q_PROPERTY(Apps apps READ apps NOTIFY appsChanged)
    Q_PROPERTY(InstalledMap installed READ installed NOTIFY installedChanged)
    Q_PROPERTY(JobMap jobs READ jobs NOTIFY jobsChanged)
    Q_PROPERTY(FailureMap failures READ failures NOTIFY failuresChanged)
    Q_PROPERTY(std::optional<pallwick::CatalogProblem> catalogProblem READ catalogProblem NOTIFY
            catalogProblemChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(std::optional<QDateTime> lastChecked READ lastChecked NOTIFY lastCheckedChanged)
    Q_PROPERTY(SlugSet expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(VersionMap previousVersions READ previousVersions NOTIFY previousVersionsChanged)
    Q_PROPERTY(IdentifierSet held READ held NOTIFY heldChanged)

public:
    // Which surfaces show the model.
    enum class Surface { window, panel };
    Q_ENUM(Surface)

    // How a job, an open or an uninstall ended.
    enum class Outcome {
        succeeded,
        failed, // recorded in failures
        declined, // the user said no; nothing recorded
        cancelled, // nothing recorded
        skipped, // a queued job whose catalog entry could no longer be installed
    };
    Q_ENUM(Outcome)

    // Every collaborator and setting; built once by the composition root,
    // which keeps the referenced objects alive for longer than the model.
    struct Dependencies {
        const CatalogSource& catalog;
        const InstalledAppFinding& finder;
        const InstallPipeline& pipeline;
        const Uninstaller& uninstaller;
        const Workspace& workspace;
        URLPolicy policy;
        QString systemVersion;
        // The launcher's own entry is left out of the list.
        std::optional<QString> ownBundleID;
        // Callable from any thread; the model reads the time only through it.
        std::function<QDateTime()> now;
        std::chrono::milliseconds checkInterval { std::chrono::seconds(300) };
        // Makes the alarm the check schedule sleeps on; unset, one on the
        // clock that counts the machine's sleep.
        std::function<std::unique_ptr<Alarm>()> makeAlarm = {};
        // The copies updates kept; unset, there is nothing to go back to.
        const KeptCopies* kept = nullptr;
        // The apps kept at their version; unset, none is.
        HeldApps* heldApps = nullptr;
    };

    explicit LibraryModel(Dependencies dependencies, QObject* parent = nullptr);
    // Waits for the threads still running: a fetch or a job that can still be
    // cancelled is cancelled first; open questions count as answered no.
    ~LibraryModel() override;

    const Dependencies& dependencies() const { return m_dependencies; }

    // Held weakly; without one every question is answered no.
    void setConfirmer(std::weak_ptr<Confirming> confirmer) { m_confirmer = std::move(confirmer); }

    // Observed state.
    const Apps& apps() const { return m_apps; }
    const InstalledMap& installed() const { return m_installed; }
    const JobMap& jobs() const { return m_jobs; }
    const FailureMap& failures() const { return m_failures; }
    const std::optional<CatalogProblem>& catalogProblem() const { return m_catalogProblem; }
    bool isChecking() const { return m_isChecking; }
    const std::optional<QDateTime>& lastChecked() const { return m_lastChecked; }
    const SlugSet& expanded() const { return m_expanded; }
    const VersionMap& previousVersions() const { return m_previousVersions; }
    const IdentifierSet& held() const { return m_held; }
    // Written by the app cards.
    void setExpanded(SlugSet expanded);
    void toggleExpanded(const QString& slug);

    // Catalog checks.
    // Called once at launch, after the start-up sweep: the cached list when
    // none is shown yet, then a scan for installed copies.
    void start();
    // One check; `done` is called on the main thread when it has finished. A
    // check asked for while one runs is dropped (and `done` called at once).
    void check(std::function<void()> done = {});
    void checkNow() { check(); }
    // Surfaces becoming visible and hidden: the schedule runs while any is.
    void opened(Surface surface);
    void closed(Surface surface);
    void refreshInstalled();

    // Derived views.
    AppState state(const CatalogApp& app) const;
    // The entries with an update ready, in catalog order; held apps are left out.
    std::vector<CatalogApp> updates() const;
    // The version of the app's kept copy, when one is kept and the app is installed.
    std::optional<QString> previousVersion(const CatalogApp& app) const;
    // Whether the user keeps the app at its version.
    bool isHeld(const CatalogApp& app) const;
    // The entries with an installed copy (installed or updateAvailable).
    std::vector<std::pair<CatalogApp, InstalledApp>> installedApps() const;
    QString statusLine(bool includingUpdates) const;
    // The app's page when the URL policy allows it as a link.
    std::optional<QUrl> page(const CatalogApp& app) const;
    // The entry of `apps` with this slug.
    const CatalogApp* app(const QString& slug) const;

    // The job queue.
    void enqueue(const CatalogApp& app);
    void updateAll();
    // Puts the kept copy of the version before back, as a job in the queue.
    void goBack(const CatalogApp& app);
    // Keeps an installed app out of Update All and the update counts, or lets
    // it back in. An update asked for that app alone still runs.
    void hold(const CatalogApp& app);
    void allowUpdates(const CatalogApp& app);
    void cancel(const CatalogApp& app);
    // Drops the waiting jobs, cancels the running one while it can still be
    // cancelled, and calls `done` on the main thread once it has ended.
    void cancelAll(std::function<void()> done);
    void dismissFailure(const CatalogApp& app);
    void open(const CatalogApp& app);
    void uninstall(const CatalogApp& app);

    // Whether a job runs now (waiting jobs alone do not count).
    bool hasRunningJob() const { return m_current != nullptr; }
    // The slug of the job that runs now.
    std::optional<QString> runningJob() const;
    // Whether the check schedule is active.
    bool isScheduled() const { return m_schedule != 0; }

signals:
    void appsChanged();
    void installedChanged();
    void jobsChanged();
    void failuresChanged();
    void catalogProblemChanged();
    void isCheckingChanged();
    void lastCheckedChanged();
    void expandedChanged();
    void previousVersionsChanged();
    void heldChanged();

    // After the job's result is recorded, before the next job starts.
    void jobEnded(const QString& slug, pallwick::LibraryModel::Outcome outcome);
    void openEnded(const QString& slug, pallwick::LibraryModel::Outcome outcome);
    void uninstallEnded(const QString& slug, pallwick::LibraryModel::Outcome outcome);

private:
    struct PendingAnswer;
    struct Handoff;
    struct RunningJob;

    void setApps(Apps apps);
    void setInstalled(InstalledMap installed);
    void setJobs(JobMap jobs);
    void setFailures(FailureMap failures);
    void setCatalogProblem(std::optional<CatalogProblem> problem);
    void setChecking(bool checking);
    void setLastChecked(std::optional<QDateTime> date);
    void setPreviousVersions(VersionMap versions);
    void setHeld(IdentifierSet held);
    void refreshKept();
    void setJob(const QString& slug, std::optional<AppJob> job);
    void setFailure(const QString& slug, std::optional<InstallError> failure);
    // The outcome of a job or an uninstall that threw `error`, recording its
    // failure for the card; `otherwise` stands for an error of no known kind.
    Outcome endFailed(const QString& slug, std::exception_ptr error, InstallError otherwise);

    void finishCheck(std::optional<Catalog> catalog, std::exception_ptr error);
    void startSchedule();
    void stopSchedule();
    void scheduledCheck(quint64 schedule);

    void runNext();
    void perform(const CatalogApp& app, const InstallRequest& request, bool goingBack);
    void finishJob(std::filesystem::path placed, std::exception_ptr error);
    void advance(const QString& slug, const InstallPhase& phase);
    void ask(const Question& question, const std::shared_ptr<PendingAnswer>& pending);

    // Runs `work` on a thread of its own beside any job; `finished` gets its
    // error (null on success) on the main thread.
    void runBeside(std::function<void()> work, std::function<void(std::exception_ptr)> finished);
    // Blocks the calling worker thread until the main thread has the answer.
    bool askFromWorker(const Question& question);

    Dependencies m_dependencies;
    // Results of worker threads come back through it.
    Mailbox m_mailbox;
    std::weak_ptr<Confirming> m_confirmer;
    std::unique_ptr<Alarm> m_alarm;
    std::shared_ptr<Handoff> m_handoff;

    Apps m_apps;
    InstalledMap m_installed;
    JobMap m_jobs;
    FailureMap m_failures;
    std::optional<CatalogProblem> m_catalogProblem;
    bool m_isChecking = false;
    std::optional<QDateTime> m_lastChecked;
    SlugSet m_expanded;
    VersionMap m_previousVersions;
    IdentifierSet m_held;

    std::deque<QString> m_queue;
    std::unique_ptr<RunningJob> m_current;
    std::vector<std::function<void()>> m_whenJobEnds;

    // 0 when no schedule runs; otherwise the running schedule's number.
    quint64 m_schedule = 0;
    quint64 m_schedules = 0;
    std::set<Surface> m_openSurfaces;
    // The schedule whose check is in flight (0: a check of someone else).
    quint64 m_checkOwner = 0;
    std::vector<std::function<void()>> m_whenCheckEnds;
    std::jthread m_fetch;

    quint64 m_besides = 0;
    std::map<quint64, std::jthread> m_besideThreads;
};

} // namespace pallwick
