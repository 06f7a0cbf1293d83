/*
 * Runs SystemAppearance against a fake settings portal on a private message bus, and also without
 * any bus so that the palette and KWin's configuration decide. The PortalAppearance fixture starts
 * the daemon and registers the portal. A test then presets values, calls start() for the client
 * side and waits for change signals, because replies and announcements arrive through the event
 * loop. The application palette and the environment belong to the whole process, so tests that
 * change them set them again before they end.
 */
#include "QuickScene.h"

#include "support/TemporaryFolder.h"
#include "ui/components/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QHash>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>

#include <fstream>

using namespace pallwick;
using pallwick::test::TemporaryFolder;

namespace {

// The freedesktop settings portal as the desktop serves it: Read answers a
// variant inside a variant, SettingChanged announces changes.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Stores the value before announcing it, so that a Read made in answer to the signal gets the
    // new value. The signal wraps the value in one variant, where Read uses two.
    void set(const QString& group, const QString& key, const QVariant& value)
    {
        m_values.insert(group + '/' + key, value);
        emit SettingChanged(group, key, QDBusVariant(value));
    }
    // Stores without a signal. A client learns of the value by calling Read, which is what the
    // tests of the starting state need.
    void preset(const QString& group, const QString& key, const QVariant& value)
    {
        m_values.insert(group + '/' + key, value);
    }

public slots:
    // Exported on the bus as the portal's Read method. Keys are looked up as group/key, for
    // example org.freedesktop.appearance/color-scheme.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        const auto found = m_values.find(group + '/' + key);
        if (found == m_values.end()) {
            // The error takes the place of the normal reply. The empty value returned after it is
            // there for the compiler and is not sent.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key"));
            return {};
        }
        // For a stored 1u the caller receives a variant that holds a variant that holds the
        // unsigned 1.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QHash<QString, QVariant> m_values;
};

// A private message bus of our own for the portal and the appearance to meet
// on; the user's session bus is never touched. Qt's connection needs the
// eavesdrop permission the standard session configuration grants.
class PrivateBus {
public:
    // Writes the configuration, starts the daemon and takes the bus address from its standard
    // output. On failure address stays empty, which the fixture's SetUp checks.
    PrivateBus()
    {
        const auto config = m_folder / "bus.conf";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the daemon reads it.
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type>\n"
                              << "<listen>unix:dir=" << m_folder.path().string() << "</listen>\n"
                              << "<auth>EXTERNAL</auth>\n"
                                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                 "</policy></busconfig>\n";
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                        QStringLiteral("--config-file=") + QString::fromStdString(config.string())});
        if (!m_daemon.waitForStarted())
            return;
        // Waits for a whole line, as the address may arrive in pieces. waitForReadyRead() returns
        // false on a timeout or when the daemon exits, which ends the loop.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead()) { }
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Qt keeps connections by name for the whole process. Without dropping these two, the next
        // test's connect() would be handed the old connection to a daemon that is gone.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address, name); }

    QString address;

private:
    // Declared before the process and so destroyed after it: the folder with the configuration and
    // the socket outlasts the daemon.
    TemporaryFolder m_folder;
    QProcess m_daemon;
};

class PortalAppearance : public ::testing::Test {
protected:
    // Runs before each test body, and a failed assertion here keeps that body from running.
    void SetUp() override
    {
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start (Debian: dbus-daemon)";
        QDBusConnection service = bus.connect(QStringLiteral("portal"));
        ASSERT_TRUE(service.isConnected());
        // The object is registered before the service name is claimed, so a client that sees the
        // name finds the object in place. The flags export Read and relay SettingChanged.
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    // Call this after preset(), as the starting values are read from here on. The connection has
    // its own name, so traffic passes through the daemon and not within the portal's connection.
    std::unique_ptr<SystemAppearance> start()
    {
        return std::make_unique<SystemAppearance>(bus.connect(QStringLiteral("client")));
    }

    PrivateBus bus;
    FakePortal portal;
};

// The tests send 1u for dark, 2u for light and 0u for no preference, unsigned as the portal
// defines the key.
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

TEST_F(PortalAppearance, aDarkPreferenceReadAtStartMakesItDark)
{
    portal.preset(appearanceGroup, colorScheme, 1u);
    auto appearance = start();
    // The spy can only be attached once the object exists, so the test relies on the first reply
    // arriving later, while wait() runs the event loop.
    QSignalSpy changed(appearance.get(), &Appearance::darkChanged);
    ASSERT_TRUE(changed.wait());
    EXPECT_TRUE(appearance->dark());
}

TEST_F(PortalAppearance, followsTheDesktopSwitchingBetweenLightAndDark)
{
    portal.preset(appearanceGroup, colorScheme, 2u);
    auto appearance = start();
    QSignalSpy changed(appearance.get(), &Appearance::darkChanged);

    // The signal travels over the bus and is delivered inside wait(), so it cannot slip past
    // between this call and the wait.
    portal.set(appearanceGroup, colorScheme, 1u);
    ASSERT_TRUE(changed.wait());
    EXPECT_TRUE(appearance->dark());

    portal.set(appearanceGroup, colorScheme, 2u);
    ASSERT_TRUE(changed.wait());
    EXPECT_FALSE(appearance->dark());
}

TEST_F(PortalAppearance, noPreferenceLeavesItToThePalette)
{
    // A light palette and a dark preference disagree on purpose. When the preference is withdrawn,
    // the result has to change, which shows that the palette has taken over.
    QGuiApplication::setPalette(QPalette(Qt::white));
    portal.preset(appearanceGroup, colorScheme, 1u);
    auto appearance = start();
    QSignalSpy changed(appearance.get(), &Appearance::darkChanged);
    ASSERT_TRUE(changed.wait());
    ASSERT_TRUE(appearance->dark());

    portal.set(appearanceGroup, colorScheme, 0u);
    ASSERT_TRUE(changed.wait());
    EXPECT_FALSE(appearance->dark());

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QGuiApplication::setPalette(dark);
    // Checked without a wait: with no preference set, a palette change has to count at once.
    EXPECT_TRUE(appearance->dark());
    QGuiApplication::setPalette(QPalette());
}

TEST_F(PortalAppearance, desktopAnimationAndTitleBarSettingsArePassedOn)
{
    // The sense is turned round: animations switched off means reduceMotion is true.
    portal.preset(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), false);
    portal.preset(QStringLiteral("org.gnome.desktop.wm.preferences"),
                  QStringLiteral("action-double-click-titlebar"), QStringLiteral("minimize"));
    auto appearance = start();
    QSignalSpy motion(appearance.get(), &Appearance::reduceMotionChanged);
    QSignalSpy action(appearance.get(), &Appearance::doubleClickActionChanged);
    // The two replies may come in either order, and waiting for one can deliver the other as well.
    // A wait for a change that has already happened would time out, so the state is looked at
    // first.
    if (!appearance->reduceMotion()) {
        ASSERT_TRUE(motion.wait());
    }
    if (appearance->doubleClickAction() != Appearance::Minimize) {
        ASSERT_TRUE(action.wait());
    }
    EXPECT_TRUE(appearance->reduceMotion());
    EXPECT_EQ(appearance->doubleClickAction(), Appearance::Minimize);

    portal.set(QStringLiteral("org.gnome.desktop.wm.preferences"), QStringLiteral("action-double-click-titlebar"),
               QStringLiteral("none"));
    ASSERT_TRUE(action.wait());
    EXPECT_EQ(appearance->doubleClickAction(), Appearance::DoNothing);

    portal.set(QStringLiteral("org.gnome.desktop.wm.preferences"), QStringLiteral("action-double-click-titlebar"),
               QStringLiteral("toggle-maximize"));
    ASSERT_TRUE(action.wait());
    EXPECT_EQ(appearance->doubleClickAction(), Appearance::Zoom);

    portal.set(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true);
    ASSERT_TRUE(motion.wait());
    EXPECT_FALSE(appearance->reduceMotion());
}

// Without a portal (no session bus), the palette alone decides; a
// high-contrast dark theme is dark.
TEST(PaletteAppearance, followsTheApplicationPaletteLive)
{
    QGuiApplication::setPalette(QPalette(Qt::white));
    // No connection of this name was opened, so this one is not connected and no portal can
    // answer.
    SystemAppearance appearance{QDBusConnection(QStringLiteral("none"))};
    EXPECT_FALSE(appearance.dark());

    QPalette highContrastDark;
    highContrastDark.setColor(QPalette::Window, Qt::black);
    highContrastDark.setColor(QPalette::WindowText, Qt::white);
    QGuiApplication::setPalette(highContrastDark);
    EXPECT_TRUE(appearance.dark());

    QGuiApplication::setPalette(QPalette(Qt::white));
    EXPECT_FALSE(appearance.dark());
    QGuiApplication::setPalette(QPalette());
}

TEST(PaletteAppearance, doubleClickFollowsKWinWhenThePortalSaysNothing)
{
    // SystemAppearance is made anew after each change to kwinrc, so this covers what it finds at
    // construction, not a live change.
    TemporaryFolder config;
    std::ofstream(config / "kwinrc") << "[Windows]\nTitlebarDoubleClickCommand=Minimize\n";
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
    SystemAppearance minimising{QDBusConnection(QStringLiteral("none"))};
    EXPECT_EQ(minimising.doubleClickAction(), Appearance::Minimize);

    std::ofstream(config / "kwinrc") << "[Windows]\nTitlebarDoubleClickCommand=Nothing\n";
    SystemAppearance idle{QDBusConnection(QStringLiteral("none"))};
    EXPECT_EQ(idle.doubleClickAction(), Appearance::DoNothing);

    // With no kwinrc at all, a double click falls back to Zoom.
    std::filesystem::remove(config / "kwinrc");
    SystemAppearance zooming{QDBusConnection(QStringLiteral("none"))};
    EXPECT_EQ(zooming.doubleClickAction(), Appearance::Zoom);
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace

#include "SystemAppearanceTest.moc"
