#pragma once

// libplist builds a property list by recursion, one stack frame per level,
// and (in its binary form) copies an object every time it is referred to. An
// Info.plist of a few hundred thousand nested arrays therefore overflows the
// stack, and a few dozen levels of shared arrays take all memory. These
// checks walk the bytes first, without recursion and in time linear in their
// size, so that hostile bytes never reach the library.
//
// Header-only: every layer that hands bytes to libplist (the settings, the
// workspace and the engine) uses it, and none of them may link the others.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace pallwick::PropertyListDepth {

// Far beyond any real property list: an Info.plist nests a handful of levels,
// a seal three.
inline constexpr int maximumDepth = 64;
static_assert(maximumDepth < 256, "heights are kept in a byte");
// Values a binary property list may expand to once every reference is copied:
// many times the size of any Info.plist.
inline constexpr std::uint64_t maximumValues = 1u << 20;
static_assert(maximumValues <= UINT32_MAX, "counts are kept in 32 bits");

namespace detail {

// Element nesting of XML text: the plist element, each array and dict and each
// value's own element count one level. Comments, processing instructions,
// CDATA sections and the document type are skipped; anything unterminated
// fails, as libplist would refuse it too.
inline bool xmlIsWithin(std::string_view text, int limit)
{
    int depth = 0;
    std::size_t at = 0;
    const auto skipPast = [&](std::string_view end) {
        const std::size_t found = text.find(end, at);
        if (found == std::string_view::npos)
            return false;
        at = found + end.size();
        return true;
    };
    while (true) {
        at = text.find('<', at);
        if (at == std::string_view::npos)
            return true;
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            at += 4;
            if (!skipPast("-->"))
                return false;
        } else if (rest.starts_with("<![CDATA[")) {
            at += 9;
            if (!skipPast("]]>"))
                return false;
        } else if (rest.starts_with("<?")) {
            at += 2;
            if (!skipPast("?>"))
                return false;
        } else if (rest.starts_with("<!")) {
            // A document type, possibly with an internal subset in brackets.
            ++at;
            bool inSubset = false;
            for (;; ++at) {
                if (at >= text.size())
                    return false;
                const char c = text[at];
                if (c == '[')
                    inSubset = true;
                else if (c == ']')
                    inSubset = false;
                else if (c == '>' && !inSubset)
                    break;
            }
            ++at;
        } else if (rest.starts_with("</")) {
            at += 2;
            if (!skipPast(">"))
                return false;
            if (--depth < 0)
                return false;
        } else {
            // A start tag, up to its '>' outside quoted attribute values.
            char quote = 0;
            std::size_t end = at + 1;
            for (;; ++end) {
                if (end >= text.size())
                    return false;
                const char c = text[end];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (depth + 1 > limit)
                return false;
            if (text[end - 1] != '/')
                ++depth;
            at = end + 1;
        }
    }
}

inline std::uint64_t bigEndian(const unsigned char* bytes, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < size; ++index)
        value = (value << 8) | bytes[index];
    return value;
}

// Container nesting of a binary property list (the top container is level 1)
// and the number of values it expands to, over its object table with an
// explicit stack. A reference loop, a reference out of the table or a
// malformed trailer fails.
inline bool binaryIsWithin(std::string_view bytes, int limit, std::uint64_t valueLimit)
{
    constexpr std::size_t headerSize = 8;
    constexpr std::size_t trailerSize = 32;
    if (bytes.size() < headerSize + trailerSize)
        return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    const unsigned char* trailer = data + size - trailerSize;
    const std::size_t offsetSize = trailer[6];
    const std::size_t referenceSize = trailer[7];
    const std::uint64_t objectCount = bigEndian(trailer + 8, 8);
    const std::uint64_t root = bigEndian(trailer + 16, 8);
    const std::uint64_t tableOffset = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 || objectCount == 0
        || root >= objectCount || tableOffset >= size - trailerSize
        || objectCount > (size - trailerSize - tableOffset) / offsetSize)
        return false;

    // The references of a container object, or none for any other value.
    struct Children {
        std::size_t first = 0; // byte offset of the first reference
        std::uint64_t count = 0;
        bool container = false;
    };
    const auto childrenOf = [&](std::uint64_t object, Children& children) {
        const std::uint64_t offset = bigEndian(data + tableOffset + object * offsetSize, offsetSize);
        if (offset < headerSize || offset >= tableOffset)
            return false;
        const unsigned char marker = data[offset];
        const unsigned type = marker >> 4;
        // Arrays, sets and dictionaries; a dictionary holds its keys' and its
        // values' references.
        if (type != 0xA && type != 0xC && type != 0xD) {
            children = {};
            return true;
        }
        std::uint64_t count = marker & 0x0F;
        std::size_t at = std::size_t(offset) + 1;
        if (count == 0x0F) {
            if (at >= tableOffset || (data[at] >> 4) != 0x1)
                return false;
            const std::size_t width = std::size_t(1) << (data[at] & 0x0F);
            if (width > 8 || tableOffset - at - 1 < width)
                return false;
            count = bigEndian(data + at + 1, width);
            at += 1 + width;
        }
        if (type == 0xD) {
            if (count > (std::uint64_t(-1) >> 1))
                return false;
            count *= 2;
        }
        if (at > tableOffset || count > (tableOffset - at) / referenceSize)
            return false;
        children = {at, count, true};
        return true;
    };

    enum class State : std::uint8_t { unseen, open, done };
    std::vector<State> states(objectCount, State::unseen);
    // For finished containers: how deep below them the nesting goes, and how
    // many values they expand to.
    std::vector<std::uint8_t> heights(objectCount, 0);
    std::vector<std::uint32_t> values(objectCount, 1);

    struct Frame {
        std::uint64_t object;
        Children children;
        std::uint64_t next = 0;
        int height = 1;
        std::uint64_t values = 1;
    };
    std::vector<Frame> path;
    const auto enter = [&](std::uint64_t object) {
        Children children;
        if (!childrenOf(object, children))
            return false;
        if (!children.container) {
            states[object] = State::done;
            heights[object] = 0;
            return true;
        }
        if (int(path.size()) + 1 > limit)
            return false;
        states[object] = State::open;
        path.push_back(Frame{object, children});
        return true;
    };
    if (!enter(root))
        return false;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.children.count) {
            states[frame.object] = State::done;
            heights[frame.object] = std::uint8_t(frame.height);
            values[frame.object] = std::uint32_t(frame.values);
            const Frame finished = frame;
            path.pop_back();
            if (!path.empty()) {
                Frame& parent = path.back();
                parent.height = std::max(parent.height, finished.height + 1);
                parent.values += finished.values;
                if (parent.values > valueLimit)
                    return false;
            }
            continue;
        }
        const std::uint64_t child = bigEndian(
            data + frame.children.first + frame.next * referenceSize, referenceSize);
        ++frame.next;
        if (child >= objectCount)
            return false;
        switch (states[child]) {
        case State::open:
            return false; // a loop
        case State::done:
            // Met before: its nesting and its values count again here, as
            // libplist copies it.
            if (int(path.size()) + heights[child] > limit)
                return false;
            frame.height = std::max(frame.height, heights[child] + 1);
            frame.values += values[child];
            if (frame.values > valueLimit)
                return false;
            break;
        case State::unseen: {
            if (!enter(child))
                return false;
            if (states[child] == State::done) {
                // A leaf.
                frame.values += 1;
                if (frame.values > valueLimit)
                    return false;
            }
            break;
        }
        }
    }
    return values[root] <= valueLimit;
}

} // namespace detail

// True when the bytes, taken as libplist takes them (binary when they start
// with "bplist00", XML otherwise), nest no deeper than `maximumDepth` and, when
// binary, expand to no more than `maximumValues` values. False for anything
// deeper, larger or malformed; true promises nothing about the rest of the
// document.
inline bool isWithin(std::string_view bytes)
{
    if (bytes.starts_with(std::string_view("bplist00", 8)))
        return detail::binaryIsWithin(bytes, maximumDepth, maximumValues);
    return detail::xmlIsWithin(bytes, maximumDepth);
}

} // namespace pallwick::PropertyListDepth
