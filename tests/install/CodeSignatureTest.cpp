// The verifier and the signing policy against bundles signed at test time by
// the real signing tool, with certificates made at test time.

#include "install/CodeSeal.h"
#include "install/InstallError.h"
#include "install/OpenSSLCodeVerifier.h"
#include "install/SigningPolicy.h"

#include "fixtures/SigningFixtures.h"
#include "support/DeepPropertyLists.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/err.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>

// Builds small app bundles in temporary folders, signs them with certificates issued on the spot,
// and checks what the verifier and the policy conclude. Most bundle tests follow one path: make
// the bundle, sign it, optionally alter it, then compare the verifier's CodeSignature or failure
// kind and the single word that pipelineOutcome makes of both stages. The certificates sit in one
// static set shared by the tests of a suite, while each test gets its own folder. Tables of rows
// drive the parameterised tests, and the row's name becomes the test's name. The last sections run
// the seal's decoder and the policy without any bundle or certificate.
inline void PrintTo(const QString& text, std::ostream* stream)
{
    *stream << '"' << text.toStdString() << '"';
}

namespace pallwick {

// Stays outside the unnamed namespace below: GoogleTest finds PrintTo by argument-dependent lookup
// in the namespace of the argument's type. An absent value prints as "none", so a failure message
// tells "no answer" from "false".
void PrintTo(const CodeSignature& signature, std::ostream* stream)
{
    *stream << "{teamID: "
            << (signature.teamID ? '"' + signature.teamID->toStdString() + '"' : std::string("none"))
            << ", meetsRequirement: "
            << (signature.meetsRequirement ? (*signature.meetsRequirement ? "true" : "false") : "none")
            << "}";
}

namespace {

namespace fs = std::filesystem;
using test::Credential;
using test::TemporaryFolder;

// The path comes in through a macro that must be defined when this file is compiled.
const fs::path signingTool = PALLWICK_CODESIGN;
// Ten characters, all capital letters and digits, which is the form the teamFormCases rows accept.
// It must keep the same value as teamText, which goes into the certificates while this one is what
// the verifier is asked for.
const QString team = QStringLiteral("PALLWICK01");
constexpr const char* teamText = "PALLWICK01";
constexpr const char* bundleID = "com.pallwick.notes";
// In seconds, 86,400, to match the signing times; an offset of -2 * day is therefore -172,800.
constexpr long long day = 24 * 60 * 60;

// What the pipeline makes of a bundle: the verifier's failure becomes
// signatureInvalid, the policy's refusal stays what it is.
std::string pipelineOutcome(
    const CodeVerifying& verifier, const fs::path& bundle, const QString& expectedTeam)
{
    // Declared outside the try block because the second stage needs the result after the first has
    // ended.
    CodeSignature signature;
    try {
        signature = verifier.verify(bundle, expectedTeam);
    } catch (...) {
        // Catches every exception type, so this string alone doesn't show that the verifier failed
        // in the intended way. Tests that care about the kind call verify themselves.
        return "signatureInvalid";
    }
    // Kept apart from the first try so that a refusal keeps its own name. The policy can also
    // answer signatureInvalid, as it does when no team was read, so that word may come from either
    // stage.
    try {
        SigningPolicy::check(signature, expectedTeam);
    } catch (const InstallError& error) {
        // Only InstallError is turned into a word; another exception from the policy escapes and
        // fails the test.
        return caseName(error.kind());
    }
    return "accepted";
}

// Every certificate the tests sign with, made once for the whole file.
class Signers {
public:
    // Order matters here: an issuer must be added before a certificate that names it, because get
    // throws std::out_of_range for an unknown name. Passing &get(...) while more entries follow
    // works because std::map never moves its existing elements.
    Signers()
    {
        const fs::path folder = m_folder.path();
        // The authorities were valid long before any signing time used here.
        const std::chrono::seconds longAgo = std::chrono::hours(-24 * 90);
        // Given no issuer, unlike the certificates below it. This is the one whose file anchors()
        // hands to the verifier.
        add(test::issue(folder, { .name = "root", .units = {}, .authority = true, .validFrom = longAgo }));
        add(test::issue(folder, { .name = "team", .units = { teamText } }, &get("root")));
        add(test::issue(folder, { .name = "other-team", .units = { "OTHERTEAM2" } }, &get("root")));
        add(test::issue(
            folder, { .name = "other-root", .units = {}, .authority = true, .validFrom = longAgo }));
        // Carries the same unit as "team", so only the issuer tells the two apart. It shows that
        // the name in a certificate isn't enough.
        add(test::issue(folder, { .name = "team-of-other-root", .units = { teamText } }, &get("other-root")));
        add(test::issue(folder, { .name = "self-signed", .units = { teamText } }));
        add(test::issue(folder, { .name = "no-unit", .units = {} }, &get("root")));
        add(test::issue(folder, { .name = "two-units", .units = { teamText, "OTHERTEAM2" } }, &get("root")));
        add(test::issue(
            folder, { .name = "same-unit-twice", .units = { teamText, teamText } }, &get("root")));
        // Valid from 30 days ago until one day ago. A signature made now falls after the window,
        // one dated two days ago falls inside it, and signerCases uses both.
        add(test::issue(folder,
            { .name = "expired",
                .units = { teamText },
                .validFrom = std::chrono::hours(-24 * 30),
                .validUntil = std::chrono::hours(-24) },
            &get("root")));
        // The mirror image of "expired": the window opens in one day, so a signature made now is
        // too early and one dated two days ahead is inside.
        add(test::issue(folder,
            { .name = "not-yet-valid",
                .units = { teamText },
                .validFrom = std::chrono::hours(24),
                .validUntil = std::chrono::hours(24 * 30) },
            &get("root")));
        add(test::issue(folder,
            { .name = "intermediate", .units = {}, .authority = true, .validFrom = longAgo }, &get("root")));
        add(test::issue(
            folder, { .name = "team-via-intermediate", .units = { teamText } }, &get("intermediate")));
        // Same unit and issuer as "team"; only the extended usage differs, so a refusal can be put
        // down to that.
        add(test::issue(folder,
            { .name = "mail-only", .units = { teamText }, .extendedUsage = "emailProtection" },
            &get("root")));
        // The explicit nullopt overrides the field's default, so the certificate is issued with no
        // extended usage given at all, which is a different case from having the wrong one.
        add(test::issue(folder, { .name = "any-use", .units = { teamText }, .extendedUsage = std::nullopt },
            &get("root")));
        // The restriction sits on the authority, not on the signer issued from it. This checks
        // that usage is judged along the whole chain.
        add(test::issue(folder,
            { .name = "server-intermediate",
                .units = {},
                .authority = true,
                .validFrom = longAgo,
                .authorityUsage = "serverAuth" },
            &get("root")));
        add(test::issue(
            folder, { .name = "team-via-server-intermediate", .units = { teamText } }, &get("server-intermediate")));
        // Lists the same server usage plus code signing, so the pair shows that an extra usage
        // does no harm as long as code signing is among them.
        add(test::issue(folder,
            { .name = "code-intermediate",
                .units = {},
                .authority = true,
                .validFrom = longAgo,
                .authorityUsage = "serverAuth,codeSigning" },
            &get("root")));
        add(test::issue(
            folder, { .name = "team-via-code-intermediate", .units = { teamText } }, &get("code-intermediate")));
        // An authority used directly as a signer; its unit and issuer are those of "team".
        add(test::issue(folder, { .name = "authority-as-signer", .units = { teamText }, .authority = true },
            &get("root")));
    }

    // Throws std::out_of_range for a name that was never added, so a misspelt signer in a table
    // fails its test at once.
    const Credential& get(const std::string& name) const { return m_credentials.at(name); }
    const fs::path& folder() const { return m_folder.path(); }
    // Only "root" is returned. "other-root" and the intermediates stay out, and a test that wants
    // them as anchors builds its own verifier.
    std::string anchors() const { return test::readFile(get("root").certificateFile); }

private:
    void add(Credential credential)
    {
        // The key is the certificate's file name without its extension, so looking up by name
        // relies on issue() naming the file after the .name it was given. It has to be read before
        // the move on the next line empties the credential.
        const std::string name = credential.certificateFile.stem().string();
        m_credentials.emplace(name, std::move(credential));
    }

    // Declared first so that it is destroyed last: the credentials refer to key and certificate
    // files inside it.
    TemporaryFolder m_folder;
    std::map<std::string, Credential> m_credentials;
};

// Common ground for the tests that need a signed bundle. GoogleTest creates a new fixture object
// for each test, so m_folder starts fresh each time, while the static certificates are shared
// because issuing them is the repeated cost.
class SignatureTest : public ::testing::Test {
protected:
    // GoogleTest runs this before the first test of a suite, and the derived fixtures inherit it
    // as suites of their own. Each suite therefore gets a new set of certificates, and the one
    // static pointer is refilled after the previous suite has reset it.
    static void SetUpTestSuite() { s_signers = std::make_unique<Signers>(); }
    static void TearDownTestSuite() { s_signers.reset(); }

    // Valid only between SetUpTestSuite and TearDownTestSuite; outside that span the pointer is
    // null.
    const Signers& signers() const { return *s_signers; }
    // Only forms the path and creates nothing. The space in the name also exercises passing such a
    // path to the tool as a single argument.
    fs::path bundle() const { return m_folder / "Pallwick Notes.app"; }

    // Signs with the real tool; the signing time is now unless given in
    // seconds since 1970.
    void sign(const fs::path& bundle, const std::string& signer, const std::vector<std::string>& chain = {},
        std::optional<long long> signingTime = std::nullopt) const
    {
        const Credential& credential = signers().get(signer);
        std::vector<std::string> arguments { bundle.string(), "--key", credential.keyFile.string(), "--cert",
            credential.certificateFile.string() };
        // One --chain pair per name. Chain certificates travel in the signature next to the
        // signer's own, and leaving one out is itself a case in signerCases.
        for (const std::string& name : chain) {
            arguments.push_back("--chain");
            arguments.push_back(signers().get(name).certificateFile.string());
        }
        // Stays empty when no time is given.
        std::vector<std::string> environment;
        if (signingTime)
            environment.push_back("SOURCE_DATE_EPOCH=" + std::to_string(*signingTime));
        const test::ToolRun run = test::runProgram(signingTool, arguments, m_folder.path(), environment);
        // ASSERT_EQ returns from this helper only, which is why it must be void. The calling test
        // goes on after a failed signing, though it is already marked as failed.
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    void makeSignedBundle(const std::string& signer = "team")
    {
        // The bundle must be complete before it is signed, since the seal records the contents
        // found at that moment.
        test::makeAppBundle(bundle(), bundleID);
        sign(bundle(), signer);
    }

    // Builds a new verifier on each call, with the test root as its one anchor, so no state
    // carries over between two checks in a test.
    OpenSSLCodeVerifier verifier() const { return OpenSSLCodeVerifier(signers().anchors()); }

    TemporaryFolder m_folder;
    static inline std::unique_ptr<Signers> s_signers;
};

TEST_F(SignatureTest, aBundleSignedByTheTeamIsAccepted)
{
    makeSignedBundle();

    // The extra parentheses are needed: braces don't shield commas from the preprocessor, which
    // would otherwise see three macro arguments.
    EXPECT_EQ(verifier().verify(bundle(), team), (CodeSignature { team, true }));
    EXPECT_EQ(pipelineOutcome(verifier(), bundle(), team), "accepted");
}

// ---- tampering after signing ----

struct TamperCase {
    // Used as the test's name too, so it must be unique in the table and made of letters, digits
    // or underscores.
    const char* name;
    // Gets the signed bundle and a second folder outside it, for rows that need somewhere to put a
    // link's target. It returns nothing, which lets a row use ASSERT_EQ inside.
    std::function<void(const fs::path& bundle, const fs::path& scratch)> tamper;
    // The kind of failure verify must throw. Both kinds end as signatureInvalid in the pipeline,
    // so this is the only place they are told apart.
    OpenSSLCodeVerifier::Failure::Kind failure;
};

// Lives in the same unnamed namespace as the row type, so argument-dependent lookup finds it.
// Without it GoogleTest would print the row as raw bytes.
void PrintTo(const TamperCase& row, std::ostream* stream)
{
    *stream << row.name;
}

// Toggles the lowest bit of the first byte, so 0x4D becomes 0x4C and the length stays the same; a
// check on size alone would miss the change. The file must hold at least one byte, and a second
// call would undo the first.
void flipFirstByte(const fs::path& file)
{
    std::string bytes = test::readFile(file);
    bytes[0] = char(bytes[0] ^ 0x01);
    test::writeFile(file, bytes);
}

// These are relative on purpose: the / operator drops its left side when the right side is
// absolute, and the rows would then miss the bundle.
const fs::path resources = "Contents/Resources";
const fs::path framework = "Contents/Frameworks/Kit.framework";
const fs::path signatureFolder = "Contents/_CodeSignature";
using Failure = OpenSSLCodeVerifier::Failure;

// Every row expects invalid except the last two, where the signature folder or the CodeSignature
// file is gone and verify reports noStaticCode. So a damaged or even empty signature file counts
// as a bad signature, not as an unsigned bundle.
const TamperCase tamperCases[] = {
    { "changedByteInResource",
        [](const fs::path& b, const fs::path&) { flipFirstByte(b / resources / "Icon.png"); },
        Failure::invalid },
    { "appendedByteToExecutable",
        [](const fs::path& b, const fs::path&) {
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before the verifier reads the file.
            std::ofstream(b / "Contents/MacOS/App", std::ios::app) << ' ';
        },
        Failure::invalid },
    { "addedFile",
        [](const fs::path& b, const fs::path&) { test::writeFile(b / resources / "extra.txt", "x"); },
        Failure::invalid },
    { "addedEmptyFolder",
        [](const fs::path& b, const fs::path&) { fs::create_directory(b / resources / "Extra"); },
        Failure::invalid },
    { "addedFileInSignatureFolder",
        [](const fs::path& b, const fs::path&) { test::writeFile(b / signatureFolder / "Notes", "x"); },
        Failure::invalid },
    { "addedPipe",
        [](const fs::path& b, const fs::path&) {
            // A pipe is neither a file, a link nor a folder, the three kinds a seal entry can
            // have, so the verifier must refuse it and must not block trying to read it.
            ASSERT_EQ(::mkfifo((b / resources / "pipe").c_str(), 0600), 0);
        },
        Failure::invalid },
    { "removedFile",
        [](const fs::path& b, const fs::path&) { fs::remove(b / resources / "en.lproj/Strings.txt"); },
        Failure::invalid },
    { "fileSwappedForLinkToIdenticalBytes",
        [](const fs::path& b, const fs::path&) {
            // Reading through the new link gives the same text as before, so comparing contents
            // would not notice. The entry's kind is what changes.
            fs::remove(b / resources / "Base.lproj/Strings.txt");
            fs::create_symlink("../en.lproj/Strings.txt", b / resources / "Base.lproj/Strings.txt");
        },
        Failure::invalid },
    { "linkSwappedForFileWithIdenticalBytes",
        [](const fs::path& b, const fs::path&) {
            // Read before the removal, because this follows the link to the real file. The remove
            // below deletes only the link, never its target.
            const std::string bytes = test::readFile(b / framework / "Kit");
            fs::remove(b / framework / "Kit");
            test::writeFile(b / framework / "Kit", bytes);
        },
        Failure::invalid },
    { "linkRetargeted",
        [](const fs::path& b, const fs::path&) {
            // The new target still exists inside the bundle, so this isn't a test of dangling
            // links but of the recorded link text.
            fs::remove(b / framework / "Kit");
            fs::create_symlink("Versions/A/Resources/Info.plist", b / framework / "Kit");
        },
        Failure::invalid },
    { "linkRetargetedToTheSamePlaceByOtherText",
        [](const fs::path& b, const fs::path&) {
            // "A" and "./A" lead to the same folder. The seal stores the text of the link, not
            // where it ends up, so the two differ.
            fs::remove(b / framework / "Versions/Current");
            fs::create_directory_symlink("./A", b / framework / "Versions/Current");
        },
        Failure::invalid },
    { "nestedBundleChanged",
        [](const fs::path& b, const fs::path&) {
            flipFirstByte(b / "Contents/Library/LoginItems/Helper.app/Contents/MacOS/Helper");
        },
        Failure::invalid },
    { "nestedBundleRemoved",
        [](const fs::path& b, const fs::path&) {
            fs::remove_all(b / "Contents/Library/LoginItems/Helper.app");
        },
        Failure::invalid },
    { "codeResourcesEditedAfterSigning",
        [](const fs::path& b, const fs::path&) {
            // A newline after the closing tag leaves the property list's meaning alone, but the
            // signature is made over the file's bytes and no longer matches them.
            std::ofstream(b / signatureFolder / "CodeResources", std::ios::app) << "\n";
        },
        Failure::invalid },
    { "fileChangedAndResealedWithoutSigning",
        [](const fs::path& b, const fs::path&) {
            // Must come before the seal is made: the new seal then agrees with the changed file,
            // and the only thing left to object to is the signature over the old seal.
            flipFirstByte(b / resources / "Icon.png");
            const CodeSeal::Folder folder(b);
            test::writeFile(b / signatureFolder / "CodeResources", CodeSeal::encode(CodeSeal::make(folder)));
        },
        Failure::invalid },
    { "truncatedCodeSignature",
        [](const fs::path& b, const fs::path&) {
            const fs::path file = b / signatureFolder / "CodeSignature";
            fs::resize_file(file, fs::file_size(file) / 2);
        },
        Failure::invalid },
    { "codeSignatureWithTrailingBytes",
        [](const fs::path& b, const fs::path&) {
            // The original signature is still whole at the front of the file; only the extra byte
            // behind it gives cause for refusal.
            std::ofstream(b / signatureFolder / "CodeSignature", std::ios::app | std::ios::binary) << '\0';
        },
        Failure::invalid },
    { "emptyCodeSignature",
        [](const fs::path& b, const fs::path&) { fs::resize_file(b / signatureFolder / "CodeSignature", 0); },
        Failure::invalid },
    { "codeResourcesSwappedForLinkToIdenticalBytes",
        [](const fs::path& b, const fs::path& scratch) {
            // Copied out before the removal. The link then yields exactly the signed bytes, so the
            // refusal has to come from its being a link.
            fs::copy_file(b / signatureFolder / "CodeResources", scratch / "CodeResources");
            fs::remove(b / signatureFolder / "CodeResources");
            fs::create_symlink(scratch / "CodeResources", b / signatureFolder / "CodeResources");
        },
        Failure::invalid },
    { "contentsSwappedForLinkToIdenticalCopy",
        [](const fs::path& b, const fs::path& scratch) {
            // copy_symlinks keeps links as links. Without it they would be followed and copied as
            // files, and the row would fail for that reason and not for the swapped folder.
            fs::copy(b / "Contents", scratch / "Contents",
                fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            fs::remove_all(b / "Contents");
            fs::create_directory_symlink(scratch / "Contents", b / "Contents");
        },
        Failure::invalid },
    { "unsigned", [](const fs::path& b, const fs::path&) { fs::remove_all(b / signatureFolder); },
        Failure::noStaticCode },
    { "codeSignatureRemoved",
        [](const fs::path& b, const fs::path&) { fs::remove(b / signatureFolder / "CodeSignature"); },
        Failure::noStaticCode },
};

class TamperingTest : public SignatureTest, public ::testing::WithParamInterface<TamperCase> { };

TEST_P(TamperingTest, isNeverAccepted)
{
    makeSignedBundle();
    // Shows that the bundle was good beforehand, so a later refusal is due to the row's change and
    // not to a faulty setup.
    ASSERT_EQ(pipelineOutcome(verifier(), bundle(), team), "accepted");
    // Has to live until the end of the test, because some rows leave links in the bundle that
    // point into it.
    TemporaryFolder scratch;

    GetParam().tamper(bundle(), scratch.path());

    try {
        // FAIL returns from the test at once if verify doesn't throw. An exception of another type
        // isn't caught below and fails the test as well.
        verifier().verify(bundle(), team);
        FAIL() << "accepted after tampering";
    } catch (const OpenSSLCodeVerifier::Failure& failure) {
        // Compared as text so that a mismatch prints the names of the kinds.
        EXPECT_EQ(caseName(failure.kind()), std::string(caseName(GetParam().failure))) << failure.what();
    }
    EXPECT_EQ(pipelineOutcome(verifier(), bundle(), team), "signatureInvalid");
}

// The last argument names each test after its row in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Signature, TamperingTest, ::testing::ValuesIn(tamperCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignatureTest, aSignatureCopiedFromAnotherBundleOfTheTeamIsInvalid)
{
    makeSignedBundle();
    const fs::path other = m_folder / "Other.app";
    test::makeAppBundle(other, bundleID);
    // The extra file makes the two seals differ. Without it both bundles could carry the same
    // seal, and the copied signature would rightly fit. It must be written before the signing
    // below.
    test::writeFile(other / "Contents/Resources/extra.txt", "other");
    sign(other, "team");

    // Needed because copy_file reports an error when the target already exists.
    fs::copy_file(other / signatureFolder / "CodeSignature", bundle() / signatureFolder / "CodeSignature",
        fs::copy_options::overwrite_existing);

    EXPECT_EQ(pipelineOutcome(verifier(), bundle(), team), "signatureInvalid");
}

TEST_F(SignatureTest, aBundleThatIsALinkOrMissingHasNoSignature)
{
    makeSignedBundle();
    // The link leads to a properly signed bundle, so it is refused for being a link, not for what
    // it contains. The missing path must give the same kind of failure.
    const fs::path link = m_folder / "Link.app";
    fs::create_directory_symlink(bundle(), link);

    for (const fs::path& path : { link, m_folder / "Missing.app" }) {
        try {
            verifier().verify(path, team);
            ADD_FAILURE() << path << " accepted";
        } catch (const OpenSSLCodeVerifier::Failure& failure) {
            EXPECT_EQ(failure.kind(), Failure::noStaticCode) << path;
        }
    }
}

// ---- who signed ----

struct SignerCase {
    const char* name;
    const char* signer;
    // Names looked up in Signers and added to the signature, not to the verifier's anchors.
    std::vector<std::string> chain;
    // Seconds from now of the recorded signing time; now when absent.
    std::optional<long long> signedAt;
    // A team with false means that the signer was read but didn't qualify; two absent values mean
    // that no single team could be read, which the policy reports as signatureInvalid.
    CodeSignature expected;
    const char* outcome;
};

void PrintTo(const SignerCase& row, std::ostream* stream)
{
    *stream << row.name;
}

// The rows show that validity is judged at the recorded signing time. "expired" is valid from day
// -30 to day -1: signed on day -2 it is accepted even though it has run out since, signed now it
// isn't. Carrying a root in the chain adds no trust either: "team-of-other-root" stays refused
// with our root enclosed.
const SignerCase signerCases[] = {
    { "teamCertificate", "team", {}, {}, { team, true }, "accepted" },
    { "teamThroughIntermediateInTheSignature", "team-via-intermediate", { "intermediate" }, {},
        { team, true }, "accepted" },
    { "teamThroughIntermediateLeftOut", "team-via-intermediate", {}, {}, { team, false }, "wrongTeam" },
    { "otherTeam", "other-team", {}, {}, { QStringLiteral("OTHERTEAM2"), false }, "wrongTeam" },
    { "rightUnitUnderAnotherRoot", "team-of-other-root", {}, {}, { team, false }, "wrongTeam" },
    { "rightUnitUnderAnotherRootCarryingOurRoot", "team-of-other-root", { "root" }, {}, { team, false },
        "wrongTeam" },
    { "selfSignedWithTheRightUnit", "self-signed", {}, {}, { team, false }, "wrongTeam" },
    { "noUnit", "no-unit", {}, {}, { std::nullopt, std::nullopt }, "signatureInvalid" },
    { "twoUnits", "two-units", {}, {}, { std::nullopt, std::nullopt }, "signatureInvalid" },
    { "theRightUnitTwice", "same-unit-twice", {}, {}, { std::nullopt, std::nullopt }, "signatureInvalid" },
    { "mayNotSignCode", "mail-only", {}, {}, { team, false }, "wrongTeam" },
    { "noExtendedKeyUsage", "any-use", {}, {}, { team, false }, "wrongTeam" },
    { "throughAnIntermediateForServersOnly", "team-via-server-intermediate", { "server-intermediate" }, {},
        { team, false }, "wrongTeam" },
    { "throughAnIntermediateThatAllowsCodeSigning", "team-via-code-intermediate", { "code-intermediate" }, {},
        { team, true }, "accepted" },
    { "authorityWithoutDigitalSignatureUse", "authority-as-signer", {}, {}, { team, false }, "wrongTeam" },
    { "expiredWhenSigned", "expired", {}, {}, { team, false }, "wrongTeam" },
    { "expiredSinceButValidWhenSigned", "expired", {}, -2 * day, { team, true }, "accepted" },
    { "signedBeforeItsCertificateWasValid", "team", {}, -2 * day, { team, false }, "wrongTeam" },
    { "notYetValid", "not-yet-valid", {}, {}, { team, false }, "wrongTeam" },
    { "signedAtALaterTimeWithinValidity", "not-yet-valid", {}, 2 * day, { team, true }, "accepted" },
};

class SignerTest : public SignatureTest, public ::testing::WithParamInterface<SignerCase> { };

TEST_P(SignerTest, givesTheSignatureAndOutcome)
{
    const SignerCase& row = GetParam();
    test::makeAppBundle(bundle(), bundleID);
    std::optional<long long> signingTime;
    // The table holds offsets because it is built when the program starts; the actual time is
    // worked out here, when the test runs.
    if (row.signedAt)
        signingTime = std::time(nullptr) + *row.signedAt;
    sign(bundle(), row.signer, row.chain, signingTime);

    EXPECT_EQ(verifier().verify(bundle(), team), row.expected);
    EXPECT_EQ(pipelineOutcome(verifier(), bundle(), team), row.outcome);
}

INSTANTIATE_TEST_SUITE_P(Signature, SignerTest, ::testing::ValuesIn(signerCases),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the expected team's form ----

struct TeamFormCase {
    const char* name;
    const char* team; // UTF-8, also the signer's OU
    const char* outcome;
};

void PrintTo(const TeamFormCase& row, std::ostream* stream)
{
    *stream << row.name;
}

// The refused rows each break one part of the form: ten characters, capital ASCII letters or
// digits. The last two have the right length when counted in characters, four plus one plus five
// and nine plus one, so only a check of the character set turns them away. The split literal is
// deliberate, since a hex escape would swallow the digits that follow it.
const TeamFormCase teamFormCases[] = {
    { "wellFormed", "ABCDE12345", "accepted" },
    { "lowerCaseLetter", "ABCDe12345", "wrongTeam" },
    { "nineLong", "ABCDE1234", "wrongTeam" },
    { "elevenLong", "ABCDE123456", "wrongTeam" },
    { "space", "ABCDE 2345", "wrongTeam" },
    { "quote", "ABCDE\"2345", "wrongTeam" },
    { "nonASCIILetter",
        "ABCD\xc3\x89"
        "12345",
        "wrongTeam" },
    { "fullWidthDigit", "ABCDE1234\xef\xbc\x95", "wrongTeam" },
};

class TeamFormTest : public SignatureTest, public ::testing::WithParamInterface<TeamFormCase> { };

TEST_P(TeamFormTest, aMalformedTeamFailsEveryMatchingSignature)
{
    const TeamFormCase& row = GetParam();
    // The signer is different in every row, so it is issued here and kept apart from the shared
    // certificates.
    TemporaryFolder keys;
    const Credential& root = signers().get("root");
    const Credential signer = test::issue(keys.path(), { .name = "signer", .units = { row.team } }, &root);
    test::makeAppBundle(bundle(), bundleID);
    // Calls the tool directly because sign() can only look up signers by name in the shared set.
    const test::ToolRun run = test::runProgram(signingTool,
        { bundle().string(), "--key", signer.keyFile.string(), "--cert", signer.certificateFile.string() },
        keys.path());
    // Success is expected for malformed units too: the tool isn't the one to enforce the form.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QString expected = QString::fromUtf8(row.team);

    const CodeSignature signature = verifier().verify(bundle(), expected);

    // The team is reported as it stands in the certificate even when malformed, and it equals what
    // was asked for. The refusal therefore can't come from a mismatch.
    EXPECT_EQ(signature.teamID, expected);
    // An absent value equals neither true nor false, so the refused rows need a definite false
    // here.
    EXPECT_EQ(signature.meetsRequirement, std::string(row.outcome) == "accepted");
    EXPECT_EQ(pipelineOutcome(verifier(), bundle(), expected), row.outcome);
}

INSTANTIATE_TEST_SUITE_P(Signature, TeamFormTest, ::testing::ValuesIn(teamFormCases),
    [](const auto& info) { return std::string(info.param.name); });

// ---- trust anchors ----

TEST_F(SignatureTest, withoutAnchorsNothingMeetsTheRequirement)
{
    // The bundle is a good one, so only the lack of anchors can cause the refusal. The team is
    // still read from the signature; it just can't meet the requirement.
    makeSignedBundle();

    const OpenSSLCodeVerifier none("");

    EXPECT_EQ(none.anchorCount(), 0u);
    EXPECT_EQ(none.verify(bundle(), team), (CodeSignature { team, false }));
    EXPECT_EQ(pipelineOutcome(none, bundle(), team), "wrongTeam");
}

TEST_F(SignatureTest, aDamagedAnchorFileGivesNoAnchorsAtAll)
{
    makeSignedBundle();
    const std::string good = signers().anchors();
    std::string damaged = test::readFile(signers().get("other-root").certificateFile) + good;
    // Break the base64 of the second certificate, the one that would match.
    damaged[damaged.size() - 100] = '!';

    const OpenSSLCodeVerifier verifier(damaged);

    // The first certificate in the text is intact, so zero shows that loading is all or nothing.
    // The outcome alone wouldn't prove it, because that first certificate doesn't match the signer
    // anyway.
    EXPECT_EQ(verifier.anchorCount(), 0u);
    EXPECT_EQ(pipelineOutcome(verifier, bundle(), team), "wrongTeam");
}

TEST_F(SignatureTest, anyOfSeveralAnchorsWillDo)
{
    makeSignedBundle();

    // The matching root comes second, so a verifier that stopped at the first anchor would fail
    // here.
    const OpenSSLCodeVerifier verifier(
        test::readFile(signers().get("other-root").certificateFile) + signers().anchors());

    EXPECT_EQ(verifier.anchorCount(), 2u);
    EXPECT_EQ(pipelineOutcome(verifier, bundle(), team), "accepted");
}

TEST_F(SignatureTest, anIntermediateAnchorIsTrustedAsGiven)
{
    test::makeAppBundle(bundle(), bundleID);
    // No chain is given, so the signature doesn't carry the intermediate. With the root as anchor
    // the same signature is refused, as the row teamThroughIntermediateLeftOut shows. OpenSSL by
    // default wants a chain to end in a self-signed certificate, so the verifier has to allow a
    // partial one.
    sign(bundle(), "team-via-intermediate");

    const OpenSSLCodeVerifier verifier(test::readFile(signers().get("intermediate").certificateFile));

    EXPECT_EQ(pipelineOutcome(verifier, bundle(), team), "accepted");
}

TEST_F(SignatureTest, anIntermediateAnchorForServersOnlyVouchesForNoCode)
{
    test::makeAppBundle(bundle(), bundleID);
    // Same setup as the test above, but the anchor itself is limited to servers. Being an anchor
    // doesn't lift that limit.
    sign(bundle(), "team-via-server-intermediate");

    const OpenSSLCodeVerifier verifier(test::readFile(signers().get("server-intermediate").certificateFile));

    EXPECT_EQ(pipelineOutcome(verifier, bundle(), team), "wrongTeam");
}

TEST_F(SignatureTest, theSystemCertificateStoreNeverCounts)
{
    makeSignedBundle();
    // OpenSSL's default locations follow these variables; a verifier that
    // consulted them would trust our root here.
    const fs::path directory = m_folder / "system-certs";
    fs::create_directory(directory);
    fs::copy_file(signers().get("root").certificateFile, directory / "root.pem");
    // Changes the whole process, not just this test, so the variables are removed again before the
    // result is judged.
    ASSERT_EQ(::setenv("SSL_CERT_FILE", (directory / "root.pem").c_str(), 1), 0);
    ASSERT_EQ(::setenv("SSL_CERT_DIR", directory.c_str(), 1), 0);

    // The verifier is created here, after the variables are set, so a lookup during construction
    // would be noticed as well as one during verification. The result is kept until the variables
    // are gone.
    const std::string outcome = pipelineOutcome(OpenSSLCodeVerifier(""), bundle(), team);

    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
    EXPECT_EQ(outcome, "wrongTeam");
}

TEST_F(SignatureTest, theBuiltInAnchorsNeverHoldATestRoot)
{
    makeSignedBundle();

    // The test root is generated during the run, so it can't be among anchors that were compiled
    // in.
    EXPECT_EQ(pipelineOutcome(OpenSSLCodeVerifier::withBuiltInAnchors(), bundle(), team), "wrongTeam");
}

TEST_F(SignatureTest, anErrorLeftByEarlierWorkDoesNotCountAndNoneIsLeftBehind)
{
    makeSignedBundle();
    // Puts an unrelated entry in the thread's OpenSSL error queue. A verifier that took a
    // non-empty queue for a failure of its own would refuse the good bundle.
    ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);

    EXPECT_EQ(pipelineOutcome(verifier(), bundle(), team), "accepted");
    // ERR_peek_error returns the oldest entry without removing it, and 0 means that the queue is
    // empty. So the planted entry is gone too.
    EXPECT_EQ(ERR_peek_error(), 0ul);

    // Repeats the check on the failing path, where an early exit could leave entries behind.
    fs::remove(bundle() / resources / "Icon.png");
    EXPECT_EQ(pipelineOutcome(verifier(), bundle(), team), "signatureInvalid");
    EXPECT_EQ(ERR_peek_error(), 0ul);
}

// ---- what is read before the signer is known ----

// A detached CMS signature over the bytes, as the tool makes it, so that a
// seal the tool would never write can be signed.
std::string signDetached(const std::string& bytes, const Credential& signer)
{
    // The BIO reads straight from the caller's bytes without copying them, so they must outlive
    // it.
    openssl::BIOHandle content(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
    // CMS_BINARY keeps OpenSSL from translating line endings, which would sign something other
    // than the file's bytes; CMS_DETACHED leaves the content out of the result. The null argument
    // means that no extra certificates are enclosed.
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        CMS_sign(signer.certificate.get(), signer.key.get(), nullptr, content.get(), CMS_BINARY | CMS_DETACHED),
        CMS_ContentInfo_free);
    // Starting from null makes OpenSSL allocate the output buffer, which then has to be released
    // with OPENSSL_free.
    unsigned char* der = nullptr;
    // A failed CMS_sign becomes -1 here, so signing and encoding errors both end in the throw
    // below.
    const int length = cms ? i2d_CMS_ContentInfo(cms.get(), &der) : -1;
    if (length <= 0)
        throw std::runtime_error("test signature");
    // Copied with an explicit length because the encoding is binary and may contain zero bytes.
    std::string result(reinterpret_cast<const char*>(der), std::size_t(length));
    OPENSSL_free(der);
    return result;
}

struct HostileSealCase {
    const char* name;
    const char* signer;
    std::optional<CodeSignature> expected; // absent: the verifier fails
    const char* outcome;
};

void PrintTo(const HostileSealCase& row, std::ostream* stream)
{
    *stream << row.name;
}

// The seal is a property list from the download: it is decoded only once the
// signature is known to come from the expected team through the anchors.
const HostileSealCase hostileSealCases[] = {
    { "otherTeam", "other-team", CodeSignature { QStringLiteral("OTHERTEAM2"), false }, "wrongTeam" },
    { "rightUnitUnderAnotherRoot", "team-of-other-root", CodeSignature { team, false }, "wrongTeam" },
    { "noUnit", "no-unit", CodeSignature {}, "signatureInvalid" },
    { "theTeam", "team", std::nullopt, "signatureInvalid" },
};

class HostileSealTest : public SignatureTest, public ::testing::WithParamInterface<HostileSealCase> { };

TEST_P(HostileSealTest, isDecodedOnlyForTheExpectedTeam)
{
    const HostileSealCase& row = GetParam();
    // Signing with the tool first creates the signature folder; both files in it are then
    // replaced.
    makeSignedBundle(row.signer);
    // The same text is refused by the decoder in malformedSeals, so a verifier that decoded it for
    // a foreign signer would throw and not return the expected CodeSignature.
    const std::string seal = test::deepXmlPlist(300000);
    test::writeFile(bundle() / signatureFolder / "CodeResources", seal);
    // Signed afresh over the new seal, so the signature itself matches. That leaves decoding as
    // the point where the row "theTeam" fails, and it proves that the seal is indeed unacceptable
    // when it is reached.
    test::writeFile(bundle() / signatureFolder / "CodeSignature", signDetached(seal, signers().get(row.signer)));

    if (row.expected) {
        EXPECT_EQ(verifier().verify(bundle(), team), *row.expected);
    } else {
        try {
            verifier().verify(bundle(), team);
            ADD_FAILURE() << "the seal was accepted";
        } catch (const OpenSSLCodeVerifier::Failure& failure) {
            EXPECT_EQ(failure.kind(), Failure::invalid);
        }
    }
    EXPECT_EQ(pipelineOutcome(verifier(), bundle(), team), row.outcome);
}

INSTANTIATE_TEST_SUITE_P(Signature, HostileSealTest, ::testing::ValuesIn(hostileSealCases),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the seal the tool writes ----

std::string sha256(const std::string& bytes)
{
    // Sized for the largest digest OpenSSL has; SHA-256 fills 32 bytes and reports that in length.
    // The result is raw bytes, not hex, to match the value in a seal entry.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

TEST_F(SignatureTest, theSealListsEveryFileByDigestAndEveryLinkByItsText)
{
    test::makeAppBundle(bundle(), bundleID);
    // Added before signing so that the seal has an empty folder to record.
    fs::create_directory(bundle() / resources / "Empty");
    sign(bundle(), "team");

    const CodeSeal::Entries seal
        = CodeSeal::decode(test::readFile(bundle() / signatureFolder / "CodeResources"));

    CodeSeal::Entries expected;
    // The iterator doesn't enter folders through links, so the framework's files are listed under
    // Versions/A only and Versions/Current appears once, as a link.
    for (const auto& entry : fs::recursive_directory_iterator(bundle())) {
        const std::string path = entry.path().lexically_relative(bundle()).string();
        // The signature folder is left out because the seal lies inside it and can't list its own
        // digest.
        if (path.starts_with("Contents/_CodeSignature"))
            continue;
        // Has to be tested first: is_regular_file and is_empty follow links, so a link would
        // otherwise be taken for its target. Folders with contents get no entry, as the paths
        // below them already imply them.
        if (entry.is_symlink())
            expected[path] = { CodeSeal::Entry::symlink, fs::read_symlink(entry.path()).string() };
        else if (entry.is_regular_file())
            expected[path] = { CodeSeal::Entry::file, sha256(test::readFile(entry.path())) };
        else if (fs::is_empty(entry.path()))
            expected[path] = { CodeSeal::Entry::folder, {} };
    }
    EXPECT_EQ(seal, expected);
    // These two lines pin concrete values, so the test can't pass merely because the walk and the
    // seal left out the same thing.
    EXPECT_EQ(seal.at("Contents/Frameworks/Kit.framework/Versions/Current").value, "A");
    EXPECT_EQ(seal.count("Contents/Resources/Empty"), 1u);
}

TEST(CodeSealTest, encodingKeepsAwkwardNamesExactly)
{
    // The names hold XML's special characters, non-ASCII text and outer spaces, all of which a
    // careless writer or parser would alter. A link's text needs the same care, since it is
    // compared exactly.
    const CodeSeal::Entries seal {
        { "Contents/Resources/a & b <c> \"d\" 'e'.txt", { CodeSeal::Entry::file, std::string(32, '\xab') } },
        { "Contents/Resources/\xc3\xa9t\xc3\xa9 \xe2\x9c\x93.txt",
            { CodeSeal::Entry::file, std::string(32, '\0') } },
        { "Contents/Resources/  spaced  ", { CodeSeal::Entry::symlink, "../x & <y>" } },
        { "Contents/Empty", { CodeSeal::Entry::folder, {} } },
    };

    EXPECT_EQ(CodeSeal::decode(CodeSeal::encode(seal)), seal);
}

// The seal's text is made when the test runs: the deep one is megabytes
// every start of the program would otherwise build.
struct MalformedSeal {
    // Takes finished text and keeps a copy in the lambda. A string literal picks this overload.
    MalformedSeal(const char* name, std::string text)
        : name(name)
        , text([text] { return text; })
    {
    }
    // Takes a function to be called later. A lambda without captures converts to this pointer, and
    // one with captures would not.
    MalformedSeal(const char* name, std::string (*make)())
        : name(name)
        , text(make)
    {
    }

    const char* name;
    // Called only inside the test, so an expensive text is built there and nowhere else.
    std::function<std::string()> text;
};

void PrintTo(const MalformedSeal& row, std::ostream* stream)
{
    *stream << row.name;
}

// Inserts both parts as they are, without escaping, so callers pass ready-made XML. With the
// default version and proper entries the result decodes, as the last test of this section shows.
std::string sealText(const std::string& files, const std::string& version = "<integer>1</integer>")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
           "version=\"1.0\">\n<dict>\n<key>files</key>\n<dict>\n"
        + files + "</dict>\n<key>version</key>\n" + version + "\n</dict>\n</plist>\n";
}

// Stands for 32 bytes of 0xAB, the value checked at the end of this section. It must stay above
// the table: objects at this level are initialised in the order written, and the rows join this
// string while they are being built.
const std::string goodDigest = "<data>q6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6s=</data>";

// Rows made with sealText keep the rest of the seal correct and break one rule. The path rows, for
// instance, use the good digest, so that only the path can be the reason for refusal.
const MalformedSeal malformedSeals[] = {
    { "notAPropertyList", "hello" },
    { "empty", "" },
    { "anArray", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>" },
    { "nestedTooDeeply", [] { return test::deepXmlPlist(300000); } },
    { "unknownVersion", sealText("", "<integer>2</integer>") },
    { "versionAsText", sealText("", "<string>1</string>") },
    { "shortDigest",
        sealText("<key>a</key><dict><key>sha256</key><data>q6urq6urq6urq6urq6urq6urq6urq6urq6urq6ur</data></"
                 "dict>") },
    { "twoKinds",
        sealText("<key>a</key><dict><key>sha256</key>" + goodDigest
            + "<key>symlink</key><string>b</string></dict>") },
    { "unknownKind", sealText("<key>a</key><dict><key>mode</key><integer>420</integer></dict>") },
    { "emptyLinkText", sealText("<key>a</key><dict><key>symlink</key><string></string></dict>") },
    { "folderFalse", sealText("<key>a</key><dict><key>folder</key><false/></dict>") },
    { "climbingPath", sealText("<key>Contents/../x</key><dict><key>sha256</key>" + goodDigest + "</dict>") },
    { "absolutePath", sealText("<key>/etc/passwd</key><dict><key>sha256</key>" + goodDigest + "</dict>") },
    { "emptyComponent", sealText("<key>Contents//x</key><dict><key>sha256</key>" + goodDigest + "</dict>") },
    { "insideTheSignatureFolder",
        sealText("<key>Contents/_CodeSignature/x</key><dict><key>sha256</key>" + goodDigest + "</dict>") },
};

class MalformedSealTest : public ::testing::TestWithParam<MalformedSeal> { };

TEST_P(MalformedSealTest, isRefused)
{
    // The exception must be a CodeSeal::Refusal; any other type fails the test, as does a crash on
    // the deeply nested text.
    EXPECT_THROW(CodeSeal::decode(GetParam().text()), CodeSeal::Refusal);
}

INSTANTIATE_TEST_SUITE_P(CodeSeal, MalformedSealTest, ::testing::ValuesIn(malformedSeals),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the table above: it uses the same helper and digest with a proper path, which
// shows that those rows aren't refused because of the shared frame.
TEST(CodeSealTest, aWellFormedSealOfTheSameShapeDecodes)
{
    const CodeSeal::Entries seal
        = CodeSeal::decode(sealText("<key>a/b</key><dict><key>sha256</key>" + goodDigest + "</dict>"));

    // Stops the test here if the size is wrong, before at() could throw on a missing key.
    ASSERT_EQ(seal.size(), 1u);
    EXPECT_EQ(seal.at("a/b"), (CodeSeal::Entry { CodeSeal::Entry::file, std::string(32, '\xab') }));
}

// ---- the policy alone ----

struct PolicyCase {
    const char* name;
    CodeSignature signature;
    QString expectedTeam;
    const char* outcome;
};

void PrintTo(const PolicyCase& row, std::ostream* stream)
{
    *stream << row.name;
}

// Shows which reason wins. Without a team the answer is signatureInvalid even if the expectation
// is malformed too. With one, acceptance needs three things at once: equal teams, a well-formed
// expectation and a requirement that is definitely true, so an absent answer counts as a refusal.
const PolicyCase policyCases[] = {
    { "noTeam", { std::nullopt, std::nullopt }, team, "signatureInvalid" },
    { "noTeamAndMalformedExpectation", { std::nullopt, std::nullopt }, QStringLiteral("abc"),
        "signatureInvalid" },
    { "teamMeetingTheRequirement", { team, true }, team, "accepted" },
    { "teamNotMeetingTheRequirement", { team, false }, team, "wrongTeam" },
    { "teamWithoutAnswer", { team, std::nullopt }, team, "wrongTeam" },
    { "otherTeamMeetingTheRequirement", { QStringLiteral("OTHERTEAM2"), true }, team, "wrongTeam" },
    { "caseDiffers", { QStringLiteral("pallwick01"), true }, team, "wrongTeam" },
    { "malformedExpectationMatched", { QStringLiteral("pallwick01"), true }, QStringLiteral("pallwick01"),
        "wrongTeam" },
    { "emptyExpectationMatched", { QString(), true }, QString(), "wrongTeam" },
};

class SigningPolicyTest : public ::testing::TestWithParam<PolicyCase> { };

TEST_P(SigningPolicyTest, decides)
{
    // check has no result to return; coming back without an exception is how it accepts, so the
    // word starts out as "accepted" and is replaced only on a refusal.
    std::string outcome = "accepted";
    try {
        SigningPolicy::check(GetParam().signature, GetParam().expectedTeam);
    } catch (const InstallError& error) {
        outcome = caseName(error.kind());
    }
    EXPECT_EQ(outcome, GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(SigningPolicy, SigningPolicyTest, ::testing::ValuesIn(policyCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pallwick
