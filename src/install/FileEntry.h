#pragma once

#include <filesystem>

namespace pallwick {

// One entry found by walking a folder tree. Links are described, never followed.
struct FileEntry {
    enum Kind {
        symlink, // a symbolic link; `destination` holds its stored text, not resolved
        directory, // a folder
        file, // a regular file
        other, // a device, socket, pipe or unknown type
    };

    std::filesystem::path url;
    Kind kind = other;
    // The payload of `symlink`: the link's destination text exactly as stored.
    // Empty for every other kind, so comparing it keeps equality to "same url,
    // same kind with the same payload".
    std::filesystem::path destination;

    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// "symlink", "directory", "file", "other": for test output and logs.
const char* caseName(FileEntry::Kind kind);

} // namespace pallwick
