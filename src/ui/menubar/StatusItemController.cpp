/*
 * Joins the library model to the desktop's tray. Model changes flow through refresh() to the icon
 * and tooltip; clicks flow back as popover requests, menu actions or signals to the owner. Two
 * outlets share this state, the StatusNotifierItem and, where there is one, the XEmbed icon, and
 * left clicks on either end in handleActivate(). The popover's window lives elsewhere, so
 * m_popoverShown is set when it is requested here and cleared when the owner calls
 * popoverHidden().
 */
#include "ui/menubar/StatusItemController.h"

#include "base/ShownText.h"
#include "library/LibraryModel.h"
#include "ui/components/Appearance.h"
#include "ui/menubar/PopoverHostController.h"
#include "ui/menubar/QuickMenuHost.h"
#include "ui/menubar/XEmbedTrayIcon.h"
#include "workspace/LoginItem.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>

namespace pallwick {

namespace {

const QString menuPath = QStringLiteral("/MenuBar");

// Not the wall clock: a correction of the system time would upset the comparison of clicks in
// handleActivate().
std::chrono::milliseconds steadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

StatusItemController::StatusItemController(
    LibraryModel& model, QDBusConnection bus, Appearance* panel, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_panel(panel ? panel : Appearance::system())
    // Hosts remember the item's place under its id.
    , m_item(new StatusNotifierItem(bus, QStringLiteral("Pallwick"), this)) // not user text
    , m_menu(new DBusMenu(bus, menuPath, this))
    , m_bus(bus)
    , m_xembed(XEmbedTrayIcon::make())
    , m_clock(steadyNow)
{
    m_item->setTitle(tr("Pallwick"));
    // If the export failed, the item keeps its placeholder menu path instead of naming an object
    // that is not there.
    if (m_menu->isExported())
        m_item->setMenu(QDBusObjectPath(menuPath));
    m_menu->setBuilder([this] { return buildMenu(); });

    connect(m_item, &StatusNotifierItem::activated, this, &StatusItemController::handleActivate);
    connect(m_item, &StatusNotifierItem::contextMenuRequested, this, [this] {
        closePopover();
        m_menu->rebuild();
    });
    connect(m_menu, &DBusMenu::showing, this, &StatusItemController::closePopover);

    connect(&m_model, &LibraryModel::appsChanged, this, &StatusItemController::refresh);
    connect(&m_model, &LibraryModel::installedChanged, this, &StatusItemController::refresh);
    // A held app leaves the update count.
    connect(&m_model, &LibraryModel::heldChanged, this, &StatusItemController::refresh);
    if (m_panel) {
        m_darkPanel = TrayIcon::darkPanel(*m_panel);
        connect(m_panel, &Appearance::darkChanged, this, [this] {
            // A change of scheme need not change the panel: on GNOME TrayIcon::darkPanel() is true
            // either way, and the icon is left alone.
            if (TrayIcon::darkPanel(*m_panel) == m_darkPanel)
                return;
            m_darkPanel = !m_darkPanel;
            redrawIcon();
        });
    }
    // Runs after m_darkPanel is set, which the drawing reads, and before the XEmbed icon can be
    // enabled below, so that icon already has its look and tooltip.
    refresh();

    if (m_xembed) {
        connect(m_xembed.get(), &XEmbedTrayIcon::clicked, this, &StatusItemController::handleIconClick);
        connect(m_xembed.get(), &XEmbedTrayIcon::contextMenuRequested, this,
            &StatusItemController::showQuickMenu);
        // Only a watcher's coming and going decides between the two: a tray
        // host that has both (Plasma's XEmbed proxy) shows the item once.
        bool watcher = false;
        if (m_bus.isConnected()) {
            // The watching starts before the presence is asked for, so a service that appears
            // between the two steps is not missed.
            m_watcher = new QDBusServiceWatcher(StatusNotifierItem::watcherService, m_bus,
                QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
                this);
            connect(
                m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { watcherChanged(true); });
            connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { watcherChanged(false); });
            watcher = m_bus.interface()->isServiceRegistered(StatusNotifierItem::watcherService).value();
        }
        // Without a bus connection `watcher` is still false here, and the XEmbed icon is enabled.
        watcherChanged(watcher);
    }
}

// Defaulted here because the unique_ptr needs the complete XEmbedTrayIcon to delete it, and the
// header only declares that class.
StatusItemController::~StatusItemController() = default;

bool StatusItemController::isShown() const
{
    if (m_xembed && m_xembed->isDocked())
        return true;
    return m_bus.isConnected()
        && m_bus.interface()->isServiceRegistered(StatusNotifierItem::watcherService).value();
}

void StatusItemController::setQuickMenu(QuickMenuHost* menu)
{
    m_quickMenu = menu;
}

void StatusItemController::setLoginItem(LoginItem* item)
{
    m_loginItem = item;
}

void StatusItemController::watcherChanged(bool present)
{
    if (m_xembed)
        m_xembed->setEnabled(!present);
}

QString StatusItemController::toolTipText(int updates)
{
    if (updates <= 0)
        return tr("Pallwick");
    if (updates == 1)
        return tr("Pallwick: 1 update ready");
    return tr("Pallwick: %n updates ready", nullptr, updates);
}

void StatusItemController::refresh()
{
    const int updates = int(m_model.updates().size());
    if (updates == m_shownUpdates)
        return;
    // There are just two looks, so the icon is redrawn at the first refresh and when the count
    // leaves or reaches zero: -1 to 0 and 0 to 3 redraw, 3 to 5 changes the tooltip alone.
    const bool lookChanged = m_shownUpdates < 0 || (updates > 0) != (m_shownUpdates > 0);
    // Stored before redrawIcon(), which picks the look from it.
    m_shownUpdates = updates;
    if (lookChanged)
        redrawIcon();
    m_item->setToolTip(toolTipText(updates));
    if (m_xembed)
        m_xembed->setToolTip(toolTipText(updates));
}

void StatusItemController::redrawIcon()
{
    const TrayIcon::Look look = m_shownUpdates > 0 ? TrayIcon::Look::waiting : TrayIcon::Look::idle;
    m_item->setIcon(TrayIcon::pixmaps(look, m_darkPanel));
    if (m_xembed)
        m_xembed->setLook(look, m_darkPanel);
}

void StatusItemController::handleActivate(QPoint at)
{
    if (m_popoverShown) {
        closePopover();
        return;
    }
    // The host's call carries no time of its click. A click reaches the host
    // as a press and a release no further apart than a double click, and the
    // focus may leave the popover at the press, so the click began at most
    // that long before its call arrived: one that began when the popover
    // closed is the click that closed it.
    const std::chrono::milliseconds clickBegan
        = m_clock() - std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // With an interval of 400 ms and a popover that closed at 10000, a call at 10150 gives 9750
    // and is swallowed, while one at 10500 gives 10100 and opens it again. Until a first loss of
    // focus the closing time is the smallest value there is, so no click is held back.
    if (clickBegan <= m_popoverClosedAt)
        return;
    showPopover(at);
}

void StatusItemController::handleIconClick(const QRect& icon)
{
    const QScreen* screen = QGuiApplication::screenAt(icon.center());
    // An icon whose centre lies on no screen is anchored against its own rectangle.
    handleActivate(PopoverHostController::anchor(icon, screen ? screen->geometry() : icon));
}

void StatusItemController::showQuickMenu(const QRect& icon)
{
    closePopover();
    if (m_quickMenu)
        m_quickMenu->show(buildMenu(), icon);
}

void StatusItemController::showPopover(QPoint at)
{
    m_model.refreshInstalled();
    // The flag pairs opened() here with closed() in popoverHidden(), so the model hears of each
    // once per showing.
    if (!m_popoverShown) {
        m_popoverShown = true;
        m_model.opened(LibraryModel::Surface::panel);
    }
    emit popoverRequested(at);
}

void StatusItemController::closePopover()
{
    // This only asks. m_popoverShown stays true until the owner reports the hiding through
    // popoverHidden().
    if (m_popoverShown)
        emit popoverCloseRequested();
}

void StatusItemController::popoverHidden(bool lostFocus)
{
    // Noted ahead of the test below, so the time counts even if the popover is already marked
    // hidden; std::max keeps it from moving back.
    if (lostFocus)
        m_popoverClosedAt = std::max(m_popoverClosedAt, m_clock());
    if (!m_popoverShown)
        return;
    m_popoverShown = false;
    m_model.closed(LibraryModel::Surface::panel);
}

// Both the exported menu and the quick menu are filled from here, which keeps their entries alike.
// The initialisers run: kind, label, enabled, the app's slug, action, tick state.
DBusMenu::Entries StatusItemController::buildMenu()
{
    using Kind = DBusMenu::Entry::Kind;
    const DBusMenu::Entry separator { Kind::separator, {}, true, {}, {}, {} };
    DBusMenu::Entries entries;
    entries.push_back({ Kind::item, m_model.statusLine(true), false, {}, {}, {} });
    entries.push_back(separator);
    const auto installed = m_model.installedApps();
    for (const auto& [app, copy] : installed) {
        //: A menu item that opens an installed app; %1 is the app's name.
        const QString label = tr("Open %1").arg(ShownText::withoutBidiControls(app.name));
        // The action captures the slug, not the app, so it holds no reference into a catalog that
        // may change while the menu is open; openApp() looks the app up again.
        entries.push_back({ Kind::item, label, true, app.slug, [this, slug = app.slug] { openApp(slug); }, {} });
    }
    // Added only after at least one app, or two separators would follow each other.
    if (!installed.empty())
        entries.push_back(separator);
    entries.push_back({ Kind::item, tr("Open Pallwick"), true, {}, [this] { emit mainWindowRequested(); }, {} });
    entries.push_back({ Kind::item, tr("Check for Updates"), true, {}, [this] { m_model.checkNow(); }, {} });
    entries.push_back(separator);
    if (m_loginItem) {
        // What is there now: another tool may have changed it.
        m_loginItem->refresh();
        const bool enabled = m_loginItem->isEnabled();
        // The action sets the opposite of the state read above, the one the tick shows, and not of
        // whatever holds at the click. The captured pointer is a QPointer, so it reads null once
        // the login item is destroyed.
        entries.push_back({ Kind::item, tr("Open at Login"), true, {},
            [item = m_loginItem, enabled] {
                if (item)
                    item->setEnabled(!enabled);
            },
            enabled });
        entries.push_back(separator);
    }
    entries.push_back({ Kind::item, tr("Quit Pallwick"), true, {}, [this] { emit quitRequested(); }, {} });
    return entries;
}

void StatusItemController::openApp(const QString& slug)
{
    // The app may have left the catalog since the menu was built.
    if (const CatalogApp* app = m_model.app(slug))
        m_model.open(*app);
}

} // namespace pallwick
