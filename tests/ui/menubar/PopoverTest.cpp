// The popover's window: where it goes for a click, its size following the
// panel, and the keys that close it.

#include "PanelScene.h"
#include "ui/components/QuickScene.h"

#include <QSignalSpy>
#include <QTest>

#include <string>

using namespace pallwick;
using namespace pallwick::test;

namespace {

// One row of the table: a click at "at" with a popover of "size" on a screen whose panel-free part
// is "available" must give the frame "expected". Positions are in desktop coordinates, so a second
// screen's area does not start at 0.
struct PlaceCase {
    const char* name;
    QPoint at;
    QSize size;
    QRect available;
    QRect expected;

    // GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
    // instead of the struct's bytes.
    friend void PrintTo(const PlaceCase& row, std::ostream* stream) { *stream << row.name; }
};

class Placement : public ::testing::TestWithParam<PlaceCase> { };

TEST_P(Placement, KeepsThePopoverByTheClickAndOnTheScreen)
{
    // The frame is centred on the click: x = 640 - 300 / 2 = 490. A click above the area is
    // brought to its top edge, so y = 15 becomes 30.
    EXPECT_EQ(PopoverHostController::placed(GetParam().at, GetParam().size, GetParam().available),
        GetParam().expected);
}

// A 1280 x 800 screen with a 30-point panel at the top (or the bottom).
const QRect belowTopPanel(0, 30, 1280, 770);
// This area ends at y = 770, so a popover 240 high that sits on the bottom panel starts at 770 -
// 240 = 530.
const QRect aboveBottomPanel(0, 0, 1280, 770);
const QSize panel(300, 240);

// Sideways the frame is pushed back into the area: a click at x = 1270 would start it at 1120 and
// end it at 1420, so it starts at 1280 - 300 = 980. A click at y = 500 lies below the area's
// middle, 415, so the popover ends there and starts at 260. One that is 900 high cannot fit in 770
// and keeps its top edge visible.
INSTANTIATE_TEST_SUITE_P(Clicks, Placement,
    ::testing::Values(
        PlaceCase { "topPanelCentredUnderTheClick", { 640, 15 }, panel, belowTopPanel, { 490, 30, 300, 240 } },
        PlaceCase { "clickInsideTheAreaHangsFromIt", { 640, 100 }, panel, belowTopPanel, { 490, 100, 300, 240 } },
        PlaceCase { "bottomPanelAboveTheClick", { 640, 785 }, panel, aboveBottomPanel, { 490, 530, 300, 240 } },
        PlaceCase { "lowerHalfOfTheAreaAboveTheClick", { 640, 500 }, panel, belowTopPanel, { 490, 260, 300, 240 } },
        PlaceCase { "rightEdgeKeptOnScreen", { 1270, 15 }, panel, belowTopPanel, { 980, 30, 300, 240 } },
        PlaceCase { "leftEdgeKeptOnScreen", { 20, 785 }, panel, aboveBottomPanel, { 0, 530, 300, 240 } },
        PlaceCase { "secondScreenToTheRight", { 1300, 15 }, panel, QRect(1280, 30, 1024, 738),
            { 1280, 30, 300, 240 } },
        PlaceCase { "tallerThanTheAreaStartsAtItsTop", { 640, 15 }, QSize(300, 900), belowTopPanel,
            { 490, 30, 300, 900 } }),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// An icon in a tray (an XEmbed one, whose place is known): the popover hangs
// off its edge towards the screen's middle and never covers it.
struct IconCase {
    const char* name;
    QRect icon;
    QRect available;
    // The middle of the icon's width, on its edge towards the screen's middle: for the first row x
    // = (1200 + 1223) / 2 = 1211 in whole numbers and y = 3 + 24 = 27.
    QPoint anchor;

    friend void PrintTo(const IconCase& row, std::ostream* stream) { *stream << row.name; }
};

class IconPlacement : public ::testing::TestWithParam<IconCase> { };

TEST_P(IconPlacement, HangsOffTheIconWithoutCoveringIt)
{
    // The anchor is chosen against the whole screen, while the frame is then fitted into the area
    // the panel leaves free.
    const QRect screen(0, 0, 1280, 800);
    const QPoint anchor = PopoverHostController::anchor(GetParam().icon, screen);
    EXPECT_EQ(anchor, GetParam().anchor);
    const QRect frame = PopoverHostController::placed(anchor, panel, GetParam().available);
    // For the bottom panel the frame covers rows 530 to 769 and the icon starts at 773. For the
    // left panel near the bottom it ends at row 699, just above the icon's 700.
    EXPECT_FALSE(frame.intersects(GetParam().icon)) << frame.y() << "+" << frame.height();
}

INSTANTIATE_TEST_SUITE_P(Icons, IconPlacement,
    ::testing::Values(IconCase { "topPanel", { 1200, 3, 24, 24 }, belowTopPanel, { 1211, 27 } },
        IconCase { "bottomPanel", { 1200, 773, 24, 24 }, aboveBottomPanel, { 1211, 773 } },
        IconCase { "leftPanelNearTheTop", { 3, 100, 24, 24 }, QRect(30, 0, 1250, 800), { 14, 124 } },
        IconCase { "leftPanelNearTheBottom", { 3, 700, 24, 24 }, QRect(30, 0, 1250, 800), { 14, 700 } }),
    [](const ::testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

TEST(PopoverWindow, IsAFramelessToolWindowAsBigAsThePanel)
{
    PanelScene scene;
    ASSERT_TRUE(scene.showCatalog({ downloadable(QStringLiteral("tally")) }));
    scene.popover->show({ 400, 10 });
    scene.settle();
    const Qt::WindowFlags flags = scene.window()->flags();
    // Qt::Tool shares bits with other window types, so the masked type is compared as a whole;
    // testing single bits would also pass for a popup or a dialog.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    QQuickItem* view = scene.find("panelView");
    EXPECT_EQ(scene.window()->width(), 300);
    // The panel's implicit height can be fractional. Rounding it up keeps the last row of pixels
    // inside the window.
    EXPECT_EQ(scene.window()->height(), qCeil(view->implicitHeight()));
}

TEST(PopoverWindow, FollowsThePanelsHeight)
{
    PanelScene scene;
    // Shown before the catalog has rows, so the growth below has to reach a window that is already
    // open.
    scene.popover->show({ 400, 10 });
    scene.settle();
    const int before = scene.window()->height();

    scene.installCopy(QStringLiteral("ledger"), QStringLiteral("2.0"));
    scene.installCopy(QStringLiteral("tally"), QStringLiteral("2.0"));
    ASSERT_TRUE(scene.showCatalog({ downloadable(QStringLiteral("ledger")), downloadable(QStringLiteral("tally")) }));
    scene.settle();

    EXPECT_GT(scene.window()->height(), before);
    EXPECT_EQ(scene.window()->height(), qCeil(scene.find("panelView")->implicitHeight()));
}

TEST(PopoverWindow, ResizesOncePerPassOfTheLoopToTheLastSize)
{
    PanelScene scene;
    scene.popover->show({ 400, 10 });
    scene.settle();
    QQuickItem* view = scene.find("panelView");
    int resizes = 0;
    QObject::connect(scene.window(), &QWindow::heightChanged, [&] { ++resizes; });

    // Two changes without a return to the event loop between them: resizing at each would count 2,
    // so a count of 1 shows that only the last height, 420, was applied.
    view->setImplicitHeight(400);
    view->setImplicitHeight(420);
    scene.settle();

    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(scene.window()->height(), 420);
}

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Whether this exact key and modifier pair must hide the popover; the number of hidden signals
    // follows from it, 1 or 0.
    bool closes;

    friend void PrintTo(const KeyCase& row, std::ostream* stream) { *stream << row.name; }
};

class PopoverKeys : public ::testing::TestWithParam<KeyCase> { };

TEST_P(PopoverKeys, CloseItOrNot)
{
    PanelScene scene;
    scene.popover->show({ 400, 10 });
    scene.settle();
    QSignalSpy hidden(scene.popover.get(), &PopoverHostController::hidden);

    QTest::keyClick(scene.window(), GetParam().key, GetParam().modifiers);
    scene.settle();

    EXPECT_EQ(scene.window()->isVisible(), !GetParam().closes);
    // An assertion that ends the test, since first() below needs a signal in the list.
    ASSERT_EQ(hidden.size(), GetParam().closes ? 1 : 0);
    if (GetParam().closes) {
        EXPECT_FALSE(hidden.first().at(0).toBool()) << "a key is not a loss of focus";
    }
}

// Modifiers must match exactly: Escape closes only when pressed alone, W only with Ctrl and
// nothing else.
INSTANTIATE_TEST_SUITE_P(Keys, PopoverKeys,
    ::testing::Values(KeyCase { "escape", Qt::Key_Escape, Qt::NoModifier, true },
        KeyCase { "shiftEscape", Qt::Key_Escape, Qt::ShiftModifier, false },
        KeyCase { "ctrlEscape", Qt::Key_Escape, Qt::ControlModifier, false },
        KeyCase { "ctrlW", Qt::Key_W, Qt::ControlModifier, true },
        KeyCase { "ctrlShiftW", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false },
        KeyCase { "plainW", Qt::Key_W, Qt::NoModifier, false }),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Quitting is the program's: the panel asks the engine, whose quit the
// program sends through its quit guard.
TEST(PopoverWindow, CtrlQAsksToQuit)
{
    PanelScene scene;
    scene.popover->show({ 400, 10 });
    scene.settle();
    scene.window()->requestActivate();
    // Activation is answered by the window system later, so the keys wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window()));
    QSignalSpy quit(&scene.engine, &QQmlEngine::quit);
    // Shift+Q goes first and must add nothing, so the one quit counted below can only come from
    // Ctrl+Q.
    QTest::keyClick(scene.window(), Qt::Key_Q, Qt::ShiftModifier);
    QTest::keyClick(scene.window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.size(), 1);
}

TEST(PopoverToggle, ShowsThenHidesAndReportsEachHide)
{
    PanelScene scene;
    QSignalSpy hidden(scene.popover.get(), &PopoverHostController::hidden);
    scene.popover->toggle({ 400, 10 });
    scene.settle();
    EXPECT_TRUE(scene.popover->isShown());
    scene.popover->toggle({ 400, 10 });
    scene.settle();
    EXPECT_FALSE(scene.popover->isShown());
    // Showing reports nothing, so the single signal belongs to the second toggle, and its false
    // says that the focus was not what closed it.
    ASSERT_EQ(hidden.size(), 1);
    EXPECT_FALSE(hidden.first().at(0).toBool());
}

} // namespace
