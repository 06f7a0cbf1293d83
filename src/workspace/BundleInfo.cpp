#include "workspace/BundleInfo.h"

#include "install/PropertyListDepth.h"

#include <plist/plist.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace pallwick {
namespace {

namespace fs = std::filesystem;

// Info.plist files are a few kilobytes; anything far larger is not one.
constexpr std::size_t infoPlistLimit = 8 * 1024 * 1024;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

[[noreturn]] void fail(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::string readWholeFile(const fs::path& path, std::size_t limit)
{
    // O_NONBLOCK: opening a FIFO put where a file is expected must not hang.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        fail(errno, "cannot open " + path.string());
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        fail(errno, "cannot examine " + path.string());
    if (!S_ISREG(info.st_mode))
        fail(EINVAL, "not a regular file: " + path.string());

    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "cannot read " + path.string());
        }
        if (count == 0)
            return bytes;
        if (bytes.size() + std::size_t(count) > limit)
            fail(EFBIG, "too large: " + path.string());
        bytes.append(buffer, std::size_t(count));
    }
}

std::optional<BundleInfo> BundleInfo::parse(const std::string& bytes)
{
    if (bytes.empty() || bytes.size() > infoPlistLimit || !PropertyListDepth::isWithin(bytes))
        return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &parsed);
    const PlistHandle root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;

    BundleInfo info;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root.get(), &iterator);
    if (!iterator)
        return info;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iterator, &key, &value);
        if (!key)
            break;
        if (value && plist_get_node_type(value) == PLIST_STRING) {
            char* text = nullptr;
            plist_get_string_val(value, &text);
            if (text)
                info.m_texts.insert(QString::fromUtf8(key), QString::fromUtf8(text));
            std::free(text); // libplist 2.2 hands out malloc()ed text
        }
        std::free(key);
    }
    std::free(iterator);
    return info;
}

BundleInfo BundleInfo::load(const fs::path& bundle)
{
    const fs::path file = bundle / "Contents" / "Info.plist";
    std::optional<BundleInfo> info = parse(readWholeFile(file, infoPlistLimit));
    if (!info)
        fail(EINVAL, "not a property list dictionary: " + file.string());
    return std::move(*info);
}

std::optional<BundleInfo> BundleInfo::read(const fs::path& bundle) noexcept
{
    try {
        return load(bundle);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> BundleInfo::text(const char* key) const
{
    const auto found = m_texts.constFind(QString::fromUtf8(key));
    if (found == m_texts.constEnd())
        return std::nullopt;
    return *found;
}

fs::path BundleInfo::executable(const fs::path& bundle) const
{
    const std::optional<QString> name = text("CFBundleExecutable");
    if (!name)
        fail(ENOEXEC, "no CFBundleExecutable in " + bundle.string());
    // The name comes from the bundle: it may only name a file in Contents/MacOS.
    if (name->isEmpty() || *name == QLatin1String(".") || name->contains(QLatin1Char('/'))
        || name->contains(QLatin1String("..")) || name->contains(QChar(0)))
        fail(EINVAL, "unusable CFBundleExecutable in " + bundle.string());
    return bundle / "Contents" / "MacOS" / name->toStdString();
}

bool isBundleName(const fs::path& path)
{
    const std::string name = path.filename().native();
    if (name.size() <= 4)
        return false;
    const std::string tail = name.substr(name.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'a' && (tail[2] | 0x20) == 'p' && (tail[3] | 0x20) == 'p';
}

std::optional<fs::path> enclosingBundle(const fs::path& path)
{
    fs::path folder = path.lexically_normal();
    if (!folder.has_filename())
        folder = folder.parent_path();
    for (folder = folder.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        if (isBundleName(folder))
            return folder;
    }
    return std::nullopt;
}

} // namespace pallwick
