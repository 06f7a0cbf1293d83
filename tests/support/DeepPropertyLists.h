#pragma once

// Hostile property lists: arrays nested far deeper than any real one, in
// both forms, and a small binary one whose shared arrays expand without
// bound when every reference is copied. Header-only.

#include <cstdint>
#include <string>
#include <vector>

namespace pallwick::test {

// `levels` arrays inside one another in an XML property list; the innermost
// is empty.
inline std::string deepXmlPlist(std::size_t levels)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    text.reserve(text.size() + levels * 15 + 16);
    for (std::size_t level = 0; level < levels; ++level)
        text += "<array>";
    for (std::size_t level = 0; level < levels; ++level)
        text += "</array>";
    return text + "</plist>\n";
}

namespace detail {

inline void appendBigEndian(std::string& bytes, std::uint64_t value, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        bytes += char((value >> shift) & 0xFF);
}

// A binary property list of `count` arrays, object 0 the top: object i refers
// `fanOut` times to object i + 1, and the last is empty. References and
// offsets are four bytes wide.
inline std::string chainedArrays(std::uint32_t count, int fanOut)
{
    std::string bytes = "bplist00";
    std::vector<std::uint64_t> offsets;
    offsets.reserve(count);
    for (std::uint32_t object = 0; object < count; ++object) {
        offsets.push_back(bytes.size());
        const bool last = object + 1 == count;
        bytes += char(0xA0 | (last ? 0 : fanOut));
        for (int reference = 0; !last && reference < fanOut; ++reference)
            appendBigEndian(bytes, object + 1, 4);
    }
    const std::uint64_t table = bytes.size();
    for (const std::uint64_t offset : offsets)
        appendBigEndian(bytes, offset, 4);
    bytes.append(6, '\0');
    bytes += char(4); // offset size
    bytes += char(4); // reference size
    appendBigEndian(bytes, count, 8);
    appendBigEndian(bytes, 0, 8); // the top object
    appendBigEndian(bytes, table, 8);
    return bytes;
}

} // namespace detail

// `levels` arrays inside one another in a binary property list, built by
// hand as libplist would need the very recursion under test to write it.
inline std::string deepBinaryPlist(std::uint32_t levels)
{
    return detail::chainedArrays(levels, 1);
}

// `levels` arrays, each holding the next one twice: a few hundred bytes that
// expand to 2^levels - 1 arrays.
inline std::string sharedBinaryPlist(std::uint32_t levels)
{
    return detail::chainedArrays(levels, 2);
}

} // namespace pallwick::test
