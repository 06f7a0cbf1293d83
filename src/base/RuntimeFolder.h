#pragma once

#include <filesystem>
#include <optional>

namespace pallwick {

// A folder for this user's sockets and locks that no one else can enter:
// XDG_RUNTIME_DIR when it is a folder of this user's, mode 0700 (group and
// others may not even list it: a socket or lock there is reached only by
// its owner), else "pallwick-runtime" made private in the user's cache
// folder. Nothing when neither can be had. A folder with a predictable name
// in a shared place could be made first by another user, so none is used.
std::optional<std::filesystem::path> privateRuntimeFolder();

// The same rule for a given runtime folder and fallback, for tests.
std::optional<std::filesystem::path> privateRuntimeFolder(
    const std::filesystem::path& runtime, const std::filesystem::path& fallback);

} // namespace pallwick
