// The main window as a window: its sizes, its frame kept between runs, the
// visibility it reports to the library model, its questions, and the keyboard.

#include "WindowScene.h"
#include "ui/components/QuickScene.h"
#include "ui/window/AlertConfirmer.h"
#include "workspace/LoginItem.h"

#include "base/Paths.h"
#include "support/TemporaryFolder.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFile>
#include <QQmlListReference>
#include <QQmlPropertyMap>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace pallwick;
using namespace pallwick::test;

namespace {

// The catalogue id of the app that the keyboard test installs. The questions use its display name,
// with a capital, instead.
const QString tally = QStringLiteral("tally");

// Whether the library model's check schedule runs: it does exactly while a
// surface is reported open.
bool scheduleRuns(const WindowScene& scene)
{
    // A scene without an alarm counts as not running, the same as one whose alarm is not armed.
    return scene.alarm && scene.alarm->armed.has_value();
}

TEST(MainWindow, HasItsTitleAndSizes)
{
    // The scene makes the window without showing it, so these are the sizes it has before it is
    // first opened.
    WindowScene scene;
    QQuickWindow* window = scene.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Pallwick"));
    EXPECT_EQ(window->minimumSize(), QSize(520, 480));
    EXPECT_EQ(window->size(), QSize(600, 760));
}

TEST(MainWindow, ReportsWhenItIsSeenAndWhenItIsNot)
{
    WindowScene scene;
    QQuickWindow* window = scene.window();
    EXPECT_FALSE(scheduleRuns(scene));
    scene.open();
    EXPECT_TRUE(scheduleRuns(scene));
    // Opening the window makes exactly one fetch, the starting point for the count after the
    // window comes back.
    EXPECT_EQ(scene.catalog.fetches(), 1);

    window->showMinimized();
    // The window's state changes arrive as events, so the test runs the event loop until the
    // schedule has stopped instead of looking once.
    ASSERT_TRUE(deliverUntil([&] { return !scheduleRuns(scene); }));
    // Back from minimised: the window is seen again, and the list checked.
    window->showNormal();
    // Waits for the check to end as well as for the schedule to start, so that the fetch is
    // already counted on the next line.
    ASSERT_TRUE(deliverUntil([&] { return scheduleRuns(scene) && !scene.library->isChecking(); }));
    EXPECT_GE(scene.catalog.fetches(), 2);

    window->close();
    ASSERT_TRUE(deliverUntil([&] { return !scheduleRuns(scene); }));
    EXPECT_FALSE(window->isVisible());

    // Brought back from minimised by show().
    window->showMinimized();
    // The window was closed and then minimised, so show() has to undo both: it must end up visible
    // and no longer minimised.
    scene.controller->show();
    ASSERT_TRUE(deliverUntil([&] { return scheduleRuns(scene) && !scene.library->isChecking(); }));
    EXPECT_NE(window->visibility(), QWindow::Minimized);
    EXPECT_TRUE(window->isVisible());
}

TEST(MainWindow, TakesNoPartInFullScreen)
{
    WindowScene scene;
    scene.open();
    scene.window()->showFullScreen();
    // The window may enter full screen for a moment. What counts is that it settles back to an
    // ordinary window.
    ASSERT_TRUE(deliverUntil([&] { return scene.window()->visibility() == QWindow::Windowed; }));
}

// --- The frame between runs ---------------------------------------------------

struct PlacementCase {
    const char* name;
    QRect frame;
    QRect placed;

    friend void PrintTo(const PlacementCase& row, std::ostream* stream) { *stream << row.name; }
};

class FramePlacement : public ::testing::TestWithParam<PlacementCase> { };

TEST_P(FramePlacement, KeepsAFrameOnAScreenAndBringsBackOneThatIsNot)
{
    // Two screens side by side. The first covers x from 0 to 1919, the second, which is less tall,
    // from 1920 to 3199.
    const QList<QRect> screens = { QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024) };
    // The placement is a static function of the frame and the list of screens, so it is tested
    // with made-up screens and no window.
    EXPECT_EQ(MainWindowController::placedOnScreens(GetParam().frame, screens), GetParam().placed);
}

// A frame that partly shows stays put: partlyOff spans x 1800 to 2399 and runs below both screens.
// One that is wholly off goes to the first screen, moved no further than needed: screenGone lands
// at x 1920 - 600 = 1320 and keeps y 200. Width and height are cut separately: tallerThanItsScreen
// keeps its 600 width and x 300, while its height drops to 1080 and its y to 0. hugeOnTheSecond
// starts at x 2000, so it touches the second screen alone and takes that screen's size.
INSTANTIATE_TEST_SUITE_P(Frames, FramePlacement,
    ::testing::Values(PlacementCase { "onTheFirst", QRect(100, 100, 600, 760), QRect(100, 100, 600, 760) },
        PlacementCase { "onTheSecond", QRect(2000, 50, 600, 760), QRect(2000, 50, 600, 760) },
        PlacementCase { "partlyOff", QRect(1800, 900, 600, 760), QRect(1800, 900, 600, 760) },
        PlacementCase { "screenGone", QRect(4000, 200, 600, 760), QRect(1320, 200, 600, 760) },
        PlacementCase { "aboveEveryScreen", QRect(300, -2000, 600, 760), QRect(300, 0, 600, 760) },
        PlacementCase { "largerThanTheScreen", QRect(-5000, 0, 3000, 2000), QRect(0, 0, 1920, 1080) },
        PlacementCase { "exactlyTheScreen", QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080) },
        PlacementCase { "hugeOnTheFirst", QRect(0, 0, 100000, 100000), QRect(0, 0, 1920, 1080) },
        PlacementCase {
            "hugeFromANegativeOrigin", QRect(-50000, -50000, 100000, 100000), QRect(0, 0, 1920, 1080) },
        PlacementCase { "hugeOnTheSecond", QRect(2000, 50, 100000, 100000), QRect(1920, 0, 1280, 1024) },
        PlacementCase { "tallerThanItsScreen", QRect(300, 200, 600, 5000), QRect(300, 0, 600, 1080) }),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// The user's settings in a folder of the test's own.
class KeptFrame : public ::testing::Test {
public:
    // The path holds for the whole process and for QSettings objects made after this call, so it
    // is set before a test makes its controller. The folder is a member and therefore exists by
    // the time this body runs.
    KeptFrame() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, toQString(folder.path())); }

    // Makes a further controller, with a window of its own, over the scene's engine and models.
    // The pointer lets a test end one controller and make the next, as a restart would. The
    // controller refers to parts of the scene, so it must go before the scene does.
    std::unique_ptr<MainWindowController> controllerOf(WindowScene& scene)
    {
        return std::make_unique<MainWindowController>(scene.engine, *scene.library, *scene.list, nullptr, true);
    }

    TemporaryFolder folder;
};

TEST_F(KeptFrame, TheNextRunOpensAtTheFrameThisOneLeft)
{
    WindowScene scene;
    QRect available;
    {
        // The block ends this controller before the second one is made, like the end of one run
        // before the next.
        auto first = controllerOf(scene);
        available = first->window()->screen()->availableGeometry();
        first->show();
        // Placed from the corner of the available area, so it fits whatever screen the test runs
        // on. The size 700 by 640 is above the minimum and differs from the default 600 by 760, so
        // the second window can have it only from the saved frame.
        first->window()->setGeometry(QRect(available.topLeft() + QPoint(40, 30), QSize(700, 640)));
        deliverPending();
        first->window()->close();
        deliverPending();
    }
    auto second = controllerOf(scene);
    // Checked without showing the window: the saved frame is applied as the controller is made.
    EXPECT_EQ(second->window()->geometry(), QRect(available.topLeft() + QPoint(40, 30), QSize(700, 640)));
}

TEST_F(KeptFrame, AFrameOffEveryScreenIsPutBackOnOne)
{
    WindowScene scene;
    {
        // Leaving the block destroys the settings object, which writes the value out before the
        // controller reads it.
        QSettings settings;
        settings.setValue(MainWindowController::frameKey() + "/geometry", QRect(20000, 20000, 640, 600));
    }
    auto controller = controllerOf(scene);
    const QRect available = controller->window()->screen()->availableGeometry();
    // The whole frame must lie within the available area, not just a part of it, while the saved
    // size is kept.
    EXPECT_TRUE(available.contains(controller->window()->geometry()));
    EXPECT_EQ(controller->window()->size(), QSize(640, 600));
}

TEST_F(KeptFrame, AFrameLargerThanTheScreenIsCutToIt)
{
    WindowScene scene;
    {
        QSettings settings;
        settings.setValue(MainWindowController::frameKey() + "/geometry", QRect(0, 0, 100000, 100000));
    }
    auto controller = controllerOf(scene);
    const QRect available = controller->window()->screen()->availableGeometry();
    // The available area leaves out panels and docks, so the window fills the room that is free
    // and not the full screen.
    EXPECT_EQ(controller->window()->geometry(), available);
}

TEST_F(KeptFrame, WithoutASavedFrameTheWindowIsCentred)
{
    // GoogleTest makes a new fixture for each test, so the settings folder is this test's own and
    // no frame has been saved in it.
    WindowScene scene;
    auto controller = controllerOf(scene);
    const QRect available = controller->window()->screen()->availableGeometry();
    // Centred to within the rounding of an odd remainder.
    const QPoint offset = controller->window()->geometry().center() - available.center();
    // manhattanLength is the sum of the two distances, so one pixel off across and one down gives
    // 2 and still passes.
    EXPECT_LE(offset.manhattanLength(), 2);
}

// --- Questions ---------------------------------------------------------------

struct QuestionCase {
    const char* name;
    Question question;
    // The labels expected on the two buttons, which the question itself sets.
    const char* confirm;
    const char* decline;

    friend void PrintTo(const QuestionCase& row, std::ostream* stream) { *stream << row.name; }
};

class Confirmation : public ::testing::TestWithParam<QuestionCase> {
public:
    // The confirmer gets a function that finds the main window, not the window itself.
    Confirmation()
        : alerts(scene.engine, [this] { return scene.window(); })
    {
    }

    // Asks the row's question and returns the dialog last opened, or null when there is none. The
    // answer stays empty until the callback comes, so a question still open can be told from one
    // answered with no.
    QObject* ask(std::optional<bool>& answer)
    {
        alerts.confirm(GetParam().question, [&answer](bool agreed) { answer = agreed; });
        return alerts.openDialogs().empty() ? nullptr : alerts.openDialogs().back();
    }

    // Declared before the confirmer, so it outlives it: the confirmer uses the scene's engine and
    // window until it is gone.
    WindowScene scene;
    AlertConfirmer alerts;
};

// Finds the root item of either kind of dialog. A separate window gives it through QQuickWindow; a
// dialog inside the main window is no window, so its contentItem property is read by name.
QQuickItem* contentOf(QObject* dialog)
{
    if (auto* own = qobject_cast<QQuickWindow*>(dialog))
        return own->contentItem();
    return dialog->property("contentItem").value<QQuickItem*>();
}

TEST_P(Confirmation, InsideTheVisibleWindowReturnConfirmsOnItsFocusedButton)
{
    scene.open();
    std::optional<bool> answer;
    QObject* dialog = ask(answer);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(qobject_cast<QQuickWindow*>(dialog), nullptr) << "shown as a window of its own";
    // Lets the dialog finish opening and take the focus, which the checks below depend on.
    scene.settle();
    QQuickItem* confirm = WindowScene::findIn(contentOf(dialog), "confirmButton");
    QQuickItem* decline = WindowScene::findIn(contentOf(dialog), "declineButton");
    ASSERT_TRUE(confirm && decline);
    EXPECT_EQ(confirm->property("text").toString(), QString::fromUtf8(GetParam().confirm));
    EXPECT_EQ(decline->property("text").toString(), QString::fromUtf8(GetParam().decline));
    // Return works through the focused button, so the focus is checked before the key is sent.
    EXPECT_TRUE(confirm->hasActiveFocus());
    // Opening the dialog must not answer it; the answer comes with the key.
    EXPECT_FALSE(answer.has_value());

    QTest::keyClick(scene.window(), Qt::Key_Return);
    ASSERT_TRUE(deliverUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    // Waited for separately, since the dialog may leave the list some time after the answer is
    // given.
    EXPECT_TRUE(deliverUntil([&] { return alerts.openDialogs().empty(); }));
}

TEST_P(Confirmation, WithTheWindowClosedAWindowOfItsOwnAndEscapeDeclines)
{
    // The scene is not opened in this test, so the main window is hidden and the question cannot
    // be shown inside it.
    std::optional<bool> answer;
    QObject* dialog = ask(answer);
    ASSERT_NE(dialog, nullptr);
    auto* own = qobject_cast<QQuickWindow*>(dialog);
    ASSERT_NE(own, nullptr) << "shown inside the hidden window";
    EXPECT_TRUE(own->isVisible());
    // Modal to the whole program, as there is no visible main window for the dialog to block.
    EXPECT_EQ(own->modality(), Qt::ApplicationModal);
    scene.settle();
    EXPECT_EQ(WindowScene::findIn(own->contentItem(), "confirmButton")->property("text").toString(),
        QString::fromUtf8(GetParam().confirm));

    QTest::keyClick(own, Qt::Key_Escape);
    ASSERT_TRUE(deliverUntil([&] { return answer.has_value(); }));
    // Escape must give a definite no; a dialog that just went away would leave the answer empty.
    EXPECT_FALSE(*answer);
}

// For moving to the bin, the confirm label depends on whether the app is running: it mentions
// quitting only when there is something to quit. The decline label is Not Now for an update and
// Cancel for a move to the bin.
INSTANTIATE_TEST_SUITE_P(Questions, Confirmation,
    ::testing::Values(QuestionCase { "quitToUpdate", Question::quitToUpdate(QStringLiteral("Tally")),
                          "Quit and Update", "Not Now" },
        QuestionCase { "moveToBinRunning", Question::moveToBin(QStringLiteral("Tally"), true),
            "Quit and Move to Bin", "Cancel" },
        QuestionCase { "moveToBinNotRunning", Question::moveToBin(QStringLiteral("Tally"), false), "Move to Bin",
            "Cancel" }),
    [](const ::testing::TestParamInfo<QuestionCase>& info) { return std::string(info.param.name); });

TEST(ConfirmationPlace, AMinimisedWindowOrOneShowingAQuestionGetsAWindowOfItsOwn)
{
    WindowScene scene;
    // Before the confirmer: it answers what is still open as it goes.
    std::vector<bool> answers;
    AlertConfirmer alerts(scene.engine, [&scene] { return scene.window(); });
    scene.open();
    const auto record = [&answers](bool agreed) { answers.push_back(agreed); };

    alerts.confirm(Question::quitToUpdate(QStringLiteral("Tally")), record);
    // Asked while the first question is still open in the main window, so this one gets a window
    // of its own.
    alerts.confirm(Question::quitToUpdate(QStringLiteral("Quill")), record);
    ASSERT_EQ(alerts.openDialogs().size(), 2U);
    EXPECT_EQ(qobject_cast<QQuickWindow*>(alerts.openDialogs()[0]), nullptr);
    EXPECT_NE(qobject_cast<QQuickWindow*>(alerts.openDialogs()[1]), nullptr);

    // The window of its own blocks the rest until answered; then the one in
    // the window, after which the window takes questions again.
    auto* own = qobject_cast<QQuickWindow*>(alerts.openDialogs()[1]);
    EXPECT_EQ(QGuiApplication::modalWindow(), own);
    // Offscreen, no window manager gives the modal window the focus.
    own->requestActivate();
    ASSERT_TRUE(deliverUntil([&] { return QGuiApplication::focusWindow() == own; }));
    // Return confirms the question about the second app, the one in its own window, though it was
    // asked last.
    QTest::keyClick(own, Qt::Key_Return);
    ASSERT_TRUE(deliverUntil([&] { return answers.size() == 1; }));
    scene.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window()));
    QTest::keyClick(scene.window(), Qt::Key_Escape);
    ASSERT_TRUE(deliverUntil([&] { return answers.size() == 2; }));
    // The answers stand in the order given, not the order asked: the separate window's yes first,
    // then the no from Escape in the main window.
    EXPECT_EQ(answers, std::vector<bool>({ true, false }));
    scene.window()->showMinimized();
    deliverPending();
    // No question is open now, so the minimised main window alone is the reason for the separate
    // window.
    alerts.confirm(Question::moveToBin(QStringLiteral("Ledger"), false), record);
    EXPECT_NE(qobject_cast<QQuickWindow*>(alerts.openDialogs().back()), nullptr);
}

TEST(ConfirmationPlace, QuestionsLeftOpenCountAsNo)
{
    WindowScene scene;
    std::vector<bool> answers;
    {
        // The inner block destroys the confirmer with its question still open. The list of answers
        // is declared outside, so it is there to take the no given on the way out.
        AlertConfirmer alerts(scene.engine, [&scene] { return scene.window(); });
        alerts.confirm(Question::quitToUpdate(QStringLiteral("Tally")), [&](bool agreed) { answers.push_back(agreed); });
    }
    EXPECT_EQ(answers, std::vector<bool>({ false }));
}

// --- The keyboard ------------------------------------------------------------

TEST(Keyboard, TabMovesThroughEveryButtonInReadingOrderAndSpacePresses)
{
    WindowScene scene;
    // With one app installed and the other not, the two cards have different buttons: Install on
    // the first, Open on the second.
    scene.installCopy(QStringLiteral("quill"), QStringLiteral("2.0"));
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally), downloadable(QStringLiteral("quill")) }));
    // Opens the second card's details, which adds the hold and bin buttons to the Tab order.
    scene.library->setExpanded({ QStringLiteral("quill") });
    scene.open();
    scene.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window()));
    scene.settle();

    QStringList order;
    // The window has seven stops, so the eighth and ninth presses show that Tab wraps to the
    // start: the list ends with moreOptions and installButton again.
    for (int press = 0; press < 9; ++press) {
        QTest::keyClick(scene.window(), Qt::Key_Tab);
        QQuickItem* focused = scene.window()->activeFocusItem();
        // With nothing focused an empty name is added, so the comparison fails with a readable
        // list instead of following a null pointer.
        order << (focused ? focused->objectName() : QString());
    }
    EXPECT_EQ(order,
        QStringList({ "moreOptions", "installButton", "detailsToggle", "openButton", "detailsToggle",
            "holdButton", "moveToBinButton", "moreOptions", "installButton" }));

    // Back to the first card's Install, and Space presses it.
    while (scene.window()->activeFocusItem()->objectName() != QLatin1String("installButton"))
        QTest::keyClick(scene.window(), Qt::Key_Tab);
    // Holds the download at the gate before the key is pressed, so that the job is still there
    // when the next check looks for it.
    scene.downloader.holdAt(bundleOf(tally).toStdString(), scene.gate());
    QTest::keyClick(scene.window(), Qt::Key_Space);
    EXPECT_TRUE(scene.library->jobs().contains(tally));
}

} // namespace

// --- The main menu -------------------------------------------------------------

namespace {

// A menu's items as "title|keys", "-" for a separator; hidden ones left out.
// The menu is opened to look at it, as a user would, and each shown item
// must lie below the one before it.
QStringList itemsOf(QObject* menu)
{
    QMetaObject::invokeMethod(menu, "open");
    deliverPending();
    QStringList items;
    // Starts above the scene's top edge, so the first item passes wherever it lies.
    qreal bottom = -1;
    const int count = menu->property("count").toInt();
    for (int index = 0; index < count; ++index) {
        QQuickItem* item = nullptr;
        // The call goes by name, and the item stays null if it fails, in which case that index is
        // skipped.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        if (!item || !item->isVisible())
            continue;
        // Scene coordinates make items comparable whatever their parents are.
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // Items may touch: after one that spans 0 to 30, the next may start at 30 but not at 29.
        EXPECT_GE(area.top(), bottom) << "item " << index << " overlaps the one above it";
        EXPECT_GT(area.height(), 0) << "item " << index << " takes no room";
        bottom = area.bottom();
        // The separator's class is private to Qt, so it is recognised by its class name.
        if (item->inherits("QQuickMenuSeparator")) {
            items << QStringLiteral("-");
            continue;
        }
        // The bar is there even without keys, so such an item reads "Update All|". One that cannot
        // be chosen gets a third part, as in "Undo|Ctrl+Z|disabled".
        items << item->property("text").toString() + '|' + item->property("keys").toString()
                + (item->isEnabled() ? QString() : QStringLiteral("|disabled"));
    }
    // Closed again, so that this menu does not stand in the way of the next one looked at.
    QMetaObject::invokeMethod(menu, "close");
    deliverPending();
    return items;
}

// The main menu's menus in the order of their titles, made as the first
// opening of one makes them.
QList<QObject*> mainMenus(WindowScene& scene)
{
    QQuickItem* bar = scene.find(QStringLiteral("mainMenu"));
    // Gives an empty list when the menu bar is not found or has no such method; callers check the
    // size before they index.
    if (!bar || !QMetaObject::invokeMethod(bar, "makeMenus"))
        return {};
    // Reads the list property declared in QML without needing its C++ type.
    const QQmlListReference list(bar, "menus");
    QList<QObject*> menus;
    for (qsizetype index = 0; index < list.count(); ++index)
        menus << list.at(index);
    return menus;
}

TEST(MainMenu, HasThePartsMenusAndItemsWithTheirKeys)
{
    WindowScene scene;
    scene.open();
    QStringList titles;
    // Titles are numbered from 0, and the loop ends at the first number that has no item. The text
    // is read as a screen reader gets it, not from the item's own property.
    for (int index = 0; QQuickItem* title = scene.find(QStringLiteral("menuTitle%1").arg(index)); ++index)
        titles << QAccessible::queryAccessibleInterface(title)->text(QAccessible::Name);
    EXPECT_EQ(titles, QStringList({ "Pallwick", "Apps", "Edit", "Window", "Help" }));
    const QList<QObject*> menus = mainMenus(scene);
    ASSERT_EQ(menus.size(), 5);
    // value() gives an empty string past the end, so a title that is missing fails the comparison
    // and does not stop the run.
    for (qsizetype index = 0; index < menus.size(); ++index)
        EXPECT_EQ(menus[index]->property("title").toString(), titles.value(index));
    // This scene has no updater and no login item, so the menu holds neither of their entries.
    // Later tests add them.
    EXPECT_EQ(itemsOf(menus[0]), QStringList({ "About Pallwick|", "-", "Quit Pallwick|Ctrl+Q" }));
    EXPECT_EQ(itemsOf(menus[1]), QStringList({ "Check Now|Ctrl+R", "Update All|" }));
    EXPECT_EQ(itemsOf(menus[2]),
        QStringList({ "Undo|Ctrl+Z|disabled", "Redo|Ctrl+Shift+Z|disabled", "-", "Cut|Ctrl+X|disabled",
            "Copy|Ctrl+C|disabled", "Paste|Ctrl+V|disabled", "Select All|Ctrl+A|disabled" }));
    EXPECT_EQ(itemsOf(menus[3]), QStringList({ "Pallwick|Ctrl+0", "-", "Minimise|Ctrl+M", "Close|Ctrl+W" }));
    EXPECT_EQ(itemsOf(menus[4]), QStringList({ "Pallwick Website|Ctrl+?" }));
}

TEST(MainMenu, AMenuOpenedAgainShowsItsItemsOnce)
{
    WindowScene scene;
    scene.open();
    const QList<QObject*> menus = mainMenus(scene);
    ASSERT_EQ(menus.size(), 5);
    const QStringList first = itemsOf(menus[0]);
    // The second reading opens the menu once more. Items added at each opening would show up here
    // as a longer list than the three expected.
    EXPECT_EQ(itemsOf(menus[0]), first);
    EXPECT_EQ(first.size(), 3);
}

// Which menu is open after each step; -1 for none.
int openMenu(WindowScene& scene)
{
    const QList<QObject*> menus = mainMenus(scene);
    int open = -1;
    for (qsizetype index = 0; index < menus.size(); ++index) {
        // A menu is visible from the start of its opening to the end of its closing, but opened
        // only once it is fully open. Counting both means that -1 stands for every menu being
        // gone.
        if (menus[index]->property("opened").toBool() || menus[index]->property("visible").toBool()) {
            // The loop goes on after a match, so that a second open menu is noticed.
            EXPECT_EQ(open, -1) << "two menus open";
            open = int(index);
        }
    }
    return open;
}

TEST(MainMenu, TitlesOpenTheirMenusAndTheArrowsMoveBetweenThem)
{
    WindowScene scene;
    scene.open();
    scene.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window()));
    // The middle of a title in window coordinates, where the mouse events are sent.
    const auto title = [&](int index) {
        const QQuickItem* item = scene.find(QStringLiteral("menuTitle%1").arg(index));
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };
    // Menus open and close over several events, so this waits until the given one is the open one,
    // or none for -1.
    const auto shows = [&](int index) { return deliverUntil([&] { return openMenu(scene) == index; }); };

    // Each step, then the menu that must be open after it.
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, title(0));
    EXPECT_TRUE(shows(0)) << "a click on a title opens its menu";
    EXPECT_TRUE(scene.find(QStringLiteral("menuTitle0"))->property("highlighted").toBool());
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, title(0));
    EXPECT_TRUE(shows(-1)) << "a second click closes it";
    EXPECT_FALSE(scene.find(QStringLiteral("menuTitle0"))->property("highlighted").toBool());
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, title(1));
    EXPECT_TRUE(shows(1));
    QTest::mouseMove(scene.window(), title(3));
    EXPECT_TRUE(shows(3)) << "pointing at another title while a menu is open opens that one";
    // Menu 3 is open, so Right goes to 4, the last of the five. The next Right wraps to 0, and
    // Left from there returns to 4.
    QTest::keyClick(scene.window(), Qt::Key_Right);
    EXPECT_TRUE(shows(4));
    QTest::keyClick(scene.window(), Qt::Key_Right);
    EXPECT_TRUE(shows(0)) << "Right from the last menu wraps to the first";
    QTest::keyClick(scene.window(), Qt::Key_Left);
    EXPECT_TRUE(shows(4)) << "Left from the first wraps to the last";
    QTest::keyClick(scene.window(), Qt::Key_Escape);
    EXPECT_TRUE(shows(-1));
    QTest::mouseMove(scene.window(), title(1));
    // There is no change to wait for here, so pending events are delivered once and the menus are
    // then expected to be as they were.
    deliverPending();
    EXPECT_EQ(openMenu(scene), -1) << "with no menu open, pointing opens nothing";
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, title(2));
    EXPECT_TRUE(shows(2));
    // A point in the middle near the bottom edge, away from the titles and from the menu that
    // hangs below one of them.
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, QPoint(scene.window()->width() / 2, scene.window()->height() - 20));
    EXPECT_TRUE(shows(-1)) << "a click elsewhere closes it";

    // The arrows belong to the window again: nothing opens.
    QTest::keyClick(scene.window(), Qt::Key_Right);
    deliverPending();
    EXPECT_EQ(openMenu(scene), -1);

    // A screen reader's press on a title opens its menu, and a second closes it.
    QAccessibleInterface* help = QAccessible::queryAccessibleInterface(scene.find(QStringLiteral("menuTitle4")));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->role(), QAccessible::MenuItem);
    ASSERT_NE(help->actionInterface(), nullptr);
    help->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(shows(4));
    help->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(shows(-1));
}

// The header's More Options menu, by whether the launcher's updater runs and
// whether it has found an update.
struct MoreOptionsCase {
    const char* name;
    bool updaterRuns;
    bool updateAvailable;
    QStringList items;
    // Whether the button shows its update dot.
    bool dot;
    QStringList applicationMenu;
};

class MoreOptions : public ::testing::TestWithParam<MoreOptionsCase> { };

TEST_P(MoreOptions, OffersTheUpdaterOnlyWhileItRuns)
{
    const MoreOptionsCase& row = GetParam();
    // Stands in for the updater, with the one property the views are given here. Declared before
    // the scene, so it is still there while the scene is taken down.
    QQmlPropertyMap updater;
    updater.insert(QStringLiteral("updateAvailable"), row.updateAvailable);
    // Without an updater the scene gets a null pointer, not an object that says there is no
    // update.
    WindowScene scene(row.updaterRuns ? &updater : nullptr);
    scene.open();
    QQuickItem* button = scene.find("moreOptions");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->findChild<QObject*>(QStringLiteral("moreOptionsMenu")), nullptr)
        << "the menu is made when first opened";
    // The first press makes the menu, so it can be looked up only afterwards.
    QMetaObject::invokeMethod(button, "trigger");
    auto* menu = button->findChild<QObject*>(QStringLiteral("moreOptionsMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(itemsOf(menu), row.items);
    QQuickItem* dot = WindowScene::findIn(button, QStringLiteral("updateDot"));
    ASSERT_NE(dot, nullptr);
    // The dot exists in every row; just its visibility follows the update.
    EXPECT_EQ(dot->isVisible(), row.dot);
    const QList<QObject*> menus = mainMenus(scene);
    ASSERT_EQ(menus.size(), 5);
    EXPECT_EQ(itemsOf(menus[0]), row.applicationMenu);

    // A choice reaches the controller.
    QSignalSpy about(scene.controller.get(), &MainWindowController::aboutRequested);
    QMetaObject::invokeMethod(menu, "open");
    deliverPending();
    // Looked up by object name, since its position changes with the updater: first without it,
    // second with it.
    auto* item = menu->findChild<QQuickItem*>(QStringLiteral("aboutItem"));
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, centre.toPoint());
    EXPECT_TRUE(deliverUntil([&] { return about.size() == 1; }));

    // From the keyboard: Space opens the menu, Down goes to its first shown
    // item, Return chooses it.
    QSignalSpy check(scene.controller.get(), &MainWindowController::checkForUpdatesRequested);
    scene.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window()));
    // Focus is given as if by Tab, so that the Space below goes to this button.
    button->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(scene.window(), Qt::Key_Space);
    ASSERT_TRUE(deliverUntil([&] { return menu->property("opened").toBool(); }));
    QTest::keyClick(scene.window(), Qt::Key_Down);
    QTest::keyClick(scene.window(), Qt::Key_Return);
    // The click above has already counted one About. With the updater the first item is the update
    // check, so the counts become 1 and 1; without it the first item is About again, giving 0 and
    // 2. Both add up to 2.
    EXPECT_TRUE(deliverUntil([&] { return check.size() + about.size() == 2; }));
    EXPECT_EQ(check.size(), row.updaterRuns ? 1 : 0);
    EXPECT_EQ(about.size(), row.updaterRuns ? 1 : 2);

    // In the application menu the second item down is the update check only
    // while the updater runs; without it, Quit.
    QSignalSpy quit(scene.controller.get(), &MainWindowController::quitRequested);
    QMetaObject::invokeMethod(menus[0], "open");
    ASSERT_TRUE(deliverUntil([&] { return menus[0]->property("opened").toBool(); }));
    QTest::keyClick(scene.window(), Qt::Key_Down);
    QTest::keyClick(scene.window(), Qt::Key_Down);
    QTest::keyClick(scene.window(), Qt::Key_Return);
    // Check starts from the count left above. With the updater it goes from 1 to 2 and quit stays
    // 0; without it the second Down skips the separator and lands on Quit, so check stays 0 and
    // quit becomes 1.
    EXPECT_TRUE(deliverUntil([&] { return check.size() + quit.size() == (row.updaterRuns ? 2 : 1); }));
    EXPECT_EQ(check.size(), row.updaterRuns ? 2 : 0);
    EXPECT_EQ(quit.size(), row.updaterRuns ? 0 : 1);
}

// When an update is found, the header's menu changes its wording to Update Available and the dot
// shows, while the application menu keeps Check for Updates. Quit has its keys in the application
// menu alone.
INSTANTIATE_TEST_SUITE_P(Updater, MoreOptions,
    ::testing::Values(
        MoreOptionsCase { "withoutUpdater", false, false, { "About Pallwick|", "-", "Quit Pallwick|" }, false,
            { "About Pallwick|", "-", "Quit Pallwick|Ctrl+Q" } },
        MoreOptionsCase { "updaterFoundNothing", true, false,
            { "Check for Updates…|", "About Pallwick|", "-", "Quit Pallwick|" }, false,
            { "About Pallwick|", "Check for Updates…|", "-", "Quit Pallwick|Ctrl+Q" } },
        MoreOptionsCase { "updateAvailable", true, true,
            { "Update Available…|", "About Pallwick|", "-", "Quit Pallwick|" }, true,
            { "About Pallwick|", "Check for Updates…|", "-", "Quit Pallwick|Ctrl+Q" } }),
    [](const auto& info) { return std::string(info.param.name); });

// Open at Login: shown with a check mark while the autostart entry is there,
// reached from the keyboard, pressed over a screen reader's action, and
// reading what another tool left when the menu opens.
TEST(MainMenu, OpenAtLoginShowsAndTurnsOverTheAutostartEntry)
{
    TemporaryFolder folder;
    // The entry is written under the test's own folder, so the user's real autostart folder is
    // left alone. Declared before the scene, it outlives the window that holds a pointer to it.
    LoginItem login(folder / "autostart", QStringLiteral("com.pallwick.launcher"),
        "/opt/Pallwick.app/Contents/MacOS/pallwick");
    WindowScene scene;
    scene.open();
    // Passed as a plain QObject pointer, the type a QML property can take from a variant. It is
    // set before the menus are first opened.
    scene.window()->setProperty("loginItem", QVariant::fromValue<QObject*>(&login));
    const QList<QObject*> menus = mainMenus(scene);
    ASSERT_EQ(menus.size(), 5);
    // The new item comes with a separator of its own, so it stands between two.
    EXPECT_EQ(itemsOf(menus[0]),
        QStringList({ "About Pallwick|", "-", "Open at Login|", "-", "Quit Pallwick|Ctrl+Q" }));
    // Made by the menu's first opening, above.
    auto* item = menus[0]->findChild<QQuickItem*>(QStringLiteral("openAtLoginItem"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->property("ticked").toBool());

    // About, then (the update check being absent) Open at Login.
    scene.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window()));
    QMetaObject::invokeMethod(menus[0], "open");
    ASSERT_TRUE(deliverUntil([&] { return menus[0]->property("opened").toBool(); }));
    QTest::keyClick(scene.window(), Qt::Key_Down);
    QTest::keyClick(scene.window(), Qt::Key_Down);
    QTest::keyClick(scene.window(), Qt::Key_Return);
    // The choice is checked in three places: the login item's own state, the file on disk and the
    // tick in the menu.
    ASSERT_TRUE(deliverUntil([&] { return login.isEnabled(); }));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(login.file().string())));
    EXPECT_TRUE(item->property("ticked").toBool());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    ASSERT_NE(accessible, nullptr);
    // A screen reader needs both states: checkable says that the item can be ticked at all,
    // checked whether it is.
    EXPECT_TRUE(accessible->state().checkable);
    EXPECT_TRUE(accessible->state().checked);

    // Another tool turned it off: the menu reads it afresh as it opens.
    QFile entry(QString::fromStdString(login.file().string()));
    // Appended, so the entry stays as it was written and gains one more key, as a desktop tool
    // would leave it.
    ASSERT_TRUE(entry.open(QIODevice::Append));
    entry.write("X-GNOME-Autostart-enabled=false\n");
    // Closing flushes the line to disk, where the menu finds it when it opens next.
    entry.close();
    QMetaObject::invokeMethod(menus[0], "open");
    ASSERT_TRUE(deliverUntil([&] { return menus[0]->property("opened").toBool(); }));
    // The file still exists, so the tick must come from what it says and not from its being there.
    EXPECT_FALSE(item->property("ticked").toBool());
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(item)->state().checked);

    // A screen reader's press turns it on again, and the menu closes as for a click.
    ASSERT_NE(QAccessible::queryAccessibleInterface(item)->actionInterface(), nullptr);
    QAccessible::queryAccessibleInterface(item)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    // Turning it on again must win over the line that disabled it.
    ASSERT_TRUE(deliverUntil([&] { return login.isEnabled(); }));
    EXPECT_TRUE(deliverUntil([&] { return !menus[0]->property("opened").toBool(); }));
    EXPECT_TRUE(item->property("ticked").toBool());
}

TEST(MainMenu, KeysWorkFromAnywhereInTheWindow)
{
    WindowScene scene;
    scene.open();
    scene.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window()));
    QSignalSpy quit(scene.controller.get(), &MainWindowController::quitRequested);
    QSignalSpy website(scene.controller.get(), &MainWindowController::websiteRequested);

    // Opening the window has fetched already, so the count is taken here and the key has to raise
    // it.
    const int fetches = scene.catalog.fetches();
    QTest::keyClick(scene.window(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(deliverUntil([&] { return scene.catalog.fetches() > fetches; }));
    QTest::keyClick(scene.window(), Qt::Key_Q, Qt::ControlModifier);
    // The signal comes while the key is being handled, so no waiting is needed. The spy merely
    // counts it, and the window stays open for the next key.
    EXPECT_EQ(quit.size(), 1);
    QTest::keyClick(scene.window(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(deliverUntil([&] { return !scene.window()->isVisible(); }));
    // Ctrl+W has hidden the window, so it is shown and made active again before the minimise key
    // can reach it.
    scene.open();
    scene.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window()));
    QTest::keyClick(scene.window(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(deliverUntil([&] { return scene.window()->visibility() == QWindow::Minimized; }));
    Q_UNUSED(website);
}

} // namespace
