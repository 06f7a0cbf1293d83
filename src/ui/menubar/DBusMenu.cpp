/*
 * Answers the dbusmenu protocol for one flat menu: the adaptor turns bus calls into calls on
 * DBusMenu, which replies from the entries of its last build. Entries carry no ids; an item's id
 * is m_firstId plus its position, and 0 is the root. A build that looks different takes a fresh
 * range of ids and raises the revision, and layoutUpdated goes out on the bus through the adaptor.
 * A click returns as an id, is turned back into an index and queues that entry's action.
 */
#include "ui/menubar/DBusMenu.h"

#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMetaObject>

namespace pallwick {

namespace {

// The protocol's names; not user text.
const QString labelKey = QStringLiteral("label");
const QString enabledKey = QStringLiteral("enabled");
const QString typeKey = QStringLiteral("type");
const QString toggleTypeKey = QStringLiteral("toggle-type");
const QString toggleStateKey = QStringLiteral("toggle-state");
const QString childrenDisplayKey = QStringLiteral("children-display");

// The com.canonical.dbusmenu interface: member names are the protocol's.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuAdaptor(DBusMenu* menu)
        : QDBusAbstractAdaptor(menu)
        , m_menu(menu)
    {
        // Signal to signal: a change of the menu goes out on the bus as the adaptor's own
        // LayoutUpdated.
        connect(menu, &DBusMenu::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
    }

    uint version() const { return 3; }
    QString textDirection() const
    {
        return QGuiApplication::isRightToLeft() ? QStringLiteral("rtl") : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // Slots name their types in full: QtDBus finds the types by those names.
public slots:
    // The returned revision is the reply's first value and the reference parameter its second.
    // Neither call rebuilds the menu, so both describe the same build.
    uint GetLayout(
        int parentId, int recursionDepth, const QStringList& propertyNames, pallwick::DBusMenuLayout& layout)
    {
        layout = m_menu->layout(parentId, recursionDepth, propertyNames);
        return m_menu->revision();
    }
    QList<pallwick::DBusMenuItem> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
    {
        return m_menu->groupProperties(ids, propertyNames);
    }
    QDBusVariant GetProperty(int id, const QString& name)
    {
        const QVariant value = m_menu->property(id, name);
        // A variant must hold something to go over the bus.
        return QDBusVariant(value.isValid() ? value : QVariant(QString()));
    }
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp)
    {
        Q_UNUSED(data);
        Q_UNUSED(timestamp);
        m_menu->event(id, eventId);
    }
    // One refused event does not stop the others; the ids that event() does not know are collected
    // for the reply.
    QList<int> EventGroup(const QList<pallwick::DBusMenuEvent>& events)
    {
        QList<int> unknown;
        for (const DBusMenuEvent& event : events) {
            if (!m_menu->event(event.id, event.eventId))
                unknown.append(event.id);
        }
        return unknown;
    }
    // Only the root has children to show. The short circuit also keeps a call for an item from
    // rebuilding the menu.
    bool AboutToShow(int id) { return id == 0 && m_menu->aboutToShow(); }
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
    {
        QList<int> updatesNeeded;
        for (int id : ids) {
            // A 0 rebuilds the menu at once, so item ids that follow it in the list are looked up
            // in the new id range.
            if (id == 0) {
                if (m_menu->aboutToShow())
                    updatesNeeded.append(0);
            } else if (!m_menu->hasItem(id)) {
                idErrors.append(id);
            }
        }
        return updatesNeeded;
    }

signals:
    void LayoutUpdated(uint revision, int parent);
    void ItemsPropertiesUpdated(const QList<pallwick::DBusMenuItem>& updatedProps,
        const QList<pallwick::DBusMenuItemKeys>& removedProps);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusMenu* m_menu;
};

} // namespace

DBusMenu::DBusMenu(QDBusConnection bus, QString path, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_path(std::move(path))
{
    registerDBusTypes();
    // Owned by this object as its child. It must exist before registerObject, which by default
    // exports the members of an object's adaptors.
    new DBusMenuAdaptor(this);
    m_exported = m_bus.registerObject(m_path, this);
}

DBusMenu::~DBusMenu()
{
    // Without a registration of our own, the path may belong to another object, which must stay
    // registered.
    if (m_exported)
        m_bus.unregisterObject(m_path);
}

void DBusMenu::setBuilder(std::function<Entries()> build)
{
    m_build = std::move(build);
    // Builds at once, so there are entries to answer with before a host first announces a showing.
    // An empty function gives an empty menu.
    rebuild();
}

bool DBusMenu::rebuild()
{
    Entries entries = m_build ? m_build() : Entries {};
    // With both ends given, std::equal also compares the lengths, so an item added or removed
    // counts as a change.
    const bool same = std::equal(entries.begin(), entries.end(), m_entries.begin(), m_entries.end(),
        [](const Entry& a, const Entry& b) { return a.looksLike(b); });
    if (same) {
        // The same items, with actions bound to the current state.
        m_entries = std::move(entries);
        return false;
    }
    m_entries = std::move(entries);
    // Ids are not reused: a first build of 3 entries has ids 1 to 3 and leaves m_nextId at 4; a
    // changed build of 5 then has 4 to 8 and leaves it at 9.
    m_firstId = m_nextId;
    m_nextId += int(m_entries.size());
    ++m_revision;
    // Sent last, so a slot that reads the menu back finds the new entries, ids and revision
    // together.
    emit layoutUpdated(m_revision, 0);
    return true;
}

bool DBusMenu::aboutToShow()
{
    // Slots connected directly have run by the time this returns, so state they refresh is already
    // in the build below.
    emit showing();
    return rebuild();
}

int DBusMenu::indexOf(int id) const
{
    // With m_firstId 4 and 5 entries, id 6 gives index 2, while id 3 of an older build gives -1.
    const int index = id - m_firstId;
    return id > 0 && index >= 0 && index < int(m_entries.size()) ? index : -1;
}

bool DBusMenu::hasItem(int id) const
{
    return id == 0 || indexOf(id) >= 0;
}

// Collects what differs from the protocol's defaults, so an enabled item carries no "enabled" at
// all. An unknown id gives an empty map.
QVariantMap DBusMenu::propertiesOf(int id, const QStringList& names) const
{
    QVariantMap properties;
    if (id == 0) {
        properties.insert(childrenDisplayKey, QStringLiteral("submenu"));
    } else if (const int index = indexOf(id); index >= 0) {
        const Entry& entry = m_entries[std::size_t(index)];
        if (entry.kind == Entry::Kind::separator) {
            properties.insert(typeKey, QStringLiteral("separator"));
        } else {
            // A single underscore marks a mnemonic: app names keep theirs.
            properties.insert(labelKey, QString(entry.label).replace(u'_', QStringLiteral("__")));
            if (!entry.enabled)
                properties.insert(enabledKey, false);
            // Asks whether there is a value, not whether it is true: an unticked setting still
            // gets its toggle type, with state 0.
            if (entry.ticked) {
                properties.insert(toggleTypeKey, QStringLiteral("checkmark"));
                properties.insert(toggleStateKey, *entry.ticked ? 1 : 0);
            }
        }
    }
    // No names means all properties; otherwise names the item does not have are left out.
    if (names.isEmpty())
        return properties;
    QVariantMap chosen;
    for (const QString& name : names) {
        if (properties.contains(name))
            chosen.insert(name, properties.value(name));
    }
    return chosen;
}

DBusMenuLayout DBusMenu::layout(int parentId, int depth, const QStringList& names) const
{
    DBusMenuLayout layout { parentId, propertiesOf(parentId, names), {} };
    // Items are leaves, so one level is the whole tree: any depth but 0, negative ones included,
    // lists all the children.
    if (parentId != 0 || depth == 0)
        return layout;
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        const int id = m_firstId + int(index);
        layout.children.append(DBusMenuLayout { id, propertiesOf(id, names), {} });
    }
    return layout;
}

DBusMenuItemList DBusMenu::groupProperties(const QList<int>& ids, const QStringList& names) const
{
    DBusMenuItemList items;
    for (int id : ids) {
        if (hasItem(id))
            items.append(DBusMenuItem { id, propertiesOf(id, names) });
    }
    return items;
}

QVariant DBusMenu::property(int id, const QString& name) const
{
    // A property that is not set comes back as an invalid QVariant, which GetProperty replaces
    // before it goes on the bus.
    return propertiesOf(id, {}).value(name);
}

bool DBusMenu::event(int id, const QString& eventId)
{
    const int index = indexOf(id);
    // The root is known but has nothing to run; any other id without an entry is reported as
    // unknown.
    if (index < 0)
        return id == 0;
    const Entry& entry = m_entries[std::size_t(index)];
    // Other events, and clicks on disabled items or separators without an action, are accepted and
    // do nothing. The queued call keeps its own copy of the action, so a rebuild in between does
    // not affect it.
    if (eventId == QLatin1String("clicked") && entry.enabled && entry.action) {
        // After the reply: a host waits for it, and the action may quit.
        QMetaObject::invokeMethod(this, entry.action, Qt::QueuedConnection);
    }
    return true;
}

} // namespace pallwick

#include "DBusMenu.moc"
