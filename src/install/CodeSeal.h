#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pallwick {

// The seal of a bundle: what its code signature signs. Every regular file is
// sealed by its SHA-256 digest, every symbolic link by its stored text and
// every empty folder as a folder; other folders are implied by the paths
// below them. The bundle's own Contents/_CodeSignature folder is left out.
// Paths are relative to the bundle and separated by "/".
//
// One implementation for the signing tool and the launcher, so that what one
// writes is exactly what the other checks.
class CodeSeal {
public:
    struct Entry {
        enum Kind { file, symlink, folder };
        Kind kind = file;
        // The raw 32-byte digest of a file, the text of a link, empty for a folder.
        std::string value;

        friend bool operator==(const Entry&, const Entry&) = default;
    };
    using Entries = std::map<std::string, Entry>;

    // The bundle or a seal is not what sealing or checking accepts; the text
    // names the first offending path.
    class Refusal final : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr std::string_view signatureFolder = "Contents/_CodeSignature";
    static constexpr std::string_view resourcesName = "CodeResources";
    static constexpr std::string_view signatureName = "CodeSignature";
    // Bounds on what is read before its signature is known to be good.
    static constexpr std::size_t maximumResourcesSize = 64u << 20;
    static constexpr std::size_t maximumSignatureSize = 1u << 20;
    static constexpr int maximumDepth = 128;

    // A bundle folder held open, reached without following a link, so that
    // every later step sees the same folder.
    class Folder {
    public:
        // Throws std::system_error when the path is not a folder (a link to
        // one included) or cannot be opened.
        explicit Folder(const std::filesystem::path& bundle);
        ~Folder();
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        int descriptor() const { return m_descriptor; }
        const std::filesystem::path& path() const { return m_path; }

    private:
        int m_descriptor;
        std::filesystem::path m_path;
    };

    // The two files of Contents/_CodeSignature.
    struct SignatureFiles {
        std::string resources; // CodeResources: the encoded seal
        std::string signature; // CodeSignature: DER CMS over `resources`
    };

    // Seals the bundle. Throws Refusal for an entry that cannot be sealed (a
    // device, pipe or socket, a name that is not printable UTF-8, a tree too
    // deep) and std::system_error when the disk fails.
    static Entries make(const Folder& bundle);

    // Throws Refusal unless the bundle holds exactly the sealed entries:
    // nothing added, removed, changed, retyped or retargeted.
    static void check(const Folder& bundle, const Entries& seal);

    // The bundle's signature files; absent when the bundle has no Contents,
    // no signature folder or either file is missing. Throws Refusal when the
    // folder holds anything else, a file is not a regular file (a link is not)
    // or is larger than the bounds above.
    static std::optional<SignatureFiles> read(const Folder& bundle);

    // Writes both files, creating the signature folder. Throws Refusal when
    // the bundle has no real Contents folder or the signature folder holds
    // anything besides the two files.
    static void write(const Folder& bundle, const SignatureFiles& files);

    // The XML property list written as CodeResources, and back. decode()
    // throws Refusal for anything encode() would not have written.
    static std::string encode(const Entries& seal);
    static Entries decode(std::string_view bytes);

    // Whether a file or link name can be written into the seal: UTF-8 without
    // control characters, so the XML stays well-formed.
    static bool isSealableText(std::string_view text);
};

} // namespace pallwick
