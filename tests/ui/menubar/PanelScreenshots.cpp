// pallwick-panel-shots DIR: the popover's panel in the states a user meets,
// over a library model fed by fakes, written as DIR/panel-<state>-light.png
// and DIR/panel-<state>-dark.png, and the tray menu an XEmbed tray shows as
// DIR/menu-<state>-light.png and -dark.png. Runs headless
// (QT_QPA_PLATFORM=offscreen). With LANGUAGE=en_XA every text is
// pseudo-translated: longer, accented, bracketed.
//
// pallwick-panel-shots --show STATE keeps the popover with one state on
// screen until the process is stopped, for looking at it with a screen reader.

#include "PanelScene.h"

#include "base/Translations.h"
#include "ui/menubar/QuickMenuHost.h"
#include "ui/menubar/StatusItemController.h"
#include "workspace/LoginItem.h"

#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

using namespace pallwick;
using namespace pallwick::test;

namespace {

CatalogApp entry(const QString& slug, const QString& name)
{
    CatalogApp app = downloadable(slug);
    app.name = name;
    return app;
}

std::vector<CatalogApp> catalog()
{
    return { entry(QStringLiteral("ledger"), QStringLiteral("Ledger")),
        entry(QStringLiteral("quill"), QStringLiteral("Quill")),
        entry(QStringLiteral("tally"), QStringLiteral("Tally")),
        entry(QStringLiteral("abacus"), QStringLiteral("Abacus")) };
}

struct Shot {
    const char* name;
    std::function<bool(PanelScene&)> setUp;
};

const std::vector<Shot> shots = {
    { "not-loaded", [](PanelScene&) { return true; } },
    { "nothing-installed", [](PanelScene& s) { return s.showCatalog(catalog()); } },
    { "three-installed-one-update",
        [](PanelScene& s) {
            s.installCopy(QStringLiteral("ledger"), QStringLiteral("2.0"));
            s.installUnversionedCopy(QStringLiteral("quill"));
            s.installCopy(QStringLiteral("tally"), QStringLiteral("1.0"));
            return s.showCatalog(catalog());
        } },
};

} // namespace

int show(const QString& name)
{
    for (const Shot& shot : shots) {
        if (name != QLatin1String(shot.name))
            continue;
        PanelScene scene;
        if (!shot.setUp(scene)) {
            std::fprintf(stderr, "%s: the state was not reached\n", shot.name);
            return 1;
        }
        scene.popover->show({ 640, 10 });
        scene.settle();
        std::printf("showing %s\n", shot.name);
        std::fflush(stdout);
        return QCoreApplication::exec();
    }
    std::fprintf(stderr, "no state named %s\n", qPrintable(name));
    return 2;
}

int main(int argc, char** argv)
{
    const bool showing = argc == 3 && QByteArray(argv[1]) == "--show";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !showing)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    // The user's language as the program picks it; LANGUAGE=en_XA shows the
    // pseudo-translation.
    Translations::install({ QStringLiteral(PALLWICK_TRANSLATIONS_DIR) });
    const QStringList arguments = QCoreApplication::arguments();
    if (showing)
        return show(arguments.at(2));
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: pallwick-panel-shots DIR | --show STATE\n");
        return 2;
    }
    const QDir folder(arguments.at(1));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder.path()));
        return 1;
    }
    int failures = 0;
    for (const Shot& shot : shots) {
        for (const bool dark : { false, true }) {
            PanelScene scene;
            scene.appearance.setDark(dark);
            scene.appearance.setReduceMotion(true);
            const QString file = folder.filePath(
                QStringLiteral("panel-%1-%2.png").arg(QLatin1String(shot.name), dark ? "dark" : "light"));
            if (!shot.setUp(scene)) {
                std::fprintf(stderr, "%s: the state was not reached\n", shot.name);
                ++failures;
                continue;
            }
            scene.popover->show({ 640, 10 });
            scene.settle();
            if (!scene.window() || !scene.window()->grabWindow().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ++failures;
                continue;
            }
            std::printf("%s\n", qPrintable(file));
            scene.popover->hide();

            // The menu the item's controller builds, off the bus.
            StatusItemController controller(
                *scene.library, QDBusConnection(QStringLiteral("none")), &scene.appearance);
            QuickMenuHost menu(scene.engine, &scene.appearance);
            // Open at Login is on in the dark pictures, off in the light.
            QTemporaryDir autostart;
            LoginItem login(autostart.path().toStdString(), QStringLiteral("com.pallwick.launcher"),
                "/opt/Pallwick.app/Contents/MacOS/pallwick");
            login.setEnabled(dark);
            controller.setLoginItem(&login);
            controller.menu().rebuild();
            menu.show(controller.menu().entries(), QRect(1200, 0, 24, 24));
            AppListScene::settle(menu.window());
            const QString menuFile = folder.filePath(
                QStringLiteral("menu-%1-%2.png").arg(QLatin1String(shot.name), dark ? "dark" : "light"));
            if (!menu.window() || !menu.window()->grabWindow().save(menuFile)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(menuFile));
                ++failures;
                continue;
            }
            std::printf("%s\n", qPrintable(menuFile));
        }
    }
    return failures == 0 ? 0 : 1;
}
