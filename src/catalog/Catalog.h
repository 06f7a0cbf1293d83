#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>
#include <vector>

namespace pallwick {

// A link of the catalog ("icon", "download", "page"), read like an optional
// QUrl. Decoding keeps the checked text and parses it only where the link is
// used: parsing every link up front cost more than the rest of the entry, and
// most links are never followed. Each use parses again, so take the URL once.
class CatalogLink {
public:
    CatalogLink() = default;
    CatalogLink(std::nullopt_t) { } // NOLINT(google-explicit-constructor): reads like an optional
    // NOLINTNEXTLINE(google-explicit-constructor): as above
    CatalogLink(QUrl url)
        : m_link(std::move(url))
    {
    }

    // Text already known to parse strictly as an absolute http or https URL
    // with a host.
    static CatalogLink fromCheckedText(QString text);

    bool has_value() const { return !std::holds_alternative<std::monostate>(m_link); }
    explicit operator bool() const { return has_value(); }
    void reset() { m_link = std::monostate(); }

    // The URL as parsed from the text; only for a present link.
    QUrl operator*() const;
    QUrl value_or(const QUrl& fallback) const { return has_value() ? **this : fallback; }

    // For `link->port()` and the like: holds the parsed URL for the call.
    struct Parsed {
        QUrl url;
        const QUrl* operator->() const { return &url; }
    };
    Parsed operator->() const { return Parsed { **this }; }

    operator std::optional<QUrl>() const; // NOLINT(google-explicit-constructor): as above

    // Equal as the parsed URLs are; the same text needs no parsing.
    friend bool operator==(const CatalogLink& a, const CatalogLink& b);

private:
    // Absent, checked text from the catalog, or a URL already parsed.
    std::variant<std::monostate, QString, QUrl> m_link;
};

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
    CatalogLink icon;
    std::optional<QString> minimumMacOS;
    std::optional<QString> version;
    std::optional<qint64> size;
    CatalogLink download;
    CatalogLink page;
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
