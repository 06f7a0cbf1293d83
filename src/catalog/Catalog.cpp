#include "catalog/Catalog.h"

#include "catalog/Lenient.h"

#include <QCborMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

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

// Length of the JSON number at the start of `text`, 0 when there is none.
qsizetype jsonNumberLength(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto digit = [&](qsizetype at) { return at < n && text[at] >= '0' && text[at] <= '9'; };
    if (i < n && text[i] == '-')
        ++i;
    if (!digit(i))
        return 0;
    if (text[i] == '0') {
        ++i;
    } else {
        while (digit(i))
            ++i;
    }
    if (i < n && text[i] == '.') {
        if (!digit(++i))
            return 0;
        while (digit(i))
            ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digit(i))
            return 0;
        while (digit(i))
            ++i;
    }
    return i;
}

// True when a JSON number lies beyond what a double holds: too large, or a
// non-zero value too small. Such a number is never a whole 64-bit integer.
bool isUnrepresentable(QByteArrayView number)
{
    double value = 0;
    const char* first = number.data();
    const char* last = first + number.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range)
        return true;
    if (error != std::errc() || end != last)
        return false;
    if (!std::isfinite(value))
        return true;
    if (value != 0)
        return false;
    // A zero from a mantissa with a non-zero digit has underflowed.
    const char* exponent = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
    return std::any_of(first, exponent, [](char c) { return c >= '1' && c <= '9'; });
}

// Qt's parser rejects the whole document for one number a double cannot hold
// (1e400, 1e-400), although it is valid JSON. Such a number is never a usable
// value anywhere in the catalog, exactly like null, so each one is overwritten
// with a null of the same length; strings are skipped and nothing else moves.
std::optional<QByteArray> withUnrepresentableNumbersNulled(QByteArray bytes)
{
    bool changed = false;
    char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const char c = data[i];
        if (c == '"') {
            for (++i; i < size && data[i] != '"'; ++i) {
                if (data[i] == '\\')
                    ++i;
            }
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const QByteArrayView rest(data + i, size - i);
            qsizetype length = jsonNumberLength(rest);
            if (length == 0) {
                ++i;
                continue;
            }
            if (length >= 4 && isUnrepresentable(rest.first(length))) {
                std::fill(data + i, data + i + length, ' ');
                std::copy_n("null", 4, data + i);
                changed = true;
            }
            i += length;
        } else {
            ++i;
        }
    }
    if (!changed)
        return std::nullopt;
    return bytes;
}

std::optional<QCborMap> parseTopLevelObject(const QByteArray& bytes)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::IllegalNumber) {
        if (const std::optional<QByteArray> nulled = withUnrepresentableNumbersNulled(bytes))
            document = QJsonDocument::fromJson(*nulled, &error);
    }
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return QCborMap::fromJsonObject(document.object());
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
        return app;
    }
};

std::optional<Catalog> Catalog::decode(const QByteArray& bytes)
{
    const std::optional<QCborMap> top = parseTopLevelObject(bytes);
    if (!top)
        return std::nullopt;
    Catalog catalog;
    catalog.generatedAt = Lenient<QString>::decode(top->value("generatedAt"_L1)).value;
    // Entries are decoded one by one, as Lenient elements: a bad one is dropped.
    catalog.apps = decodeLenientList<CatalogApp, std::vector<CatalogApp>>(top->value("apps"_L1));
    return catalog;
}

bool CatalogApp::isDownloadable() const
{
    return status == Status::available && download.has_value() && bundleID.has_value()
        && !bundleID->isEmpty();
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
