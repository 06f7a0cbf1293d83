/*
 * Runs the popover window: creates it from QML, sizes it to its panel, places it by the click and
 * hides it again. show() remembers the click, so that a later change of the panel's size can place
 * the window anew. Hiding through this class goes by hideBecause, which notes the reason; the
 * window's visibility signal then reports it in hidden(). If the QML does not give a window,
 * m_window stays null and the public calls do nothing.
 */
#include "ui/menubar/PopoverHostController.h"

#include "base/Logging.h"
#include "ui/components/QmlObjects.h"
#include "ui/components/Theme.h"
#include "ui/menubar/PanelListModel.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pallwick {
namespace {

const QUrl popoverUrl(QStringLiteral("qrc:/qt/qml/Pallwick/Menubar/Popover.qml")); // not user text

// The modifiers that make a key another shortcut; the keypad's does not.
constexpr Qt::KeyboardModifiers chordModifiers
    = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Only the chord modifiers count, so Escape closes with the keypad modifier set, while
// Ctrl+Shift+W does not close.
bool closesPopover(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers held = key.modifiers() & chordModifiers;
    return (key.key() == Qt::Key_Escape && held == Qt::NoModifier)
        || (key.key() == Qt::Key_W && held == Qt::ControlModifier);
}

} // namespace

PopoverHostController::PopoverHostController(
    QQmlEngine& engine, PanelListModel& panel, Appearance* appearance, QObject* parent)
    : QObject(parent)
    // Wayland leaves the place of a window to the compositor.
    , m_placeable(!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
{
    QObject* object = QmlObjects::create(
        engine, popoverUrl, { { QStringLiteral("panel"), QVariant::fromValue(&panel) } }, "The popover");
    m_window = qobject_cast<QQuickWindow*>(object);
    // Whatever was created instead of a window is ours to delete; deleting null does nothing.
    if (!m_window) {
        delete object;
        return;
    }
    // Not Qt::Popup: on Qt 6.4 it neither closes on a click elsewhere nor
    // gets Escape under a window manager.
    m_window->setFlags(m_placeable ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint : Qt::Window);
    if (appearance)
        Theme::of(m_window)->setAppearance(appearance);
    m_panel = m_window->findChild<QQuickItem*>(QStringLiteral("panelView"));
    // Without a panel item the window still works, but keeps the size it was created with.
    if (m_panel) {
        connect(m_panel, &QQuickItem::implicitWidthChanged, this, &PopoverHostController::scheduleSizeUpdate);
        connect(m_panel, &QQuickItem::implicitHeightChanged, this, &PopoverHostController::scheduleSizeUpdate);
    }
    updateSize();
    m_window->installEventFilter(this);
    connect(m_window, &QWindow::activeChanged, this, &PopoverHostController::activeChanged);
    connect(m_window, &QWindow::visibleChanged, this, &PopoverHostController::visibleChanged);
    // Connected by name because openMain() is a signal of the QML object, which no C++ class
    // declares. The receiving methods must therefore stay declared as slots.
    connect(m_window, SIGNAL(close()), this, SLOT(hide()));
    connect(m_window, SIGNAL(openMain()), this, SLOT(openMain()));
}

PopoverHostController::~PopoverHostController()
{
    // The pointer clears itself if something else has already destroyed the window.
    if (!m_window)
        return;
    // A window being destroyed still sends its hiding: nothing of ours may hear it.
    m_window->removeEventFilter(this);
    m_window->disconnect(this);
    delete m_window;
}

bool PopoverHostController::isShown() const
{
    return m_window && m_window->isVisible();
}

void PopoverHostController::show(QPoint at)
{
    if (!m_window)
        return;
    // The order matters: place() reads m_at and the window's size, so both are set before it, and
    // the window appears where it belongs.
    m_at = at;
    updateSize();
    place();
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    if (m_panel)
        m_panel->forceActiveFocus();
}

void PopoverHostController::hide()
{
    hideBecause(false);
}

void PopoverHostController::toggle(QPoint at)
{
    if (isShown())
        hide();
    else
        show(at);
}

QRect PopoverHostController::placed(QPoint at, QSize size, const QRect& available)
{
    // A click exactly in the middle counts as the upper half, so the popover goes below it.
    const bool above = at.y() > available.top() + available.height() / 2;
    QRect frame(QPoint(at.x() - size.width() / 2, above ? at.y() - size.height() : at.y()), size);
    // In an area 1920 wide from 0, a popover 300 wide for a click at x 1900 starts at 1750 and is
    // moved to 1620, its last column being 1919. The inner max keeps the upper bound from falling
    // under the lower one, which std::clamp does not allow; a popover larger than the area thus
    // starts at its left or top edge.
    frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - size.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - size.height() + 1)));
    return frame;
}

QPoint PopoverHostController::anchor(const QRect& icon, const QRect& screen)
{
    const bool bottomPanel = icon.center().y() > screen.top() + screen.height() / 2;
    // QRect::bottom() is the last row inside the icon, so an icon 24 high at y 0 gives 24, the
    // first row below it. At a bottom panel the popover ends on the row above icon.top().
    return QPoint(icon.center().x(), bottomPanel ? icon.top() : icon.bottom() + 1);
}

bool PopoverHostController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::KeyPress
        && closesPopover(*static_cast<QKeyEvent*>(event))) {
        hide();
        // The key is used up here and does not reach the panel.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void PopoverHostController::openMain()
{
    // hidden(false) therefore goes out before the request for the main window.
    hide();
    emit mainWindowRequested();
}

void PopoverHostController::activeChanged()
{
    // A click elsewhere takes the focus: that is what closes a popover.
    if (!m_window->isActive() && m_window->isVisible())
        hideBecause(true);
}

void PopoverHostController::visibleChanged(bool visible)
{
    if (visible)
        return;
    // Takes the reason and resets it, so a later hiding that did not come through hideBecause
    // reports false.
    emit hidden(std::exchange(m_lostFocus, false));
}

void PopoverHostController::hideBecause(bool lostFocus)
{
    // Noting a reason for a window that is already hidden would leave it for the next, unrelated
    // hiding.
    if (!isShown())
        return;
    // Set before hide(), because visibleChanged runs during that call and reads it.
    m_lostFocus = lostFocus;
    m_window->hide();
}

void PopoverHostController::scheduleSizeUpdate()
{
    // Width and height change one after the other, and a layout may pass
    // through several sizes: the window follows once per pass of the loop.
    if (m_sizeUpdatePending)
        return;
    m_sizeUpdatePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the update, so a size change caused by the update itself can schedule
        // another. The timer is bound to this object and does not fire once it is gone.
        m_sizeUpdatePending = false;
        updateSize();
    });
}

void PopoverHostController::updateSize()
{
    if (!m_window || !m_panel)
        return;
    // Rounded up so no part of the panel is cut off: 300.2 becomes 301. A size of zero, as before
    // the first layout, is ignored below.
    const QSize wanted(int(std::ceil(m_panel->implicitWidth())), int(std::ceil(m_panel->implicitHeight())));
    if (wanted.width() <= 0 || wanted.height() <= 0 || wanted == m_window->size())
        return;
    m_window->resize(wanted);
    // Shown above the click, it grows upwards.
    if (m_window->isVisible())
        place();
}

void PopoverHostController::place()
{
    if (!m_placeable)
        return;
    QScreen* screen = QGuiApplication::screenAt(m_at);
    // The click may lie on no screen; the window's own screen serves then.
    if (!screen)
        screen = m_window->screen();
    if (!screen)
        return;
    m_window->setScreen(screen);
    m_window->setGeometry(placed(m_at, m_window->size(), screen->availableGeometry()));
}

} // namespace pallwick
