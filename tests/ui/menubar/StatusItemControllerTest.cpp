/*
 * Drives the tray item and its menu over a real session bus and checks what a tray host would get
 * back. StandInHost has a second connection to the bus and the watcher it can register there,
 * while the fixture holds the library model over fakes and the controller, whose item answers on
 * the default session connection. Both ends run on one thread, so calls are sent asynchronously
 * and events delivered until the reply is in. Item and menu calls need makeController() first,
 * because the service name comes from the controller. Menu ids can go stale when the menu is
 * rebuilt, so tests look them up again after a change.
 */
#include "ui/menubar/StatusItemController.h"

#include "GuiApplication.h"

#include "library/LibraryModel.h"
#include "ui/components/Appearance.h"
#include "ui/components/Palette.h"
#include "ui/menubar/DBusTypes.h"
#include "workspace/LoginItem.h"

#include "support/LibraryFakes.h"
#include "support/QtEvents.h"
#include "support/TemporaryFolder.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace pallwick;
using namespace pallwick::test;
using namespace std::chrono_literals;

namespace {

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// A tray host's watcher as desktops run one: it takes item registrations and
// says that a host is there (without that, toolkits decide there is no tray).
class StandInWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // Each registration is kept in order, duplicates too, so a test that compares the whole list
    // also notices an item that registers twice.
    QStringList registrations;

    QStringList items() const { return registrations; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // Exported to the bus under its C++ name, so the spelling and the capitals are part of the
    // protocol.
    void RegisterStatusNotifierItem(const QString& service)
    {
        registrations.append(service);
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) { }

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();
};

// Counts the item's change signals as the host receives them.
class ItemSignals : public QObject {
    Q_OBJECT

public:
    int newIcon = 0;
    int newToolTip = 0;

public slots:
    // Connected by name through SLOT(), so a renamed slot or a changed signature would fail only
    // at run time, where the tests assert that connect() succeeded.
    void onNewIcon() { ++newIcon; }
    void onNewToolTip() { ++newToolTip; }
};

// The tray host's side of the bus: a connection of its own, so that every
// call goes through the bus daemon and its marshalling, as a desktop's would.
class StandInHost {
public:
    // connectToBus() under a name of its own opens a connection apart from sessionBus(), which the
    // item uses.
    StandInHost()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in-host")))
    {
    }
    ~StandInHost()
    {
        // The watcher's name and object go while the connection is still there, and before the
        // watcher member itself is destroyed. Giving up the connection's name lets the next test's
        // host open a new one.
        stopWatcher();
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-host"));
    }

    bool startWatcher()
    {
        // The object is there before the name is. An item that waits for the name may call as soon
        // as it appears, and would otherwise find no object at that path. False when either step
        // fails.
        return bus.registerObject(
                   QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportAllContents)
            && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    void stopWatcher()
    {
        // The reverse of startWatcher(): the name goes first, so nobody is led to an object that
        // is gone. The destructor also comes here when no watcher was started, and the results are
        // not looked at.
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    // The reply, with events delivered meanwhile so the item can answer.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
        const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // A blocking call would hold up the thread on which the item has to answer, and would end
        // in a timeout.
        QDBusPendingCallWatcher pending(bus.asyncCall(message));
        deliverUntil([&] { return pending.isFinished(); });
        // When the wait gave up before an answer came, this is a message of type InvalidMessage.
        // Callers therefore compare the type with ReplyMessage.
        return pending.reply();
    }
    QVariant property(const QString& service, const QString& name)
    {
        const QDBusMessage reply = call(service, QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            { itemInterface, name });
        // EXPECT and not ASSERT, because the latter can only be used in functions that return
        // void. After an error value(0) yields an empty QVariant, so the caller compares against
        // that instead of reading past the list.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    template <typename T> T structure(const QString& service, const QString& name)
    {
        // A D-Bus structure or array of structures arrives still marshalled, as a QDBusArgument;
        // qdbus_cast unpacks it into T, which needs the matching stream operator.
        return qdbus_cast<T>(property(service, name).value<QDBusArgument>());
    }

    QDBusConnection bus;
    StandInWatcher watcher;
};

// One item of the menu as a host shows it: its label, "(disabled)" after a
// disabled one, "---" for a separator.
std::vector<std::string> shown(const DBusMenuLayout& layout)
{
    std::vector<std::string> lines;
    // Only the top level is listed; children of a child are not visited.
    for (const DBusMenuLayout& child : layout.children) {
        // An ordinary item may come without a "type", which reads as an empty string and so does
        // not count as a separator.
        if (child.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")) {
            lines.push_back("---");
            continue;
        }
        std::string line = child.properties.value(QStringLiteral("label")).toString().toStdString();
        // The menu protocol lets an item leave out a property that has its default value, so a
        // missing "enabled" means enabled.
        if (!child.properties.value(QStringLiteral("enabled"), true).toBool())
            line += " (disabled)";
        lines.push_back(line);
    }
    return lines;
}

// A library model over fakes with three downloadable apps a, b and c at 2.0,
// a stand-in tray host, and the controller under test.
class StatusItemControllerTest : public ::testing::Test, public LibraryParts {
public:
    void SetUp() override
    {
        // Skipping here leaves the test body out, but TearDown() still runs, then with both
        // pointers null.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a session bus (ctest runs this under dbus-run-session)";
        library = std::make_unique<LibraryModel>(dependencies(
            [] { return QDateTime::currentDateTime(); }, [] { return std::make_unique<FakeAlarm>(); }));
        library->setConfirmer(confirmer);
        // The library is sender and context at once, so the connection ends with it.
        QObject::connect(library.get(), &LibraryModel::openEnded, library.get(),
            [this](const QString& slug, LibraryModel::Outcome outcome) {
                // Openings that failed are left out, so a test that finds a slug in the list knows
                // that the opening ended well.
                if (outcome == LibraryModel::Outcome::succeeded)
                    opened.push_back(slug);
            });
        // The answer is laid down before check() asks for it. This first check is also the first
        // catalog fetch, which is why later tests compare with an earlier count or ask for more
        // than 1.
        catalog.answer(catalogOf({ downloadable("a"), downloadable("b"), downloadable("c") }));
        library->check();
        ASSERT_TRUE(deliverUntil([&] { return !library->isChecking(); }));
        // The model must hold all three apps before a test starts, since the steps and menus below
        // count on them.
        ASSERT_EQ(library->apps().size(), 3u);
    }
    void TearDown() override
    {
        // The controller was given a reference to the library, so it has to go first.
        controller.reset();
        library.reset();
    }

    StatusItemController& makeController()
    {
        // Left to each test and not done in SetUp(), so that a test can choose whether the watcher
        // or the item comes first. A second call replaces the earlier controller.
        controller = std::make_unique<StatusItemController>(*library, QDBusConnection::sessionBus(), &panel);
        return *controller;
    }
    // Needs makeController() first: the pointer is null until then.
    QString service() const { return controller->item().serviceName(); }

    void installCopies(std::initializer_list<std::pair<const char*, const char*>> copies)
    {
        // All copies are put in place before the one refresh, so the model sees them as a single
        // change: adding two outdated copies takes the count from 1 to 3 without showing 2.
        for (const auto& [slug, version] : copies)
            installCopy(QString::fromLatin1(slug), QString::fromLatin1(version));
        library->refreshInstalled();
    }

    QDBusMessage itemCall(const QString& method, const QVariantList& arguments)
    {
        return host.call(service(), QStringLiteral("/StatusNotifierItem"), itemInterface, method, arguments);
    }
    QDBusMessage menuCall(const QString& method, const QVariantList& arguments)
    {
        // The path is read from the item's Menu property, as a host does it, so a menu exported
        // elsewhere than the item says would fail here.
        const QString path = host.property(service(), QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        return host.call(service(), path, menuInterface, method, arguments);
    }
    DBusMenuLayout layout()
    {
        // Parent 0 is the root, depth -1 asks for the whole tree, and an empty list of names asks
        // for every property.
        const QDBusMessage reply = menuCall(QStringLiteral("GetLayout"), { 0, -1, QStringList() });
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // The reply is a revision number followed by the layout: an id, a map of properties and
        // the children as variants. The layout is therefore argument 1.
        EXPECT_EQ(reply.signature(), QLatin1String("u(ia{sv}av)"));
        return qdbus_cast<DBusMenuLayout>(reply.arguments().value(1).value<QDBusArgument>());
    }
    // The id of the shown item with this label; 0 when none.
    int idOf(const QString& label)
    {
        // Asks for a new layout on every call, so the id belongs to the menu as it is now. With
        // equal labels the first one wins.
        for (const DBusMenuLayout& child : layout().children) {
            if (child.properties.value(QStringLiteral("label")).toString() == label)
                return child.id;
        }
        // 0 is the root's id in the menu protocol, so it cannot be mistaken for a child.
        return 0;
    }

    // The slugs whose opening ended well.
    std::vector<QString> opened;
    // The light or dark look of the desktop's panel, on which the icon's colours depend. It starts
    // light in these tests and is switched by setDark().
    Appearance panel;
    StandInHost host;
    std::unique_ptr<LibraryModel> library;
    // Declared after the library, so it is also destroyed before it should TearDown() not have
    // reset it.
    std::unique_ptr<StatusItemController> controller;
};

// Registration: a watcher that is there first, and one that starts later.
class Registration : public StatusItemControllerTest, public ::testing::WithParamInterface<bool> { };

TEST_P(Registration, itemRegistersWithTheWatcherUnderItsServiceName)
{
    const bool watcherLater = GetParam();
    if (!watcherLater) {
        // With the name already taken on the bus, the item has to register by itself as it is
        // made.
        ASSERT_TRUE(host.startWatcher());
    }
    makeController();
    ASSERT_FALSE(service().isEmpty());
    EXPECT_TRUE(service().startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));
    if (watcherLater) {
        // A round trip on the item's connection: its first registration has
        // been answered (there was no watcher) before the watcher starts.
        ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.kde.StatusNotifierWatcher")));
        // Lets the failed first attempt be worked off, so the registration seen later can only
        // come from the item noticing the new watcher.
        deliverPending();
        ASSERT_TRUE(host.watcher.registrations.isEmpty());
        ASSERT_TRUE(host.startWatcher());
    }
    ASSERT_TRUE(deliverUntil([&] { return !host.watcher.registrations.isEmpty(); }));
    // The whole list is compared: exactly one registration, under the name the item really owns,
    // since a host uses that name for its calls.
    EXPECT_EQ(host.watcher.registrations, QStringList { service() });

    EXPECT_EQ(host.property(service(), QStringLiteral("Title")).toString(), QStringLiteral("Pallwick"));
    EXPECT_EQ(
        host.property(service(), QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
    EXPECT_EQ(host.property(service(), QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    // False tells the host that a plain click is to call Activate; with true it would prefer to
    // open the menu.
    EXPECT_FALSE(host.property(service(), QStringLiteral("ItemIsMenu")).toBool());
}

// The parameter is watcherLater, so false is the tray that is already running.
INSTANTIATE_TEST_SUITE_P(Tray, Registration, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "watcherStartsLater" : "watcherAlreadyThere"; });

// The colour of the icon's opaque pixels at 22 pixels.
QRgb iconColour(const IconPixmapList& pixmaps)
{
    // An item offers its icon in several sizes; one size is enough to tell the colour.
    for (const IconPixmap& pixmap : pixmaps) {
        if (pixmap.width != 22)
            continue;
        // Four bytes a pixel in the order alpha, red, green, blue. The bound at + 3 keeps an
        // incomplete last pixel from being read.
        for (qsizetype at = 0; at + 3 < pixmap.bytes.size(); at += 4) {
            const auto* pixel = reinterpret_cast<const uchar*>(pixmap.bytes.constData()) + at;
            // Only fully opaque pixels count, because those on a smoothed edge do not carry the
            // plain colour. The first one found decides.
            if (pixel[0] == 0xFF)
                return qRgb(pixel[1], pixel[2], pixel[3]);
        }
    }
    // Has alpha 0, while qRgb() sets alpha to 255, so a missing size or an icon without opaque
    // pixels equals none of the expected colours.
    return 0;
}

TEST_F(StatusItemControllerTest, toolTipFollowsTheUpdateCountAndTheIconOnlyItsPresence)
{
    ASSERT_TRUE(host.startWatcher());
    makeController();
    ItemSignals signalsSeen;
    ASSERT_TRUE(host.bus.connect(service(), QStringLiteral("/StatusNotifierItem"), itemInterface,
        QStringLiteral("NewIcon"), &signalsSeen, SLOT(onNewIcon())));
    ASSERT_TRUE(host.bus.connect(service(), QStringLiteral("/StatusNotifierItem"), itemInterface,
        QStringLiteral("NewToolTip"), &signalsSeen, SLOT(onNewToolTip())));
    // A round trip through the item: whatever it announced while it was made
    // has arrived (or never will) before the counting starts.
    host.property(service(), QStringLiteral("Id"));
    // Signals sent while the item was being set up must not count, as newIcons is compared with
    // exact numbers.
    signalsSeen.newIcon = 0;
    signalsSeen.newToolTip = 0;

    struct Step {
        const char* name;
        std::function<void()> change;
        QString text;
        QRgb colour;
        // Counted from the start of the test and not for the step alone: it stays 1 while updates
        // are waiting and becomes 2 when the last one is gone.
        int newIcons;
    };
    const QRgb idle = Palette::ink.resolve(false).rgb();
    const QRgb waiting = Palette::cautionMenubar.resolve(false).rgb();
    // Each step builds on the one before. The catalog offers 2.0, so copies at 1.0 count: a makes
    // 1, b and c make 3, c at 2.0 leaves 2, and holding b and then a leaves 1 and 0.
    const std::vector<Step> steps {
        { "none", nullptr, QStringLiteral("Pallwick"), idle, 0 },
        { "one",
            [&] {
                installCopies({ { "a", "1.0" } });
            },
            QStringLiteral("Pallwick: 1 update ready"), waiting, 1 },
        { "three",
            [&] {
                installCopies({ { "b", "1.0" }, { "c", "1.0" } });
            },
            QStringLiteral("Pallwick: 3 updates ready"), waiting, 1 },
        { "two",
            [&] {
                installCopies({ { "c", "2.0" } });
            },
            QStringLiteral("Pallwick: 2 updates ready"), waiting, 1 },
        { "oneHeld", [&] { library->hold(*library->app(QStringLiteral("b"))); },
            QStringLiteral("Pallwick: 1 update ready"), waiting, 1 },
        { "bothHeld", [&] { library->hold(*library->app(QStringLiteral("a"))); }, QStringLiteral("Pallwick"),
            idle, 2 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The first step changes nothing and checks the item as it was made, with no signal to
        // wait for.
        if (step.change) {
            const int toolTipsBefore = signalsSeen.newToolTip;
            step.change();
            // The item announces a new icon before the tooltip that goes with it.
            ASSERT_TRUE(deliverUntil([&] { return signalsSeen.newToolTip > toolTipsBefore; }));
        }
        const ToolTip toolTip = host.structure<ToolTip>(service(), QStringLiteral("ToolTip"));
        EXPECT_EQ(toolTip.title, step.text);
        EXPECT_EQ(host.property(service(), QStringLiteral("IconAccessibleDesc")).toString(), step.text);
        // The title stays the program's name whatever the count; only the tooltip and the
        // accessible description carry it.
        EXPECT_EQ(host.property(service(), QStringLiteral("Title")).toString(), QStringLiteral("Pallwick"));
        EXPECT_EQ(
            iconColour(host.structure<IconPixmapList>(service(), QStringLiteral("IconPixmap"))), step.colour);
        // The bus keeps the order of one sender's messages, so once the tooltip's signal is in, an
        // icon signal sent before it has been counted as well.
        EXPECT_EQ(signalsSeen.newIcon, step.newIcons);
    }
}

TEST_F(StatusItemControllerTest, iconFollowsThePanelBetweenLightAndDark)
{
    // No watcher is started: the host can reach the item by its service name without a
    // registration.
    makeController();
    ItemSignals signalsSeen;
    ASSERT_TRUE(host.bus.connect(service(), QStringLiteral("/StatusNotifierItem"), itemInterface,
        QStringLiteral("NewIcon"), &signalsSeen, SLOT(onNewIcon())));
    host.property(service(), QStringLiteral("Id"));
    signalsSeen.newIcon = 0;

    // No update is waiting, so this new icon comes from the panel's change alone.
    panel.setDark(true);
    ASSERT_TRUE(deliverUntil([&] { return signalsSeen.newIcon == 1; }));
    EXPECT_EQ(iconColour(host.structure<IconPixmapList>(service(), QStringLiteral("IconPixmap"))),
        Palette::ink.resolve(true).rgb());
    // The panel is still dark, so the update has to pick the dark variant of the caution colour:
    // the icon depends on both states together.
    installCopies({ { "a", "1.0" } });
    ASSERT_TRUE(deliverUntil([&] { return signalsSeen.newIcon == 2; }));
    EXPECT_EQ(iconColour(host.structure<IconPixmapList>(service(), QStringLiteral("IconPixmap"))),
        Palette::cautionMenubar.resolve(true).rgb());
}

TEST_F(StatusItemControllerTest, activateAsksForThePopoverAtTheClickAndASecondClosesIt)
{
    makeController();
    QSignalSpy requested(controller.get(), &StatusItemController::popoverRequested);
    QSignalSpy closeRequested(controller.get(), &StatusItemController::popoverCloseRequested);
    // The popover as the composition wires it.
    QObject::connect(controller.get(), &StatusItemController::popoverCloseRequested, controller.get(),
        [&] { controller->popoverHidden(false); });
    // The lookups so far, so that only those caused by opening the popover are measured.
    const int lookupsBefore = finder.lookups();

    itemCall(QStringLiteral("Activate"), { 640, 12 });
    // The reply arrives after the item has handled the call, so the signal can be checked without
    // another wait.
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).toPoint(), QPoint(640, 12));
    EXPECT_TRUE(controller->isPopoverShown());
    EXPECT_TRUE(library->isScheduled()) << "the model counts the panel as open";
    EXPECT_GT(finder.lookups(), lookupsBefore) << "opening rescans the installed copies";

    // The same call again: the controller knows that the popover is shown and asks to close it. It
    // counts as closed only once popoverHidden() reports back, which the connection above does at
    // once.
    itemCall(QStringLiteral("Activate"), { 640, 12 });
    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(closeRequested.count(), 1);
    EXPECT_FALSE(controller->isPopoverShown());
    EXPECT_FALSE(library->isScheduled());
}

TEST_F(StatusItemControllerTest, theClickThatTookTheFocusFromThePopoverDoesNotReopenIt)
{
    makeController();
    // Read through a reference by the clock below, so each addition moves the controller's time
    // and the test needs no real waiting.
    std::chrono::milliseconds now = 100s;
    controller->setClock([&] { return now; });
    const std::chrono::milliseconds click(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    QSignalSpy requested(controller.get(), &StatusItemController::popoverRequested);

    // Called on the item directly and not over the bus, since only the time between the calls
    // matters here.
    controller->item().activate(QPoint(10, 10));
    ASSERT_EQ(requested.count(), 1);
    // A press on the tray takes the focus; its release makes the host call.
    controller->popoverHidden(true);
    // Exactly at the limit, which still belongs to the old click. With an interval of 400 ms, a
    // popover hidden at 100000 ignores a call at 100400 and opens again at 100401.
    now += click;
    controller->item().activate(QPoint(10, 10));
    EXPECT_EQ(requested.count(), 1);
    EXPECT_FALSE(controller->isPopoverShown());

    // A new click, begun after the popover closed.
    now += 1ms;
    controller->item().activate(QPoint(10, 10));
    EXPECT_EQ(requested.count(), 2);
    EXPECT_TRUE(controller->isPopoverShown());
}

struct MenuCase {
    std::string name;
    // Slug and version of each installed copy, in the order of installing, which need not be the
    // catalog's.
    std::vector<std::pair<const char*, const char*>> copies;
    std::vector<std::string> items; // "status" stands for the model's status line
};

void PrintTo(const MenuCase& c, std::ostream* out)
{
    *out << c.name;
}

class QuickMenu : public StatusItemControllerTest, public ::testing::WithParamInterface<MenuCase> { };

TEST_P(QuickMenu, listsTheInstalledAppsInCatalogOrderBetweenTheStatusAndTheProgramsItems)
{
    // Made before any copy is installed, so the menu has to take in what the library learned
    // afterwards.
    makeController();
    for (const auto& [slug, version] : GetParam().copies)
        installCopy(QString::fromLatin1(slug), QString::fromLatin1(version));
    library->refreshInstalled();

    // A right click: the host asks for the menu, then for its layout.
    ASSERT_EQ(itemCall(QStringLiteral("ContextMenu"), { 5, 5 }).type(), QDBusMessage::ReplyMessage);
    std::vector<std::string> expected = GetParam().items;
    // Replaces the "status" placeholder, so every row has to begin with one. The line is taken
    // from the model because its wording belongs there; it is shown disabled, as it is only
    // information.
    expected.front() = library->statusLine(true).toStdString() + " (disabled)";
    EXPECT_EQ(shown(layout()), expected);
}

// Without installed apps their section goes together with its separator, so no two separators
// meet. The second row installs c before a and still expects "Open A" first; an app with an update
// is listed like the others.
INSTANTIATE_TEST_SUITE_P(Tray, QuickMenu,
    ::testing::Values(MenuCase { "noInstalledApps", {},
                          { "status", "---", "Open Pallwick", "Check for Updates", "---", "Quit Pallwick" } },
        MenuCase { "twoInstalledOneWithAnUpdate", { { "c", "2.0" }, { "a", "1.0" } },
            { "status", "---", "Open A", "Open C", "---", "Open Pallwick", "Check for Updates", "---",
                "Quit Pallwick" } }),
    [](const auto& info) { return info.param.name; });

// A name's bidirectional controls would turn the whole item around.
TEST_F(StatusItemControllerTest, anAppsItemShowsItsNameWithoutBidiControls)
{
    CatalogApp reversed = downloadable("a");
    // U+202E reverses the text after it and U+202C ends that. Both are dropped and the letters
    // stay in their stored order, so the item must read "Open elppa Good".
    reversed.name = QString::fromUtf8("\u202Eelppa\u202C Good");
    catalog.answer(catalogOf({ reversed }));
    // A second check replaces the catalog that SetUp() loaded, and the new name is in the model
    // only when it has ended.
    library->check();
    ASSERT_TRUE(deliverUntil([&] { return !library->isChecking(); }));
    makeController();
    installCopies({ { "a", "2.0" } });

    ASSERT_EQ(itemCall(QStringLiteral("ContextMenu"), { 5, 5 }).type(), QDBusMessage::ReplyMessage);
    const std::vector<std::string> items = shown(layout());
    EXPECT_NE(std::find(items.begin(), items.end(), "Open elppa Good"), items.end()) << ::testing::PrintToString(items);
}

TEST_F(StatusItemControllerTest, menuIsBuiltAfreshWhenTheHostIsAboutToShowIt)
{
    makeController();
    // Also makes the item hand out a layout without the app, which gives AboutToShow something
    // older to differ from.
    ASSERT_EQ(idOf(QStringLiteral("Open B")), 0);
    installCopies({ { "b", "2.0" } });

    const QDBusMessage reply = menuCall(QStringLiteral("AboutToShow"), { 0 });
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // True tells the host to fetch the layout again; a false here would leave it showing the menu
    // without "Open B".
    EXPECT_TRUE(reply.arguments().value(0).toBool()) << "the layout changed";
    EXPECT_NE(idOf(QStringLiteral("Open B")), 0);
    EXPECT_FALSE(menuCall(QStringLiteral("AboutToShow"), { 0 }).arguments().value(0).toBool())
        << "nothing changed since";
}

TEST_F(StatusItemControllerTest, clickOnAnItemOfAnOlderLayoutDoesNothing)
{
    makeController();
    QSignalSpy quit(controller.get(), &StatusItemController::quitRequested);
    QSignalSpy mainWindow(controller.get(), &StatusItemController::mainWindowRequested);
    // Taken from the menu without apps, where Quit is the sixth entry. Once "Open A" and its
    // separator are added, the sixth is "Check for Updates", so ids that were mere positions would
    // start a check.
    const int oldQuit = idOf(QStringLiteral("Quit Pallwick"));
    ASSERT_NE(oldQuit, 0);
    // An app is found while the host still shows the older menu.
    installCopies({ { "a", "2.0" } });
    // Has the menu rebuilt, which makes the id above one of an older layout.
    ASSERT_TRUE(menuCall(QStringLiteral("AboutToShow"), { 0 }).arguments().value(0).toBool());

    // The rest of an Event call after the id: the kind of event, its data as a variant, here an
    // empty string, and a time stamp.
    const QVariantList click { QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u };
    ASSERT_EQ(menuCall(QStringLiteral("Event"), QVariantList { oldQuit } + click).type(),
        QDBusMessage::ReplyMessage);
    // Gives an action that was put off to the event loop the chance to show itself before the
    // counts are read.
    deliverPending();
    // Neither that item nor the one that now stands in its place.
    EXPECT_EQ(quit.count(), 0);
    EXPECT_EQ(mainWindow.count(), 0);
    // This is what a click on the entry now in sixth place would have set off.
    EXPECT_FALSE(library->isChecking());

    // The same click with an id from the current layout works, so the silence above was due to the
    // old id and not to the form of the call.
    menuCall(QStringLiteral("Event"), QVariantList { idOf(QStringLiteral("Quit Pallwick")) } + click);
    EXPECT_TRUE(deliverUntil([&] { return quit.count() == 1; }));
}

TEST_F(StatusItemControllerTest, menuAnswersTheProtocolsOtherCallsInItsOwnTypes)
{
    makeController();
    const int quit = idOf(QStringLiteral("Quit Pallwick"));
    ASSERT_NE(quit, 0);

    // An empty list of names asks for all properties of the items given.
    const QDBusMessage group = menuCall(
        QStringLiteral("GetGroupProperties"), { QVariant::fromValue(QList<int> { quit }), QStringList() });
    // The signature is checked before unpacking: an error reply has another one, and its message
    // is then printed.
    ASSERT_EQ(group.signature(), QLatin1String("a(ia{sv})")) << group.errorMessage().toStdString();
    const auto items = qdbus_cast<QList<DBusMenuItem>>(group.arguments().value(0).value<QDBusArgument>());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.front().id, quit);
    EXPECT_EQ(
        items.front().properties.value(QStringLiteral("label")).toString(), QStringLiteral("Quit Pallwick"));

    const QDBusMessage label = menuCall(QStringLiteral("GetProperty"), { quit, QStringLiteral("label") });
    ASSERT_EQ(label.signature(), QLatin1String("v")) << label.errorMessage().toStdString();
    EXPECT_EQ(label.arguments().value(0).value<QDBusVariant>().variant().toString(),
        QStringLiteral("Quit Pallwick"));

    // One known item that is not clicked, and an id that no item has.
    DBusMenuEventList events { { quit, QStringLiteral("hovered"), QString(), 0 },
        { 999, QStringLiteral("clicked"), QString(), 0 } };
    const QDBusMessage unknown = menuCall(QStringLiteral("EventGroup"), { QVariant::fromValue(events) });
    ASSERT_EQ(unknown.signature(), QLatin1String("ai")) << unknown.errorMessage().toStdString();
    // The answer lists the ids that were not found. The hovered item is known and so is missing
    // from the list, although hovering sets off nothing.
    EXPECT_EQ(qdbus_cast<QList<int>>(unknown.arguments().value(0)), QList<int> { 999 });

    const QDBusMessage shows
        = menuCall(QStringLiteral("AboutToShowGroup"), { QVariant::fromValue(QList<int> { 0, 999 }) });
    ASSERT_EQ(shows.signature(), QLatin1String("aiai")) << shows.errorMessage().toStdString();
    // The first list holds the items that need an update, the second the unknown ids. The root, 0,
    // is always known, so only 999 is expected.
    EXPECT_EQ(qdbus_cast<QList<int>>(shows.arguments().value(1)), QList<int> { 999 });

    const QString path = host.property(service(), QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    const QDBusMessage version = host.call(service(), path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"), { menuInterface, QStringLiteral("Version") });
    // The version of the menu protocol, which hosts read as an unsigned number.
    EXPECT_EQ(version.arguments().value(0).value<QDBusVariant>().variant().toUInt(), 3u);
}

// "Open at Login" shows what the autostart folder holds each time the host
// shows the menu, and a click turns it over.
TEST_F(StatusItemControllerTest, openAtLoginShowsTheAutostartEntryAndAClickTurnsItOver)
{
    TemporaryFolder folder;
    LoginItem login(folder / "autostart", QStringLiteral("com.pallwick.launcher"), "/opt/Pallwick.app/Contents/MacOS/pallwick");
    // The entry exists only with a login item set; the menus in QuickMenu, made without one, do
    // not have it.
    makeController().setLoginItem(&login);
    // Announces the menu first, so that the folder is read again, and then looks for the entry. No
    // entry gives nullopt, which differs from 0, the unchecked state.
    const auto state = [&]() -> std::optional<int> {
        EXPECT_EQ(menuCall(QStringLiteral("AboutToShow"), { 0 }).type(), QDBusMessage::ReplyMessage);
        for (const DBusMenuLayout& child : layout().children) {
            if (child.properties.value(QStringLiteral("label")).toString() != QLatin1String("Open at Login"))
                continue;
            EXPECT_EQ(child.properties.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("checkmark"));
            return child.properties.value(QStringLiteral("toggle-state")).toInt();
        }
        return std::nullopt;
    };
    // Looks up the id at each click, as the layout may have been rebuilt since the last one. The
    // ASSERT in here ends only the lambda; the waits after each click catch a failure.
    const auto click = [&] {
        const QDBusMessage reply = menuCall(QStringLiteral("Event"),
            { idOf(QStringLiteral("Open at Login")), QStringLiteral("clicked"),
                QVariant::fromValue(QDBusVariant(QString())), 0u });
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    };
    // Nothing has been written to the autostart folder yet, so the entry starts unchecked.
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(shown(layout()), (std::vector<std::string> { library->statusLine(true).toStdString() + " (disabled)", "---",
                                   "Open Pallwick", "Check for Updates", "---", "Open at Login", "---",
                                   "Quit Pallwick" }));

    click();
    ASSERT_TRUE(deliverUntil([&] { return login.isEnabled(); }));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(login.file().string())));
    EXPECT_EQ(state(), 1);

    // Another tool turned it off: the menu says so, and a click turns it on again.
    QFile entry(QString::fromStdString(login.file().string()));
    // In a desktop entry Hidden=true means as much as no file at all. The file stays, so a check
    // for its existence alone would still show a tick.
    ASSERT_TRUE(entry.open(QIODevice::Append));
    entry.write("Hidden=true\n");
    entry.close();
    EXPECT_EQ(state(), 0);
    // The file is there but off, so the click has to make it count again and not merely create
    // one.
    click();
    ASSERT_TRUE(deliverUntil([&] { return login.isEnabled(); }));
    EXPECT_EQ(state(), 1);

    click();
    ASSERT_TRUE(deliverUntil([&] { return !login.isEnabled(); }));
    // Turning it off through the menu removes the file instead of marking it hidden.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(login.file().string())));
    EXPECT_EQ(state(), 0);
}

struct ClickCase {
    std::string name;
    QString label;
    // What the click must have done.
    std::function<bool(StatusItemControllerTest&, const QSignalSpy& main, const QSignalSpy& quit)> done;
};

void PrintTo(const ClickCase& c, std::ostream* out)
{
    *out << c.name;
}

class MenuClick : public StatusItemControllerTest, public ::testing::WithParamInterface<ClickCase> { };

TEST_P(MenuClick, clickedItemDoesItsAction)
{
    makeController();
    installCopies({ { "a", "2.0" } });
    QSignalSpy main(controller.get(), &StatusItemController::mainWindowRequested);
    QSignalSpy quit(controller.get(), &StatusItemController::quitRequested);
    // SetUp() has already fetched once; only fetches after this point belong to the click.
    const int fetchesBefore = catalog.fetches();

    // As hosts do before they show the menu.
    ASSERT_EQ(menuCall(QStringLiteral("AboutToShow"), { 0 }).type(), QDBusMessage::ReplyMessage);
    // Looked up after AboutToShow, since a rebuild there would make an earlier id stale.
    const int id = idOf(GetParam().label);
    ASSERT_NE(id, 0);
    const QDBusMessage reply = menuCall(QStringLiteral("Event"),
        { id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u });
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(deliverUntil([&] { return GetParam().done(*this, main, quit); }));
    // Nothing else happened.
    EXPECT_EQ(main.count() + quit.count() + (catalog.fetches() - fetchesBefore) + int(opened.size()), 1);
}

INSTANTIATE_TEST_SUITE_P(Tray, MenuClick,
    ::testing::Values(ClickCase { "openApp", QStringLiteral("Open A"),
                          [](StatusItemControllerTest& t, const QSignalSpy&, const QSignalSpy&) {
                              // The label is made from the app's name, while the opening is
                              // reported under its slug.
                              return t.opened == std::vector { QStringLiteral("a") };
                          } },
        ClickCase { "openPallwick", QStringLiteral("Open Pallwick"),
            [](StatusItemControllerTest&, const QSignalSpy& main, const QSignalSpy&) {
                return main.count() == 1;
            } },
        ClickCase { "checkForUpdates", QStringLiteral("Check for Updates"),
            [](StatusItemControllerTest& t, const QSignalSpy&, const QSignalSpy&) {
                // More than 1 because SetUp() made the first fetch. Waiting for the check to end
                // as well keeps the model from being torn down in the middle of it.
                return !t.library->isChecking() && t.catalog.fetches() > 1;
            } },
        ClickCase { "quitPallwick", QStringLiteral("Quit Pallwick"),
            [](StatusItemControllerTest&, const QSignalSpy&, const QSignalSpy& quit) {
                return quit.count() == 1;
            } }),
    [](const auto& info) { return info.param.name; });

} // namespace

#include "StatusItemControllerTest.moc"
