// The popover's panel over a library model fed by fakes, as a user meets it:
// the card's rows or its empty text, the versions, the update sticker and
// labels, and what a click on a row and Return do.

#include "PanelScene.h"
#include "ui/components/MarkupBeacon.h"
#include "ui/components/QuickScene.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <string>

using namespace pallwick;
using namespace pallwick::test;

namespace {

const QString tally = QStringLiteral("tally");
const QString ledger = QStringLiteral("ledger");
const QString quill = QStringLiteral("quill");
const QString abacus = QStringLiteral("abacus");

// The rows shown, in order, each as "slug: version line [Update ready]".
QStringList shownRows(const PanelScene& scene)
{
    QStringList rows;
    // Rows are asked for by slug in this fixed order, so expected lists have to be written in it
    // too: abacus, ledger, quill, tally.
    for (const QString& slug : { abacus, ledger, quill, tally }) {
        QQuickItem* row = scene.row(slug);
        // An app without a row gives null here and is skipped, which is how a case expects no rows
        // at all with an empty list.
        if (!row || !row->isVisible())
            continue;
        QString line = slug + ": " + scene.onRow(slug, "rowVersion")->property("text").toString();
        // The two marks are added independently, so a row that showed both, or neither, would
        // match no expected line. An up-to-date row reads "ledger: Version 2.0 [arrow]".
        if (scene.onRow(slug, "updateReady")->isVisible())
            line += " [Update ready]";
        if (scene.onRow(slug, "openArrow")->isVisible())
            line += " [arrow]";
        rows << line;
    }
    return rows;
}

// One state of the panel and what it should show. The texts must not be null, even when nothing is
// expected, because the test reads the first character of emptyText and sticker to decide whether
// the item should be visible.
struct PanelCase {
    const char* name;
    // Runs before the popover is shown; returning false fails the case at once, before a
    // half-built state is compared.
    std::function<bool(PanelScene&)> setUp;
    QStringList rows;
    // Empty when the empty text is not shown.
    const char* emptyText;
    // Empty when there is no sticker.
    const char* sticker;
    // The accessible name, which says more than the visible text: "1 update" is read as "1 update
    // ready". It is compared only while the sticker is visible.
    const char* stickerLabel;
    const char* statusLine;
    bool badgeActive;

    // Without it GoogleTest would print the bytes of the struct when a case fails.
    friend void PrintTo(const PanelCase& row, std::ostream* stream) { *stream << row.name; }
};

class PanelStates : public ::testing::TestWithParam<PanelCase> { };

TEST_P(PanelStates, ShowTheirRowsAndHeader)
{
    PanelScene scene;
    ASSERT_TRUE(GetParam().setUp(scene));
    scene.popover->show({ 400, 10 });
    scene.settle();

    // Rows come from a repeater: their order in the layout is the model's.
    EXPECT_EQ(shownRows(scene), GetParam().rows);
    QQuickItem* empty = scene.find("emptyText");
    // Compares visibility in both directions: an empty expected string means the item must be
    // hidden, not merely blank.
    EXPECT_EQ(empty->isVisible(), *GetParam().emptyText != '\0');
    if (empty->isVisible()) {
        EXPECT_EQ(empty->property("text").toString(), QString::fromUtf8(GetParam().emptyText));
    }
    QQuickItem* sticker = scene.find("updateSticker");
    EXPECT_EQ(sticker->isVisible(), *GetParam().sticker != '\0');
    if (sticker->isVisible()) {
        EXPECT_EQ(sticker->property("text").toString(), QString::fromUtf8(GetParam().sticker));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(sticker)->text(QAccessible::Name), QString::fromUtf8(GetParam().stickerLabel));
    }
    EXPECT_EQ(scene.find("panelStatus")->property("text").toString(), QString::fromUtf8(GetParam().statusLine));
    EXPECT_EQ(scene.find("badge")->property("active").toBool(), GetParam().badgeActive);
}

// Installs ledger, quill and tally so that the given number of them, 1 to 3, is behind the
// catalog. Tally is at 1.0 whatever the number, ledger joins it from 2 and quill from 3, so
// passing 0 gives the same state as 1. Returns false when the catalog was not shown.
bool threeInstalled(PanelScene& s, int updates)
{
    s.installCopy(ledger, updates >= 2 ? QStringLiteral("1.0") : QStringLiteral("2.0"));
    s.installCopy(tally, QStringLiteral("1.0"));
    // Below 3, quill's copy names no version: its row reads "Installed" and it does not count as
    // an update.
    if (updates >= 3)
        s.installCopy(quill, QStringLiteral("1.0"));
    else
        s.installUnversionedCopy(quill);
    // Abacus is in the catalog but never installed, so a row for it would show up in shownRows as
    // an extra line.
    return s.showCatalog({ downloadable(abacus), downloadable(ledger), downloadable(quill), downloadable(tally) });
}

// Holding an update takes it out of the sticker's count and off its row, but the app stays
// installed: three updates with one held give "2 updates" and still "3 installed". The case names
// become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(EveryList, PanelStates,
    ::testing::Values(
        PanelCase { "listNotLoaded", [](PanelScene&) { return true; }, {}, "The list of apps hasn't loaded yet.", "",
            "", "No apps to show yet", false },
        PanelCase { "nothingInstalled",
            [](PanelScene& s) { return s.showCatalog({ downloadable(abacus), downloadable(tally) }); }, {},
            "Open Pallwick to get one.", "", "", "Nothing installed yet", false },
        PanelCase { "threeInstalledOneUpdate", [](PanelScene& s) { return threeInstalled(s, 1); },
            { "ledger: Version 2.0 [arrow]", "quill: Installed [arrow]", "tally: Version 1.0 [Update ready]" }, "",
            "1 update", "1 update ready", "3 installed", true },
        PanelCase { "threeUpdates", [](PanelScene& s) { return threeInstalled(s, 3); },
            { "ledger: Version 1.0 [Update ready]", "quill: Version 1.0 [Update ready]",
                "tally: Version 1.0 [Update ready]" },
            "", "3 updates", "3 updates ready", "3 installed", true },
        PanelCase { "threeUpdatesOneHeld",
            [](PanelScene& s) {
                // Gives up first, because the app looked up below is dereferenced and needs the
                // catalog to be there.
                if (!threeInstalled(s, 3))
                    return false;
                s.library->hold(*s.library->app(tally));
                // Asking the model back makes a hold that did not take fail in the set-up, not as
                // a puzzling difference in the rows.
                return s.library->isHeld(*s.library->app(tally));
            },
            { "ledger: Version 1.0 [Update ready]", "quill: Version 1.0 [Update ready]", "tally: Version 1.0 [arrow]" },
            "", "2 updates", "2 updates ready", "3 installed", true },
        PanelCase { "theOneUpdateHeld",
            [](PanelScene& s) {
                if (!threeInstalled(s, 1))
                    return false;
                // Tally is the one app behind, so holding it brings the count from 1 to 0: the
                // sticker goes, the badge turns inactive and the row shows its arrow again, still
                // at version 1.0.
                s.library->hold(*s.library->app(tally));
                return s.library->isHeld(*s.library->app(tally));
            },
            { "ledger: Version 2.0 [arrow]", "quill: Installed [arrow]", "tally: Version 1.0 [arrow]" }, "", "", "",
            "3 installed", false }),
    [](const ::testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.name); });

TEST(PanelRows, ReadAsAButtonThatOpensTheAppAndTellAnUpdate)
{
    PanelScene scene;
    ASSERT_TRUE(threeInstalled(scene, 1));
    scene.popover->show({ 400, 10 });
    scene.settle();
    EXPECT_EQ(scene.row(tally)->property("accessibleName").toString(), QStringLiteral("Open TALLY"));
    EXPECT_EQ(scene.row(tally)->property("toolTip").toString(), QStringLiteral("Open TALLY"));
    EXPECT_EQ(scene.row(tally)->property("accessibleHint").toString(), QStringLiteral("An update is ready"));
    // Ledger is at 2.0 and up to date, so its hint must be empty; this catches a hint given to
    // every row.
    EXPECT_EQ(scene.row(ledger)->property("accessibleHint").toString(), QString());
}

TEST(PanelRows, AClickClosesThePopoverAndOpensTheApp)
{
    PanelScene scene;
    const InstalledApp copy = scene.installCopy(tally, QStringLiteral("2.0"));
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally) }));
    scene.popover->show({ 400, 10 });
    scene.settle();
    // The spies are attached once the popover is open and settled, so they count what the click
    // causes and nothing from the opening.
    QSignalSpy hidden(scene.popover.get(), &PopoverHostController::hidden);
    QSignalSpy opened(scene.library.get(), &LibraryModel::openEnded);

    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, QuickScene::centre(scene.row(tally)));

    // The end of an opening is reported through the event loop, so it has to be waited for before
    // the outcome and the opened copy are read.
    ASSERT_TRUE(deliverUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(hidden.size(), 1);
    EXPECT_FALSE(scene.window()->isVisible());
    EXPECT_EQ(opened.first().at(1).value<LibraryModel::Outcome>(), LibraryModel::Outcome::succeeded);
    // Compares the whole list, so opening the app twice, or another copy as well, fails too.
    EXPECT_EQ(scene.workspace.opened, std::vector { copy.url });
}

TEST(PanelRows, FollowTheVersionOfTheCopyFound)
{
    PanelScene scene;
    scene.installCopy(tally, QStringLiteral("1.0"));
    // The catalog offers 3.0 so that both 1.0 and 2.0 are behind it. The update mark then stays on
    // throughout, and a row that refreshes only when that mark changes would keep the old version.
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally, QStringLiteral("3.0")) }));
    scene.popover->show({ 400, 10 });
    scene.settle();
    ASSERT_EQ(shownRows(scene), QStringList { "tally: Version 1.0 [Update ready]" });

    // Still behind the catalog: only the version changes.
    scene.installCopy(tally, QStringLiteral("2.0"));
    // Replacing the copy is not enough: the model is asked to look again, and the test waits until
    // it holds 2.0. Reading the row earlier could find the old text.
    scene.library->refreshInstalled();
    ASSERT_TRUE(deliverUntil([&] { return scene.library->installed().at(bundleOf(tally)).version == "2.0"; }));
    scene.settle();

    EXPECT_EQ(shownRows(scene), QStringList { "tally: Version 2.0 [Update ready]" });
}

TEST(PanelKeys, ReturnOpensTheMainWindowAfterClosingThePopover)
{
    PanelScene scene;
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally) }));
    scene.popover->show({ 400, 10 });
    scene.settle();
    // Starts as true so that the test also fails if the signal never comes.
    bool shownWhenAsked = true;
    // Visibility is sampled inside the signal, since looking after the key press could not tell
    // whether the popover closed before or after the request.
    QObject::connect(scene.popover.get(), &PopoverHostController::mainWindowRequested,
        [&] { shownWhenAsked = scene.window()->isVisible(); });
    QSignalSpy requested(scene.popover.get(), &PopoverHostController::mainWindowRequested);

    // No Tab comes first, so this is Return as it works right after opening, with no row chosen.
    QTest::keyClick(scene.window(), Qt::Key_Return);

    EXPECT_EQ(requested.size(), 1);
    EXPECT_FALSE(shownWhenAsked);
}

// The object name of the item with the keyboard focus.
QString focused(const PanelScene& scene)
{
    // With nothing focused the result is "(none)", which shows up in the compared list where a
    // null item would crash.
    QQuickItem* item = scene.window()->activeFocusItem();
    return item ? item->objectName() : QStringLiteral("(none)");
}

// A direction of tabbing and the object names expected after each key press. The length of visited
// also sets how many times Tab is pressed.
struct TabCase {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    QStringList visited;

    friend void PrintTo(const TabCase& row, std::ostream* stream) { *stream << row.name; }
};

class PanelTabOrder : public ::testing::TestWithParam<TabCase> { };

TEST_P(PanelTabOrder, VisitsTheRowsInOrderThenOpenPallwickAndComesRound)
{
    PanelScene scene;
    // Three rows and the button make four stops; abacus is not installed and must not be one.
    ASSERT_TRUE(threeInstalled(scene, 1));
    scene.popover->show({ 400, 10 });
    scene.settle();

    QStringList visited;
    // Five presses over four stops: the fifth has to land where the first did, which shows that
    // the focus comes round in either direction.
    for (int i = 0; i < GetParam().visited.size(); ++i) {
        QTest::keyClick(scene.window(), Qt::Key_Tab, GetParam().modifiers);
        visited << focused(scene);
    }

    EXPECT_EQ(visited, GetParam().visited);
}

INSTANTIATE_TEST_SUITE_P(Tab, PanelTabOrder,
    ::testing::Values(TabCase { "forward", Qt::NoModifier,
                          { "row:ledger", "row:quill", "row:tally", "openMainButton", "row:ledger" } },
        TabCase { "backward", Qt::ShiftModifier,
            { "openMainButton", "row:tally", "row:quill", "row:ledger", "openMainButton" } }),
    [](const ::testing::TestParamInfo<TabCase>& info) { return std::string(info.param.name); });

// A key pressed after a number of Tabs. With ledger and tally installed, two Tabs reach tally's
// row and three reach the main button. Of opens, the test reads only whether it is empty; the copy
// expected to open is tally's in every row case.
struct ActivateCase {
    const char* name;
    int tabs;
    Qt::Key key;
    // Empty when the main window is asked for instead.
    const char* opens;

    friend void PrintTo(const ActivateCase& row, std::ostream* stream) { *stream << row.name; }
};

class PanelActivation : public ::testing::TestWithParam<ActivateCase> { };

TEST_P(PanelActivation, ActsOnTheFocusedButtonOnly)
{
    PanelScene scene;
    // Ledger takes the first row so that the target is the second: a key that opened the first row
    // whatever had the focus would give the wrong copy.
    scene.installCopy(ledger, QStringLiteral("2.0"));
    const InstalledApp copy = scene.installCopy(tally, QStringLiteral("2.0"));
    ASSERT_TRUE(scene.showCatalog({ downloadable(ledger), downloadable(tally) }));
    scene.popover->show({ 400, 10 });
    scene.settle();
    QSignalSpy hidden(scene.popover.get(), &PopoverHostController::hidden);
    QSignalSpy requested(scene.popover.get(), &PopoverHostController::mainWindowRequested);
    QSignalSpy opened(scene.library.get(), &LibraryModel::openEnded);

    for (int i = 0; i < GetParam().tabs; ++i)
        QTest::keyClick(scene.window(), Qt::Key_Tab);
    QTest::keyClick(scene.window(), GetParam().key);

    // Checked before any waiting, so the popover must have closed, once, by the time the key press
    // returns. This holds for the rows and for the button.
    EXPECT_EQ(hidden.size(), 1);
    if (*GetParam().opens == '\0') {
        EXPECT_EQ(requested.size(), 1);
        // An opening is reported later than the key press, so the scene settles before the test
        // concludes that none took place.
        scene.settle();
        EXPECT_TRUE(opened.isEmpty());
    } else {
        ASSERT_TRUE(deliverUntil([&] { return !opened.isEmpty(); }));
        // The button's action must not fire along with the row's, although Return without a
        // focused row asks for the main window.
        EXPECT_EQ(requested.size(), 0);
        EXPECT_EQ(scene.workspace.opened, std::vector { copy.url });
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PanelActivation,
    ::testing::Values(ActivateCase { "returnOnARow", 2, Qt::Key_Return, "tally" },
        ActivateCase { "enterOnARow", 2, Qt::Key_Enter, "tally" },
        ActivateCase { "spaceOnARow", 2, Qt::Key_Space, "tally" },
        ActivateCase { "spaceOnOpenPallwick", 3, Qt::Key_Space, "" },
        ActivateCase { "returnOnOpenPallwick", 3, Qt::Key_Return, "" }),
    [](const ::testing::TestParamInfo<ActivateCase>& info) { return std::string(info.param.name); });

TEST(PanelKeys, ReturnOnTheNextOpeningOpensTheMainWindowWhateverWasFocusedBefore)
{
    PanelScene scene;
    scene.installCopy(tally, QStringLiteral("2.0"));
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally) }));
    scene.popover->show({ 400, 10 });
    scene.settle();
    QTest::keyClick(scene.window(), Qt::Key_Tab);
    // Makes sure the focus really was on a row; if it had never left its starting place, the
    // Return below would prove nothing about the next opening.
    ASSERT_EQ(focused(scene), QStringLiteral("row:tally"));
    QTest::keyClick(scene.window(), Qt::Key_Escape);
    // The same popover is shown again, not a new one, so focus left over from the first opening
    // could survive here.
    scene.popover->show({ 400, 10 });
    scene.settle();
    QSignalSpy requested(scene.popover.get(), &PopoverHostController::mainWindowRequested);
    QSignalSpy opened(scene.library.get(), &LibraryModel::openEnded);

    QTest::keyClick(scene.window(), Qt::Key_Return);
    scene.settle();

    EXPECT_EQ(requested.size(), 1);
    // Had the row kept its focus, Return would have opened tally instead.
    EXPECT_TRUE(opened.isEmpty());
}

// No catalog is shown first: the button has to be there even while the list has not loaded.
TEST(PanelKeys, TheOpenPallwickButtonIsThePrimaryOneWithItsSymbol)
{
    PanelScene scene;
    scene.popover->show({ 400, 10 });
    scene.settle();
    QQuickItem* button = scene.find("openMainButton");
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Open Pallwick"));
    // Searches inside the button only, so a symbol of the same object name elsewhere in the panel
    // cannot be taken for it.
    QQuickItem* symbol = PanelScene::findIn(button, "labelSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_TRUE(symbol->isVisible());
    EXPECT_EQ(symbol->property("name").toString(), QStringLiteral("square.grid.2x2.fill"));
}

// --- Texts from outside --------------------------------------------------------

// An installed copy of tally, its catalog name and its bundle's version as given.
bool showInstalled(PanelScene& scene, const QString& name, const QString& version)
{
    // The copy is installed with a plain version first to obtain its URL and bundle ID, then put
    // again under the same two with the version text given. Both happen before the catalog is
    // shown.
    const InstalledApp copy = scene.installCopy(tally, QStringLiteral("2.0"));
    scene.finder.put(InstalledApp { copy.url, copy.bundleID, version });
    CatalogApp app = downloadable(tally);
    app.name = name;
    return scene.showCatalog({ app });
}

// Says which outside text carries the markup, the catalog name or the bundle's version, and the
// object name of the row's item that displays it.
struct MarkupCase {
    const char* name;
    bool inTheName;
    const char* text;

    friend void PrintTo(const MarkupCase& row, std::ostream* stream) { *stream << row.name; }
};

class PanelMarkup : public ::testing::TestWithParam<MarkupCase> { };

TEST_P(PanelMarkup, ShowsAsWrittenAndFetchesNothing)
{
    // Declared before the scene, so it is destroyed after it and is still there while the scene is
    // torn down.
    Beacon beacon;
    PanelScene scene;
    // Exactly one of the two texts is markup and the other is ordinary, so a failure points at the
    // item under test.
    ASSERT_TRUE(showInstalled(scene, GetParam().inTheName ? beacon.markup() : QStringLiteral("Tally"),
        GetParam().inTheName ? QStringLiteral("2.0") : beacon.markup()));
    scene.popover->show({ 400, 10 });
    scene.settle();

    QQuickItem* text = scene.onRow(tally, QString::fromLatin1(GetParam().text));
    ASSERT_NE(text, nullptr);
    expectShownAsWritten(text, beacon, scene.engine);
}

INSTANTIATE_TEST_SUITE_P(RowTexts, PanelMarkup,
    ::testing::Values(
        MarkupCase { "name", true, "rowName" }, MarkupCase { "installedVersion", false, "rowVersion" }),
    [](const ::testing::TestParamInfo<MarkupCase>& info) { return std::string(info.param.name); });

TEST(PanelRows, ShowTheNameAndVersionWithoutBidiControlsAndTheTileTheFirstLetter)
{
    // U+202E makes the text after it run right to left, so the stored "elppA" would be displayed
    // as "Apple". With the controls removed it reads as it is stored. The escape takes exactly
    // four hex digits, so the "e" that follows belongs to the name.
    PanelScene scene;
    ASSERT_TRUE(
        showInstalled(scene, QString::fromUtf8("\u202EelppA\u202C Good"), QString::fromUtf8("\u202E1.0")));
    scene.popover->show({ 400, 10 });
    scene.settle();
    EXPECT_EQ(scene.onRow(tally, "rowName")->property("text").toString(), QStringLiteral("elppA Good"));
    EXPECT_EQ(scene.onRow(tally, "rowVersion")->property("text").toString(), QStringLiteral("Version 1.0"));
    // The letter comes from the cleaned name, in upper case: "elppA Good" gives "E". Taken from
    // the raw name, the first character would be the invisible control.
    EXPECT_EQ(scene.onRow(tally, "iconLetter")->property("text").toString(), QStringLiteral("E"));
    // The name read aloud must be cleaned as well as the one displayed.
    EXPECT_EQ(scene.row(tally)->property("accessibleName").toString(), QStringLiteral("Open elppA Good"));
}

} // namespace
