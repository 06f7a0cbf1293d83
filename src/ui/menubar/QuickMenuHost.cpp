/*
 * Shows a list of menu entries in a QML window and runs the action of the one chosen. show() loads
 * the window on its first call, keeps the entries, hands QML a plain copy of what it draws, then
 * places and raises the window. QML answers with an index alone, which choose() looks up in the
 * kept entries, so both lists must stay in the same order. Hiding keeps the window for the next
 * showing; the destructor deletes it.
 */
#include "ui/menubar/QuickMenuHost.h"

#include "ui/components/QmlObjects.h"
#include "ui/components/Theme.h"
#include "ui/menubar/PopoverHostController.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>

#include <utility>

namespace pallwick {
namespace {

const QUrl menuUrl(QStringLiteral("qrc:/qt/qml/Pallwick/Menubar/QuickMenu.qml")); // not user text

} // namespace

QuickMenuHost::QuickMenuHost(QQmlEngine& engine, Appearance* appearance, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_appearance(appearance)
    , m_placeable(!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
{
}

bool QuickMenuHost::load()
{
    // The flag is set before the attempt, so a view that failed to load is not tried again; later
    // calls just report whether the window exists.
    if (std::exchange(m_loaded, true))
        return m_window;
    QObject* object = QmlObjects::create(m_engine, menuUrl, {}, "The tray menu");
    m_window = qobject_cast<QQuickWindow*>(object);
    if (!m_window) {
        delete object;
        return false;
    }
    // Not Qt::Popup, for the popover's reasons.
    m_window->setFlags(
        m_placeable ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint : Qt::Window);
    if (m_appearance)
        Theme::of(m_window)->setAppearance(m_appearance);
    connect(m_window, &QWindow::activeChanged, this, &QuickMenuHost::activeChanged);
    connect(m_window, SIGNAL(close()), this, SLOT(hide()));
    // QQuickWindow has no chosen signal to point to, so the string form, matched at run time, is
    // needed.
    connect(m_window, SIGNAL(chosen(int)), this, SLOT(choose(int)));
    return true;
}

QuickMenuHost::~QuickMenuHost()
{
    if (!m_window)
        return;
    // Cut first, so that nothing the window emits while it is destroyed reaches this host.
    m_window->disconnect(this);
    delete m_window;
}

bool QuickMenuHost::isShown() const
{
    return m_window && m_window->isVisible();
}

void QuickMenuHost::show(DBusMenu::Entries entries, const QRect& icon)
{
    if (!load())
        return;
    m_entries = std::move(entries);
    QVariantList shown;
    for (const DBusMenu::Entry& entry : m_entries) {
        // An entry without a tick state passes an invalid QVariant, which keeps it distinct from
        // one that is merely unticked.
        shown.append(QVariantMap { { QStringLiteral("label"), entry.label },
            { QStringLiteral("enabled"), entry.enabled },
            { QStringLiteral("separator"), entry.kind == DBusMenu::Entry::Kind::separator },
            { QStringLiteral("ticked"), entry.ticked ? QVariant(*entry.ticked) : QVariant() } });
    }
    m_window->setProperty("entries", shown);
    if (m_placeable) {
        QScreen* screen = QGuiApplication::screenAt(icon.center());
        if (!screen)
            screen = m_window->screen();
        if (screen) {
            m_window->setScreen(screen);
            m_window->setGeometry(
                PopoverHostController::placed(PopoverHostController::anchor(icon, screen->geometry()),
                    m_window->size(), screen->availableGeometry()));
        }
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void QuickMenuHost::hide()
{
    if (isShown())
        m_window->hide();
}

void QuickMenuHost::choose(int index)
{
    // The index comes from QML, so it is checked against the kept entries: of five, 0 to 4 pass,
    // while -1 and 5 are ignored.
    if (index < 0 || index >= int(m_entries.size()))
        return;
    const DBusMenu::Entry entry = m_entries[std::size_t(index)];
    hide();
    // After the menu has gone: the action may show a window or quit.
    if (entry.enabled && entry.action)
        QMetaObject::invokeMethod(this, entry.action, Qt::QueuedConnection);
}

void QuickMenuHost::activeChanged()
{
    // A click elsewhere takes the focus: that closes a menu.
    if (!m_window->isActive() && m_window->isVisible())
        hide();
}

} // namespace pallwick
