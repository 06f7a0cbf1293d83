/*
 * Finds the processes of an app bundle by walking /proc, and asks them to end. Each process ID
 * goes through isInstance, which first requires a live process of this user, then compares the
 * bundle around its executable, and last looks for a bundle script run by an interpreter. A
 * BundleIdentifiers object is shared through one pass so that a bundle's property list is read
 * once. quit signals what such a pass finds, then repeats fresh passes until none is left or the
 * time is up.
 */
#include "workspace/ProcRunningAppsLinux.h"

#include "base/Files.h"
#include "workspace/BundleInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The pause between two looks at the process list while quit waits.
constexpr auto pollInterval = 200ms;
// Argument lists are bounded by the kernel's ARG_MAX (a few megabytes at most).
constexpr std::size_t procFileLimit = 8 * 1024 * 1024;
// The kernel reads no more of a "#!" line than this.
constexpr std::size_t shebangLimit = 256;

fs::path procPath(pid_t pid, const char* entry)
{
    return fs::path("/proc") / std::to_string(pid) / entry;
}

// A process can end between being listed and being read, so a failed read is an ordinary answer
// here and not an error.
std::optional<std::string> readProcFile(pid_t pid, const char* entry)
{
    try {
        return readWholeFile(procPath(pid, entry), procFileLimit);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<fs::path> readLink(const fs::path& link)
{
    std::error_code error;
    fs::path target = fs::read_symlink(link, error);
    if (error || target.empty())
        return std::nullopt;
    return target;
}

// The value of a "Key:\tvalue" line of /proc/PID/status.
std::string_view statusField(std::string_view status, std::string_view key)
{
    std::size_t start = 0;
    while (start < status.size()) {
        std::size_t end = status.find('\n', start);
        if (end == std::string_view::npos)
            end = status.size();
        const std::string_view line = status.substr(start, end - start);
        // The colon must follow the key directly, so a longer key that begins with the same
        // letters does not match. The value returned is a view into `status`, which has to outlive
        // it.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
            std::string_view value = line.substr(key.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            return value;
        }
        start = end + 1;
    }
    return {};
}

// Runs, is not a zombie, and belongs to the user running this program.
bool liveAndOurs(pid_t pid)
{
    const std::optional<std::string> status = readProcFile(pid, "status");
    if (!status)
        return false;
    const std::string_view state = statusField(*status, "State");
    // The value looks like "S (sleeping)", so its first letter is enough. Zombies still have a
    // folder in /proc, and counting them would keep quit waiting for a process that has already
    // ended.
    if (state.empty() || state.front() == 'Z' || state.front() == 'X' || state.front() == 'x')
        return false;
    const std::string_view uids = statusField(*status, "Uid");
    uid_t realUid = 0;
    // The line lists the real, effective, saved and file system IDs with tabs between them.
    // Parsing stops at the first tab and so yields the real one.
    const auto [end, error] = std::from_chars(uids.data(), uids.data() + uids.size(), realUid);
    return error == std::errc() && end != uids.data() && realUid == ::getuid();
}

std::vector<std::string> arguments(pid_t pid)
{
    std::vector<std::string> result;
    const std::optional<std::string> text = readProcFile(pid, "cmdline");
    if (!text)
        return result;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\0', start);
        if (end == std::string::npos)
            end = text->size();
        // Empty arguments are kept because runsScriptOf goes by position: "sh", NUL, NUL, "x", NUL
        // gives {"sh", "", "x"}. The closing NUL adds no extra element.
        result.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    return result;
}

struct Shebang {
    std::string interpreter;
    std::string argument;
};

// The "#!" line of a script, split the way the kernel splits it: the
// interpreter, then the rest of the line as one argument.
std::optional<Shebang> shebang(const fs::path& file)
{
    // The path comes from another process's arguments and may name anything. O_NONBLOCK keeps the
    // open from hanging on a FIFO without a writer, and the type check below lets only regular
    // files be read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info { };
    char buffer[shebangLimit];
    ssize_t count = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (count < 2 || buffer[0] != '#' || buffer[1] != '!')
        return std::nullopt;

    std::string_view line(buffer + 2, std::size_t(count) - 2);
    line = line.substr(0, line.find('\n'));
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto skipBlanks = [&] {
        while (!line.empty() && blank(line.front()))
            line.remove_prefix(1);
    };
    skipBlanks();
    std::size_t end = 0;
    while (end < line.size() && !blank(line[end]))
        ++end;
    // For "#!/usr/bin/env bash" the interpreter is "/usr/bin/env" and the argument "bash". Blanks
    // inside the argument stay; those around it go.
    Shebang result { std::string(line.substr(0, end)), {} };
    line.remove_prefix(end);
    skipBlanks();
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    result.argument = line;
    if (result.interpreter.empty())
        return std::nullopt;
    return result;
}

// The identifiers of the bundles met during one look at the process list.
class BundleIdentifiers {
public:
    explicit BundleIdentifiers(const QString& bundleID)
        : m_bundleID(bundleID)
    {
    }

    bool matches(const fs::path& bundle)
    {
        auto known = m_known.find(bundle);
        if (known == m_known.end()) {
            // A bundle that cannot be read, or has no identifier, is remembered as no match, so it
            // is not tried again during this pass. A later pass starts with an empty map and sees
            // changes on disk.
            const std::optional<BundleInfo> info = BundleInfo::read(bundle);
            const bool same = info && info->text("CFBundleIdentifier") == m_bundleID;
            known = m_known.emplace(bundle, same).first;
        }
        return known->second;
    }

private:
    QString m_bundleID;
    std::map<fs::path, bool> m_known;
};

// A script of the bundle run by its interpreter: the kernel starts
// "#!/bin/sh" scripts as argv {"/bin/sh", [argument,] script, ...}, and env
// starts "#!/usr/bin/env bash" ones as {"bash", script, ...}. Asking for the
// interpreter by name keeps programs that merely read the script (an editor,
// tail) from counting.
bool runsScriptOf(pid_t pid, const std::vector<std::string>& argv, BundleIdentifiers& identifiers)
{
    if (argv.size() < 2)
        return false;
    const fs::path program = fs::path(argv[0]).filename();
    if (program.empty())
        return false;
    // The script is the first argument, or the second when the "#!" line carries an argument of
    // its own. With {"/bin/sh", "-e", "/a/Foo.app/run"} it is found at index 2.
    for (std::size_t index = 1; index <= 2 && index < argv.size(); ++index) {
        fs::path file = argv[index];
        if (file.empty())
            continue;
        // A relative name is resolved against the working folder of that process, not of this one.
        if (file.is_relative()) {
            const std::optional<fs::path> folder = readLink(procPath(pid, "cwd"));
            if (!folder)
                continue;
            file = *folder / file;
        }
        const std::optional<fs::path> bundle = enclosingBundle(file);
        if (!bundle)
            continue;
        const std::optional<Shebang> line = shebang(file);
        if (!line)
            continue;
        const fs::path interpreter = fs::path(line->interpreter).filename();
        const bool named = interpreter == program
            || (interpreter == "env"
                && fs::path(line->argument.substr(0, line->argument.find_first_of(" \t"))).filename()
                    == program);
        // The names are compared first, so the property list is read only for a process that
        // already looks like the script's interpreter.
        if (named && identifiers.matches(*bundle))
            return true;
    }
    return false;
}

bool isInstance(pid_t pid, BundleIdentifiers& identifiers)
{
    if (!liveAndOurs(pid))
        return false;
    if (std::optional<fs::path> executable = readLink(procPath(pid, "exe"))) {
        // A file replaced under a running process still tells where it was.
        std::string text = executable->native();
        // The kernel adds this suffix to the link's target once the file is unlinked, as happens
        // when an app is updated while it runs.
        constexpr std::string_view deleted = " (deleted)";
        if (text.size() > deleted.size() && text.ends_with(deleted))
            text.resize(text.size() - deleted.size());
        const std::optional<fs::path> bundle = enclosingBundle(text);
        if (bundle && identifiers.matches(*bundle))
            return true;
    }
    // Also reached when the executable lies in no bundle or in a different one, as for a script
    // run by /bin/sh.
    return runsScriptOf(pid, arguments(pid), identifiers);
}

std::vector<pid_t> processIDs()
{
    std::vector<pid_t> result;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir("/proc"), ::closedir);
    if (!folder)
        return result;
    while (const dirent* entry = ::readdir(folder.get())) {
        const char* name = entry->d_name;
        const char* end = name + std::strlen(name);
        pid_t pid = 0;
        const auto [last, error] = std::from_chars(name, end, pid);
        // The whole name must be a number, which leaves out entries such as "self" and "meminfo".
        if (error == std::errc() && last == end && pid > 0)
            result.push_back(pid);
    }
    return result;
}

std::vector<pid_t> instancesOf(BundleIdentifiers& identifiers)
{
    std::vector<pid_t> result;
    for (const pid_t pid : processIDs()) {
        if (isInstance(pid, identifiers))
            result.push_back(pid);
    }
    return result;
}

// Direct system calls: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0U));
}

int pidfdSendSignal(int handle, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0U));
}

// Signals the process only while it is still the instance that was listed:
// the pidfd pins the process, so a PID reused in between is looked at anew.
void terminate(pid_t pid, BundleIdentifiers& identifiers)
{
    const int handle = pidfdOpen(pid);
    if (handle < 0) {
        // ENOSYS means a kernel without pidfds, where the plain PID has to do. Any other failure,
        // such as a process that is already gone, sends nothing. errno is tested first because the
        // system calls in isInstance may change it.
        if (errno == ENOSYS && isInstance(pid, identifiers))
            ::kill(pid, SIGTERM);
        return;
    }
    if (isInstance(pid, identifiers))
        pidfdSendSignal(handle, SIGTERM);
    ::close(handle);
}

} // namespace

std::vector<pid_t> ProcRunningApps::instances(const QString& bundleID) const
{
    // Without an identifier there is nothing to look for, and the walk through /proc is spared.
    if (bundleID.isEmpty())
        return {};
    BundleIdentifiers identifiers(bundleID);
    return instancesOf(identifiers);
}

bool ProcRunningApps::isRunning(const QString& bundleID) const
{
    return !instances(bundleID).empty();
}

bool ProcRunningApps::quit(const QString& bundleID, std::chrono::milliseconds timeout) const
{
    if (bundleID.isEmpty())
        return true;
    {
        // This cache ends with the block, so the waiting below does not rely on answers from
        // before the signals.
        BundleIdentifiers identifiers(bundleID);
        for (const pid_t pid : instancesOf(identifiers))
            terminate(pid, identifiers);
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (instances(bundleID).empty())
            return true;
        // The last pause is cut short at the deadline. With a timeout of 500 ms the looks come at
        // about 0, 200 and 400 ms, and the final one below at about 500 ms.
        std::this_thread::sleep_until(std::min(Clock::now() + pollInterval, deadline));
    }
    // Counts processes that ended during the last pause, and is the only look when the timeout is
    // zero or negative. False means an instance is still running; nothing stronger than SIGTERM is
    // sent.
    return instances(bundleID).empty();
}

} // namespace pallwick
