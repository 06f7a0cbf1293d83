/*
 * Works out dark mode, reduced motion and the double-click action from the settings portal on
 * D-Bus, KWin's configuration file and the application palette. Replies to the first reads and
 * later change signals both go through apply(), which stores the value in an optional member;
 * update() then recomputes all three results from whatever is stored. An empty optional means the
 * source has said nothing, so update() moves on to the next source or the default. The KWin file
 * is read once, at construction, while portal settings and the palette are followed live.
 */
#include "ui/components/SystemAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QSettings>
#include <QStandardPaths>

namespace pallwick {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString gnomeInterfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeAnimationsKey = QStringLiteral("enable-animations");
const QString gnomeWindowGroup = QStringLiteral("org.gnome.desktop.wm.preferences");
const QString gnomeDoubleClickKey = QStringLiteral("action-double-click-titlebar");
const QString kdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kdeAnimationKey = QStringLiteral("AnimationDurationFactor");

// Older portals wrap the value of Read in a second variant.
QVariant unwrap(QVariant value)
{
    // Loops rather than unwrapping once, so any depth of nesting gives the same result and a plain
    // value passes through unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

bool paletteIsDark()
{
    // The window background decides: a lightness of 0.2 counts as dark, while exactly 0.5 counts
    // as light.
    return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

} // namespace

SystemAppearance::SystemAppearance(QObject* parent)
    : SystemAppearance(QDBusConnection::sessionBus(), parent)
{
}

SystemAppearance::SystemAppearance(const QDBusConnection& bus, QObject* parent)
    : Appearance(parent)
    , m_bus(bus)
{
    qApp->installEventFilter(this);
    readKWinSettings();
    if (m_bus.isConnected()) {
        // The slot's argument types must be known before Qt can match the
        // signal to it; nothing else in the program registers this one.
        qRegisterMetaType<QDBusVariant>();
        // Subscribed before the reads below, so that a change made while they are under way is not
        // missed.
        m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                      SLOT(settingChanged(QString, QString, QDBusVariant)));
        read(appearanceGroup, colorSchemeKey);
        read(gnomeInterfaceGroup, gnomeAnimationsKey);
        read(gnomeWindowGroup, gnomeDoubleClickKey);
        read(kdeGroup, kdeAnimationKey);
    }
    // Gives a first result without waiting for the portal. The replies arrive later through the
    // event loop, so for now the palette decides dark and the KWin setting, if there was one,
    // decides the double click.
    update();
}

bool SystemAppearance::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object also sees events meant for other objects, so the receiver
    // is checked as well as the type.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return Appearance::eventFilter(watched, event);
}

void SystemAppearance::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    apply(group, key, unwrap(value.variant()));
}

void SystemAppearance::read(const QString& group, const QString& key)
{
    // Asked without blocking: a missing or slow portal must not hold up the
    // first frame, and the answer recolours whatever is already shown.
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read")); // a method name, not user text
    call << group << key;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The watcher is a child of this object, which is also the context of the connection, so a
    // reply arriving after destruction runs nothing.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, group, key](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // An error, for instance when no portal is running, leaves the stored value as it was, and
        // the fallbacks in update() stay in force.
        if (!reply.isError())
            apply(group, key, unwrap(reply.value().variant()));
        w->deleteLater();
    });
}

void SystemAppearance::apply(const QString& group, const QString& key, const QVariant& value)
{
    if (group == appearanceGroup && key == colorSchemeKey) {
        bool ok = false;
        const uint scheme = value.toUInt(&ok);
        // A value that does not convert to a number clears the stored scheme, which hands the
        // choice back to the palette.
        m_colorScheme = ok ? std::optional<uint>(scheme) : std::nullopt;
    } else if (group == gnomeInterfaceGroup && key == gnomeAnimationsKey) {
        m_gnomeAnimations = value.toBool();
    } else if (group == gnomeWindowGroup && key == gnomeDoubleClickKey) {
        m_gnomeDoubleClick = value.toString();
    } else if (group == kdeGroup && key == kdeAnimationKey) {
        bool ok = false;
        const double factor = value.toDouble(&ok);
        m_kdeAnimationFactor = ok ? std::optional<double>(factor) : std::nullopt;
    } else {
        // The change signal also reports settings that are not used here; they end without an
        // update.
        return;
    }
    update();
}

void SystemAppearance::readKWinSettings()
{
    // KWin keeps its title-bar actions to itself; the portal does not pass
    // them on.
    const QString file = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kwinrc"));
    if (file.isEmpty())
        return;
    const QSettings kwin(file, QSettings::IniFormat);
    const QVariant command = kwin.value(QStringLiteral("Windows/TitlebarDoubleClickCommand"));
    // A missing key leaves the optional empty, so update() can tell it from a command that is set.
    if (command.isValid())
        m_kwinDoubleClick = command.toString();
}

void SystemAppearance::update()
{
    // 1 prefers dark, 2 prefers light, 0 (or no portal) states nothing; a
    // high-contrast or otherwise dark theme then shows in the palette.
    if (m_colorScheme == 1u)
        setDark(true);
    else if (m_colorScheme == 2u)
        setDark(false);
    else
        setDark(paletteIsDark());

    // Either desktop's setting is enough on its own. An animation factor of 0 reduces motion, 0.5
    // does not, and a setting that was never received has no say.
    setReduceMotion((m_gnomeAnimations && !*m_gnomeAnimations)
                    || (m_kdeAnimationFactor && *m_kdeAnimationFactor <= 0.0));

    // Once received, GNOME's value takes precedence over KWin's, and any word other than the two
    // compared here means Zoom.
    if (m_gnomeDoubleClick) {
        if (*m_gnomeDoubleClick == QLatin1String("minimize"))
            setDoubleClickAction(Minimize);
        else if (*m_gnomeDoubleClick == QLatin1String("none"))
            setDoubleClickAction(DoNothing);
        else
            setDoubleClickAction(Zoom);
    } else if (m_kwinDoubleClick) {
        if (*m_kwinDoubleClick == QLatin1String("Minimize")) // KWin's setting, not user text
            setDoubleClickAction(Minimize);
        else if (*m_kwinDoubleClick == QLatin1String("Nothing")) // not user text
            setDoubleClickAction(DoNothing);
        else
            setDoubleClickAction(Zoom);
    } else {
        setDoubleClickAction(Zoom);
    }
}

} // namespace pallwick
