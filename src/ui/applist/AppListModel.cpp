/*
 * Keeps a list model of the apps, and a few header values beside it, in step with the library
 * model. Each row is a set of finished values worked out in advance; views read only these stored
 * rows. A library signal leads to a refresh, which works everything out anew, compares it with
 * what is stored and announces just the differences. Actions go the other way: a slug is looked up
 * and the app handed to the library, whose signals bring the outcome back. The stored slugs and
 * rows are parallel, so they must be changed together.
 */
#include "ui/applist/AppListModel.h"

#include "base/AppIdentity.h"
#include "base/Paths.h"
#include "base/ShownText.h"
#include "library/AppDetails.h"
#include "library/IconCache.h"
#include "library/JobRow.h"
#include "library/LibraryModel.h"
#include "library/StatusLine.h"
#include "workspace/BundleInfo.h"
#include "workspace/Workspace.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

namespace pallwick {

namespace {

QString problemName(const std::optional<CatalogProblem>& problem)
{
    if (!problem)
        return {};
    switch (problem->kind) {
    case CatalogProblem::offline:
        return QStringLiteral("offline"); // not user text
    case CatalogProblem::unreachable:
        return QStringLiteral("unreachable"); // not user text
    }
    // Only a kind without a case above gets here. Leaving out a default lets the compiler warn
    // when a new kind is added.
    return {};
}

// Whether `later` keeps the relative order of the slugs it shares with `earlier`,
// so that removing and inserting rows turns one into the other.
bool keepsOrder(const std::vector<QString>& earlier, const std::vector<QString>& later)
{
    const std::set<QString> inLater(later.begin(), later.end());
    const std::set<QString> inEarlier(earlier.begin(), earlier.end());
    std::vector<QString> kept;
    std::copy_if(earlier.begin(), earlier.end(), std::back_inserter(kept),
        [&](const QString& slug) { return inLater.contains(slug); });
    std::vector<QString> shared;
    std::copy_if(later.begin(), later.end(), std::back_inserter(shared),
        [&](const QString& slug) { return inEarlier.contains(slug); });
    // Both lists hold the shared slugs, each in its own order. From a b c to b x c both are b c,
    // so the order is kept; from a b c to c b they are b c and c b, so it is not.
    return kept == shared;
}

// Updates whose app has no job yet: with three updates, one of them already under way, this gives
// 2.
int pendingUpdates(const LibraryModel& library)
{
    const std::vector<CatalogApp> updates = library.updates();
    return int(std::count_if(updates.begin(), updates.end(),
        [&](const CatalogApp& app) { return !library.jobs().contains(app.slug); }));
}

// Worded against the library's clock at each change of the library. The list's
// time of day becomes a date only at midnight, and the scheduled checks bring
// a change every few minutes while the window is open.
QString noticeOf(const LibraryModel& library)
{
    const std::optional<CatalogProblem>& problem = library.catalogProblem();
    return problem ? problem->message(library.dependencies().now()) : QString();
}

// A set drops repeats, so a, b, a gives 2 against 3.
bool hasDuplicates(const std::vector<QString>& slugs)
{
    return std::set<QString>(slugs.begin(), slugs.end()).size() != slugs.size();
}

} // namespace

// The stored values are filled before any library signal is connected. The connection that empties
// m_copyHasIcon must stay ahead of those to refresh: Qt runs slots in the order they were
// connected, so the rows are then rebuilt without the old icon answers.
AppListModel::AppListModel(LibraryModel& library, IconCache* icons, QObject* parent)
    : QAbstractListModel(parent)
    , m_library(library)
    , m_icons(icons)
{
    // No insert signals are needed, as no view can be attached to a model still under
    // construction.
    for (const CatalogApp& app : m_library.apps()) {
        m_slugs.push_back(app.slug);
        m_rows.push_back(rowFor(app));
    }
    // The count follows Qt's own row signals, so code that adds or removes rows need not announce
    // it. Rows come and go one at a time, so one refresh may emit it several times.
    for (const auto changed : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        connect(this, changed, this, &AppListModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &AppListModel::countChanged);
    // These values are worked out just as in refreshHeader; a different rule here would make the
    // first refresh announce a change that never happened.
    m_statusLine = m_library.statusLine(m_library.updates().size() < 2);
    m_updateCount = int(m_library.updates().size());
    m_pendingUpdateCount = pendingUpdates(m_library);
    m_jobCount = int(m_library.jobs().size());
    m_isChecking = m_library.isChecking();
    m_catalogProblem = problemName(m_library.catalogProblem());
    m_catalogNotice = noticeOf(m_library);

    // A copy replaced in place may bring another icon.
    connect(&m_library, &LibraryModel::installedChanged, this, [this] { m_copyHasIcon.clear(); });
    // Every change of the library model is a change of one of these.
    for (auto changed : { &LibraryModel::appsChanged, &LibraryModel::installedChanged,
             &LibraryModel::jobsChanged, &LibraryModel::failuresChanged, &LibraryModel::expandedChanged,
             &LibraryModel::isCheckingChanged, &LibraryModel::catalogProblemChanged,
             &LibraryModel::previousVersionsChanged, &LibraryModel::heldChanged })
        connect(&m_library, changed, this, &AppListModel::refresh);
    // An arriving icon can alter rows but none of the header values, so only the rows are
    // refreshed.
    if (m_icons)
        connect(m_icons, &IconCache::arrivalsChanged, this, &AppListModel::refreshRows);
}

int AppListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AppListModel::data(const QModelIndex& index, int role) const
{
    // The subscripts below are unchecked, so an index with a stale row or a foreign model has to
    // stop here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole)
        role = NameRole;
    // The bounds name the first and last role. A role added after PreviousVersionRole stays
    // unreadable until the upper bound is moved.
    if (role < SlugRole || role > PreviousVersionRole)
        return {};
    return m_rows[std::size_t(index.row())][std::size_t(role - SlugRole)];
}

QHash<int, QByteArray> AppListModel::roleNames() const
{
    // QML delegates bind to these names, so renaming one breaks its users without an error when
    // the C++ is compiled.
    return {
        { SlugRole, "slug" },
        { NameRole, "name" },
        { EyebrowRole, "eyebrow" },
        { SummaryRole, "summary" },
        { TaglineRole, "tagline" },
        { StateRole, "state" },
        { LatestVersionRole, "latestVersion" },
        { StatusSymbolRole, "statusSymbol" },
        { StatusTextRole, "statusText" },
        { BusyRole, "busy" },
        { JobPhaseRole, "jobPhase" },
        { JobTextRole, "jobText" },
        { JobFractionRole, "jobFraction" },
        { JobCancellableRole, "jobCancellable" },
        { HasFailureRole, "hasFailure" },
        { FailureMessageRole, "failureMessage" },
        { CanTryAgainRole, "canTryAgain" },
        { ExpandedRole, "expanded" },
        { IsSoonRole, "isSoon" },
        { IconRole, "icon" },
        { FactsRole, "facts" },
        { NotesRole, "notes" },
        { PageRole, "page" },
        { HasCopyRole, "hasCopy" },
        { MoveToBinTipRole, "moveToBinTip" },
        { IconSourceRole, "iconSource" },
        { InitialRole, "initial" },
        { HeldRole, "held" },
        { PreviousVersionRole, "previousVersion" },
    };
}

// Works out a whole row from the library's present state. It runs for each app at each refresh, so
// slow work belongs behind a cache, as the bundle reading in iconSource is. Equal state should
// give equal values, or refreshRows would announce changes that are none.
AppListModel::Row AppListModel::rowFor(const CatalogApp& app) const
{
    const AppState state = m_library.state(app);
    const auto job = m_library.jobs().find(app.slug);
    // The job and failure iterators may be end iterators; they are followed below only where busy
    // or failed is true.
    const bool busy = job != m_library.jobs().end();
    const auto failure = m_library.failures().find(app.slug);
    // An app can have a failure and a job at once. CanTryAgainRole asks for both flags, so no
    // retry is offered while a job is present.
    const bool failed = failure != m_library.failures().end();
    // Such an app is shown collapsed even if its slug is in the library's expanded set.
    const bool isSoon = state.kind() == AppState::Kind::soon;
    // The status line gets this as it stands, but HeldRole is true only when there is also an
    // installed copy.
    const bool held = m_library.isHeld(app);
    const StatusLine::Content status
        = StatusLine::content(state, app, m_library.dependencies().systemVersion, held);
    // Null in any state but an available update, which leaves LatestVersionRole empty.
    const auto* update = state.as<AppState::UpdateAvailable>();

    // The views show outside texts (the catalog's, the copy's version) without
    // the controls that would reorder them; the sentences that name the app
    // name it so too. Status lines and facts splice in versions from the
    // catalog and the copy's bundle: they are cleaned whole.
    const auto shown = [](const QString& text) { return ShownText::withoutBidiControls(text); };
    const QString name = shown(app.name);

    Row row;
    // Stores each value in the slot data() reads, role minus SlugRole. A role left out here would
    // reach the views as an invalid value.
    auto set = [&row](Role role, QVariant value) { row[std::size_t(role - SlugRole)] = std::move(value); };
    set(SlugRole, app.slug);
    set(NameRole, name);
    set(EyebrowRole, shown(app.kind.value_or(QString())));
    set(SummaryRole, shown(app.summary));
    set(TaglineRole, shown(app.tagline.value_or(QString())));
    set(StateRole, state.caseName());
    set(LatestVersionRole, update ? shown(update->latest) : QString());
    set(StatusSymbolRole, status.symbol);
    set(StatusTextRole, shown(status.text));
    set(BusyRole, busy);
    set(JobPhaseRole, busy ? QString::fromLatin1(caseName(job->second.phase.kind())) : QString());
    set(JobTextRole, busy ? JobRow::text(job->second, name) : QString());
    // A job without a known fraction gives an invalid QVariant, which QML can tell from a real
    // 0.0.
    std::optional<double> fraction = busy ? JobRow::fraction(job->second) : std::nullopt;
    set(JobFractionRole, fraction ? QVariant(*fraction) : QVariant());
    set(JobCancellableRole, busy && JobRow::showsCancel(job->second));
    set(HasFailureRole, failed);
    set(FailureMessageRole, failed ? failure->second.message(name) : QString());
    set(CanTryAgainRole,
        failed && !busy
            && (state.kind() == AppState::Kind::notInstalled
                || state.kind() == AppState::Kind::updateAvailable));
    set(ExpandedRole, !isSoon && m_library.expanded().contains(app.slug));
    set(IsSoonRole, isSoon);
    set(IconRole, app.icon.value_or(QUrl()));
    QVariantList facts;
    for (const AppDetails::Fact& fact : AppDetails::facts(app, m_library.dependencies().systemVersion))
        facts.append(QVariantMap { { QStringLiteral("symbol"), fact.symbol },
            { QStringLiteral("title"), shown(fact.title) },
            { QStringLiteral("detail"), shown(fact.detail.value_or(QString())) } });
    set(FactsRole, facts);
    QStringList notes = AppDetails::notes(app);
    for (QString& note : notes)
        note = shown(note);
    set(NotesRole, notes);
    set(PageRole, m_library.page(app).value_or(QUrl()));
    const std::optional<InstalledApp> copy = state.installed();
    set(HasCopyRole, copy.has_value());
    set(MoveToBinTipRole, AppDetails::moveToBinTip(name));
    set(IconSourceRole, iconSource(app, copy));
    set(InitialRole, ShownText::initial(name));
    set(HeldRole, held && copy.has_value());
    set(PreviousVersionRole, shown(m_library.previousVersion(app).value_or(QString())));
    return row;
}

// Picks the catalog's icon if the cache holds it, else the installed copy's own, else an empty
// text. The address follows the form AppIconProvider splits up again.
QString AppListModel::iconSource(const CatalogApp& app, const std::optional<InstalledApp>& copy) const
{
    // Asking the cache also starts the icon's download; its arrival refreshes the rows.
    if (m_icons && app.icon) {
        const QUrl link = *app.icon;
        // Until the cache has the picture, control falls through to the copy's icon, so an
        // installed app need not wait for the download.
        if (m_icons->image(link))
            return QStringLiteral("image://appicons/catalog/") // not user text
                + QString::fromLatin1(QUrl::toPercentEncoding(link.toString()));
    }
    if (!copy)
        return {};
    const QString path = toQString(copy->url);
    // Reading a bundle goes to the disk, and this runs at each refresh, so the answer is kept by
    // path until installedChanged.
    auto known = m_copyHasIcon.constFind(path);
    if (known == m_copyHasIcon.cend()) {
        const std::optional<BundleInfo> info = BundleInfo::read(copy->url);
        // A missing icon is remembered too; otherwise bundles without one would be read again each
        // time.
        known = m_copyHasIcon.insert(path, info && info->iconFile(copy->url));
    }
    if (!*known)
        return {};
    // The slashes are encoded as well: "/Applications/A.app" becomes "%2FApplications%2FA.app".
    // The provider splits at the first slash after the kind's name, so the path reaches it whole.
    return QStringLiteral("image://appicons/installed/") // not user text
        + QString::fromLatin1(QUrl::toPercentEncoding(path));
}

// Rows go first, so a view that reacts to a header signal finds the list already up to date.
void AppListModel::refresh()
{
    refreshRows();
    refreshHeader();
}

// Works in two stages: first the stored slugs are brought to the library's order, by a reset or by
// single removals and insertions, then each row's values are compared. The second stage relies on
// row numbers matching the library's apps one to one.
void AppListModel::refreshRows()
{
    const LibraryModel::Apps& apps = m_library.apps();
    std::vector<QString> slugs;
    slugs.reserve(apps.size());
    for (const CatalogApp& app : apps)
        slugs.push_back(app.slug);

    if (slugs != m_slugs) {
        // A reorder of rows that stay, or slugs that are not unique, would
        // need moves matched by slug; a reset is simpler and rare (a catalog
        // that reorders its entries).
        if (!keepsOrder(m_slugs, slugs) || hasDuplicates(slugs) || hasDuplicates(m_slugs)) {
            beginResetModel();
            m_slugs = std::move(slugs);
            m_rows.clear();
            for (const CatalogApp& app : apps)
                m_rows.push_back(rowFor(app));
            endResetModel();
            // All rows are fresh after a reset, so there is nothing left to compare; slugs has
            // also been moved from and must not be used again.
            return;
        }
        const std::set<QString> staying(slugs.begin(), slugs.end());
        // Going from the end, a removal shifts only rows already visited.
        for (int row = int(m_slugs.size()) - 1; row >= 0; --row) {
            if (staying.contains(m_slugs[std::size_t(row)]))
                continue;
            // Qt needs the change to lie between the begin and end calls, since views may ask for
            // the row count and data as soon as the end call is made.
            beginRemoveRows({}, row, row);
            m_slugs.erase(m_slugs.begin() + row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
        }
        // What is left is in the new order; the new slugs go in between.
        for (std::size_t row = 0; row < slugs.size(); ++row) {
            // With a c stored and a b c wanted, row 0 matches, row 1 holds c and gets b inserted
            // before it, and row 2 then matches.
            if (row < m_slugs.size() && m_slugs[row] == slugs[row])
                continue;
            beginInsertRows({}, int(row), int(row));
            m_slugs.insert(m_slugs.begin() + std::ptrdiff_t(row), slugs[row]);
            m_rows.insert(m_rows.begin() + std::ptrdiff_t(row), rowFor(apps[row]));
            endInsertRows();
        }
    }

    // Rows inserted just above are compared once more; where nothing has changed since, they stay
    // silent.
    for (std::size_t row = 0; row < apps.size(); ++row) {
        Row fresh = rowFor(apps[row]);
        QList<int> changed;
        for (std::size_t role = 0; role < fresh.size(); ++role) {
            if (fresh[role] != m_rows[row][role])
                changed.append(SlugRole + int(role));
        }
        if (changed.isEmpty())
            continue;
        // Stored before the signal, because views read the new values through data() while it is
        // being emitted.
        m_rows[row] = std::move(fresh);
        const QModelIndex at = index(int(row));
        emit dataChanged(at, at, changed);
    }
}

// Each value is stored before its signal goes out, so a reader called by the signal already gets
// the new one. Unchanged values emit nothing.
void AppListModel::refreshHeader()
{
    const int updates = int(m_library.updates().size());
    // With two or more updates the band tells the count, so the line leaves them out.
    const QString statusLine = m_library.statusLine(updates < 2);
    if (statusLine != m_statusLine) {
        m_statusLine = statusLine;
        emit statusLineChanged();
    }
    if (updates != m_updateCount) {
        m_updateCount = updates;
        emit updateCountChanged();
    }
    // This can change while the number of updates stays the same: when one of three gets a job, it
    // drops from 3 to 2.
    const int pending = pendingUpdates(m_library);
    if (pending != m_pendingUpdateCount) {
        m_pendingUpdateCount = pending;
        emit pendingUpdateCountChanged();
    }
    if (int(m_library.jobs().size()) != m_jobCount) {
        m_jobCount = int(m_library.jobs().size());
        emit jobCountChanged();
    }
    if (m_library.isChecking() != m_isChecking) {
        m_isChecking = m_library.isChecking();
        emit isCheckingChanged();
    }
    const QString problem = problemName(m_library.catalogProblem());
    if (problem != m_catalogProblem) {
        m_catalogProblem = problem;
        emit catalogProblemChanged();
    }
    // Compared apart from the problem's name, as the wording depends on the clock: the same kind
    // of problem can come with a new text.
    const QString notice = noticeOf(m_library);
    if (notice != m_catalogNotice) {
        m_catalogNotice = notice;
        emit catalogNoticeChanged();
    }
}

// A view may still hold the slug of an app that has left the catalog; the lookup then gives null
// and nothing happens. The other actions that take a slug work the same way. None of them touches
// the rows.
void AppListModel::enqueue(const QString& slug)
{
    if (const CatalogApp* app = m_library.app(slug))
        m_library.enqueue(*app);
}

void AppListModel::open(const QString& slug)
{
    if (const CatalogApp* app = m_library.app(slug))
        m_library.open(*app);
}

void AppListModel::cancel(const QString& slug)
{
    if (const CatalogApp* app = m_library.app(slug))
        m_library.cancel(*app);
}

void AppListModel::dismissFailure(const QString& slug)
{
    if (const CatalogApp* app = m_library.app(slug))
        m_library.dismissFailure(*app);
}

void AppListModel::toggleExpanded(const QString& slug)
{
    // The library takes the slug itself here, so the lookup serves only to keep unknown slugs out.
    if (m_library.app(slug))
        m_library.toggleExpanded(slug);
}

void AppListModel::updateAll()
{
    m_library.updateAll();
}

void AppListModel::checkNow()
{
    m_library.checkNow();
}

void AppListModel::uninstall(const QString& slug)
{
    if (const CatalogApp* app = m_library.app(slug))
        m_library.uninstall(*app);
}

void AppListModel::openPage(const QString& slug)
{
    if (const CatalogApp* app = m_library.app(slug)) {
        // An app without a page is passed over quietly.
        if (const std::optional<QUrl> page = m_library.page(*app))
            m_library.dependencies().workspace.openURL(*page);
    }
}

void AppListModel::goBack(const QString& slug)
{
    if (const CatalogApp* app = m_library.app(slug))
        m_library.goBack(*app);
}

void AppListModel::setHeld(const QString& slug, bool held)
{
    if (const CatalogApp* app = m_library.app(slug)) {
        // The library has a separate call for each direction; HeldRole follows only when its
        // signal brings a refresh.
        if (held)
            m_library.hold(*app);
        else
            m_library.allowUpdates(*app);
    }
}

QString AppListModel::siteHost() const
{
    return AppIdentity::siteHost();
}

QString AppListModel::pageButtonText() const
{
    // Built from the same host siteHost() returns, so the button and that property name the same
    // site.
    return AppDetails::pageButton(AppIdentity::siteHost());
}

} // namespace pallwick
