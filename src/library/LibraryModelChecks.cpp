/*
 * Runs catalog checks one at a time, and the schedule that repeats them while a surface is open. A
 * check fetches on its own thread and posts the result to finishCheck(), which updates the list,
 * rescans the installed copies and then runs the waiting callbacks. The schedule is a chain: a
 * scheduled check sets the alarm when it ends, and the alarm's ring starts the next one. Its
 * number ties callbacks to the schedule that made them.
 */
#include "library/LibraryModel.h"

#include "base/HeldApps.h"
#include "install/KeptCopies.h"
#include "workspace/InstalledAppFinding.h"

namespace pallwick {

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
        // An exception leaving a thread's function would end the program, so it travels to the
        // main thread as a pointer, null on success.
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
        // A failed check keeps the list already shown; the cached one only fills an empty list.
        if (m_apps.empty() && cached)
            setApps(cached->catalog.macApps(m_dependencies.ownBundleID));
        std::optional<QDateTime> listFrom;
        // The date tells how old the shown list is, so without a list there is none. A check that
        // succeeded at 10:00 wins over the cache's date when the one at 10:05 fails.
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
    // Cleared before the signal below, so that a slot starting a scheduled check does not have its
    // ownership wiped afterwards.
    m_checkOwner = 0;
    setChecking(false);
    // The list is emptied before the callbacks run, so one that starts another check adds to a new
    // list and not to the one being walked.
    for (const std::function<void()>& done : std::exchange(m_whenCheckEnds, {})) {
        if (done)
            done();
    }
}

void LibraryModel::opened(Surface surface)
{
    const bool wasEmpty = m_openSurfaces.empty();
    m_openSurfaces.insert(surface);
    // A second surface joins the schedule already running, without an extra check.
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
    // Numbers count up and are not reused. Closing and reopening takes m_schedule from 1 to 0 to
    // 2, so a callback still holding 1 no longer matches and sets no alarm.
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
    // Zeroed only after the comparison above, which needs the number.
    m_schedule = 0;
    m_alarm->clear();
}

void LibraryModel::scheduledCheck(quint64 schedule)
{
    // Only a check started by this call belongs to the schedule, so stopSchedule() leaves one that
    // was already running alone. In that case check() calls back at once, and the alarm is set for
    // a full interval from now.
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
    // Built from empty rather than edited, so copies that have disappeared and apps no longer
    // listed drop out.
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
    refreshKept();
}

void LibraryModel::refreshKept()
{
    VersionMap versions;
    if (m_dependencies.kept) {
        for (const auto& [bundleID, copy] : m_installed) {
            if (std::optional<QString> version = m_dependencies.kept->version(bundleID))
                versions.insert_or_assign(bundleID, std::move(*version));
        }
    }
    setPreviousVersions(std::move(versions));
    // Another process (the command line) may have changed them.
    setHeld(m_dependencies.heldApps ? m_dependencies.heldApps->identifiers() : IdentifierSet {});
}

} // namespace pallwick
