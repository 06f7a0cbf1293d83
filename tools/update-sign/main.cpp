// pallwick-update-sign: makes the Ed25519 key that signs the launcher's
// updates, and signs archives and the update feed with it, as the launcher
// checks them.

#include "fixtures/UpdateSigningKey.h"
#include "selfupdate/UpdateError.h"
#include "selfupdate/UpdateFeed.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace pallwick;
using fixtures::UpdateSigningKey;
namespace fs = std::filesystem;

// For any failure while carrying out a command; exitUsage is for a command line that could not be
// understood.
constexpr int exitRefused = 1;
constexpr int exitUsage = 2;

constexpr std::string_view usage
    = "usage: pallwick-update-sign keygen PRIVATE_KEY_FILE\n"
      "       pallwick-update-sign archive PRIVATE_KEY_FILE ARCHIVE\n"
      "       pallwick-update-sign feed PRIVATE_KEY_FILE FEED\n"
      "keygen writes a new private key (readable only by you) and prints the public\n"
      "key for the launcher's PallwickUpdatePublicKey. archive prints the length and\n"
      "signature of ARCHIVE, ready for its release in the feed. feed writes the\n"
      "feed's signature to FEED.sig.\n";

// A type of its own, so that main can tell a wrong command line from a failed command and print
// the usage text only for the former.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString qPath(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

QByteArray readAll(const fs::path& path)
{
    QFile file(qPath(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.string() + ": " + file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    // QFile::readAll returns what it got even when reading breaks off, and without this check a
    // truncated file would be signed as if it were whole.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read " + path.string() + ": " + file.errorString().toStdString());
    return bytes;
}

UpdateSigningKey readKey(const fs::path& path)
{
    // Kept outside the try, so an unreadable file keeps its own message and only a malformed key
    // gets the one below.
    const QByteArray text = readAll(path);
    try {
        return UpdateSigningKey::fromBase64(text);
    } catch (const std::runtime_error&) {
        throw std::runtime_error(path.string() + " is not a private key made by keygen");
    }
}

int keygen(const fs::path& keyFile)
{
    const UpdateSigningKey key;
    // Never over an existing key: every launcher already out there trusts
    // only the key it was built with.
    const int descriptor = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL makes the test for an existing file part of the open itself, so two runs at once
    // cannot both create it. Mode 0600 applies from the moment of creation.
    if (descriptor < 0) {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        if (error == EEXIST)
            throw std::runtime_error(keyFile.string() + " already exists; it is not replaced");
        throw std::runtime_error("cannot create " + keyFile.string() + ": " + std::strerror(error));
    }
    const QByteArray text = key.privateBase64() + '\n';
    // A short write counts as a failure too, as part of a key is of no use.
    const bool written = ::write(descriptor, text.constData(), size_t(text.size())) == text.size();
    // Closed whether or not the write succeeded; close can also report a write error that came
    // late.
    const bool closed = ::close(descriptor) == 0;
    // The incomplete file is removed, or the next keygen would refuse to run because the file
    // exists.
    if (!written || !closed) {
        ::unlink(keyFile.c_str());
        throw std::runtime_error("cannot write " + keyFile.string());
    }
    // Printed only once the private key is stored, so no public key is handed out whose private
    // half was lost.
    std::cout << key.publicBase64().toStdString() << '\n';
    return EXIT_SUCCESS;
}

// Length and signature come from the same bytes in memory, so they agree even if the file changes
// meanwhile. The output is two JSON members without braces, to be pasted into a release.
int archive(const fs::path& keyFile, const fs::path& archiveFile)
{
    const UpdateSigningKey key = readKey(keyFile);
    const QByteArray bytes = readAll(archiveFile);
    std::cout << "\"length\": " << bytes.size() << ",\n"
              << "\"signature\": \"" << key.sign(bytes).toBase64().toStdString() << "\"\n";
    return EXIT_SUCCESS;
}

int feed(const fs::path& keyFile, const fs::path& feedFile)
{
    const UpdateSigningKey key = readKey(keyFile);
    const QByteArray bytes = readAll(feedFile);
    // A feed the launcher cannot read would be refused however well signed.
    try {
        // Only the exception matters and the decoded feed is dropped: the signature covers the
        // file's exact bytes, so any later edit, even to white space, needs a new one.
        UpdateFeed::decode(bytes);
    } catch (const UpdateError&) {
        throw std::runtime_error(feedFile.string() + " is not a JSON object, so the launcher cannot read it");
    }
    const fs::path signatureFile = feedFile.string() + ".sig";
    // Written aside and renamed, so a server never serves half a signature.
    QSaveFile output(qPath(signatureFile));
    const QByteArray text = key.sign(bytes).toBase64() + '\n';
    // Evaluated left to right, stopping at the first failure. Until commit succeeds, an earlier
    // .sig file stays as it was.
    if (!output.open(QIODevice::WriteOnly) || output.write(text) != text.size() || !output.commit())
        throw std::runtime_error(
            "cannot write " + signatureFile.string() + ": " + output.errorString().toStdString());
    return EXIT_SUCCESS;
}

// One line, on stderr, for every failure.
std::string oneLine(std::string text)
{
    // Replaced one for one, so "a\r\nb" becomes "a", two spaces and "b".
    for (char& character : text) {
        if (character == '\n' || character == '\r')
            character = ' ';
    }
    return text;
}

// Returns the exit code of the command, or throws; main turns exceptions into messages and exit
// codes.
int run(const std::vector<std::string_view>& arguments)
{
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << usage;
        return EXIT_SUCCESS;
    }
    if (arguments.empty())
        throw UsageError("no command");
    const std::string_view command = arguments[0];
    // Counts the command word itself, so keygen with its one file is 2. Zero marks an unknown
    // command, which is reported before the count is compared.
    const std::size_t expected = command == "keygen"  ? 2
        : (command == "archive" || command == "feed") ? 3
                                                      : 0;
    if (expected == 0)
        throw UsageError("unknown command " + std::string(command));
    if (arguments.size() != expected)
        throw UsageError(std::string(command) + " takes " + (expected == 2 ? "one file" : "two files"));
    const fs::path first(arguments[1]);
    if (command == "keygen")
        return keygen(first);
    // Read only after keygen has been dealt with, since with two arguments there is no
    // arguments[2].
    const fs::path second(arguments[2]);
    return command == "archive" ? archive(first, second) : feed(first, second);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // Skips the program name. The views point into argv, which lasts as long as the program.
        return run(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        // UsageError is also a std::exception, so its handler has to come first.
        std::cerr << "pallwick-update-sign: " << oneLine(error.what()) << '\n' << usage;
        return exitUsage;
    } catch (const std::exception& error) {
        std::cerr << "pallwick-update-sign: " << oneLine(error.what()) << '\n';
        return exitRefused;
    }
}
