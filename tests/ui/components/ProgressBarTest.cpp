/*
 * Checks the progress bar in its two forms, a fill for a known fraction and a row of dots for an
 * unknown one, together with the value it gives to accessibility. Bars are built from QML text in
 * a QuickScene, with the fraction written as an expression so that undefined, null and NaN can be
 * tried like numbers. What is drawn and what is read aloud follow different rules: the fill is
 * held between a dot and the full width, while the spoken percentage keeps values outside 0 to 1.
 * The last tests change a bar that is already loaded, and there the moment of reading decides
 * whether an animation or a jump is seen.
 */
#include "QuickScene.h"

#include <QAccessible>
#include <QAccessibleValueInterface>

#include <string>

using namespace pallwick;
using pallwick::test::QuickScene;

namespace {

// The fraction is inserted into the QML source as it stands, so it may be any JavaScript
// expression and not just a number.
QQuickItem* loadBar(QuickScene& scene, const QByteArray& fraction, qreal width = 200, qreal height = 6)
{
    return scene.load("ProgressBar { width: " + QByteArray::number(width) + "; height: "
                      + QByteArray::number(height) + "; fraction: " + fraction + " }");
}

// Looks at the bar's direct children and keeps their order, which the spacing test relies on when
// it works out each position from the index.
QList<QQuickItem*> dots(QQuickItem* bar)
{
    QList<QQuickItem*> found;
    for (QQuickItem* child : bar->childItems()) {
        if (child->objectName() == "dot")
            found << child;
    }
    return found;
}

struct WidthCase {
    std::string name;
    QByteArray fraction;
    qreal fillWidth;
};

void PrintTo(const WidthCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgressWidth : public ::testing::TestWithParam<WidthCase> { };

// The fill is the fraction of the width, held between the bar's height and its full width. With
// 200 by 6, 0.125 gives 25, while 0.01 would give 2 and is widened to 6, where the radius of 3
// makes it a round dot.
TEST_P(ProgressWidth, fillsFromTheLeadingEdgeNeverNarrowerThanItIsHigh)
{
    QuickScene scene;
    QQuickItem* bar = loadBar(scene, GetParam().fraction);
    ASSERT_NE(bar, nullptr);
    QQuickItem* fill = QuickScene::find(bar, "fill");
    QQuickItem* track = QuickScene::find(bar, "track");

    EXPECT_TRUE(fill->isVisible());
    EXPECT_DOUBLE_EQ(fill->width(), GetParam().fillWidth);
    EXPECT_DOUBLE_EQ(fill->height(), 6);
    EXPECT_DOUBLE_EQ(fill->x(), 0);
    EXPECT_DOUBLE_EQ(fill->property("radius").toReal(), 3) << "a capsule";
    EXPECT_DOUBLE_EQ(track->width(), 200);
    EXPECT_DOUBLE_EQ(track->height(), 6);
    // The dots belong to the form without a fraction, so a bar at zero must have none even though
    // its fill looks like one.
    EXPECT_TRUE(dots(bar).isEmpty());
    EXPECT_EQ(fill->property("color").value<QColor>(), QColor(0xFF, 0xD4, 0x00));
}

INSTANTIATE_TEST_SUITE_P(ProgressBar, ProgressWidth,
                         ::testing::Values(WidthCase{"zeroIsADot", "0", 6}, WidthCase{"negativeIsADot", "-0.5", 6},
                                           WidthCase{"oneEighth", "0.125", 25}, WidthCase{"half", "0.5", 100},
                                           WidthCase{"whole", "1", 200}, WidthCase{"beyondWholeIsFull", "1.2", 200},
                                           WidthCase{"tinyIsStillADot", "0.01", 6}),
                         [](const auto& info) { return info.param.name; });

struct ValueCase {
    std::string name;
    QByteArray fraction;
    QString value;
};

void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgressValue : public ::testing::TestWithParam<ValueCase> { };

// The bar is put inside a plain Item to check its place in the tree: that Item is not an
// accessible element, so the bar's parent has to be the window itself.
TEST_P(ProgressValue, isOneAccessibleElementReadingItsValue)
{
    QuickScene scene;
    QQuickItem* root = scene.load("Item { width: 300; height: 40; ProgressBar { objectName: \"bar\"; width: 200; "
                                  "fraction: "
                                  + GetParam().fraction + " } }");
    ASSERT_NE(root, nullptr);
    scene.show();
    QQuickItem* bar = QuickScene::find(root, "bar");

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::ProgressBar);
    EXPECT_EQ(element->text(QAccessible::Value), GetParam().value);
    EXPECT_EQ(element->childCount(), 0) << "its track, fill and dots are not read";
    EXPECT_EQ(element->parent(), QAccessible::queryAccessibleInterface(&scene.window));
}

// Halves round away from zero: 0.125 is 12.5 percent and reads 13, -0.125 reads -13, where
// JavaScript's Math.round would give -12. A fraction of 1.2 reads 120 percent although its fill
// stops at the full width, and NaN counts as no fraction at all.
INSTANTIATE_TEST_SUITE_P(ProgressBar, ProgressValue,
                         ::testing::Values(ValueCase{"indeterminate", "undefined", "Working"},
                                           ValueCase{"nullIsIndeterminate", "null", "Working"},
                                           ValueCase{"zero", "0", "0 percent"},
                                           ValueCase{"oneEighthRoundsHalfUp", "0.125", "13 percent"},
                                           ValueCase{"halfAwayFromZero", "-0.125", "-13 percent"},
                                           ValueCase{"nearlyWhole", "0.996", "100 percent"},
                                           ValueCase{"beyondWholeIsReadAsIs", "1.2", "120 percent"},
                                           ValueCase{"notANumber", "NaN", "Working"}),
                         [](const auto& info) { return info.param.name; });

TEST(ProgressBar, aDeterminateBarAlsoGivesItsAmountAsANumber)
{
    QuickScene scene;
    QQuickItem* bar = loadBar(scene, "0.4");
    ASSERT_NE(bar, nullptr);
    // The number is on a scale of 0 to 100 like the spoken text, so a fraction of 0.4 gives 40.
    QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(bar)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 40);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 100);
}

TEST(ProgressBar, withoutAFractionItShowsAStillRowOfEvenlySpacedDots)
{
    QuickScene scene;
    QQuickItem* bar = loadBar(scene, "undefined");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(QuickScene::find(bar, "fill")->isVisible());

    // The count works out as 194 / 15.01 = 12.92, rounded down to 12 gaps, and one more dot than
    // gaps.
    const QList<QQuickItem*> row = dots(bar);
    // Centres from 3 to at most 197, 2.5 heights (plus the 0.01-point dash)
    // apart: floor(194 / 15.01) + 1.
    ASSERT_EQ(row.size(), 13);
    for (qsizetype index = 0; index < row.size(); ++index) {
        const QQuickItem* dot = row[index];
        EXPECT_DOUBLE_EQ(dot->width(), 6);
        EXPECT_DOUBLE_EQ(dot->height(), 6);
        EXPECT_DOUBLE_EQ(dot->property("radius").toReal(), 3);
        // x is a dot's left edge, so half its width of 6 is added to get the centre. The
        // thirteenth centre is at 3 + 12 * 15.01 = 183.12, which leaves that dot ending at 186.12,
        // inside the 200.
        EXPECT_NEAR(dot->x() + 3, 3 + index * 15.01, 1e-9);
        EXPECT_DOUBLE_EQ(dot->y(), 0);
    }
    EXPECT_LE(row.last()->x() + 6, 200);
}

TEST(ProgressBar, becomingDeterminateReplacesTheDotsWithTheFill)
{
    QuickScene scene;
    QQuickItem* bar = loadBar(scene, "undefined");
    ASSERT_NE(bar, nullptr);
    bar->setProperty("fraction", 0.5);
    EXPECT_TRUE(dots(bar).isEmpty());
    EXPECT_TRUE(QuickScene::find(bar, "fill")->isVisible());
    // An invalid QVariant takes the fraction away again, as undefined does in QML. The same
    // thirteen dots and the spoken "Working" have to come back, so the switch works in both
    // directions.
    bar->setProperty("fraction", QVariant());
    EXPECT_EQ(dots(bar).size(), 13);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Value), "Working");
}

TEST(ProgressBar, withReduceMotionAChangeOfFractionShowsAtOnce)
{
    QuickScene scene;
    // Turned on before the bar is loaded and shown, so that the change below is the first thing
    // that could animate. No event is handled before the width is read, so it must have jumped
    // from 20 to 100.
    scene.appearance.setReduceMotion(true);
    QQuickItem* bar = loadBar(scene, "0.1");
    ASSERT_NE(bar, nullptr);
    scene.show();
    bar->setProperty("fraction", 0.5);
    EXPECT_DOUBLE_EQ(QuickScene::find(bar, "fill")->width(), 100);
}

TEST(ProgressBar, otherwiseAChangeOfFractionGlidesButResizingDoesNot)
{
    QuickScene scene;
    // Set outright, so the test doesn't depend on the value an Appearance starts with.
    scene.appearance.setReduceMotion(false);
    QQuickItem* bar = loadBar(scene, "0.1");
    ASSERT_NE(bar, nullptr);
    scene.show();
    QQuickItem* fill = QuickScene::find(bar, "fill");

    // Resizing comes first, while the fraction is still 0.1: the fill has to go from 20 to 40
    // within this call, although animation is allowed. Otherwise the fill would trail behind the
    // bar while a window is being resized.
    bar->setWidth(400);
    EXPECT_DOUBLE_EQ(fill->width(), 40) << "a new width applies at once";

    bar->setProperty("fraction", 0.5);
    EXPECT_DOUBLE_EQ(fill->width(), 40) << "the fill sets off from where it was";
    // Waits with the event loop running until the fill reaches half of 400. The check before it
    // has to come first, as it is what tells a glide from a jump.
    QTRY_COMPARE(fill->width(), 200.0);
}

} // namespace
