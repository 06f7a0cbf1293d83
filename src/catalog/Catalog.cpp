#include "catalog/Catalog.h"

#include "catalog/JSONObjectParse.h"
#include "catalog/Lenient.h"

#include <QCborMap>
#include <QJsonObject>

#include <algorithm>
#include <array>

namespace pallwick {

using namespace Qt::StringLiterals;

namespace {

// What a catalog link must be once parsed: http or https in any case, with a host.
bool isWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "https"_L1 || scheme == "http"_L1) && !url.host().isEmpty();
}

// A link of the catalog: an absolute http or https URL with a host. Whether it
// may actually be used is the URL policy's business.
std::optional<QUrl> decodeLink(const QCborValue& json)
{
    const std::optional<QString> text = Lenient<QString>::decode(json).value;
    if (!text)
        return std::nullopt;
    QUrl url(*text, QUrl::StrictMode);
    if (!isWebURL(url))
        return std::nullopt;
    return url;
}

CatalogApp::Status decodeStatus(const QCborValue& json)
{
    // Only the exact text: "Available" or any other word means not yet.
    const bool available = json.isString() && json.toString() == "available"_L1;
    return available ? CatalogApp::Status::available : CatalogApp::Status::soon;
}

// The keys of an entry, in the order Qt keeps an object's keys (sorted), so
// that walking an entry's keys once finds each one at the next slot.
enum EntryKey : int {
    bundleIDKey,
    downloadKey,
    iconKey,
    kindKey,
    minimumMacOSKey,
    nameKey,
    notesKey,
    pageKey,
    platformsKey,
    releasedAtKey,
    sha256Key,
    sizeKey,
    slugKey,
    statusKey,
    summaryKey,
    taglineKey,
    versionKey,
    entryKeyCount,
};

const std::array<QCborValue, entryKeyCount>& entryKeys()
{
    static const std::array<QCborValue, entryKeyCount> keys {
        QCborValue("bundleId"_L1),
        QCborValue("download"_L1),
        QCborValue("icon"_L1),
        QCborValue("kind"_L1),
        QCborValue("minimumMacOS"_L1),
        QCborValue("name"_L1),
        QCborValue("notes"_L1),
        QCborValue("page"_L1),
        QCborValue("platforms"_L1),
        QCborValue("releasedAt"_L1),
        QCborValue("sha256"_L1),
        QCborValue("size"_L1),
        QCborValue("slug"_L1),
        QCborValue("status"_L1),
        QCborValue("summary"_L1),
        QCborValue("tagline"_L1),
        QCborValue("version"_L1),
    };
    return keys;
}

// The entry's values by key, read in one pass over its keys; a missing key
// leaves an undefined value, which no field accepts.
std::array<QCborValue, entryKeyCount> entryFields(const QCborMap& entry)
{
    const std::array<QCborValue, entryKeyCount>& keys = entryKeys();
    std::array<QCborValue, entryKeyCount> fields;
    qsizetype next = 0;
    for (auto it = entry.constBegin(); it != entry.constEnd(); ++it) {
        const QCborValue key = it.key();
        qsizetype index = next;
        if (index == entryKeyCount || key != keys[index]) {
            index = std::find(keys.begin(), keys.end(), key) - keys.begin();
            if (index == entryKeyCount)
                continue;
        }
        fields[index] = it.value();
        next = index + 1;
    }
    return fields;
}

// The archive pin. Unlike other fields it does not fall back leniently: a
// pin that is there but unusable must keep the entry from being downloaded,
// so a value that is not text becomes empty text. Null counts as no pin.
std::optional<QString> decodePin(const QCborValue& json)
{
    if (json.isUndefined() || json.isNull())
        return std::nullopt;
    return json.isString() ? json.toString() : QString(u""_s);
}

} // namespace

// One entry, field by field, each by its own rule. Runs inside Lenient: a
// missing slug or name drops only this entry.
template<>
struct JSONDecoding<CatalogApp> {
    static std::optional<CatalogApp> decode(const QCborValue& json)
    {
        if (!json.isMap())
            return std::nullopt;
        const std::array<QCborValue, entryKeyCount> fields = entryFields(json.toMap());
        const auto text = [&](EntryKey key) { return Lenient<QString>::decode(fields[key]).value; };

        std::optional<QString> slug = text(slugKey);
        if (!slug)
            return std::nullopt;
        std::optional<QString> name = text(nameKey);
        if (!name)
            return std::nullopt;
        CatalogApp app;
        app.slug = std::move(*slug);
        app.name = std::move(*name);
        app.kind = text(kindKey);
        app.status = decodeStatus(fields[statusKey]);
        app.platforms = decodeLenientList<QString>(fields[platformsKey]);
        app.bundleID = text(bundleIDKey);
        app.summary = text(summaryKey).value_or(QString());
        app.tagline = text(taglineKey);
        app.icon = decodeLink(fields[iconKey]);
        app.minimumMacOS = text(minimumMacOSKey);
        app.version = text(versionKey);
        app.size = Lenient<qint64>::decode(fields[sizeKey]).value;
        app.download = decodeLink(fields[downloadKey]);
        app.page = decodeLink(fields[pageKey]);
        app.notes = decodeLenientList<QString>(fields[notesKey]);
        app.releasedAt = text(releasedAtKey);
        app.sha256 = decodePin(fields[sha256Key]);
        return app;
    }
};

std::optional<Catalog> Catalog::decode(const QByteArray& bytes)
{
    const std::optional<QJsonObject> object = parseJSONObject(bytes);
    if (!object)
        return std::nullopt;
    const QCborMap top = QCborMap::fromJsonObject(*object);
    Catalog catalog;
    catalog.generatedAt = Lenient<QString>::decode(top.value("generatedAt"_L1)).value;
    // Entries are decoded one by one, as Lenient elements: a bad one is dropped.
    catalog.apps = decodeLenientList<CatalogApp, std::vector<CatalogApp>>(top.value("apps"_L1));
    return catalog;
}

bool CatalogApp::isDownloadable() const
{
    return status == Status::available && download.has_value() && bundleID.has_value()
        && !bundleID->isEmpty() && !hasBrokenPin();
}

std::optional<QByteArray> CatalogApp::archiveSha256() const
{
    if (!sha256 || sha256->size() != 64)
        return std::nullopt;
    for (const QChar c : *sha256) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return std::nullopt;
    }
    return QByteArray::fromHex(sha256->toLatin1());
}

std::vector<CatalogApp> Catalog::macApps(const std::optional<QString>& excluding) const
{
    const std::optional<QString> own = excluding ? std::optional(excluding->toLower()) : std::nullopt;
    std::vector<CatalogApp> result;
    for (const CatalogApp& app : apps) {
        const bool forMac = std::any_of(app.platforms.begin(), app.platforms.end(),
                                        [](const QString& platform) { return platform.toLower() == u"mac"; });
        if (!forMac)
            continue;
        if (own && app.bundleID && app.bundleID->toLower() == *own)
            continue;
        result.push_back(app);
    }
    return result;
}

} // namespace pallwick
