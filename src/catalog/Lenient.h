#pragma once

#include <QCborArray>
#include <QCborValue>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cmath>
#include <optional>

namespace pallwick {

// How a T is read from one value of a parsed JSON document: decode() gives
// nothing when the value is not a usable T. Specialised for each type read.
//
// Values are walked as QCborValue: Qt's JSON keeps its documents in the same
// storage (QCborMap::fromJsonObject shares it), and a map's keys can be
// compared there without copying them out.
template<typename T>
struct JSONDecoding;

// A value decoded without ever failing: whatever goes wrong while reading the
// T leaves `value` absent, so one bad field or list element never takes its
// neighbours down with it.
template<typename T>
struct Lenient {
    std::optional<T> value;

    static Lenient decode(const QCborValue& json) { return Lenient{JSONDecoding<T>::decode(json)}; }

    bool operator==(const Lenient&) const = default;
};

// Decodes every element of an array as a Lenient<T> and keeps the present
// values in document order. Anything but an array gives an empty list.
template<typename T, typename List = QList<T>>
List decodeLenientList(const QCborValue& json)
{
    List result;
    if (!json.isArray())
        return result;
    const QCborArray array = json.toArray();
    result.reserve(array.size());
    for (const QCborValue element : array) {
        if (std::optional<T> value = Lenient<T>::decode(element).value)
            result.push_back(std::move(*value));
    }
    return result;
}

template<>
struct JSONDecoding<QString> {
    static std::optional<QString> decode(const QCborValue& json)
    {
        if (!json.isString())
            return std::nullopt;
        return json.toString();
    }
};

// A JSON number whose value is a whole number that fits a signed 64-bit
// integer. Fractions, numbers out of range and numbers written as strings are
// not integers.
template<>
struct JSONDecoding<qint64> {
    static std::optional<qint64> decode(const QCborValue& json)
    {
        // Qt's parser keeps every whole number that fits as an integer; a
        // double is what did not fit or was not whole.
        if (json.isInteger())
            return json.toInteger();
        if (!json.isDouble())
            return std::nullopt;
        const double value = json.toDouble();
        if (!(value >= -0x1p63 && value < 0x1p63) || std::trunc(value) != value)
            return std::nullopt;
        return qint64(value);
    }
};

} // namespace pallwick
