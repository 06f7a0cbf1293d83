#include "catalog/Catalog.h"

#include "catalog/Lenient.h"

#include <QCborArray>
#include <QCborMap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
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

// The parser's white space, the only bytes it skips between tokens.
bool isJSONSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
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
CatalogLink decodeLink(std::optional<QString> link)
{
    if (!link)
        return std::nullopt;
    QString text = std::move(*link);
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

std::optional<QJsonObject> parseTopLevelObject(const QByteArray& bytes)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::IllegalNumber) {
        if (const std::optional<QByteArray> nulled = withUnrepresentableNumbersNulled(bytes))
            document = QJsonDocument::fromJson(*nulled, &error);
    }
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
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

constexpr std::array<QLatin1StringView, entryKeyCount> entryKeyNames {
    "bundleId"_L1,
    "download"_L1,
    "icon"_L1,
    "kind"_L1,
    "minimumMacOS"_L1,
    "name"_L1,
    "notes"_L1,
    "page"_L1,
    "platforms"_L1,
    "releasedAt"_L1,
    "sha256"_L1,
    "size"_L1,
    "slug"_L1,
    "status"_L1,
    "summary"_L1,
    "tagline"_L1,
    "version"_L1,
};

const std::array<QCborValue, entryKeyCount>& entryKeys()
{
    static const std::array<QCborValue, entryKeyCount> keys = [] {
        std::array<QCborValue, entryKeyCount> values;
        std::transform(entryKeyNames.begin(), entryKeyNames.end(), values.begin(),
            [](QLatin1StringView name) { return QCborValue(name); });
        return values;
    }();
    return keys;
}

// An entry's values by key, found in one pass over its keys; a missing key
// gives an undefined value, which no field accepts. Looking each key up
// instead costs a search per field.
class EntryFields {
public:
    explicit EntryFields(const QJsonObject& entry)
        : m_entry(entry)
    {
        const std::array<QCborValue, entryKeyCount>& keys = entryKeys();
        qsizetype next = 0;
        qsizetype at = 0;
        for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it, ++at) {
            const QCborValue key = it.key();
            qsizetype index = next;
            if (index == entryKeyCount || key != keys[index]) {
                index = std::find(keys.begin(), keys.end(), key) - keys.begin();
                if (index == entryKeyCount)
                    continue;
            }
            m_at[index] = at;
            next = index + 1;
        }
    }

    // When the entry's keys are known to be `keys` (a bit for each EntryKey)
    // and nothing else: Qt keeps them in the order of EntryKey, so each value
    // belongs to the next key in `keys` and no key needs comparing. Debug
    // builds compare them all the same.
    EntryFields(const QJsonObject& entry, quint32 keys)
        : m_entry(entry)
    {
        for (qsizetype at = 0; keys != 0 && at < m_values.size(); ++at) {
            const int index = std::countr_zero(keys);
            keys &= keys - 1;
            Q_ASSERT((m_values.constBegin() + at).key() == entryKeys()[index]);
            m_at[index] = at;
        }
        Q_ASSERT(keys == 0);
    }

    QCborValue value(EntryKey key) const
    {
        if (m_at[key] < 0)
            return QCborValue();
        return (m_values.constBegin() + m_at[key]).value();
    }

    // Lenient<QString>'s rule, with the text copied straight out of the
    // document: a value taken out first costs a reference count each way.
    std::optional<QString> text(EntryKey key) const
    {
        if (m_at[key] < 0)
            return std::nullopt;
        const QJsonValueConstRef value = (m_entry.constBegin() + m_at[key]).value();
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    }

private:
    QJsonObject m_entry;
    QCborMap m_values = QCborMap::fromJsonObject(m_entry); // the same storage, walked as CBOR values
    // Each key's place among the entry's keys, or -1.
    std::array<qsizetype, entryKeyCount> m_at = [] {
        std::array<qsizetype, entryKeyCount> nowhere;
        nowhere.fill(-1);
        return nowhere;
    }();
};

} // namespace

namespace {

// One value of a plain entry (see PlainEntryReader) as written in the
// document: the bytes between the quotes of a text, the digits of an integer,
// what lies between the brackets of a list of texts. Null, true and false
// count alike: no field takes any of them.
struct PlainValue {
    enum class Type : quint8 { absent, text, integer, texts, word };

    Type type = Type::absent;
    QByteArrayView bytes;

    // The same bytes of the same type are the same value.
    bool operator==(const PlainValue& other) const { return type == other.type && bytes == other.bytes; }
};

// Lenient<QString>'s rule. Plain texts are printable ASCII without escapes,
// so Latin-1 gives exactly the parser's text.
std::optional<QString> decodeText(const PlainValue& value)
{
    if (value.type != PlainValue::Type::text)
        return std::nullopt;
    return QString::fromLatin1(value.bytes);
}

// A plain entry's values by key; a key given twice keeps its last value, as
// the parser's objects do.
class PlainEntry {
public:
    PlainValue& operator[](EntryKey key) { return m_values[key]; }
    const PlainValue& value(EntryKey key) const { return m_values[key]; }

    std::optional<QString> text(EntryKey key) const { return decodeText(m_values[key]); }

private:
    std::array<PlainValue, entryKeyCount> m_values;
};

// The bytes a plain text may hold: printable ASCII but the quote and the
// backslash. Anything else may need unescaping or decoding from UTF-8, or be
// refused by the parser, which the parser itself then decides.
constexpr std::array<bool, 256> plainTextBytes = [] {
    std::array<bool, 256> table {};
    for (int c = 0x20; c <= 0x7e; ++c)
        table[c] = c != '"' && c != '\\';
    return table;
}();

// Reads an entry straight from its bytes when it is written in a narrow
// grammar: an object whose keys are entry keys, each holding a plain text, an
// integer of at most 18 digits, null, true, false or a list of plain texts,
// with the parser's white space between tokens. Whatever it accepts the
// parser accepts too, with the same values; anything else is left to the
// parser. Building and freeing a parsed document for each entry cost more
// than all of the decoding that follows it. One reader reads the entries of
// one document.
class PlainEntryReader {
public:
    // The entry's values, or nothing when the entry is not plain.
    std::optional<PlainEntry> read(QByteArrayView bytes)
    {
        m_at = bytes.data();
        m_end = bytes.data() + bytes.size();
        m_previous = -1;
        PlainEntry entry;
        if (!take('{'))
            return std::nullopt;
        if (take('}'))
            return atEnd() ? std::optional(entry) : std::nullopt;
        for (;;) {
            QByteArrayView name;
            if (!readText(name))
                return std::nullopt;
            const std::optional<EntryKey> key = entryKey(name);
            if (!key || !take(':') || !readValue(entry[*key]))
                return std::nullopt;
            // A value runs up to white space or a separator: a number going
            // on with a digit, a fraction or an exponent, or a word going on
            // with a letter, stops here.
            if (take(','))
                continue;
            if (take('}'))
                return atEnd() ? std::optional(entry) : std::nullopt;
            return std::nullopt;
        }
    }

private:
    void skipSpace()
    {
        while (m_at != m_end && isJSONSpace(*m_at))
            ++m_at;
    }

    bool atEnd() const { return m_at == m_end; }

    // Past the next token when it is `c`.
    bool take(char c)
    {
        skipSpace();
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    bool readText(QByteArrayView& text)
    {
        if (!take('"'))
            return false;
        const char* begin = m_at;
        while (m_at != m_end && plainTextBytes[static_cast<unsigned char>(*m_at)])
            ++m_at;
        if (m_at == m_end || *m_at != '"')
            return false;
        text = QByteArrayView(begin, m_at - begin);
        ++m_at;
        return true;
    }

    bool readValue(PlainValue& value)
    {
        skipSpace();
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '"':
            value.type = PlainValue::Type::text;
            return readText(value.bytes);
        case '[':
            value.type = PlainValue::Type::texts;
            return readTexts(value.bytes);
        case 'n':
            value.type = PlainValue::Type::word;
            value.bytes = QByteArrayView(m_at, 4);
            return readWord("null");
        case 't':
            value.type = PlainValue::Type::word;
            value.bytes = QByteArrayView(m_at, 4);
            return readWord("true");
        case 'f':
            value.type = PlainValue::Type::word;
            value.bytes = QByteArrayView(m_at, std::min<qsizetype>(5, m_end - m_at));
            return readWord("false");
        default:
            value.type = PlainValue::Type::integer;
            return readInteger(value.bytes);
        }
    }

    // At "[": a list of nothing but plain texts.
    bool readTexts(QByteArrayView& inside)
    {
        const char* begin = ++m_at;
        if (!take(']')) {
            QByteArrayView text;
            do {
                if (!readText(text))
                    return false;
            } while (take(','));
            if (!take(']'))
                return false;
        }
        inside = QByteArrayView(begin, m_at - 1 - begin);
        return true;
    }

    bool readWord(std::string_view word)
    {
        if (m_end - m_at < qsizetype(word.size()) || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // -?(0|[1-9][0-9]{0,17}): well inside a 64-bit integer, which is how the
    // parser keeps it too.
    bool readInteger(QByteArrayView& digits)
    {
        const char* begin = m_at;
        if (*m_at == '-')
            ++m_at;
        const auto digit = [&] { return m_at != m_end && *m_at >= '0' && *m_at <= '9'; };
        if (!digit())
            return false;
        if (*m_at++ != '0') {
            for (int count = 1; count < 18 && digit(); ++count)
                ++m_at;
        }
        digits = QByteArrayView(begin, m_at - begin);
        return true;
    }

    // Entries mostly list their keys in the same order: the key that followed
    // the last one in the previous entry is tried first.
    std::optional<EntryKey> entryKey(QByteArrayView name)
    {
        const auto matches = [&](int index) { return QLatin1StringView(name) == entryKeyNames[index]; };
        int index = m_next[m_previous + 1];
        if (index < 0 || !matches(index)) {
            index = 0;
            while (index != entryKeyCount && !matches(index))
                ++index;
            if (index == entryKeyCount)
                return std::nullopt;
            m_next[m_previous + 1] = index;
        }
        m_previous = index;
        return EntryKey(index);
    }

    const char* m_at = nullptr;
    const char* m_end = nullptr;
    int m_previous = -1;
    std::array<int, entryKeyCount + 1> m_next = [] {
        std::array<int, entryKeyCount + 1> none;
        none.fill(-1);
        return none;
    }();
};

// The last value of one field and what it decoded to. Vocabulary fields
// (kind, platforms, minimum system) mostly repeat from one entry to the next;
// comparing in the document costs less than copying the same text out again.
template<typename T, typename Value>
class RepeatedField {
public:
    explicit RepeatedField(T (*decode)(const Value&))
        : m_decode(decode)
        , m_value(decode(m_json))
    {
    }

    // Decoding is a function of the value alone, so an equal value (same
    // type, same text, same elements) decodes to the same result.
    T operator()(const Value& json)
    {
        if (json != m_json) {
            m_json = json;
            m_value = m_decode(json);
        }
        return m_value;
    }

private:
    T (*m_decode)(const Value&);
    Value m_json;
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

QStringList decodeTexts(const PlainValue& value)
{
    QStringList texts;
    if (value.type != PlainValue::Type::texts)
        return texts;
    // The reader let in nothing but plain texts: each pair of quotes holds one.
    const char* at = value.bytes.data();
    const char* end = at + value.bytes.size();
    while (const char* open = static_cast<const char*>(std::memchr(at, '"', end - at))) {
        const char* close = static_cast<const char*>(std::memchr(open + 1, '"', end - open - 1));
        texts.append(QString::fromLatin1(QByteArrayView(open + 1, close - open - 1)));
        at = close + 1;
    }
    return texts;
}

CatalogApp::Status decodeStatus(const PlainValue& value)
{
    const bool available = value.type == PlainValue::Type::text && value.bytes == "available";
    return available ? CatalogApp::Status::available : CatalogApp::Status::soon;
}

std::optional<qint64> decodeSize(const QCborValue& json)
{
    return Lenient<qint64>::decode(json).value;
}

std::optional<qint64> decodeSize(const PlainValue& value)
{
    if (value.type != PlainValue::Type::integer)
        return std::nullopt;
    qint64 size = 0;
    std::from_chars(value.bytes.data(), value.bytes.data() + value.bytes.size(), size);
    return size;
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

std::optional<QString> decodePin(const PlainValue& value)
{
    if (value.type == PlainValue::Type::absent || (value.type == PlainValue::Type::word && value.bytes == "null"))
        return std::nullopt;
    return value.type == PlainValue::Type::text ? decodeText(value) : QString(u""_s);
}

// Decodes the entries of one document in order, parsed (EntryFields) or
// plain (PlainEntry) alike.
class EntryDecoder {
public:
    // Appends the entry to `apps` when it is usable.
    void decode(const EntryFields& fields, std::vector<CatalogApp>& apps) { decode(fields, m_parsed, apps); }
    void decode(const PlainEntry& entry, std::vector<CatalogApp>& apps) { decode(entry, m_plain, apps); }

private:
    template<typename Value>
    struct Vocabulary {
        RepeatedField<std::optional<QString>, Value> kind { decodeText };
        RepeatedField<QStringList, Value> platforms { decodeTexts };
        RepeatedField<std::optional<QString>, Value> minimumMacOS { decodeText };
    };

    // Decoded in place: moving an entry twice cost more than some of its fields.
    template<typename Fields, typename Value>
    static void decode(const Fields& fields, Vocabulary<Value>& vocabulary, std::vector<CatalogApp>& apps)
    {
        std::optional<QString> slug = fields.text(slugKey);
        if (!slug)
            return;
        std::optional<QString> name = fields.text(nameKey);
        if (!name)
            return;
        CatalogApp& app = apps.emplace_back();
        app.slug = std::move(*slug);
        app.name = std::move(*name);
        app.kind = vocabulary.kind(fields.value(kindKey));
        app.status = decodeStatus(fields.value(statusKey));
        app.platforms = vocabulary.platforms(fields.value(platformsKey));
        app.bundleID = fields.text(bundleIDKey);
        app.summary = fields.text(summaryKey).value_or(QString());
        app.tagline = fields.text(taglineKey);
        app.icon = decodeLink(fields.text(iconKey));
        app.minimumMacOS = vocabulary.minimumMacOS(fields.value(minimumMacOSKey));
        app.version = fields.text(versionKey);
        app.size = decodeSize(fields.value(sizeKey));
        app.download = decodeLink(fields.text(downloadKey));
        app.page = decodeLink(fields.text(pageKey));
        app.notes = decodeTexts(fields.value(notesKey));
        app.releasedAt = fields.text(releasedAtKey);
        app.sha256 = decodePin(fields.value(sha256Key));
    }

    Vocabulary<QCborValue> m_parsed;
    Vocabulary<PlainValue> m_plain;
};

std::optional<QString> decodeGeneratedAt(const QJsonObject& top)
{
    return Lenient<QString>::decode(QCborMap::fromJsonObject(top).value("generatedAt"_L1)).value;
}

// One entry's object in a document's bytes.
struct EntrySpan {
    qsizetype begin = 0;
    qsizetype end = 0;
    // A bit for each EntryKey the entry holds, when all its keys are entry
    // keys written without escapes.
    std::optional<quint32> keys;
};

// Where the entries of "apps" lie in a document's bytes.
struct EntryLayout {
    qsizetype appsBegin = 0; // just after the array's "["
    qsizetype appsEnd = 0; // at its "]"
    std::vector<EntrySpan> entries;
};

// Entries nested deeper than this go through the whole-document parse, which
// applies the parser's depth limit to the document as a whole.
constexpr int deepestEntry = 64;

// Finds the layout of documents shaped like every catalog: an object with an
// "apps" array of objects. The parser reads everything again but the
// separators between entries, so the scan checks only those, the top level's
// key names (an escaped one could spell "apps", and the last "apps" counts)
// and how deep entries nest; anything unusual means no layout.
class EntryScanner {
public:
    explicit EntryScanner(QByteArrayView text)
        : m_text(text.data())
        , m_size(text.size())
    {
    }

    std::optional<EntryLayout> scan()
    {
        if (!skipSpace() || m_text[m_at] != '{')
            return std::nullopt;
        ++m_at;
        std::optional<EntryLayout> layout;
        for (;;) {
            if (!skipSpace() || m_text[m_at] != '"')
                return std::nullopt;
            const qsizetype keyBegin = m_at + 1;
            if (!skipString())
                return std::nullopt;
            const QByteArrayView key(m_text + keyBegin, m_at - 1 - keyBegin);
            if (key.contains('\\'))
                return std::nullopt;
            if (!skipSpace() || m_text[m_at] != ':')
                return std::nullopt;
            ++m_at;
            if (!skipSpace())
                return std::nullopt;
            if (key == "apps") {
                // The last "apps" counts, as for the parser.
                if (m_text[m_at] != '[')
                    return std::nullopt;
                layout = scanEntries();
                if (!layout)
                    return std::nullopt;
            } else if (!skipValue()) {
                return std::nullopt;
            }
            if (!skipSpace())
                return std::nullopt;
            if (m_text[m_at] == '}')
                return layout;
            if (m_text[m_at] != ',')
                return std::nullopt;
            ++m_at;
        }
    }

private:
    // At the "[" of "apps".
    std::optional<EntryLayout> scanEntries()
    {
        EntryLayout layout;
        layout.appsBegin = ++m_at;
        if (!skipSpace())
            return std::nullopt;
        if (m_text[m_at] == ']') {
            layout.appsEnd = m_at++;
            return layout;
        }
        for (;;) {
            if (m_text[m_at] != '{')
                return std::nullopt;
            EntrySpan& entry = layout.entries.emplace_back();
            if (!scanEntry(entry))
                return std::nullopt;
            if (!skipSpace())
                return std::nullopt;
            if (m_text[m_at] == ']') {
                layout.appsEnd = m_at++;
                return layout;
            }
            if (m_text[m_at] != ',')
                return std::nullopt;
            ++m_at;
            if (!skipSpace())
                return std::nullopt;
        }
    }

    // False at the end of the text.
    bool skipSpace()
    {
        while (m_at < m_size && isJSONSpace(m_text[m_at]))
            ++m_at;
        return m_at < m_size;
    }

    // At a quote: past the quote that ends the string, the one the parser
    // finds too: a quote after an odd run of backslashes is escaped.
    bool skipString()
    {
        const char* from = m_text + m_at + 1;
        const char* end = m_text + m_size;
        for (;;) {
            const char* quote = static_cast<const char*>(std::memchr(from, '"', end - from));
            if (!quote)
                return false;
            const char* escapes = quote;
            while (escapes[-1] == '\\')
                --escapes;
            from = quote + 1;
            if ((quote - escapes) % 2 == 0)
                break;
        }
        m_at = from - m_text;
        return true;
    }

    // At an entry's "{": past its "}", noting its keys.
    bool scanEntry(EntrySpan& entry)
    {
        entry.begin = m_at;
        quint32 keys = 0;
        bool plain = true;
        // A name written with escapes is none of the entry keys here; a
        // repeated key is one key to the parser as well.
        const auto noteKey = [&](QByteArrayView name) {
            const auto* known
                = std::find(entryKeyNames.begin(), entryKeyNames.end(), QLatin1StringView(name));
            if (known == entryKeyNames.end())
                plain = false;
            else
                keys |= 1u << (known - entryKeyNames.begin());
        };
        if (!skipNested(noteKey))
            return false;
        entry.end = m_at;
        if (plain)
            entry.keys = keys;
        return true;
    }

    // At an opening bracket: past the bracket that closes it. Gives each key
    // of the outermost object to `onKey`.
    template<typename OnKey = void (*)(QByteArrayView)>
    bool skipNested(OnKey onKey = [](QByteArrayView) {})
    {
        int depth = 0;
        while (m_at < m_size) {
            switch (m_text[m_at]) {
            case '"': {
                const qsizetype begin = m_at + 1;
                if (!skipString())
                    return false;
                const qsizetype end = m_at - 1;
                // A string followed by ":" is a key.
                if (depth == 1 && skipSpace() && m_text[m_at] == ':')
                    onKey(QByteArrayView(m_text + begin, end - begin));
                continue;
            }
            case '{':
            case '[':
                if (++depth > deepestEntry)
                    return false;
                break;
            case '}':
            case ']':
                if (--depth == 0) {
                    ++m_at;
                    return true;
                }
                break;
            default:
                break;
            }
            ++m_at;
        }
        return false;
    }

    bool skipValue()
    {
        const char c = m_text[m_at];
        if (c == '"')
            return skipString();
        if (c == '{' || c == '[')
            return skipNested();
        // A number or a word, up to the next separator; the parser judges it.
        const qsizetype begin = m_at;
        while (m_at < m_size && !isJSONSpace(m_text[m_at]) && m_text[m_at] != ',' && m_text[m_at] != '}'
            && m_text[m_at] != ']')
            ++m_at;
        return m_at > begin;
    }

    const char* m_text;
    qsizetype m_size;
    qsizetype m_at = 0;
};

// True when the parser's route decodes the entry's bytes to `decoded` (the
// entry, or nothing when it is dropped).
[[maybe_unused]] bool decodesAsParsed(const QByteArray& entry, std::span<const CatalogApp> decoded)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(entry, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    std::vector<CatalogApp> apps;
    EntryDecoder().decode(EntryFields(parsed.object()), apps);
    return std::equal(apps.begin(), apps.end(), decoded.begin(), decoded.end());
}

// The usual document, one entry at a time: the rest of the document (with an
// empty "apps") and then each entry go through the parser on their own, and
// each entry is decoded while its parsed form is still in the cache instead
// of after the whole tree is built. With the separators the scan checked,
// these pieces are exactly the document: when the parser accepts every piece
// it accepts the document, with the same values. A plain entry is read
// straight from its bytes instead (PlainEntryReader). Absent for any other
// shape and for any parse error: the whole-document decoding then decides.
std::optional<Catalog> decodeEntryByEntry(const QByteArray& bytes)
{
    const std::optional<EntryLayout> layout = EntryScanner(bytes).scan();
    if (!layout)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument rest
        = QJsonDocument::fromJson(bytes.first(layout->appsBegin) + bytes.sliced(layout->appsEnd), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    Catalog catalog;
    catalog.generatedAt = decodeGeneratedAt(rest.object());
    catalog.apps.reserve(layout->entries.size());
    EntryDecoder decoder;
    PlainEntryReader plainReader;
    for (const EntrySpan& span : layout->entries) {
        const QByteArray entryBytes
            = QByteArray::fromRawData(bytes.constData() + span.begin, span.end - span.begin);
        if (span.keys) {
            if (const std::optional<PlainEntry> plain = plainReader.read(entryBytes)) {
                const std::size_t decoded = catalog.apps.size();
                decoder.decode(*plain, catalog.apps);
                // Debug builds hold the direct reading to the parser's.
                Q_ASSERT(decodesAsParsed(entryBytes, std::span(catalog.apps).subspan(decoded)));
                continue;
            }
        }
        const QJsonDocument entry = QJsonDocument::fromJson(entryBytes, &error);
        if (error.error != QJsonParseError::NoError)
            return std::nullopt;
        const QJsonObject object = entry.object();
        decoder.decode(span.keys ? EntryFields(object, *span.keys) : EntryFields(object), catalog.apps);
    }
    return catalog;
}

} // namespace

std::optional<Catalog> Catalog::decode(const QByteArray& bytes)
{
    if (std::optional<Catalog> catalog = decodeEntryByEntry(bytes))
        return catalog;
    const std::optional<QJsonObject> top = parseTopLevelObject(bytes);
    if (!top)
        return std::nullopt;
    Catalog catalog;
    catalog.generatedAt = decodeGeneratedAt(*top);
    // Entries are decoded one by one, as Lenient elements: a bad one is dropped.
    const QJsonValue apps = top->value("apps"_L1);
    if (apps.isArray()) {
        const QJsonArray entries = apps.toArray();
        catalog.apps.reserve(entries.size());
        EntryDecoder decoder;
        for (const QJsonValue entry : entries) {
            if (entry.isObject())
                decoder.decode(EntryFields(entry.toObject()), catalog.apps);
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
