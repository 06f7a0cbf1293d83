/*
 * Picks the app bundle with a given identifier out of an opened archive, vets a bundle's contents
 * and reads text values from Info.plist. findApp() lets look() gather matches and near misses over
 * two folder levels in one Search, then turns the tallies into a path or an InstallError. look(),
 * bundleID() and version() all read through info(), which treats an unusable plist as absent.
 * scan() stands apart: findApp() does not call it, so a caller wanting both checks must make both
 * calls.
 */
#include "install/BundleChecks.h"

#include "base/FileDescriptor.h"
#include "install/InstallError.h"
#include "base/PropertyList.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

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

bool isAppExtension(const fs::path& entry)
{
    // The length counts the dot: "Foo.APP" gives ".APP", four bytes, and "APP" folds to "app". It
    // is tested first because substr(1) would throw on the empty extension of a plain folder.
    const std::string extension = entry.extension().string();
    return extension.size() == 4 && QString::fromStdString(extension.substr(1)).toLower() == u"app";
}

// The whole Info.plist, reached without following a link on the way and
// without blocking on something that is not a regular file.
std::optional<std::string> readInfoFile(const fs::path& bundle)
{
    // O_NOFOLLOW guards only the last component of a path, so Contents is opened by itself and
    // Info.plist relative to it.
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
        // A 100-byte file gets 101 bytes of room: one read fills 100, the next returns 0 and ends
        // the loop. A growing file doubles the buffer up to one byte past the limit, where the
        // test below gives up, so read() is never asked for zero bytes and its answer mistaken for
        // the end.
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
    const std::optional<QVariant> root = PropertyList::parse(bytes->data(), bytes->size());
    // toMap() on a list or string would give an empty map, hiding a plist of the wrong shape.
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return root->toMap();
}

// wrong counts real .app folders whose identifier differs, is not text or cannot be read; linked
// counts links named like an app, which are never opened.
struct Search {
    std::vector<fs::path> found;
    int wrong = 0;
    int linked = 0;
};

void look(const fs::path& folder, int depth, const QString& bundleID, const FileSystem& files, Search& search)
{
    std::vector<fs::path> entries;
    try {
        // A folder that cannot be listed adds nothing; if it is the root, findApp() ends in
        // appNotFound.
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
                // The root is depth 0, so Tools/Foo.app is found but Tools/Old/Foo.app is not.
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
        // "a/../b" is refused although it stays inside, while "..a" passes: whole components are
        // compared. On the last one find() gives npos and substr() takes the rest.
        if (rest.substr(0, slash) == "..")
            return true;
        if (slash == std::string_view::npos)
            return false;
        rest.remove_prefix(slash + 1);
    }
}

std::optional<QString> infoText(const fs::path& bundle, const FileSystem& files, const QString& key)
{
    const std::optional<QVariantMap> dictionary = info(bundle, files);
    if (!dictionary)
        return std::nullopt;
    const QVariant value = dictionary->value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

fs::path findApp(const QString& bundleID, const fs::path& root, const FileSystem& files)
{
    Search search;
    look(root, 0, bundleID, files, search);
    // Links outweigh wrong apps: one of each and no match gives unsafeContents. With exactly one
    // match, both tallies are ignored.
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
            // Only the text is judged; the target is not looked up, so a dangling link passes.
            if (isUnsafeLinkText(entry.destination.native()))
                throw InstallError(InstallError::unsafeContents);
            break;
        // A kind added to FileEntry later is refused until it gets its own case.
        case FileEntry::other:
        default:
            throw InstallError(InstallError::unsafeContents);
        }
    }
}

std::optional<QString> bundleID(const fs::path& bundle, const FileSystem& files)
{
    return infoText(bundle, files, QStringLiteral("CFBundleIdentifier"));
}

std::optional<QString> version(const fs::path& bundle, const FileSystem& files)
{
    return infoText(bundle, files, QStringLiteral("CFBundleShortVersionString"));
}

} // namespace pallwick::BundleChecks
