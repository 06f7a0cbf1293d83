#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace pallwick {

// One entry of the maker's catalog. Decoded leniently: only slug and name are
// required; every other field falls back to absent or its default.
struct CatalogApp {
    enum class Status { available, soon };

    QString slug;
    QString name;
    std::optional<QString> kind;
    Status status = Status::soon;
    QStringList platforms;
    std::optional<QString> bundleID;
    QString summary;
    std::optional<QString> tagline;
    std::optional<QUrl> icon;
    std::optional<QString> minimumMacOS;
    std::optional<QString> version;
    std::optional<qint64> size;
    std::optional<QUrl> download;
    std::optional<QUrl> page;
    QStringList notes;
    std::optional<QString> releasedAt;

    const QString& id() const { return slug; }

    // Available, with a download link and a non-empty bundle identifier.
    bool isDownloadable() const;

    bool operator==(const CatalogApp&) const = default;
};

// The catalog document.
struct Catalog {
    std::optional<QString> generatedAt;
    std::vector<CatalogApp> apps;

    // Absent only when the bytes are not JSON or the top level is not an
    // object; everything inside is decoded leniently.
    static std::optional<Catalog> decode(const QByteArray& bytes);

    // The entries listing "mac" (any case), without the launcher itself.
    std::vector<CatalogApp> macApps(const std::optional<QString>& excluding) const;

    bool operator==(const Catalog&) const = default;
};

} // namespace pallwick
