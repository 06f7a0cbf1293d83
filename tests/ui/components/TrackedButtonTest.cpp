/*
 * Loads the buttons from QML, sends them mouse, key, focus and accessibility input, and reads the
 * outcome back through their properties. Behaviour tests mostly share countingButton, whose clicks
 * and pressedAtClick are set in its own onClicked. Tests of looks find the inner items by object
 * name, such as fill, label and focusRing, and compare colours and sizes with tables of cases.
 * Each test builds its own QuickScene, so no press, focus or appearance carries over, and the
 * scene must be shown before input is sent to it.
 */
#include "QuickScene.h"

#include <QAccessible>
#include <QAccessibleActionInterface>

#include <string>
#include <vector>

using namespace pallwick;
using pallwick::test::QuickScene;

namespace {

// A primary button 200 x 38 at (100, 100) that counts its clicks and notes
// whether it still looked pressed when its action ran.
const QByteArray countingButton = R"(
    PrimaryButton {
        property int clicks
        property bool pressedAtClick
        x: 100; y: 100; width: 200
        text: "Install"
        onClicked: { clicks++; pressedAtClick = isPressed }
    })";

// Reads the counter declared in the QML snippet. A property that does not exist would also read as
// 0, so this belongs with countingButton or a snippet that declares its own clicks.
int clicks(QQuickItem* button)
{
    return button->property("clicks").toInt();
}

// isPressed is the button's tracked state: held down with the pointer inside, not merely held
// down.
bool pressed(QQuickItem* button)
{
    return button->property("isPressed").toBool();
}

enum class Where { inside, outside };
enum class Action { press, move, release };

// One mouse event, and whether the button must look pressed straight after it.
struct Step {
    Action action;
    Where where;
    bool pressedAfter;
};

// A mouse gesture and the number of clicks it must have caused by its end. The state is checked
// after each step, the clicks once.
struct TrackingCase {
    std::string name;
    std::vector<Step> steps;
    int clicks;
};

// Has GoogleTest print the case's name where it would otherwise dump the bytes of the struct.
void PrintTo(const TrackingCase& c, std::ostream* out)
{
    *out << c.name;
}

class PressTracking : public ::testing::TestWithParam<TrackingCase> { };

TEST_P(PressTracking, pressedOnlyWhileHeldInsideAndActsOnlyOnReleaseInside)
{
    QuickScene scene;
    QQuickItem* button = scene.load(countingButton);
    ASSERT_NE(button, nullptr);
    scene.show();
    // For countingButton this is (200, 119), the middle of 200 x 38 at (100, 100). The outside
    // point (20, 20) lies clear of it above and to the left.
    const QPoint inside = QuickScene::centre(button);
    const QPoint outside(20, 20);

    // Counted by index so that a failure can name the step at which the state went wrong.
    for (std::size_t index = 0; index < GetParam().steps.size(); ++index) {
        const Step& step = GetParam().steps[index];
        const QPoint point = step.where == Where::inside ? inside : outside;
        switch (step.action) {
        case Action::press:
            QTest::mousePress(&scene.window, Qt::LeftButton, {}, point);
            break;
        case Action::move:
            QTest::mouseMove(&scene.window, point);
            break;
        case Action::release:
            QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, point);
            break;
        }
        EXPECT_EQ(pressed(button), step.pressedAfter) << "after step " << index;
    }
    EXPECT_EQ(clicks(button), GetParam().clicks);
    // pressedAtClick starts out false and is written only by a click, so it says nothing in the
    // cases without one.
    if (clicks(button) > 0) {
        EXPECT_FALSE(button->property("pressedAtClick").toBool()) << "the pressed look clears before the action";
    }
}

using enum Action;
using enum Where;

// The cases cover both halves of the rule. Leaving and coming back with the button held restores
// the pressed look and still clicks once on release. A press that began outside does not arm the
// button, even when it is dragged in and released there.
INSTANTIATE_TEST_SUITE_P(
    Button, PressTracking,
    ::testing::Values(
        TrackingCase{"clickInside", {{press, inside, true}, {release, inside, false}}, 1},
        TrackingCase{"dragOutReleaseOutside",
                     {{press, inside, true}, {move, outside, false}, {release, outside, false}},
                     0},
        TrackingCase{"dragOutAndBackReleaseInside",
                     {{press, inside, true},
                      {move, outside, false},
                      {move, inside, true},
                      {move, outside, false},
                      {move, inside, true},
                      {release, inside, false}},
                     1},
        TrackingCase{"pressOutsideDragInRelease",
                     {{press, outside, false}, {move, inside, false}, {release, inside, false}},
                     0}),
    [](const auto& info) { return info.param.name; });

TEST(Button, aDoubleClickActsTwiceLikeTwoClicks)
{
    QuickScene scene;
    QQuickItem* button = scene.load(countingButton);
    ASSERT_NE(button, nullptr);
    scene.show();

    // mouseDClick sends two complete press and release pairs. The second must count as a click of
    // its own and not be swallowed as a double click.
    QTest::mouseDClick(&scene.window, Qt::LeftButton, {}, QuickScene::centre(button));
    EXPECT_EQ(clicks(button), 2);
    EXPECT_FALSE(pressed(button));
}

TEST(Button, aDisabledButtonTakesNoClicksAndLetsThemThrough)
{
    QuickScene scene;
    // The MouseArea is declared before the button and fills the parent, so it lies beneath it. Its
    // below counter shows whether the click passed through.
    QQuickItem* root = scene.load(R"(
        Item {
            width: 400; height: 300
            property int below
            MouseArea { anchors.fill: parent; onClicked: parent.below++ }
            PrimaryButton {
                objectName: "button"
                property int clicks
                x: 100; y: 100; width: 200
                text: "Install"
                enabled: false
                onClicked: clicks++
            }
        })");
    ASSERT_NE(root, nullptr);
    scene.show();
    QQuickItem* button = QuickScene::find(root, "button");

    // Press and release are sent separately so that the pressed look can be checked while the
    // mouse is held.
    QTest::mousePress(&scene.window, Qt::LeftButton, {}, QuickScene::centre(button));
    EXPECT_FALSE(pressed(button));
    QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, QuickScene::centre(button));
    EXPECT_EQ(clicks(button), 0);
    EXPECT_EQ(root->property("below").toInt(), 1);
    // The dimming is on the content item, not on the button itself.
    EXPECT_DOUBLE_EQ(button->property("contentItem").value<QQuickItem*>()->opacity(), 0.45);
}

TEST(Button, theFirstClickIntoAnInactiveWindowActs)
{
    QuickScene scene;
    QQuickItem* button = scene.load(countingButton);
    ASSERT_NE(button, nullptr);
    scene.show();
    // A second window takes the activation away from the scene, and the two assertions below make
    // sure it did. Otherwise the click would land in an active window and prove nothing.
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(scene.window.isActive());

    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, QuickScene::centre(button));
    EXPECT_EQ(clicks(button), 1);
}

TEST(Button, aButtonDisabledWhileHeldNeverActs)
{
    QuickScene scene;
    QQuickItem* button = scene.load(countingButton);
    ASSERT_NE(button, nullptr);
    scene.show();

    QTest::mousePress(&scene.window, Qt::LeftButton, {}, QuickScene::centre(button));
    ASSERT_TRUE(pressed(button));
    // Disabling has to clear the pressed look at once, without waiting for the release, and the
    // release that follows must not click.
    button->setEnabled(false);
    EXPECT_FALSE(pressed(button));
    QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, QuickScene::centre(button));
    EXPECT_EQ(clicks(button), 0);
}

// A key sent to the focused button and the clicks it must cause.
struct KeyCase {
    std::string name;
    Qt::Key key;
    bool enabled;
    int clicks;
};

void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ButtonKeys : public ::testing::TestWithParam<KeyCase> { };

TEST_P(ButtonKeys, returnEnterAndSpaceOnTheFocusedButtonClickIt)
{
    QuickScene scene;
    QQuickItem* button = scene.load(countingButton);
    ASSERT_NE(button, nullptr);
    // Set before the focus is asked for, so the disabled case covers a button that was already
    // disabled when the key came.
    button->setEnabled(GetParam().enabled);
    scene.show();
    // Active focus needs an active window, so activation is awaited before the button asks for the
    // focus.
    scene.window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.window));
    button->forceActiveFocus(Qt::TabFocusReason);

    QTest::keyClick(&scene.window, GetParam().key);
    EXPECT_EQ(clicks(button), GetParam().clicks);
}

// The letter key shows that not just any key clicks, and the last case that a disabled button
// ignores even Return.
INSTANTIATE_TEST_SUITE_P(Button, ButtonKeys,
                         ::testing::Values(KeyCase{"returnKey", Qt::Key_Return, true, 1},
                                           KeyCase{"enterKey", Qt::Key_Enter, true, 1},
                                           KeyCase{"spaceKey", Qt::Key_Space, true, 1},
                                           KeyCase{"letterKey", Qt::Key_A, true, 0},
                                           KeyCase{"returnOnDisabled", Qt::Key_Return, false, 0}),
                         [](const auto& info) { return info.param.name; });

// The counting button and a second one below it, for the focus to move
// between.
struct TwoButtons : QuickScene {
    // These initialisers run after the QuickScene constructor, so the engine and window they use
    // are ready. Their order matters: the button made first comes first in the tab order.
    QQuickItem* button = load(countingButton);
    QQuickItem* other = load(R"(QuietButton { x: 100; y: 200; text: "Other" })");

    // Shown in the active window, as keys need.
    bool showActive()
    {
        // A snippet that did not load leaves a null pointer. Returning false lets the caller's
        // assertion stop the test before either pointer is used.
        if (!button || !other)
            return false;
        show();
        window.requestActivate();
        return QTest::qWaitForWindowActive(&window);
    }
};

// How a button got the focus, and whether it then shows its focus ring.
struct FocusCase {
    std::string name;
    Qt::FocusReason reason;
    bool ring;
};

void PrintTo(const FocusCase& c, std::ostream* out)
{
    *out << c.name;
}

class FocusRing : public ::testing::TestWithParam<FocusCase> { };

TEST_P(FocusRing, showsOnlyForFocusFromTheKeyboardAndGoesWithIt)
{
    TwoButtons scene;
    ASSERT_TRUE(scene.showActive());
    QQuickItem* button = scene.button;
    QQuickItem* other = scene.other;
    // The ring is looked up within this button, as the other one may have a ring of its own.
    QQuickItem* ring = QuickScene::find(button, QStringLiteral("focusRing"));
    ASSERT_NE(ring, nullptr);

    // The reason passed here is what the ring depends on. The button has the active focus in each
    // case, as the next line checks.
    button->forceActiveFocus(GetParam().reason);
    ASSERT_TRUE(button->hasActiveFocus());
    EXPECT_EQ(ring->isVisible(), GetParam().ring);
    // The focus leaves by Tab, a keyboard reason, so the first button's ring must go even though
    // the move itself came from the keyboard.
    other->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_FALSE(ring->isVisible());
}

// Tab, Backtab and a shortcut count as the keyboard. A mouse click, the window becoming active and
// a call from the program give the focus without a ring.
INSTANTIATE_TEST_SUITE_P(Button, FocusRing,
                         ::testing::Values(FocusCase{"tab", Qt::TabFocusReason, true},
                                           FocusCase{"backtab", Qt::BacktabFocusReason, true},
                                           FocusCase{"shortcut", Qt::ShortcutFocusReason, true},
                                           FocusCase{"mouse", Qt::MouseFocusReason, false},
                                           FocusCase{"windowActivated", Qt::ActiveWindowFocusReason, false},
                                           FocusCase{"program", Qt::OtherFocusReason, false}),
                         [](const auto& info) { return info.param.name; });

TEST(Button, tabReachesButtonsInTurnAndAClickLeavesTheFocusAlone)
{
    TwoButtons scene;
    ASSERT_TRUE(scene.showActive());
    QQuickItem* button = scene.button;
    QQuickItem* other = scene.other;

    // Nothing has the focus yet, so the first Tab goes to the first button in the chain.
    QTest::keyClick(&scene.window, Qt::Key_Tab);
    EXPECT_EQ(scene.window.activeFocusItem(), button);
    EXPECT_TRUE(QuickScene::find(button, QStringLiteral("focusRing"))->isVisible());
    QTest::keyClick(&scene.window, Qt::Key_Tab);
    EXPECT_EQ(scene.window.activeFocusItem(), other);
    // The click acts on the first button while the focus stays on the second, where Tab had put
    // it.
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, QuickScene::centre(button));
    EXPECT_EQ(clicks(button), 1);
    EXPECT_EQ(scene.window.activeFocusItem(), other);
}

// The tool tip a button shows, if any; it is a popup made on hovering.
QObject* shownToolTip(QQuickItem* button)
{
    // The tool tip's class is known by its name alone, since its C++ type is not part of Qt's
    // public headers. opened is true once the popup has fully opened, so one that exists but is
    // hidden or closing does not count.
    for (QObject* child : button->findChildren<QObject*>()) {
        if (child->inherits("QQuickToolTip") && child->property("opened").toBool())
            return child;
    }
    return nullptr;
}

TEST(Button, restingThePointerOnAButtonShowsItsToolTipAndLeavingHidesIt)
{
    QuickScene scene;
    QQuickItem* button = scene.load(R"(QuietButton { x: 100; y: 100; text: "Open"; toolTip: "Open Tally" })");
    // This button has no tool tip text and serves twice: as a place to move the pointer to, and as
    // the one that must not make a tool tip.
    QQuickItem* bare = scene.load(R"(QuietButton { x: 100; y: 200; text: "Other" })");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(bare, nullptr);
    scene.show();

    QTest::mouseMove(&scene.window, QuickScene::centre(button));
    // The tip appears after a delay, so the test polls while events run, for at most three
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownToolTip(button) != nullptr; }, 3000));
    EXPECT_EQ(shownToolTip(button)->property("text").toString(), "Open Tally");
    QTest::mouseMove(&scene.window, QuickScene::centre(bare));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownToolTip(button) == nullptr; }, 3000));
    // Lets pending hover events through before hovered is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(bare->property("hovered").toBool());
    // Looks for a tool tip in any state, not just an open one: without text none may be made, even
    // though the pointer is resting here.
    for (QObject* child : bare->findChildren<QObject*>())
        EXPECT_FALSE(child->inherits("QQuickToolTip")) << "a button without help makes no tool tip";
}

TEST(Button, assistiveTechnologySeesOneButtonWithItsLabelAndPressAction)
{
    QuickScene scene;
    QQuickItem* button = scene.load(countingButton);
    ASSERT_NE(button, nullptr);
    scene.show();

    // This is the interface a screen reader would be given for the button.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), "Install");
    EXPECT_EQ(element->childCount(), 0) << "the look and its label stay out of the tree";
    ASSERT_NE(element->actionInterface(), nullptr);
    // Pressing through the accessibility interface has to run the same onClicked as the mouse, so
    // the counter goes up by one.
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks(button), 1);
}

TEST(Button, theTapeOverACardNeverTakesAClickFromTheButtonBelowIt)
{
    QuickScene scene;
    QQuickItem* root = scene.load(R"(
        Card {
            x: 40; y: 40; width: 300
            tape: TapeStrip.Left
            padding: 0
            Item {
                implicitWidth: 300; implicitHeight: 60
                QuietButton {
                    objectName: "button"
                    property int clicks
                    x: 20; y: 0
                    text: "Under the tape"
                    onClicked: clicks++
                }
            }
        })");
    ASSERT_NE(root, nullptr);
    scene.show();
    QQuickItem* tape = QuickScene::find(root, "tornTape");
    ASSERT_NE(tape, nullptr);
    // The middle of the strip's lower half, inside the card.
    const QPoint onTape = QuickScene::at(tape, {tape->width() / 2, tape->height() * 0.9});
    const QQuickItem* button = QuickScene::find(root, "button");
    // Makes sure the point on the tape is also over the button. Without this overlap the click
    // would say nothing about which of the two receives it.
    ASSERT_TRUE(button->contains(button->mapFromScene(onTape)));

    // The click goes to the window, not to an item, so the scene's own hit testing decides between
    // tape and button.
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, onTape);
    EXPECT_EQ(button->property("clicks").toInt(), 1);
}

// --- Looks ---------------------------------------------------------------

struct PrimaryCase {
    std::string name;
    bool destructive;
    bool overCaution;
    bool dark;
    quint32 fill;
    quint32 label;
};

void PrintTo(const PrimaryCase& c, std::ostream* out)
{
    *out << c.name;
}

class PrimaryColours : public ::testing::TestWithParam<PrimaryCase> { };

// Adds the opaque alpha byte, so 0x121212 becomes 0xFF121212, and the result can be compared with
// the colour of an opaque item.
QColor rgb(quint32 value)
{
    return QColor::fromRgb(QRgb(0xFF000000u | value));
}

TEST_P(PrimaryColours, slabAndLabel)
{
    const PrimaryCase& c = GetParam();
    QuickScene scene;
    // Set before loading, so the button's bindings first run with the right appearance and no
    // change of colour is under way when it is read.
    scene.appearance.setDark(c.dark);
    QQuickItem* button = scene.load(QByteArray("PrimaryButton { text: \"Open\"; destructive: ")
                                    + (c.destructive ? "true" : "false")
                                    + "; overCaution: " + (c.overCaution ? "true" : "false") + " }");
    ASSERT_NE(button, nullptr);

    EXPECT_EQ(QuickScene::find(button, "fill")->property("color").value<QColor>(), rgb(c.fill));
    EXPECT_EQ(QuickScene::find(button, "label")->property("color").value<QColor>(), rgb(c.label));
}

// The regular and overCaution looks are the same in light and dark. Only the destructive one
// swaps, from white on 0x121212 to 0x121212 on 0xF2F0E8.
INSTANTIATE_TEST_SUITE_P(
    Button, PrimaryColours,
    ::testing::Values(PrimaryCase{"regularLight", false, false, false, 0xFFD400, 0x121212},
                      PrimaryCase{"regularDark", false, false, true, 0xFFD400, 0x121212},
                      PrimaryCase{"destructiveLight", true, false, false, 0x121212, 0xFFFFFF},
                      PrimaryCase{"destructiveDark", true, false, true, 0xF2F0E8, 0x121212},
                      PrimaryCase{"overCautionLight", false, true, false, 0x121212, 0xFFD400},
                      PrimaryCase{"overCautionDark", false, true, true, 0x121212, 0xFFD400}),
    [](const auto& info) { return info.param.name; });

// While pressed, every look is darkened by brightness -0.06: each channel of
// each colour it draws less 0.06 (15.3 of 255, never below 0), its opacity
// kept. #121212 becomes #030303, #FFD400 #F0C500, #F2F0E8 #E3E1D9, #FFFFFF
// #F0F0F0; the faint fills keep their 10% (light) or 14% (dark) opacity.
struct PressedCase {
    // fill and label are the colours while pressed, not at rest. fillAlpha is the opacity expected
    // of the fill, and of the border where the look has one.
    std::string name;
    QByteArray button;
    bool dark;
    quint32 fill;
    double fillAlpha;
    quint32 label;
    // The faint looks have a faint border, drawn as their fill is.
    bool border = false;
};

void PrintTo(const PressedCase& c, std::ostream* out)
{
    *out << c.name;
}

class PressedColours : public ::testing::TestWithParam<PressedCase> { };

// The mouse is held while the fill, border and label colours are read, and released before they
// are judged. The resting colours taken beforehand show that the release brings them back.
TEST_P(PressedColours, areTheRestingOnesLessSixHundredthsPerChannel)
{
    const PressedCase& c = GetParam();
    QuickScene scene;
    scene.appearance.setDark(c.dark);
    QQuickItem* button = scene.load(c.button);
    ASSERT_NE(button, nullptr);
    button->setPosition({50, 50});
    scene.show();
    QQuickItem* fill = QuickScene::find(button, "fill");
    QQuickItem* label = QuickScene::find(button, "label");
    ASSERT_NE(fill, nullptr);
    ASSERT_NE(label, nullptr);

    const QColor restingFill = fill->property("color").value<QColor>();
    const QColor restingLabel = label->property("color").value<QColor>();

    QTest::mousePress(&scene.window, Qt::LeftButton, {}, QuickScene::centre(button));
    ASSERT_TRUE(pressed(button));
    const QColor pressedFill = fill->property("color").value<QColor>();
    // border is a grouped property whose value is an object, so its colour has to be read through
    // that object.
    const QColor pressedBorder = fill->property("border").value<QObject*>()->property("color").value<QColor>();
    ASSERT_TRUE(pressedBorder.isValid());
    const QColor pressedLabel = label->property("color").value<QColor>();
    QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, QuickScene::centre(button));

    // Masks off the alpha byte, which is compared separately below.
    EXPECT_EQ(pressedFill.rgb() & 0xFFFFFFu, c.fill) << std::hex << pressedFill.rgb();
    // The tolerance leaves room for alpha rounded to 8 bits: 0.10 is 25.5 of 255, kept as 26,
    // which reads back as 0.10196.
    EXPECT_NEAR(pressedFill.alphaF(), c.fillAlpha, 0.002);
    EXPECT_EQ(pressedLabel.rgb() & 0xFFFFFFu, c.label) << std::hex << pressedLabel.rgb();
    EXPECT_DOUBLE_EQ(pressedLabel.alphaF(), 1.0);
    // The other looks are not held to a border colour, so it is compared only where the case asks
    // for it.
    if (c.border) {
        EXPECT_EQ(pressedBorder.rgb() & 0xFFFFFFu, c.fill) << std::hex << pressedBorder.rgb();
        EXPECT_NEAR(pressedBorder.alphaF(), c.fillAlpha, 0.002);
    }
    // Released, the look is as it was.
    EXPECT_EQ(fill->property("color").value<QColor>(), restingFill);
    EXPECT_EQ(label->property("color").value<QColor>(), restingLabel);
}

// The expected values are rounded per channel. For 0xF2F0E8, 242 - 15.3 = 226.7 gives 227 (E3),
// 240 gives 225 (E1) and 232 gives 217 (D9). For 0xFFD400 the last channel is already 0 and stays
// there.
INSTANTIATE_TEST_SUITE_P(
    Button, PressedColours,
    ::testing::Values(
        PressedCase{"primaryLight", "PrimaryButton { text: \"Install\"; width: 160 }", false, 0xF0C500, 1, 0x030303},
        PressedCase{"primaryDark", "PrimaryButton { text: \"Install\"; width: 160 }", true, 0xF0C500, 1, 0x030303},
        PressedCase{"destructiveLight", "PrimaryButton { text: \"Move to Bin\"; destructive: true; width: 160 }",
                    false, 0x030303, 1, 0xF0F0F0},
        PressedCase{"destructiveDark", "PrimaryButton { text: \"Move to Bin\"; destructive: true; width: 160 }",
                    true, 0xE3E1D9, 1, 0x030303},
        PressedCase{"overCautionLight", "PrimaryButton { text: \"Update All\"; overCaution: true; width: 160 }",
                    false, 0x030303, 1, 0xF0C500},
        PressedCase{"quietLight", "QuietButton { text: \"Try Again\" }", false, 0x030303, 0.10, 0x030303, true},
        PressedCase{"quietDark", "QuietButton { text: \"Try Again\"; small: true }", true, 0xE3E1D9, 0.14, 0xE3E1D9,
                    true},
        PressedCase{"squareLight", "SquareButton { symbol: \"xmark\"; size: 24 }", false, 0x030303, 0.10, 0x030303,
                    true},
        PressedCase{"squareFilledLight", "SquareButton { symbol: \"xmark\"; filled: true }", false, 0x030303, 1,
                    0xF0F0F0},
        PressedCase{"squareFilledDark", "SquareButton { symbol: \"xmark\"; filled: true; size: 34 }", true, 0xE3E1D9,
                    1, 0x030303}),
    [](const auto& info) { return info.param.name; });

TEST(Button, withReduceMotionBecomingDestructiveRecoloursAtOnce)
{
    QuickScene scene;
    scene.appearance.setReduceMotion(true);
    QQuickItem* button = scene.load("PrimaryButton { text: \"Move to Bin\" }");
    ASSERT_NE(button, nullptr);
    scene.show();

    // No events run between this and the check, so the colour must have changed within the call
    // itself.
    button->setProperty("destructive", true);
    EXPECT_EQ(QuickScene::find(button, "fill")->property("color").value<QColor>(), rgb(0x121212));
}

TEST(Button, withoutReduceMotionBecomingDestructiveEasesIn)
{
    QuickScene scene;
    scene.appearance.setReduceMotion(false);
    QQuickItem* button = scene.load("PrimaryButton { text: \"Move to Bin\" }");
    ASSERT_NE(button, nullptr);
    scene.show();
    QQuickItem* fill = QuickScene::find(button, "fill");

    button->setProperty("destructive", true);
    // Read before any event runs: the animation has been set off but has not moved the colour yet.
    EXPECT_EQ(fill->property("color").value<QColor>(), rgb(0xFFD400)) << "still yellow as the change begins";
    // Polls while the event loop runs, so the test does not depend on how long the animation
    // takes.
    QTRY_COMPARE(fill->property("color").value<QColor>(), rgb(0x121212));
}

TEST(Button, aCompactPrimaryButtonIsItsTextPlusTwelveEachSideAndARegularOneFillsItsRow)
{
    QuickScene scene;
    // The compact button sits in a row of its own that spans the width, so it has room to stretch
    // and must still keep to its text. The regular one asks for nothing in the snippet and must
    // fill the 400 by itself.
    QQuickItem* row = scene.load(R"(
        ColumnLayout {
            width: 400
            RowLayout {
                Layout.fillWidth: true
                PrimaryButton { objectName: "compact"; text: "Install"; compact: true }
            }
            PrimaryButton { objectName: "regular"; text: "Open Pallwick" }
        })");
    ASSERT_NE(row, nullptr);
    QQuickItem* compact = QuickScene::find(row, "compact");
    QQuickItem* label = QuickScene::find(compact, "label");

    // Layouts round to whole points.
    EXPECT_NEAR(compact->width(), label->implicitWidth() + 24, 1.0);
    EXPECT_DOUBLE_EQ(compact->height(), 28);
    QQuickItem* regular = QuickScene::find(row, "regular");
    EXPECT_DOUBLE_EQ(regular->width(), 400);
    EXPECT_DOUBLE_EQ(regular->height(), 38);
}

// A button size with the corner radius and symbol size that belong to it.
struct SquareCase {
    std::string name;
    qreal size;
    qreal radius;
    qreal symbolSize;
};

void PrintTo(const SquareCase& c, std::ostream* out)
{
    *out << c.name;
}

class SquareSizes : public ::testing::TestWithParam<SquareCase> { };

TEST_P(SquareSizes, cornersAndSymbolFollowTheSize)
{
    QuickScene scene;
    QQuickItem* button = scene.load("SquareButton { symbol: \"xmark\"; size: "
                                    + QByteArray::number(GetParam().size) + " }");
    ASSERT_NE(button, nullptr);
    // The radius belongs to the content item, which draws the square, and the symbol is found
    // inside that under the name label.
    QQuickItem* look = button->property("contentItem").value<QQuickItem*>();

    EXPECT_DOUBLE_EQ(button->width(), GetParam().size);
    EXPECT_DOUBLE_EQ(button->height(), GetParam().size);
    EXPECT_DOUBLE_EQ(look->property("radius").toReal(), GetParam().radius);
    EXPECT_DOUBLE_EQ(QuickScene::find(look, "label")->property("size").toReal(), GetParam().symbolSize);
}

// Radius and symbol size go in two steps and do not scale: 24 and 28 share 7 and 12, 34 and 40
// share 10 and 14. The change lies somewhere above 28 and no higher than 34.
INSTANTIATE_TEST_SUITE_P(Button, SquareSizes,
                         ::testing::Values(SquareCase{"size24", 24, 7, 12}, SquareCase{"size28", 28, 7, 12},
                                           SquareCase{"size34", 34, 10, 14}, SquareCase{"size40", 40, 10, 14}),
                         [](const auto& info) { return info.param.name; });

TEST(Button, aPlainTrackedButtonDimsItsLabelWhilePressed)
{
    QuickScene scene;
    // The label is a plain Rectangle given as a child, and its implicit size is what gives the
    // press something to hit.
    QQuickItem* button = scene.load(R"(
        PlainTrackedButton {
            x: 50; y: 50
            Rectangle { implicitWidth: 120; implicitHeight: 30; color: "gray" }
        })");
    ASSERT_NE(button, nullptr);
    scene.show();

    EXPECT_DOUBLE_EQ(button->opacity(), 1.0);
    QTest::mousePress(&scene.window, Qt::LeftButton, {}, QuickScene::centre(button));
    // Read straight after the press, so the dimming has to be immediate. It applies to the button
    // as a whole, which dims whatever label it was given.
    EXPECT_DOUBLE_EQ(button->opacity(), 0.75);
    QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, QuickScene::centre(button));
    EXPECT_DOUBLE_EQ(button->opacity(), 1.0);
}

} // namespace
