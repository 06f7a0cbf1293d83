#pragma once

#include "install/Mount.h"

#include <QStringList>

#include <filesystem>

namespace pallwick {

// Opens downloaded archives with the system's own tools. Every call blocks
// the calling (job) thread until its tools have finished.
class ArchiveOpening {
public:
    virtual ~ArchiveOpening() = default;

    // Attaches a disk image read-only at a new folder inside `mountRoot`, an
    // existing folder. Throws the tool's launch error (std::system_error) or
    // a ShellError.
    virtual Mount attach(const std::filesystem::path& image, const std::filesystem::path& mountRoot) = 0;

    // True when the image is no longer attached. Never throws.
    virtual bool detach(const Mount& mount) noexcept = 0;

    // The entry names of a zip file, in the file's order. Throws the tool's
    // launch error or a ShellError.
    virtual QStringList listZip(const std::filesystem::path& zip) = 0;

    // Expands a zip file into `destination`, an existing folder, with the
    // modes a copy of its files would have (no set-ID or sticky bits, no
    // write rights for group or others). Throws the
    // tool's launch error, a ShellError, std::system_error(ENOSPC) when the
    // disk filled up or the zip states more than the free space, or
    // std::system_error(EFBIG) when it states, or turns out to hold, more
    // than any app holds; then nothing it wrote is left in `destination`.
    virtual void unzip(const std::filesystem::path& zip, const std::filesystem::path& destination) = 0;
};

} // namespace pallwick
