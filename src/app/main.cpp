// pallwick: the launcher's window over the library model, built by the same
// composition root as pallwick-cli. One copy runs per user: starting it again
// brings the running copy's window forward.
#include "app/AppDelegate.h"
#include "app/QmlPluginPreload.h"
#include "app/SingleInstance.h"
#include "base/BuildSettings.h"
#include "base/Logging.h"
#include "base/Settings.h"
#include "base/Translations.h"
#include "selfupdate/LauncherRelaunch.h"
#include "workspace/LoginItem.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThreadPool>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <optional>

using namespace pallwick;

namespace {

// SIGTERM (the session ending, a service manager) is handed to the event loop
// through a pipe and quits as every other quit does.
int terminationPipe[2] = { -1, -1 };

void onTermination(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(terminationPipe[1], &byte, 1);
}

bool installTerminationHandler()
{
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action { };
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread or child process could inherit it.
    std::optional<UpdateHandshake> handshake = UpdateHandshake::take();
    // Before the application object: Qt's X11 platform takes the startup
    // id out of the environment as it starts.
    const QString startupToken = SingleInstance::startupToken();
    const QmlPluginPreload preload;
    QGuiApplication application(argc, argv);
    // Qt's raster jobs leave pooled threads that would each wake once to end
    // thirty seconds later, while the window sits idle.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    QCoreApplication::setOrganizationName(QStringLiteral("Pallwick")); // not user text
    QCoreApplication::setApplicationName(QStringLiteral("Pallwick")); // not user text
    QCoreApplication::setApplicationVersion(
        QString::fromUtf8(BuildSettings::version.data(), qsizetype(BuildSettings::version.size())));
    Logging::sendToSystemLog();
    // The autostart entry's flag: started with the session, not by the user.
    const bool atLogin = QCoreApplication::arguments().contains(QLatin1String(LoginItem::loginFlag));

    // A later copy only wakes the first: it builds nothing and writes nothing.
    const QString bundle = bundleID(ownInfoPlist());
    SingleInstance instance(bundle);
    if (!instance.claim()) {
        // A copy is already running: at login there is nothing to bring forward.
        if (atLogin)
            return 0;
        if (instance.activateFirst(startupToken))
            return 0;
        qCWarning(uiLog) << "Another copy is running but did not answer";
        return 1;
    }
    QGuiApplication::setDesktopFileName(bundle);
    Translations::install();

    AppDelegate delegate(instance);
    if (installTerminationHandler()) {
        auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, &delegate, [&delegate] {
            char byte = 0;
            while (::read(terminationPipe[0], &byte, 1) > 0) { }
            delegate.requestQuit();
        });
    }
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
        [&delegate](QSessionManager&) { delegate.requestQuit(); });
    // An updated copy tells the copy that started it that it has drawn.
    if (!delegate.launch(
            [&handshake] {
                if (handshake)
                    handshake->answer();
            },
            atLogin))
        return 1;
    return application.exec();
}
