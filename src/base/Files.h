#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace pallwick {

// The whole content of a regular file, at most `limit` bytes. Never blocks on
// a pipe or device. Throws std::system_error with the errno; EFBIG when the
// file is larger than `limit`, EINVAL when it is not a regular file.
std::string readWholeFile(const std::filesystem::path& path, std::size_t limit);

} // namespace pallwick
