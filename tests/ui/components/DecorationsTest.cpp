/*
 * Checks the geometry, fonts, colours and accessibility of the decorative pieces: the torn tape,
 * cards, stickers and the eyebrow label. The tape's outline comes from a plain C++ function and is
 * compared point by point; the other pieces are written as short QML snippets and loaded into a
 * QuickScene, which holds the window and the Appearance they draw with. A test then looks items up
 * by object name and reads their properties, or maps points between items to see where something
 * really lands. The null assertion after a load comes before the item is used, because a snippet
 * that fails to load would otherwise crash the run instead of failing one test.
 */
#include "QuickScene.h"

#include "ui/components/TapeStrip.h"
#include "ui/components/TornTape.h"
#include "ui/components/Typography.h"

#include <QAccessible>
#include <QFont>
#include <QTransform>

#include <cmath>
#include <string>

using namespace pallwick;
using pallwick::test::QuickScene;

namespace {

// --- Torn tape outline ---------------------------------------------------

struct OutlineCase {
    // Becomes the last part of the test's name through the lambda given to the instantiation, so
    // it must be unique in its list and made of letters and digits, without spaces or dashes.
    std::string name;
    QRectF rect;
};

// GoogleTest finds this by argument-dependent lookup when it prints a failing parameter, so it has
// to stay in the namespace of its type. Without it the struct would be shown as raw bytes.
void PrintTo(const OutlineCase& c, std::ostream* out)
{
    *out << c.name;
}

class TornTapeOutline : public ::testing::TestWithParam<OutlineCase> { };

TEST_P(TornTapeOutline, runsThroughTheEighteenPointsInOrder)
{
    const QRectF r = GetParam().rect;
    const qreal t = 0.25 * r.height();
    const qreal i = 0.035 * r.width();
    const QList<QPointF> expected = {
        {r.left(), r.top()},                   // start
        {r.right(), r.top()},                  // 1
        {r.right() - i, r.top() + 0.5 * t},    // 2
        {r.right(), r.top() + t},              // 3
        {r.right(), r.top() + 1.5 * t},        // 4
        {r.right(), r.top() + 2 * t},          // 5
        {r.right() - i, r.top() + 2.5 * t},    // 6
        {r.right(), r.top() + 3 * t},          // 7
        {r.right(), r.top() + 3.5 * t},        // 8
        {r.right(), r.top() + 4 * t},          // 9
        {r.left(), r.bottom()},                // 10
        {r.left() + i, r.top() + 3.5 * t},     // 11
        {r.left(), r.top() + 3 * t},           // 12
        {r.left(), r.top() + 2.5 * t},         // 13
        {r.left(), r.top() + 2 * t},           // 14
        {r.left() + i, r.top() + 1.5 * t},     // 15
        {r.left(), r.top() + t},               // 16
        {r.left(), r.top() + 0.5 * t},         // 17
        {r.left(), r.top()},                   // 18
    };
    const QList<QPointF> outline = TornTape::outline(r);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(outline.size(), expected.size());
    for (qsizetype index = 0; index < outline.size(); ++index) {
        EXPECT_NEAR(outline[index].x(), expected[index].x(), 1e-9) << "point " << index;
        EXPECT_NEAR(outline[index].y(), expected[index].y(), 1e-9) << "point " << index;
    }
}

// The offset rectangle catches an outline that is measured from zero instead of from the
// rectangle's own corner: its step is 5 and its notch 3.5, so point 2 has to be (106.5, -1.5).
INSTANTIATE_TEST_SUITE_P(Decorations, TornTapeOutline,
                         ::testing::Values(OutlineCase{"strip", QRectF(0, 0, 46, 13)},
                                           OutlineCase{"offsetRect", QRectF(10, -4, 100, 20)},
                                           OutlineCase{"square", QRectF(0, 0, 40, 40)}),
                         [](const auto& info) { return info.param.name; });

TEST(Decorations, theTwoTornEndsDoNotMirrorEachOther)
{
    const QList<QPointF> outline = TornTape::outline(QRectF(0, 0, 46, 13));
    // Right end pulled in on its first and third steps, left on its second
    // and fourth (counted from the top).
    EXPECT_LT(outline[2].x(), 46);
    EXPECT_LT(outline[6].x(), 46);
    EXPECT_GT(outline[15].x(), 0);
    EXPECT_GT(outline[11].x(), 0);
    // Points 17 and 13 lie at half a step and two and a half steps down, the same heights as the
    // right end's notches 2 and 6. Staying on the edge here is what makes the two ends differ.
    EXPECT_EQ(outline[17].x(), 0);
    EXPECT_EQ(outline[13].x(), 0);
}

// --- Tape on a card ------------------------------------------------------

struct TapeCase {
    std::string name;
    QByteArray tape;
    // When this is false the test stops after checking visibility, so the tilt and the centre of
    // such a case are never read.
    bool shown;
    qreal tilt;
    // The strip's centre from the card's top-left corner, for a card 300
    // wide.
    QPointF centre;
};

void PrintTo(const TapeCase& c, std::ostream* out)
{
    *out << c.name;
}

class CardTape : public ::testing::TestWithParam<TapeCase> { };

// Measures the tape where it ends up on the card, after all positions and rotations between the
// two items, so it doesn't matter which of the nested items carries the tilt.
TEST_P(CardTape, stripStraddlesTheTopCornerAtItsTilt)
{
    const TapeCase& c = GetParam();
    QuickScene scene;
    // The tape value is pasted in as a QML expression, not as a string: "undefined" is the
    // JavaScript value, and "TapeStrip.Left" is looked up as an enum value.
    QQuickItem* card = scene.load("Card { x: 50; y: 60; width: 300; tape: " + c.tape
                                  + "; Item { implicitWidth: 100; implicitHeight: 60 } }");
    ASSERT_NE(card, nullptr);
    auto* strip = QuickScene::find<TapeStrip>(card, "tapeStrip");
    // The strip has to exist even on a card without tape; only its visibility differs there.
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->isVisible(), c.shown);
    if (!c.shown)
        return;

    QQuickItem* tape = QuickScene::find(strip, "tornTape");
    ASSERT_NE(tape, nullptr);
    EXPECT_DOUBLE_EQ(tape->width(), 46);
    EXPECT_DOUBLE_EQ(tape->height(), 13);
    // (23, 6.5) is the middle of the 46 by 13 tape. A turn about the middle leaves that point in
    // place, so the expected centres can be written down from the untilted position.
    const QPointF centre = tape->mapToItem(card, QPointF(23, 6.5));
    EXPECT_NEAR(centre.x(), c.centre.x(), 1e-6);
    EXPECT_NEAR(centre.y(), c.centre.y(), 1e-6);
    // The strip's top edge, as drawn on the card: its slope is the tilt,
    // positive turning clockwise (downwards to the right on screen).
    const QPointF left = tape->mapToItem(card, QPointF(0, 0));
    // At a tilt of -7 degrees this corner has to be about 5.6 higher on the card than the left
    // one, since 46 times the sine of 7 degrees is 5.6.
    const QPointF right = tape->mapToItem(card, QPointF(46, 0));
    const qreal angle = std::atan2(right.y() - left.y(), right.x() - left.x()) * 180 / M_PI;
    EXPECT_NEAR(angle, c.tilt, 1e-6);
    // It straddles the card's top edge.
    EXPECT_LT(tape->mapToItem(card, QPointF(23, 0)).y(), 0);
    // With the centre half a point below the card's edge and half the tape's height at 6.5, the
    // top middle lands near -6 and the bottom middle near 7, on either side of the edge.
    EXPECT_GT(tape->mapToItem(card, QPointF(23, 13)).y(), 0);
}

// Untilted, the strip starts 18 in from its side and 6 above the card. On the left its centre is
// therefore (41, 0.5); on the right, on a card 300 wide, it is (259, 0.5).
INSTANTIATE_TEST_SUITE_P(Decorations, CardTape,
                         ::testing::Values(TapeCase{"left", "TapeStrip.Left", true, -7, {18 + 23, -6 + 6.5}},
                                           TapeCase{"right", "TapeStrip.Right", true, 6, {300 - 18 - 23, -6 + 6.5}},
                                           TapeCase{"none", "undefined", false, 0, {}}),
                         [](const auto& info) { return info.param.name; });

// The snippet sets no width on the card and no fill rule, so the full 360 must come from the
// card's own behaviour in a layout. Its height is the content's 30 plus the padding of 12 above
// and below.
TEST(Decorations, aCardInsetsItsContentAndTakesTheWidthItIsOffered)
{
    QuickScene scene;
    QQuickItem* column = scene.load(R"(
        ColumnLayout {
            width: 360
            Card {
                objectName: "card"
                padding: 12
                Rectangle { objectName: "content"; implicitWidth: 80; implicitHeight: 30 }
            }
        })");
    ASSERT_NE(column, nullptr);
    QQuickItem* card = QuickScene::find(column, "card");
    QQuickItem* content = QuickScene::find(column, "content");

    EXPECT_DOUBLE_EQ(card->width(), 360);
    EXPECT_DOUBLE_EQ(card->height(), 30 + 24);
    const QPointF origin = content->mapToItem(card, QPointF(0, 0));
    EXPECT_EQ(origin, QPointF(12, 12)) << "leading-aligned inside the padding";
}

TEST(Decorations, tapeAndCardDecorationsAreHiddenFromAccessibility)
{
    QuickScene scene;
    QQuickItem* card = scene.load("Card { width: 200; tape: TapeStrip.Left; Item { implicitHeight: 20 } }");
    ASSERT_NE(card, nullptr);
    scene.show();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&scene.window);
    // A window interface must be there first: without one, the null results below could just mean
    // that accessibility isn't running.
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(QuickScene::find(card, "tapeStrip")), nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(QuickScene::find(card, "tornTape")), nullptr);
}

// --- Sticker --------------------------------------------------------------

TEST(Decorations, aStickerReadsInCompressedHeavyCapitalsOnYellowTurnedByItsTilt)
{
    QuickScene scene;
    QQuickItem* sticker = scene.load("Sticker { text: \"Soon\"; tilt: 6 }");
    ASSERT_NE(sticker, nullptr);
    QQuickItem* label = nullptr;
    // The label is recognised by its text. The property keeps "Soon" as written, since the
    // capitals come from the font's capitalization and not from a changed string.
    for (QQuickItem* child : sticker->childItems()) {
        if (child->property("text").toString() == "Soon")
            label = child;
    }
    ASSERT_NE(label, nullptr);

    const QFont font = label->property("font").value<QFont>();
    EXPECT_EQ(font.capitalization(), QFont::AllUppercase);
    EXPECT_EQ(font.families().value(0), "Roboto Condensed");
    EXPECT_GE(font.weight(), QFont::Bold);
    EXPECT_NEAR(font.letterSpacing(), 0.5, 1.0 / 64);
    EXPECT_EQ(label->property("color").value<QColor>(), QColor(0x12, 0x12, 0x12));
    EXPECT_DOUBLE_EQ(sticker->rotation(), 6);
    // The label sits at (7, 2), so the sticker is wider by twice 7 and higher by twice 2. Both
    // sizes are the untilted ones, because rotation doesn't change an item's width or height.
    EXPECT_DOUBLE_EQ(sticker->width(), label->implicitWidth() + 14);
    EXPECT_DOUBLE_EQ(sticker->height(), label->implicitHeight() + 4);
    EXPECT_EQ(label->position(), QPointF(7, 2));

    // Turned clockwise: its right end sits lower than its left.
    EXPECT_GT(sticker->mapToScene({sticker->width(), 0}).y(), sticker->mapToScene({0, 0}).y());
}

// The row is only 30 wide, less than the text needs, so a sticker that let the layout shrink it
// would come out narrower than its implicit width.
TEST(Decorations, aStickerKeepsItsNaturalSizeWhenSqueezed)
{
    QuickScene scene;
    QQuickItem* row = scene.load(R"(
        RowLayout {
            width: 30
            Sticker { objectName: "sticker"; text: "12 updates"; tilt: 6 }
        })");
    ASSERT_NE(row, nullptr);
    QQuickItem* sticker = QuickScene::find(row, "sticker");
    EXPECT_GE(sticker->width(), sticker->implicitWidth());
    EXPECT_DOUBLE_EQ(sticker->height(), sticker->implicitHeight());
}

TEST(Decorations, theEyebrowIsSmallBoldSpacedCapitalsInTertiaryInk)
{
    QuickScene scene;
    QQuickItem* eyebrow = scene.load("Eyebrow { text: \"What's new\" }");
    ASSERT_NE(eyebrow, nullptr);
    const QFont font = eyebrow->property("font").value<QFont>();
    EXPECT_EQ(font, Typography::eyebrowFont());
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_EQ(font.capitalization(), QFont::AllUppercase);
    // Qt keeps letter spacing in 64ths of a point.
    EXPECT_NEAR(font.letterSpacing(), 1.2, 1.0 / 64);
    EXPECT_EQ(eyebrow->property("color").value<QColor>(), QColor(0x7A, 0x7A, 0x75));
    // The same item is read again without a reload, so its colour has to be bound to the theme and
    // not copied once.
    scene.appearance.setDark(true);
    EXPECT_EQ(eyebrow->property("color").value<QColor>(), QColor(0x8A, 0x87, 0x7F));
}

TEST(Decorations, aLongKindWrapsOntoASecondLineAtCardWidth)
{
    QuickScene scene;
    // The text column of an app card in the main window at its usual width.
    QQuickItem* column = scene.load(R"(
        ColumnLayout {
            width: 330
            spacing: 3
            Eyebrow { objectName: "kind"; text: "Field notebook, outliner and reference manager" }
            Text { text: "Tally" }
        })");
    ASSERT_NE(column, nullptr);
    auto* kind = QuickScene::find(column, "kind");
    ASSERT_NE(kind, nullptr);

    EXPECT_EQ(kind->property("lineCount").toInt(), 2);
    // Two lines alone would not prove that the text fits, as a text limited to two lines and cut
    // short also reports two.
    EXPECT_FALSE(kind->property("truncated").toBool()) << "cut short with an ellipsis";
    EXPECT_LE(kind->width(), 330);
}

} // namespace
