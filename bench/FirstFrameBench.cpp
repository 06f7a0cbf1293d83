// Time from fork to the first frame of the launcher's window, and its resident
// memory then, against a bare Qt Quick window of the same size: both as
// processes in the same run, under the same X server, with the same software
// renderer. The launcher starts in a private home whose cache holds a 50-app
// catalog and its icons, with the catalog URL on a loopback port where nothing
// listens, so it comes up on the cached list without any network (the first
// frame itself comes before the list: the model starts after the sweep). Then
// it measures what each window spends while it sits open and idle.
#include "base/Settings.h"
#include "library/IconCache.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int appCount = 50;
constexpr int runs = 5;
constexpr auto firstFrameLimit = 60s;
// Start-up work that finishes after the first frame (the sweep, the catalog
// request that is refused, icons) is left to settle before idling is measured.
constexpr auto settling = 5s;
constexpr auto idling = 30s;

std::int64_t monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

[[noreturn]] void fail(const std::string& problem)
{
    throw std::runtime_error(problem);
}

// A program started with its stderr on a pipe that is read line by line.
class Child {
public:
    Child(const std::vector<std::string>& command, const std::vector<std::string>& environment,
        int reportFd = 2)
    {
        // Kept above the low numbers, so that no dup2 below lands on another.
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            fail("pipe failed");
        for (int& fd : pipeFds) {
            const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
            close(fd);
            fd = high;
        }
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);

        m_started = monotonicNanoseconds();
        m_pid = fork();
        if (m_pid < 0)
            fail("fork failed");
        if (m_pid == 0) {
            // A helper that reports on its own descriptor keeps its chatter
            // on stderr out of ours.
            dup2(null, 0);
            dup2(null, 1);
            if (reportFd != 2)
                dup2(null, 2);
            dup2(pipeFds[1], reportFd);
            execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(null);
        close(pipeFds[1]);
        m_fd = pipeFds[0];
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    ~Child()
    {
        stop();
        if (m_fd >= 0)
            close(m_fd);
    }

    pid_t pid() const { return m_pid; }
    std::int64_t started() const { return m_started; }
    const std::string& output() const { return m_output; }

    // The next line that starts with prefix, or nothing by the deadline or
    // the end of the output. Every other line is kept for a failure message.
    std::optional<std::string> waitForLine(const std::string& prefix, std::int64_t deadline)
    {
        for (;;) {
            for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                if (line.rfind(prefix, 0) == 0)
                    return line;
                m_output += line + '\n';
            }
            if (!readSome(deadline))
                return std::nullopt;
        }
    }

    // Reads (and keeps) what the program writes until the deadline, so that a
    // chatty program never blocks on a full pipe.
    void drainUntil(std::int64_t deadline)
    {
        while (readSome(deadline)) { }
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        const std::int64_t deadline = monotonicNanoseconds() + 5'000'000'000;
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (monotonicNanoseconds() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        m_pid = -1;
    }

private:
    bool readSome(std::int64_t deadline)
    {
        const std::int64_t left = deadline - monotonicNanoseconds();
        if (left <= 0 || m_fd < 0)
            return false;
        pollfd entry { m_fd, POLLIN, 0 };
        const int ready = poll(&entry, 1, int(std::max<std::int64_t>(1, left / 1'000'000)));
        if (ready <= 0)
            return ready == 0 || errno == EINTR;
        char buffer[4096];
        const ssize_t count = read(m_fd, buffer, sizeof buffer);
        if (count <= 0) {
            close(m_fd);
            m_fd = -1;
            return false;
        }
        m_pending.append(buffer, std::size_t(count));
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::int64_t m_started = 0;
    std::string m_pending;
    std::string m_output;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A "Name:   123 kB" field of a /proc status file.
long long statusField(const fs::path& status, const std::string& name)
{
    std::istringstream in(readFile(status));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + ":", 0) == 0)
            return std::atoll(line.c_str() + name.size() + 1);
    }
    return -1;
}

// What a process has spent so far. The CPU time counts threads that have
// ended too; the rest is per thread alive at the time of reading.
struct Usage {
    struct Thread {
        long long switches = 0; // voluntary and not: each one a wake-up or a preemption
        double runNanoseconds = 0; // the scheduler's, finer than the clock ticks of the CPU time
    };
    double cpuMilliseconds = 0; // utime + stime
    // "name (id)" -> what that thread spent.
    std::map<std::string, Thread> threads;
};

Usage usage(pid_t pid)
{
    Usage result;
    const fs::path process = fs::path("/proc") / std::to_string(pid);
    // The fields after the command's closing parenthesis; utime and stime are
    // the 14th and 15th of the line.
    const std::string stat = readFile(process / "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;)
        values.push_back(value);
    if (values.size() > 12) {
        const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
        result.cpuMilliseconds
            = double(std::atoll(values[11].c_str()) + std::atoll(values[12].c_str())) * tick;
    }
    std::error_code error;
    for (const auto& task : fs::directory_iterator(process / "task", error)) {
        std::string name = readFile(task.path() / "comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        const fs::path status = task.path() / "status";
        const long long voluntary = statusField(status, "voluntary_ctxt_switches");
        const long long involuntary = statusField(status, "nonvoluntary_ctxt_switches");
        if (voluntary < 0 || involuntary < 0)
            continue;
        result.threads[name + " (" + task.path().filename().string() + ")"]
            = { voluntary + involuntary, std::atof(readFile(task.path() / "schedstat").c_str()) };
    }
    return result;
}

// A port on loopback that is bound but never listens: connections to it are
// refused at once, and nothing else can take it while the benchmark runs.
struct DeadPort {
    DeadPort()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0
            || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            fail("cannot bind a loopback port");
        port = ntohs(address.sin_port);
    }
    ~DeadPort() { close(fd); }
    DeadPort(const DeadPort&) = delete;
    DeadPort& operator=(const DeadPort&) = delete;

    int fd = -1;
    int port = 0;
};

void writeBytes(const fs::path& path, const QByteArray& bytes)
{
    fs::create_directories(path.parent_path());
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail("cannot write " + path.string());
}

QByteArray iconBytes(int index)
{
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(index * 360 / appCount, 140, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The catalog cache and the icon cache as the launcher left them after an
// earlier run against the same catalog URL.
void writeCaches(const fs::path& cacheHome, const QString& base)
{
    const pallwick::Settings settings = pallwick::Settings::compute({ .cachesDirectory = cacheHome,
        .temporaryDirectory = {},
        .infoPlist = {},
        .systemRelease = {},
        .catalogOverridden = true });
    QJsonArray apps;
    for (int i = 0; i < appCount; ++i) {
        const QString slug = QStringLiteral("app-%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString version = QStringLiteral("%1.%2.%3").arg(1 + i % 4).arg(i % 10).arg(i % 7);
        const QString icon = base + QStringLiteral("/icons/") + slug + QStringLiteral(".png");
        writeBytes(
            settings.iconCacheFolder / pallwick::IconCache::fileName(QUrl(icon)).toStdString(), iconBytes(i));
        apps.append(QJsonObject {
            { "slug", slug },
            { "name", QStringLiteral("Pallwick Tool %1").arg(i) },
            { "kind", "Utility" },
            { "status", i % 10 == 9 ? "soon" : "available" },
            { "platforms", QJsonArray { "mac" } },
            { "bundleId", QStringLiteral("com.pallwick.tool%1").arg(i) },
            { "summary", QStringLiteral("Quick search and tags for notes and files, entry %1.").arg(i) },
            { "tagline", "For tidy desks" },
            { "icon", icon },
            { "minimumMacOS", "5.0" },
            { "version", version },
            { "size", 20'000'000.0 + i * 7919.0 },
            { "download", base + QStringLiteral("/apps/") + slug + QStringLiteral(".zip") },
            { "page", QStringLiteral("https://pallwick.example/") + slug },
            { "notes",
                QJsonArray { "Faster start-up on large libraries.", "Fixes a crash when renaming tags." } },
            { "releasedAt", "2026-12-01" },
        });
    }
    const QJsonObject catalog { { "generatedAt", "2026-12-16T00:00:00Z" }, { "apps", apps } };
    writeBytes(settings.catalogCacheFile, QJsonDocument(catalog).toJson());
}

// The X server: the caller's when DISPLAY is set, else an Xvfb of our own.
std::string startDisplay(std::unique_ptr<Child>& server, const std::vector<std::string>& environment)
{
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        return display;
    // Xvfb writes its display number on fd 3 once it accepts connections. It
    // must not reset when one window closes: a reset refuses the next one.
    server = std::make_unique<Child>(std::vector<std::string> { "Xvfb", "-displayfd", "3", "-screen", "0",
                                         "1280x1024x24", "-nolisten", "tcp", "-noreset" },
        environment, 3);
    const std::optional<std::string> number
        = server->waitForLine("", monotonicNanoseconds() + 20'000'000'000);
    if (!number || number->empty())
        fail("Xvfb did not start (is the xvfb package installed?)");
    return ":" + *number;
}

// A private session bus, so that neither program autolaunches one nor talks to
// the caller's desktop.
std::string startSessionBus(std::unique_ptr<Child>& bus, const std::vector<std::string>& environment)
{
    bus = std::make_unique<Child>(std::vector<std::string> { "dbus-daemon", "--session", "--nofork",
                                      "--nopidfile", "--print-address=3" },
        environment, 3);
    const std::optional<std::string> address = bus->waitForLine("", monotonicNanoseconds() + 20'000'000'000);
    if (!address || address->empty())
        fail("dbus-daemon did not start");
    return *address;
}

struct Program {
    const char* name;
    std::string path;
    double bestMilliseconds = std::numeric_limits<double>::infinity();
    double leastMegabytes = std::numeric_limits<double>::infinity();
};

// Starts the program and waits for its first frame; the time is the
// program's own clock reading at the swap minus ours just before the fork.
std::unique_ptr<Child> startToFirstFrame(const Program& program, const std::vector<std::string>& environment,
    double& milliseconds, double& megabytes)
{
    auto child = std::make_unique<Child>(std::vector<std::string> { program.path }, environment);
    const std::optional<std::string> line = child->waitForLine(
        "first-frame ", child->started() + std::chrono::nanoseconds(firstFrameLimit).count());
    if (!line)
        fail(std::string(program.name) + " showed no first frame; it wrote:\n" + child->output());
    long long swapped = 0;
    long long kilobytes = 0;
    if (std::sscanf(line->c_str(), "first-frame %lld %lld", &swapped, &kilobytes) != 2)
        fail(std::string(program.name) + " wrote a first-frame line without its memory: " + *line);
    milliseconds = double(swapped - child->started()) / 1e6;
    megabytes = double(kilobytes) / 1024.0;
    return child;
}

void printIdle(const Program& program, const std::vector<std::string>& environment)
{
    double milliseconds = 0;
    double megabytes = 0;
    const std::unique_ptr<Child> child = startToFirstFrame(program, environment, milliseconds, megabytes);
    child->drainUntil(monotonicNanoseconds() + std::chrono::nanoseconds(settling).count());
    const Usage before = usage(child->pid());
    child->drainUntil(monotonicNanoseconds() + std::chrono::nanoseconds(idling).count());
    const Usage after = usage(child->pid());

    // A thread started while idling counts from zero; one that ended took
    // its counts along and counts as the one wake-up it needed to end.
    long long wakeUps = 0;
    double runNanoseconds = 0;
    std::string busy;
    for (const auto& [thread, spent] : after.threads) {
        const auto earlier = before.threads.find(thread);
        const Usage::Thread start = earlier == before.threads.end() ? Usage::Thread {} : earlier->second;
        wakeUps += spent.switches - start.switches;
        runNanoseconds += spent.runNanoseconds - start.runNanoseconds;
        if (spent.switches > start.switches)
            busy += " " + thread + (earlier == before.threads.end() ? " new " : " ")
                + std::to_string(spent.switches - start.switches) + ",";
    }
    std::string ended;
    for (const auto& [thread, spent] : before.threads) {
        if (!after.threads.contains(thread)) {
            ++wakeUps;
            ended += " " + thread + ",";
        }
    }
    if (!busy.empty())
        busy.pop_back();
    if (!ended.empty())
        ended.pop_back();
    std::printf("%s idle %lld s: CPU %.0f ms (run time of the threads alive throughout %.1f ms), wake-ups "
                "%lld%s%s%s%s\n",
        program.name, static_cast<long long>(idling.count()), after.cpuMilliseconds - before.cpuMilliseconds,
        runNanoseconds / 1e6, wakeUps, busy.empty() ? "" : "; by thread:", busy.c_str(),
        ended.empty() ? "" : "; ended while idle:", ended.c_str());
}

// A copy of the program beside an Info.plist that names an update feed on a
// loopback port where nothing listens, and a public key.
std::string withUpdater(const std::string& program, const fs::path& folder)
{
    fs::create_directories(folder);
    const fs::path copy = folder / fs::path(program).filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    std::ifstream in(fs::path(program).parent_path() / "Info.plist");
    std::string plist((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = plist.rfind("</dict>");
    if (end == std::string::npos)
        fail("the program's Info.plist has no dictionary");
    plist.insert(end,
        "<key>PallwickUpdateFeedURL</key><string>http://127.0.0.1:9/feed.json</string>"
        "<key>PallwickUpdatePublicKey</key><string>" + QByteArray(32, 'k').toBase64().toStdString() + "</string>");
    std::ofstream(folder / "Info.plist") << plist;
    return copy.string();
}

void setVariable(std::vector<std::string>& environment, const std::string& name, const std::string& value)
{
    const std::string prefix = name + "=";
    std::erase_if(environment, [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
    environment.push_back(prefix + value);
}

int run()
{
    QTemporaryDir home;
    if (!home.isValid())
        fail("cannot make a temporary home");
    const fs::path root = home.path().toStdString();
    const DeadPort port;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port.port);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    setVariable(environment, "HOME", root.string());
    for (const char* folder : { "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME" })
        setVariable(environment, folder, (root / folder).string());
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    setVariable(environment, "XDG_RUNTIME_DIR", (root / "runtime").string());
    writeCaches(root / "XDG_CACHE_HOME", base);

    std::unique_ptr<Child> server;
    std::unique_ptr<Child> bus;
    const std::string display = startDisplay(server, environment);
    setVariable(environment, "DISPLAY", display);
    setVariable(environment, "DBUS_SESSION_BUS_ADDRESS", startSessionBus(bus, environment));
    setVariable(environment, "QT_QPA_PLATFORM", "xcb");
    setVariable(environment, "QT_QUICK_BACKEND", "software");
    setVariable(environment, "PALLWICK_CATALOG", (base + QStringLiteral("/catalog.json")).toStdString());
    setVariable(environment, "PALLWICK_REPORT_FIRST_FRAME", "1");

    Program bare { "bare window", PALLWICK_BARE_WINDOW };
    Program launcher { "pallwick", PALLWICK_WINDOW };
    // Alternated, so that a busy moment on the machine does not fall on one
    // program's runs only.
    for (int i = 0; i < runs; ++i) {
        for (Program* program : { &bare, &launcher }) {
            double milliseconds = 0;
            double megabytes = 0;
            startToFirstFrame(*program, environment, milliseconds, megabytes)->stop();
            program->bestMilliseconds = std::min(program->bestMilliseconds, milliseconds);
            program->leastMegabytes = std::min(program->leastMegabytes, megabytes);
        }
    }

    std::printf("%d-app cached catalog, catalog URL refused on loopback, software renderer, display %s%s\n",
        appCount, display.c_str(), server ? " (Xvfb)" : "");
    std::printf("first frame, best of %d runs (from fork): bare window %.0f ms, pallwick %.0f ms\n", runs,
        bare.bestMilliseconds, launcher.bestMilliseconds);
    std::printf(
        "resident memory at the first frame, least of %d runs: bare window %.1f MB, pallwick %.1f MB\n", runs,
        bare.leastMegabytes, launcher.leastMegabytes);
    // The same program with its updater set up (a feed on the dead port):
    // its schedule must add no wake-up while the window idles.
    const Program updating { "pallwick with its updater", withUpdater(launcher.path, root / "updating") };
    for (const Program* program : std::initializer_list<const Program*> { &bare, &launcher, &updating })
        printIdle(*program, environment);
    std::printf("first-frame-memory: ratio %.2f (goal 1.5)\n", launcher.leastMegabytes / bare.leastMegabytes);
    std::printf("first-frame: ratio %.2f (goal 1.5)\n", launcher.bestMilliseconds / bare.bestMilliseconds);
    return 0;
}

} // namespace

int main()
{
    try {
        return run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "FirstFrameBench: %s\n", error.what());
        return 1;
    }
}
