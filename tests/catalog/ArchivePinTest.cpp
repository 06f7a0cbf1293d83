/*
 * Checks how the optional "sha256" value of a catalog entry affects it: absent or null means no
 * pin, 64 hex digits give the pinned bytes, and the other values tried here leave the entry listed
 * but not downloadable. Each value is spliced into a small catalog document and decoded along both
 * reading paths, then checked on the entry and again through AppState::resolve.
 */
#include "catalog/AppState.h"
#include "catalog/Catalog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace pallwick;

namespace {

const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// One downloadable entry with the given "sha256" value written as JSON (or
// none), decoded through the plain reader or, with a key it does not know,
// through the parser.
std::optional<CatalogApp> entryWith(const std::optional<std::string>& pin, bool parsed)
{
    // Left without its closing brace so that the optional keys below can be appended.
    std::string entry = R"({"slug":"tide","name":"Tide","status":"available","platforms":["mac"],)"
                        R"("bundleId":"com.example.tide","download":"https://example.com/Tide.zip")";
    // The value goes in as raw JSON, so strings bring their own quotes while null, 12 and true
    // stand bare.
    if (pin)
        entry += R"(,"sha256":)" + *pin;
    if (parsed)
        entry += R"(,"unknownToTheReader":{"x":1})";
    entry += "}";
    const std::optional<Catalog> catalog
        = Catalog::decode(QByteArray::fromStdString(R"({"apps":[)" + entry + "]}"));
    if (!catalog || catalog->apps.size() != 1)
        return std::nullopt;
    return catalog->apps.front();
}

struct PinCase {
    const char* name;
    std::optional<std::string> json;
    // The 32 bytes expected, as hex; nothing when no pin applies.
    std::optional<std::string> bytes;
    bool downloadable;
};

void PrintTo(const PinCase& row, std::ostream* out)
{
    *out << row.name;
}

class ArchivePinTest : public ::testing::TestWithParam<std::tuple<PinCase, bool>> { };

std::string upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Eleven values times two paths make 22 tests. NotHex drops one digit and adds a g, so it is still
// 64 characters long and only a check of the digits can reject it.
INSTANTIATE_TEST_SUITE_P(Pins, ArchivePinTest,
    ::testing::Combine(::testing::Values(PinCase { "None", std::nullopt, std::nullopt, true },
                           PinCase { "Null", "null", std::nullopt, true },
                           PinCase { "LowerCase", "\"" + digest + "\"", digest, true },
                           PinCase { "UpperCase", "\"" + upper(digest) + "\"", digest, true },
                           PinCase { "OneDigitShort", "\"" + digest.substr(1) + "\"", std::nullopt, false },
                           PinCase { "OneDigitLong", "\"" + digest + "0\"", std::nullopt, false },
                           PinCase { "NotHex", "\"" + digest.substr(1) + "g\"", std::nullopt, false },
                           PinCase { "Empty", "\"\"", std::nullopt, false },
                           PinCase { "ANumber", "12", std::nullopt, false },
                           PinCase { "True", "true", std::nullopt, false },
                           PinCase { "AList", "[\"" + digest + "\"]", std::nullopt, false }),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Parsed" : "Plain");
    });

TEST_P(ArchivePinTest, ABrokenPinMakesTheEntryUnavailable)
{
    const auto& [row, parsed] = GetParam();
    const std::optional<CatalogApp> app = entryWith(row.json, parsed);
    ASSERT_TRUE(app) << "the entry itself is still listed";

    // A broken pin yields no bytes, just like an absent one; isDownloadable() is what tells the
    // two apart. toHex() writes lower case, so the UpperCase row also expects the lower-case
    // digest.
    const std::optional<QByteArray> pinned = app->archiveSha256();
    EXPECT_EQ(pinned ? std::optional(pinned->toHex().toStdString()) : std::nullopt, row.bytes);
    EXPECT_EQ(app->isDownloadable(), row.downloadable);
    EXPECT_EQ(AppState::resolve(*app, std::nullopt, "14.0.0").kind(),
        row.downloadable ? AppState::Kind::notInstalled : AppState::Kind::unavailable);
}

} // namespace
