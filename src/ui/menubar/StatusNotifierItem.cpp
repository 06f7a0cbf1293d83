/*
 * Puts a tray item on the bus: the item holds the values, and an adaptor attached to it carries
 * them over the D-Bus interface. Host calls enter through the adaptor's slots, and clicks leave
 * the item as Qt signals. In the other direction a setter stores its value and emits a change
 * signal, which the adaptor repeats as the protocol's New* signal. The constructor exports the
 * object, then takes the service name, then registers, so a host that learns the name finds the
 * object in place.
 */
#include "ui/menubar/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <atomic>

namespace pallwick {

// Also passed as the interface name of the call in registerWithWatcher().
const QString StatusNotifierItem::watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString StatusNotifierItem::watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString StatusNotifierItem::itemPath = QStringLiteral("/StatusNotifierItem");

namespace {

// The org.kde.StatusNotifierItem interface: member names are the protocol's.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ noName)
    Q_PROPERTY(pallwick::IconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(pallwick::IconPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(pallwick::IconPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(QString IconThemePath READ noName)
    Q_PROPERTY(pallwick::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(QString IconAccessibleDesc READ accessibleDescription)
    Q_PROPERTY(QString AttentionAccessibleDesc READ accessibleDescription)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item)
        : QDBusAbstractAdaptor(item)
        , m_item(item)
    {
        connect(item, &StatusNotifierItem::titleChanged, this, &StatusNotifierItemAdaptor::NewTitle);
        connect(item, &StatusNotifierItem::iconChanged, this, &StatusNotifierItemAdaptor::NewIcon);
        connect(item, &StatusNotifierItem::toolTipChanged, this, &StatusNotifierItemAdaptor::NewToolTip);
        connect(item, &StatusNotifierItem::statusChanged, this, &StatusNotifierItemAdaptor::NewStatus);
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_item->id(); }
    QString title() const { return m_item->title(); }
    QString status() const { return m_item->status(); }
    int windowId() const { return 0; }
    // Answers the icon name, movie and theme path properties alike: the item offers pixel data
    // alone, so a host has no themed icon to look up.
    QString noName() const { return {}; }
    IconPixmapList iconPixmap() const { return m_item->icon(); }
    IconPixmapList noPixmaps() const { return {}; }
    // The text goes into the third field, the protocol's tooltip title; icon name, pixmaps and
    // description stay empty.
    ToolTip toolTip() const { return ToolTip { {}, {}, m_item->toolTip(), {} }; }
    QString accessibleDescription() const { return m_item->toolTip(); }
    // False tells the host to call Activate on a primary click instead of opening the menu.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return m_item->menu(); }

public slots:
    void Activate(int x, int y) { m_item->activate(QPoint(x, y)); }
    void SecondaryActivate(int x, int y) { m_item->secondaryActivate(QPoint(x, y)); }
    void ContextMenu(int x, int y) { m_item->contextMenu(QPoint(x, y)); }
    void Scroll(int delta, const QString& orientation)
    {
        // Only "horizontal", in any letter case, counts as horizontal; any other word scrolls
        // vertically.
        emit m_item->scrolled(delta,
            orientation.compare(QLatin1String("horizontal"), Qt::CaseInsensitive) == 0 ? Qt::Horizontal
                                                                                       : Qt::Vertical);
    }
    void ProvideXdgActivationToken(const QString& token) { m_item->provideActivationToken(token); }

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewMenu();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* m_item;
};

} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QString id, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_id(std::move(id))
{
    registerDBusTypes();
    // Must exist before registerObject(), which by default exports an object through its adaptors.
    // The item owns it as its parent.
    new StatusNotifierItemAdaptor(this);
    if (!m_bus.isConnected())
        return;
    // One name per item, as the protocol names them; a second item in the
    // same process takes the next number.
    static std::atomic<int> items { 0 };
    // The first item of process 4242 asks for org.kde.StatusNotifierItem-4242-1, the second for
    // the same name ending in -2.
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++items);
    m_exported = m_bus.registerObject(itemPath, this);
    // The name is requested only once the object is exported. If either step fails m_serviceName
    // stays empty, which makes registerWithWatcher() return at once.
    if (m_exported && m_bus.registerService(name))
        m_serviceName = name;

    m_watcher
        = new QDBusServiceWatcher(watcherService, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(
        m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierItem::registerWithWatcher);
    // Covers a watcher that is already running; the connection above covers one that comes later.
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    // The watcher drops the item when its name goes.
    if (!m_serviceName.isEmpty())
        m_bus.unregisterService(m_serviceName);
    // Tested apart from the name, because the export may have succeeded where the name was
    // refused.
    if (m_exported)
        m_bus.unregisterObject(itemPath);
}

void StatusNotifierItem::registerWithWatcher()
{
    if (m_serviceName.isEmpty())
        return;
    // Without a watcher the call fails, and the service watcher calls again
    // once one appears; nothing waits for the answer.
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, watcherPath, watcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        // Deleted later, not at once, because the object is still emitting finished() here. As a
        // child of the item it also goes with the item if no answer has come.
        answer->deleteLater();
        if (!answer->isError())
            emit registered();
    });
}

void StatusNotifierItem::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit titleChanged();
}

void StatusNotifierItem::setStatus(const QString& status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(m_status);
}

void StatusNotifierItem::setToolTip(const QString& text)
{
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    emit toolTipChanged();
}

void StatusNotifierItem::setIcon(IconPixmapList pixmaps)
{
    // Unlike the other setters this one compares nothing, so each call announces a new icon.
    // Callers decide when a redraw is worth it, as StatusItemController::refresh() does.
    m_icon = std::move(pixmaps);
    emit iconChanged();
}

} // namespace pallwick

#include "StatusNotifierItem.moc"
