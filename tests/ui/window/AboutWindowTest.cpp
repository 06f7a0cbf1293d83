// The About window: its texts by what the program's Info.plist holds and
// whether the launcher's updater runs, its update button, its link to the
// maker's site, and one window per run. With PALLWICK_SHOTS_DIR set it also
// writes about-light.png and about-dark.png there.

#include "ui/applist/AppListScene.h"

#include "base/AppIdentity.h"
#include "base/BuildSettings.h"
#include "ui/components/Appearance.h"
#include "ui/components/QuickScene.h"
#include "ui/components/Theme.h"
#include "ui/window/AboutWindow.h"
#include "ui/window/Window.h"

#include "support/TemporaryFolder.h"

#include <QDesktopServices>
#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <memory>
#include <optional>

using namespace pallwick;
using namespace pallwick::test;

namespace {

// The launcher's updater as the views read it.
class FakeUpdates : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)

public:
    bool updateAvailable() const { return m_available; }
    // The new value is stored before the signal goes out, so a binding that re-reads the property
    // on the signal sees it. Setting the value already held emits nothing: passing false to a
    // fresh object is silent.
    void setUpdateAvailable(bool available)
    {
        if (std::exchange(m_available, available) != available)
            emit updateAvailableChanged();
    }

signals:
    void updateAvailableChanged();

private:
    bool m_available = false;
};

// Takes the links the desktop would open.
class LinkCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this slot by its name, given as a string when the handler is set, so
    // renaming it breaks the link test without a compile error.
    void open(const QUrl& url) { opened << url; }
};

// Built from pointer and length, so the built-in text needs no terminating zero, and decoded as
// UTF-8.
QString fallbackCopyright()
{
    return QString::fromUtf8(BuildSettings::copyright.data(), qsizetype(BuildSettings::copyright.size()));
}

// The entries go into the dict as they are, so they must be complete key and value pairs in valid
// XML. An empty string leaves a plist that holds the bundle identifier alone.
std::string infoPlist(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>com.pallwick.launcher</string>"
        + entries + "</dict></plist>\n";
}

const std::string version241 = "<key>CFBundleShortVersionString</key><string>2.4.1</string>";
const std::string copyright2031 = "<key>NSHumanReadableCopyright</key><string>© 2031 Pallwick Works</string>";

// An About window over an Info.plist of the test's own.
class AboutScene {
public:
    // Without a plist no file is written, yet the window is still given the path, which then leads
    // nowhere. Without updates the window gets a null updater, although the scene's own
    // FakeUpdates object exists either way.
    explicit AboutScene(std::optional<std::string> plist, bool withUpdates = false)
    {
        window::setUp(engine, nullptr);
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before the window is given its path.
        if (plist)
            std::ofstream(folder / "Info.plist", std::ios::binary) << *plist;
        about.emplace(engine, withUpdates ? &updates : nullptr, folder / "Info.plist");
    }

    // Shows the window and returns it laid out and ready to measure, or null if none was made. It
    // may be called again after a close or a minimise, which is how the tests ask for the window a
    // second time.
    QQuickWindow* open()
    {
        about->show();
        if (QQuickWindow* shown = about->window()) {
            // The theme is tied to the scene's own Appearance object, so a later setDark on that
            // object reaches this window.
            Theme::of(shown)->setAppearance(&appearance);
            deliverPending();
            // The picture is thrown away. Grabbing makes the window polish and render its items,
            // so positions and sizes are up to date when a test reads them.
            shown->grabWindow();
            deliverPending();
        }
        return about->window();
    }

    // By object name in the visual tree.
    QQuickItem* find(const QString& name) const
    {
        return about->window() ? AppListScene::findIn(about->window()->contentItem(), name) : nullptr;
    }
    // The item when it shows; null when it is left out.
    QQuickItem* shown(const QString& name) const
    {
        // isVisible is also false when a parent item is hidden, so an item inside a hidden group
        // counts as left out.
        QQuickItem* item = find(name);
        return item && item->isVisible() ? item : nullptr;
    }
    // An item left out gives a null QString, which compares equal to an empty one, so the tables
    // can expect QString() for it.
    QString textOf(const QString& name) const
    {
        QQuickItem* item = shown(name);
        return item ? item->property("text").toString() : QString();
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // window goes before the engine, and the engine before the updater and the appearance that its
    // bindings may read.
    TemporaryFolder folder;
    Appearance appearance;
    FakeUpdates updates;
    QQmlEngine engine;
    std::optional<AboutWindow> about;

private:
    static void deliverPending()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

// With none the window gets a null updater. With idle and updateFound it gets the fake one, whose
// updateAvailable is false or true.
enum class Updater { none, idle, updateFound };

struct TextsCase {
    const char* name;
    std::optional<std::string> plist; // absent: no Info.plist at all
    Updater updater;
    const char* version;   // the version line; null when left out
    const char* copyright; // null: the built-in line
    const char* button;    // the update button; null when left out

    // GoogleTest finds this by argument lookup and prints the row's name in a failure instead of
    // its raw bytes.
    friend void PrintTo(const TextsCase& row, std::ostream* stream) { *stream << row.name; }
};

class AboutTexts : public ::testing::TestWithParam<TextsCase> { };

TEST_P(AboutTexts, FollowTheInfoPlistAndTheUpdater)
{
    const TextsCase& row = GetParam();
    AboutScene scene(row.plist, row.updater != Updater::none);
    // Set before the window opens, so the first layout already has the final button text. A change
    // while the window is open has a test of its own below.
    scene.updates.setUpdateAvailable(row.updater == Updater::updateFound);
    QQuickWindow* window = scene.open();
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(window->title(), QStringLiteral("About Pallwick"));
    EXPECT_EQ(scene.textOf("name"), QStringLiteral("Pallwick"));
    EXPECT_EQ(scene.textOf("purpose"), QStringLiteral("Get, open and update every Pallwick app."));
    EXPECT_EQ(scene.textOf("version"), row.version ? QString::fromUtf8(row.version) : QString());
    EXPECT_EQ(scene.textOf("copyright"), row.copyright ? QString::fromUtf8(row.copyright) : fallbackCopyright());
    EXPECT_EQ(scene.textOf("updateButton"), row.button ? QString::fromUtf8(row.button) : QString());
    EXPECT_EQ(scene.textOf("visitButton"), QStringLiteral("Visit ") + AppIdentity::siteHost());
    QQuickItem* icon = scene.shown("appIcon");
    ASSERT_NE(icon, nullptr);
    // In Qt Quick an Image has status 1 when it is ready; 0 means no source, 2 still loading and 3
    // an error.
    EXPECT_EQ(icon->property("status").toInt(), 1) << "the icon image loads";
    EXPECT_EQ(QSizeF(icon->width(), icon->height()), QSizeF(96, 96));

    // What is left out leaves no gap: the next item keeps its own margin only.
    QQuickItem* purpose = scene.shown("purpose");
    // Finds the first item shown below the purpose text. With a version that is the version line;
    // in updateFoundNoVersion it is the update button; in noInfoPlist, which has neither, it is
    // the visit button.
    QQuickItem* below = scene.shown(row.version ? "version" : row.button ? "updateButton" : "visitButton");
    ASSERT_NE(below, nullptr);
    // The margin belongs to the item found above: 6 over the version, 18 over the update button,
    // 10 over the visit button. A hidden version line that still took up room would make the gap
    // larger than that.
    const qreal margin = row.version ? 6 : row.button ? 18 : 10;
    EXPECT_NEAR(below->y() - (purpose->y() + purpose->height()), margin, 0.5);
}

// versionNotText has the version key with an integer as its value, and expects the same as having
// no key. The last argument names each test after its row, so row names must be unique and use
// just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Bundles, AboutTexts,
    ::testing::Values(
        TextsCase { "versionAndCopyright", infoPlist(version241 + copyright2031), Updater::none, "Version 2.4.1",
            "© 2031 Pallwick Works", nullptr },
        TextsCase { "noVersion", infoPlist(copyright2031), Updater::none, nullptr, "© 2031 Pallwick Works", nullptr },
        TextsCase { "versionNotText",
            infoPlist("<key>CFBundleShortVersionString</key><integer>2</integer>" + copyright2031), Updater::none,
            nullptr, "© 2031 Pallwick Works", nullptr },
        TextsCase { "noCopyright", infoPlist(version241), Updater::none, "Version 2.4.1", nullptr, nullptr },
        TextsCase { "noInfoPlist", std::nullopt, Updater::none, nullptr, nullptr, nullptr },
        TextsCase { "updaterIdle", infoPlist(version241 + copyright2031), Updater::idle, "Version 2.4.1",
            "© 2031 Pallwick Works", "Check for Updates" },
        TextsCase { "updateFound", infoPlist(version241 + copyright2031), Updater::updateFound, "Version 2.4.1",
            "© 2031 Pallwick Works", "Update Available" },
        TextsCase { "updateFoundNoVersion", infoPlist(copyright2031), Updater::updateFound, nullptr,
            "© 2031 Pallwick Works", "Update Available" }),
    [](const ::testing::TestParamInfo<TextsCase>& info) { return std::string(info.param.name); });

TEST(AboutWindow, IsFixedAt320WideWithNoMinimiseOrResize)
{
    AboutScene scene(infoPlist(version241 + copyright2031), true);
    QQuickWindow* window = scene.open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->width(), 320);
    // A minimum and a maximum equal to the current size are what keep the window from being
    // resized.
    EXPECT_EQ(window->minimumSize(), window->size());
    EXPECT_EQ(window->maximumSize(), window->size());
    EXPECT_FALSE(window->flags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window->flags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowTitleHint));
    // As tall as its content: nothing cut off at the bottom.
    QQuickItem* copyright = scene.shown("copyright");
    ASSERT_NE(copyright, nullptr);
    EXPECT_NEAR(copyright->mapToScene(QPointF(0, copyright->height())).y() + 24, window->height(), 1);
}

TEST(AboutWindow, TheUpdateButtonFollowsTheUpdaterAndAsksItToCheck)
{
    AboutScene scene(infoPlist(version241), true);
    scene.open();
    // Made after the window opens, so it counts just what the button sends.
    QSignalSpy asked(&*scene.about, &AboutWindow::checkForUpdatesRequested);
    EXPECT_EQ(scene.textOf("updateButton"), QStringLiteral("Check for Updates"));

    scene.updates.setUpdateAvailable(true);
    EXPECT_EQ(scene.textOf("updateButton"), QStringLiteral("Update Available"));
    // Calls the button's own method, so neither focus nor a pointer position is needed. The label
    // reads Update Available at this point, and the press still asks for a check.
    ASSERT_TRUE(QMetaObject::invokeMethod(scene.shown("updateButton"), "trigger"));
    EXPECT_EQ(asked.count(), 1);

    scene.updates.setUpdateAvailable(false);
    EXPECT_EQ(scene.textOf("updateButton"), QStringLiteral("Check for Updates"));
}

TEST(AboutWindow, VisitOpensTheMakersSite)
{
    LinkCatcher catcher;
    // The handler holds for the whole process and the https scheme: links go to the catcher and no
    // browser starts.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    // A shared_ptr runs its deleter even for a null pointer, so the handler is removed however the
    // test ends, a failed ASSERT included. Declared after the catcher, it runs while the catcher
    // still exists.
    const std::shared_ptr<void> unset(nullptr, [](void*) { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    AboutScene scene(infoPlist(version241));
    scene.open();
    ASSERT_TRUE(QMetaObject::invokeMethod(scene.shown("visitButton"), "trigger"));
    EXPECT_EQ(catcher.opened, QList<QUrl> { AppIdentity::website() });
}

TEST(AboutWindow, AskingTwiceShowsOneWindowBroughtForward)
{
    AboutScene scene(infoPlist(version241));
    EXPECT_EQ(scene.about->window(), nullptr) << "made on first use";
    QQuickWindow* first = scene.open();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());

    // Closing only hides it; the next request shows the same window again.
    first->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(scene.open(), first);
    EXPECT_TRUE(first->isVisible());

    // Brought back from minimised too.
    first->showMinimized();
    EXPECT_EQ(scene.open(), first);
    EXPECT_NE(first->visibility(), QWindow::Minimized);

    int abouts = 0;
    // The list takes in hidden windows as well, so a second About window would be counted even if
    // it was never shown.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        abouts += window->title() == QStringLiteral("About Pallwick") ? 1 : 0;
    EXPECT_EQ(abouts, 1);
}

struct AboutKeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The two flags are checked apart: Ctrl+W hides the window and must not quit, Ctrl+Q quits and
    // must leave the window showing.
    bool closes;
    bool quits;

    friend void PrintTo(const AboutKeyCase& row, std::ostream* stream) { *stream << row.name; }
};

class AboutKeys : public ::testing::TestWithParam<AboutKeyCase> { };

// Quitting is the program's: the window asks the engine, whose quit the
// program sends through its quit guard.
TEST_P(AboutKeys, CloseTheWindowOrQuit)
{
    const AboutKeyCase& row = GetParam();
    AboutScene scene(infoPlist(version241));
    QQuickWindow* window = scene.open();
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    // Shortcuts go by the active window, so a key sent before activation could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QSignalSpy quit(&scene.engine, &QQmlEngine::quit);

    QTest::keyClick(window, row.key, row.modifiers);
    QCoreApplication::processEvents();

    EXPECT_EQ(window->isVisible(), !row.closes);
    EXPECT_EQ(quit.size(), row.quits ? 1 : 0);
    if (row.closes) {
        EXPECT_EQ(scene.open(), window) << "closing only hid it";
        EXPECT_TRUE(window->isVisible());
    }
}

// The plain W and Q rows make sure that the letters do nothing without Ctrl.
INSTANTIATE_TEST_SUITE_P(Keys, AboutKeys,
    ::testing::Values(AboutKeyCase { "ctrlW", Qt::Key_W, Qt::ControlModifier, true, false },
        AboutKeyCase { "escape", Qt::Key_Escape, Qt::NoModifier, true, false },
        AboutKeyCase { "ctrlQ", Qt::Key_Q, Qt::ControlModifier, false, true },
        AboutKeyCase { "plainW", Qt::Key_W, Qt::NoModifier, false, false },
        AboutKeyCase { "plainQ", Qt::Key_Q, Qt::NoModifier, false, false }),
    [](const ::testing::TestParamInfo<AboutKeyCase>& info) { return std::string(info.param.name); });

// Pictures to look at, not a check.
TEST(AboutWindow, PicturesWhenAskedFor)
{
    const QString folder = qEnvironmentVariable("PALLWICK_SHOTS_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "PALLWICK_SHOTS_DIR is not set";
    // Makes missing parent folders too, and succeeds when the folder is already there.
    QDir().mkpath(folder);
    AboutScene scene(infoPlist(version241 + copyright2031), true);
    scene.updates.setUpdateAvailable(true);
    QQuickWindow* window = scene.open();
    ASSERT_NE(window, nullptr);
    for (const bool dark : { false, true }) {
        scene.appearance.setDark(dark);
        // Lets the change of appearance reach the items before the picture is taken.
        QCoreApplication::processEvents();
        const QString file = QDir(folder).filePath(dark ? "about-dark.png" : "about-light.png");
        EXPECT_TRUE(window->grabWindow().save(file)) << file.toStdString();
    }
}

} // namespace

#include "AboutWindowTest.moc"
