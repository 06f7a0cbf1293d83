// The window program as real processes. One running copy per user: a second
// copy wakes the first and exits without writing anything, and a copy killed
// outright never blocks the next start; over the session bus and, with none,
// over the socket in the runtime folder. SIGTERM quits as Quit does.

#include "support/TemporaryFolder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace pallwick::test;

namespace {

struct Transport {
    const char* name;
    bool bus;

    friend void PrintTo(const Transport& row, std::ostream* stream) { *stream << row.name; }
};

// Every file and folder below `folder`, as relative paths.
QStringList contentsOf(const QString& folder)
{
    QStringList found;
    QDirIterator walk(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (walk.hasNext())
        found << QDir(folder).relativeFilePath(walk.next());
    found.sort();
    return found;
}

class SingleInstance : public ::testing::TestWithParam<Transport> {
public:
    SingleInstance()
    {
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~SingleInstance() override
    {
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QString runtime() const { return QString::fromStdString((folder / "runtime").string()); }

    // A copy of the program with its own home, in the shared runtime folder.
    QProcess& start(const QString& home, const QHash<QString, QString>& extra = {}, const QStringList& arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        environment.insert("XDG_CACHE_HOME", home + "/.cache");
        environment.insert("XDG_DATA_HOME", home + "/.local/share");
        environment.insert("XDG_RUNTIME_DIR", runtime());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("PALLWICK_LOG", "stderr");
        // Nothing listens there: no network.
        environment.insert("PALLWICK_CATALOG", "http://127.0.0.1:9/catalog.json");
        if (!GetParam().bus)
            environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        for (auto entry = extra.begin(); entry != extra.end(); ++entry)
            environment.insert(entry.key(), entry.value());
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QStringLiteral(PALLWICK_PROGRAM), arguments);
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // Waits until the copy has said it showed its window `count` times.
    static bool showsWindow(QProcess& process, int count, QByteArray& log)
    {
        QElapsedTimer waited;
        waited.start();
        while (log.count("The main window is shown") < count) {
            if (waited.elapsed() > 30'000 || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(200);
            log += process.readAllStandardError();
        }
        return true;
    }

    TemporaryFolder folder;

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_P(SingleInstance, ASecondCopyWakesTheFirstAndLeavesNothingBehind)
{
    const QString firstHome = QString::fromStdString((folder / "first").string());
    const QString secondHome = QString::fromStdString((folder / "second").string());
    QDir().mkpath(secondHome);
    QProcess& first = start(firstHome);
    QByteArray firstLog;
    ASSERT_TRUE(showsWindow(first, 1, firstLog)) << firstLog.toStdString();
    const QStringList runtimeBefore = contentsOf(runtime());

    QElapsedTimer timer;
    timer.start();
    QProcess& second = start(secondHome);
    ASSERT_TRUE(second.waitForFinished(30'000));
    std::printf("the second copy ran for %lld ms\n", static_cast<long long>(timer.elapsed()));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(contentsOf(secondHome), QStringList());
    EXPECT_EQ(contentsOf(runtime()), runtimeBefore);

    EXPECT_TRUE(showsWindow(first, 2, firstLog)) << firstLog.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

// A copy started by an update tells the copy that started it, through the
// socket it was handed, once it has drawn its window: then the old copy goes.
TEST_P(SingleInstance, AnUpdatedCopyAnswersTheCopyThatStartedItOnceItHasDrawn)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const QString home = QString::fromStdString((folder / "home").string());
    QProcess& updated = start(home, { { QStringLiteral("PALLWICK_UPDATE_HANDSHAKE_FD"), QString::number(ends[1]) } });
    ::close(ends[1]);
    QByteArray log;
    ASSERT_TRUE(showsWindow(updated, 1, log)) << log.toStdString();
    pollfd answer { ends[0], POLLIN, 0 };
    ASSERT_EQ(::poll(&answer, 1, 30'000), 1) << "no answer";
    char byte = 0;
    EXPECT_EQ(::read(ends[0], &byte, 1), 1);
    EXPECT_EQ(::read(ends[0], &byte, 1), 0) << "one answer, then the socket is closed";
    EXPECT_EQ(updated.state(), QProcess::Running);
    ::close(ends[0]);
}

TEST_P(SingleInstance, ACopyKilledOutrightDoesNotBlockTheNext)
{
    const QString home = QString::fromStdString((folder / "home").string());
    QProcess& first = start(home);
    QByteArray log;
    ASSERT_TRUE(showsWindow(first, 1, log)) << log.toStdString();
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10'000));

    QProcess& next = start(home);
    QByteArray nextLog;
    EXPECT_TRUE(showsWindow(next, 1, nextLog)) << nextLog.toStdString();
    EXPECT_EQ(next.state(), QProcess::Running) << "it took itself for a second copy";
}

TEST_P(SingleInstance, TerminationQuitsInOrderKeepingTheWindowsFrame)
{
    const QString home = QString::fromStdString((folder / "home").string());
    QProcess& copy = start(home);
    QByteArray log;
    ASSERT_TRUE(showsWindow(copy, 1, log)) << log.toStdString();
    copy.terminate();
    ASSERT_TRUE(copy.waitForFinished(30'000));
    EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy.exitCode(), 0);
    // The frame is written as the window goes: the run ended through the quit, not the signal.
    QFile settings(home + "/.config/Pallwick/Pallwick.conf");
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("[PallwickMain]"));
}

// A token only as long as tokens are, from either kind of later copy: a
// longer one would ride into every process the program starts.
TEST_P(SingleInstance, ALaterCopysTokenReachesTheFirstAndAnOversizedOneIsRefused)
{
    const QString home = QString::fromStdString((folder / "home").string());
    QProcess& first = start(home);
    QByteArray log;
    ASSERT_TRUE(showsWindow(first, 1, log)) << log.toStdString();

    QProcess& second = start(home, { { QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-of-20-letters") } });
    ASSERT_TRUE(second.waitForFinished(30'000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(showsWindow(first, 2, log)) << log.toStdString();
    EXPECT_TRUE(log.contains("with a token of 19 characters")) << log.toStdString();

    const QString oversized(140'000, QLatin1Char('x'));
    if (GetParam().bus) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.pallwick.launcher"),
            QStringLiteral("/com/pallwick/launcher"), QStringLiteral("org.freedesktop.Application"),
            QStringLiteral("Activate"));
        call << QVariantMap { { QStringLiteral("activation-token"), oversized } };
        EXPECT_EQ(QDBusConnection::sessionBus().call(call, QDBus::Block, 10'000).type(), QDBusMessage::ReplyMessage);
    } else {
        QLocalSocket socket;
        socket.connectToServer(runtime() + QStringLiteral("/com.pallwick.launcher.socket"));
        ASSERT_TRUE(socket.waitForConnected(10'000));
        socket.write(oversized.toUtf8() + '\n');
        socket.waitForBytesWritten(10'000);
        EXPECT_TRUE(socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(10'000))
            << "a line that long is dropped with its connection";
        // Connections that say nothing are dropped too, and never shut out a copy.
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int count = 0; count < 20; ++count) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(runtime() + QStringLiteral("/com.pallwick.launcher.socket"));
            EXPECT_TRUE(idle.back()->waitForConnected(10'000));
        }
        for (auto& connection : idle) {
            EXPECT_TRUE(connection->state() == QLocalSocket::UnconnectedState
                || connection->waitForDisconnected(10'000))
                << "an idle connection is held";
        }
    }
    // A copy with a usable token still gets through afterwards.
    QProcess& third = start(home, { { QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("short") } });
    ASSERT_TRUE(third.waitForFinished(30'000));
    ASSERT_TRUE(showsWindow(first, GetParam().bus ? 4 : 3, log)) << log.toStdString();
    EXPECT_FALSE(log.contains("with a token of 140000")) << "the oversized token was taken";
    EXPECT_TRUE(log.contains("with a token of 5 characters"));
}

// The startup id of the X11 desktop protocol, which Qt's X11 platform takes
// out of the environment as the application object starts.
TEST_P(SingleInstance, AnX11StartupIdIsPassedOnToTheFirstCopy)
{
    const QString home = QString::fromStdString((folder / "home").string());
    QProcess& first = start(home);
    QByteArray log;
    ASSERT_TRUE(showsWindow(first, 1, log)) << log.toStdString();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_RUNTIME_DIR", runtime());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DESKTOP_STARTUP_ID", "launcher-1234-x_TIME42");
    environment.remove("XDG_ACTIVATION_TOKEN");
    if (!GetParam().bus)
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    QProcess second;
    second.setProcessEnvironment(environment);
    // A server number of its own: two `xvfb-run -a` at once, from tests
    // running beside this one, can otherwise pick the same display.
    const QString serverNumber = QString::number(300 + QRandomGenerator::global()->bounded(600));
    second.start(QStringLiteral("xvfb-run"),
        { QStringLiteral("-a"), QStringLiteral("-n"), serverNumber, QStringLiteral(PALLWICK_PROGRAM) });
    ASSERT_TRUE(second.waitForFinished(60'000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(showsWindow(first, 2, log)) << log.toStdString();
    EXPECT_TRUE(log.contains("with a token of 22 characters")) << log.toStdString();
}

// Started by the autostart entry, with its flag: no window, the item in the
// tray; a second copy started the same way leaves the first as it is.
TEST_P(SingleInstance, AStartAtLoginShowsNoWindowAndSitsInTheTray)
{
    if (!GetParam().bus)
        GTEST_SKIP() << "the tray is reached over the session bus";
    QDBusConnection tray = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray"));
    ASSERT_TRUE(tray.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    const QString home = QString::fromStdString((folder / "home").string());
    QProcess& first = start(home, {}, { QStringLiteral("--login") });
    QByteArray log;
    const auto itemShown = [] {
        return QDBusConnection::sessionBus().interface()->registeredServiceNames().value().filter(
            QStringLiteral("org.kde.StatusNotifierItem-")).size() == 1;
    };
    QElapsedTimer waited;
    waited.start();
    while (!itemShown() && waited.elapsed() < 30'000 && first.state() != QProcess::NotRunning) {
        first.waitForReadyRead(200);
        log += first.readAllStandardError();
    }
    ASSERT_TRUE(itemShown()) << log.toStdString();
    EXPECT_TRUE(log.contains("Started at login")) << log.toStdString();

    QProcess& second = start(home, {}, { QStringLiteral("--login") });
    ASSERT_TRUE(second.waitForFinished(30'000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    first.waitForReadyRead(1000);
    log += first.readAllStandardError();
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_FALSE(log.contains("The main window is shown")) << log.toStdString();
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(30'000));
    QDBusConnection::disconnectFromBus(QStringLiteral("tray"));
}

INSTANTIATE_TEST_SUITE_P(Transports, SingleInstance,
    ::testing::Values(Transport { "sessionBus", true }, Transport { "socket", false }),
    [](const ::testing::TestParamInfo<Transport>& info) { return std::string(info.param.name); });

// Without a session bus the socket and its lock go only into a folder no one
// else can enter. One that another user made, with their own listening
// socket and a lock naming a live process, is passed by.
TEST(SingleInstanceFolder, ARuntimeFolderOthersCanEnterIsPassedBy)
{
    TemporaryFolder folder;
    const QString shared = QString::fromStdString((folder / "shared").string());
    const QString home = QString::fromStdString((folder / "home").string());
    QDir().mkpath(shared);
    QFile::setPermissions(shared, QFileDevice::Permissions(0x7777));
    QLocalServer planted;
    planted.setSocketOptions(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(planted.listen(shared + QStringLiteral("/com.pallwick.launcher.socket")));
    QFile lock(shared + QStringLiteral("/com.pallwick.launcher.socket.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("1\npallwick\nanother-host\n");
    lock.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("XDG_RUNTIME_DIR", shared);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("PALLWICK_LOG", "stderr");
    environment.insert("PALLWICK_CATALOG", "http://127.0.0.1:9/catalog.json");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const auto startCopy = [&](QProcess& process) {
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(PALLWICK_PROGRAM), {});
    };
    QProcess first;
    startCopy(first);
    QByteArray log;
    const bool shown = SingleInstance::showsWindow(first, 1, log);
    EXPECT_TRUE(shown) << "it took the planted lock or socket for a first copy: " << log.toStdString();
    EXPECT_FALSE(planted.hasPendingConnections() || planted.waitForNewConnection(0))
        << "another user's socket heard from the launcher";
    if (shown) {
        QProcess second;
        startCopy(second);
        ASSERT_TRUE(second.waitForFinished(30'000));
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        EXPECT_TRUE(SingleInstance::showsWindow(first, 2, log)) << "the second copy did not find the first";
        EXPECT_FALSE(planted.hasPendingConnections());
    }
    first.kill();
    first.waitForFinished(10'000);
}

} // namespace
