#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace pallwick {

// Runs one system tool to its end. The only place that starts processes.
namespace Shell {

struct Result {
    // The exit code, or the signal number when a signal ended the tool.
    std::int32_t status = 0;
    QByteArray output;
    QByteArray errorOutput;
};

// The whole environment every tool gets: nothing of the user's (UNZIP=-:
// would let unzip write outside its folder), the system's own programs, and
// one fixed locale so tools print in the words their callers look for.
inline constexpr const char* toolPath = "/usr/sbin:/usr/bin:/sbin:/bin";
inline constexpr const char* toolLocale = "C.UTF-8";

// Called on the running thread about every `watchInterval` while a tool
// runs, to judge what it has done so far; what it throws stops the tool.
using Watch = std::function<void()>;
inline constexpr std::chrono::milliseconds watchInterval{50};

// Runs `tool` (an absolute path; no shell, no PATH search) with `arguments`
// as they are and only the environment above, blocking the calling thread,
// which needs no event loop.
// Standard input is the null device and the tool gets no controlling
// terminal, so it can never wait for input. Both pipes are drained while it
// runs. At `timeout` the tool receives SIGTERM once; the call still waits for
// it to exit (no stronger signal is ever sent) and then throws
// ShellError(timedOut). When `watch` throws, the tool is stopped the same
// way and, once it has exited, what `watch` threw is rethrown. A tool that
// cannot be started throws std::system_error with its errno (EINVAL for a
// path that is not absolute). A non-zero status is returned, not thrown:
// callers judge it.
Result run(const QString& tool, const QStringList& arguments,
    std::optional<std::chrono::milliseconds> timeout, const Watch& watch = {});

} // namespace Shell

} // namespace pallwick
