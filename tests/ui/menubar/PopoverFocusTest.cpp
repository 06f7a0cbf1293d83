// The popover under a real window manager (see with-window-manager.sh): a
// click elsewhere moves the focus to another window, and that closes it.

#include "PanelScene.h"
#include "ui/components/QuickScene.h"

#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace pallwick;
using namespace pallwick::test;

namespace {

TEST(PopoverFocus, AnotherWindowTakingTheFocusClosesItAsALossOfFocus)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server with a window manager";
    PanelScene scene;
    scene.popover->show({ 640, 10 });
    ASSERT_TRUE(deliverUntil([&] { return scene.window()->isActive(); }));
    QSignalSpy hidden(scene.popover.get(), &PopoverHostController::hidden);

    QWindow elsewhere;
    elsewhere.setGeometry(100, 400, 200, 150);
    elsewhere.show();
    elsewhere.requestActivate();

    ASSERT_TRUE(deliverUntil([&] { return !hidden.isEmpty(); }));
    EXPECT_TRUE(hidden.first().at(0).toBool());
    EXPECT_FALSE(scene.window()->isVisible());
}

TEST(PopoverFocus, ItStaysWhileItKeepsTheFocus)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server with a window manager";
    PanelScene scene;
    ASSERT_TRUE(scene.showCatalog({ downloadable(QStringLiteral("tally")) }));
    scene.popover->show({ 640, 10 });
    ASSERT_TRUE(deliverUntil([&] { return scene.window()->isActive(); }));
    QSignalSpy hidden(scene.popover.get(), &PopoverHostController::hidden);

    // A click on the panel's card, which is no button.
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, QuickScene::centre(scene.find("emptyText")));
    scene.settle();

    EXPECT_TRUE(scene.window()->isVisible());
    EXPECT_TRUE(hidden.isEmpty());
}

} // namespace
