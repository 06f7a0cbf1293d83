#include "app/AppDelegate.h"

#include "app/CompositionRoot.h"
#include "app/FirstFrameReport.h"
#include "app/QuitGuard.h"
#include "app/SingleInstance.h"
#include "app/Updates.h"
#include "base/AppIdentity.h"
#include "base/BootClockAlarm.h"
#include "base/Settings.h"
#include "base/Logging.h"
#include "install/InstallPipeline.h"
#include "library/LibraryModel.h"
#include "selfupdate/LauncherInstaller.h"
#include "selfupdate/LauncherRelaunch.h"
#include "selfupdate/LauncherUpdate.h"
#include "selfupdate/StandardUpdaterController.h"
#include "selfupdate/UpdateFeedClient.h"
#include "ui/applist/AppList.h"
#include "ui/applist/AppListModel.h"
#include "ui/components/Typography.h"
#include "ui/menubar/Menubar.h"
#include "ui/menubar/PanelListModel.h"
#include "ui/menubar/PopoverHostController.h"
#include "ui/menubar/QuickMenuHost.h"
#include "ui/menubar/StatusItemController.h"
#include "ui/window/AboutWindow.h"
#include "ui/window/AlertConfirmer.h"
#include "ui/window/MainWindowController.h"
#include "ui/window/Window.h"
#include "workspace/LoginItem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <utility>

namespace pallwick {
namespace {

// The bundle this program runs from, when it runs from one: an updater can
// swap only a whole bundle.
std::optional<LauncherBundle> runningLauncher(const Settings& settings, const QString& version)
{
    const std::filesystem::path program = QCoreApplication::applicationDirPath().toStdString();
    const std::filesystem::path bundle = program.parent_path().parent_path();
    if (program.filename() != "MacOS" || program.parent_path().filename() != "Contents"
        || bundle.extension() != ".app")
        return std::nullopt;
    return LauncherBundle { bundle, settings.ownBundleID, version };
}

} // namespace

AppDelegate::AppDelegate(SingleInstance& instance, QObject* parent)
    : QObject(parent)
    , m_instance(instance)
{
}

AppDelegate::~AppDelegate()
{
    // The sweep's thread first, then the views, then the model and what it uses.
    if (m_sweep)
        m_sweep->wait();
    m_sweep.reset();
    if (m_handOver.joinable())
        m_handOver.join();
    if (m_mainWindow && m_mainWindow->window())
        m_mainWindow->window()->disconnect(this);
    m_statusItem.reset();
    m_quickMenu.reset();
    m_popover.reset();
    m_panel.reset();
    m_confirmer.reset();
    m_about.reset();
    m_mainWindow.reset();
    m_loginItem.reset();
    m_apps.reset();
    m_updates.reset();
    m_engine.reset();
    m_quitGuard.reset();
    m_root.reset();
}

bool AppDelegate::launch(std::function<void()> drawn, bool atLogin, std::chrono::milliseconds trayWait)
{
    m_drawn = std::move(drawn);
    // The window's views load on the engine's own thread while this one puts
    // the program together and reads the fonts; the controller below waits
    // for what is left. Their app icons come from the root's cache.
    m_engine = std::make_unique<QQmlEngine>();
    menubar::setUp(*m_engine, nullptr);
    window::setUp(*m_engine, nullptr);
    const std::unique_ptr<QQmlComponent> loading = MainWindowController::startLoading(*m_engine);
    m_root = CompositionRoot::make(processEnvironment(), linkedTrust(), CompositionRoot::CatalogRequests::held);
    applist::provideIcons(*m_engine, m_root->icons());
    LibraryModel& model = m_root->model();
    m_quitGuard = std::make_unique<QuitGuard>(model, [] { QCoreApplication::quit(); });
    // Ctrl+Q in any of the program's windows asks the engine to quit; that
    // goes through the guard like every other quit.
    connect(m_engine.get(), &QQmlEngine::quit, this, &AppDelegate::requestQuit);

    // Read once: the updater also needs the running version from it.
    const std::optional<QVariantMap> info = infoPlistDictionary(ownInfoPlist());
    const QVariant shortVersion = info ? info->value(QStringLiteral("CFBundleShortVersionString")) : QVariant();
    const QString version = shortVersion.typeId() == QMetaType::QString ? shortVersion.toString() : QString();
    m_updates = std::make_unique<Updates>(
        info, [this, version](const UpdaterConfiguration& configuration, UpdaterUserDelegate& delegate) {
            return makeUpdater(configuration, delegate, version);
        });
    // The views offer a check only while the updater runs.
    QObject* updates = m_updates->controller() ? m_updates.get() : nullptr;

    Typography::loadFonts();
    m_apps = std::make_unique<AppListModel>(model, &m_root->icons());
    m_mainWindow = std::make_unique<MainWindowController>(*m_engine, model, *m_apps, updates, true);
    QQuickWindow* window = m_mainWindow->window();
    if (!window)
        return false;
    m_confirmer = std::make_shared<AlertConfirmer>(
        *m_engine, [controller = QPointer<MainWindowController>(m_mainWindow.get())] {
            return controller ? controller->window() : nullptr;
        });
    model.setConfirmer(m_confirmer);
    m_loginItem = std::make_unique<LoginItem>(LoginItem::autostartFolder(), m_root->settings().ownBundleID,
        QCoreApplication::applicationFilePath().toStdString());
    window->setProperty("loginItem", QVariant::fromValue<QObject*>(m_loginItem.get()));

    m_about = std::make_unique<AboutWindow>(*m_engine, updates, ownInfoPlist());
    connect(m_mainWindow.get(), &MainWindowController::aboutRequested, m_about.get(), &AboutWindow::show);
    connect(m_mainWindow.get(), &MainWindowController::checkForUpdatesRequested, m_updates.get(),
        &Updates::checkForUpdates);
    connect(m_about.get(), &AboutWindow::checkForUpdatesRequested, m_updates.get(), &Updates::checkForUpdates);
    connect(m_mainWindow.get(), &MainWindowController::quitRequested, this, &AppDelegate::requestQuit);
    connect(m_mainWindow.get(), &MainWindowController::showMainRequested, this, &AppDelegate::showMain);
    connect(m_mainWindow.get(), &MainWindowController::websiteRequested, this, &AppDelegate::openWebsite);
    connect(&m_instance, &SingleInstance::activated, this, [this](const QString& token) {
        qCInfo(uiLog) << "A later copy asked for the window, with a token of" << token.size() << "characters";
        // Wayland's window plugin raises the window with the token it finds
        // here and takes it away; nothing else may inherit it.
        const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
        if (wayland && !token.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
        showMain();
        if (wayland)
            qunsetenv("XDG_ACTIVATION_TOKEN");
    });
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            windowClosed();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [&model](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            model.refreshInstalled();
    });
    QGuiApplication::setQuitOnLastWindowClosed(false);

    if (atLogin) {
        // Nothing waits for a window: the tray and the model start now.
        qCInfo(uiLog) << "Started at login: waiting for a tray";
        startRest();
        QTimer::singleShot(trayWait, this, &AppDelegate::trayWaitEnded);
        return true;
    }
    showMain();
    reportFirstFrame(window);
    // The first check's requests, the sweep, the model, the tray item, its
    // popover and the windows' icon wait until the window has drawn: the
    // window is what the user waits for, and the check would set up the
    // network and TLS, the model read the catalog and its icons, all at the
    // same time. A window that does not draw (one the desktop keeps hidden)
    // holds them back a second at most. Frames can be swapped again before
    // the first queued call arrives.
    auto firstFrame = std::make_shared<QMetaObject::Connection>();
    *firstFrame = connect(window, &QQuickWindow::frameSwapped, this, [this, firstFrame] {
        if (!disconnect(*firstFrame))
            return;
        if (m_drawn)
            std::exchange(m_drawn, {})();
        startRest();
    }, Qt::QueuedConnection);
    QTimer::singleShot(std::chrono::seconds(1), this, &AppDelegate::startRest);
    return true;
}

void AppDelegate::startRest()
{
    if (std::exchange(m_restStarted, true))
        return;
    m_root->releaseCatalogRequests();
    startModel();
    makeTray();
}

void AppDelegate::startModel()
{
    // What earlier runs left behind is swept off the main thread; the model
    // starts after it, on the main thread.
    LibraryModel& model = m_root->model();
    QThread* sweep = QThread::create([root = m_root.get()] {
        root->pipeline().sweep();
        if (const std::optional<LauncherBundle> launcher = runningLauncher(root->settings(), {}))
            root->makeLauncherRelaunch()->sweep(launcher->bundle);
    });
    connect(sweep, &QThread::finished, this, [&model] { model.start(); });
    m_sweep.reset(sweep);
    sweep->start();
}

std::unique_ptr<UpdaterController> AppDelegate::makeUpdater(
    const UpdaterConfiguration& configuration, UpdaterUserDelegate& delegate, const QString& version)
{
    const std::optional<UpdateFeedSettings> feed = UpdateFeedSettings::from(configuration.feedURL, configuration.publicKey);
    if (!feed)
        qCWarning(updaterLog) << "The update feed's URL or key in Info.plist is not usable: every check fails";
    const std::optional<LauncherBundle> launcher = runningLauncher(m_root->settings(), version);
    auto update = std::make_shared<LauncherUpdate>(feed ? m_root->makeFeedClient(*feed) : nullptr,
        feed && launcher ? m_root->makeLauncherInstaller(*feed, *launcher) : nullptr, version,
        m_root->settings().systemVersion);

    StandardUpdaterController::Steps steps;
    steps.check = [update](bool userInitiated, const QString& skipped, std::stop_token stop) {
        return update->check(userInitiated, skipped, stop);
    };
    steps.install = [update](const UpdateRelease& release, const InstallPipeline::Report& report,
                        std::stop_token stop) { update->install(release, report, stop); };
    steps.settle = [this](std::function<void()> ready) { m_root->model().cancelAll(std::move(ready)); };
    steps.relaunch = [this, update](std::function<void(std::exception_ptr)> failed) {
        if (std::optional<SwappedLauncher> installed = update->takeInstalled())
            handOver(std::move(*installed), std::move(failed));
    };
    steps.isActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    steps.clock = [] { return QDateTime::currentDateTimeUtc(); };
    m_updaterSettings = std::make_unique<QSettings>();
    return std::make_unique<StandardUpdaterController>(
        delegate, std::move(steps), std::make_unique<BootClockAlarm>(), *m_updaterSettings, version, *m_engine);
}

// The new copy takes this one's place: it claims the one running copy's name
// and answers once it has drawn; this copy then ends, whatever its windows
// say (a plain quit asks each window first, and the updater's refuses while
// it installs). When the new copy does not answer, the old bundle is back in
// place and this copy stays the one that runs, and says so.
void AppDelegate::handOver(SwappedLauncher swapped, std::function<void(std::exception_ptr)> failed)
{
    m_instance.release();
    if (m_handOver.joinable())
        m_handOver.join();
    m_handOver = std::jthread([this, relaunch = std::shared_ptr(m_root->makeLauncherRelaunch()),
                                  swapped = std::move(swapped), failed = std::move(failed)]() mutable {
        std::exception_ptr failure;
        try {
            relaunch->relaunch(std::move(swapped));
            qCInfo(updaterLog) << "The updated copy has started";
        } catch (const std::exception& error) {
            qCWarning(updaterLog) << "The updated copy did not start:" << error.what();
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(this, [this, failure, failed = std::move(failed)] {
            if (!failure) {
                QCoreApplication::exit(0);
                return;
            }
            reclaimInstance();
            if (failed)
                failed(failure);
        }, Qt::QueuedConnection);
    });
}

// The new copy that did not start may hold the name a moment longer, until
// the bus sees it gone.
void AppDelegate::reclaimInstance(int attempt)
{
    constexpr int attempts = 20;
    if (m_instance.claim())
        return;
    if (attempt + 1 >= attempts) {
        qCWarning(uiLog) << "Later copies cannot reach this one: another copy holds the name";
        return;
    }
    QTimer::singleShot(std::chrono::milliseconds(250), this, [this, attempt] { reclaimInstance(attempt + 1); });
}

LibraryModel* AppDelegate::model() const { return m_root ? &m_root->model() : nullptr; }

void AppDelegate::makeTray()
{
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Pallwick/Window/pallwick.png")));
    LibraryModel& model = m_root->model();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus an XEmbed tray may still take the item.
    if (bus.isConnected() || QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_statusItem = std::make_unique<StatusItemController>(model, bus);
        m_panel = std::make_unique<PanelListModel>(model, *m_apps);
        m_popover = std::make_unique<PopoverHostController>(*m_engine, *m_panel);
        m_quickMenu = std::make_unique<QuickMenuHost>(*m_engine);
        m_statusItem->setQuickMenu(m_quickMenu.get());
        m_statusItem->setLoginItem(m_loginItem.get());
        connect(m_statusItem.get(), &StatusItemController::mainWindowRequested, this, &AppDelegate::showMain);
        connect(m_statusItem.get(), &StatusItemController::quitRequested, this, &AppDelegate::requestQuit);
        connect(m_statusItem.get(), &StatusItemController::popoverRequested, m_popover.get(),
            &PopoverHostController::show);
        connect(m_statusItem.get(), &StatusItemController::popoverCloseRequested, m_popover.get(),
            &PopoverHostController::hide);
        connect(m_popover.get(), &PopoverHostController::hidden, m_statusItem.get(),
            &StatusItemController::popoverHidden);
        connect(m_popover.get(), &PopoverHostController::mainWindowRequested, this, &AppDelegate::showMain);
    }
}

void AppDelegate::showMain()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->show();
    qCInfo(uiLog) << "The main window is shown";
}

void AppDelegate::requestQuit()
{
    if (m_quitGuard)
        m_quitGuard->requestQuit();
    else
        QCoreApplication::quit();
}

bool AppDelegate::trayShown() const
{
    return m_statusItem && m_statusItem->isShown();
}

void AppDelegate::windowClosed()
{
    // Without a tray nothing could bring the window back: an invisible copy
    // would keep running for nothing.
    if (!trayShown())
        requestQuit();
}

void AppDelegate::trayWaitEnded()
{
    if (trayShown()) {
        qCInfo(uiLog) << "Sitting in the tray";
        return;
    }
    // Nothing could show the program: it quits without a word. A window the
    // user opened meanwhile (a later copy's request) keeps it running.
    if (m_mainWindow && m_mainWindow->window() && m_mainWindow->window()->isVisible())
        return;
    qCInfo(uiLog) << "No tray after login: quitting";
    requestQuit();
}

void AppDelegate::openWebsite()
{
    QDesktopServices::openUrl(AppIdentity::website());
}

} // namespace pallwick
