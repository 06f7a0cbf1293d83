// pallwick: the launcher's window over the library model, built by the same
// composition root as pallwick-cli.
#include "app/CompositionRoot.h"
#include "app/FirstFrameReport.h"
#include "base/BuildSettings.h"
#include "base/Logging.h"
#include "base/Translations.h"
#include "install/InstallPipeline.h"
#include "library/LibraryModel.h"
#include "ui/window/AlertConfirmer.h"
#include "ui/window/AppListModel.h"
#include "ui/window/MainWindowController.h"
#include "ui/window/Window.h"

#include <QApplication>
#include <QQmlEngine>

#include <memory>
#include <thread>

using namespace pallwick;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pallwick")); // not user text
    QCoreApplication::setApplicationName(QStringLiteral("Pallwick")); // not user text
    QCoreApplication::setApplicationVersion(
        QString::fromUtf8(BuildSettings::version.data(), qsizetype(BuildSettings::version.size())));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.pallwick.launcher")); // not user text
    Translations::install();
    Logging::sendToSystemLog();

    const std::unique_ptr<CompositionRoot> root = CompositionRoot::make(processEnvironment());
    LibraryModel& model = root->model();

    QQmlEngine engine;
    window::setUp(engine, &root->icons());
    AppListModel apps(model, &root->icons());
    MainWindowController controller(engine, model, apps, nullptr, true);
    if (!controller.window())
        return 1;
    const auto confirmer = std::make_shared<AlertConfirmer>(engine, [&controller] { return controller.window(); });
    model.setConfirmer(confirmer);

    // Until the shell's quit guard exists: drop the waiting jobs, cancel what
    // can be cancelled, let an install in progress finish, then quit.
    bool quitting = false;
    const auto quit = [&model, &quitting] {
        if (std::exchange(quitting, true)) {
            QCoreApplication::quit();
            return;
        }
        model.cancelAll([] { QCoreApplication::quit(); });
    };
    QObject::connect(&controller, &MainWindowController::quitRequested, &application, quit);
    // Closing the window ends the run too: without a tray item nothing would
    // bring a hidden window back.
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application, quit);
    QGuiApplication::setQuitOnLastWindowClosed(false);

    controller.show();
    reportFirstFrame(controller.window());

    // What earlier runs left behind is swept off the main thread before the
    // model starts.
    std::jthread sweep([&root, &model] {
        root->pipeline().sweep();
        QMetaObject::invokeMethod(&model, [&model] { model.start(); }, Qt::QueuedConnection);
    });

    return application.exec();
}
