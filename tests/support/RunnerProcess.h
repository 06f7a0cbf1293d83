/*
 * Starts a program with its standard output on a pipe and reads it line by line, so a test can
 * wait for a known line and then kill the process with SIGKILL. Bytes pass from the pipe into
 * m_buffer, and complete lines move from there to m_lines, which transcript() joins again for
 * failure messages. The destructor kills and reaps the child if the test has not.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace pallwick::test {

// A runner program that a crash test kills at a point it holds at, with its
// output on a pipe, read line by line.
class RunnerProcess {
public:
    RunnerProcess(const std::filesystem::path& program, std::vector<std::string> arguments)
    {
        int pipe[2];
        // Close-on-exec keeps both pipe ends out of the child; the copy made by adddup2 as its
        // stdout does not carry the flag.
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        m_output = pipe[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        // Must come before argv is filled, since argv holds pointers into these strings and
        // inserting would move them.
        arguments.insert(arguments.begin(), program.string());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int error = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        // The write end is closed next in this process as well; while it stayed open, read() would
        // not report the end after the child exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        if (error != 0)
            throw std::system_error(error, std::generic_category(), "cannot start the runner");
    }
    ~RunnerProcess()
    {
        kill();
        ::close(m_output);
    }
    RunnerProcess(const RunnerProcess&) = delete;
    RunnerProcess& operator=(const RunnerProcess&) = delete;

    // The next line of output; nothing at the end or after 120 s.
    std::optional<std::string> line()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            // Buffered lines go first, without polling. After a chunk "a\nb" this returns "a" and
            // keeps "b" until its newline arrives.
            if (const std::size_t end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                m_lines.push_back(line);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd input { m_output, POLLIN, 0 };
            if (left.count() <= 0 || ::poll(&input, 1, int(left.count())) <= 0)
                return std::nullopt;
            char chunk[512];
            const ssize_t got = ::read(m_output, chunk, sizeof chunk);
            // An unfinished last line is not returned; it stays in m_buffer, where transcript()
            // shows it.
            if (got <= 0)
                return std::nullopt;
            m_buffer.append(chunk, std::size_t(got));
        }
    }

    // Reads up to the given line; false when the output ended first.
    bool waitFor(const std::string& wanted)
    {
        // The time limit applies to each line, and running into it also gives false.
        while (const auto next = line()) {
            if (*next == wanted)
                return true;
        }
        return false;
    }

    void kill()
    {
        // Once reaped, the pid may belong to another process, so a second call must not signal it.
        if (m_reaped)
            return;
        ::kill(m_pid, SIGKILL);
        // A signal can interrupt the wait; retrying makes sure the child is gone on return.
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) { }
        m_reaped = true;
    }

    std::string transcript() const
    {
        std::string text;
        for (const std::string& line : m_lines)
            text += line + "\n";
        return text + m_buffer;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    bool m_reaped = false;
    std::string m_buffer;
    std::vector<std::string> m_lines;
};

} // namespace pallwick::test
