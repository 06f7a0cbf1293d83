#pragma once

#include "base/FileDescriptor.h"

#include <filesystem>

namespace pallwick {

// Held while a swap of the launcher at `bundle` is undecided: by the copy
// that swaps, until it has settled the swap or died, and tried by every
// start-up sweep. The lock is on a file in the user's private runtime folder,
// which only the owner can open; a lock on the bundle itself could be held
// by any user who can read the Applications folder, and stop every update.
// An invalid descriptor when another process holds it, or when there is no
// private folder to keep it in.
FileDescriptor takeLauncherSwapLock(const std::filesystem::path& bundle);

} // namespace pallwick
