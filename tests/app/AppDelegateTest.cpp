// The window program's answers to the desktop, in process on a private
// session bus: closing the window keeps it running only where a tray can
// bring it back, and becoming the active application rescans installed apps.

#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "library/LibraryModel.h"
#include "ui/components/QuickScene.h"

#include "support/LoopbackServer.h"
#include "support/PipelineFakes.h"
#include "support/QtEvents.h"
#include "support/TemporaryFolder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

#include <httplib.h>

using namespace pallwick;
using namespace pallwick::test;

namespace {

const char* const catalog = R"({"apps": [{"slug": "tally", "name": "Tally", "platforms": ["mac"],
    "status": "available", "bundleId": "com.example.tally",
    "version": "2.0", "download": {"url": "https://127.0.0.1/tally.zip"}}]})";

// A home of its own, a catalog on loopback, and the program launched in it.
class AppDelegateTest : public ::testing::Test {
public:
    AppDelegateTest()
    {
        const QByteArray root = QByteArray::fromStdString(home.path().string());
        for (const auto& [name, below] : { std::pair { "HOME", "" }, { "XDG_CONFIG_HOME", "/.config" },
                 { "XDG_CACHE_HOME", "/.cache" }, { "XDG_DATA_HOME", "/.local/share" } })
            qputenv(name, root + below);
        server.server().Get("/catalog.json", [this](const httplib::Request&, httplib::Response& response) {
            if (catalogRequests++ == 0)
                drawnAtFirstRequest = drawn.load();
            response.set_content(catalog, "application/json");
        });
        server.start();
        qputenv("PALLWICK_CATALOG", server.url("/catalog.json").toString().toUtf8());
    }

    bool launch()
    {
        if (!instance.claim() || !delegate.launch())
            return false;
        return deliverUntil([&] { return delegate.model()->app(QStringLiteral("tally")) != nullptr; });
    }

    static QQuickWindow* mainWindow() { return shownWindow(QStringLiteral("Pallwick")); }
    static QQuickWindow* shownWindow(const QString& title)
    {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible() && window->title() == title)
                return qobject_cast<QQuickWindow*>(window);
        }
        return nullptr;
    }
    static int shownWindows()
    {
        int shown = 0;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            shown += window->isVisible() ? 1 : 0;
        return shown;
    }

    // Runs the event loop until the program quits; false when it is still
    // running after the program has had its chance.
    static bool quitsAfter(const std::function<void()>& action)
    {
        QTimer::singleShot(0, action);
        // Not a measurement: a program that does not quit must not hang the test.
        QTimer::singleShot(std::chrono::seconds(20), [] { QCoreApplication::exit(7); });
        return QCoreApplication::exec() == 0;
    }

    // Not under /tmp: copies in a temporary folder never count as installed.
    TemporaryFolder home { "/var/tmp" };
    LoopbackServer server;
    std::atomic<int> catalogRequests { 0 };
    std::atomic<bool> drawn { false };
    std::atomic<bool> drawnAtFirstRequest { false };
    SingleInstance instance { QStringLiteral("com.example.pallwick.test") };
    AppDelegate delegate { instance };
};

TEST_F(AppDelegateTest, ClosingTheWindowWithoutATrayQuits)
{
    ASSERT_TRUE(launch());
    QQuickWindow* window = mainWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(quitsAfter([window] { window->close(); }));
}

TEST_F(AppDelegateTest, ClosingTheWindowWithATrayKeepsTheProgramForTheTray)
{
    // A desktop's tray, as far as the program asks about one.
    QDBusConnection tray = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray"));
    ASSERT_TRUE(tray.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    ASSERT_TRUE(launch());
    QQuickWindow* window = mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(deliverUntil([&] {
        return QDBusConnection::sessionBus().interface()->registeredServiceNames().value().filter(
                   QStringLiteral("org.kde.StatusNotifierItem-")).size() == 1;
    })) << "the tray item is there once the window has drawn";
    // Closing, then bringing the window back: had closing quit the program,
    // the loop would end before the window is asked back.
    bool cameBack = false;
    EXPECT_TRUE(quitsAfter([&] {
        window->close();
        QTimer::singleShot(0, [&] {
            delegate.showMain();
            cameBack = window->isVisible();
            delegate.requestQuit();
        });
    }));
    EXPECT_TRUE(cameBack);
    QDBusConnection::disconnectFromBus(QStringLiteral("tray"));
}

TEST_F(AppDelegateTest, TheFirstCheckBeginsAtOnceButAsksTheNetworkOnlyOnceTheWindowHasDrawn)
{
    ASSERT_TRUE(instance.claim() && delegate.launch());
    QQuickWindow* window = mainWindow();
    ASSERT_TRUE(window);
    // The check has begun: the window's first frame says the list is coming.
    EXPECT_TRUE(delegate.model()->isChecking());
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { drawn = true; }, Qt::DirectConnection);

    ASSERT_TRUE(deliverUntil([&] { return delegate.model()->app(QStringLiteral("tally")) != nullptr; }));
    EXPECT_EQ(catalogRequests, 1);
    EXPECT_TRUE(drawnAtFirstRequest) << "the catalog was asked for while the window was being drawn";
}

// The platform's word that the program became active or inactive, as the
// desktop sends it when the user switches programs.
void becomes(Qt::ApplicationState state)
{
    QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, state));
    deliverPending();
}

TEST_F(AppDelegateTest, BecomingTheActiveApplicationRescansInstalledApps)
{
    ASSERT_TRUE(launch());
    EXPECT_TRUE(delegate.model()->installedApps().empty());

    // Meanwhile, in another program, Tally is installed.
    becomes(Qt::ApplicationInactive);
    writeBundle(home.path() / "Applications" / "Tally.app", "com.example.tally", "1.0");
    becomes(Qt::ApplicationInactive);
    EXPECT_TRUE(delegate.model()->installedApps().empty()) << "nothing rescans while inactive";

    becomes(Qt::ApplicationActive);
    ASSERT_TRUE(deliverUntil([&] { return delegate.model()->installedApps().size() == 1; }));
}

// Ctrl+Q in a window other than the main one quits the same way: through the
// guard, which lets the program quit at once with no job running.
TEST_F(AppDelegateTest, CtrlQInTheAboutWindowQuits)
{
    ASSERT_TRUE(launch());
    QQuickWindow* window = mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "about"));
    QQuickWindow* about = nullptr;
    ASSERT_TRUE(deliverUntil([&] { return (about = shownWindow(QStringLiteral("About Pallwick"))) != nullptr; }));
    about->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(about));
    EXPECT_TRUE(quitsAfter([about] { QTest::keyClick(about, Qt::Key_Q, Qt::ControlModifier); }));
}

// Started with the session: no window, the tray item, and, where no tray came
// within the wait, a quiet quit.
class LoginStart : public AppDelegateTest, public ::testing::WithParamInterface<bool> { };

TEST_P(LoginStart, ShowsNoWindowAndStaysOnlyWithATray)
{
    const bool withTray = GetParam();
    QDBusConnection tray = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray"));
    if (withTray) {
        ASSERT_TRUE(tray.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    }
    ASSERT_TRUE(instance.claim());
    ASSERT_TRUE(delegate.launch({}, true, std::chrono::milliseconds(500)));

    // Looked at well after the wait; the program quit before then, or is
    // still there to be looked at.
    QObject context;
    bool stayed = false;
    int windows = -1;
    int items = -1;
    QTimer::singleShot(std::chrono::milliseconds(2500), &context, [&] {
        stayed = true;
        windows = shownWindows();
        items = int(QDBusConnection::sessionBus().interface()->registeredServiceNames().value().filter(
            QStringLiteral("org.kde.StatusNotifierItem-")).size());
        delegate.requestQuit();
    });
    EXPECT_EQ(shownWindows(), 0);
    EXPECT_TRUE(quitsAfter([] {}));
    EXPECT_EQ(stayed, withTray);
    if (withTray) {
        EXPECT_EQ(windows, 0) << "a start at login shows no window";
        EXPECT_EQ(items, 1) << "it sits in the tray";
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tray"));
}

INSTANTIATE_TEST_SUITE_P(Tray, LoginStart, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "withATray" : "withoutATray"; });

} // namespace
