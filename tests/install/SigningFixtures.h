/*
 * Makes signing test data at run time and runs programs on it. issue() builds a key and
 * certificate with OpenSSL, stores both as PEM files and returns a Credential, which can be passed
 * back as the issuer of the next one, so an authority comes before the certificates it signs.
 * makeAppBundle() lays out an app folder through writeFile(). runProgram() starts a child process,
 * waits for it and returns its exit code and both output streams in a ToolRun. Failures that are
 * checked come out as exceptions, so a caller never gets a half-made credential.
 */
#pragma once

// Certificates, bundles and runs of the signing tool, made at test time.
// Header-only, so the benchmarks can use it without the test libraries.

#include "install/OpenSSLHandles.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// POSIX leaves this declaration to the program; runProgram() copies the entries from it.
extern char** environ;

namespace pallwick::test {

namespace fs = std::filesystem;

// A key and its certificate, in memory and as PEM files.
struct Credential {
    // Shared ownership makes a Credential copyable: copies point at the same OpenSSL objects,
    // which are freed with the last of them.
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> certificate;
    fs::path keyFile;
    fs::path certificateFile;
};

// What issue() puts into a certificate. The defaults describe a signer, valid since yesterday and
// for another year.
struct CertificateRequest {
    std::string name; // common name and file stem
    std::vector<std::string> units; // subject OU values, in order
    // Selects the extensions: true gives CA:TRUE with the right to sign certificates and reads
    // authorityUsage, false gives CA:FALSE and reads extendedUsage.
    bool authority = false;
    // Validity relative to now.
    std::chrono::seconds validFrom = std::chrono::hours(-24);
    // Both offsets may be negative: a validUntil of minus one hour gives a certificate that has
    // already expired.
    std::chrono::seconds validUntil = std::chrono::hours(24 * 365);
    // The extended key usage extension's value; none when absent.
    std::optional<std::string> extendedUsage = std::string("codeSigning");
    // An authority's extended key usage, limiting what it vouches for; none
    // when absent. (`extendedUsage` is for signers only.)
    std::optional<std::string> authorityUsage = std::nullopt;
};

// Turns a failed OpenSSL call into an exception naming the step.
inline void requireOpenSSL(bool ok, const char* what)
{
    if (!ok) {
        // The error queue belongs to the thread and outlives the failed call, so it is emptied
        // here to keep old errors away from later OpenSSL calls.
        ERR_clear_error();
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

// Parses `value` in OpenSSL's configuration syntax, such as "critical,CA:FALSE". The context
// supplies the certificates that "hash" and "keyid" are worked out from.
inline void addExtension(X509* certificate, X509V3_CTX* context, int nid, const std::string& value)
{
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str());
    requireOpenSSL(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension must still be freed here. The result is checked
    // after that, or the exception would leak it. Position -1 appends.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    requireOpenSSL(added, "add extension");
}

// Either pointer may be null and its part is then left out; issue() uses this to put key and
// certificate in separate files. The key is written without encryption.
inline void writePEM(const fs::path& file, EVP_PKEY* key, X509* certificate)
{
    openssl::BIOHandle output(BIO_new_file(file.c_str(), "wb"));
    requireOpenSSL(output != nullptr, "open PEM file");
    if (key)
        requireOpenSSL(
            PEM_write_bio_PrivateKey(output.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "write key");
    if (certificate)
        requireOpenSSL(PEM_write_bio_X509(output.get(), certificate) == 1, "write certificate");
}

// Issues a certificate with a new P-256 key, signed by `issuer` or, without
// one, by itself. Files go to folder/NAME.key and folder/NAME.pem.
inline Credential issue(
    const fs::path& folder, const CertificateRequest& request, const Credential* issuer = nullptr)
{
    std::shared_ptr<EVP_PKEY> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    requireOpenSSL(key != nullptr, "key");
    std::shared_ptr<X509> certificate(X509_new(), X509_free);
    requireOpenSSL(
        certificate != nullptr && X509_set_version(certificate.get(), X509_VERSION_3) == 1, "version");

    // A random serial keeps certificates from the same issuer apart without a counter.
    unsigned char serial[16];
    requireOpenSSL(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // With the top bit clear the number fits 16 DER bytes without a leading zero byte: a first
    // byte of 0xf3 becomes 0x73.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    // Writes into the certificate's own serial field, so there is no second object to free.
    requireOpenSSL(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())), "serial");
    BN_free(number);

    // The offsets are seconds added to the current time: the defaults are -86400 and 31536000.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), long(request.validFrom.count()));
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), long(request.validUntil.count()));

    X509_NAME* subject = X509_get_subject_name(certificate.get());
    // Each call appends a new entry at the end of the subject, so the units keep their order in
    // the request.
    const auto addName = [&](int nid, const std::string& value) {
        requireOpenSSL(X509_NAME_add_entry_by_NID(subject, nid, MBSTRING_UTF8,
                           reinterpret_cast<const unsigned char*>(value.data()), int(value.size()), -1, 0)
                == 1,
            "name");
    };
    addName(NID_commonName, request.name);
    for (const std::string& unit : request.units)
        addName(NID_organizationalUnitName, unit);
    requireOpenSSL(X509_set_pubkey(certificate.get(), key.get()) == 1, "public key");
    // Without an issuer the certificate's own subject and key are used, which makes it
    // self-signed. The subject must therefore be complete before it is copied as the issuer name.
    X509* issuerCertificate = issuer ? issuer->certificate.get() : certificate.get();
    EVP_PKEY* issuerKey = issuer ? issuer->key.get() : key.get();
    requireOpenSSL(
        X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuerCertificate)) == 1, "issuer");

    X509V3_CTX context;
    X509V3_set_ctx(&context, issuerCertificate, certificate.get(), nullptr, nullptr, 0);
    if (request.authority) {
        addExtension(certificate.get(), &context, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), &context, NID_key_usage, "critical,keyCertSign,cRLSign");
        if (request.authorityUsage)
            addExtension(certificate.get(), &context, NID_ext_key_usage, *request.authorityUsage);
    } else {
        addExtension(certificate.get(), &context, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate.get(), &context, NID_key_usage, "critical,digitalSignature");
        if (request.extendedUsage)
            addExtension(certificate.get(), &context, NID_ext_key_usage, *request.extendedUsage);
    }
    // Hashes the public key set above. It has to come before the authority key identifier, which
    // copies the issuer's key identifier: in a self-signed certificate that is this very
    // extension.
    addExtension(certificate.get(), &context, NID_subject_key_identifier, "hash");
    addExtension(certificate.get(), &context, NID_authority_key_identifier, "keyid:always");
    // Signing comes last because the signature covers all the fields and extensions. X509_sign
    // returns the signature's length, hence the test for more than 0.
    requireOpenSSL(X509_sign(certificate.get(), issuerKey, EVP_sha256()) > 0, "sign");

    Credential credential { key, certificate, folder / (request.name + ".key"),
        folder / (request.name + ".pem") };
    writePEM(credential.keyFile, key.get(), nullptr);
    writePEM(credential.certificateFile, nullptr, certificate.get());
    return credential;
}

inline void writeFile(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << bytes;
    // Output is buffered, so a full disk may show only at the flush. A file that could not be
    // opened is caught here too, as its stream has already failed.
    if (!stream.flush())
        throw std::runtime_error("cannot write " + file.string());
}

inline std::string readFile(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw std::runtime_error("cannot read " + file.string());
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

inline std::string infoPlist(const std::string& bundleID)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>"
        + bundleID
        + "</string>\n"
          "\t<key>CFBundleExecutable</key>\n\t<string>App</string>\n"
          "</dict>\n</plist>\n";
}

// A bundle shaped like a real app: an executable, resources, a framework
// with its usual relative links, and a nested helper bundle.
inline void makeAppBundle(const fs::path& bundle, const std::string& bundleID)
{
    const fs::path contents = bundle / "Contents";
    writeFile(contents / "Info.plist", infoPlist(bundleID));
    writeFile(contents / "MacOS" / "App", "#!/bin/sh\necho app\n");
    // Adds the one bit and leaves the rest of the mode as the file was created.
    fs::permissions(contents / "MacOS" / "App", fs::perms::owner_exec, fs::perm_options::add);
    writeFile(contents / "Resources" / "en.lproj" / "Strings.txt", "hello\n");
    writeFile(contents / "Resources" / "Base.lproj" / "Strings.txt", "hello\n");
    // Makes 308 bytes: an 8-byte header and 300 bytes of filler. The first byte is not valid
    // UTF-8, so the bundle also holds a file that is not text.
    writeFile(
        contents / "Resources" / "Icon.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x07'));
    const fs::path framework = contents / "Frameworks" / "Kit.framework";
    writeFile(framework / "Versions" / "A" / "Kit", "kit library\n");
    writeFile(framework / "Versions" / "A" / "Resources" / "Info.plist", infoPlist(bundleID + ".kit"));
    // Link targets are relative to the folder holding the link: Kit leads to Versions/Current/Kit
    // and through Current to Versions/A/Kit.
    fs::create_directory_symlink("A", framework / "Versions" / "Current");
    fs::create_symlink("Versions/Current/Kit", framework / "Kit");
    fs::create_directory_symlink("Versions/Current/Resources", framework / "Resources");
    const fs::path helper = contents / "Library" / "LoginItems" / "Helper.app" / "Contents";
    writeFile(helper / "Info.plist", infoPlist(bundleID + ".helper"));
    writeFile(helper / "MacOS" / "Helper", "helper\n");
}

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program with extra environment entries ("NAME=value"), capturing
// both output streams through files in `scratch`.
inline ToolRun runProgram(const fs::path& program, const std::vector<std::string>& arguments,
    const fs::path& scratch, const std::vector<std::string>& environment = {})
{
    // The names are fixed, so runs sharing a scratch folder must follow one another; each run
    // truncates the files of the one before.
    const fs::path outFile = scratch / "tool.out";
    const fs::path errFile = scratch / "tool.err";
    std::vector<std::string> argumentTexts { program.string() };
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    // The pointers are taken once argumentTexts is complete, because adding a string could move
    // the others. The list ends with a null pointer, as execve requires.
    std::vector<char*> argv;
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    // The child gets the parent's entries followed by the extra ones. The parent's own environment
    // stays as it is, so nothing carries over to later tests.
    std::vector<std::string> environmentTexts;
    for (char** entry = environ; *entry; ++entry)
        environmentTexts.emplace_back(*entry);
    environmentTexts.insert(environmentTexts.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    // Strings and arrays are ready before the fork, so the child needs only plain system calls
    // until execve.
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // Standard input is empty, so a program that reads it gets end of file instead of waiting
        // for the terminal.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Failed redirection and failed execve both end in 127, the shell's code for a command not
        // found. _exit skips the exit handlers and stream buffers inherited from the parent.
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal may interrupt the wait, which is then simply repeated.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
    ToolRun run;
    // Follows the shell's convention: exit(2) gives 2, while death by signal 11 gives 139.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    return run;
}

} // namespace pallwick::test
