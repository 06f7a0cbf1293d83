#include "selfupdate/LauncherRelaunch.h"

#include "install/FileSystem.h"
#include "selfupdate/LauncherInstaller.h"
#include "selfupdate/LauncherSwapLock.h"
#include "selfupdate/UpdateError.h"
#include "workspace/BundleInfo.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace pallwick {

namespace fs = std::filesystem;

namespace {

constexpr char answerByte = '1';

// Info.plist readable and its executable present: what a copy needs to start.
bool isComplete(const fs::path& bundle, const FileSystem& files)
{
    const std::optional<BundleInfo> info = BundleInfo::read(bundle);
    if (!info)
        return false;
    try {
        const fs::path executable = info->executable(bundle);
        return files.exists(executable) && !files.isDirectory(executable) && !files.isSymlink(executable);
    } catch (const std::exception&) {
        return false;
    }
}

// Starts the bundle's executable in a session of its own, so it outlives this
// process, with `handshake` passed on and named in its environment. Nothing
// when it could not be started.
std::optional<pid_t> start(const fs::path& bundle, const std::vector<std::string>& arguments, int handshake)
{
    fs::path executable;
    try {
        executable = BundleInfo::load(bundle).executable(bundle);
    } catch (const std::exception&) {
        return std::nullopt;
    }

    std::vector<std::string> argumentTexts { executable.string() };
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const std::string prefix = std::string(UpdateHandshake::variable) + "=";
    std::vector<std::string> environmentTexts;
    for (char** entry = environ; *entry; ++entry) {
        if (!std::string_view(*entry).starts_with(prefix))
            environmentTexts.emplace_back(*entry);
    }
    environmentTexts.push_back(prefix + std::to_string(handshake));
    std::vector<char*> envp;
    for (std::string& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Onto itself: clears close-on-exec for the child alone.
    posix_spawn_file_actions_adddup2(&actions, handshake, handshake);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return std::nullopt;
    return pid;
}

// True once the byte came; false when every writer is gone or time is up.
bool awaitAnswer(int socket, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry { socket, POLLIN, 0 };
        const int ready = ::poll(&entry, 1, int(std::min<long long>(left.count(), 1000 * 60 * 60)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char byte = 0;
        const ssize_t got = ::recv(socket, &byte, 1, 0);
        if (got < 0 && errno == EINTR)
            continue;
        return got == 1 && byte == answerByte;
    }
}

} // namespace

std::optional<UpdateHandshake> UpdateHandshake::take()
{
    const char* text = std::getenv(variable);
    if (!text)
        return std::nullopt;
    const std::string value = text;
    ::unsetenv(variable);

    int fd = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fd);
    if (error != std::errc() || end != value.data() + value.size() || fd < 0)
        return std::nullopt;
    // A stale number from an environment passed on by accident names
    // something else, or nothing.
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::nullopt;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return UpdateHandshake(FileDescriptor(fd));
}

void UpdateHandshake::answer()
{
    if (!m_pipe.valid())
        return;
    // No SIGPIPE for this process when the old copy is gone already.
    (void)::send(m_pipe.get(), &answerByte, 1, MSG_NOSIGNAL);
    m_pipe = FileDescriptor();
}

LauncherRelaunch::LauncherRelaunch(FileSystem& files, std::chrono::milliseconds answerTimeout)
    : m_files(files)
    , m_answerTimeout(answerTimeout)
{
}

pid_t LauncherRelaunch::relaunch(SwappedLauncher swapped, const std::vector<std::string>& arguments) const
{
    int ends[2];
    std::optional<pid_t> child;
    bool answered = false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
        const FileDescriptor ours(ends[0]);
        FileDescriptor theirs(ends[1]);
        child = start(swapped.bundle(), arguments, theirs.get());
        // Only the child may hold the other end now, so its exit ends the wait.
        theirs = FileDescriptor();
        if (child)
            answered = awaitAnswer(ours.get(), m_answerTimeout);
    }

    if (answered) {
        m_files.remove(swapped.kept());
        return *child;
    }

    if (child) {
        ::kill(*child, SIGKILL);
        while (::waitpid(*child, nullptr, 0) < 0 && errno == EINTR) { }
    }
    try {
        // One exchange puts the old copy back; the failed one goes after it.
        m_files.replaceItem(swapped.bundle(), swapped.kept());
    } catch (const std::exception&) {
        // Both stay where they are; the next start's sweep settles them.
    }
    throw UpdateError(UpdateError::didNotStart);
}

void LauncherRelaunch::sweep(const fs::path& launcherBundle) const noexcept
{
    try {
        const fs::path kept = LauncherBundle { launcherBundle, {}, {} }.keptPath();
        if (!m_files.exists(kept))
            return;
        const FileDescriptor lock = takeLauncherSwapLock(launcherBundle);
        if (!lock.valid())
            return; // a running swap still decides about it
        if (isComplete(launcherBundle, m_files)) {
            m_files.remove(kept);
            return;
        }
        if (!isComplete(kept, m_files))
            return;
        if (m_files.exists(launcherBundle))
            m_files.replaceItem(launcherBundle, kept);
        else
            m_files.move(kept, launcherBundle);
    } catch (...) { // start-up clean-up never fails
    }
}

} // namespace pallwick
