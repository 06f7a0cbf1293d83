#include "catalog/JSONObjectParse.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pallwick {

namespace {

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

} // namespace

std::optional<QJsonObject> parseJSONObject(const QByteArray& bytes)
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

} // namespace pallwick
