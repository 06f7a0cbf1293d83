// The main window's views over a library model fed by fakes, as a user would
// meet them: which buttons and texts each card shows in each state and job
// phase, the band, the notice, the empty list, the details and the icons.

#include "WindowScene.h"
#include "ui/components/MarkupBeacon.h"
#include "ui/components/QuickScene.h"

#include "base/Paths.h"
#include "catalog/URLError.h"
#include "ui/window/AlertConfirmer.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>

using namespace pallwick;
using namespace pallwick::test;
using Kind = InstallPhase::Kind;

namespace {

// The app under test throughout; ledger joins it where a second card is needed to wait, to compare
// with or to change places.
const QString tally = QStringLiteral("tally");
const QString ledger = QStringLiteral("ledger");

// Every button a card can show.
const QStringList cardButtons = { "installButton", "openSymbolButton", "updateButton", "openButton",
    "detailsToggle", "cancelButton", "tryAgainButton", "dismissButton" };

// The names come back in the order of cardButtons, not in the order on screen, so an expected list
// has to be written in that order too.
QStringList visibleButtons(const WindowScene& scene, const QString& slug)
{
    QStringList shown;
    for (const QString& name : cardButtons) {
        const QQuickItem* button = scene.onCard(slug, name);
        // A button that was never created for this state counts the same as one that is hidden.
        if (button && button->isVisible())
            shown << name;
    }
    return shown;
}

// The card's one line: the job's text while there is a job, else the state's.
QString cardLine(const WindowScene& scene, const QString& slug)
{
    // The job's text is asked first because it takes precedence over the state's line when both
    // could be found.
    for (const char* name : { "jobText", "statusText" }) {
        const QQuickItem* text = scene.onCard(slug, QString::fromLatin1(name));
        if (text && text->isVisible())
            return text->property("text").toString();
    }
    // Empty when neither text is visible, which no expected line equals, so a card without a line
    // fails its case.
    return {};
}

// Built from a blank entry rather than from downloadable(), so it has no version, size or
// download. The name is the slug in capitals: "tally" shows as "TALLY".
CatalogApp soonEntry(const QString& slug)
{
    CatalogApp app;
    app.slug = slug;
    app.name = slug.toUpper();
    app.status = CatalogApp::Status::soon;
    app.platforms = { QStringLiteral("mac") };
    return app;
}

// One row of the table: how to reach a state, and exactly what the card shows there.
struct CardCase {
    const char* name;
    std::function<bool(WindowScene&)> setUp;
    // Compared as a whole, so a button too many fails as surely as one missing. An empty list says
    // that the card shows none of them.
    QStringList buttons;
    // UTF-8, since some lines contain a middle dot; it is decoded that way in the comparison.
    const char* line;

    // Googletest finds this by the argument's type and prints the row's name in a failure message;
    // without it, it would dump the bytes of the struct.
    friend void PrintTo(const CardCase& row, std::ostream* stream) { *stream << row.name; }
};

class CardStates : public ::testing::TestWithParam<CardCase> { };

// Each row gets a scene of its own, so the order in which rows run does not matter.
TEST_P(CardStates, ShowTheirButtonsAndLine)
{
    WindowScene scene;
    scene.open();
    // A state that was not reached ends the case here; comparing buttons after that would report a
    // misleading difference.
    ASSERT_TRUE(GetParam().setUp(scene));
    scene.settle();
    // Some rows expect no buttons at all, which a missing card would also satisfy, so its presence
    // is settled first.
    ASSERT_NE(scene.card(tally), nullptr);
    EXPECT_EQ(visibleButtons(scene, tally), GetParam().buttons);
    EXPECT_EQ(cardLine(scene, tally), QString::fromUtf8(GetParam().line));
}

// The fixture's catalog version is 2.0, so "2.0" gives a copy that is up to date and "1.0" one
// with an update. The copy is made before the catalog is shown, so the card's first state already
// counts it.
bool installedAt(WindowScene& scene, const char* version)
{
    scene.installCopy(tally, QString::fromLatin1(version));
    return scene.showCatalog({ downloadable(tally) });
}

// The row names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(EveryStateAndPhase, CardStates,
    ::testing::Values(
        CardCase { "notInstalled", [](WindowScene& s) { return s.showCatalog({ downloadable(tally) }); },
            { "installButton", "detailsToggle" }, "Version 2.0 \u00B7 1 KB" },
        CardCase { "installed", [](WindowScene& s) { return installedAt(s, "2.0"); },
            { "openButton", "detailsToggle" }, "Version 2.0 installed" },
        CardCase { "updateAvailable", [](WindowScene& s) { return installedAt(s, "1.0"); },
            { "openSymbolButton", "updateButton", "detailsToggle" }, "1.0 installed, 2.0 is out" },
        CardCase { "soon", [](WindowScene& s) { return s.showCatalog({ soonEntry(tally) }); }, {},
            "Coming soon" },
        CardCase { "needsNewerSystem",
            [](WindowScene& s) {
                CatalogApp app = downloadable(tally);
                // Just above the 14.5 that the scene reports for this computer. The expected line
                // also pins the wording: 15.0 is shown as 15.
                app.minimumMacOS = QStringLiteral("15.0");
                return s.showCatalog({ app });
            },
            { "detailsToggle" }, "Needs Linux 15 or later. This computer has Linux 14.5." },
        CardCase { "unavailable",
            [](WindowScene& s) {
                CatalogApp app = downloadable(tally);
                // An entry without a download but without the "soon" status either, which is what
                // sets this row apart from the one for soon.
                app.download.reset();
                return s.showCatalog({ app });
            },
            { "detailsToggle" }, "Not ready to download yet" },
        CardCase { "downloading",
            [](WindowScene& s) {
                // The numbers must be set before the job reaches its download. Sizes are in
                // decimal units, so 4'200'000 bytes reads as 4.2 MB and 10'000'000 as 10 MB.
                s.downloader.reportAs(bundleOf(tally).toStdString(), 4'200'000, 10'000'000);
                return s.showCatalog({ downloadable(tally) }) && s.holdJob(tally, Kind::downloading);
            },
            { "cancelButton" }, "Downloading 4.2 MB of 10 MB" },
        CardCase { "waiting",
            [](WindowScene& s) {
                // The ledger job is started and held first; tally can wait only behind a job that
                // occupies the queue.
                return s.showCatalog({ downloadable(ledger), downloadable(tally) })
                    && s.holdJob(ledger, Kind::downloading) && s.holdJob(tally, Kind::waiting);
            },
            { "cancelButton" }, "Waiting for the one before it" },
        CardCase { "opening",
            [](WindowScene& s) { return s.showCatalog({ downloadable(tally) }) && s.holdJob(tally, Kind::opening); },
            { "cancelButton" }, "Opening the download" },
        CardCase { "checking",
            [](WindowScene& s) { return s.showCatalog({ downloadable(tally) }) && s.holdJob(tally, Kind::checking); },
            { "cancelButton" }, "Checking it's the real TALLY" },
        CardCase { "waitingToQuit",
            [](WindowScene& s) { return installedAt(s, "1.0") && s.holdJob(tally, Kind::waitingToQuit); }, {},
            "Waiting for your OK to quit TALLY" },
        CardCase { "installingFresh",
            [](WindowScene& s) {
                // With no copy on disk the line speaks of copying. The next row holds the same
                // phase over a 1.0 copy and gets the line about swapping.
                return s.showCatalog({ downloadable(tally) }) && s.holdJob(tally, Kind::installing);
            },
            {}, "Copying into Applications" },
        CardCase { "installingUpdate",
            [](WindowScene& s) { return installedAt(s, "1.0") && s.holdJob(tally, Kind::installing); }, {},
            "Swapping in the new version" },
        CardCase { "failedInstall",
            [](WindowScene& s) {
                // The download's signature is refused. The job is gone afterwards, so the card is
                // back to its ordinary line and its install button, with the two buttons of the
                // failure added.
                s.verifier.signature = CodeSignature { QStringLiteral("ZZZZZ99999"), false };
                if (!s.showCatalog({ downloadable(tally) }))
                    return false;
                s.library->enqueue(*s.library->app(tally));
                return s.settled();
            },
            { "installButton", "detailsToggle", "tryAgainButton", "dismissButton" }, "Version 2.0 \u00B7 1 KB" },
        CardCase { "failedOpenWhileUpToDate",
            [](WindowScene& s) {
                // The failure comes from opening the copy and not from a job, so there is a button
                // to dismiss it but none to try again.
                s.workspace.fails = true;
                if (!installedAt(s, "2.0"))
                    return false;
                s.library->open(*s.library->app(tally));
                // open() returns before its failure is known, so the case waits until the library
                // lists it.
                return deliverUntil([&] { return s.library->failures().contains(tally); });
            },
            { "openButton", "detailsToggle", "dismissButton" }, "Version 2.0 installed" }),
    [](const ::testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

// Opacity is checked piece by piece because an item's opacity also applies to its children:
// dimming the whole card would fade the sticker with it, though its own value still read 1.0.
TEST(CardLook, ASoonAppIsDimmedButItsStickerIsNotAndItNeverShowsDetails)
{
    WindowScene scene;
    scene.open();
    ASSERT_TRUE(scene.showCatalog({ soonEntry(tally) }));
    // Asks for the details outright, so the test shows that a soon card refuses them and not
    // merely that it lacks the toggle.
    scene.library->setExpanded({ tally });
    scene.settle();
    EXPECT_TRUE(scene.onCard(tally, "soonSticker")->isVisible());
    EXPECT_DOUBLE_EQ(scene.onCard(tally, "soonSticker")->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(scene.onCard(tally, "name")->opacity(), 0.55);
    EXPECT_DOUBLE_EQ(scene.onCard(tally, "cardIcon")->opacity(), 0.55);
    EXPECT_FALSE(scene.onCard(tally, "detailsRule")->isVisible());
    // Null and not just invisible: the details are not created at all for such a card.
    EXPECT_EQ(scene.onCard(tally, "details"), nullptr);
}

// Two cards in one list, one with a kind and one with the fixture's empty one, so a setting that
// affected both alike would fail one of the two checks.
TEST(CardLook, TheEyebrowShowsOnlyWithAKind)
{
    WindowScene scene;
    scene.open();
    CatalogApp kind = downloadable(ledger);
    kind.kind = QStringLiteral("Utility");
    ASSERT_TRUE(scene.showCatalog({ kind, downloadable(tally) }));
    scene.settle();
    EXPECT_TRUE(scene.onCard(ledger, "eyebrow")->isVisible());
    EXPECT_FALSE(scene.onCard(tally, "eyebrow")->isVisible());
}

TEST(CardJob, ADownloadWithoutALengthRunsIndeterminate)
{
    WindowScene scene;
    scene.open();
    // The bar can run indeterminate only if no total is known. The downloader reports none here,
    // and the size in the catalog is reset below.
    scene.downloader.reportAs(bundleOf(tally).toStdString(), 3'000'000, std::nullopt);
    CatalogApp unsized = downloadable(tally);
    unsized.size.reset();
    ASSERT_TRUE(scene.showCatalog({ unsized }));
    ASSERT_TRUE(scene.holdJob(tally, Kind::downloading));
    scene.settle();
    // With no total, the "of" part of the sentence is dropped as well, instead of showing a zero.
    EXPECT_EQ(cardLine(scene, tally), QStringLiteral("Downloading 3 MB"));
    EXPECT_FALSE(scene.onCard(tally, "jobBar")->property("determinate").toBool());
}

// Cancelling ends the job the way a user expects: no failure is recorded, and the card returns to
// the buttons it had before.
TEST(CardJob, CancelStopsTheJob)
{
    WindowScene scene;
    scene.open();
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally) }));
    ASSERT_TRUE(scene.holdJob(tally, Kind::downloading));
    scene.settle();
    // Triggers the button directly rather than by a click, so the test does not depend on where
    // the card lies in the window.
    ASSERT_TRUE(QMetaObject::invokeMethod(scene.onCard(tally, "cancelButton"), "trigger"));
    EXPECT_TRUE(scene.settled());
    EXPECT_FALSE(scene.library->failures().contains(tally));
    scene.settle();
    EXPECT_EQ(visibleButtons(scene, tally), QStringList({ "installButton", "detailsToggle" }));
}

// --- Header, band, notice and the empty list ---------------------------------

TEST(UpdateAllBand, ShowsFromTwoUpdatesAndQueuesEachOnce)
{
    WindowScene scene;
    scene.open();
    scene.installCopy(tally, QStringLiteral("1.0"));
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally) }));
    scene.settle();
    EXPECT_FALSE(scene.find("updateAllBand")->isVisible());
    EXPECT_TRUE(scene.find("headerStatus")->property("text").toString().contains(QStringLiteral("update")));

    // A second app with an older copy brings the count from one to two, which is where the band
    // takes over.
    scene.installCopy(ledger, QStringLiteral("1.0"));
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally), downloadable(ledger) }));
    scene.settle();
    QQuickItem* band = scene.find("updateAllBand");
    QQuickItem* button = scene.find("updateAllButton");
    ASSERT_TRUE(band->isVisible());
    EXPECT_EQ(scene.find("bandText")->property("text").toString(), QStringLiteral("2 updates ready"));
    // The header stops mentioning updates once the band does, so the same news is not given twice.
    EXPECT_FALSE(scene.find("headerStatus")->property("text").toString().contains(QStringLiteral("update")));
    ASSERT_TRUE(button->isVisible());

    // The first download is held at a gate so that neither job can finish while the jobs and the
    // band are examined.
    scene.downloader.holdAt(bundleOf(tally).toStdString(), scene.gate());
    QSignalSpy ended(scene.library.get(), &LibraryModel::jobEnded);
    // Worked out before clicking, because the button is hidden once the updates are queued.
    const QPoint centre = QuickScene::centre(button);
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, centre);
    // The second click lands on the same spot straight away. If it queued the apps again, there
    // would be more than the two jobs expected below.
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, centre);
    scene.settle();
    EXPECT_EQ(scene.library->jobs().size(), 2U);
    EXPECT_TRUE(band->isVisible());
    // Apps being updated still count, so the band keeps its text while they run and only its
    // button goes.
    EXPECT_EQ(scene.find("bandText")->property("text").toString(), QStringLiteral("2 updates ready"));
    EXPECT_FALSE(button->isVisible());
    scene.release();
    EXPECT_TRUE(scene.settled());
    // A second check on the double click: two jobs ended in total, so nothing was queued behind
    // the first pair and run later.
    EXPECT_EQ(ended.size(), 2);
}

// Starts from three updates so that holding one still leaves two, the least the band appears for.
TEST(UpdateAllBand, LeavesAHeldAppOutOfItsCountAndItsJobs)
{
    WindowScene scene;
    scene.open();
    const QString quill = QStringLiteral("quill");
    for (const QString& slug : { tally, ledger, quill })
        scene.installCopy(slug, QStringLiteral("1.0"));
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally), downloadable(ledger), downloadable(quill) }));
    scene.settle();
    ASSERT_EQ(scene.find("bandText")->property("text").toString(), QStringLiteral("3 updates ready"));

    // Holding takes effect on the model at once; settling lets the band and the cards follow.
    scene.library->hold(*scene.library->app(tally));
    scene.settle();

    EXPECT_EQ(scene.find("bandText")->property("text").toString(), QStringLiteral("2 updates ready"));
    // The number in the text and the model's own count have to agree, so both are checked.
    EXPECT_EQ(scene.list->updateCount(), 2);
    EXPECT_EQ(cardLine(scene, tally), QStringLiteral("Held at 1.0, 2.0 is out"));
    EXPECT_EQ(cardLine(scene, ledger), QStringLiteral("1.0 installed, 2.0 is out"));
    EXPECT_TRUE(scene.onCard(tally, "updateButton")->isVisible()) << "it can still be updated alone";

    QSignalSpy ended(scene.library.get(), &LibraryModel::jobEnded);
    ASSERT_TRUE(QMetaObject::invokeMethod(scene.find("updateAllButton"), "trigger"));
    EXPECT_EQ(scene.library->jobs().size(), 2U);
    // A size of two alone would not show which two, so the held app is looked for by name.
    EXPECT_FALSE(scene.library->jobs().contains(tally));
    EXPECT_TRUE(scene.settled());

    // Held, with nothing else to update: the band goes and the header does not say "all up to date".
    for (const QString& slug : { ledger, quill })
        scene.installCopy(slug, QStringLiteral("2.0"));
    // Copies made by installCopy after the catalog was shown are noticed when the installed apps
    // are read again.
    scene.library->refreshInstalled();
    scene.settle();
    EXPECT_FALSE(scene.find("updateAllBand")->isVisible());
    // Tally is still at 1.0 with 2.0 out, so a claim that everything is up to date would be false.
    // The header just counts the copies.
    EXPECT_EQ(scene.find("headerStatus")->property("text").toString(), QStringLiteral("3 installed"));
}

// The same two apps are shown in both orders, which tells apart a tape tied to the first place
// from one tied to an app or set once when a card is made.
TEST(AppList, TheTapeFollowsWhicheverCardIsFirst)
{
    WindowScene scene;
    scene.open();
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally), downloadable(ledger) }));
    scene.settle();
    EXPECT_TRUE(scene.cardTape(tally)->isVisible());
    EXPECT_FALSE(scene.cardTape(ledger)->isVisible());
    ASSERT_TRUE(scene.showCatalog({ downloadable(ledger), downloadable(tally) }));
    scene.settle();
    EXPECT_TRUE(scene.cardTape(ledger)->isVisible());
    EXPECT_FALSE(scene.cardTape(tally)->isVisible());
}

TEST(AppList, TheScrollBarShowsWhileTheListOverflowsAndDraggingItScrolls)
{
    WindowScene scene;
    scene.open();
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally) }));
    scene.settle();
    QQuickItem* scroller = scene.find("scroller");
    QQuickItem* bar = scene.find("scrollBar");
    QQuickItem* handle = scene.find("scrollHandle");
    ASSERT_NE(scroller, nullptr);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(handle, nullptr);
    // The handle exists even when the list fits; it is invisible by its opacity, which is why the
    // test reads that and not whether it is present.
    EXPECT_EQ(handle->opacity(), 0) << "nothing to scroll";

    std::vector<CatalogApp> many;
    // Twelve cards are meant to be more than the window holds; the assertion on contentHeight
    // below confirms it before anything is concluded from the handle.
    for (int index = 0; index < 12; ++index)
        many.push_back(downloadable(QStringLiteral("app%1").arg(index)));
    ASSERT_TRUE(scene.showCatalog(many));
    scene.settle();
    ASSERT_GT(scroller->property("contentHeight").toReal(), scroller->height());
    EXPECT_GT(handle->opacity(), 0);
    EXPECT_GT(handle->width(), 0);
    EXPECT_GT(handle->height(), 0);
    // A handle as tall as its track would say that all of the list is in view, and could not be
    // dragged.
    EXPECT_LT(handle->height(), bar->height());
    // Over the column's right padding, clear of the cards.
    QQuickItem* card = scene.find("card:app0");
    ASSERT_NE(card, nullptr);
    // Compared in scene coordinates, since the bar and the card have different parents.
    EXPECT_GE(bar->mapToScene(QPointF(0, 0)).x(), card->mapToScene(QPointF(card->width(), 0)).x());

    // The handle dragged to the bottom of its track scrolls to the end.
    const QPointF grip = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2));
    // Forty pixels past the end of the track, so the drag overshoots and the handle has to stop at
    // the bottom by itself.
    const QPointF bottom = bar->mapToScene(QPointF(bar->width() / 2, bar->height() + 40));
    QTest::mousePress(scene.window(), Qt::LeftButton, {}, grip.toPoint());
    // Moves in two steps, through the halfway point, because a drag is recognised by movement
    // after the press and then has to go on following the pointer.
    QTest::mouseMove(scene.window(), ((grip + bottom) / 2).toPoint());
    QTest::mouseMove(scene.window(), bottom.toPoint());
    QTest::mouseRelease(scene.window(), Qt::LeftButton, {}, bottom.toPoint());
    // The furthest the list can scroll. A content height of 1500 in a view of 600, for example,
    // would give 900. One pixel of tolerance allows for rounding the pointer's position.
    const qreal end = scroller->property("contentHeight").toReal() - scroller->height();
    EXPECT_NEAR(scroller->property("contentY").toReal(), end, 1);
    // The handle comes to rest two pixels short of the track's lower edge.
    EXPECT_NEAR(handle->mapToScene(QPointF(0, handle->height())).y(),
        bar->mapToScene(QPointF(0, bar->height() - 2)).y(), 1);

    // A press high on the track brings the handle there.
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, bar->mapToScene(QPointF(bar->width() / 2, 3)).toPoint());
    EXPECT_NEAR(scroller->property("contentY").toReal(), 0, 1);
}

// One kind of failed check, with the symbol and the tone its notice should have.
struct NoticeCase {
    const char* name;
    // Makes the source fail from the next check on; the test has by then loaded a list that should
    // survive it.
    std::function<void(FakeCatalogSource&)> fail;
    const char* symbol;
    bool alarm;

    friend void PrintTo(const NoticeCase& row, std::ostream* stream) { *stream << row.name; }
};

class CatalogNotice : public ::testing::TestWithParam<NoticeCase> { };

// The problem is reported beside the last good list, not in place of it, and trying again is
// possible as soon as the failed check is over.
TEST_P(CatalogNotice, SaysTheProblemAboveTheListItKeeps)
{
    WindowScene scene;
    scene.open();
    // Loads a list before the source is made to fail. Without it there would be nothing to keep
    // and the window would show its empty note.
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally) }));
    GetParam().fail(scene.catalog);
    scene.library->check();
    ASSERT_TRUE(deliverUntil([&] { return !scene.library->isChecking(); }));
    scene.settle();
    QQuickItem* notice = scene.find("catalogNotice");
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->property("symbol").toString(), QString::fromLatin1(GetParam().symbol));
    EXPECT_EQ(notice->property("alarm").toBool(), GetParam().alarm);
    EXPECT_EQ(notice->property("text").toString(), scene.list->catalogNotice());
    // The card from the earlier check is still there, though the latest one brought nothing.
    EXPECT_NE(scene.card(tally), nullptr);

    // "Try Again" cannot be pressed while the check it started runs.
    const auto held = scene.gate();
    // Holds the next check open; otherwise it could end before the button's disabled state was
    // looked at.
    scene.catalog.holdAt(held);
    QQuickItem* tryAgain = scene.find("tryAgainCatalog");
    ASSERT_TRUE(tryAgain->isEnabled());
    ASSERT_TRUE(QMetaObject::invokeMethod(tryAgain, "trigger"));
    // Waits for the check to have really begun, as the trigger only asks for it.
    ASSERT_TRUE(deliverUntil([&] { return scene.library->isChecking(); }));
    EXPECT_FALSE(tryAgain->isEnabled());
    // Lets the held check finish, after which the button has to become usable again.
    held->open();
    ASSERT_TRUE(deliverUntil([&] { return !scene.library->isChecking(); }));
    EXPECT_TRUE(tryAgain->isEnabled());
}

// The two rows differ in the type of error: the one for a missing connection gets a calm notice,
// while another exception is treated as an alarm.
INSTANTIATE_TEST_SUITE_P(ByProblem, CatalogNotice,
    ::testing::Values(NoticeCase { "offline",
                          [](FakeCatalogSource& source) { source.fail(URLError(URLError::notConnectedToInternet, "offline")); },
                          "wifi.slash", false },
        NoticeCase { "unreachable",
            [](FakeCatalogSource& source) { source.fail(std::runtime_error("the server answered 500")); },
            "exclamationmark.triangle.fill", true }),
    [](const ::testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.name); });

// An empty window has two meanings, and the note has to tell them apart: the list is still on its
// way, or it came and held nothing.
TEST(EmptyList, SaysItIsGettingTheListWhileCheckingThenThatThereAreNoApps)
{
    WindowScene scene;
    scene.open();
    const auto held = scene.gate();
    // The gate and the answer are both in place before the check starts, so it stops on the way
    // and later delivers an empty catalog.
    scene.catalog.holdAt(held);
    scene.catalog.answer(catalogOf({}));
    scene.library->check();
    ASSERT_TRUE(deliverUntil([&] { return scene.library->isChecking(); }));
    scene.settle();
    QQuickItem* note = scene.find("emptyNote");
    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(note->property("title").toString(), QStringLiteral("Getting the list"));
    // The host is taken from the model, so the test does not have to repeat which site the scene
    // is set up with.
    EXPECT_EQ(note->property("text").toString(),
        QStringLiteral("Asking %1 what's on the shelf.").arg(scene.list->siteHost()));
    held->open();
    ASSERT_TRUE(deliverUntil([&] { return !scene.library->isChecking(); }));
    scene.settle();
    EXPECT_EQ(note->property("title").toString(), QStringLiteral("No apps yet"));
    EXPECT_EQ(note->property("text").toString(), QStringLiteral("The list of apps shows up here once it's loaded."));

    // Ends with a catalog that has an app, to show that the note goes away by itself.
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally) }));
    scene.settle();
    EXPECT_FALSE(note->isVisible());
}

// --- Details and icons -------------------------------------------------------

TEST(Details, ShowTheFirstSixNotesAndMoveToBinOnlyForACopyAndNotDuringAJob)
{
    WindowScene scene;
    scene.open();
    CatalogApp app = downloadable(tally);
    // Nine notes against a limit of six, so the cut is exercised and not merely reached.
    for (int note = 1; note <= 9; ++note)
        app.notes << QStringLiteral("Note %1").arg(note);
    app.tagline = QStringLiteral("Counts things");
    // Only tally gets a copy. Ledger's details are opened as well, to show the same button hidden
    // where there is nothing to move.
    scene.installCopy(tally, QStringLiteral("1.0"));
    ASSERT_TRUE(scene.showCatalog({ app, downloadable(ledger) }));
    ASSERT_TRUE(QMetaObject::invokeMethod(scene.onCard(tally, "detailsToggle"), "trigger"));
    ASSERT_TRUE(QMetaObject::invokeMethod(scene.onCard(ledger, "detailsToggle"), "trigger"));
    scene.settle();

    QQuickItem* details = scene.onCard(tally, "details");
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(WindowScene::findAllIn(details, "note").size(), 6);
    EXPECT_EQ(scene.onCard(tally, "tagline")->property("text").toString(), QStringLiteral("Counts things"));
    // The name spoken for the toggle has changed with the state and includes the app, since
    // several cards have a toggle each.
    EXPECT_EQ(scene.onCard(tally, "detailsToggle")->property("accessibleName").toString(),
        QStringLiteral("Hide details for TALLY"));

    QQuickItem* moveToBin = scene.onCard(tally, "moveToBinButton");
    EXPECT_TRUE(moveToBin->isVisible());
    EXPECT_TRUE(moveToBin->isEnabled());
    EXPECT_FALSE(scene.onCard(ledger, "moveToBinButton")->isVisible());

    ASSERT_TRUE(scene.holdJob(tally, Kind::downloading));
    scene.settle();
    // During a job the button stays in its place but is disabled, unlike for an app without a
    // copy, where it is not shown.
    EXPECT_FALSE(scene.onCard(tally, "moveToBinButton")->isEnabled());
}

// Presses an item as a screen reader does.
bool pressOverAccessibility(QQuickItem* item)
{
    // Returns false when the item is missing, cannot be reached through accessibility, or offers
    // no press action. A button that works with a mouse but not with a screen reader therefore
    // fails the test.
    QAccessibleInterface* reading = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    if (!reading || !reading->actionInterface()
        || !reading->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    reading->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

// Walks one app through an update, a hold, its release and a return to the version before, using
// the accessibility press for the buttons of the details.
TEST(Details, GoBackAndDontUpdateAreOfferedForACopyAndPressedAsAScreenReaderPresses)
{
    WindowScene scene;
    scene.open();
    scene.installCopy(tally, QStringLiteral("1.0"));
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally), downloadable(ledger) }));
    scene.library->setExpanded({ tally, ledger });
    scene.settle();
    // Going back needs an earlier version that was kept, and none is until an update has replaced
    // a copy.
    EXPECT_FALSE(scene.onCard(tally, "goBackButton")->isVisible()) << "nothing kept yet";
    EXPECT_TRUE(scene.onCard(tally, "holdButton")->isVisible());
    EXPECT_FALSE(scene.onCard(ledger, "holdButton")->isVisible()) << "not installed";

    // An update keeps 1.0.
    scene.library->enqueue(*scene.library->app(tally));
    ASSERT_TRUE(scene.settled());
    // The copy on disk is set to 2.0 by hand after the job, then read again, so the library has
    // 2.0 installed and 1.0 put aside.
    scene.installCopy(tally, QStringLiteral("2.0"));
    scene.library->refreshInstalled();
    scene.settle();
    QQuickItem* goBack = scene.onCard(tally, "goBackButton");
    QQuickItem* hold = scene.onCard(tally, "holdButton");
    ASSERT_TRUE(goBack->isVisible());
    EXPECT_EQ(goBack->property("text").toString(), QStringLiteral("Go Back to 1.0"));
    // The spoken name has to contain the version too, not just the text that is drawn.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(goBack)->text(QAccessible::Name), QStringLiteral("Go Back to 1.0"));
    EXPECT_EQ(hold->property("text").toString(), QStringLiteral("Don't Update"));

    ASSERT_TRUE(pressOverAccessibility(hold));
    // The press may be handled after the call returns, so the result is waited for.
    EXPECT_TRUE(deliverUntil([&] { return scene.library->isHeld(*scene.library->app(tally)); }));
    scene.settle();
    EXPECT_EQ(hold->property("text").toString(), QStringLiteral("Allow Updates"));
    // A hold is stored under the app's bundle identifier and not under its slug in the catalog.
    EXPECT_EQ(scene.heldApps.identifiers(), std::set<QString> { bundleOf(tally) });

    ASSERT_TRUE(pressOverAccessibility(hold));
    EXPECT_TRUE(deliverUntil([&] { return !scene.library->isHeld(*scene.library->app(tally)); }));

    // Set up before the press, so that the job is caught in this phase and can be examined.
    scene.holdIn(Kind::installing, tally);
    ASSERT_TRUE(pressOverAccessibility(goBack));
    ASSERT_TRUE(scene.reachesPhase(tally, Kind::installing));
    // Going back runs as a job through the same phases as an install; this flag is what tells it
    // apart, and the card words its line differently.
    EXPECT_TRUE(scene.library->jobs().at(tally).isGoingBack);
    scene.settle();
    EXPECT_FALSE(goBack->isEnabled()) << "not during a job";
    EXPECT_EQ(cardLine(scene, tally), QStringLiteral("Putting the version before back"));
    scene.release();
    EXPECT_TRUE(scene.settled());
    scene.installCopy(tally, QStringLiteral("1.0"));
    scene.library->refreshInstalled();
    scene.settle();
    // The two versions have changed places: 1.0 is installed and 2.0 is the one kept, so the
    // button now leads back to 2.0. The card offers 2.0 as an update at the same time.
    EXPECT_EQ(goBack->property("text").toString(), QStringLiteral("Go Back to 2.0"));
    EXPECT_EQ(cardLine(scene, tally), QStringLiteral("1.0 installed, 2.0 is out"));
}

// The spoken name includes the app and the tooltip does not, so they are separate texts and each
// has to follow the state.
TEST(Details, TheTogglesNameFollowsTheState)
{
    WindowScene scene;
    scene.open();
    ASSERT_TRUE(scene.showCatalog({ downloadable(tally) }));
    scene.settle();
    QQuickItem* toggle = scene.onCard(tally, "detailsToggle");
    EXPECT_EQ(toggle->property("accessibleName").toString(), QStringLiteral("Show details for TALLY"));
    EXPECT_EQ(toggle->property("toolTip").toString(), QStringLiteral("Show Details"));
    ASSERT_TRUE(QMetaObject::invokeMethod(toggle, "trigger"));
    scene.settle();
    EXPECT_EQ(toggle->property("toolTip").toString(), QStringLiteral("Hide Details"));
    // The state is held by the library and not by the button, so the model is checked as well as
    // the tooltip.
    EXPECT_TRUE(scene.library->expanded().contains(tally));
}

// Gives an installed bundle its own icon, as Contents/Resources/AppIcon.png
// named without its extension, as bundles often do.
void writeBundleIcon(const std::filesystem::path& bundle, const QByteArray& png)
{
    std::filesystem::create_directories(bundle / "Contents" / "Resources");
    // The stream is a temporary and closes at the end of the statement, so the icon is complete on
    // disk before the plist mentions it.
    std::ofstream(bundle / "Contents" / "Resources" / "AppIcon.png", std::ios::binary)
        .write(png.constData(), png.size());
    std::ifstream in(bundle / "Contents" / "Info.plist");
    std::string plist((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Puts the new key in front of the first closing tag, which is 7 characters long, and writes
    // the tag back after it. The plist must contain that tag: find() would otherwise give npos,
    // and replace() would throw.
    plist.replace(plist.find("</dict>"), 7, "<key>CFBundleIconFile</key><string>AppIcon</string></dict>");
    std::ofstream(bundle / "Contents" / "Info.plist", std::ios::trunc) << plist;
}

// One flat colour, so a single pixel read from the window tells which picture was drawn.
QByteArray pngOf(QColor colour)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage can write only to a device that is open for writing; on a closed buffer save() fails
    // and the result stays empty.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Goes through the three sources in turn. Tally has a link in the catalog from the start, but
// while no file for it is in the cache the copy's own icon is used.
TEST(AppIcon, PrefersTheCatalogIconThenTheCopysOwnThenTheTile)
{
    WindowScene scene;
    scene.open();
    const QUrl link(QStringLiteral("https://pallwick.example/icons/tally.png"));
    CatalogApp withIcon = downloadable(tally);
    withIcon.icon = link;
    CatalogApp plain = downloadable(ledger);
    // The fixture's names are in capitals, so a lower-case one is needed to show that the tile
    // makes its letter a capital.
    plain.name = QStringLiteral("ledger");

    // The copy's own icon, from its bundle.
    const InstalledApp copy = scene.installCopy(tally, QStringLiteral("2.0"));
    // Red for the copy's icon and blue further down for the catalog's, so that the two cannot be
    // confused in the final picture.
    writeBundleIcon(copy.url, pngOf(Qt::red));
    ASSERT_TRUE(scene.showCatalog({ withIcon, plain }));
    scene.settle();
    EXPECT_TRUE(scene.onCard(tally, "cardIcon")->property("source").toString().startsWith(
        QStringLiteral("image://appicons/installed/")));
    // Read away from the window's thread: shown once it has come.
    EXPECT_TRUE(deliverUntil([&] { return !scene.onCard(tally, "cardIcon")->property("showsTile").toBool(); }));
    // No icon anywhere: the tile with the upper-cased first letter.
    EXPECT_TRUE(scene.onCard(ledger, "cardIcon")->property("showsTile").toBool());
    EXPECT_EQ(scene.onCard(ledger, "iconLetter")->property("text").toString(), QStringLiteral("L"));

    // The catalog icon once it is in the cache.
    std::filesystem::create_directories(scene.icons->directory());
    // Written to the very path the icon cache uses for this link, which stands for a finished
    // download without any network.
    QFile cached(toQString(scene.icons->file(link)));
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
    cached.write(pngOf(Qt::blue));
    cached.close();
    ASSERT_TRUE(scene.showCatalog({ withIcon, plain }));
    // The new file is noticed when the cards work out their icons again, so the catalog and the
    // copies are both gone through once more.
    scene.library->refreshInstalled();
    ASSERT_TRUE(deliverUntil([&] {
        return scene.onCard(tally, "cardIcon")->property("source").toString().startsWith(
            QStringLiteral("image://appicons/catalog/"));
    }));
    scene.settle();
    // The source's address shows which icon was chosen, not that it was drawn, so the last check
    // reads a pixel from the window itself.
    const QImage drawn = scene.window()->grabWindow();
    const QPoint middle = QuickScene::centre(scene.onCard(tally, "cardIcon"));
    EXPECT_EQ(QColor(drawn.pixel(middle)), QColor(Qt::blue));
}

// --- Texts from outside --------------------------------------------------------

struct MarkupCase {
    // Names the place where the text turns up, not just the field it came from: an app's name is
    // tested on its card, in a job, in a failure and in a question.
    const char* name;
    // Puts the markup into the entry.
    std::function<void(CatalogApp&, const QString&)> put;
    // Brings the window to where it shows it.
    std::function<bool(WindowScene&)> reach;
    // The text that shows it.
    std::function<QQuickItem*(WindowScene&)> text;

    friend void PrintTo(const MarkupCase& row, std::ostream* stream) { *stream << row.name; }
};

class OutsideMarkup : public ::testing::TestWithParam<MarkupCase> { };

// Text from the catalog is not the program's own, so markup in it has to appear as plain
// characters. Each place that shows such a text needs its own row, because each text item decides
// for itself how to read it.
TEST_P(OutsideMarkup, ShowsAsWrittenAndFetchesNothing)
{
    // Declared before the scene, so it is still there while the window that might call on it is
    // taken down.
    Beacon beacon;
    WindowScene scene;
    scene.open();
    CatalogApp app = downloadable(tally);
    GetParam().put(app, beacon.markup());
    ASSERT_TRUE(scene.showCatalog({ app }));
    ASSERT_TRUE(GetParam().reach(scene));
    scene.settle();

    QQuickItem* text = GetParam().text(scene);
    // A null item would mean that the row did not reach its text, so it is ruled out before the
    // contents are judged.
    ASSERT_NE(text, nullptr);
    expectShownAsWritten(text, beacon, scene.engine);
}

// Several rows put the markup into the name and differ in where they then look for it.
const auto asName = [](CatalogApp& app, const QString& markup) { app.name = markup; };
// For texts the card shows by itself, with nothing to open or start first.
const auto asIs = [](WindowScene&) { return true; };
// The tagline and the notes are part of the details, which have to be open before their items can
// be found.
const auto expanded = [](WindowScene& s) {
    s.library->setExpanded({ tally });
    return true;
};
// Returns a function instead of the item, because the table is built before any scene exists.
// Keeping the bare pointer is fine: it is given string literals, which last as long as the
// program.
const auto onTheCard = [](const char* name) {
    return [name](WindowScene& s) { return s.onCard(tally, QString::fromLatin1(name)); };
};

// Asks whether to move the app to the Bin while it runs, with the window's own confirmer.
bool askingToMoveToBin(WindowScene& s)
{
    auto alerts = std::make_shared<AlertConfirmer>(s.engine, [&s] { return s.window(); });
    // inTheQuestion() reads the confirmer back from here, and a bare cast is all it has to go by,
    // so nothing else may be stored in `keep` before the question has been read.
    s.keep = alerts;
    s.library->setConfirmer(alerts);
    s.installCopy(tally, QStringLiteral("2.0"));
    s.running.running = true;
    // The catalog is already on show when this runs, so the new copy has to be looked for
    // explicitly.
    s.library->refreshInstalled();
    const auto installed = [&] {
        const CatalogApp* app = s.library->app(tally);
        // The lookup can give null and the copy is noticed some time after the refresh, so both
        // are tested on each round of waiting.
        return app && s.library->state(*app).installed().has_value();
    };
    if (!deliverUntil(installed))
        return false;
    // Reached only once the app is known to be installed. As it is marked as running, the library
    // has to ask before it goes on.
    s.library->uninstall(*s.library->app(tally));
    return deliverUntil([&] { return !alerts->openDialogs().empty(); });
}

const auto inTheQuestion = [](const char* name) {
    return [name](WindowScene& s) -> QQuickItem* {
        // Valid only after askingToMoveToBin(), which is the one place in these tests that stores
        // a confirmer in `keep`. The cast is not checked when it runs.
        const auto alerts = std::static_pointer_cast<AlertConfirmer>(s.keep);
        // The newest dialog. back() needs at least one to be open, which askingToMoveToBin() has
        // waited for.
        QObject* dialog = alerts->openDialogs().back();
        // The dialog's items hang under its own content item, so the search starts there rather
        // than at a card.
        QQuickItem* content = dialog->property("contentItem").value<QQuickItem*>();
        return WindowScene::findIn(content, QString::fromLatin1(name));
    };
};

// One row for each place a text from the catalog can be seen; a new place needs a new row, with
// the item that draws it.
INSTANTIATE_TEST_SUITE_P(CatalogTexts, OutsideMarkup,
    ::testing::Values(MarkupCase { "name", asName, asIs, onTheCard("name") },
        MarkupCase { "kind", [](CatalogApp& app, const QString& markup) { app.kind = markup; }, asIs,
            onTheCard("eyebrow") },
        MarkupCase { "summary", [](CatalogApp& app, const QString& markup) { app.summary = markup; }, asIs,
            onTheCard("summary") },
        MarkupCase { "tagline", [](CatalogApp& app, const QString& markup) { app.tagline = markup; },
            expanded, onTheCard("tagline") },
        MarkupCase { "note", [](CatalogApp& app, const QString& markup) { app.notes = { markup }; }, expanded,
            onTheCard("noteText") },
        MarkupCase { "nameInTheJob", asName,
            [](WindowScene& s) { return s.holdJob(tally, Kind::checking); }, onTheCard("jobText") },
        MarkupCase { "nameInTheFailure", asName,
            [](WindowScene& s) {
                // The refused signature makes the install fail, and the notice about that failure
                // repeats the app's name.
                s.verifier.signature = CodeSignature { QStringLiteral("ZZZZZ99999"), false };
                s.library->enqueue(*s.library->app(tally));
                return s.settled();
            },
            onTheCard("noticeText") },
        MarkupCase { "nameInTheQuestionTitle", asName, askingToMoveToBin, inTheQuestion("questionTitle") },
        MarkupCase {
            "nameInTheQuestionMessage", asName, askingToMoveToBin, inTheQuestion("questionMessage") }),
    [](const ::testing::TestParamInfo<MarkupCase>& info) { return std::string(info.param.name); });

// The open window over a catalog of tally alone, its name holding bidi
// controls that would draw "elppA" as "Apple".
bool showsReversedApple(WindowScene& scene)
{
    // Opens the scene itself, so a test that uses this must not open it first.
    scene.open();
    CatalogApp app = downloadable(tally);
    // U+202E turns the drawing direction to right-to-left and U+202C ends that. Between them
    // "elppA" would be drawn as "Apple", so the name would look like another one than it is.
    app.name = QString::fromUtf8("\u202EelppA\u202C Good");
    return scene.showCatalog({ app });
}

TEST(OutsideText, ANameShowsWithoutItsBidiControlsAndItsTileShowsItsFirstLetter)
{
    WindowScene scene;
    ASSERT_TRUE(showsReversedApple(scene));
    scene.settle();
    // The control characters are gone and the letters stay in the order they were written, so what
    // is drawn is what the catalog really says.
    EXPECT_EQ(scene.onCard(tally, "name")->property("text").toString(), QStringLiteral("elppA Good"));
    EXPECT_TRUE(scene.onCard(tally, "cardIcon")->property("showsTile").toBool());
    // The first character of the raw name is an invisible control. The tile's letter comes from
    // what is left after cleaning, "e", made a capital.
    EXPECT_EQ(scene.onCard(tally, "iconLetter")->property("text").toString(), QStringLiteral("E"));
    EXPECT_EQ(scene.onCard(tally, "installButton")->property("toolTip").toString(),
        QStringLiteral("Download elppA Good and copy it into Applications"));
}

// A name holding an argument marker keeps it: the version goes only where
// the sentence asks for it.
TEST(OutsideText, AnUpdatesToolTipFillsItsTwoArgumentsAtOnce)
{
    WindowScene scene;
    scene.open();
    CatalogApp app = downloadable(tally, QStringLiteral("2.0"));
    // Filling one argument after the other would go wrong here: with the name in place the
    // sentence holds "Tally %1 %2 %2", and the next step would put 2.0 at the name's own %1. The
    // markers survive only if both arguments are filled in one step.
    app.name = QStringLiteral("Tally %1 %2");
    scene.installCopy(tally, QStringLiteral("1.0"));
    ASSERT_TRUE(scene.showCatalog({ app }));
    scene.library->refreshInstalled();
    scene.settle();
    EXPECT_EQ(scene.onCard(tally, "updateButton")->property("toolTip").toString(),
        QStringLiteral("Download Tally %1 %2 2.0 and swap it in"));
}

// The question is worded apart from the card, in a title and a message, so cleaning the name on
// the card does not prove anything about either.
TEST(OutsideText, AQuestionNamesTheAppWithoutItsBidiControls)
{
    WindowScene scene;
    ASSERT_TRUE(showsReversedApple(scene));
    // Needs the catalog that showsReversedApple() has just put on show, since it looks the app up
    // there.
    ASSERT_TRUE(askingToMoveToBin(scene));
    scene.settle();
    EXPECT_EQ(inTheQuestion("questionTitle")(scene)->property("text").toString(),
        QStringLiteral("Move elppA Good to the Bin?"));
    // Only the start is compared, as the part that names the app; the rest of the message may
    // change without failing this test.
    EXPECT_TRUE(inTheQuestion("questionMessage")(scene)->property("text").toString().startsWith(
        QStringLiteral("elppA Good is open, so it quits first.")));
}

} // namespace
