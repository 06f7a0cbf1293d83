/*
 * Sets the model up, takes it down, and holds the setters through which its observed fields
 * change. A setter passes its new value to one helper that compares, stores and then emits, so a
 * slot reading the model back sees the new value. Changes to a single job or failure copy the
 * whole map, alter one entry and take the same path.
 */
#include "library/LibraryModel.h"

#include "base/BootClockAlarm.h"
#include "library/LibraryModelThreads.h"

namespace pallwick {

LibraryModel::LibraryModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_handoff(std::make_shared<Handoff>())
{
    m_alarm = m_dependencies.makeAlarm ? m_dependencies.makeAlarm() : std::make_unique<BootClockAlarm>();
    // A ring that arrives after the schedule has stopped finds 0 here and starts no check.
    connect(m_alarm.get(), &Alarm::rang, this, [this] {
        if (m_schedule != 0)
            scheduledCheck(m_schedule);
    });
}

LibraryModel::~LibraryModel()
{
    // Must come before the joins: a worker waiting for an answer needs the main thread, which is
    // about to block in join(). Closing first lets open questions end as no.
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
    // These threads get no stop token, so an open or uninstall under way runs to its end before
    // the model goes.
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
    // The new value is compared with the stored one, so a setter has to work on a copy. Changing
    // the field in place first would make both equal and the signal would be lost.
    if (value == field)
        return;
    field = std::move(value);
    emit(model->*changed)();
}

// A copy of a per-app map with the slug's entry set, or removed when absent.
template<typename Map, typename Value>
Map withEntry(Map map, const QString& slug, std::optional<Value> value)
{
    // The map is this function's own copy; the model's field stays as it was until the setter has
    // compared the two.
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

void LibraryModel::setPreviousVersions(VersionMap versions)
{
    assignAndNotify(this, m_previousVersions, std::move(versions), &LibraryModel::previousVersionsChanged);
}

void LibraryModel::setHeld(IdentifierSet held)
{
    assignAndNotify(this, m_held, std::move(held), &LibraryModel::heldChanged);
}

void LibraryModel::toggleExpanded(const QString& slug)
{
    SlugSet expanded = m_expanded;
    // erase() returns how many entries it removed: 0 means the slug was not expanded and is added
    // now, 1 means it was and is now collapsed.
    if (!expanded.erase(slug))
        expanded.insert(slug);
    setExpanded(std::move(expanded));
}

void LibraryModel::setJob(const QString& slug, std::optional<AppJob> job)
{
    // An absent job removes the entry. Removing one that is not there gives an equal map, so
    // nothing is emitted.
    setJobs(withEntry(m_jobs, slug, std::move(job)));
}

void LibraryModel::setFailure(const QString& slug, std::optional<InstallError> failure)
{
    setFailures(withEntry(m_failures, slug, std::move(failure)));
}

} // namespace pallwick
