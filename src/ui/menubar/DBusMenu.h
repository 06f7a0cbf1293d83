#pragma once

#include "ui/menubar/DBusTypes.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace pallwick {

// A flat menu exported over the com.canonical.dbusmenu protocol, which tray
// hosts draw as the tray item's menu. The menu is built by a function the
// owner sets, afresh each time the host is about to show it; a build that
// differs from the one shown gets new item ids and a new layout revision, so
// a click on an item of an older layout does nothing.
class DBusMenu final : public QObject {
    Q_OBJECT

public:
    struct Entry {
        enum class Kind { item, separator };

        Kind kind = Kind::item;
        QString label;
        bool enabled = true;
        // Tells apart items whose texts are alike (an app's slug).
        QString key;
        // Runs on the main thread after the click's reply has gone out.
        std::function<void()> action;
        // A setting's item, with a check mark while true; nothing for others.
        std::optional<bool> ticked;

        // Whether two builds show the same item; the action is not compared.
        bool looksLike(const Entry& other) const
        {
            return kind == other.kind && label == other.label && enabled == other.enabled && key == other.key
                && ticked == other.ticked;
        }
    };
    using Entries = std::vector<Entry>;

    // Exports the menu at `path` on `bus`.
    DBusMenu(QDBusConnection bus, QString path, QObject* parent = nullptr);
    ~DBusMenu() override;

    bool isExported() const { return m_exported; }
    const QString& path() const { return m_path; }

    void setBuilder(std::function<Entries()> build);
    // Builds the menu afresh; true when it changed (and LayoutUpdated went out).
    bool rebuild();
    // The host is about to show the menu: tells the owner, then builds it.
    bool aboutToShow();
    uint revision() const { return m_revision; }
    const Entries& entries() const { return m_entries; }

    // What the protocol's calls answer.
    DBusMenuLayout layout(int parentId, int depth, const QStringList& names) const;
    DBusMenuItemList groupProperties(const QList<int>& ids, const QStringList& names) const;
    QVariant property(int id, const QString& name) const;
    // False when no item has this id.
    bool event(int id, const QString& eventId);
    bool hasItem(int id) const;

signals:
    void layoutUpdated(uint revision, int parent);
    // Before the build for a showing.
    void showing();

private:
    QVariantMap propertiesOf(int id, const QStringList& names) const;
    // Index in m_entries of the item with this id; -1 when none.
    int indexOf(int id) const;

    QDBusConnection m_bus;
    QString m_path;
    bool m_exported = false;
    std::function<Entries()> m_build;
    Entries m_entries;
    // The id of m_entries[0]; the others follow it.
    int m_firstId = 1;
    int m_nextId = 1;
    uint m_revision = 1;
};

} // namespace pallwick
