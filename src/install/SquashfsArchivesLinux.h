#pragma once

#include "install/SystemArchives.h"

#include <QString>

#include <filesystem>

namespace pallwick {

// The archives of this platform: squashfs disk images attached read-only
// with squashfuse and detached with fusermount3, with /proc/self/mountinfo
// as the list of attached images; zip files listed with zipinfo and expanded
// with unzip.
class SquashfsArchives final : public SystemArchives {
public:
    // Tool paths, replaceable by tests.
    struct Tools {
        QString squashfuse = QStringLiteral("/usr/bin/squashfuse");
        QString fusermount = QStringLiteral("/usr/bin/fusermount3");
        QString zipinfo = QStringLiteral("/usr/bin/zipinfo");
        QString unzip = QStringLiteral("/usr/bin/unzip");
        std::filesystem::path mountTable = "/proc/self/mountinfo";
    };

    // Folders that attach makes inside the mount root start with this.
    static constexpr const char* mountFolderPrefix = "image-";

    SquashfsArchives();
    explicit SquashfsArchives(Tools tools, Hooks hooks = {});

    Mount attach(const std::filesystem::path& image, const std::filesystem::path& mountRoot) override;
    // Also removes the folder attach made once the image is gone from it.
    bool detach(const Mount& mount) noexcept override;
    QStringList listZip(const std::filesystem::path& zip) override;
    void unzip(const std::filesystem::path& zip, const std::filesystem::path& destination) override;

    // Looks the mount up in the mount table, by image file (the file system
    // name attach gives it) or else by mount point; `attached` carries the
    // mount point to detach.
    Lookup lookup(const Mount& mount) const;

protected:
    std::optional<QString> target(const Mount& mount) override;
    Shell::Result detachTarget(const QString& target, bool force) override;

private:
    Tools m_tools;
};

} // namespace pallwick
