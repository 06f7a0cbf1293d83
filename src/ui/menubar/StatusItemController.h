#pragma once

#include "ui/menubar/DBusMenu.h"
#include "ui/menubar/StatusNotifierItem.h"
#include "ui/menubar/TrayIcon.h"

#include <QDBusConnection>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class QDBusServiceWatcher;

namespace pallwick {

class Appearance;
class LibraryModel;
class LoginItem;
class QuickMenuHost;
class XEmbedTrayIcon;

// The program's tray item over the library model: its look and tooltip tell
// whether updates are waiting, a left click asks for the popover at the
// click's position (or to close it), and its menu is built afresh from the
// model each time the host shows it. The popover window belongs to the
// composition, which shows and hides it on this controller's signals and
// reports back each time it hid. Where an X11 desktop has a system tray but
// no StatusNotifierWatcher, the item is an XEmbed tray icon instead, with
// the same clicks and the same menu, drawn by us; it switches whenever a
// watcher appears or goes.
class StatusItemController final : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::milliseconds()>;

    // `panel` is the appearance the panel is drawn in (null: the desktop's).
    StatusItemController(
        LibraryModel& model, QDBusConnection bus, Appearance* panel = nullptr, QObject* parent = nullptr);
    ~StatusItemController() override;

    StatusNotifierItem& item() { return *m_item; }
    DBusMenu& menu() { return *m_menu; }
    // Null where the program does not run on X11.
    XEmbedTrayIcon* xembedIcon() const { return m_xembed.get(); }
    // Where the XEmbed icon shows its menu; the tray host shows the
    // exported one.
    void setQuickMenu(QuickMenuHost* menu);
    // Offered in the menu as "Open at Login" when set; it must outlive the
    // menus built.
    void setLoginItem(LoginItem* item);

    // Whether the item is in a tray, where the user can come back to the
    // program from.
    bool isShown() const;

    // The popover hid, for whatever reason; `lostFocus` when a click
    // elsewhere took the focus from it.
    void popoverHidden(bool lostFocus);
    bool isPopoverShown() const { return m_popoverShown; }

    // The update count the item shows; -1 before the first refresh.
    int shownUpdates() const { return m_shownUpdates; }
    static QString toolTipText(int updates);

    // Where clicks take their time from (monotonic); the steady clock unless
    // set.
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    // Show the popover near this screen position (the host's click).
    void popoverRequested(QPoint at);
    void popoverCloseRequested();
    void mainWindowRequested();
    void quitRequested();

private:
    void refresh();
    void redrawIcon();
    void handleActivate(QPoint at);
    void handleIconClick(const QRect& icon);
    void showQuickMenu(const QRect& icon);
    void watcherChanged(bool present);
    void showPopover(QPoint at);
    void closePopover();
    DBusMenu::Entries buildMenu();
    void openApp(const QString& slug);

    LibraryModel& m_model;
    QPointer<Appearance> m_panel;
    StatusNotifierItem* m_item;
    DBusMenu* m_menu;
    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::unique_ptr<XEmbedTrayIcon> m_xembed;
    QPointer<QuickMenuHost> m_quickMenu;
    QPointer<LoginItem> m_loginItem;
    Clock m_clock;
    int m_shownUpdates = -1;
    bool m_darkPanel = false;
    bool m_popoverShown = false;
    // When the popover last closed because it lost the focus.
    std::chrono::milliseconds m_popoverClosedAt { std::chrono::milliseconds::min() };
};

} // namespace pallwick
