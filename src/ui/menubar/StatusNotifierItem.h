#pragma once

#include "ui/menubar/DBusTypes.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPoint>
#include <QString>

class QDBusServiceWatcher;

namespace pallwick {

// A tray item over the StatusNotifierItem protocol: exported on its own
// service name, registered with the desktop's StatusNotifierWatcher, and
// registered again each time a watcher appears (a tray that starts after the
// program, or restarts). Holds what the host reads and announces each change
// with the protocol's signal; clicks come back as signals with the position
// the host gave.
class StatusNotifierItem final : public QObject {
    Q_OBJECT

public:
    // The watcher's well-known name and path.
    static const QString watcherService;
    static const QString watcherPath;
    static const QString itemPath;

    // `id` names the item for good: hosts remember its place under it.
    StatusNotifierItem(QDBusConnection bus, QString id, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // org.kde.StatusNotifierItem-<pid>-<n>; empty when the bus refused it.
    const QString& serviceName() const { return m_serviceName; }
    const QString& id() const { return m_id; }

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    const QString& status() const { return m_status; }
    void setStatus(const QString& status);
    // Also the item's accessible description.
    const QString& toolTip() const { return m_toolTip; }
    void setToolTip(const QString& text);
    const IconPixmapList& icon() const { return m_icon; }
    void setIcon(IconPixmapList pixmaps);
    const QDBusObjectPath& menu() const { return m_menu; }
    void setMenu(const QDBusObjectPath& menu) { m_menu = menu; }

    // The activation token the host passed with its last click, for raising
    // a window on Wayland; empty when none came.
    const QString& activationToken() const { return m_activationToken; }

    // Called through the protocol; `at` is the host's screen position.
    void activate(QPoint at) { emit activated(at); }
    void secondaryActivate(QPoint at) { emit secondaryActivated(at); }
    void contextMenu(QPoint at) { emit contextMenuRequested(at); }
    void provideActivationToken(const QString& token) { m_activationToken = token; }

signals:
    void activated(QPoint at);
    void secondaryActivated(QPoint at);
    void contextMenuRequested(QPoint at);
    void scrolled(int delta, Qt::Orientation orientation);
    // A watcher accepted the item.
    void registered();

    // What the protocol's New* signals announce.
    void titleChanged();
    void statusChanged(const QString& status);
    void toolTipChanged();
    void iconChanged();

private:
    void registerWithWatcher();

    QDBusConnection m_bus;
    QString m_id;
    QString m_serviceName;
    bool m_exported = false;
    QDBusServiceWatcher* m_watcher = nullptr;

    QString m_title;
    QString m_status = QStringLiteral("Active"); // not user text
    QString m_toolTip;
    IconPixmapList m_icon;
    QDBusObjectPath m_menu { QStringLiteral("/NO_DBUSMENU") };
    QString m_activationToken;
};

} // namespace pallwick
