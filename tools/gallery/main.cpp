// pallwick-gallery: every presentation component in every variant.
//
//   pallwick-gallery                   a window following the desktop
//   pallwick-gallery --page buttons    one component set only
//   pallwick-gallery --screenshots DIR writes DIR/<set>-light.png and
//                                      DIR/<set>-dark.png for every set
//
// Screenshots work headless under QT_QPA_PLATFORM=offscreen (or Xvfb).

#include "ui/components/Appearance.h"
#include "ui/components/Components.h"
#include "ui/components/Theme.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTimer>

#include <cstdio>

namespace {

// Used three ways: to list the choices in the help text, to check --page, and to name the
// screenshot files.
const QStringList sets = {"buttons", "notices", "badges", "progress", "cards", "symbols"};
const QUrl galleryUrl(QStringLiteral("qrc:/qt/qml/Pallwick/Gallery/Gallery.qml"));

// The switches at the top of the interactive gallery: the desktop's own
// appearance, or light or dark set by hand, for the whole window.
class AppearanceSwitch : public QObject {
    Q_OBJECT

public:
    explicit AppearanceSwitch(QQuickWindow* window)
        : m_window(window)
    {
    }

public slots:
    // Mode 0 follows the desktop, 2 is dark and any other value light. For mode 0 the theme gets a
    // null appearance, so what is set on m_manual here does not show.
    void choose(int mode)
    {
        m_manual.setDark(mode == 2);
        m_manual.setReduceMotion(pallwick::Appearance::system()->reduceMotion() || m_reduceMotion);
        pallwick::Theme::of(m_window)->setAppearance(mode == 0 ? nullptr : &m_manual);
        m_mode = mode;
    }
    void reduceMotion(bool on)
    {
        m_reduceMotion = on;
        // Reduced motion can only be forced through m_manual, which then has to carry the colours
        // as well. In mode 0 on a dark desktop, switching it on makes m_manual dark and installs
        // it; switching it off again hands the theme back a null appearance.
        m_manual.setDark(m_mode == 2 || (m_mode == 0 && pallwick::Appearance::system()->dark()));
        m_manual.setReduceMotion(on);
        pallwick::Theme::of(m_window)->setAppearance(m_mode == 0 && !on ? nullptr : &m_manual);
    }

private:
    QQuickWindow* m_window;
    pallwick::Appearance m_manual;
    int m_mode = 0;
    bool m_reduceMotion = false;
};

// Renders one set in one appearance to a PNG and prints its path. False means that the page did
// not load or the picture was not written, with the reason on stderr.
bool writeScreenshot(QQmlEngine& engine, const QString& set, bool dark, const QDir& folder)
{
    // Declared before the view, so it is destroyed after it: the view's theme holds a pointer to
    // it.
    pallwick::Appearance appearance;
    appearance.setDark(dark);
    appearance.setReduceMotion(true);

    QQuickView view(&engine, nullptr);
    pallwick::Theme::of(&view)->setAppearance(&appearance);
    // Initial properties are applied while the root object is created, so they have to be set
    // before the source.
    view.setInitialProperties({{"set", set}, {"interactive", false}});
    // The page decides the size of the picture here, while the interactive window below does the
    // opposite.
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setSource(galleryUrl);
    if (view.status() != QQuickView::Ready) {
        for (const auto& error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return false;
    }
    view.show();
    // The view's items are made before they join the window; let anything
    // that eased when they met its appearance come to rest.
    QEventLoop settle;
    // Animations advance only while events are processed, so a nested loop runs for 400 ms instead
    // of a plain sleep.
    QTimer::singleShot(400, &settle, &QEventLoop::quit);
    settle.exec();
    const QImage image = view.grabWindow();
    const QString file = folder.filePath(set + (dark ? "-dark.png" : "-light.png"));
    if (image.isNull() || !image.save(file)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

} // namespace

// Exits with 0 on success, 1 when a page or a picture fails, and 2 for an unknown set name.
int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("pallwick-gallery"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Every presentation component in every variant."));
    parser.addHelpOption();
    const QCommandLineOption screenshots(QStringLiteral("screenshots"),
                                         QStringLiteral("Write a PNG of every set, light and dark, to <dir>."),
                                         QStringLiteral("dir"));
    const QCommandLineOption page(QStringLiteral("page"),
                                  QStringLiteral("Show one set: %1.").arg(sets.join(QStringLiteral(", "))),
                                  QStringLiteral("set"));
    parser.addOption(screenshots);
    parser.addOption(page);
    // Handles --help and unknown options itself, by ending the program.
    parser.process(app);

    // The platform name is known only once the application object exists, and the graphics API has
    // to be chosen before the first window is made.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    QQmlEngine engine;
    pallwick::components::setUp(engine);

    if (parser.isSet(screenshots)) {
        QDir folder(parser.value(screenshots));
        // Making "." creates the folder itself with any missing parents, and succeeds if it is
        // already there.
        if (!folder.mkpath(QStringLiteral("."))) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(folder.path()));
            return 1;
        }
        // Six sets in two appearances give twelve files. The first failure ends the run, and
        // pictures already written stay.
        for (const QString& set : sets) {
            for (const bool dark : {false, true}) {
                if (!writeScreenshot(engine, set, dark, folder))
                    return 1;
            }
        }
        return 0;
    }

    // Empty without --page, and then passed to the page as it is. With --screenshots this point is
    // not reached, so --page has no effect there.
    const QString set = parser.value(page);
    if (!set.isEmpty() && !sets.contains(set)) {
        std::fprintf(stderr, "no set named %s\n", qPrintable(set));
        return 2;
    }
    QQuickView view(&engine, nullptr);
    view.setInitialProperties({{"set", set}, {"interactive", true}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(galleryUrl);
    if (view.status() != QQuickView::Ready)
        return 1;
    AppearanceSwitch appearanceSwitch(&view);
    // The signals are declared in QML, so there is no C++ member to point to and they are
    // connected by name. The root object exists only after the Ready check above.
    QObject::connect(view.rootObject(), SIGNAL(appearanceRequested(int)), &appearanceSwitch, SLOT(choose(int)));
    QObject::connect(view.rootObject(), SIGNAL(reduceMotionRequested(bool)), &appearanceSwitch,
                     SLOT(reduceMotion(bool)));
    view.resize(760, 900);
    view.setTitle(QStringLiteral("Pallwick components"));
    view.show();
    return app.exec();
}

#include "main.moc"
