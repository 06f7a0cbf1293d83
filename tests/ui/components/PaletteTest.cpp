/*
 * Checks the colours in both appearances and how a change of appearance reaches what is already on
 * screen. Some values are read from Palette with the appearance passed in; the others go through
 * the Theme of a window, which follows whichever Appearance that window was given. The later tests
 * bind QML items to Theme and then switch the appearance, swap it for another or move the item to
 * a different window, expecting the same items to recolour each time. The last one counts the
 * theme's signals, so that setting a value it already has stays silent.
 */
#include "QuickScene.h"

#include "ui/components/Palette.h"

#include <QImage>

#include <string>

using namespace pallwick;
using pallwick::test::QuickScene;

namespace {

struct ColourCase {
    std::string name;
    // A pointer to the getter, so that one test body can serve every colour in the list. It is
    // called with (theme->*c.read)(), where the outer brackets are needed because a call binds
    // tighter than ->*.
    QColor (Theme::*read)() const;
    quint32 light;
    quint32 dark;
};

void PrintTo(const ColourCase& c, std::ostream* out)
{
    *out << c.name;
}

class ThemeColour : public ::testing::TestWithParam<ColourCase> { };

QColor rgb(quint32 value)
{
    return QColor::fromRgb(QRgb(0xFF000000u | value));
}

TEST_P(ThemeColour, resolvesPerAppearanceOfTheWindow)
{
    const ColourCase& c = GetParam();
    QuickScene scene;
    // Fetched once and read in both appearances, so a theme already in someone's hands has to
    // follow the switch.
    Theme* theme = Theme::of(&scene.window);

    scene.appearance.setDark(false);
    EXPECT_EQ((theme->*c.read)(), rgb(c.light));
    scene.appearance.setDark(true);
    EXPECT_EQ((theme->*c.read)(), rgb(c.dark));
}

// The caution yellow and the ink on it don't change with the appearance, while onInk turns from
// white to near black as ink does the opposite.
INSTANTIATE_TEST_SUITE_P(Palette, ThemeColour,
                         ::testing::Values(ColourCase{"ink", &Theme::ink, 0x121212, 0xF2F0E8},
                                           ColourCase{"ink2", &Theme::ink2, 0x4A4A47, 0xB9B6AD},
                                           ColourCase{"ink3", &Theme::ink3, 0x7A7A75, 0x8A877F},
                                           ColourCase{"line", &Theme::line, 0xD3D0C7, 0x2F2E2B},
                                           ColourCase{"surface", &Theme::surface, 0xECEBE6, 0x151515},
                                           ColourCase{"caution", &Theme::caution, 0xFFD400, 0xFFD400},
                                           ColourCase{"cautionInk", &Theme::cautionInk, 0x121212, 0x121212},
                                           ColourCase{"onInk", &Theme::onInk, 0xFFFFFF, 0x121212}),
                         [](const auto& info) { return info.param.name; });

// Read from Palette directly, with true meaning dark; no window or theme is involved.
TEST(Palette, menuBarCautionIsDarkerYellowOnlyInTheLightAppearance)
{
    EXPECT_EQ(Palette::cautionMenubar.resolve(false), rgb(0xD99E00));
    EXPECT_EQ(Palette::cautionMenubar.resolve(true), rgb(0xFFD400));
}

TEST(Palette, alarmIsTheSameFixedRedInBothAppearances)
{
    QuickScene scene;
    Theme* theme = Theme::of(&scene.window);
    for (const bool dark : {false, true}) {
        scene.appearance.setDark(dark);
        const QColor alarm = theme->alarm();
        // The tolerance leaves room for a colour kept in 8 bits per channel: 0.86 is then 219/255,
        // about 0.8588, which is off by 0.0012.
        EXPECT_NEAR(alarm.redF(), 0.86, 0.002);
        EXPECT_NEAR(alarm.greenF(), 0.22, 0.002);
        EXPECT_NEAR(alarm.blueF(), 0.18, 0.002);
        EXPECT_EQ(alarm.alphaF(), 1.0f);
    }
}

TEST(Palette, hierarchicalFillsAreFaintInkWithTheCardFillTheFaintest)
{
    for (const bool dark : {false, true}) {
        const QColor quaternary = Palette::quaternary(dark);
        const QColor quinary = Palette::quinary(dark);
        // rgb() leaves the alpha out, so these lines say that the fills are the ink itself. What
        // sets them apart is their alpha: quinary below quaternary, and quaternary below 0.2.
        EXPECT_EQ(quaternary.rgb(), Palette::ink.resolve(dark).rgb());
        EXPECT_EQ(quinary.rgb(), Palette::ink.resolve(dark).rgb());
        EXPECT_LT(quinary.alphaF(), quaternary.alphaF());
        EXPECT_LT(quaternary.alphaF(), 0.2f);
    }
}

// What a user sees: an open window recolours when the desktop switches,
// with nothing reloaded or reopened.
TEST(Palette, anOpenWindowRecoloursWhenTheAppearanceSwitches)
{
    QuickScene scene;
    QQuickItem* root = scene.load(R"(
        Rectangle {
            width: 200; height: 100
            color: Theme.surface
            Text { objectName: "label"; text: "Ledger"; color: Theme.ink }
        })");
    ASSERT_NE(root, nullptr);
    scene.show();
    QQuickItem* label = QuickScene::find(root, "label");
    ASSERT_NE(label, nullptr);

    EXPECT_EQ(root->property("color").value<QColor>(), rgb(0xECEBE6));
    EXPECT_EQ(label->property("color").value<QColor>(), rgb(0x121212));
    // A point towards the lower right, clear of the label in the top left corner, so the pixel
    // shows the surface. Reading it proves that the window was redrawn, which the properties alone
    // would not.
    EXPECT_EQ(scene.window.grabWindow().pixelColor(150, 80), rgb(0xECEBE6));

    scene.appearance.setDark(true);

    EXPECT_EQ(root->property("color").value<QColor>(), rgb(0x151515));
    EXPECT_EQ(label->property("color").value<QColor>(), rgb(0xF2F0E8));
    EXPECT_EQ(scene.window.grabWindow().pixelColor(150, 80), rgb(0x151515));

    scene.appearance.setDark(false);
    EXPECT_EQ(root->property("color").value<QColor>(), rgb(0xECEBE6));
}

TEST(Palette, givingTheWindowAnotherAppearanceRecoloursItsItems)
{
    QuickScene scene;
    QQuickItem* root = scene.load("Rectangle { width: 10; height: 10; color: Theme.ink }");
    ASSERT_NE(root, nullptr);
    Appearance dark;
    dark.setDark(true);

    Theme::of(&scene.window)->setAppearance(&dark);
    EXPECT_EQ(root->property("color").value<QColor>(), rgb(0xF2F0E8));

    // Besides checking the way back, this detaches the window from `dark`, which is declared after
    // the scene and so is destroyed before it.
    Theme::of(&scene.window)->setAppearance(&scene.appearance);
    EXPECT_EQ(root->property("color").value<QColor>(), rgb(0x121212));
}

TEST(Palette, anItemMovedToAnotherWindowTakesThatWindowsAppearance)
{
    QuickScene scene;
    QQuickItem* root = scene.load("Rectangle { width: 10; height: 10; color: Theme.surface }");
    ASSERT_NE(root, nullptr);
    // Declared before `other`, so it outlives the window whose theme is given its address.
    Appearance dark;
    dark.setDark(true);
    QQuickWindow other;
    Theme::of(&other)->setAppearance(&dark);

    // Only the visual parent changes. The colour is expected to follow at once, through the window
    // the item is now in.
    root->setParentItem(other.contentItem());
    EXPECT_EQ(root->property("color").value<QColor>(), rgb(0x151515));
    root->setParentItem(scene.window.contentItem());
    EXPECT_EQ(root->property("color").value<QColor>(), rgb(0xECEBE6));
}

TEST(Palette, colourNotificationsComeOnlyWithARealChange)
{
    QuickScene scene;
    Theme* theme = Theme::of(&scene.window);
    int colours = 0;
    int motion = 0;
    QObject::connect(theme, &Theme::colorsChanged, [&] { ++colours; });
    QObject::connect(theme, &Theme::reduceMotionChanged, [&] { ++motion; });

    // The scene starts out light, so this sets what is already there and must not be announced.
    // The line after it is a real change, but of motion, and must not count as one of colour.
    scene.appearance.setDark(false);
    scene.appearance.setReduceMotion(true);
    EXPECT_EQ(colours, 0);
    EXPECT_EQ(motion, 1);
    scene.appearance.setDark(true);
    // The second identical call is the point here: two calls, one signal.
    scene.appearance.setDark(true);
    EXPECT_EQ(colours, 1);
}

} // namespace
