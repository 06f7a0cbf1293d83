#pragma once

#include "base/FileDescriptor.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pallwick {

class FileSystem;
class SwappedLauncher;

// The new copy's side of the relaunch: the old copy passes it the write end
// of a pipe, named by an environment variable, and waits for one byte.
class UpdateHandshake {
public:
    static constexpr const char* variable = "PALLWICK_UPDATE_HANDSHAKE_FD";

    // The handshake this process was started with, if it was started by an
    // update. Clears the variable and keeps the pipe from whatever this
    // process starts, so only this process can answer (or fail to).
    static std::optional<UpdateHandshake> take();

    // Tells the old copy that this one has started; call after the first
    // frame. Once; later calls do nothing.
    void answer();

private:
    explicit UpdateHandshake(FileDescriptor pipe)
        : m_pipe(std::move(pipe))
    {
    }

    FileDescriptor m_pipe;
};

// Starts the swapped-in launcher and settles the swap: the old copy is
// removed once the new one has answered, or put back when the new one exits
// or never answers. Blocking, for a worker thread. The calling process ends
// once the new copy has answered, and goes on as the one running copy when it
// did not: starting the old copy again would leave two.
class LauncherRelaunch {
public:
    explicit LauncherRelaunch(
        FileSystem& files, std::chrono::milliseconds answerTimeout = std::chrono::minutes(1));

    // Returns the new process once it has answered. Otherwise throws
    // UpdateError::didNotStart once the new process is gone and the old copy
    // is back in place.
    pid_t relaunch(SwappedLauncher swapped, const std::vector<std::string>& arguments = {}) const;

    // At start-up: settles what a swap killed midway left beside the launcher.
    // A kept copy still locked by a running swap is left alone. Otherwise it
    // is removed when the launcher's own path holds a complete bundle, and
    // put back there when it does not; it is never the only complete copy
    // that goes.
    void sweep(const std::filesystem::path& launcherBundle) const noexcept;

private:
    FileSystem& m_files;
    std::chrono::milliseconds m_answerTimeout;
};

} // namespace pallwick
