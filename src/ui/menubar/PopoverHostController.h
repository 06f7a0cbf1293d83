#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QSize>

class QQmlEngine;

namespace pallwick {

class Appearance;
class PanelListModel;

// The popover: a frameless tool window with the panel, as big as the panel
// wants to be, hung under the tray item's click (above it at a bottom panel)
// and kept on the screen. It closes when another window takes the focus, on
// Escape and on Ctrl+W, and reports each time it hid. On Wayland, where a
// client cannot place its windows, it is an ordinary small window. Lives on
// the main thread for the whole run.
class PopoverHostController final : public QObject {
    Q_OBJECT

public:
    // `appearance` is the one the panel is drawn in (null: the desktop's).
    // The engine, the model and the appearance must outlive the controller.
    PopoverHostController(
        QQmlEngine& engine, PanelListModel& panel, Appearance* appearance = nullptr, QObject* parent = nullptr);
    ~PopoverHostController() override;

    // Null when the popover's views did not load.
    QQuickWindow* window() const { return m_window; }
    bool isShown() const;

    // Where a popover of `size` goes for a click at `at`: centred on it,
    // below it, or above it when the click is in the lower half of the
    // available area (a panel at the bottom), and moved inside that area.
    static QRect placed(QPoint at, QSize size, const QRect& available);
    // The point to place at for an icon at `icon` on `screen`: its bottom
    // edge's middle at a top panel, its top edge's at a bottom one, so that
    // the window hangs off the icon without covering it.
    static QPoint anchor(const QRect& icon, const QRect& screen);

public slots:
    void show(QPoint at);
    void hide();
    void toggle(QPoint at);

signals:
    // It hid, for whatever reason; `lostFocus` when another window took the
    // focus from it.
    void hidden(bool lostFocus);
    // "Open Pallwick" (or Return) in the panel; the popover has hidden first.
    void mainWindowRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void openMain();

private:
    void activeChanged();
    void visibleChanged(bool visible);
    void hideBecause(bool lostFocus);
    void scheduleSizeUpdate();
    void updateSize();
    void place();

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_panel;
    bool m_placeable;
    bool m_sizeUpdatePending = false;
    bool m_lostFocus = false;
    QPoint m_at;
};

} // namespace pallwick
