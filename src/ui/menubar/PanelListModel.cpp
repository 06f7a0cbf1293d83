/*
 * Narrows the app list to the apps with an installed copy and adds the installed version as a role
 * of its own. Rows and their order come from the source model, while versions and the header's
 * values are read from the library. The library's signals drive two refreshes, one for the header
 * and one for the versions, and each tells the views only about values that changed.
 */
#include "ui/menubar/PanelListModel.h"

#include "base/ShownText.h"
#include "library/LibraryModel.h"
#include "ui/applist/AppListModel.h"

namespace pallwick {

PanelListModel::PanelListModel(LibraryModel& library, AppListModel& apps, QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_library(library)
    , m_apps(apps)
{
    // The list reports each role that changes, so a copy found or removed
    // moves the row in or out.
    setDynamicSortFilter(true);
    setSourceModel(&apps);
    refreshHeader();
    // Fills m_versions for the first time; with nothing to compare against, it sends no
    // dataChanged.
    refreshVersions();
    // Connected after the app list, so its rows are up to date by then.
    for (auto changed : { &LibraryModel::appsChanged, &LibraryModel::installedChanged,
             &LibraryModel::jobsChanged, &LibraryModel::isCheckingChanged, &LibraryModel::catalogProblemChanged,
             &LibraryModel::heldChanged })
        connect(&m_library, changed, this, &PanelListModel::refreshHeader);
    for (auto changed : { &LibraryModel::appsChanged, &LibraryModel::installedChanged })
        connect(&m_library, changed, this, &PanelListModel::refreshVersions);
}

bool PanelListModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    return sourceModel()->index(sourceRow, 0, sourceParent).data(AppListModel::HasCopyRole).toBool();
}

QVariant PanelListModel::data(const QModelIndex& index, int role) const
{
    // The source model does not know this role. The slug is read through this same method, but
    // under another role, so it goes to the source.
    if (role == InstalledVersionRole)
        return installedVersion(index.data(AppListModel::SlugRole).toString());
    return QSortFilterProxyModel::data(index, role);
}

QHash<int, QByteArray> PanelListModel::roleNames() const
{
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    names.insert(InstalledVersionRole, "installedVersion");
    return names;
}

void PanelListModel::open(const QString& slug)
{
    m_apps.open(slug);
}

// Empty when the library does not list the slug, when no copy is installed, or when the copy names
// no version.
QString PanelListModel::installedVersion(const QString& slug) const
{
    const CatalogApp* app = m_library.app(slug);
    if (!app)
        return {};
    // As the bundle writes it, without the controls that would reorder the row.
    const std::optional<InstalledApp> copy = m_library.state(*app).installed();
    return copy && copy->version ? ShownText::withoutBidiControls(*copy->version) : QString();
}

void PanelListModel::refreshHeader()
{
    // Stores the value before it emits, so a binding that reads the property during the signal
    // gets the new one.
    const auto update = [](auto& field, auto value, void (PanelListModel::*changed)(), PanelListModel* self) {
        if (field == value)
            return;
        field = std::move(value);
        emit(self->*changed)();
    };
    update(m_statusLine, m_library.statusLine(false), &PanelListModel::statusLineChanged, this);
    update(m_updateCount, int(m_library.updates().size()), &PanelListModel::updateCountChanged, this);
    update(m_jobCount, int(m_library.jobs().size()), &PanelListModel::jobCountChanged, this);
    update(m_listLoaded, !m_library.apps().empty(), &PanelListModel::listLoadedChanged, this);
}

void PanelListModel::refreshVersions()
{
    // Built anew from the rows now shown, so apps that left the list are forgotten.
    QHash<QString, QString> versions;
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex shown = index(row, 0);
        const QString slug = shown.data(AppListModel::SlugRole).toString();
        const QString version = installedVersion(slug);
        versions.insert(slug, version);
        const auto before = m_versions.constFind(slug);
        // A row that was not in the last map is not reported here, since views read a new row's
        // data when it is inserted. A known row going from "1.0" to "1.1" is reported, for this
        // role alone.
        if (before != m_versions.cend() && *before != version)
            emit dataChanged(shown, shown, { InstalledVersionRole });
    }
    m_versions = std::move(versions);
}

} // namespace pallwick
