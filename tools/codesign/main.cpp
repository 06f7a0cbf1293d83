// pallwick-codesign: signs a bundle the way the launcher verifies it, and
// verifies a bundle exactly as the launcher would before installing it.

#include "base/BuildSettings.h"
#include "install/BundleChecks.h"
#include "install/CodeSeal.h"
#include "install/CodeSigner.h"
#include "install/InstallError.h"
#include "install/LocalFileSystem.h"
#include "install/OpenSSLCodeVerifier.h"
#include "install/SigningPolicy.h"

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace pallwick;
namespace fs = std::filesystem;

// A refused bundle or signature ends with 1. A bad command line, a bad SOURCE_DATE_EPOCH or an
// anchor file that cannot be read ends with 2, because those are raised as UsageError.
constexpr int exitRefused = 1;
constexpr int exitUsage = 2;

constexpr std::string_view usage
    = "usage: pallwick-codesign BUNDLE --key KEY --cert CERT [--chain CHAIN]...\n"
      "       pallwick-codesign BUNDLE --verify [--anchor ANCHORS]... [--team TEAM]\n"
      "Signs BUNDLE, or verifies it as the launcher would and prints its team.\n"
      "KEY, CERT, CHAIN and ANCHORS are PEM files; without --anchor and --team the\n"
      "launcher's own trust anchors and team are used. SOURCE_DATE_EPOCH, when set,\n"
      "is the signing time recorded.\n";

// parse fills this and checks the combination, so sign may dereference key and certificate without
// testing them. When help is set those checks are skipped and only help may be relied on.
struct Options {
    fs::path bundle;
    bool help = false;
    bool verify = false;
    std::optional<fs::path> key;
    std::optional<fs::path> certificate;
    std::vector<fs::path> chain;
    std::vector<fs::path> anchors;
    std::optional<std::string> team;
};

// Derives from std::runtime_error, so main has to catch it ahead of its std::exception handler or
// the exit code would be 1 instead of 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Options parse(int argc, char** argv)
{
    Options options;
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        // Captures index by reference and advances it, so the loop does not meet the value again
        // as an argument of its own. The next argument is taken as it stands, even when it begins
        // with a dash.
        const auto value = [&]() -> std::string {
            if (index + 1 >= arguments.size())
                throw UsageError(std::string(argument) + " needs a value");
            return std::string(arguments[++index]);
        };
        // A repeated --key, --cert or --team keeps the last value, while --chain and --anchor
        // collect theirs in the order given.
        if (argument == "--help" || argument == "-h")
            options.help = true;
        else if (argument == "--verify")
            options.verify = true;
        else if (argument == "--key")
            options.key = value();
        else if (argument == "--cert")
            options.certificate = value();
        else if (argument == "--chain")
            options.chain.emplace_back(value());
        else if (argument == "--anchor")
            options.anchors.emplace_back(value());
        else if (argument == "--team")
            options.team = value();
        else if (argument.starts_with("-"))
            throw UsageError("unknown option " + std::string(argument));
        else if (options.bundle.empty())
            options.bundle = std::string(argument);
        else
            throw UsageError("more than one bundle");
    }
    // Returns ahead of the checks below so that --help works without a bundle. An unknown option
    // beside it has already thrown in the loop.
    if (options.help)
        return options;
    // An empty string given as the bundle leaves the path empty and ends here too.
    if (options.bundle.empty())
        throw UsageError("no bundle");
    // From here on the two modes are kept apart: an option that the chosen mode would not use is
    // an error instead of being ignored.
    if (options.verify && (options.key || options.certificate || !options.chain.empty()))
        throw UsageError("--verify takes no signing identity");
    if (!options.verify && (!options.key || !options.certificate))
        throw UsageError("signing needs --key and --cert");
    if (!options.verify && (!options.anchors.empty() || options.team))
        throw UsageError("--anchor and --team are for --verify");
    return options;
}

// SOURCE_DATE_EPOCH, when set, makes the signature reproducible.
std::time_t signingTime()
{
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch)
        return std::time(nullptr);
    const std::string_view text = epoch;
    long long seconds = 0;
    // from_chars skips no spaces and stops at the first character that is not part of the number,
    // so the whole text must have been used up: "1700000000x" leaves end one short and is refused.
    // A number too large for long long comes back in error, and a variable set to nothing is
    // refused, not treated as unset.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 0)
        throw UsageError("SOURCE_DATE_EPOCH is not a number of seconds");
    return std::time_t(seconds);
}

std::string readAll(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw UsageError("cannot read " + path.string());
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

// The checks the launcher makes of a bundle's entries before it signs or
// trusts one.
void scan(const fs::path& bundle)
{
    const LocalFileSystem files(fs::temp_directory_path());
    try {
        BundleChecks::scan(bundle, files);
    } catch (const InstallError& error) {
        // Only couldNotOpen has a message of its own; the other kinds share the one below, which
        // lists the possible causes.
        if (error.kind() == InstallError::couldNotOpen)
            throw std::runtime_error("the bundle cannot be read");
        throw std::runtime_error(
            "the bundle is not a folder, or holds a device, pipe, socket or a link that leaves it");
    }
}

int sign(const Options& options)
{
    // Comes first, so a bundle that fails the scan is never handed to the signer.
    scan(options.bundle);
    // signingTime is evaluated before the call is entered, so a malformed SOURCE_DATE_EPOCH stops
    // the run before signing begins.
    CodeSigner::sign(options.bundle, { *options.key, *options.certificate, options.chain }, signingTime());
    return EXIT_SUCCESS;
}

// Works in two stages: the verifier checks the signature itself, then SigningPolicy decides
// whether its team is the expected one. Both receive the same team.
int verify(const Options& options)
{
    scan(options.bundle);
    const QString team
        = QString::fromStdString(options.team.value_or(std::string(BuildSettings::expectedTeam)));
    std::string anchors;
    // The added newline keeps the last line of one PEM file from running into the first line of
    // the next when a file does not end with one.
    for (const fs::path& path : options.anchors)
        anchors += readAll(path) + "\n";
    const OpenSSLCodeVerifier verifier
        = options.anchors.empty() ? OpenSSLCodeVerifier::withBuiltInAnchors() : OpenSSLCodeVerifier(anchors);

    CodeSignature signature;
    try {
        signature = verifier.verify(options.bundle, team);
    } catch (const OpenSSLCodeVerifier::Failure& failure) {
        throw std::runtime_error(
            std::string("signature invalid (") + caseName(failure.kind()) + "): " + failure.what());
    }
    try {
        SigningPolicy::check(signature, team);
    } catch (const InstallError& error) {
        // The policy's error says less than the user needs, so the cause is narrowed down step by
        // step and the order matters. A signature without a team must be dealt with here, because
        // the comparison further down dereferences teamID.
        if (error.kind() == InstallError::signatureInvalid)
            throw std::runtime_error("signature invalid: the signer's certificate names no team");
        if (!SigningPolicy::isWellFormedTeam(team))
            throw std::runtime_error("wrong team: the expected team is not 10 upper-case letters or digits");
        if (*signature.teamID != team)
            throw std::runtime_error("wrong team: signed by team " + signature.teamID->toStdString()
                + ", not " + team.toStdString());
        // What remains is the right team name on a certificate that the policy still did not
        // accept.
        throw std::runtime_error("wrong team: the certificate of team " + team.toStdString()
            + " does not chain to a trust anchor or may not sign code");
    }
    // The team is the only thing written to standard output, so a script can capture it; failures
    // go to stderr.
    std::cout << signature.teamID->toStdString() << '\n';
    return EXIT_SUCCESS;
}

// One line, on stderr, for every failure.
std::string oneLine(std::string text)
{
    // Replaces in place, so the length stays the same and "\r\n" becomes two spaces.
    for (char& character : text) {
        if (character == '\n' || character == '\r')
            character = ' ';
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = parse(argc, argv);
        if (options.help) {
            std::cout << usage;
            return EXIT_SUCCESS;
        }
        // Both modes run inside this try block, so whatever they throw reaches the handlers below
        // and becomes one message and an exit code.
        return options.verify ? verify(options) : sign(options);
    } catch (const UsageError& error) {
        std::cerr << "pallwick-codesign: " << oneLine(error.what()) << " (see --help)\n";
        return exitUsage;
    } catch (const CodeSeal::Refusal& refusal) {
        std::cerr << "pallwick-codesign: cannot seal the bundle: " << oneLine(refusal.what()) << '\n';
        return exitRefused;
    } catch (const std::exception& error) {
        std::cerr << "pallwick-codesign: " << oneLine(error.what()) << '\n';
        return exitRefused;
    }
}
