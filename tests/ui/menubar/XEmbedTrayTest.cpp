// The tray item on an X11 desktop whose tray speaks only XEmbed: a stand-in
// tray (StandInTray.py) under a real X server and window manager, and a
// private session bus with no StatusNotifierWatcher on it (see
// with-window-manager.sh).

#include "PanelScene.h"
#include "ui/components/QuickScene.h"

#include "ui/components/Palette.h"
#include "ui/menubar/QuickMenuHost.h"
#include "ui/menubar/StatusItemController.h"
#include "ui/menubar/XEmbedTrayIcon.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace pallwick;
using namespace pallwick::test;

namespace {

// The stand-in tray as its own process, read line by line.
class StandInTray {
public:
    // Lets the tray quit by its own command; destroying a QProcess that still runs would kill it.
    ~StandInTray() { stop(); }

    bool start(QStringList options = {})
    {
        // A test may start the tray again after stop(). Lines and read position go back together,
        // so that an unread line of the earlier process, or its old "ready", is not taken for the
        // new one's.
        m_lines.clear();
        m_read = 0;
        m_process = std::make_unique<QProcess>();
        // The tray's error output goes straight to the test's own, which leaves standard output
        // for the answers alone.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The process is also the context object, so the connection ends with it. canReadLine()
        // leaves a half-received line in the buffer until its line end arrives.
        QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(), [this] {
            while (m_process->canReadLine())
                m_lines.append(QString::fromUtf8(m_process->readLine()).trimmed());
        });
        // Python buffers its output in blocks when it writes to a pipe; with -u the answers come
        // out at once instead of sitting there while the test waits.
        m_process->start(QStringLiteral("/usr/bin/python3"),
            QStringList { QStringLiteral("-u"), QStringLiteral(STAND_IN_TRAY) } + options);
        return next(QStringLiteral("ready")).has_value();
    }

    void stop()
    {
        // Nothing to do for a tray that was not started or has already ended, so a test may stop
        // it and TearDown() and the destructor may do so again.
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        m_process->write("quit\n");
        m_process->closeWriteChannel();
        // QProcess learns of the exit through the event loop, so events have to be delivered while
        // waiting.
        deliverUntil([&] { return m_process->state() == QProcess::NotRunning; });
    }

    // The next line that starts with `word`, its other words; none when the
    // tray said nothing of the kind.
    std::optional<QStringList> next(const QString& word)
    {
        std::optional<QStringList> found;
        deliverUntil([&] {
            // Lines that do not match are passed over for good: after "docked" and then "done",
            // asking for "done" leaves "docked" behind the read position. So ask in the order in
            // which the tray speaks. The increment still runs after a match, and the next call
            // starts on the line that follows it.
            for (; m_read < m_lines.size() && !found; ++m_read) {
                QStringList words = m_lines.at(m_read).split(u' ');
                if (words.takeFirst() == word)
                    found = words;
            }
            // A tray that has exited ends the wait too, as it will say no more. The lines are
            // scanned first, so one received before the exit still counts.
            return found.has_value() || m_process->state() == QProcess::NotRunning;
        });
        return found;
    }
    // Whether the tray has said `word` in a line not yet read.
    bool said(const QString& word) const
    {
        // Looks through the lines received so far without waiting and without moving m_read, so
        // next() can still return them. The added space means that a word alone on its line does
        // not match.
        for (qsizetype at = m_read; at < m_lines.size(); ++at) {
            if (m_lines.at(at).startsWith(word + u' '))
                return true;
        }
        return false;
    }

    // Sends a command and waits for the tray to have done it.
    std::optional<QStringList> ask(const QByteArray& command, const QString& answer)
    {
        // The tray must have been started. The answer is the first unread line that begins with
        // the given word, wherever the command came from that caused it.
        m_process->write(command + '\n');
        return next(answer);
    }
    std::optional<QStringList> act(const QByteArray& command) { return ask(command, QStringLiteral("done")); }

    // The icon's colours, each with its share of pixels, most first.
    std::vector<QRgb> coloursOfIcon()
    {
        // Stays empty when no answer comes. The order is the one the tray sent.
        std::vector<QRgb> colours;
        if (const auto words = ask("colours", QStringLiteral("colours"))) {
            for (const QString& word : *words) {
                // A word is a colour and a pixel count with a colon between them: "#121212:40" is
                // kept, "#121212:3" is dropped. Without a count, value(1) is an empty string,
                // which toInt() turns into 0, so that word is dropped as well.
                const QStringList parts = word.split(u':');
                // More than a stray pixel of the glyph's edge.
                if (parts.value(1).toInt() >= 8)
                    colours.push_back(QColor::fromString(parts.value(0)).rgb());
            }
        }
        return colours;
    }

private:
    // Null until the first start(); a later start() replaces it.
    std::unique_ptr<QProcess> m_process;
    QStringList m_lines;
    // Index in m_lines of the first line that next() has not passed yet.
    qsizetype m_read = 0;
};

// Everything this connection sent has reached the X server, and every event
// the server sent for it to another client has gone out before.
void roundTrip()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    // The server handles a connection's requests in order, so the reply to this one shows that the
    // earlier ones were handled. The focus itself is of no interest. xcb allocates the reply and
    // leaves it to the caller to free.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

bool contains(const std::vector<QRgb>& colours, const AppearanceColor& colour)
{
    // QColor::rgb() gives an opaque value on this side and in coloursOfIcon(), so the comparison
    // rests on red, green and blue alone.
    return std::find(colours.begin(), colours.end(), colour.resolve(false).rgb()) != colours.end();
}

// The panel's scene, the controller and the tray menu wired as the program
// wires them, and a stand-in tray.
class XEmbedTrayTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, but TearDown() still runs and has
        // to cope with whatever was not made yet.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "needs an X server (with-window-manager.sh)";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a private session bus";
        scene = std::make_unique<PanelScene>();
        ASSERT_TRUE(scene->showCatalog({ downloadable(QStringLiteral("a")), downloadable(QStringLiteral("b")),
            downloadable(QStringLiteral("c")) }));
    }
    void TearDown() override
    {
        // Users go before what they use: the controller holds the menu, the library and the
        // appearance, and the menu was built on the scene's engine. The scene therefore goes last.
        controller.reset();
        menu.reset();
        tray.stop();
        scene.reset();
    }

    StatusItemController& makeController()
    {
        // Not part of SetUp(), because some tests need the tray or a watcher in place before the
        // controller exists and others need it to come later.
        controller = std::make_unique<StatusItemController>(
            *scene->library, QDBusConnection::sessionBus(), &scene->appearance);
        menu = std::make_unique<QuickMenuHost>(scene->engine, &scene->appearance);
        controller->setQuickMenu(menu.get());
        PopoverHostController* popover = scene->popover.get();
        QObject::connect(
            controller.get(), &StatusItemController::popoverRequested, popover, &PopoverHostController::show);
        QObject::connect(controller.get(), &StatusItemController::popoverCloseRequested, popover,
            &PopoverHostController::hide);
        // The way back: the controller asks for the popover to be shown or hidden, and this tells
        // it when the popover has been hidden.
        QObject::connect(
            popover, &PopoverHostController::hidden, controller.get(), &StatusItemController::popoverHidden);
        return *controller;
    }
    // Call makeController() first; the pointer is used unchecked. The Docking test asserts that
    // the controller has such an icon.
    XEmbedTrayIcon& icon() { return *controller->xembedIcon(); }
    QWindow* iconWindow()
    {
        // winId() creates the native window of a QWindow that has none yet. Testing handle() first
        // keeps this search from creating windows as it goes.
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (window->handle() && window->winId() == icon().windowId())
                return window;
        }
        return nullptr;
    }

    // The tray took the icon in, and the icon knows; `depth`, the depth of
    // the window the tray got.
    bool docked(int* depth = nullptr)
    {
        // The first word after "docked" is the id of the window taken in, which must be the icon's
        // own and not some other client's. The sixth is that window's depth, read as 0 if it is
        // absent.
        const std::optional<QStringList> docked = tray.next(QStringLiteral("docked"));
        if (!docked || docked->value(0).toUInt() != icon().windowId())
            return false;
        if (depth)
            *depth = docked->value(5).toInt();
        // The tray and the icon are separate processes: the tray's line can arrive before the icon
        // has handled its own events, so its state needs a wait of its own.
        return deliverUntil([&] { return icon().isDocked(); });
    }

    // Docks the icon in a tray and right-clicks it: the menu, shown and active.
    void openMenu(QQuickWindow*& shown)
    {
        // The ASSERT macros return from a void function, so the window is handed out through the
        // parameter. They leave this function and not the test, which is why callers wrap the call
        // in ASSERT_NO_FATAL_FAILURE. Button 3 is the right one in X11.
        ASSERT_TRUE(tray.start());
        makeController();
        ASSERT_TRUE(docked());
        ASSERT_TRUE(tray.act("press 3"));
        // The menu's window is made at its first showing, once the press has
        // come through.
        ASSERT_TRUE(deliverUntil([&] {
            // Asked for again on each pass, since the pointer can be null at first. Waiting for
            // the window to be active matters as well: a menu that does not have the focus yet
            // could not lose it to another window.
            shown = menu->window();
            return shown && shown->isVisible() && shown->isActive();
        }));
    }

    void installCopies(std::initializer_list<std::pair<const char*, const char*>> copies)
    {
        // The copies are put in place first and the library refreshed once, so it goes from the
        // old set to the new one in a single step.
        for (const auto& [slug, version] : copies)
            scene->installCopy(QString::fromLatin1(slug), QString::fromLatin1(version));
        scene->library->refreshInstalled();
    }

    std::unique_ptr<PanelScene> scene;
    std::unique_ptr<StatusItemController> controller;
    std::unique_ptr<QuickMenuHost> menu;
    StandInTray tray;
};

enum class TrayStart { before, after };

class Docking : public XEmbedTrayTest, public ::testing::WithParamInterface<TrayStart> { };

TEST_P(Docking, theIconDocksWithTheTrayAndAgainAfterTheTrayRestarts)
{
    if (GetParam() == TrayStart::before) {
        ASSERT_TRUE(tray.start());
    }
    makeController();
    ASSERT_NE(controller->xembedIcon(), nullptr);
    if (GetParam() == TrayStart::after) {
        // The icon object exists without a tray; it is neither docked nor counted as shown.
        EXPECT_FALSE(icon().isDocked());
        EXPECT_FALSE(controller->isShown()) << "no tray: closing the window must quit";
        ASSERT_TRUE(tray.start());
    }
    ASSERT_TRUE(docked());
    EXPECT_TRUE(controller->isShown()) << "closing the window keeps the program";
    EXPECT_EQ(icon().geometry(), QRect(1200, 0, 24, 24));

    tray.stop();
    // The tray's process is gone by now, but the icon learns of that from the X server, so its
    // state follows a little later.
    ASSERT_TRUE(deliverUntil([&] { return !icon().isDocked(); }));
    EXPECT_FALSE(controller->isShown());
    // The icon does not stay on screen without its tray.
    const QRect left = icon().geometry();
    EXPECT_TRUE(left.isEmpty()) << left.x() << "," << left.y();

    // A new process with a new tray window. start() has dropped the old lines, so docked() cannot
    // be satisfied by the first docking.
    ASSERT_TRUE(tray.start());
    ASSERT_TRUE(docked());
    EXPECT_TRUE(controller->isShown());
}

INSTANTIATE_TEST_SUITE_P(Tray, Docking, ::testing::Values(TrayStart::before, TrayStart::after),
    [](const auto& info) { return info.param == TrayStart::before ? "trayFirst" : "trayStartsLater"; });

struct VisualCase {
    const char* name;
    QStringList options;
    int depth;
};

void PrintTo(const VisualCase& c, std::ostream* out)
{
    *out << c.name;
}

class TrayVisual : public XEmbedTrayTest, public ::testing::WithParamInterface<VisualCase> { };

TEST_P(TrayVisual, theIconTakesTheTraysVisualWhereItHasAnAlphaChannel)
{
    ASSERT_TRUE(tray.start(GetParam().options));
    makeController();
    int depth = 0;
    ASSERT_TRUE(docked(&depth));
    EXPECT_EQ(depth, GetParam().depth);
}

INSTANTIATE_TEST_SUITE_P(Tray, TrayVisual,
    ::testing::Values(
        VisualCase { "noVisualNamed", {}, 24 }, VisualCase { "argb", { QStringLiteral("--argb") }, 32 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XEmbedTrayTest, aStatusNotifierWatcherWinsAndTheIconDocksOnlyWhileThereIsNone)
{
    // A named connection is separate from sessionBus(), so the watcher's name belongs to another
    // bus client than the controller, as it would on a desktop. It must be registered before the
    // controller is made for the first half of the test to mean anything.
    QDBusConnection host
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("watcher"));
    ASSERT_TRUE(host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    ASSERT_TRUE(tray.start());
    makeController();

    // Whatever the icon sent has reached the tray before its answer.
    roundTrip();
    ASSERT_TRUE(tray.act("away"));
    EXPECT_FALSE(tray.said(QStringLiteral("docked")));
    EXPECT_FALSE(icon().isDocked());

    // With the name gone from the bus the tray that has been running all along becomes the way to
    // show the icon.
    host.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    ASSERT_TRUE(docked());

    // A tray host that starts shows the item instead.
    ASSERT_TRUE(host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    EXPECT_TRUE(deliverUntil([&] { return !icon().isDocked(); }));
    // Undocked but still shown: the item counts as shown through the watcher, unlike in the
    // Docking test, where there is none.
    EXPECT_TRUE(controller->isShown());
    // Qt keeps a named connection open until it is disconnected by name; the end of this scope
    // alone would not close it.
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
}

TEST_F(XEmbedTrayTest, aLeftClickOpensThePopoverUnderTheIconAndASecondClosesIt)
{
    ASSERT_TRUE(tray.start());
    makeController();
    ASSERT_TRUE(docked());
    QWindow* popover = scene->window();

    ASSERT_TRUE(tray.act("press 1"));
    ASSERT_TRUE(deliverUntil([&] { return popover->isVisible(); }));
    EXPECT_TRUE(controller->isPopoverShown());
    const QRect frame = popover->geometry();
    // The icon is at y 0 and 24 high, so its bottom edge is at 24. Its middle is at 1200 + 12 =
    // 1212, and the popover must span that column.
    EXPECT_EQ(frame.top(), 24) << "hangs from the icon's bottom edge";
    EXPECT_TRUE(frame.left() <= 1212 && 1212 <= frame.right()) << frame.left() << ".." << frame.right();

    // The same press as before; the controller has to tell from the popover's state that it means
    // closing this time.
    ASSERT_TRUE(tray.act("press 1"));
    ASSERT_TRUE(deliverUntil([&] { return !popover->isVisible(); }));
    EXPECT_FALSE(controller->isPopoverShown());
}

TEST_F(XEmbedTrayTest, whenTheTrayMovesThePopoverAndTheScreenReaderFollowTheIcon)
{
    ASSERT_TRUE(tray.start());
    makeController();
    ASSERT_TRUE(docked());

    // The tray's own window moves; nothing tells the icon inside it.
    ASSERT_TRUE(tray.act("move 1000 40"));
    // The icon keeps its place within the tray's window, so it gets no move event of its own. The
    // new position is expected at once, without a wait, which a remembered one would not give.
    EXPECT_EQ(icon().geometry(), QRect(1000, 40, 24, 24));
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(iconWindow());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->rect(), QRect(1000, 40, 24, 24));

    ASSERT_TRUE(tray.act("press 1"));
    QWindow* popover = scene->window();
    ASSERT_TRUE(deliverUntil([&] { return popover->isVisible(); }));
    const QRect frame = popover->geometry();
    // 40 + 24 = 64. The icon covers columns 1000 to 1023, whose middle rounds down to 1011.
    EXPECT_EQ(frame.top(), 64);
    EXPECT_TRUE(frame.left() <= 1011 && 1011 <= frame.right()) << frame.left() << ".." << frame.right();
}

// What a screen reader reads of the menu: each entry's role and name.
std::vector<std::string> readAloud(QWindow* window)
{
    std::vector<std::string> lines;
    // Depth first, so entries come in the order of the tree. A std::function, because the lambda
    // calls itself by name. Nodes of other roles add no line, but their children are still
    // visited.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child)
                continue;
            if (child->role() == QAccessible::Separator)
                lines.push_back("---");
            else if (child->role() == QAccessible::MenuItem)
                lines.push_back(child->text(QAccessible::Name).toStdString());
            else if (child->role() == QAccessible::StaticText)
                lines.push_back(child->text(QAccessible::Name).toStdString() + " (text)");
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return lines;
}

// The menu item a screen reader reads with this name.
QAccessibleInterface* menuItem(QWindow* window, const QString& name)
{
    // Depth first, and the first match wins. The result is null when no item has the name, so
    // callers assert on it before use.
    std::function<QAccessibleInterface*(QAccessibleInterface*)> find = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child)
                continue;
            if (child->role() == QAccessible::MenuItem && child->text(QAccessible::Name) == name)
                return child;
            if (QAccessibleInterface* found = find(child))
                return found;
        }
        // A bare nullptr has a type of its own, which would clash with the pointer type deduced
        // from the other returns.
        return static_cast<QAccessibleInterface*>(nullptr);
    };
    return find(QAccessible::queryAccessibleInterface(window));
}

struct ChoiceCase {
    const char* name;
    std::function<void(QQuickWindow* menu)> choose;
};

void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    *out << c.name;
}

class MenuChoice : public XEmbedTrayTest, public ::testing::WithParamInterface<ChoiceCase> { };

TEST_P(MenuChoice, aRightClickShowsTheMenuAndOpenPallwickAsksForTheWindow)
{
    QQuickWindow* shown = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMenu(shown));
    // The spies need the controller that openMenu() makes, and must be there before the choice is
    // made, or a signal sent at once would go uncounted.
    QSignalSpy mainWindow(controller.get(), &StatusItemController::mainWindowRequested);
    QSignalSpy quit(controller.get(), &StatusItemController::quitRequested);
    // The status line is taken from the library because its text depends on the catalog; the other
    // entries are fixed.
    EXPECT_EQ(readAloud(shown),
        (std::vector<std::string> { scene->library->statusLine(true).toStdString() + " (text)", "---",
            "Open Pallwick", "Check for Updates", "---", "Quit Pallwick" }));
    EXPECT_EQ(shown->geometry().top(), 24) << "hangs from the icon's bottom edge";

    GetParam().choose(shown);
    // One request exactly. The checks that follow show that the neighbouring entries, the update
    // check and quitting, were not set off along with it.
    ASSERT_TRUE(deliverUntil([&] { return mainWindow.count() == 1; }));
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(quit.count(), 0);
    EXPECT_FALSE(scene->library->isChecking());
}

INSTANTIATE_TEST_SUITE_P(Tray, MenuChoice,
    ::testing::Values(
        // The status line is passed over.
        ChoiceCase { "downAndReturn",
            [](QQuickWindow* menu) {
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
            } },
        ChoiceCase { "downAndSpace",
            [](QQuickWindow* menu) {
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Space);
            } },
        ChoiceCase { "clickOnTheItem",
            [](QQuickWindow* menu) {
                QAccessibleInterface* item = menuItem(menu, QStringLiteral("Open Pallwick"));
                ASSERT_NE(item, nullptr);
                // The accessible rectangle is in screen coordinates, while mouseClick() wants a
                // position within the window.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->mapFromGlobal(item->rect().center()));
            } },
        ChoiceCase { "screenReaderPress",
            [](QQuickWindow* menu) {
                QAccessibleInterface* item = menuItem(menu, QStringLiteral("Open Pallwick"));
                ASSERT_NE(item, nullptr);
                ASSERT_NE(item->actionInterface(), nullptr);
                // Goes through the accessibility interface with no key or mouse event, the way
                // assistive technology presses an item.
                item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            } }),
    [](const auto& info) { return std::string(info.param.name); });

struct CloseCase {
    const char* name;
    std::function<void(QQuickWindow* menu, std::unique_ptr<QWindow>& elsewhere)> close;
};

void PrintTo(const CloseCase& c, std::ostream* out)
{
    *out << c.name;
}

class MenuClosing : public XEmbedTrayTest, public ::testing::WithParamInterface<CloseCase> { };

TEST_P(MenuClosing, theMenuClosesWithoutDoingAnything)
{
    QQuickWindow* shown = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMenu(shown));
    QSignalSpy mainWindow(controller.get(), &StatusItemController::mainWindowRequested);
    QSignalSpy quit(controller.get(), &StatusItemController::quitRequested);
    // "Quit Pallwick" is the item at hand.
    QTest::keyClick(shown, Qt::Key_Up);
    // Owned by the test and not by the case, so that the other window outlives the call and keeps
    // the focus while the menu closes.
    std::unique_ptr<QWindow> elsewhere;
    GetParam().close(shown, elsewhere);
    ASSERT_TRUE(deliverUntil([&] { return !shown->isVisible(); }));
    // A signal still under way would arrive after the menu has closed; delivering what is pending
    // first makes the count of zero mean something.
    deliverPending();
    EXPECT_EQ(mainWindow.count() + quit.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tray, MenuClosing,
    ::testing::Values(
        CloseCase { "escape",
            [](QQuickWindow* menu, std::unique_ptr<QWindow>&) { QTest::keyClick(menu, Qt::Key_Escape); } },
        CloseCase { "anotherWindowTakesTheFocus",
            [](QQuickWindow*, std::unique_ptr<QWindow>& elsewhere) {
                elsewhere = std::make_unique<QWindow>();
                // Well below the icon, which is at the top of the screen.
                elsewhere->setGeometry(100, 400, 200, 150);
                elsewhere->show();
                // The window manager decides about the focus, so this is a request and the test
                // waits for its effect on the menu.
                elsewhere->requestActivate();
            } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XEmbedTrayTest, theDrawnLookTellsWhetherUpdatesWaitAndTheToolTipHowMany)
{
    ASSERT_TRUE(tray.start());
    makeController();
    ASSERT_TRUE(docked());

    struct Step {
        const char* name;
        std::function<void()> change;
        QString text;
        const AppearanceColor* colour;
    };
    // The steps build on one another: "one" installs a copy of a, "three" adds b and c to it,
    // which makes 1 + 2 = 3 updates. Both expect the same colour, and their order matters to the
    // comparison below.
    const std::vector<Step> steps {
        { "none", nullptr, QStringLiteral("Pallwick"), &Palette::ink },
        { "one",
            [&] {
                installCopies({ { "a", "1.0" } });
            },
            QStringLiteral("Pallwick: 1 update ready"), &Palette::cautionMenubar },
        { "three",
            [&] {
                installCopies({ { "b", "1.0" }, { "c", "1.0" } });
            },
            QStringLiteral("Pallwick: 3 updates ready"), &Palette::cautionMenubar },
    };
    std::vector<QRgb> before;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The first step has no change; calling an empty std::function would throw.
        if (step.change)
            step.change();
        ASSERT_TRUE(tray.act("hover"));
        ASSERT_TRUE(deliverUntil([&] { return icon().shownToolTip() == step.text; }))
            << icon().shownToolTip().toStdString();
        // What a screen reader reads of the icon.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(iconWindow());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->role(), QAccessible::Button);
        EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Pallwick"));
        // The name stays the same while the description carries the count, in the same words as
        // the tooltip.
        EXPECT_EQ(read->text(QAccessible::Description), step.text);
        // The pixels on screen, once drawn.
        std::vector<QRgb> colours;
        // Asks the tray anew on each pass, because the icon is redrawn some time after the library
        // changes. The result of the wait is not used; the expectation after it reports a colour
        // that did not come.
        deliverUntil([&] {
            colours = tray.coloursOfIcon();
            return contains(colours, *step.colour);
        });
        EXPECT_TRUE(contains(colours, *step.colour));
        // At this step `before` holds the colours of "one". The lists are compared whole, so the
        // order by share of pixels has to agree too.
        if (std::string(step.name) == "three") {
            EXPECT_EQ(colours, before) << "one update or three look the same";
        }
        before = colours;

        // The tooltip must be gone before the next step, so that the next hover shows it afresh
        // with the new text.
        ASSERT_TRUE(tray.act("away"));
        ASSERT_TRUE(deliverUntil([&] { return icon().shownToolTip().isEmpty(); }));
    }
}

struct HideCase {
    const char* name;
    QByteArray command;
};

void PrintTo(const HideCase& c, std::ostream* out)
{
    *out << c.name;
}

class ToolTipHiding : public XEmbedTrayTest, public ::testing::WithParamInterface<HideCase> { };

TEST_P(ToolTipHiding, theToolTipGoes)
{
    ASSERT_TRUE(tray.start());
    makeController();
    ASSERT_TRUE(docked());
    ASSERT_TRUE(tray.act("hover"));
    // The tooltip has to be seen first; otherwise the wait for an empty one below would succeed at
    // once and prove nothing.
    ASSERT_TRUE(deliverUntil([&] { return icon().shownToolTip() == QStringLiteral("Pallwick"); }));

    ASSERT_TRUE(tray.act(GetParam().command));
    EXPECT_TRUE(deliverUntil([&] { return icon().shownToolTip().isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(Tray, ToolTipHiding,
    ::testing::Values(HideCase { "whenThePointerLeaves", "away" }, HideCase { "onAClick", "press 1" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
