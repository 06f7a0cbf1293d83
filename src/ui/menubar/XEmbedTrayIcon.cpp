/*
 * Puts a small icon window into the system tray of an X11 desktop and keeps it there as tray
 * managers come and go. Enabling looks up the owner of the tray selection, makes a fresh window
 * and sends the owner a dock request. From then on the native event filter drives the state: a
 * manager's announcement starts a new dock, the end of its window ends the stay, and a reparenting
 * of the icon window decides whether it counts as docked. Look, tooltip and panel tone are kept
 * outside the window and copied into each new one. Presses and hovering travel back through
 * callbacks and a timer.
 */
#include "ui/menubar/XEmbedTrayIcon.h"

#include "ui/components/Palette.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

namespace pallwick {

namespace {

// The protocol's opcodes and flags.
constexpr std::uint32_t systemTrayRequestDock = 0;
constexpr std::uint32_t xembedVersion = 0;
constexpr std::uint32_t xembedMapped = 1 << 0;

// About as long as the desktops' own tooltips wait.
constexpr std::chrono::milliseconds toolTipDelay(700);

// Waits for the server's answer, so each call costs a round trip. The `false` lets the server
// create a name it does not know yet; XCB_ATOM_NONE comes back only when the request itself
// failed.
xcb_atom_t atom(xcb_connection_t* connection, const QByteArray& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, false, std::uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return found;
}

// Adds `mask` to the events this connection takes from `window`, keeping
// the ones Qt asked for.
void selectEvents(xcb_connection_t* connection, xcb_window_t window, std::uint32_t mask)
{
    xcb_get_window_attributes_reply_t* attributes
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!attributes)
        return;
    // Setting an event mask replaces this client's earlier one, so the old bits are joined in
    // first. your_event_mask holds this connection's own selection, not that of other clients.
    const std::uint32_t events = attributes->your_event_mask | mask;
    free(attributes);
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &events);
}

} // namespace

// The window the tray embeds: the look at the size the tray gives it.
class XEmbedIconWindow final : public QRasterWindow {
    Q_OBJECT

public:
    explicit XEmbedIconWindow(bool alpha)
        : m_alpha(alpha)
    {
        // The native window takes its format when it is created, so the alpha channel has to be
        // asked for here, before makeWindow() calls create().
        if (alpha) {
            QSurfaceFormat format;
            format.setAlphaBufferSize(8);
            setFormat(format);
        }
        // The tray places it; no window manager may.
        setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        setTitle(XEmbedTrayIcon::tr("Pallwick"));
        // The slot trays are made for; each gives the icon its own size.
        resize(22, 22);
        m_toolTipTimer.setSingleShot(true);
        m_toolTipTimer.setInterval(toolTipDelay);
    }

    QTimer& toolTipTimer() { return m_toolTipTimer; }

    void setLook(TrayIcon::Look look, bool darkPanel)
    {
        if (look == m_look && darkPanel == m_darkPanel)
            return;
        m_look = look;
        m_darkPanel = darkPanel;
        // A null image is the sign for paintEvent() to draw afresh; update() only schedules that
        // paint.
        m_drawn = QImage();
        update();
    }

    void setDescription(const QString& text)
    {
        m_description = text;
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
    const QString& description() const { return m_description; }

    // The query goes through accessibleIcon(), the factory installed by the tray icon's
    // constructor. The cast is needed because it takes a non-const object.
    QAccessibleInterface* accessibleRoot() const override
    {
        return QAccessible::queryAccessibleInterface(const_cast<XEmbedIconWindow*>(this));
    }

    // Set by makeWindow(). The true case of `pressed` asks for the context menu, the false case is
    // a plain click.
    std::function<void(bool context)> pressed;
    std::function<void()> left;
    // Where it is on the screen, which only the server knows once embedded.
    std::function<QRect()> place;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Drawn again only when the look or the tray's slot changes.
        const int side = std::min(width(), height());
        // The look is a square on the shorter side, counted in device pixels. A slot of 30 by 22
        // at ratio 2 gives side 22 and an image of 44 pixels, painted at x = (30 - 22) / 2 = 4 and
        // y = 0.
        const int pixels = int(side * devicePixelRatio());
        if (m_drawn.isNull() || m_drawn.width() != pixels) {
            m_drawn = TrayIcon::draw(m_look, m_darkPanel, pixels);
            m_drawn.setDevicePixelRatio(devicePixelRatio());
        }
        QPainter painter(this);
        if (m_alpha) {
            // Source mode overwrites what was there. Under the usual SourceOver a transparent fill
            // would change nothing and the previous look would show through the new one.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(QRect(QPoint(), size()), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            // Without the tray's visual a transparent pixel would be black.
            painter.fillRect(QRect(QPoint(), size()), Palette::surface.resolve(m_darkPanel));
        }
        painter.drawImage(QPoint((width() - side) / 2, (height() - side) / 2), m_drawn);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        m_toolTipTimer.stop();
        // A left press with Control held asks for the menu like a right press. Other buttons match
        // neither case and are ignored.
        const bool context = event->button() == Qt::RightButton
            || (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier));
        if ((event->button() == Qt::LeftButton || context) && pressed)
            pressed(context);
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Enter) {
            m_toolTipTimer.start();
        } else if (event->type() == QEvent::Leave) {
            m_toolTipTimer.stop();
            if (left)
                left();
        }
        // The base class still has to see each event, since it turns them into the paintEvent()
        // and mousePressEvent() calls above.
        return QRasterWindow::event(event);
    }

private:
    bool m_alpha;
    TrayIcon::Look m_look = TrayIcon::Look::idle;
    bool m_darkPanel = false;
    // Null until the first paint, so that paint draws even if setLook() returned early because it
    // was given the starting values.
    QImage m_drawn;
    QString m_description;
    QTimer m_toolTipTimer;
};

// What a screen reader reads of the icon: a button named "Pallwick" that
// says whether updates are waiting.
class XEmbedIconAccessible final : public QAccessibleObject {
public:
    explicit XEmbedIconAccessible(XEmbedIconWindow* window)
        : QAccessibleObject(window)
    {
    }

    QWindow* window() const override { return static_cast<QWindow*>(object()); }
    // The application object stands as parent, which places the icon directly beneath the program
    // for assistive tools.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }
    QRect rect() const override
    {
        const auto* icon = static_cast<const XEmbedIconWindow*>(object());
        return icon->place ? icon->place() : QRect();
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return XEmbedTrayIcon::tr("Pallwick");
        if (kind == QAccessible::Description)
            return static_cast<const XEmbedIconWindow*>(object())->description();
        return {};
    }
};

// The tooltip the tray leaves to the icon: a line of text near it.
class XEmbedToolTipWindow final : public QRasterWindow {
public:
    XEmbedToolTipWindow() { setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint); }

    void showText(const QString& text, bool darkPanel, const QRect& icon)
    {
        m_text = text;
        m_darkPanel = darkPanel;
        const QFontMetrics metrics(QGuiApplication::font());
        // Since the text is centred, the extra 12 by 8 leaves 6 units at either side and 4 above
        // and below.
        const QSize size = metrics.size(Qt::TextSingleLine, text) + QSize(12, 8);
        // If the icon's centre lies on no screen, `area` becomes exactly as wide as the tooltip,
        // and the clamp below then lines up the two left edges.
        QScreen* screen = QGuiApplication::screenAt(icon.center());
        const QRect area = screen ? screen->availableGeometry() : QRect(icon.topLeft(), size);
        // Under the icon at a top panel, above it at a bottom one.
        const bool above = icon.center().y() > (screen ? screen->geometry().center().y() : 0);
        // Both cases leave 4 clear rows. QRect::bottom() is the last row inside, so an icon at y 0
        // with height 22 has bottom 21 and the tooltip starts at 26.
        QRect frame(QPoint(icon.center().x() - size.width() / 2,
                        above ? icon.top() - 4 - size.height() : icon.bottom() + 5),
            size);
        // Keeps the tooltip within the screen sideways: in an area from 0 to 1919 a width of 120
        // allows a left edge up to 1919 - 120 + 1 = 1800. The inner max covers text wider than the
        // area, where clamp's upper bound would otherwise fall below its lower one; the left edge
        // then wins.
        frame.moveLeft(
            std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - size.width() + 1)));
        setGeometry(frame);
        show();
        update();
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), Palette::surface.resolve(m_darkPanel));
        painter.setPen(Palette::line.resolve(m_darkPanel));
        // A one-unit pen draws the right and bottom lines just outside the rectangle it is given,
        // so it is made one smaller to keep them in the window.
        painter.drawRect(QRect(QPoint(), size()).adjusted(0, 0, -1, -1));
        painter.setPen(Palette::ink.resolve(m_darkPanel));
        painter.setFont(QGuiApplication::font());
        painter.drawText(QRect(QPoint(), size()), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    bool m_darkPanel = false;
};

namespace {

// Matches the name from the meta-object, namespace included, so renaming the class or its
// namespace means changing the string too. A null result leaves the object to other factories.
QAccessibleInterface* accessibleIcon(const QString& className, QObject* object)
{
    if (className == QLatin1String("pallwick::XEmbedIconWindow"))
        return new XEmbedIconAccessible(static_cast<XEmbedIconWindow*>(object));
    return nullptr;
}

} // namespace

std::unique_ptr<XEmbedTrayIcon> XEmbedTrayIcon::make(QObject* parent)
{
    // The X11 interface is null when Qt runs on another platform, which is how a Wayland session,
    // for example, gets no icon.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    auto icon = std::unique_ptr<XEmbedTrayIcon>(new XEmbedTrayIcon(x11->connection(), parent));
    // The constructor cannot report failure, so a root window of 0 stands for a screen that was
    // not found.
    if (!icon->m_root)
        return nullptr;
    return icon;
}

XEmbedTrayIcon::XEmbedTrayIcon(xcb_connection_t* connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
{
    // The screen Qt opened, which the tray's selection is named after: the
    // display name's ":display.screen", screen 0 where it names none.
    const QByteArray display = qgetenv("DISPLAY");
    // A dot counts only after the last colon: ":0.1" gives screen 1, while "my.host:0" has its dot
    // in the host name and gives 0.
    const qsizetype dot = display.lastIndexOf('.');
    const int screen = dot > display.lastIndexOf(':') ? display.mid(dot + 1).toInt() : 0;
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int index = 0; roots.rem > 0; ++index, xcb_screen_next(&roots)) {
        if (index == screen)
            m_root = roots.data->root;
    }
    if (!m_root)
        return;
    m_selection = atom(m_connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
    // A function-local static runs its initialiser once, so the factory is installed a single time
    // however many icons are made.
    static const bool factory = [] {
        QAccessible::installFactory(accessibleIcon);
        return true;
    }();
    Q_UNUSED(factory);
}

XEmbedTrayIcon::~XEmbedTrayIcon()
{
    if (m_filtering)
        QCoreApplication::instance()->removeNativeEventFilter(this);
    leave();
}

// The flag changes before anything else, because dock() and nativeEventFilter() both read it. The
// event filter is installed at the first enabling and stays through later disabling, when it
// merely ignores events; a change of manager in that time is missed, so the owner is looked up
// anew at each enabling.
void XEmbedTrayIcon::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        leave();
        return;
    }
    if (!m_filtering) {
        m_filtering = true;
        QCoreApplication::instance()->installNativeEventFilter(this);
        // A tray manager that starts later says so on the root window.
        selectEvents(m_connection, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    }
    // Comes after the root window's events are selected: a manager that starts in between is then
    // either found here or heard of through its announcement.
    findManager();
    dock();
}

// Leaves m_manager at 0 when nobody owns the selection or the reply fails, and dock() then does
// nothing.
void XEmbedTrayIcon::findManager()
{
    m_manager = 0;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
    if (owner)
        m_manager = owner->owner;
    free(owner);
    // Its window's end is the manager's end.
    if (m_manager)
        selectEvents(m_connection, m_manager, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
}

bool XEmbedTrayIcon::managerVisualHasAlpha()
{
    xcb_get_property_reply_t* property = xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, false, m_manager, atom(m_connection, "_NET_SYSTEM_TRAY_VISUAL"),
            XCB_ATOM_VISUALID, 0, 1),
        nullptr);
    xcb_visualid_t visual = 0;
    // Format and length are checked before the cast, as the property belongs to another program
    // and may hold anything. A missing one leaves `visual` at 0.
    if (property && property->format == 32 && xcb_get_property_value_length(property) >= 4)
        visual = *static_cast<const xcb_visualid_t*>(xcb_get_property_value(property));
    free(property);
    if (!visual)
        return false;
    for (xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); roots.rem > 0;
         xcb_screen_next(&roots)) {
        for (xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(roots.data); depths.rem > 0;
             xcb_depth_next(&depths)) {
            for (xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
                 xcb_visualtype_next(&visuals)) {
                // A visual does not carry its own depth; that comes from the list it sits in,
                // hence the walk through screens, depths and visuals.
                if (visuals.data->visual_id == visual)
                    return depths.data->depth == 32;
            }
        }
    }
    return false;
}

// Makes the native window but does not show it. The mapped flag in _XEMBED_INFO asks the embedding
// tray to do that, so the property has to be in place before dock() sends its request.
void XEmbedTrayIcon::makeWindow(bool alpha)
{
    hideToolTip();
    // The assignment destroys the previous window together with its timer, so the callbacks and
    // the timer connection are set up again for each window.
    m_window = std::make_unique<XEmbedIconWindow>(alpha);
    m_window->setLook(m_look, m_darkPanel);
    m_window->setDescription(m_toolTip);
    m_window->pressed = [this](bool context) {
        // The tooltip goes first, so it is not in the way of whatever the receiver opens at the
        // icon.
        hideToolTip();
        emit(context ? contextMenuRequested(geometry()) : clicked(geometry()));
    };
    m_window->left = [this] { hideToolTip(); };
    m_window->place = [this] { return geometry(); };
    connect(&m_window->toolTipTimer(), &QTimer::timeout, this, &XEmbedTrayIcon::showToolTip);
    m_window->create();
    const std::uint32_t info[] = { xembedVersion, xembedMapped };
    const xcb_atom_t xembedInfo = atom(m_connection, "_XEMBED_INFO");
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, xcb_window_t(m_window->winId()), xembedInfo,
        xembedInfo, 32, 2, info);
}

void XEmbedTrayIcon::dock()
{
    if (!m_enabled || !m_manager)
        return;
    const bool alpha = managerVisualHasAlpha();
    // A window once embedded is not offered again: a new manager gets a new one.
    makeWindow(alpha);
    // Zeroed as a whole, so the data words not set below go out as 0.
    xcb_client_message_event_t request {};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = m_manager;
    request.type = atom(m_connection, "_NET_SYSTEM_TRAY_OPCODE");
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = systemTrayRequestDock;
    request.data.data32[2] = xcb_window_t(m_window->winId());
    // With an empty event mask the server delivers the message to the client that created the
    // manager's window. Nothing is docked yet: that is known once the reparent event arrives.
    xcb_send_event(
        m_connection, false, m_manager, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
    // xcb holds requests back in a buffer; without the flush this one could wait there until
    // something else sends it.
    xcb_flush(m_connection);
}

// The tooltip is hidden while the window still exists, because its timer is stopped as well.
// Receivers of dockedChanged() run last and find windowId() at 0.
void XEmbedTrayIcon::leave()
{
    hideToolTip();
    // Destroying the window takes it out of the tray.
    m_window.reset();
    setDocked(false);
}

void XEmbedTrayIcon::setDocked(bool docked)
{
    if (docked == m_docked)
        return;
    // Stored before the signal, so a receiver that asks isDocked() gets the new value.
    m_docked = docked;
    emit dockedChanged(docked);
}

bool XEmbedTrayIcon::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !m_enabled)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const xcb_window_t own = m_window ? xcb_window_t(m_window->winId()) : 0;
    // The top bit marks events sent by another client and has to be masked off: a client message
    // of type 33 sent that way arrives as 161, and 161 & 0x7F is 33.
    switch (event->response_type & 0x7F) {
    case XCB_CLIENT_MESSAGE: {
        // The second data word names the selection and the third its new owner. The type is
        // compared last since atom() waits for the server, and && spares that for messages the
        // cheaper tests rule out.
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        // MANAGER: a tray manager took the selection (a new one, or a restart).
        // The one the icon already went to may announce itself after it did.
        if (client->window == m_root && client->format == 32 && client->data.data32[1] == m_selection
            && client->data.data32[2] != m_manager && client->type == atom(m_connection, "MANAGER")) {
            // Asks the server for the owner instead of taking it from the message, so m_manager is
            // whoever holds the selection by now.
            findManager();
            dock();
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (m_manager && destroyed->window == m_manager) {
            // Forgotten before leave(), so no later dock() addresses a window that is gone.
            m_manager = 0;
            leave();
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* reparented = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (own && reparented->window == own) {
            setDocked(reparented->parent != m_root);
            // A manager that ended hands the icon back to the root window,
            // where it must not show.
            if (reparented->parent == m_root) {
                xcb_unmap_window(m_connection, own);
                xcb_flush(m_connection);
            }
        }
        break;
    }
    default:
        break;
    }
    // False in all cases lets Qt go on handling the event; this filter only watches.
    return false;
}

void XEmbedTrayIcon::setLook(TrayIcon::Look look, bool darkPanel)
{
    m_look = look;
    m_darkPanel = darkPanel;
    if (m_window)
        m_window->setLook(look, darkPanel);
}

void XEmbedTrayIcon::setToolTip(const QString& text)
{
    m_toolTip = text;
    if (m_window)
        m_window->setDescription(text);
    if (m_toolTipWindow && m_toolTipWindow->isVisible())
        m_toolTipWindow->showText(text, m_darkPanel, geometry());
}

QRect XEmbedTrayIcon::geometry() const
{
    if (!m_window || !m_docked)
        return {};
    // Asked of the server: Qt does not follow a window that another client
    // moved into one of its own.
    xcb_translate_coordinates_reply_t* where = xcb_translate_coordinates_reply(m_connection,
        xcb_translate_coordinates(m_connection, xcb_window_t(m_window->winId()), m_root, 0, 0), nullptr);
    // The translation yields only a position, so the size takes a second request. If either fails,
    // the result is an empty rectangle.
    xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(
        m_connection, xcb_get_geometry(m_connection, xcb_window_t(m_window->winId())), nullptr);
    QRect found;
    if (where && size)
        found = QRect(where->dst_x, where->dst_y, size->width, size->height);
    free(where);
    free(size);
    // The server counts device pixels; Qt places windows in its own units,
    // scaled about each screen's corner.
    const qreal ratio = m_window->devicePixelRatio();
    const QScreen* screen = m_window->screen();
    if (found.isEmpty() || !screen || ratio == 1.0)
        return found;
    const QPoint corner = screen->geometry().topLeft();
    // On a screen whose corner is (1920, 0) with ratio 2, an icon found at (2000, 0) with 44 by 44
    // pixels becomes (1920 + 80 / 2, 0) = (1960, 0) with 22 by 22.
    return QRect(corner + (found.topLeft() - corner) / ratio, found.size() / ratio);
}

QString XEmbedTrayIcon::shownToolTip() const
{
    return m_toolTipWindow && m_toolTipWindow->isVisible() ? m_toolTipWindow->text() : QString();
}

std::uint32_t XEmbedTrayIcon::windowId() const
{
    return m_window ? std::uint32_t(m_window->winId()) : 0;
}

// Runs when the hover timer fires. The tooltip window is made at the first need and then kept;
// hideToolTip() only hides it.
void XEmbedTrayIcon::showToolTip()
{
    if (!m_docked || m_toolTip.isEmpty())
        return;
    if (!m_toolTipWindow)
        m_toolTipWindow = std::make_unique<XEmbedToolTipWindow>();
    m_toolTipWindow->showText(m_toolTip, m_darkPanel, geometry());
}

void XEmbedTrayIcon::hideToolTip()
{
    // Stopping the timer also calls off a tooltip that is still waiting to appear.
    if (m_window)
        m_window->toolTipTimer().stop();
    if (m_toolTipWindow)
        m_toolTipWindow->hide();
}

} // namespace pallwick

#include "XEmbedTrayIcon.moc"
