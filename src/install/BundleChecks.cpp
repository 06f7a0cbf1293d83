#include "install/BundleChecks.h"

#include "install/FileDescriptor.h"
#include "install/InstallError.h"

#include <QByteArray>
#include <QDateTime>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace pallwick::BundleChecks {
namespace {

namespace fs = std::filesystem;

// Far above any real Info.plist; keeps a hostile download from making us
// read a huge file into memory.
constexpr std::size_t maximumInfoSize = 16u << 20;
// Nesting kept from an Info.plist; deeper values are dropped.
constexpr int maximumPlistDepth = 32;

bool isAppExtension(const fs::path& entry)
{
    const std::string extension = entry.extension().string();
    return extension.size() == 4 && QString::fromStdString(extension.substr(1)).toLower() == u"app";
}

// The whole Info.plist, reached without following a link on the way and
// without blocking on something that is not a regular file.
std::optional<std::string> readInfoFile(const fs::path& bundle)
{
    FileDescriptor contents(
        ::open((bundle / "Contents").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (contents.get() < 0)
        return std::nullopt;
    FileDescriptor file(::openat(contents.get(), "Info.plist", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    struct stat status { };
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || std::size_t(status.st_size) > maximumInfoSize)
        return std::nullopt;
    // Room for one byte more than expected shows a file that grew meanwhile.
    std::string bytes(std::size_t(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(std::min(bytes.size() * 2, maximumInfoSize + 1));
        const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (count == 0)
            break;
        filled += std::size_t(count);
        if (filled > maximumInfoSize)
            return std::nullopt;
    }
    bytes.resize(filled);
    return bytes;
}

struct FreePlist {
    void operator()(void* node) const noexcept { plist_free(node); }
};
struct FreeMemory {
    void operator()(void* memory) const noexcept { std::free(memory); }
};
using PlistText = std::unique_ptr<char, FreeMemory>;

QVariantMap toMap(plist_t dict, int depth);

QVariant toVariant(plist_t node, int depth)
{
    if (depth > maximumPlistDepth)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        // Property-list integers are signed; libplist keeps their bits.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return qint64(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        PlistText owned(text);
        return text ? QVariant(QString::fromUtf8(text)) : QVariant();
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        PlistText owned(bytes);
        return bytes ? QVariant(QByteArray(bytes, qsizetype(length))) : QVariant(QByteArray());
    }
    case PLIST_DATE: {
        // Seconds since the start of 2001, UTC.
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        return reference.addMSecs(qint64(seconds) * 1000 + microseconds / 1000);
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return qulonglong(value);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t index = 0; index < count; ++index)
            list.append(toVariant(plist_array_get_item(node, index), depth + 1));
        return list;
    }
    case PLIST_DICT:
        return toMap(node, depth + 1);
    default:
        return {};
    }
}

QVariantMap toMap(plist_t dict, int depth)
{
    QVariantMap map;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dict, &iterator);
    if (!iterator)
        return map;
    const std::unique_ptr<void, FreeMemory> iteratorOwner(iterator);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, iterator, &key, &value);
        PlistText owned(key);
        if (!value)
            break;
        if (key)
            map.insert(QString::fromUtf8(key), toVariant(value, depth));
    }
    return map;
}

// The bundle's information property list, XML or binary. Nothing when
// Contents or Info.plist is a link, the file cannot be read, or it is not a
// dictionary.
std::optional<QVariantMap> info(const fs::path& bundle, const FileSystem& files)
{
    const fs::path contents = bundle / "Contents";
    if (files.isSymlink(contents) || files.isSymlink(contents / "Info.plist"))
        return std::nullopt;
    const std::optional<std::string> bytes = readInfoFile(bundle);
    if (!bytes || bytes->empty())
        return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(bytes->data(), uint32_t(bytes->size()), &parsed);
    const std::unique_ptr<void, FreePlist> root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    return toMap(root.get(), 0);
}

struct Search {
    std::vector<fs::path> found;
    int wrong = 0;
    int linked = 0;
};

void look(const fs::path& folder, int depth, const QString& bundleID, const FileSystem& files, Search& search)
{
    std::vector<fs::path> entries;
    try {
        entries = files.list(folder);
    } catch (...) {
        return;
    }
    std::sort(entries.begin(), entries.end(),
        [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    for (const fs::path& entry : entries) {
        if (files.isSymlink(entry)) {
            if (isAppExtension(entry))
                ++search.linked;
        } else if (files.isDirectory(entry)) {
            if (!isAppExtension(entry)) {
                if (depth == 0)
                    look(entry, 1, bundleID, files, search);
                continue;
            }
            const std::optional<QVariantMap> dictionary = info(entry, files);
            const QVariant identifier
                = dictionary ? dictionary->value(QStringLiteral("CFBundleIdentifier")) : QVariant();
            if (identifier.typeId() == QMetaType::QString && identifier.toString() == bundleID)
                search.found.push_back(entry);
            else
                ++search.wrong;
        }
    }
}

bool isUnsafeLinkText(const std::string& text)
{
    if (text.empty() || text.front() == '/' || text.front() == '~')
        return true;
    std::string_view rest = text;
    for (;;) {
        const std::size_t slash = rest.find('/');
        if (rest.substr(0, slash) == "..")
            return true;
        if (slash == std::string_view::npos)
            return false;
        rest.remove_prefix(slash + 1);
    }
}

} // namespace

fs::path findApp(const QString& bundleID, const fs::path& root, const FileSystem& files)
{
    Search search;
    look(root, 0, bundleID, files, search);
    if (search.found.empty()) {
        if (search.linked > 0)
            throw InstallError(InstallError::unsafeContents);
        if (search.wrong > 0)
            throw InstallError(InstallError::wrongApp);
        throw InstallError(InstallError::appNotFound);
    }
    if (search.found.size() > 1)
        throw InstallError(InstallError::moreThanOneApp);
    return search.found.front();
}

void scan(const fs::path& app, const FileSystem& files)
{
    if (files.isSymlink(app) || !files.isDirectory(app))
        throw InstallError(InstallError::unsafeContents);
    std::vector<FileEntry> entries;
    try {
        entries = files.walk(app);
    } catch (...) {
        throw InstallError(InstallError::couldNotOpen);
    }
    for (const FileEntry& entry : entries) {
        for (const fs::path& component : entry.url) {
            if (component == "..")
                throw InstallError(InstallError::unsafeContents);
        }
        switch (entry.kind) {
        case FileEntry::directory:
        case FileEntry::file:
            break;
        case FileEntry::symlink:
            if (isUnsafeLinkText(entry.destination.native()))
                throw InstallError(InstallError::unsafeContents);
            break;
        case FileEntry::other:
        default:
            throw InstallError(InstallError::unsafeContents);
        }
    }
}

std::optional<QString> bundleID(const fs::path& bundle, const FileSystem& files)
{
    const std::optional<QVariantMap> dictionary = info(bundle, files);
    if (!dictionary)
        return std::nullopt;
    const QVariant identifier = dictionary->value(QStringLiteral("CFBundleIdentifier"));
    if (identifier.typeId() != QMetaType::QString)
        return std::nullopt;
    return identifier.toString();
}

} // namespace pallwick::BundleChecks
