// The window program as real processes. One running copy per user: a second
// copy wakes the first and exits without writing anything, and a copy killed
// outright never blocks the next start; over the session bus and, with none,
// over the socket in the runtime folder. SIGTERM quits as Quit does.

#include "support/TemporaryFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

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
    QProcess& start(const QString& home, const QHash<QString, QString>& extra = {})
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
        process->start(QStringLiteral(PALLWICK_PROGRAM), {});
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

INSTANTIATE_TEST_SUITE_P(Transports, SingleInstance,
    ::testing::Values(Transport { "sessionBus", true }, Transport { "socket", false }),
    [](const ::testing::TestParamInfo<Transport>& info) { return std::string(info.param.name); });

} // namespace
