/*
 * Turns property-list bytes into a tree of Qt values. parse checks the nesting of the raw bytes,
 * lets libplist build its own tree, and converts that from the top. toVariant and toMap call each
 * other for nested containers and carry the level along. The Qt values are copies, so the libplist
 * tree can be freed as soon as parse returns.
 */
#include "base/PropertyList.h"

#include "base/PropertyListDepth.h"

#include <QByteArray>
#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace pallwick::PropertyList {
namespace {

constexpr int maximumDepth = 32;

struct FreePlist {
    void operator()(void* node) const noexcept { plist_free(node); }
};
struct FreeMemory {
    void operator()(void* memory) const noexcept { std::free(memory); }
};
using PlistText = std::unique_ptr<char, FreeMemory>;

QVariantMap toMap(plist_t dict, int depth);

QVariant toVariant(plist_t node, int depth)
{
    // The value becomes an invalid QVariant, so an array keeps its positions and a dictionary its
    // key. Items of an array directly in the top dictionary are at level 1; a value at level 33 is
    // given up.
    if (depth > maximumDepth)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        // The cast makes the QVariant hold a boolean instead of a number.
        return bool(value);
    }
    case PLIST_UINT: {
        // Property-list integers are signed; libplist keeps their bits.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // A value with all 64 bits set comes out as -1.
        return qint64(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        // libplist hands over an allocated copy, which must be freed here; fromUtf8 copies it once
        // more before that.
        PlistText owned(text);
        return text ? QVariant(QString::fromUtf8(text)) : QVariant();
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        PlistText owned(bytes);
        // The length is passed on because data may contain zero bytes. Without a buffer the result
        // is an empty byte array, not an invalid value.
        return bytes ? QVariant(QByteArray(bytes, qsizetype(length))) : QVariant(QByteArray());
    }
    case PLIST_DATE: {
        // Seconds since the start of 2001, UTC.
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        // Widened before multiplying, since 32-bit milliseconds would overflow after about 25
        // days. For example, 1 second and 500000 microseconds give 1500 ms, half a second past
        // 00:00:01.
        return reference.addMSecs(qint64(seconds) * 1000 + microseconds / 1000);
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return qulonglong(value);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t index = 0; index < count; ++index)
            list.append(toVariant(plist_array_get_item(node, index), depth + 1));
        return list;
    }
    case PLIST_DICT:
        return toMap(node, depth + 1);
    default:
        return {};
    }
}

QVariantMap toMap(plist_t dict, int depth)
{
    QVariantMap map;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dict, &iterator);
    if (!iterator)
        return map;
    const std::unique_ptr<void, FreeMemory> iteratorOwner(iterator);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // The key is allocated for the caller and freed on each round, while the value still
        // belongs to the dictionary and must not be freed. A null value marks the end.
        plist_dict_next_item(dict, iterator, &key, &value);
        PlistText owned(key);
        if (!value)
            break;
        // The level is passed on unchanged because toVariant already added one for this
        // dictionary.
        if (key)
            map.insert(QString::fromUtf8(key), toVariant(value, depth));
    }
    return map;
}

} // namespace

std::optional<QVariant> parse(const char* data, std::size_t size)
{
    if (size == 0 || !PropertyListDepth::isWithin(std::string_view(data, size)))
        return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(data, uint32_t(size), &parsed);
    // Owns the whole tree, so the nodes reached from it are never freed one by one.
    const std::unique_ptr<void, FreePlist> root(parsed);
    if (!root)
        return std::nullopt;
    // The top dictionary counts as level 0, as its values do.
    if (plist_get_node_type(root.get()) == PLIST_DICT)
        return QVariant(toMap(root.get(), 0));
    return toVariant(root.get(), 0);
}

} // namespace pallwick::PropertyList
