// pallwick-window-shots DIR: the main window in every state a user can meet
// over a library model fed by fakes, then the About window and the updater's
// window on each of its pages, written as DIR/<state>-light.png and
// DIR/<state>-dark.png. Runs headless (QT_QPA_PLATFORM=offscreen). With
// LANGUAGE=en_XA every text is pseudo-translated: longer, accented, bracketed.
//
// pallwick-window-shots --show STATE keeps one state on screen until the
// process is stopped, for looking at it with a screen reader.

#include "WindowScene.h"

#include "base/Translations.h"
#include "catalog/URLError.h"
#include "selfupdate/UpdateError.h"
#include "selfupdate/Updater.h"
#include "ui/components/QmlObjects.h"
#include "ui/components/Theme.h"
#include "ui/window/AboutWindow.h"
#include "ui/window/AlertConfirmer.h"
#include "workspace/LoginItem.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlPropertyMap>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

using namespace pallwick;
using namespace pallwick::test;
using Kind = InstallPhase::Kind;

namespace {

// Starts from the downloadable() fixture and overwrites what a picture shows, so whatever is not
// assigned here keeps the fixture's value. Shots that need another state change the returned copy,
// for example by resetting its download.
CatalogApp entry(const QString& slug, const QString& name, const QString& kind, const QString& summary)
{
    CatalogApp app = downloadable(slug);
    app.name = name;
    app.kind = kind;
    app.summary = summary;
    app.size = 18'400'000;
    app.tagline = QStringLiteral("A ledger that balances itself.");
    app.releasedAt = QStringLiteral("2026-02-20");
    // A low minimum, so that an entry counts as able to run here. The "states" shot raises it to
    // 99.0 on one entry to get the card that asks for a newer system.
    app.minimumMacOS = QStringLiteral("6.1");
    app.page = QUrl(QStringLiteral("https://pallwick.example/apps/") + slug);
    return app;
}

CatalogApp quill()
{
    return entry(QStringLiteral("quill"), QStringLiteral("Quill"), QStringLiteral("Writing"),
        QStringLiteral("A quiet place to write, with versions of every draft kept as you go."));
}
CatalogApp tally()
{
    return entry(QStringLiteral("tally"), QStringLiteral("Tally"), QStringLiteral("Utility"),
        QStringLiteral("Counts anything: cups of tea, pages read, days without a bug."));
}
CatalogApp ledger()
{
    return entry(QStringLiteral("ledger"), QStringLiteral("Ledger"), QStringLiteral("Finance"),
        QStringLiteral("Household accounts that add up, with receipts filed where you can find them."));
}

// One picture to take. The entries of the table below are filled in by position, so a new field
// belongs at the end and needs a default, or the existing rows stop meaning what they say.
struct Shot {
    // Both the stem of the two file names and the word given to --show. Two shots of one name
    // would overwrite each other's pictures, and --show would find just the first.
    const char* name;
    // Brings a freshly opened scene to the state and returns false when it was not reached. In
    // that case `other` is not called and no picture is taken.
    std::function<bool(WindowScene&)> setUp;
    // Another window of the program to picture, made by the shot and kept
    // in the scene; the main window when there is none.
    std::function<QQuickWindow*(WindowScene&)> other = {};
    // With the launcher's updater running: whether it has found an update.
    std::optional<bool> updater = std::nullopt;
};

// The updater's window on one of its pages, as a scheduled check found 1.5.
// A failure's message is worded when the shot is taken, in the language then
// installed.
std::function<QQuickWindow*(WindowScene&)> updaterPage(
    const char* page, QVariantMap more = {}, std::optional<UpdateError::Kind> failure = std::nullopt)
{
    // The captures are copies because the returned function sits in the table long after the
    // arguments are gone. The failure travels as its kind and not as text: the table is built
    // before main() has installed a language.
    return [page, more, failure](WindowScene& s) -> QQuickWindow* {
        updater::setUp(s.engine);
        QVariantMap properties { { QStringLiteral("page"), QString::fromLatin1(page) },
            { QStringLiteral("currentVersion"), QStringLiteral("1.4") },
            { QStringLiteral("newVersion"), QStringLiteral("1.5") },
            { QStringLiteral("notes"),
                QStringLiteral("Pallwick now starts in half the time.\nThe tray's panel follows the desktop's "
                               "dark style.\nUpdates of several apps are queued in the order you chose.") } };
        // Inserting a map replaces the keys both have, so a shot can override the defaults above.
        // "updater-up-to-date" passes currentVersion 1.5, which takes the place of 1.4.
        properties.insert(more);
        if (failure)
            properties.insert(QStringLiteral("message"), UpdateError(*failure).message());
        auto window = std::shared_ptr<QObject>(QmlObjects::create(
            s.engine, QUrl(QStringLiteral("qrc:/qt/qml/Pallwick/Updater/UpdaterWindow.qml")), properties, "updater"));
        // The scene takes ownership here. What is returned below is a bare pointer, valid for as
        // long as the scene keeps this object.
        s.keep = window;
        // Null when nothing was created or when the root object is not a window; the caller then
        // reports the state as not reached.
        auto* shown = qobject_cast<QQuickWindow*>(window.get());
        if (!shown)
            return nullptr;
        // This window has a theme of its own, so it is pointed at the scene's appearance, where
        // main() has set light or dark. That is done before showing, so the first frame already
        // has the right colours.
        Theme::of(shown)->setAppearance(&s.appearance);
        shown->show();
        return shown;
    };
}

// The About window, with the launcher's updater running when `updater` says
// whether it found an update.
std::function<QQuickWindow*(WindowScene&)> aboutWindow(std::optional<bool> updater)
{
    // `updater` has three meanings: nullopt gives the window no updater at all, false one that has
    // found nothing, true one with an update waiting.
    return [updater](WindowScene& s) -> QQuickWindow* {
        const std::filesystem::path plist = s.base.path() / "Info.plist";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before AboutWindow is given its path.
        std::ofstream(plist) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                "<key>CFBundleShortVersionString</key><string>1.4</string></dict></plist>\n";
        // The window goes before the updater it shows.
        struct Kept {
            // Members are destroyed in reverse order. AboutWindow is handed a bare pointer to this
            // map, so the map has to stay declared first.
            std::unique_ptr<QQmlPropertyMap> updates;
            std::unique_ptr<AboutWindow> about;
        };
        auto kept = std::make_shared<Kept>();
        if (updater) {
            kept->updates = std::make_unique<QQmlPropertyMap>();
            kept->updates->insert(QStringLiteral("updateAvailable"), *updater);
        }
        // When `updater` is nullopt the map was never made, and get() passes a null pointer.
        kept->about = std::make_unique<AboutWindow>(s.engine, kept->updates.get(), plist);
        s.keep = kept;
        kept->about->show();
        if (kept->about->window())
            Theme::of(kept->about->window())->setAppearance(&s.appearance);
        return kept->about->window();
    };
}

// The main window at the narrowest it can be made.
bool narrowest(WindowScene& s)
{
    // Null when the scene has no window, which fails the shot instead of crashing it.
    QQuickWindow* window = s.window();
    if (!window)
        return false;
    window->resize(window->minimumWidth(), window->height());
    // Reads the width back, so a resize that did not take effect fails the shot rather than giving
    // a picture at the wrong width.
    return window->width() == window->minimumWidth();
}

// Stops Tally's job in the given phase, with Quill as an idle card beside it. `update` decides
// whether the job replaces a copy or installs a first one, which the card words differently while
// installing.
bool job(WindowScene& scene, Kind kind, bool update = false)
{
    // The old copy has to be there before the catalog is shown, so that the library sees 1.0
    // against the catalog's 2.0 when the job starts.
    if (update)
        scene.installCopy(QStringLiteral("tally"), QStringLiteral("1.0"));
    return scene.showCatalog({ tally(), quill() }) && scene.holdJob(QStringLiteral("tally"), kind);
}

// Tally updated once, from 1.0 to the catalog's 2.0, so 1.0 is kept to go back to.
bool updatedOnce(WindowScene& s, std::vector<CatalogApp> apps)
{
    // `apps` must contain Tally: the lookups below are dereferenced without a check.
    s.installCopy(QStringLiteral("tally"), QStringLiteral("1.0"));
    if (!s.showCatalog(std::move(apps)))
        return false;
    s.library->enqueue(*s.library->app(QStringLiteral("tally")));
    if (!s.settled())
        return false;
    // The copy of the new version is put in place by hand once the job has ended, and the library
    // is then told to look again. Without the refresh it would go on from what it last read.
    s.installCopy(QStringLiteral("tally"), QStringLiteral("2.0"));
    s.library->refreshInstalled();
    // The return value is the point of the whole sequence: true once the library has a version to
    // offer for going back.
    return s.library->previousVersion(*s.library->app(QStringLiteral("tally"))).has_value();
}

// The application menu, with Open at Login on or off over an autostart
// folder of its own.
std::function<bool(WindowScene&)> openApplicationMenu(bool atLogin)
{
    return [atLogin](WindowScene& s) {
        if (!s.showCatalog({ tally(), quill() }))
            return false;
        struct Login {
            // Declared before the item so that it is destroyed after it; the folder is deleted
            // from disk when this object goes.
            QTemporaryDir folder;
            std::unique_ptr<LoginItem> item;
        };
        auto login = std::make_shared<Login>();
        login->item = std::make_unique<LoginItem>(login->folder.path().toStdString(),
            QStringLiteral("com.pallwick.launcher"), "/opt/Pallwick.app/Contents/MacOS/pallwick");
        login->item->setEnabled(atLogin);
        // The window gets a bare QObject pointer, so the item must outlive this function; storing
        // `login` in the scene on the next line sees to that. The cast to QObject* gives the
        // variant a type QML can read properties from.
        s.window()->setProperty("loginItem", QVariant::fromValue<QObject*>(login->item.get()));
        s.keep = login;
        // Called by name, so a renamed or missing openMenu shows up as false and a failed shot,
        // not as a compile error.
        return QMetaObject::invokeMethod(s.find(QStringLiteral("mainMenu")), "openMenu", Q_ARG(int, 0));
    };
}

// Serves two shots. They differ in the updater that show() and main() hand to the scene's
// constructor, not in anything done here.
bool openMoreOptions(WindowScene& s)
{
    if (!s.showCatalog({ tally(), quill() }))
        return false;
    return QMetaObject::invokeMethod(s.find(QStringLiteral("moreOptions")), "trigger");
}

// Built before main() runs, when there is no application object and no language installed. Rows
// therefore hold functions, and anything that needs a window or a translated text is made when the
// row is run. Pictures are written in this order.
const std::vector<Shot> shots = {
    { "states",
        [](WindowScene& s) {
            CatalogApp soon = entry(QStringLiteral("atlas"), QStringLiteral("Atlas"), QStringLiteral("Maps"),
                QStringLiteral("Maps you can draw on."));
            soon.status = CatalogApp::Status::soon;
            // An announced app has nothing to download yet, so the fixture's download is taken
            // away along with the change of status.
            soon.download.reset();
            CatalogApp newer = entry(QStringLiteral("forge"), QStringLiteral("Forge"), QStringLiteral("Developer"),
                QStringLiteral("Builds what you write."));
            newer.minimumMacOS = QStringLiteral("99.0");
            // The empty kind also gives one card without the small line above its name.
            CatalogApp unavailable = entry(QStringLiteral("sextant"), QStringLiteral("Sextant"), {},
                QStringLiteral("Finds its way."));
            unavailable.download.reset();
            // With the catalog at 2.0, Quill is up to date and Tally at 1.0 has an update, while
            // Ledger has no copy. Together with the three entries above, the six cards show six
            // different states.
            s.installCopy(QStringLiteral("quill"), QStringLiteral("2.0"));
            s.installCopy(QStringLiteral("tally"), QStringLiteral("1.0"));
            return s.showCatalog({ ledger(), quill(), tally(), soon, newer, unavailable });
        } },
    { "downloading",
        [](WindowScene& s) {
            // Set before the job starts, as the fake reports this when its download runs. 7.6 of
            // 18.4 MB puts the bar at about 41 percent, and the total agrees with the size in
            // entry().
            s.downloader.reportAs("com.example.tally", 7'600'000, 18'400'000);
            return job(s, Kind::downloading);
        } },
    { "downloading-no-length",
        [](WindowScene& s) {
            s.downloader.reportAs("com.example.tally", 7'600'000, std::nullopt);
            CatalogApp unsized = tally();
            // The downloader gives no total above, and the catalog's size is removed too, so
            // neither source can supply a length to measure progress against.
            unsized.size.reset();
            return s.showCatalog({ unsized, quill() }) && s.holdJob(QStringLiteral("tally"), Kind::downloading);
        } },
    { "waiting",
        [](WindowScene& s) {
            // The order matters: Quill has to be holding the queue in its download before Tally is
            // added, or Tally would have nothing to wait for.
            return s.showCatalog({ quill(), tally() }) && s.holdJob(QStringLiteral("quill"), Kind::downloading)
                && s.holdJob(QStringLiteral("tally"), Kind::waiting);
        } },
    { "opening", [](WindowScene& s) { return job(s, Kind::opening); } },
    { "checking", [](WindowScene& s) { return job(s, Kind::checking); } },
    { "waiting-to-quit", [](WindowScene& s) { return job(s, Kind::waitingToQuit, true); } },
    { "installing", [](WindowScene& s) { return job(s, Kind::installing); } },
    { "installing-update", [](WindowScene& s) { return job(s, Kind::installing, true); } },
    { "failure-try-again",
        [](WindowScene& s) {
            // A signature the check does not accept, so the install runs as far as the check and
            // ends in a failure that can be tried again.
            s.verifier.signature = CodeSignature { QStringLiteral("ZZZZZ99999"), false };
            if (!s.showCatalog({ tally(), quill() }))
                return false;
            s.library->enqueue(*s.library->app(QStringLiteral("tally")));
            return s.settled();
        } },
    { "failure-dismiss-only",
        [](WindowScene& s) {
            // Here it is opening an installed copy that fails. There is no job to repeat, so the
            // card offers Dismiss without Try Again.
            s.workspace.fails = true;
            s.installCopy(QStringLiteral("tally"), QStringLiteral("2.0"));
            if (!s.showCatalog({ tally(), quill() }))
                return false;
            s.library->open(*s.library->app(QStringLiteral("tally")));
            // The failure arrives after open() has returned, so events are delivered until the
            // library has recorded it.
            return deliverUntil([&] { return s.library->failures().contains(QStringLiteral("tally")); });
        } },
    { "details",
        [](WindowScene& s) {
            CatalogApp app = tally();
            // Nine notes where the card shows six, so the picture proves that the list is cut.
            app.notes = { QStringLiteral("Counters can count down as well as up."),
                QStringLiteral("A widget for the desktop's panel shows today's totals."),
                QStringLiteral("Exports to CSV keep the time of every tap."),
                QStringLiteral("Faster start-up with long histories."),
                QStringLiteral("Fixes a crash when renaming a counter."),
                QStringLiteral("Fixes totals after the clocks change."),
                QStringLiteral("A seventh note that is not shown."),
                QStringLiteral("An eighth."), QStringLiteral("A ninth.") };
            s.installCopy(QStringLiteral("tally"), QStringLiteral("2.0"));
            if (!s.showCatalog({ app, quill() }))
                return false;
            s.library->setExpanded({ QStringLiteral("tally") });
            return true;
        } },
    { "states-narrowest",
        [](WindowScene& s) {
            s.installCopy(QStringLiteral("quill"), QStringLiteral("2.0"));
            s.installCopy(QStringLiteral("tally"), QStringLiteral("1.0"));
            // The window is narrowed first, so the cards are laid out at that width from the
            // start.
            return narrowest(s) && s.showCatalog({ ledger(), quill(), tally() });
        } },
    { "failure-narrowest",
        [](WindowScene& s) {
            s.verifier.signature = CodeSignature { QStringLiteral("ZZZZZ99999"), false };
            if (!narrowest(s) || !s.showCatalog({ tally(), quill() }))
                return false;
            s.library->enqueue(*s.library->app(QStringLiteral("tally")));
            return s.settled();
        } },
    { "details-go-back",
        [](WindowScene& s) {
            if (!updatedOnce(s, { tally(), quill() }))
                return false;
            s.library->setExpanded({ QStringLiteral("tally") });
            return true;
        } },
    { "going-back",
        [](WindowScene& s) {
            if (!updatedOnce(s, { tally(), quill() }))
                return false;
            s.library->setExpanded({ QStringLiteral("tally") });
            // The hold is placed before the job is started; set afterwards, the job could already
            // have passed the phase.
            s.holdIn(Kind::installing, QStringLiteral("tally"));
            s.library->goBack(*s.library->app(QStringLiteral("tally")));
            return s.reachesPhase(QStringLiteral("tally"), Kind::installing);
        } },
    { "held",
        [](WindowScene& s) {
            s.installCopy(QStringLiteral("tally"), QStringLiteral("1.0"));
            s.installCopy(QStringLiteral("quill"), QStringLiteral("1.0"));
            s.installCopy(QStringLiteral("ledger"), QStringLiteral("1.0"));
            if (!s.showCatalog({ tally(), quill(), ledger() }))
                return false;
            // Three apps have updates and one is held. That leaves two, just enough for the band
            // that updates all of them to stay in the picture.
            s.library->hold(*s.library->app(QStringLiteral("tally")));
            s.library->setExpanded({ QStringLiteral("tally") });
            return s.library->isHeld(*s.library->app(QStringLiteral("tally")));
        } },
    { "update-all-band",
        [](WindowScene& s) {
            s.installCopy(QStringLiteral("tally"), QStringLiteral("1.0"));
            s.installCopy(QStringLiteral("quill"), QStringLiteral("1.0"));
            s.installCopy(QStringLiteral("ledger"), QStringLiteral("1.0"));
            return s.showCatalog({ tally(), quill(), ledger() });
        } },
    { "notice-offline",
        [](WindowScene& s) {
            if (!s.showCatalog({ tally(), quill() }))
                return false;
            // The list was loaded before the source starts failing, so the notice stands above the
            // cards and not in an empty window. This error type gives the quiet offline notice;
            // the plain runtime_error in the next shot gives the alarming one.
            s.catalog.fail(URLError(URLError::notConnectedToInternet, "offline"));
            s.library->check();
            return deliverUntil([&] { return !s.library->isChecking(); });
        } },
    { "notice-unreachable",
        [](WindowScene& s) {
            if (!s.showCatalog({ tally(), quill() }))
                return false;
            s.catalog.fail(std::runtime_error("the server answered 500"));
            s.library->check();
            return deliverUntil([&] { return !s.library->isChecking(); });
        } },
    { "empty-checking",
        [](WindowScene& s) {
            // No catalog has been shown in this scene, and the check is stopped at a gate, so the
            // window stays empty with the check still running.
            s.catalog.holdAt(s.gate());
            s.library->check();
            return deliverUntil([&] { return s.library->isChecking(); });
        } },
    { "empty", [](WindowScene& s) { return s.showCatalog({}); } },
    { "main-menu", openApplicationMenu(true) },
    { "more-options", openMoreOptions },
    { "keyboard-focus",
        [](WindowScene& s) {
            if (!s.showCatalog({ tally(), quill() }))
                return false;
            QQuickItem* install = s.find(QStringLiteral("installButton"));
            if (!install)
                return false;
            // Focus is given with the reason Tab would give, so that a control which marks
            // keyboard focus alone draws its mark.
            install->forceActiveFocus(Qt::TabFocusReason);
            return install->hasActiveFocus();
        } },
    { "more-options-update-available", openMoreOptions, {}, true },
    { "main-menu-updater", openApplicationMenu(false), {}, false },
    { "confirmation",
        [](WindowScene& s) {
            // The confirmer keeps a reference to the scene, which is sound because the scene owns
            // the confirmer and so outlives it.
            auto alerts = std::make_shared<AlertConfirmer>(s.engine, [&s] { return s.window(); });
            s.keep = alerts;
            s.library->setConfirmer(alerts);
            s.installCopy(QStringLiteral("tally"), QStringLiteral("2.0"));
            // Uninstalling an app that is open has to ask first, and that question is the dialog
            // being pictured.
            s.running.running = true;
            if (!s.showCatalog({ tally(), quill() }))
                return false;
            s.library->uninstall(*s.library->app(QStringLiteral("tally")));
            return deliverUntil([&] { return !alerts->openDialogs().empty(); });
        } },
    { "updater-found", [](WindowScene& s) { return s.showCatalog({ tally(), quill() }); }, updaterPage("found") },
    { "updater-progress", [](WindowScene& s) { return s.showCatalog({ tally(), quill() }); },
        updaterPage("progress", { { QStringLiteral("fraction"), 0.42 } }) },
    { "updater-installing", [](WindowScene& s) { return s.showCatalog({ tally(), quill() }); },
        updaterPage("progress", { { QStringLiteral("phase"), QStringLiteral("installing") } }) },
    { "updater-failed", [](WindowScene& s) { return s.showCatalog({ tally(), quill() }); },
        updaterPage("failed", {}, UpdateError::archiveNotSigned) },
    { "updater-up-to-date", [](WindowScene& s) { return s.showCatalog({ tally(), quill() }); },
        updaterPage("upToDate", { { QStringLiteral("currentVersion"), QStringLiteral("1.5") } }) },
    { "about", [](WindowScene& s) { return s.showCatalog({ tally(), quill() }); }, aboutWindow(std::nullopt) },
    { "about-update-available", [](WindowScene& s) { return s.showCatalog({ tally(), quill() }); },
        aboutWindow(true) },
};

// The updater the shot's window shows, set up in `updater`; none when the
// shot has the updater off.
QObject* withUpdater(const Shot& shot, QQmlPropertyMap& updater)
{
    // Null means that no updater runs, which differs from an updater whose updateAvailable is
    // false: "main-menu-updater" pictures the latter.
    if (!shot.updater)
        return nullptr;
    // The map belongs to the caller and its address is returned, so it has to outlive the scene it
    // is passed to.
    updater.insert(QStringLiteral("updateAvailable"), *shot.updater);
    return &updater;
}

// The window the shot pictures.
QQuickWindow* pictured(const Shot& shot, WindowScene& scene)
{
    // Makes a new window at each call when the shot has its own, replacing the one in the scene's
    // `keep`. Call it once per scene, after setUp has succeeded.
    return shot.other ? shot.other(scene) : scene.window();
}

} // namespace

// Returns 2 for an unknown name, 1 when the state is not reached, and otherwise the event loop's
// own result. Dark style and reduced motion are left at the scene's defaults, unlike in the loop
// of main().
int show(const QString& name)
{
    for (const Shot& shot : shots) {
        if (name != QLatin1String(shot.name))
            continue;
        // Declared before the scene, which holds a pointer to it, so that it is destroyed after
        // it.
        QQmlPropertyMap updater;
        WindowScene scene(withUpdater(shot, updater));
        scene.open();
        if (!shot.setUp(scene) || !pictured(shot, scene)) {
            std::fprintf(stderr, "%s: the state was not reached\n", shot.name);
            return 1;
        }
        scene.settle();
        std::printf("showing %s\n", shot.name);
        // Standard output is buffered when it goes to a pipe, and exec() does not return until the
        // process is told to stop. Without the flush, a script waiting for this line would hang.
        std::fflush(stdout);
        return QCoreApplication::exec();
    }
    std::fprintf(stderr, "no state named %s\n", qPrintable(name));
    return 2;
}

int main(int argc, char** argv)
{
    // Read from argv because the platform has to be chosen before the application object exists.
    const bool showing = argc == 3 && QByteArray(argv[1]) == "--show";
    // A platform set by the caller wins. Showing a state needs a real screen, so there the default
    // is left to Qt.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !showing)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to come before the first window is made. Software rendering lets the pictures be taken
    // on a machine without a graphics card.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    // The user's language as the program picks it; LANGUAGE=en_XA shows the
    // pseudo-translation.
    Translations::install({ QStringLiteral(PALLWICK_TRANSLATIONS_DIR) });
    // Qt has removed the options it handles itself by now, so the count below is of the program's
    // own arguments.
    const QStringList arguments = QCoreApplication::arguments();
    if (showing)
        return show(arguments.at(2));
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: pallwick-window-shots DIR | --show STATE\n");
        return 2;
    }
    const QDir folder(arguments.at(1));
    // Succeeds as well when the folder already exists; pictures of the same name in it are
    // overwritten.
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder.path()));
        return 1;
    }
    // A failed shot is counted and skipped, so one run reports each problem and still writes the
    // other pictures. The exit code is 1 if there was any.
    int failures = 0;
    for (const Shot& shot : shots) {
        for (const bool dark : { false, true }) {
            QQmlPropertyMap updater;
            // A new scene for each style as well as each shot, so copies, jobs and failures from
            // one picture cannot reach the next.
            WindowScene scene(withUpdater(shot, updater));
            scene.appearance.setDark(dark);
            // Keeps a picture from depending on how far an animation had come when it was taken.
            scene.appearance.setReduceMotion(true);
            scene.open();
            // The shot "held" gives held-light.png, then held-dark.png.
            const QString file = folder.filePath(
                QStringLiteral("%1-%2.png").arg(QLatin1String(shot.name), dark ? "dark" : "light"));
            QQuickWindow* window = shot.setUp(scene) ? pictured(shot, scene) : nullptr;
            if (!window) {
                std::fprintf(stderr, "%s: the state was not reached\n", shot.name);
                ++failures;
                continue;
            }
            scene.settle();
            // The pictured window can be another than the scene's main one, so it is settled in
            // its own right before it is grabbed.
            AppListScene::settle(window);
            // A failed grab gives a null image, and saving that returns false, so both kinds of
            // failure are counted here.
            if (!window->grabWindow().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ++failures;
                continue;
            }
            std::printf("%s\n", qPrintable(file));
        }
    }
    return failures == 0 ? 0 : 1;
}
