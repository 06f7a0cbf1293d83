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
    // The archive's SHA-256 as written ("sha256"); a value that is not text
    // is kept as empty text, a pin no archive can meet.
    std::optional<QString> sha256;

    const QString& id() const { return slug; }

    // Available, with a download link, a non-empty bundle identifier and no
    // broken pin.
    bool isDownloadable() const;

    // The pinned SHA-256 as 32 bytes; nothing when there is no pin or it is
    // not 64 hexadecimal digits.
    std::optional<QByteArray> archiveSha256() const;
    // A pin that is there but is not 64 hexadecimal digits: a maker who pins
    // means it, so such an entry cannot be downloaded.
    bool hasBrokenPin() const { return sha256 && !archiveSha256(); }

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
