#include "catalog/Catalog.h"

#include "catalog/Lenient.h"

#include <QCborArray>
#include <QCborMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace pallwick {

using namespace Qt::StringLiterals;

namespace {

// What a catalog link must be once parsed: http or https in any case, with a host.
bool isWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "https"_L1 || scheme == "http"_L1) && !url.host().isEmpty();
}

bool isASCIILetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isASCIIDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// What the path, query and fragment of a plain link may hold as written.
constexpr std::array<bool, 128> plainLinkCharacters = [] {
    std::array<bool, 128> table {};
    for (char c = 'a'; c <= 'z'; ++c)
        table[c] = table[c - 'a' + 'A'] = true;
    for (char c = '0'; c <= '9'; ++c)
        table[c] = true;
    for (const char c : std::string_view("-._~/?&=+,;:@"))
        table[c] = true;
    return table;
}();

// True for the links catalogs are made of, which the strict URL parser
// accepts as written: "http" or "https" in any case, "://", a host name of
// letters, digits and inner hyphens ending in a label that starts with a
// letter, an optional port, then characters that need no escaping. This
// stands in for a parse of each link; anything else (escapes, user names,
// addresses, international names) goes to the parser itself.
bool isPlainWebLink(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Setting bit 5 lower-cases a letter and leaves ':' and '/' alone.
    const auto skip = [&](char16_t c, char16_t caseBit) {
        if (i == n || (text[i].unicode() | caseBit) != c)
            return false;
        ++i;
        return true;
    };
    if (!(skip(u'h', 0x20) && skip(u't', 0x20) && skip(u't', 0x20) && skip(u'p', 0x20)))
        return false;
    skip(u's', 0x20);
    if (!(skip(u':', 0) && skip(u'/', 0) && skip(u'/', 0)))
        return false;

    // Host name: labels of 1 to 63 characters, no hyphen at either end, none
    // with "--" (the mark of an encoded international name).
    const qsizetype hostStart = i;
    qsizetype labelStart = i;
    for (;; ++i) {
        const char16_t c = i < n ? text[i].unicode() : u'/';
        if (isASCIILetter(c) || isASCIIDigit(c))
            continue;
        if (c == u'-') {
            if (i == labelStart || text[i - 1] == u'-')
                return false;
            continue;
        }
        const qsizetype length = i - labelStart;
        if (length == 0 || length > 63 || text[i - 1] == u'-')
            return false;
        if (c != u'.') {
            if (!isASCIILetter(text[labelStart].unicode()))
                return false;
            break;
        }
        labelStart = i + 1;
    }
    if (i - hostStart > 253)
        return false;

    if (i < n && text[i] == u':') {
        const qsizetype portStart = ++i;
        while (i < n && isASCIIDigit(text[i].unicode()))
            ++i;
        if (i == portStart || i - portStart > 5 || text[portStart] == u'0'
            || text.sliced(portStart, i - portStart).toInt() > 65535)
            return false;
    }

    // Path, query and fragment; the host ends at one of their separators.
    if (i < n && text[i] != u'/' && text[i] != u'?' && text[i] != u'#')
        return false;
    bool inFragment = false;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'#') {
            if (inFragment)
                return false;
            inFragment = true;
            continue;
        }
        if (c >= plainLinkCharacters.size() || !plainLinkCharacters[c])
            return false;
    }
    return true;
}

// A link of the catalog: an absolute http or https URL with a host. Whether it
// may actually be used is the URL policy's business.
CatalogLink decodeLink(const QCborValue& json)
{
    if (!json.isString())
        return std::nullopt;
    QString text = json.toString();
    if (isPlainWebLink(text)) {
        // Debug builds hold the shortcut to the parser's verdict.
        Q_ASSERT(isWebURL(QUrl(text, QUrl::StrictMode)));
        return CatalogLink::fromCheckedText(std::move(text));
    }
    QUrl url(text, QUrl::StrictMode);
    if (!isWebURL(url))
        return std::nullopt;
    return CatalogLink(std::move(url));
}

CatalogApp::Status decodeStatus(const QCborValue& json)
{
    // Only the exact text: "Available" or any other word means not yet.
    // Compared where the document keeps it, without copying the text out.
    static const QCborValue availableText("available"_L1);
    const bool available = json == availableText;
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
    static const std::array<QCborValue, entryKeyCount> keys{
        QCborValue("bundleId"_L1),   QCborValue("download"_L1), QCborValue("icon"_L1),
        QCborValue("kind"_L1),       QCborValue("minimumMacOS"_L1), QCborValue("name"_L1),
        QCborValue("notes"_L1),      QCborValue("page"_L1),     QCborValue("platforms"_L1),
        QCborValue("releasedAt"_L1), QCborValue("size"_L1),     QCborValue("slug"_L1),
        QCborValue("status"_L1),     QCborValue("summary"_L1),  QCborValue("tagline"_L1),
        QCborValue("version"_L1),
    };
    return keys;
}

// The entry's values by key, read in one pass over its keys; a missing key
// leaves an undefined value, which no field accepts. Looking each key up
// instead costs a search per field.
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

namespace {

// The last value of one field and what it decoded to. Vocabulary fields
// (kind, platforms, minimum system) mostly repeat from one entry to the next;
// comparing in the document costs less than copying the same text out again.
template<typename T>
class RepeatedField {
public:
    explicit RepeatedField(T (*decode)(const QCborValue&))
        : m_decode(decode)
        , m_value(decode(m_json))
    {
    }

    // Decoding is a function of the value alone, so an equal value (same
    // type, same text, same elements) decodes to the same result.
    T operator()(const QCborValue& json)
    {
        if (json != m_json) {
            m_json = json;
            m_value = m_decode(json);
        }
        return m_value;
    }

private:
    T (*m_decode)(const QCborValue&);
    QCborValue m_json;
    T m_value;
};

std::optional<QString> decodeText(const QCborValue& json)
{
    return Lenient<QString>::decode(json).value;
}

QStringList decodeTexts(const QCborValue& json)
{
    return decodeLenientList<QString>(json);
}

// Decodes the entries of one document in order.
class EntryDecoder {
public:
    // Absent when the entry is not usable.
    std::optional<CatalogApp> decode(const QCborValue& json)
    {
        if (!json.isMap())
            return std::nullopt;
        const std::array<QCborValue, entryKeyCount> fields = entryFields(json.toMap());
        const auto text = [&](EntryKey key) { return decodeText(fields[key]); };

        std::optional<QString> slug = text(slugKey);
        if (!slug)
            return std::nullopt;
        std::optional<QString> name = text(nameKey);
        if (!name)
            return std::nullopt;
        CatalogApp app;
        app.slug = std::move(*slug);
        app.name = std::move(*name);
        app.kind = m_kind(fields[kindKey]);
        app.status = decodeStatus(fields[statusKey]);
        app.platforms = m_platforms(fields[platformsKey]);
        app.bundleID = text(bundleIDKey);
        app.summary = text(summaryKey).value_or(QString());
        app.tagline = text(taglineKey);
        app.icon = decodeLink(fields[iconKey]);
        app.minimumMacOS = m_minimumMacOS(fields[minimumMacOSKey]);
        app.version = text(versionKey);
        app.size = Lenient<qint64>::decode(fields[sizeKey]).value;
        app.download = decodeLink(fields[downloadKey]);
        app.page = decodeLink(fields[pageKey]);
        app.notes = decodeTexts(fields[notesKey]);
        app.releasedAt = text(releasedAtKey);
        return app;
    }

private:
    RepeatedField<std::optional<QString>> m_kind { decodeText };
    RepeatedField<QStringList> m_platforms { decodeTexts };
    RepeatedField<std::optional<QString>> m_minimumMacOS { decodeText };
};

} // namespace

std::optional<Catalog> Catalog::decode(const QByteArray& bytes)
{
    const std::optional<QCborMap> top = parseTopLevelObject(bytes);
    if (!top)
        return std::nullopt;
    Catalog catalog;
    catalog.generatedAt = Lenient<QString>::decode(top->value("generatedAt"_L1)).value;
    // Entries are decoded one by one, as Lenient elements: a bad one is dropped.
    const QCborValue apps = top->value("apps"_L1);
    if (apps.isArray()) {
        const QCborArray entries = apps.toArray();
        catalog.apps.reserve(entries.size());
        EntryDecoder decoder;
        for (const QCborValue entry : entries) {
            if (std::optional<CatalogApp> app = decoder.decode(entry))
                catalog.apps.push_back(std::move(*app));
        }
    }
    return catalog;
}

CatalogLink CatalogLink::fromCheckedText(QString text)
{
    CatalogLink link;
    link.m_link = std::move(text);
    return link;
}

QUrl CatalogLink::operator*() const
{
    Q_ASSERT(has_value());
    if (const QString* text = std::get_if<QString>(&m_link))
        return QUrl(*text, QUrl::StrictMode);
    if (const QUrl* url = std::get_if<QUrl>(&m_link))
        return *url;
    return QUrl();
}

CatalogLink::operator std::optional<QUrl>() const
{
    if (!has_value())
        return std::nullopt;
    return **this;
}

bool operator==(const CatalogLink& a, const CatalogLink& b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a.has_value() || a.m_link == b.m_link)
        return true;
    return *a == *b;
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
