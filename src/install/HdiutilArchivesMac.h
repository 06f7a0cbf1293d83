#pragma once

#include "install/SystemArchives.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <filesystem>
#include <optional>

namespace pallwick {

// The archives of macOS: hdiutil attaches, lists and detaches disk images,
// zipinfo lists zip files and ditto expands them. Built and tested on every
// platform against stand-in tools.
class HdiutilArchives final : public SystemArchives {
public:
    // Tool paths, replaceable by tests.
    struct Tools {
        QString hdiutil = QStringLiteral("/usr/bin/hdiutil");
        QString zipinfo = QStringLiteral("/usr/bin/zipinfo");
        QString ditto = QStringLiteral("/usr/bin/ditto");
    };

    HdiutilArchives();
    explicit HdiutilArchives(Tools tools, Hooks hooks = {});

    Mount attach(const std::filesystem::path& image, const std::filesystem::path& mountRoot) override;
    QStringList listZip(const std::filesystem::path& zip) override;
    void unzip(const std::filesystem::path& zip, const std::filesystem::path& destination) override;

    // The mount that `hdiutil attach -plist` printed inside `root`, without
    // its image; nothing when the output has none there.
    static std::optional<Mount> mount(const QByteArray& attachPlist, const std::filesystem::path& root);
    // "/dev/diskN" among the entities' "dev-entry" texts, slices skipped.
    static std::optional<QString> wholeDisk(const QVariantList& entities);
    // Standardised, with /private in front of /var/, /tmp/ and /etc/, and no
    // trailing "/": the form in which hdiutil reports paths.
    static QString canonical(const QString& path);
    // The mount in the output of `hdiutil info -plist`.
    static Lookup find(const Mount& mount, const QByteArray& infoPlist);

    // What `hdiutil detach` is given: the whole disk, or the mount point when
    // the list cannot be read; nothing when the image is gone.
    std::optional<QString> target(const Mount& mount) override;

protected:
    Shell::Result detachTarget(const QString& target, bool force) override;

private:
    Tools m_tools;
};

} // namespace pallwick
