#pragma once

#include "ui/menubar/TrayIcon.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

struct xcb_connection_t;

namespace pallwick {

class XEmbedIconWindow;
class XEmbedToolTipWindow;

// The tray item where an X11 desktop has a system tray but no
// StatusNotifierWatcher: a small window of ours that the tray manager (the
// owner of the _NET_SYSTEM_TRAY_S<screen> selection) embeds under the
// freedesktop system tray protocol. It docks whenever a manager is there,
// again each time a manager starts, and is hidden when the manager goes. It
// draws its own look and tooltip and reports presses with its place on the
// screen. Built on QtGui and xcb alone: Qt's own tray icon would bring Qt
// Widgets into every start of the program. Lives on the main thread.
class XEmbedTrayIcon final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // Null where the program does not run on X11.
    static std::unique_ptr<XEmbedTrayIcon> make(QObject* parent = nullptr);
    ~XEmbedTrayIcon() override;

    // While enabled it docks with any tray manager there is; disabled it
    // leaves the tray.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // A tray manager has taken the icon in.
    bool isDocked() const { return m_docked; }

    void setLook(TrayIcon::Look look, bool darkPanel);
    // Also the icon's accessible description.
    void setToolTip(const QString& text);
    const QString& toolTip() const { return m_toolTip; }
    // The tooltip on screen now; empty when none is.
    QString shownToolTip() const;

    // The icon's place on the screen; empty while it is not docked.
    QRect geometry() const;
    // The X window the tray embeds.
    std::uint32_t windowId() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void dockedChanged(bool docked);
    // Presses on the icon, with its place on the screen.
    void clicked(QRect icon);
    void contextMenuRequested(QRect icon);

private:
    explicit XEmbedTrayIcon(xcb_connection_t* connection, QObject* parent);
    void findManager();
    void dock();
    void leave();
    void setDocked(bool docked);
    bool managerVisualHasAlpha();
    void makeWindow(bool alpha);
    void showToolTip();
    void hideToolTip();

    xcb_connection_t* m_connection;
    std::uint32_t m_root = 0;
    std::uint32_t m_selection = 0;
    std::uint32_t m_manager = 0;
    std::unique_ptr<XEmbedIconWindow> m_window;
    std::unique_ptr<XEmbedToolTipWindow> m_toolTipWindow;
    TrayIcon::Look m_look = TrayIcon::Look::idle;
    bool m_darkPanel = false;
    QString m_toolTip;
    bool m_enabled = false;
    bool m_docked = false;
    bool m_filtering = false;
};

} // namespace pallwick
