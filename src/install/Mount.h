#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace pallwick {

// One attached disk image.
struct Mount {
    // Where the image's file system is mounted.
    std::filesystem::path point;
    // The whole-disk device node (/dev/disk4); absent when unknown or, as on
    // Linux, when there is none.
    std::optional<QString> device;
    // The image file that was attached; absent when unknown.
    std::optional<std::filesystem::path> image;

    friend bool operator==(const Mount&, const Mount&) = default;
};

} // namespace pallwick
