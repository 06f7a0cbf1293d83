// The update signing tool as a program: what it makes verifies with the
// launcher's own check, and bad input fails plainly.

#include "selfupdate/Ed25519.h"

#include "fixtures/SigningFixtures.h"
#include "fixtures/UpdateSigningKey.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <regex>

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using test::ToolRun;

// Runs the signing tool as a separate program and judges it by its exit code, its two output
// streams and the files it leaves. The fixture supplies the folder and the calls. The first two
// tests start from a key pair the tool generates there, and signatures are checked with
// Ed25519PublicKey against the bytes the test itself wrote. The last test is one body run over a
// table, whose rows build their arguments from the fixture's paths and state the exit code they
// expect.
const fs::path tool = PALLWICK_UPDATE_SIGN;
constexpr int refused = 1;
constexpr int usageError = 2;

// The prefix is tested first, so back() is not reached on empty text, where it would be undefined.
// Exactly one newline, at the very end: "pallwick-update-sign: a\n" passes, while
// "pallwick-update-sign: a\nb\n" counts two and fails.
bool isOneLine(const std::string& text)
{
    return text.starts_with("pallwick-update-sign: ") && text.back() == '\n'
        && std::count(text.begin(), text.end(), '\n') == 1;
}

class UpdateSigningToolTest : public ::testing::Test {
public: // rows of the table below drive the fixture too
    ToolRun run(const std::vector<std::string>& arguments) const
    {
        return test::runProgram(tool, arguments, m_scratch.path());
    }

    fs::path file(const std::string& name) const { return m_folder / name; }

    // A key made by the tool; its public half from the tool's output.
    std::optional<Ed25519PublicKey> keygen() const
    {
        const ToolRun made = run({ "keygen", file("update.key").string() });
        // Not an ASSERT, which needs a function returning void. The caller asserts on the returned
        // optional instead.
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return Ed25519PublicKey::fromBase64(QString::fromStdString(made.out).trimmed());
    }

    // Handed only to runProgram(); keys, inputs and signatures lie in m_folder, where the tests
    // look for them.
    test::TemporaryFolder m_scratch;
    test::TemporaryFolder m_folder;
};

TEST_F(UpdateSigningToolTest, KeyArchiveAndFeedSignaturesVerifyWithThePublicKeyItPrints)
{
    const std::optional<Ed25519PublicKey> key = keygen();
    ASSERT_TRUE(key);
    struct stat status { };
    ASSERT_EQ(::stat(file("update.key").c_str(), &status), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the private key is readable only by its owner";

    const std::string archiveBytes(70000, 'z');
    test::writeFile(file("Pallwick-1.5.zip"), archiveBytes);
    const ToolRun archive
        = run({ "archive", file("update.key").string(), file("Pallwick-1.5.zip").string() });
    ASSERT_EQ(archive.exitCode, 0) << archive.err;
    std::smatch fields;
    // regex_match must cover the whole output, so an extra line fails too. The matches are
    // iterators into archive.out, which therefore has to outlive them.
    ASSERT_TRUE(std::regex_match(
        archive.out, fields, std::regex("\"length\": ([0-9]+),\n\"signature\": \"([A-Za-z0-9+/=]+)\"\n")))
        << archive.out;
    EXPECT_EQ(fields[1].str(), "70000");
    EXPECT_TRUE(key->verify(QByteArray::fromStdString(archiveBytes),
        QByteArray::fromBase64(QByteArray::fromStdString(fields[2].str()))));

    const std::string feed = R"({"releases": [{"version": "1.5"}]})";
    test::writeFile(file("feed.json"), feed);
    const ToolRun signing = run({ "feed", file("update.key").string(), file("feed.json").string() });
    ASSERT_EQ(signing.exitCode, 0) << signing.err;
    // Unlike the archive command, which prints its signature, the feed command writes it beside
    // the feed with ".sig" appended.
    const QByteArray signature = QByteArray::fromStdString(test::readFile(file("feed.json.sig")));
    EXPECT_TRUE(signature.endsWith('\n'));
    EXPECT_TRUE(key->verify(QByteArray::fromStdString(feed), QByteArray::fromBase64(signature.trimmed())));
}

TEST_F(UpdateSigningToolTest, KeygenNeverReplacesAKey)
{
    ASSERT_TRUE(keygen());
    const std::string first = test::readFile(file("update.key"));

    // Calls run() directly, since keygen() expects success.
    const ToolRun again = run({ "keygen", file("update.key").string() });

    EXPECT_EQ(again.exitCode, refused);
    EXPECT_TRUE(isOneLine(again.err)) << again.err;
    EXPECT_EQ(test::readFile(file("update.key")), first);
}

// The arguments are a function because the table is built before any test's folder exists; the
// test calls it with its own fixture.
struct BadInput {
    const char* name;
    std::function<std::vector<std::string>(const UpdateSigningToolTest&)> arguments;
    int exitCode;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadInput's namespace.
void PrintTo(const BadInput& row, std::ostream* out)
{
    *out << row.name;
}

class UpdateSigningToolRefusals : public UpdateSigningToolTest,
                                  public testing::WithParamInterface<BadInput> { };

// Each row gets the full set of files, so only the fault it names can cause the failure.
TEST_P(UpdateSigningToolRefusals, FailWithoutWritingASignature)
{
    test::writeFile(file("good.key"), fixtures::UpdateSigningKey().privateBase64().toStdString() + "\n");
    test::writeFile(file("bad.key"), "not a key\n");
    // Valid base64 of the wrong size: 31 bytes encode to 44 characters, just as the 32 of an
    // Ed25519 key do, so only the decoded length tells them apart.
    test::writeFile(file("short.key"), QByteArray(31, 'k').toBase64().toStdString());
    test::writeFile(file("feed.json"), R"({"releases": []})");
    test::writeFile(file("page.json"), "<html>maintenance</html>");
    test::writeFile(file("archive.zip"), "zip");

    const ToolRun result = run(GetParam().arguments(*this));

    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    EXPECT_EQ(result.out, "");
    // A usage error may take several lines, so the usage text is searched for anywhere in it.
    if (GetParam().exitCode == usageError) {
        EXPECT_NE(result.err.find("usage: pallwick-update-sign keygen"), std::string::npos) << result.err;
    } else {
        EXPECT_TRUE(isOneLine(result.err)) << result.err;
    }
    EXPECT_FALSE(fs::exists(file("feed.json.sig")));
    EXPECT_FALSE(fs::exists(file("page.json.sig")));
}

using T = UpdateSigningToolTest;

// The row names become test name suffixes, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Inputs, UpdateSigningToolRefusals,
    testing::Values(
        BadInput { "keyNotBase64",
            [](const T& t) {
                return std::vector<std::string> { "feed", t.file("bad.key"), t.file("feed.json") };
            },
            refused },
        BadInput { "keyTooShort",
            [](const T& t) {
                return std::vector<std::string> { "feed", t.file("short.key"), t.file("feed.json") };
            },
            refused },
        BadInput { "keyMissing",
            [](const T& t) {
                return std::vector<std::string> { "archive", t.file("none.key"), t.file("archive.zip") };
            },
            refused },
        BadInput { "archiveMissing",
            [](const T& t) {
                return std::vector<std::string> { "archive", t.file("good.key"), t.file("none.zip") };
            },
            refused },
        BadInput { "feedMissing",
            [](const T& t) {
                return std::vector<std::string> { "feed", t.file("good.key"), t.file("none.json") };
            },
            refused },
        BadInput { "feedNotReadableByTheLauncher",
            [](const T& t) {
                // The key is good and the file exists; only its content, HTML instead of JSON, is
                // wrong.
                return std::vector<std::string> { "feed", t.file("good.key"), t.file("page.json") };
            },
            refused },
        BadInput { "keygenIntoMissingFolder",
            [](const T& t) {
                return std::vector<std::string> { "keygen", t.file("none/update.key") };
            },
            refused },
        BadInput { "noCommand", [](const T&) { return std::vector<std::string> {}; }, usageError },
        BadInput { "unknownCommand",
            [](const T& t) {
                // Both files are usable, leaving the command word as the only error.
                return std::vector<std::string> { "sign", t.file("good.key"), t.file("feed.json") };
            },
            usageError },
        BadInput { "tooFewFiles",
            [](const T& t) {
                return std::vector<std::string> { "feed", t.file("good.key") };
            },
            usageError },
        BadInput { "tooManyFiles",
            [](const T& t) {
                return std::vector<std::string> { "keygen", t.file("a.key"), t.file("b.key") };
            },
            usageError }),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pallwick
