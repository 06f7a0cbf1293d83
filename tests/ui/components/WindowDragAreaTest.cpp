/*
 * Drives a window header's drag area with synthetic mouse input and checks the effect on the
 * window itself: its position after a drag, its state after double clicks, and what accessibility
 * sees. Each test builds its own QuickScene, loads the header and shows the window before sending
 * events. The parameterised cases choose the double-click action before loading; the other tests
 * keep the scene's default, which has to be zooming for the restore test to pass.
 */
#include "QuickScene.h"

#include <QAccessible>

#include <string>

using namespace pallwick;
using pallwick::test::QuickScene;

namespace {

const QByteArray header = "WindowDragArea { width: 480; height: 60 }";

TEST(WindowDragArea, aPressAndDragMovesTheWindow)
{
    QuickScene scene;
    QQuickItem* area = scene.load(header);
    ASSERT_NE(area, nullptr);
    scene.window.setPosition(200, 150);
    scene.show();
    const QPoint start = scene.window.position();

    // The press at (100, 30) and the move to (130, 50) are in window coordinates, so the pointer
    // travels (30, 20), the offset expected of the window.
    QTest::mousePress(&scene.window, Qt::LeftButton, {}, {100, 30});
    QTest::mouseMove(&scene.window, {130, 50});
    // The window followed the pointer, so the pointer is over the same spot
    // of the window as when it was pressed.
    QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, {100, 30});

    // The window system moves it where it can; offscreen, the area does.
    EXPECT_EQ(scene.window.position(), start + QPoint(30, 20));
}

struct DoubleClickCase {
    std::string name;
    Appearance::DoubleClickAction action;
    Qt::WindowState after;
};

// GoogleTest finds this by argument-dependent lookup and prints the name rather than the raw bytes
// of the case.
void PrintTo(const DoubleClickCase& c, std::ostream* out)
{
    *out << c.name;
}

class DoubleClick : public ::testing::TestWithParam<DoubleClickCase> { };

TEST_P(DoubleClick, followsTheDesktopsTitleBarSetting)
{
    QuickScene scene;
    scene.appearance.setDoubleClickAction(GetParam().action);
    QQuickItem* area = scene.load(header);
    ASSERT_NE(area, nullptr);
    scene.show();
    // Without this, a window that opened maximised would pass the zoom case with no double click
    // handled.
    ASSERT_EQ(scene.window.windowState(), Qt::WindowNoState);

    QTest::mouseDClick(&scene.window, Qt::LeftButton, {}, {100, 30});
    EXPECT_EQ(scene.window.windowState(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(WindowDragArea, DoubleClick,
                         ::testing::Values(DoubleClickCase{"zoom", Appearance::Zoom, Qt::WindowMaximized},
                                           DoubleClickCase{"minimise", Appearance::Minimize, Qt::WindowMinimized},
                                           DoubleClickCase{"nothing", Appearance::DoNothing, Qt::WindowNoState}),
                         [](const auto& info) { return info.param.name; });

TEST(WindowDragArea, zoomingAZoomedWindowRestoresIt)
{
    QuickScene scene;
    QQuickItem* area = scene.load(header);
    ASSERT_NE(area, nullptr);
    scene.show();

    QTest::mouseDClick(&scene.window, Qt::LeftButton, {}, {100, 30});
    // Proves the first double click took effect; otherwise two ignored ones would also end in
    // WindowNoState.
    ASSERT_EQ(scene.window.windowState(), Qt::WindowMaximized);
    QTest::mouseDClick(&scene.window, Qt::LeftButton, {}, {100, 30});
    EXPECT_EQ(scene.window.windowState(), Qt::WindowNoState);
}

TEST(WindowDragArea, twoSeparateClicksAreNotADoubleClick)
{
    QuickScene scene;
    QQuickItem* area = scene.load(header);
    ASSERT_NE(area, nullptr);
    scene.show();

    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, {100, 30});
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, {100, 30});
    EXPECT_EQ(scene.window.windowState(), Qt::WindowNoState);
}

TEST(WindowDragArea, isHiddenFromAccessibility)
{
    QuickScene scene;
    QQuickItem* area = scene.load(header);
    ASSERT_NE(area, nullptr);
    scene.show();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(area), nullptr);
    // The header is all that was loaded, so a child here would come from the drag area.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&scene.window)->childCount(), 0);
}

} // namespace
