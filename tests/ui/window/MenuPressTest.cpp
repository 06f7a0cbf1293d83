// Every menu item of the window chosen as a screen reader chooses it: the
// item offers the press action, and a press does what a click does.

#include "WindowScene.h"
#include "ui/components/QuickScene.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlListReference>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace pallwick;
using namespace pallwick::test;

namespace {

// The shown items of an open menu, by their titles.
QList<QQuickItem*> shownItems(QObject* menu)
{
    // The menu is read through Qt's meta-object system, by property and method name, so no C++
    // menu type is needed. An index whose call fails leaves `item` null and is skipped.
    QList<QQuickItem*> items;
    const int count = menu->property("count").toInt();
    for (int index = 0; index < count; ++index) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        if (item && item->isVisible() && !item->inherits("QQuickMenuSeparator"))
            items << item;
    }
    return items;
}

// Has the bar make its menus, then reads its `menus` list. Null means no bar, a failed call or an
// index past the end; the last test relies on that null to stop its loop.
QObject* mainMenu(WindowScene& scene, int index)
{
    QQuickItem* bar = scene.find(QStringLiteral("mainMenu"));
    if (!bar || !QMetaObject::invokeMethod(bar, "makeMenus"))
        return nullptr;
    const QQmlListReference menus(bar, "menus");
    return index < menus.count() ? menus.at(index) : nullptr;
}

// Triggers the button before looking up the menu by object name, then closes the menu again, so
// the caller opens it itself just as it does a main menu.
QObject* moreOptionsMenu(WindowScene& scene)
{
    QQuickItem* button = scene.find(QStringLiteral("moreOptions"));
    if (!button)
        return nullptr;
    QMetaObject::invokeMethod(button, "trigger");
    QObject* menu = button->findChild<QObject*>(QStringLiteral("moreOptionsMenu"));
    if (menu)
        QMetaObject::invokeMethod(menu, "close");
    deliverPending();
    return menu;
}

// One item: where it is, and the controller's signal a choice of it sends.
struct PressCase {
    const char* name;
    int menu; // index of the main menu, or -1 for More Options
    QString item;
    void (MainWindowController::*effect)();
};

// GoogleTest finds this overload by the argument's type and prints the row's name instead of its
// raw bytes.
void PrintTo(const PressCase& row, std::ostream* out) { *out << row.name; }

class MenuPress : public ::testing::TestWithParam<PressCase> { };

TEST_P(MenuPress, DoesWhatAClickDoesAndClosesTheMenu)
{
    const PressCase& row = GetParam();
    // Declared before the scene so that it is destroyed after it: the scene hands the controller a
    // plain pointer to this map.
    QQmlPropertyMap updater;
    updater.insert(QStringLiteral("updateAvailable"), false);
    WindowScene scene(&updater);
    scene.open();
    QObject* menu = row.menu < 0 ? moreOptionsMenu(scene) : mainMenu(scene, row.menu);
    ASSERT_NE(menu, nullptr);
    QMetaObject::invokeMethod(menu, "open");
    // `opened` turns true only once any enter transition has ended, so the items are read from a
    // fully open menu.
    ASSERT_TRUE(deliverUntil([&] { return menu->property("opened").toBool(); }));

    QQuickItem* chosen = nullptr;
    for (QQuickItem* item : shownItems(menu)) {
        if (item->property("text").toString() == row.item)
            chosen = item;
    }
    ASSERT_NE(chosen, nullptr) << "no item " << row.item.toStdString();
    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(chosen);
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->role(), QAccessible::MenuItem);
    EXPECT_EQ(reading->text(QAccessible::Name), row.item);
    ASSERT_NE(reading->actionInterface(), nullptr);
    ASSERT_TRUE(reading->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
        << "offers only " << reading->actionInterface()->actionNames().join(',').toStdString();

    // The spy must be connected before the press, or a signal sent during `doAction` would be
    // missed.
    QSignalSpy effect(scene.controller.get(), row.effect);
    reading->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(deliverUntil([&] { return effect.size() == 1; }));
    // Waits on `visible` because `opened` already turns false when an exit transition starts.
    EXPECT_TRUE(deliverUntil([&] { return !menu->property("visible").toBool(); })) << "the menu stays open";
    // The wait above ends at the first signal. Delivering what is still queued lets a late second
    // one arrive: the count would go from 1 to 2 and the last check would fail.
    deliverPending();
    EXPECT_EQ(effect.size(), 1) << "one press, one choice";
}

// The last argument names each test after its row. GoogleTest needs these names unique and without
// spaces, so the same title in two menus gets two names, such as AppMenuAbout and
// MoreOptionsAbout.
INSTANTIATE_TEST_SUITE_P(EveryItemThatLeadsAway, MenuPress,
    ::testing::Values(PressCase { "AppMenuAbout", 0, "About Pallwick", &MainWindowController::aboutRequested },
        PressCase { "AppMenuCheckForUpdates", 0, QString::fromUtf8("Check for Updates…"),
            &MainWindowController::checkForUpdatesRequested },
        PressCase { "AppMenuQuit", 0, "Quit Pallwick", &MainWindowController::quitRequested },
        PressCase { "WindowMenuPallwick", 3, "Pallwick", &MainWindowController::showMainRequested },
        PressCase { "HelpMenuWebsite", 4, "Pallwick Website", &MainWindowController::websiteRequested },
        PressCase { "MoreOptionsAbout", -1, "About Pallwick", &MainWindowController::aboutRequested },
        PressCase { "MoreOptionsCheckForUpdates", -1, QString::fromUtf8("Check for Updates…"),
            &MainWindowController::checkForUpdatesRequested },
        PressCase { "MoreOptionsQuit", -1, "Quit Pallwick", &MainWindowController::quitRequested }),
    [](const ::testing::TestParamInfo<PressCase>& info) { return std::string(info.param.name); });

// The rest act on the window or the model: each enabled one offers the press.
TEST(MenuPress, EveryEnabledItemOffersThePress)
{
    WindowScene scene;
    scene.open();
    int read = 0;
    for (int index = 0; QObject* menu = mainMenu(scene, index); ++index) {
        QMetaObject::invokeMethod(menu, "open");
        deliverPending();
        for (QQuickItem* item : shownItems(menu)) {
            QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(item);
            ASSERT_NE(reading, nullptr);
            // An item without an action interface yields an empty list, so an enabled one fails
            // the check below instead of dereferencing null.
            const QStringList actions
                = reading->actionInterface() ? reading->actionInterface()->actionNames() : QStringList();
            if (!item->isEnabled())
                continue;
            EXPECT_TRUE(actions.contains(QAccessibleActionInterface::pressAction()))
                << item->property("text").toString().toStdString();
            ++read;
        }
        QMetaObject::invokeMethod(menu, "close");
        deliverPending();
    }
    // Guards against an empty pass: if no menu were found, the loop would never run and `read`
    // would stay 0. Disabled items are not counted.
    EXPECT_GE(read, 8);
}

} // namespace
