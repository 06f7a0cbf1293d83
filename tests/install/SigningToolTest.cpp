// The signing tool as a program: what it signs, what it refuses, and how it
// reports a failed verification.

#include "fixtures/SigningFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <openssl/cms.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <ctime>
#include <functional>

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using test::Credential;
using test::TemporaryFolder;
using test::ToolRun;

// The macro must be defined when this is compiled and gives the path of the program under test.
const fs::path signingTool = PALLWICK_CODESIGN;
constexpr const char* team = "PALLWICK01";
// The exit codes expected from the tool: 1 when the command is well formed but the bundle,
// identity or signature is turned down, 2 when the command line or environment is wrong.
constexpr int refused = 1;
constexpr int usageError = 2;

// A failure is reported on one line of standard error.
bool isOneLine(const std::string& text)
{
    // One newline that is also the last character means exactly one line: "a\nb\n" has two and
    // fails. The empty check comes first because back() needs a character.
    return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1
        && text.starts_with("pallwick-codesign: ");
}

// Gives each test a fresh unsigned bundle, a root authority and two signers issued by that root,
// which differ in their team. Tests run the tool as a separate process and look at its exit code,
// its output and the files it leaves.
class SigningToolTest : public ::testing::Test {
public: // rows of the tables below drive the fixture too
    SigningToolTest()
        : m_root(test::issue(m_keys.path(), { .name = "root", .units = {}, .authority = true }))
        , m_team(test::issue(m_keys.path(), { .name = "team", .units = { team } }, &m_root))
        , m_otherTeam(test::issue(m_keys.path(), { .name = "other", .units = { "OTHERTEAM2" } }, &m_root))
    {
        test::makeAppBundle(bundle(), "com.pallwick.notes");
    }

    fs::path bundle() const { return m_folder / "Notes.app"; }
    fs::path signatureFolder() const { return bundle() / "Contents/_CodeSignature"; }

    // The captured output goes to the key folder, so m_folder holds nothing but what a test puts
    // there.
    ToolRun run(
        const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) const
    {
        return test::runProgram(signingTool, arguments, m_keys.path(), environment);
    }

    // Signs in place with the signer's PEM files; the bundle is always the fixture's own.
    ToolRun sign(const Credential& signer, const std::vector<std::string>& environment = {}) const
    {
        return run({ bundle().string(), "--key", signer.keyFile.string(), "--cert",
                       signer.certificateFile.string() },
            environment);
    }

    // Passes the test root as the anchor, so both signers chain to it and the expected team alone
    // decides between them.
    ToolRun verify(const std::string& expectedTeam = team) const
    {
        return run({ bundle().string(), "--verify", "--anchor", m_root.certificateFile.string(), "--team",
            expectedTeam });
    }

    // Members are initialised in this order, and the constructor depends on it: m_keys must exist
    // before credentials are written there, and m_root before the two signers it issues.
    TemporaryFolder m_keys;
    TemporaryFolder m_folder;
    Credential m_root;
    Credential m_team;
    Credential m_otherTeam;
};

TEST_F(SigningToolTest, signsABundleThatThenVerifiesAndNamesItsTeam)
{
    const ToolRun signing = sign(m_team);
    ASSERT_EQ(signing.exitCode, 0) << signing.err;
    EXPECT_EQ(signing.err, "");
    EXPECT_TRUE(fs::is_regular_file(signatureFolder() / "CodeResources"));
    EXPECT_TRUE(fs::is_regular_file(signatureFolder() / "CodeSignature"));

    const ToolRun verifying = verify();

    EXPECT_EQ(verifying.exitCode, 0) << verifying.err;
    // The team comes from the certificate's organizational unit and is all that a successful
    // verification prints.
    EXPECT_EQ(verifying.out, std::string(team) + "\n");
    EXPECT_EQ(verifying.err, "");
}

TEST_F(SigningToolTest, signingAgainAfterAChangeReplacesTheSignature)
{
    ASSERT_EQ(sign(m_team).exitCode, 0);
    test::writeFile(bundle() / "Contents/Resources/New.txt", "new");
    // Shows that the added file breaks the first signature, so the success below must come from
    // the second signing.
    ASSERT_EQ(verify().exitCode, refused);

    ASSERT_EQ(sign(m_team).exitCode, 0);

    EXPECT_EQ(verify().exitCode, 0);
    // CodeResources and CodeSignature, with no temporary file or older copy left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(signatureFolder()), fs::directory_iterator()), 2);
}

TEST_F(SigningToolTest, recordsSourceDateEpochAsTheSigningTime)
{
    ASSERT_EQ(sign(m_team, { "SOURCE_DATE_EPOCH=1700000000" }).exitCode, 0);

    const std::string der = test::readFile(signatureFolder() / "CodeSignature");
    // d2i_CMS_ContentInfo moves the pointer past what it has read, so it gets a variable of its
    // own.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    openssl::CMSHandle cms(d2i_CMS_ContentInfo(nullptr, &cursor, long(der.size())));
    ASSERT_TRUE(cms);
    // The signer belongs to `cms` and is not freed separately.
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
    // The search starts after the given index, so -1 covers all the attributes; a negative result
    // means there is none.
    const int index = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    ASSERT_GE(index, 0);
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, index), 0);
    std::tm time {};
    // The value may be a UTCTime or a GeneralizedTime. Both are the same string type inside
    // OpenSSL, so reading the utctime member works for either.
    ASSERT_EQ(ASN1_TIME_to_tm(value->value.utctime, &time), 1);
    // timegm reads the fields as UTC; mktime would shift them by the local time zone.
    EXPECT_EQ(::timegm(&time), 1700000000);
}

// ---- bundles it will not sign ----

struct RefusedBundle {
    // A row of the table: `build` gets the complete, valid bundle and spoils it. It returns void,
    // as the ASSERT and SKIP macros inside need.
    const char* name;
    std::function<void(const fs::path& bundle)> build;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for a failed case
// instead of its raw bytes.
void PrintTo(const RefusedBundle& row, std::ostream* stream)
{
    *stream << row.name;
}

// Each row adds or changes one thing, so a refusal can be traced to it. The climbing link starts
// in Contents/Frameworks, and three steps up from there lead to the folder that holds Notes.app,
// outside the bundle.
const RefusedBundle refusedBundles[] = {
    { "absoluteLink",
        [](const fs::path& b) {
            // The target need not exist, since creating a link does not look at it.
            fs::create_symlink("/usr/lib/libz.so", b / "Contents/Frameworks/libz.so");
        } },
    { "climbingLink",
        [](const fs::path& b) { fs::create_symlink("../../../x", b / "Contents/Frameworks/x"); } },
    { "linkToHome", [](const fs::path& b) { fs::create_symlink("~/x", b / "Contents/x"); } },
    { "pipe",
        [](const fs::path& b) { ASSERT_EQ(::mkfifo((b / "Contents/Resources/pipe").c_str(), 0600), 0); } },
    { "device",
        [](const fs::path& b) {
            // Device 1, 3 is the null device on Linux. Ordinary users may not create device nodes,
            // so the case is skipped for them.
            if (::mknod((b / "Contents/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
                GTEST_SKIP() << "mknod needs privileges";
        } },
    { "nameWithNewline", [](const fs::path& b) { test::writeFile(b / "Contents/Resources/a\nb", "x"); } },
    { "nameNotUTF8", [](const fs::path& b) { test::writeFile(b / "Contents/Resources/caf\xe9", "x"); } },
    { "linkTextNotUTF8",
        [](const fs::path& b) { fs::create_symlink("caf\xe9", b / "Contents/Resources/link"); } },
    { "noContentsFolder",
        [](const fs::path& b) {
            // The bundle remains a folder with a file in it, and just the Contents folder is
            // missing.
            fs::remove_all(b / "Contents");
            test::writeFile(b / "Readme", "x");
        } },
    { "contentsIsALink",
        [](const fs::path& b) {
            // All the files stay reachable under their usual paths; what differs is that Contents
            // itself is now a link.
            fs::rename(b / "Contents", b / "Real");
            fs::create_directory_symlink("Real", b / "Contents");
        } },
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class RefusedBundleTest : public SigningToolTest, public ::testing::WithParamInterface<RefusedBundle> { };

TEST_P(RefusedBundleTest, isNotSignedAndNothingIsWritten)
{
    GetParam().build(bundle());
    // GTEST_SKIP inside `build` leaves only that function, so the test body has to stop by itself.
    if (IsSkipped())
        return;

    const ToolRun signing = sign(m_team);

    EXPECT_EQ(signing.exitCode, refused);
    EXPECT_TRUE(isOneLine(signing.err)) << signing.err;
    EXPECT_FALSE(fs::exists(signatureFolder()));
    // Matters for contentsIsALink, where this is the real place of a signature folder written
    // through the link.
    EXPECT_FALSE(fs::exists(bundle() / "Real/_CodeSignature"));
}

// The row's name becomes part of the test's name, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(SigningTool, RefusedBundleTest, ::testing::ValuesIn(refusedBundles),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SigningToolTest, refusesASignatureFolderHoldingAnythingElse)
{
    // Writing the file also creates the signature folder, which is then there before the first
    // signing.
    test::writeFile(signatureFolder() / "Notes.txt", "keep");

    const ToolRun signing = sign(m_team);

    EXPECT_EQ(signing.exitCode, refused);
    EXPECT_TRUE(isOneLine(signing.err)) << signing.err;
    EXPECT_FALSE(fs::exists(signatureFolder() / "CodeResources"));
    // The refusal must leave the foreign file as it was, neither deleted nor overwritten.
    EXPECT_EQ(test::readFile(signatureFolder() / "Notes.txt"), "keep");
}

TEST_F(SigningToolTest, refusesABundleThatIsALink)
{
    // The link leads to a bundle that could be signed under its own path, so the link itself is
    // the one reason to refuse. sign() uses the real path, hence the direct call to run().
    fs::create_directory_symlink(bundle(), m_folder / "Link.app");

    const ToolRun signing = run({ (m_folder / "Link.app").string(), "--key", m_team.keyFile.string(),
        "--cert", m_team.certificateFile.string() });

    EXPECT_EQ(signing.exitCode, refused);
    EXPECT_TRUE(isOneLine(signing.err)) << signing.err;
    EXPECT_FALSE(fs::exists(signatureFolder()));
}

// ---- identities it cannot sign with ----

struct BadIdentity {
    const char* name;
    // Arguments after the bundle, given the folder with the credentials.
    std::function<std::vector<std::string>(const fs::path& keys)> arguments;
};

void PrintTo(const BadIdentity& row, std::ostream* stream)
{
    *stream << row.name;
}

// The file names follow from the fixture: issue() writes NAME.key and NAME.pem for "root", "team"
// and "other".
const BadIdentity badIdentities[] = {
    { "keyOfAnotherCertificate",
        [](const fs::path& k) {
            // Both files are valid on their own, but the key does not belong to the certificate.
            return std::vector<std::string> { "--key", (k / "other.key").string(), "--cert",
                (k / "team.pem").string() };
        } },
    { "missingKey",
        [](const fs::path& k) {
            return std::vector<std::string> { "--key", (k / "none.key").string(), "--cert",
                (k / "team.pem").string() };
        } },
    { "certificateGivenAsKey",
        [](const fs::path& k) {
            return std::vector<std::string> { "--key", (k / "team.pem").string(), "--cert",
                (k / "team.pem").string() };
        } },
    { "keyGivenAsCertificate",
        [](const fs::path& k) {
            return std::vector<std::string> { "--key", (k / "team.key").string(), "--cert",
                (k / "team.key").string() };
        } },
    { "encryptedKey",
        [](const fs::path& k) {
            // This file is written by the test body, not by the fixture.
            return std::vector<std::string> { "--key", (k / "encrypted.key").string(), "--cert",
                (k / "team.pem").string() };
        } },
    { "chainWithoutCertificates",
        [](const fs::path& k) {
            // Key and certificate match here; the chain file is readable PEM but holds a key and
            // no certificate.
            return std::vector<std::string> { "--key", (k / "team.key").string(), "--cert",
                (k / "team.pem").string(), "--chain", (k / "team.key").string() };
        } },
};

class BadIdentityTest : public SigningToolTest, public ::testing::WithParamInterface<BadIdentity> { };

TEST_P(BadIdentityTest, isRefusedBeforeAnythingIsWritten)
{
    {
        // The inner scope closes the file before the tool reads it. The key is the one that fits
        // team.pem, so its encryption is all that stands in the way.
        openssl::BIOHandle output(BIO_new_file((m_keys / "encrypted.key").c_str(), "wb"));
        // With no key string and no callback, OpenSSL takes the last argument as a null-terminated
        // passphrase.
        ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(output.get(), m_team.key.get(), EVP_aes_256_cbc(), nullptr, 0,
                      nullptr, const_cast<char*>("secret")),
            1);
    }
    std::vector<std::string> arguments { bundle().string() };
    for (std::string& argument : GetParam().arguments(m_keys.path()))
        arguments.push_back(std::move(argument));

    const ToolRun signing = run(arguments);

    EXPECT_EQ(signing.exitCode, refused);
    EXPECT_TRUE(isOneLine(signing.err)) << signing.err;
    EXPECT_FALSE(fs::exists(signatureFolder()));
}

INSTANTIATE_TEST_SUITE_P(SigningTool, BadIdentityTest, ::testing::ValuesIn(badIdentities),
    [](const auto& info) { return std::string(info.param.name); });

// ---- verification failures ----

struct VerifyFailure {
    const char* name;
    // Runs first and brings the bundle into the state to be verified; `verify` then makes the one
    // run that is judged.
    std::function<void(SigningToolTest& test)> prepare;
    std::function<ToolRun(SigningToolTest& test)> verify;
    // Only the beginning is compared, so the tool may add details after it.
    const char* reasonStart; // after "pallwick-codesign: "
};

void PrintTo(const VerifyFailure& row, std::ostream* stream)
{
    *stream << row.name;
}

class VerifyFailureTest : public SigningToolTest, public ::testing::WithParamInterface<VerifyFailure> { };

// Serves as a table entry by itself and as the first step of longer preparations.
void signByTeam(SigningToolTest& test)
{
    ASSERT_EQ(test.sign(test.m_team).exitCode, 0);
}

ToolRun verifyAsUsual(SigningToolTest& test)
{
    return test.verify();
}

// The reasons fall into three groups: a signature that is missing or no longer matches, a signer
// that is not accepted, and a bundle whose form is refused. The malformed team has nine
// characters, where the real one has ten.
const VerifyFailure verifyFailures[] = {
    { "unsigned", [](SigningToolTest&) {}, verifyAsUsual, "signature invalid (noStaticCode)" },
    { "tampered",
        [](SigningToolTest& t) {
            signByTeam(t);
            test::writeFile(t.bundle() / "Contents/MacOS/App", "changed");
        },
        verifyAsUsual, "signature invalid (invalid)" },
    { "otherTeam", [](SigningToolTest& t) { ASSERT_EQ(t.sign(t.m_otherTeam).exitCode, 0); }, verifyAsUsual,
        "wrong team: signed by team OTHERTEAM2" },
    { "malformedExpectedTeam", signByTeam, [](SigningToolTest& t) { return t.verify("PALLWICK1"); },
        "wrong team" },
    { "otherAnchor", signByTeam,
        [](SigningToolTest& t) {
            // The other signer's certificate did not issue the team's, so the chain does not reach
            // this anchor. The tool reports that as a wrong team, although the team's name is the
            // expected one.
            return t.run({ t.bundle().string(), "--verify", "--anchor",
                t.m_otherTeam.certificateFile.string(), "--team", team });
        },
        "wrong team" },
    { "builtInAnchors", signByTeam,
        [](SigningToolTest& t) {
            // Without --anchor the tool is never told about the test root, so the test signer is
            // not accepted.
            return t.run({ t.bundle().string(), "--verify", "--team", team });
        },
        "wrong team" },
    { "unsafeLinkAddedAfterSigning",
        [](SigningToolTest& t) {
            signByTeam(t);
            // The signature was valid before this. The link is reported as a fault in the bundle's
            // form and not as an invalid signature.
            fs::create_symlink("/etc/passwd", t.bundle() / "Contents/Resources/passwd");
        },
        verifyAsUsual, "the bundle is not a folder, or holds" },
};

TEST_P(VerifyFailureTest, exitsWithAOneLineReason)
{
    GetParam().prepare(*this);

    const ToolRun verifying = GetParam().verify(*this);

    EXPECT_EQ(verifying.exitCode, refused);
    // Nothing may appear where a successful run prints the team, so a caller reading standard
    // output cannot mistake a failure for a name.
    EXPECT_EQ(verifying.out, "");
    EXPECT_TRUE(isOneLine(verifying.err)) << verifying.err;
    EXPECT_TRUE(verifying.err.starts_with(std::string("pallwick-codesign: ") + GetParam().reasonStart))
        << verifying.err;
}

INSTANTIATE_TEST_SUITE_P(SigningTool, VerifyFailureTest, ::testing::ValuesIn(verifyFailures),
    [](const auto& info) { return std::string(info.param.name); });

// ---- usage ----

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments; // "BUNDLE", "KEY", "CERT" stand for the fixture's files
    // Extra "NAME=value" entries for the run, used by the row whose arguments are correct.
    std::vector<std::string> environment;
};

void PrintTo(const UsageCase& row, std::ostream* stream)
{
    *stream << row.name;
}

// A missing anchor file counts as a usage error, code 2, whereas the missing key file in
// badIdentities is a refusal, code 1. teamWhenSigning is a complete signing command with an option
// that belongs to verifying.
const UsageCase usageCases[] = {
    { "nothing", {}, {} },
    { "noCertificate", { "BUNDLE", "--key", "KEY" }, {} },
    { "noKey", { "BUNDLE", "--cert", "CERT" }, {} },
    { "noBundle", { "--key", "KEY", "--cert", "CERT" }, {} },
    { "twoBundles", { "BUNDLE", "BUNDLE", "--key", "KEY", "--cert", "CERT" }, {} },
    { "unknownOption", { "BUNDLE", "--key", "KEY", "--cert", "CERT", "--force" }, {} },
    { "optionWithoutValue", { "BUNDLE", "--key", "KEY", "--cert" }, {} },
    { "verifyWithAKey", { "BUNDLE", "--verify", "--key", "KEY" }, {} },
    { "teamWhenSigning", { "BUNDLE", "--key", "KEY", "--cert", "CERT", "--team", "PALLWICK01" }, {} },
    { "missingAnchorFile", { "BUNDLE", "--verify", "--anchor", "/nonexistent/anchor.pem" }, {} },
    { "badSourceDateEpoch", { "BUNDLE", "--key", "KEY", "--cert", "CERT" },
        { "SOURCE_DATE_EPOCH=yesterday" } },
};

class UsageTest : public SigningToolTest, public ::testing::WithParamInterface<UsageCase> { };

TEST_P(UsageTest, isAUsageErrorAndSignsNothing)
{
    // The table is built before any fixture exists and the folders differ from test to test, so
    // the real paths are filled in here. Other arguments pass through unchanged.
    std::vector<std::string> arguments;
    for (const std::string& argument : GetParam().arguments) {
        if (argument == "BUNDLE")
            arguments.push_back(bundle().string());
        else if (argument == "KEY")
            arguments.push_back(m_team.keyFile.string());
        else if (argument == "CERT")
            arguments.push_back(m_team.certificateFile.string());
        else
            arguments.push_back(argument);
    }

    const ToolRun result = run(arguments, GetParam().environment);

    EXPECT_EQ(result.exitCode, usageError);
    EXPECT_TRUE(isOneLine(result.err)) << result.err;
    // Holds for the verifying rows as well, since the bundle starts out unsigned.
    EXPECT_FALSE(fs::exists(signatureFolder()));
}

INSTANTIATE_TEST_SUITE_P(SigningTool, UsageTest, ::testing::ValuesIn(usageCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pallwick
