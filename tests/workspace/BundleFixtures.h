#pragma once

// Bundles and real processes for the workspace and uninstaller tests.

#include "fixtures/FolderContents.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace pallwick::test {

namespace bundles {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An identifier no other test process uses: tests of other programs may run
// bundles at the same time, and a quit must never reach theirs.
inline std::string processUnique(const std::string& identifier)
{
    return identifier + ".t" + std::to_string(::getpid());
}

// Exits cleanly on SIGTERM; the current "sleep 0.1" ends on its own.
inline constexpr const char* quitsOnTerm = "#!/bin/sh\ntrap 'exit 0' TERM\nwhile :; do sleep 0.1; done\n";
// Stays through SIGTERM, as an app showing an unsaved-changes dialogue.
inline constexpr const char* ignoresTerm = "#!/bin/sh\ntrap '' TERM\nwhile :; do sleep 0.1; done\n";

inline void writeFile(const fs::path& path, const std::string& content, mode_t mode = 0644)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    if (::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("chmod failed: " + path.string());
}

inline std::string readFile(const fs::path& path)
{
    return fileBytes(path);
}

inline std::string xmlEscaped(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

using Keys = std::map<std::string, std::string>;

// An XML property list holding a dictionary of text values.
inline std::string xmlPlist(const Keys& keys)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : keys)
        text += "\t<key>" + xmlEscaped(key) + "</key>\n\t<string>" + xmlEscaped(value) + "</string>\n";
    return text + "</dict>\n</plist>\n";
}

// The same dictionary as a binary property list.
inline std::string binaryPlist(const Keys& keys)
{
    plist_t root = plist_new_dict();
    for (const auto& [key, value] : keys)
        plist_dict_set_item(root, key.c_str(), plist_new_string(value.c_str()));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::string result(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return result;
}

struct Bundle {
    fs::path path;
    fs::path executable;
};

// <folder>/<name> with Contents/Info.plist naming `identifier` and the
// executable `executableName`, whose content is `script` (mode 0755).
inline Bundle makeBundle(const fs::path& folder, const std::string& name, const std::string& identifier,
    const std::string& script, const std::string& executableName = "Tool", Keys extra = {},
    bool binary = false)
{
    const fs::path path = folder / name;
    extra["CFBundleIdentifier"] = identifier;
    extra["CFBundleExecutable"] = executableName;
    writeFile(path / "Contents" / "Info.plist", binary ? binaryPlist(extra) : xmlPlist(extra));
    const fs::path executable = path / "Contents" / "MacOS" / executableName;
    writeFile(executable, script, 0755);
    return { path, executable };
}

// A bundle whose executable is a copy of a real program (sleep).
inline Bundle makeElfBundle(
    const fs::path& folder, const std::string& name, const std::string& identifier, bool binary = false)
{
    Bundle bundle = makeBundle(folder, name, identifier, "", "Sleeper", {}, binary);
    fs::copy_file("/usr/bin/sleep", bundle.executable, fs::copy_options::overwrite_existing);
    ::chmod(bundle.executable.c_str(), 0755);
    return bundle;
}

// Polls a real process's state, up to `bound`.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = 30s)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Orphans of the processes the test starts (a script's last "sleep", a
// detached app) come back to this process, so the test can reap them.
inline void adoptOrphans()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// Ends every process of a process group and reaps those that are (or have
// become) children of this process.
inline void endGroup(pid_t group)
{
    ::kill(-group, SIGKILL);
    int status = 0;
    while (::waitpid(-group, &status, 0) > 0 || errno == EINTR) { }
}

// A process the test starts, in a process group of its own. Killed with its
// group and reaped when the object goes.
class Child {
public:
    explicit Child(std::vector<std::string> argv, const fs::path& workingFolder = {})
    {
        adoptOrphans();
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!workingFolder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        // Some programs started here print what they read (tail -f).
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> arguments;
        for (std::string& argument : argv)
            arguments.push_back(argument.data());
        arguments.push_back(nullptr);
        const int error = posix_spawn(&m_pid, arguments[0], &actions, &attributes, arguments.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0)
            throw std::system_error(error, std::generic_category(), "cannot start " + argv[0]);
    }
    ~Child()
    {
        if (!m_status)
            ::kill(m_pid, SIGKILL);
        reap();
        endGroup(m_pid);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }

    // The wait status once it has ended (and is reaped); nothing while it
    // still runs.
    std::optional<int> status()
    {
        if (!m_status) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = status;
        }
        return m_status;
    }
    // Waits for it to end, up to 30 s, and reaps it.
    std::optional<int> waitForExit()
    {
        waitUntil([this] { return status().has_value(); });
        return m_status;
    }
    // Waits for it to end without reaping it: it stays a zombie.
    bool waitUntilZombie()
    {
        siginfo_t info {};
        return ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOWAIT) == 0;
    }

private:
    void reap()
    {
        if (m_status)
            return;
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
        m_status = status;
    }

    pid_t m_pid = 0;
    std::optional<int> m_status;
};

inline bool exitedCleanly(std::optional<int> status)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// The process state letter from /proc/PID/stat; '?' when it cannot be read.
inline char processState(pid_t pid)
{
    const std::string stat = readFile(fs::path("/proc") / std::to_string(pid) / "stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace bundles

} // namespace pallwick::test
