/*
 * Checks notice cards, the quiet note, icon tiles and app badges: their colours, their layout,
 * their motion and what a screen reader finds in them. Snippets of QML are loaded into a
 * QuickScene, whose Appearance switches between dark and light and turns reduced motion on and
 * off. The accessibility tests show the window first, then flatten its tree into "role:name"
 * strings and compare the whole list, so an extra element fails them as surely as a lost one. The
 * motion tests depend on when a value is read: straight after a change no event has been handled
 * yet, so an animation is still at its start.
 */
#include "QuickScene.h"

#include <QAccessible>
#include <QFont>

#include <functional>
#include <string>

using namespace pallwick;
using pallwick::test::QuickScene;

namespace {

// Takes 0xRRGGBB and gives an opaque colour: 0x4A4A47 becomes 0xFF4A4A47. The alpha matters where
// whole QColor values are compared, since their equality includes it.
QColor rgb(quint32 value)
{
    return QColor::fromRgb(QRgb(0xFF000000u | value));
}

// Every accessible element below an interface, depth first, as "role:name".
void collect(QAccessibleInterface* element, QStringList& out)
{
    for (int index = 0; index < element->childCount(); ++index) {
        QAccessibleInterface* child = element->child(index);
        // The child goes in before its own children, so a container stands ahead of what it holds.
        // A button named "Dismiss" is listed as "2b:Dismiss". The element the walk starts from is
        // not listed itself.
        out << QString::number(child->role(), 16) + ':' + child->text(QAccessible::Name);
        collect(child, out);
    }
}

QStringList accessibleTree(QQuickWindow& window)
{
    QStringList out;
    collect(QAccessible::queryAccessibleInterface(&window), out);
    return out;
}

// Must write the number in the same base as collect(), or no expected string would ever match.
QString role(QAccessible::Role role)
{
    return QString::number(role, 16);
}

// --- Notice card ----------------------------------------------------------

struct NoticeCase {
    std::string name;
    bool alarm;
    quint32 lightSymbol;
    quint32 darkSymbol;
};

void PrintTo(const NoticeCase& c, std::ostream* out)
{
    *out << c.name;
}

class NoticeSymbol : public ::testing::TestWithParam<NoticeCase> { };

// Reads the symbol twice, before and after the switch to dark, on the same loaded card. The
// comparison goes through rgb(), which leaves the alpha out.
TEST_P(NoticeSymbol, isRedOnlyWhenAlarming)
{
    QuickScene scene;
    QQuickItem* notice = scene.load(QByteArray("NoticeCard { width: 400; symbol: \"wifi.slash\"; text: \"Offline\"; "
                                               "alarm: ")
                                    + (GetParam().alarm ? "true" : "false") + " }");
    ASSERT_NE(notice, nullptr);
    QQuickItem* symbol = QuickScene::find(notice, "noticeSymbol");

    EXPECT_EQ(symbol->property("color").value<QColor>().rgb(), rgb(GetParam().lightSymbol).rgb());
    scene.appearance.setDark(true);
    EXPECT_EQ(symbol->property("color").value<QColor>().rgb(), rgb(GetParam().darkSymbol).rgb());
    EXPECT_DOUBLE_EQ(symbol->property("size").toReal(), 13);
    EXPECT_EQ(symbol->property("weight").toInt(), QFont::DemiBold);
}

// The alarm red is the same in both appearances, whereas the quiet colour changes with them.
INSTANTIATE_TEST_SUITE_P(Notices, NoticeSymbol,
                         ::testing::Values(NoticeCase{"alarm", true, 0xDB382E, 0xDB382E},
                                           NoticeCase{"quiet", false, 0x4A4A47, 0xB9B6AD}),
                         [](const auto& info) { return info.param.name; });

TEST(Notices, aLongTextWrapsUnderItselfAndLeavesTheButtonsOnTheCard)
{
    QuickScene scene;
    QQuickItem* notice = scene.load(R"(
        NoticeCard {
            width: 360
            symbol: "exclamationmark.triangle.fill"
            alarm: true
            text: "Ledger was downloaded but isn't signed by its maker, so it wasn't installed. Nothing on this computer was changed."
            QuietButton { objectName: "retry"; text: "Try Again"; small: true }
            SquareButton { objectName: "dismiss"; symbol: "xmark"; size: 24 }
        })");
    ASSERT_NE(notice, nullptr);
    QQuickItem* text = QuickScene::find(notice, "noticeText");
    QQuickItem* retry = QuickScene::find(notice, "retry");
    QQuickItem* dismiss = QuickScene::find(notice, "dismiss");

    // The text has to wrap for the rest to mean anything: one that fitted on a single line would
    // put no pressure on the buttons.
    EXPECT_GT(text->property("lineCount").toInt(), 1);
    // The right edge of the last button in the card's coordinates. It may reach 350, the card's
    // 360 less its padding of 10, with half a point allowed for rounding.
    const qreal right = dismiss->mapToItem(notice, QPointF(dismiss->width(), 0)).x();
    EXPECT_LE(right, 360 - 10 + 0.5) << "inside the card's padding";
    // Compares the first button's left edge with the text's right edge, so wrapped lines may not
    // run underneath the buttons.
    EXPECT_GT(retry->mapToItem(notice, QPointF(0, 0)).x(), text->mapToItem(notice, QPointF(text->width(), 0)).x());
    EXPECT_GE(retry->width(), retry->implicitWidth()) << "buttons keep their natural size";
    EXPECT_DOUBLE_EQ(dismiss->width(), 24);
}

TEST(Notices, aNoticeIsAContainerOfItsTextAndButtonsWithoutItsSymbol)
{
    QuickScene scene;
    QQuickItem* notice = scene.load(R"(
        NoticeCard {
            width: 360
            symbol: "exclamationmark.triangle.fill"
            alarm: true
            text: "Ledger couldn't be downloaded."
            SquareButton { symbol: "xmark"; size: 24; accessibleName: "Dismiss" }
        })");
    ASSERT_NE(notice, nullptr);
    scene.show();

    // The text is expected twice, once as the name of the group and once as the static text inside
    // it. The warning symbol must add no entry of its own.
    EXPECT_EQ(accessibleTree(scene.window),
              QStringList({role(QAccessible::Grouping) + ":Ledger couldn't be downloaded.",
                           role(QAccessible::StaticText) + ":Ledger couldn't be downloaded.",
                           role(QAccessible::Button) + ":Dismiss"}));
}

TEST(Notices, aQuietNoteCentresATileATitleAndAText)
{
    QuickScene scene;
    QQuickItem* note = scene.load(R"(
        QuietNote {
            width: 480
            symbol: "shippingbox"
            title: "No apps yet"
            text: "The list of apps shows up here once it's loaded. It takes a moment the first time round."
        })");
    ASSERT_NE(note, nullptr);
    QQuickItem* title = QuickScene::find(note, "noteTitle");
    QQuickItem* text = QuickScene::find(note, "noteText");

    EXPECT_EQ(title->property("font").value<QFont>().capitalization(), QFont::AllUppercase);
    EXPECT_EQ(title->property("horizontalAlignment").toInt(), Qt::AlignHCenter);
    // The text stays within 320 although the note offers 480. Its middle then has to be at 240,
    // half the note's width, which shows that the narrower column is centred and not left at the
    // leading edge.
    EXPECT_LE(text->width(), 320);
    const qreal textCentre = text->mapToItem(note, QPointF(text->width() / 2, 0)).x();
    EXPECT_NEAR(textCentre, 240, 1);
}

// --- Icon tile --------------------------------------------------------------

TEST(Notices, anIconTileIsADarkSquareWithAYellowSymbolAtHalfItsSize)
{
    QuickScene scene;
    QQuickItem* tile = scene.load("IconTile { symbol: \"tag.fill\"; size: 24 }");
    ASSERT_NE(tile, nullptr);
    EXPECT_DOUBLE_EQ(tile->width(), 24);
    EXPECT_DOUBLE_EQ(tile->property("radius").toReal(), 6);
    EXPECT_EQ(tile->property("color").value<QColor>(), rgb(0x121212));
    // value(0) gives null for an empty list instead of reading past its end, so a tile without
    // children is caught by the assertion.
    QQuickItem* symbol = tile->childItems().value(0);
    ASSERT_NE(symbol, nullptr);
    EXPECT_DOUBLE_EQ(symbol->property("size").toReal(), 12);
    EXPECT_EQ(symbol->property("color").value<QColor>(), rgb(0xFFD400));

    // Resizes the loaded tile to show that the symbol's size is a binding: half of 24 is 12, half
    // of 34 is 17. The radius must not follow.
    tile->setProperty("size", 34);
    EXPECT_DOUBLE_EQ(symbol->property("size").toReal(), 17);
    EXPECT_DOUBLE_EQ(tile->property("radius").toReal(), 6) << "the same corners whatever the size";
}

// --- App badge ------------------------------------------------------------

struct BadgeCase {
    std::string name;
    bool active;
    bool reduceMotion;
    qreal rotation;
    // One number stands for three opacities: the yellow fill and the active symbol have this value
    // and the idle symbol has the remainder, so the two symbols replace each other.
    qreal fillOpacity;
};

void PrintTo(const BadgeCase& c, std::ostream* out)
{
    *out << c.name;
}

class BadgeLook : public ::testing::TestWithParam<BadgeCase> { };

TEST_P(BadgeLook, yellowAndTiltedWhileActiveUprightWithReducedMotion)
{
    const BadgeCase& c = GetParam();
    QuickScene scene;
    // Set before the badge is loaded, so that it applies to the badge's very first state.
    scene.appearance.setReduceMotion(c.reduceMotion);
    QQuickItem* badge = scene.load(QByteArray("AppBadge { symbol: \"shippingbox.fill\"; active: ")
                                   + (c.active ? "true" : "false") + " }");
    ASSERT_NE(badge, nullptr);

    EXPECT_DOUBLE_EQ(badge->width(), 34);
    EXPECT_DOUBLE_EQ(badge->height(), 34);
    // Read right after loading, without waiting: a badge that is created active must start out
    // tilted and yellow, not ease into it.
    EXPECT_DOUBLE_EQ(badge->rotation(), c.rotation);
    EXPECT_DOUBLE_EQ(QuickScene::find(badge, "activeFill")->opacity(), c.fillOpacity);
    EXPECT_DOUBLE_EQ(QuickScene::find(badge, "activeSymbol")->opacity(), c.fillOpacity);
    EXPECT_DOUBLE_EQ(QuickScene::find(badge, "idleSymbol")->opacity(), 1 - c.fillOpacity);
}

// Reduced motion changes just one of the expectations: an active badge is still fully yellow, but
// its rotation is 0 instead of -3.
INSTANTIATE_TEST_SUITE_P(Badges, BadgeLook,
                         ::testing::Values(BadgeCase{"idle", false, false, 0, 0},
                                           BadgeCase{"active", true, false, -3, 1},
                                           BadgeCase{"idleReducedMotion", false, true, 0, 0},
                                           BadgeCase{"activeReducedMotion", true, true, 0, 1}),
                         [](const auto& info) { return info.param.name; });

TEST(Badges, withReduceMotionBecomingActiveTurnsYellowAtOnceAndStaysUpright)
{
    QuickScene scene;
    scene.appearance.setReduceMotion(true);
    QQuickItem* badge = scene.load("AppBadge { symbol: \"shippingbox.fill\" }");
    ASSERT_NE(badge, nullptr);
    scene.show();

    // No event is handled between this change and the checks, so the new look has to be in place
    // by the time setProperty() returns.
    badge->setProperty("active", true);
    EXPECT_DOUBLE_EQ(QuickScene::find(badge, "activeFill")->opacity(), 1);
    EXPECT_DOUBLE_EQ(badge->rotation(), 0);
}

TEST(Badges, otherwiseBecomingActiveEasesIntoTheTilt)
{
    QuickScene scene;
    scene.appearance.setReduceMotion(false);
    QQuickItem* badge = scene.load("AppBadge { symbol: \"shippingbox.fill\" }");
    ASSERT_NE(badge, nullptr);
    scene.show();
    QQuickItem* fill = QuickScene::find(badge, "activeFill");

    badge->setProperty("active", true);
    // These two checks must come before the waiting ones. They show that the change is animated,
    // since a jump would already read -3 and 1 here.
    EXPECT_DOUBLE_EQ(badge->rotation(), 0) << "the turn sets off from upright";
    EXPECT_DOUBLE_EQ(fill->opacity(), 0);
    // QTRY_COMPARE runs the event loop until the value matches or its time is up, which is what
    // lets the animation advance.
    QTRY_COMPARE(badge->rotation(), -3.0);
    QTRY_COMPARE(fill->opacity(), 1.0);
}

TEST(Badges, badgesTilesAndSymbolsAreHiddenFromAccessibility)
{
    QuickScene scene;
    QQuickItem* row = scene.load(R"(
        Row {
            AppBadge { symbol: "shippingbox.fill"; active: true }
            IconTile { symbol: "tag.fill"; size: 24 }
            Symbol { name: "clock" }
        })");
    ASSERT_NE(row, nullptr);
    scene.show();
    // The row that holds the three is expected to add nothing either, so the list is empty and not
    // merely free of symbols.
    EXPECT_EQ(accessibleTree(scene.window), QStringList());
}

} // namespace
