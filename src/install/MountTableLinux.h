#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pallwick {

// The kernel's list of mounts as /proc/self/mountinfo gives it.
namespace MountTable {

struct Entry {
    // Decoded: the kernel writes space, tab, line feed and backslash as \ooo.
    std::string point;
    std::string type;
    std::string source;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// Undoes the kernel's octal escapes (\040 and the like).
std::string decode(std::string_view field);

// Every well-formed line of a mountinfo text; malformed lines are skipped.
std::vector<Entry> parse(std::string_view text);

// Nothing when the file cannot be read.
std::optional<std::vector<Entry>> read(const std::filesystem::path& file);

} // namespace MountTable

} // namespace pallwick
