/*
 * Lists a bundle's contents as a seal, compares a bundle with such a seal, and stores the seal as
 * XML beside its signature. Signing runs make(), encode() and write(); verifying runs read(),
 * decode() and check(). The CMS signature over the encoded seal is neither made nor verified here,
 * so callers must do that between the steps. make() and check() share walkFolder() and Hasher, so
 * both see the same entries in the same form. Disk access starts from the descriptor in Folder;
 * system_error reports a failed system call, Refusal covers content that is not accepted.
 */
#include "install/CodeSeal.h"

#include "base/FileDescriptor.h"
#include "install/OpenSSLHandles.h"
#include "base/PropertyListDepth.h"

#include <plist/plist.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace pallwick {
namespace {

constexpr std::size_t digestSize = 32;
constexpr std::size_t readBufferSize = 1u << 20;
// encode() writes this number and decode() accepts no other, so raising it makes existing seals
// unreadable.
constexpr std::int64_t sealVersion = 1;

// These keys are part of the signed bytes; decodeEntry() tells the entry kinds apart by them.
constexpr const char* filesKey = "files";
constexpr const char* versionKey = "version";
constexpr const char* digestKey = "sha256";
constexpr const char* linkKey = "symlink";
constexpr const char* folderKey = "folder";

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// One item met by the walk. `parent` and `name` reach it without following
// any link on the way.
struct Found {
    // Valid only during the visit: path and name point into the frame of walkFolder(), and parent
    // may be closed once its folder is done. An empty folder has parent -1 and no name, since
    // there is nothing to open.
    const std::string& path;
    CodeSeal::Entry::Kind kind;
    int parent;
    const char* name;
    std::string linkText;
};

using Visit = std::function<void(Found&)>;

std::vector<std::string> namesIn(int folder, const std::string& path)
{
    // fdopendir takes the descriptor over, so give it a copy.
    const int copy = ::dup(folder);
    if (copy < 0)
        throwErrno("dup " + path);
    DIR* stream = ::fdopendir(copy);
    if (!stream) {
        ::close(copy);
        throwErrno("opendir " + path);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, ::closedir);
    std::vector<std::string> names;
    for (;;) {
        // readdir() returns null both at the end and on failure; only a cleared errno tells them
        // apart.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0)
                throwErrno("readdir " + path);
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    // Disk order varies; sorting makes the walk, and so the first offending path reported, the
    // same each time.
    std::sort(names.begin(), names.end());
    return names;
}

// The caller owns the descriptor. If the folder was replaced by a link after fstatat() looked, the
// open fails here.
int openFolderAt(int parent, const char* name, const std::string& path)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throwErrno("open " + path);
    return fd;
}

// Depth first. prefix is empty for the bundle itself and otherwise ends in "/", so "Contents/" and
// "MacOS" join to "Contents/MacOS". A folder with contents gets no visit of its own; files, links
// and empty folders do.
void walkFolder(int folder, const std::string& prefix, int depth, const Visit& visit)
{
    // The bundle is depth 0, so 128 levels below it pass and the next is refused. Each level holds
    // a descriptor open and a stack frame, which this bounds.
    if (depth > CodeSeal::maximumDepth)
        throw CodeSeal::Refusal("folders nested too deeply: " + prefix);
    std::vector<std::string> names = namesIn(folder, prefix.empty() ? "." : prefix);
    // The signature cannot seal itself.
    if (prefix == "Contents/")
        std::erase(names, std::string("_CodeSignature"));
    // Tested after _CodeSignature is dropped, so a Contents holding nothing else seals as the
    // empty folder "Contents", the same before and after write() adds the signature. An empty
    // bundle yields no entry, as it has no relative path.
    if (names.empty() && !prefix.empty()) {
        const std::string path = prefix.substr(0, prefix.size() - 1);
        Found found { path, CodeSeal::Entry::folder, -1, nullptr, {} };
        visit(found);
        return;
    }
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        if (!CodeSeal::isSealableText(name))
            throw CodeSeal::Refusal("name that cannot be sealed: " + path);
        struct stat status { };
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throwErrno("stat " + path);
        if (S_ISDIR(status.st_mode)) {
            FileDescriptor child(openFolderAt(folder, name.c_str(), path));
            walkFolder(child.get(), path + "/", depth + 1, visit);
        } else if (S_ISREG(status.st_mode)) {
            Found found { path, CodeSeal::Entry::file, folder, name.c_str(), {} };
            visit(found);
        } else if (S_ISLNK(status.st_mode)) {
            std::array<char, 4096> text {};
            const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
            if (length < 0)
                throwErrno("readlink " + path);
            // readlinkat() cuts long text without saying so, hence a full buffer counts as too
            // long: 4095 bytes pass, 4096 do not.
            if (std::size_t(length) >= text.size())
                throw CodeSeal::Refusal("link text too long: " + path);
            Found found { path, CodeSeal::Entry::symlink, folder, name.c_str(),
                std::string(text.data(), std::size_t(length)) };
            if (!CodeSeal::isSealableText(found.linkText))
                throw CodeSeal::Refusal("link text that cannot be sealed: " + path);
            visit(found);
        } else {
            throw CodeSeal::Refusal("neither a file, a folder nor a link: " + path);
        }
    }
}

// SHA-256 of one file, reading in large blocks; hashing is the floor of
// verification, so the reading must not add much to it.
class Hasher {
public:
    // One Hasher serves a whole walk, so the algorithm lookup and the 1 MiB buffer are paid for
    // once.
    Hasher()
        : m_digest(EVP_MD_fetch(nullptr, "SHA256", nullptr))
        , m_context(EVP_MD_CTX_new())
        , m_buffer(readBufferSize)
    {
        if (!m_digest || !m_context)
            throw CodeSeal::Refusal("SHA-256 is not available");
    }
    ~Hasher() { EVP_MD_free(m_digest); }
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    std::string digestOf(const Found& found)
    {
        // Non-blocking, so a file swapped for a pipe after the walk looked at
        // it cannot hang us; it is refused below.
        FileDescriptor file(::openat(found.parent, found.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.get() < 0)
            throwErrno("open " + found.path);
        struct stat status { };
        if (::fstat(file.get(), &status) != 0)
            throwErrno("stat " + found.path);
        if (!S_ISREG(status.st_mode))
            throw CodeSeal::Refusal("no longer a regular file: " + found.path);
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

        if (EVP_DigestInit_ex(m_context.get(), m_digest, nullptr) != 1)
            throw CodeSeal::Refusal("SHA-256 failed: " + found.path);
        for (;;) {
            // Reads to the end of the file, not to the size fstat() gave, so bytes appended
            // meanwhile are hashed too.
            const ssize_t count = ::read(file.get(), m_buffer.data(), m_buffer.size());
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno("read " + found.path);
            }
            if (count == 0)
                break;
            if (EVP_DigestUpdate(m_context.get(), m_buffer.data(), std::size_t(count)) != 1)
                throw CodeSeal::Refusal("SHA-256 failed: " + found.path);
        }
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1 || length != digestSize)
            throw CodeSeal::Refusal("SHA-256 failed: " + found.path);
        return std::string(reinterpret_cast<const char*>(digest.data()), length);
    }

private:
    EVP_MD* m_digest;
    openssl::DigestContextHandle m_context;
    std::vector<unsigned char> m_buffer;
};

// libplist hands out malloc()ed text and iterators.
struct FreeMemory {
    void operator()(void* memory) const noexcept { std::free(memory); }
};
using PlistText = std::unique_ptr<char, FreeMemory>;

// Frees a node with everything below it, so only the root of a tree goes into a PlistHandle.
struct FreePlist {
    void operator()(void* node) const noexcept { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, FreePlist>;

// The one key of a sealed entry's dictionary, or nullptr when it has not
// exactly one.
plist_t onlyItem(plist_t dict, std::string& key)
{
    if (plist_dict_get_size(dict) != 1)
        return nullptr;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dict, &iterator);
    if (!iterator)
        return nullptr;
    char* rawKey = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, iterator, &rawKey, &value);
    std::free(iterator);
    // The key is a copy to be freed; value still belongs to dict.
    PlistText owned(rawKey);
    if (!rawKey || !value)
        return nullptr;
    key = rawKey;
    return value;
}

CodeSeal::Entry decodeEntry(plist_t node, const std::string& path)
{
    const auto refuse = [&] { return CodeSeal::Refusal("malformed seal entry: " + path); };
    if (plist_get_node_type(node) != PLIST_DICT)
        throw refuse();
    std::string key;
    plist_t value = onlyItem(node, key);
    if (!value)
        throw refuse();
    // Key and type must agree: "sha256" holding a string falls through to the refusal at the end.
    if (key == digestKey && plist_get_node_type(value) == PLIST_DATA) {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(value, &bytes, &length);
        PlistText owned(bytes);
        if (!bytes || length != digestSize)
            throw refuse();
        return { CodeSeal::Entry::file, std::string(bytes, std::size_t(length)) };
    }
    if (key == linkKey && plist_get_node_type(value) == PLIST_STRING) {
        char* text = nullptr;
        plist_get_string_val(value, &text);
        PlistText owned(text);
        if (!text || !*text)
            throw refuse();
        return { CodeSeal::Entry::symlink, text };
    }
    if (key == folderKey && plist_get_node_type(value) == PLIST_BOOLEAN && plist_bool_val_is_true(value))
        return { CodeSeal::Entry::folder, {} };
    throw refuse();
}

// A relative path of the form the walk produces.
bool isWellFormedPath(std::string_view path)
{
    if (path.empty() || !CodeSeal::isSealableText(path))
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view component
            = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // "/a", "a//b" and "a/" are all refused for an empty component. For "a/", the slash at 1
        // moves start to 2, the end of the text, and the rest is empty.
        if (component.empty() || component == "." || component == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    const std::string_view reserved = CodeSeal::signatureFolder;
    // The signature folder is left out of the walk and may not be sealed either. The test for "/"
    // or the end keeps a neighbour such as "Contents/_CodeSignatureOld" acceptable.
    return !(path.starts_with(reserved) && (path.size() == reserved.size() || path[reserved.size()] == '/'));
}

} // namespace

// Decodes UTF-8 by hand and stops at the first byte or character that is not allowed. Empty text
// passes, so callers that need some text must test for it.
bool CodeSeal::isSealableText(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7f)
                return false;
            ++index;
            continue;
        }
        std::size_t length = 0;
        char32_t point = 0;
        // The high bits of the first byte give the length. C3 A9 has length 2 and starts with
        // 0x03; adding the six low bits of A9 gives (0x03 << 6) | 0x29 = 0xE9.
        if ((byte & 0xe0) == 0xc0) {
            length = 2;
            point = byte & 0x1f;
        } else if ((byte & 0xf0) == 0xe0) {
            length = 3;
            point = byte & 0x0f;
        } else if ((byte & 0xf8) == 0xf0) {
            length = 4;
            point = byte & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (index + length > text.size())
            return false;
        for (std::size_t next = 1; next < length; ++next) {
            const auto continuation = static_cast<unsigned char>(text[index + next]);
            if ((continuation & 0xc0) != 0x80)
                return false;
            point = (point << 6) | (continuation & 0x3f);
        }
        // Overlong forms, surrogates, beyond Unicode and the C1 controls.
        static constexpr char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        // smallest is indexed by length, which is at least 2 here. C0 AF decodes to 0x2F, below
        // 0x80, and is refused, so "/" cannot be spelled a second way.
        if (point < smallest[length] || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff
            || (point >= 0x80 && point <= 0x9f))
            return false;
        index += length;
    }
    return true;
}

CodeSeal::Folder::Folder(const std::filesystem::path& bundle)
    : m_descriptor(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    , m_path(bundle)
{
    if (m_descriptor < 0)
        throwErrno("open " + bundle.string());
}

CodeSeal::Folder::~Folder()
{
    ::close(m_descriptor);
}

CodeSeal::Entries CodeSeal::make(const Folder& bundle)
{
    Entries seal;
    Hasher hasher;
    walkFolder(bundle.descriptor(), {}, 0, [&](Found& found) {
        Entry entry { found.kind, {} };
        if (found.kind == Entry::file)
            entry.value = hasher.digestOf(found);
        else if (found.kind == Entry::symlink)
            entry.value = std::move(found.linkText);
        seal.emplace(found.path, std::move(entry));
    });
    return seal;
}

// Checks both ways: the walk finds anything added or altered, the count at the end finds anything
// removed. The content of a file is hashed only once its path and kind agree with the seal.
void CodeSeal::check(const Folder& bundle, const Entries& seal)
{
    // Views of the keys in seal, which outlive the walk; found.path does not.
    std::set<std::string_view> seen;
    Hasher hasher;
    walkFolder(bundle.descriptor(), {}, 0, [&](Found& found) {
        const auto sealed = seal.find(found.path);
        if (sealed == seal.end())
            throw Refusal("not in the seal: " + found.path);
        if (sealed->second.kind != found.kind)
            throw Refusal("changed kind: " + found.path);
        if (found.kind == Entry::symlink && sealed->second.value != found.linkText)
            throw Refusal("link retargeted: " + found.path);
        if (found.kind == Entry::file && sealed->second.value != hasher.digestOf(found))
            throw Refusal("changed: " + found.path);
        seen.insert(sealed->first);
    });
    // Every walked path was found in the seal, so equal counts mean nothing is missing. With 10
    // sealed and 9 seen, the loop names the first absent path in map order.
    if (seen.size() != seal.size()) {
        for (const auto& [path, entry] : seal) {
            if (!seen.contains(path))
                throw Refusal("missing: " + path);
        }
    }
}

std::optional<CodeSeal::SignatureFiles> CodeSeal::read(const Folder& bundle)
{
    const std::string folderPath(signatureFolder);
    // One component at a time, so that neither may be a link.
    int parent = bundle.descriptor();
    // Declared outside the loop because the descriptor of Contents must stay open while
    // _CodeSignature is opened relative to it, and that of _CodeSignature for the files below.
    std::optional<FileDescriptor> contents;
    std::optional<FileDescriptor> folder;
    for (auto [name, opened] :
        { std::pair { "Contents", &contents }, std::pair { "_CodeSignature", &folder } }) {
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                return std::nullopt;
            // With O_DIRECTORY a link may be reported as ENOTDIR instead of ELOOP, so both are
            // refused alike.
            if (errno == ELOOP || errno == ENOTDIR)
                throw Refusal(std::string("not a folder: ") + name);
            throwErrno(std::string("open ") + name);
        }
        opened->emplace(fd);
        parent = fd;
    }
    const std::string resources(resourcesName);
    const std::string signature(signatureName);
    // walkFolder() skips this folder, so check() would not notice an extra item here; this is
    // where it is caught.
    for (const std::string& name : namesIn(folder->get(), folderPath)) {
        if (name != resources && name != signature)
            throw Refusal("not part of a signature: " + folderPath + "/" + name);
    }
    SignatureFiles files;
    for (auto [name, bytes, bound] : { std::tuple { &resources, &files.resources, maximumResourcesSize },
             std::tuple { &signature, &files.signature, maximumSignatureSize } }) {
        const std::string path = folderPath + "/" + *name;
        const int fd = ::openat(folder->get(), name->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // A half-present signature counts as none; what was already read is dropped.
            if (errno == ENOENT)
                return std::nullopt;
            if (errno == ELOOP)
                throw Refusal("a link: " + path);
            throwErrno("open " + path);
        }
        FileDescriptor file(fd);
        struct stat status { };
        if (::fstat(file.get(), &status) != 0)
            throwErrno("stat " + path);
        if (!S_ISREG(status.st_mode))
            throw Refusal("not a regular file: " + path);
        if (std::uint64_t(status.st_size) > bound)
            throw Refusal("too large: " + path);
        // Room for one byte more than expected shows a file that grew meanwhile.
        bytes->resize(std::size_t(status.st_size) + 1);
        std::size_t filled = 0;
        for (;;) {
            // The buffer may reach bound + 1 but no further. For the signature that is 1048577
            // bytes: filling it passes the bound and is refused, so read() is never called with no
            // room left.
            if (filled == bytes->size())
                bytes->resize(std::min(bytes->size() * 2, bound + 1));
            const ssize_t count = ::read(file.get(), bytes->data() + filled, bytes->size() - filled);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno("read " + path);
            }
            if (count == 0)
                break;
            filled += std::size_t(count);
            if (filled > bound)
                throw Refusal("too large: " + path);
        }
        bytes->resize(filled);
    }
    return files;
}

void CodeSeal::write(const Folder& bundle, const SignatureFiles& files)
{
    const int contentsFd
        = ::openat(bundle.descriptor(), "Contents", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Unlike in read(), a missing Contents is a refusal, since only the signature folder is
    // created here.
    if (contentsFd < 0) {
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
            throw Refusal("no Contents folder");
        throwErrno("open Contents");
    }
    FileDescriptor contents(contentsFd);
    const std::string folderPath(signatureFolder);
    // An existing folder is reused when signing again. EEXIST also covers a file or link of that
    // name, which the open below sorts out.
    if (::mkdirat(contents.get(), "_CodeSignature", 0755) != 0 && errno != EEXIST)
        throwErrno("mkdir " + folderPath);
    const int folderFd
        = ::openat(contents.get(), "_CodeSignature", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            throw Refusal("not a folder: " + folderPath);
        throwErrno("open " + folderPath);
    }
    FileDescriptor folder(folderFd);
    const std::string resources(resourcesName);
    const std::string signature(signatureName);
    // Done before the first file is opened for writing, so a refused folder keeps its old
    // signature.
    for (const std::string& name : namesIn(folder.get(), folderPath)) {
        if (name != resources && name != signature)
            throw Refusal("not part of a signature: " + folderPath + "/" + name);
    }
    for (auto [name, bytes] :
        { std::pair { &resources, &files.resources }, std::pair { &signature, &files.signature } }) {
        const std::string path = folderPath + "/" + *name;
        // O_TRUNC keeps the tail of a longer old file from surviving a shorter new one.
        const int fd = ::openat(
            folder.get(), name->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == ELOOP)
                throw Refusal("a link: " + path);
            throwErrno("open " + path);
        }
        FileDescriptor file(fd);
        std::size_t written = 0;
        while (written < bytes->size()) {
            const ssize_t count = ::write(file.get(), bytes->data() + written, bytes->size() - written);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno("write " + path);
            }
            written += std::size_t(count);
        }
    }
}

std::string CodeSeal::encode(const Entries& seal)
{
    PlistHandle root(plist_new_dict());
    // Each node set into a dictionary belongs to it from then on, so root alone frees the whole
    // tree.
    plist_t files = plist_new_dict();
    for (const auto& [path, entry] : seal) {
        plist_t item = plist_new_dict();
        // One key for each entry, the form onlyItem() insists on when reading back.
        switch (entry.kind) {
        case Entry::file:
            plist_dict_set_item(item, digestKey, plist_new_data(entry.value.data(), entry.value.size()));
            break;
        case Entry::symlink:
            plist_dict_set_item(item, linkKey, plist_new_string(entry.value.c_str()));
            break;
        case Entry::folder:
            plist_dict_set_item(item, folderKey, plist_new_bool(1));
            break;
        }
        plist_dict_set_item(files, path.c_str(), item);
    }
    plist_dict_set_item(root.get(), filesKey, files);
    plist_dict_set_item(root.get(), versionKey, plist_new_uint(sealVersion));

    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml)
        throw Refusal("the seal could not be written");
    std::string bytes(xml, length);
    plist_to_xml_free(xml);
    return bytes;
}

CodeSeal::Entries CodeSeal::decode(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > maximumResourcesSize)
        throw Refusal("seal of unacceptable size");
    // Comes before parsing, so the parser is not handed input that nests beyond the limit.
    if (!PropertyListDepth::isWithin(bytes))
        throw Refusal("the seal nests too deeply");
    plist_t parsed = nullptr;
    // The size test above caps the length at 64 MiB, so the narrowing to 32 bits loses nothing.
    plist_from_xml(bytes.data(), uint32_t(bytes.size()), &parsed);
    PlistHandle root(parsed);
    // Together with the two lookups below, a count of exactly two leaves no room for an unknown
    // key.
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT || plist_dict_get_size(root.get()) != 2)
        throw Refusal("the seal is not a property list of the expected form");
    plist_t version = plist_dict_get_item(root.get(), versionKey);
    uint64_t versionValue = 0;
    if (!version || plist_get_node_type(version) != PLIST_UINT)
        throw Refusal("the seal has no version");
    plist_get_uint_val(version, &versionValue);
    if (versionValue != uint64_t(sealVersion))
        throw Refusal("the seal is of an unknown version");
    plist_t files = plist_dict_get_item(root.get(), filesKey);
    if (!files || plist_get_node_type(files) != PLIST_DICT)
        throw Refusal("the seal lists no files");

    Entries seal;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(files, &iterator);
    if (!iterator)
        throw Refusal("the seal could not be read");
    std::unique_ptr<void, FreeMemory> iteratorOwner(iterator);
    for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(files, iterator, &rawKey, &value);
        PlistText key(rawKey);
        // No value marks the end of the dictionary. An early stop is caught by comparing the
        // counts after the loop.
        if (!value)
            break;
        if (!rawKey || !isWellFormedPath(rawKey))
            throw Refusal("malformed path in the seal");
        // emplace() leaves the first entry standing when a path repeats and returns false, which
        // turns a duplicate into a refusal.
        if (!seal.emplace(rawKey, decodeEntry(value, rawKey)).second)
            throw Refusal(std::string("sealed twice: ") + rawKey);
    }
    if (seal.size() != plist_dict_get_size(files))
        throw Refusal("the seal could not be read");
    return seal;
}

} // namespace pallwick
