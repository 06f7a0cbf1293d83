// The pre-scan that keeps hostile property lists away from libplist, and the
// engine's reader behind it.

#include "base/PropertyList.h"
#include "base/PropertyListDepth.h"

#include "fixtures/SigningFixtures.h"
#include "support/DeepPropertyLists.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pallwick {
namespace {

// A real Info.plist in binary form, as libplist writes it, with nested values.
std::string binaryInfoPlist()
{
    // Setting or appending an item hands it over to its container, so freeing root at the end
    // releases the whole tree and no child is freed by itself.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string("com.pallwick.notes"));
    plist_t types = plist_new_array();
    plist_t type = plist_new_dict();
    plist_t extensions = plist_new_array();
    plist_array_append_item(extensions, plist_new_string("note"));
    plist_dict_set_item(type, "CFBundleTypeExtensions", extensions);
    plist_array_append_item(types, type);
    plist_dict_set_item(root, "CFBundleDocumentTypes", types);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    // The length is passed because binary lists contain zero bytes, where a plain C string would
    // end. The copy is made before libplist's buffer is released.
    std::string result(bytes, length);
    plist_to_bin_free(bytes);
    return result;
}

// The inner text already sits two elements deep, in plist and dict. It has to supply the value for
// key a, which is why the comment row adds a string element after its comment.
std::string xmlWrapping(const std::string& inner)
{
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>a</key>" + inner + "</dict></plist>";
}

std::string repeated(const std::string& text, int times)
{
    std::string result;
    for (int index = 0; index < times; ++index)
        result += text;
    return result;
}

// Two arrays referring to each other.
std::string binaryLoop()
{
    // Object 0 starts at byte 8, after the bplist00 header, and takes five bytes: the array marker
    // and a four-byte reference. Object 1 therefore starts at 13. Once both refer to each other, a
    // scan that simply followed references would never finish.
    std::string bytes = test::deepBinaryPlist(2);
    // Object 1 (empty) becomes an array holding object 0.
    const std::size_t second = 8 + 5;
    bytes[second] = char(0xA1);
    // Four zero bytes are a reference to object 0, as references here are four bytes wide.
    bytes.insert(second + 1, std::string("\0\0\0\0", 4));
    // Its offset stays; the table and the trailer moved by four bytes.
    const std::size_t table = bytes.size() - 32 - 8;
    // The trailer ends with the table's position in big-endian order, so the last byte is its low
    // one. The file grows from 54 to 58 bytes, and 58 - 32 - 8 gives 18, which is also 8 + 5 + 5.
    // Changing one byte is enough only while the position stays below 256.
    bytes[bytes.size() - 1] = char(table & 0xFF);
    return bytes;
}

// One input and the verdict expected for it. The bytes come from a function, so the huge lists are
// built only in the test that asks for them. GoogleTest finds PrintTo by argument type and prints
// the row's name in place of its raw memory.
struct ScanCase {
    const char* name;
    std::function<std::string()> bytes;
    bool within;

    friend void PrintTo(const ScanCase& row, std::ostream* stream) { *stream << row.name; }
};

// The plist element counts as a level in XML; binary lists count containers.
constexpr int limit = PropertyListDepth::maximumDepth;

// The limit is tested from both sides. In XML, limit - 1 arrays plus the plist element make
// exactly limit levels and pass, and one more array fails; in binary, limit arrays pass and limit
// + 1 fail. Markup inside comments or CDATA adds no depth, but a comment that never closes is
// refused even with only ten arrays in it.
const ScanCase scanCases[] = {
    { "xmlInfoPlist", [] { return test::infoPlist("com.pallwick.notes"); }, true },
    { "xmlAtTheLimit", [] { return test::deepXmlPlist(limit - 1); }, true },
    { "xmlOneLevelTooDeep", [] { return test::deepXmlPlist(limit); }, false },
    { "xml300000Deep", [] { return test::deepXmlPlist(300000); }, false },
    { "xmlDeepOnlyInsideAComment",
        [] { return xmlWrapping("<!-- " + repeated("<array>", 1000) + " --><string>x</string>"); }, true },
    { "xmlDeepOnlyInsideCData",
        [] { return xmlWrapping("<string><![CDATA[" + repeated("<array>", 1000) + "]]></string>"); }, true },
    { "xmlSelfClosedArraysDoNotNest", [] { return xmlWrapping("<array>" + repeated("<array/>", 1000) + "</array>"); },
        true },
    { "xmlUnterminatedComment", [] { return xmlWrapping("<!-- " + repeated("<array>", 10)); }, false },
    { "binaryInfoPlist", [] { return binaryInfoPlist(); }, true },
    { "binaryAtTheLimit", [] { return test::deepBinaryPlist(limit); }, true },
    { "binaryOneLevelTooDeep", [] { return test::deepBinaryPlist(limit + 1); }, false },
    { "binary300000Deep", [] { return test::deepBinaryPlist(300000); }, false },
    { "binarySharedArraysWithinTheCeiling", [] { return test::sharedBinaryPlist(19); }, true },
    { "binarySharedArraysBeyondTheCeiling", [] { return test::sharedBinaryPlist(21); }, false },
    { "binaryLoop", [] { return binaryLoop(); }, false },
    { "binaryReferenceOutOfTheTable",
        [] {
            std::string bytes = test::deepBinaryPlist(2);
            // The reference becomes 127, while the list has only objects 0 and 1.
            bytes[8 + 4] = char(0x7F); // object 0's reference, low byte
            return bytes;
        },
        false },
    { "binaryWithoutTrailer", [] { return std::string("bplist00") + char(0xA0); }, false },
};

class PropertyListDepthTest : public ::testing::TestWithParam<ScanCase> { };

TEST_P(PropertyListDepthTest, admitsOnlyWhatNestsWithinTheLimit)
{
    EXPECT_EQ(PropertyListDepth::isWithin(GetParam().bytes()), GetParam().within);
}

INSTANTIATE_TEST_SUITE_P(Bytes, PropertyListDepthTest, ::testing::ValuesIn(scanCases),
    [](const auto& info) { return std::string(info.param.name); });

// What reaches the reader: the deep lists are no property list at all, the
// real ones read as before.
class PropertyListReaderTest : public ::testing::TestWithParam<ScanCase> { };

TEST_P(PropertyListReaderTest, readsOnlyWhatNestsWithinTheLimit)
{
    // Kept in a variable because every call of bytes() builds a new string, and the pointer and
    // the length must belong to the same one.
    const std::string bytes = GetParam().bytes();
    EXPECT_EQ(PropertyList::parse(bytes.data(), bytes.size()).has_value(), GetParam().within);
}

// Picks rows from scanCases in the order of the given names, so both suites share the same inputs
// and verdicts. A name that matches no row is skipped silently, so renaming a row there also means
// renaming it in the list below.
std::vector<ScanCase> rowsNamed(std::initializer_list<std::string_view> names)
{
    std::vector<ScanCase> rows;
    for (const std::string_view name : names) {
        for (const ScanCase& row : scanCases) {
            // Comparing with a string_view compares the characters, not the pointers.
            if (row.name == name)
                rows.push_back(row);
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Bytes, PropertyListReaderTest,
    ::testing::ValuesIn(rowsNamed({ "xmlInfoPlist", "xml300000Deep", "binaryInfoPlist", "binary300000Deep",
        "binarySharedArraysBeyondTheCeiling" })),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pallwick
