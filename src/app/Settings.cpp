/*
 * Works out the folders, identifiers and clock the program runs with. forThisProcess gathers the
 * raw inputs from the system and hands them to compute, which derives every field from them and
 * reads nothing from disk but the Info.plist. Where the property list or the system release cannot
 * be read, a fallback value takes its place, so no error reaches the caller.
 */
#include "app/Settings.h"

#include "app/BuildSettings.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <plist/plist.h>

#include <sys/utsname.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace pallwick {
namespace {

constexpr std::string_view standardCacheFileName = "catalog.json";
constexpr std::string_view overrideCacheFileName = "catalog-override.json";
constexpr std::string_view iconFolderName = "icons";
constexpr std::string_view temporaryFolderName = "pallwick-temporary";

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

Settings Settings::compute(const Inputs& inputs)
{
    Settings settings;
    settings.programCacheFolder = inputs.cachesDirectory / programFolderName;
    // An overridden catalog is cached under its own name, so it and the standard one never
    // overwrite each other.
    settings.catalogCacheFile = settings.programCacheFolder
        / (inputs.catalogOverridden ? overrideCacheFileName : standardCacheFileName);
    settings.iconCacheFolder = settings.programCacheFolder / iconFolderName;
    settings.temporaryRoot = inputs.temporaryDirectory / programFolderName;
    settings.expectedTeam = toQString(BuildSettings::expectedTeam);
    settings.ownBundleIdentifier = bundleIdentifier(inputs.infoPlist);
    settings.systemVersion = systemVersionString(inputs.systemRelease);
    // A function rather than a stored time: each call reads the current moment, in UTC.
    settings.clock = [] { return QDateTime::currentDateTimeUtc(); };
    return settings;
}

Settings Settings::forThisProcess(bool catalogOverridden)
{
    utsname name{};
    // If uname fails the release is empty, which systemVersionString turns into "0.0.0".
    std::string release = uname(&name) == 0 ? name.release : "";
    return compute({.cachesDirectory = userCachesDirectory(),
                    .temporaryDirectory = userTemporaryDirectory(),
                    .infoPlist = ownInfoPlist(),
                    .systemRelease = release,
                    .catalogOverridden = catalogOverridden});
}

QString systemVersionString(int major, int minor, int patch)
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

// Reads up to three numbers separated by dots and ignores what follows: "6.8.0-45-generic" gives
// "6.8.0", and "6.8" gives "6.8.0" as well.
QString systemVersionString(std::string_view release)
{
    int parts[3] = {0, 0, 0};
    const char* cursor = release.data();
    const char* end = release.data() + release.size();
    for (int index = 0; index < 3 && cursor < end; ++index) {
        auto [next, error] = std::from_chars(cursor, end, parts[index]);
        // A part that is no number, or too large for an int, counts as 0 and ends the reading;
        // earlier parts are kept, so "6.x.3" gives "6.0.0".
        if (error != std::errc() || next == cursor) {
            parts[index] = 0;
            break;
        }
        cursor = next;
        if (cursor == end || *cursor != '.')
            break;
        ++cursor;
    }
    return systemVersionString(parts[0], parts[1], parts[2]);
}

QString bundleIdentifier(const std::filesystem::path& infoPlist)
{
    const QString fallback = toQString(fallbackBundleIdentifier);
    std::ifstream stream(infoPlist, std::ios::binary);
    if (!stream)
        return fallback;
    std::vector<char> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    if (bytes.empty())
        return fallback;

    plist_t root = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    // root stays null when the bytes do not parse as a property list.
    if (!root)
        return fallback;
    QString identifier;
    if (plist_get_node_type(root) == PLIST_DICT) {
        // The node belongs to root, so it is not freed by itself, and its text must be copied out
        // before root is freed.
        plist_t node = plist_dict_get_item(root, "CFBundleIdentifier");
        if (node && plist_get_node_type(node) == PLIST_STRING) {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            if (text)
                identifier = QString::fromUtf8(text);
            std::free(text); // libplist 2.2 hands out malloc()ed text
        }
    }
    plist_free(root);
    return identifier.isEmpty() ? fallback : identifier;
}

// A copy beside the program wins; otherwise a program in /usr/bin gets
// /usr/share/pallwick/Info.plist. That second path is returned without looking whether it exists,
// as bundleIdentifier copes with a missing file.
std::filesystem::path ownInfoPlist()
{
    const std::filesystem::path programDir = QCoreApplication::applicationDirPath().toStdString();
    const std::filesystem::path beside = programDir / "Info.plist";
    std::error_code error;
    if (std::filesystem::exists(beside, error))
        return beside;
    return programDir.parent_path() / "share" / "pallwick" / "Info.plist";
}

std::filesystem::path userCachesDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString();
}

std::filesystem::path userTemporaryDirectory()
{
    return userCachesDirectory() / temporaryFolderName;
}

} // namespace pallwick
