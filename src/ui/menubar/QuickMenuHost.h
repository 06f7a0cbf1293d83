#pragma once

#include "ui/menubar/DBusMenu.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>

class QQmlEngine;

namespace pallwick {

class Appearance;

// The tray item's short menu drawn by us, where the tray has no menu of its
// own to show (an XEmbed tray): a frameless tool window with the entries the
// owner built, hung under the icon (above it at a bottom panel). It closes
// when another window takes the focus, on Escape and after a choice; a
// choice does what a click on the exported menu's item does. Its view loads
// at the first showing: most desktops never ask for it. Lives on the main
// thread.
class QuickMenuHost final : public QObject {
    Q_OBJECT

public:
    // The engine and the appearance must outlive the host.
    explicit QuickMenuHost(QQmlEngine& engine, Appearance* appearance = nullptr, QObject* parent = nullptr);
    ~QuickMenuHost() override;

    // Null before the first showing, and when the menu's view did not load.
    QQuickWindow* window() const { return m_window; }
    bool isShown() const;

    // Shows `entries` at the icon whose screen place is `icon`.
    void show(DBusMenu::Entries entries, const QRect& icon);

public slots:
    void hide();

private slots:
    void choose(int index);

private:
    bool load();
    void activeChanged();

    QQmlEngine& m_engine;
    QPointer<Appearance> m_appearance;
    QPointer<QQuickWindow> m_window;
    bool m_loaded = false;
    DBusMenu::Entries m_entries;
    bool m_placeable;
};

} // namespace pallwick
