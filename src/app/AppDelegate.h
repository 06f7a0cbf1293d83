#pragma once

#include <QObject>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

class QQmlEngine;
class QSettings;
class QThread;

namespace pallwick {

class AboutWindow;
class AlertConfirmer;
class AppListModel;
class CompositionRoot;
class LibraryModel;
class LoginItem;
class MainWindowController;
class PanelListModel;
class PopoverHostController;
class QuickMenuHost;
class QuitGuard;
class SingleInstance;
class StatusItemController;
class SwappedLauncher;
class UpdaterController;
class UpdaterUserDelegate;
class Updates;
struct UpdaterConfiguration;

// The window program's composition and its answers to the desktop's
// lifecycle: builds every collaborator once, shows the main window, keeps the
// program running in the tray when the window closes (quitting instead where
// there is no tray to come back from), rescans installed apps when the
// program becomes active, and sends every quit through the guard. Lives on
// the main thread for the whole run.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    // `instance` is the claimed single-instance guard; later copies' requests
    // show the window.
    explicit AppDelegate(SingleInstance& instance, QObject* parent = nullptr);
    ~AppDelegate() override;

    // How long a start at login waits for a tray to sit in: panels start
    // late in a session.
    static constexpr std::chrono::milliseconds loginTrayWait { std::chrono::seconds(30) };

    // Builds everything, shows the window and starts the model after the
    // start-up sweep; `drawn` is called once the window has drawn. False
    // when the window could not be made. `atLogin`: started with the
    // session, the program shows no window and sits in the tray; where no
    // tray has come after `trayWait`, nothing could show it, and it quits.
    bool launch(std::function<void()> drawn = {}, bool atLogin = false,
        std::chrono::milliseconds trayWait = loginTrayWait);

    // The model the views show; null before launch().
    LibraryModel* model() const;

    // Quit Pallwick, Ctrl+Q, the tray's Quit, the session ending, SIGTERM.
    void requestQuit();
    void showMain();

private:
    std::unique_ptr<UpdaterController> makeUpdater(
        const UpdaterConfiguration& configuration, UpdaterUserDelegate& delegate, const QString& version);
    void handOver(SwappedLauncher swapped, std::function<void(std::exception_ptr)> failed);
    void reclaimInstance(int attempt = 0);
    // What waits for the window's first frame.
    void startRest();
    void startModel();
    void makeTray();
    void windowClosed();
    bool trayShown() const;
    void openWebsite();
    void trayWaitEnded();

    SingleInstance& m_instance;
    std::unique_ptr<CompositionRoot> m_root;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<AppListModel> m_apps;
    std::unique_ptr<MainWindowController> m_mainWindow;
    std::unique_ptr<AboutWindow> m_about;
    std::shared_ptr<AlertConfirmer> m_confirmer;
    std::unique_ptr<PanelListModel> m_panel;
    std::unique_ptr<PopoverHostController> m_popover;
    std::unique_ptr<QuickMenuHost> m_quickMenu;
    std::unique_ptr<StatusItemController> m_statusItem;
    std::unique_ptr<QuitGuard> m_quitGuard;
    std::unique_ptr<LoginItem> m_loginItem;
    std::unique_ptr<QThread> m_sweep;
    std::unique_ptr<QSettings> m_updaterSettings;
    std::unique_ptr<Updates> m_updates;
    std::jthread m_handOver;
    std::function<void()> m_drawn;
    bool m_restStarted = false;
};

} // namespace pallwick
