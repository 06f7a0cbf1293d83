/*
 * Works out where the launcher keeps its files, and which bundle identifier and system version it
 * reports. forThisProcess gathers the inputs from the running system, and compute combines them;
 * besides that, compute reads the Info.plist, but it creates no folders. For that read,
 * infoPlistDictionary loads and parses the file, infoPlistText takes one string out of it, and
 * bundleID puts a fallback where there is none.
 */
#include "base/Settings.h"

#include "base/BuildSettings.h"
#include "base/Files.h"
#include "base/PropertyList.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QVariantMap>

#include <sys/utsname.h>

#include <charconv>
#include <system_error>

namespace pallwick {
namespace {

constexpr std::string_view standardCacheFileName = "catalog.json";
constexpr std::string_view overrideCacheFileName = "catalog-override.json";
constexpr std::string_view iconFolderName = "icons";
constexpr std::string_view partialDownloadsFolderName = "partial-downloads";
// The launcher's own Info.plist is a few hundred bytes.
constexpr std::size_t infoPlistLimit = 1024 * 1024;
constexpr std::string_view temporaryFolderName = "pallwick-temporary";
constexpr std::string_view keptCopiesFolderName = "Previous Versions";
// Where QSettings keeps the settings of organization and program "Pallwick".
constexpr std::string_view preferencesFolderName = "Pallwick";
constexpr std::string_view preferencesFileName = "Pallwick.conf";

QString toQString(std::string_view text)
{
    // A string_view need not end in a zero byte, so its size is passed along.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

Settings Settings::compute(const Inputs& inputs)
{
    Settings settings;
    settings.programCacheFolder = inputs.cachesDirectory / programFolderName;
    // An overridden catalog gets a cache file of its own, so neither catalog is stored over the
    // other. The parentheses are needed because / binds tighter than the conditional.
    settings.catalogCacheFile = settings.programCacheFolder
        / (inputs.catalogOverridden ? overrideCacheFileName : standardCacheFileName);
    settings.iconCacheFolder = settings.programCacheFolder / iconFolderName;
    settings.partialDownloadsFolder = settings.programCacheFolder / partialDownloadsFolderName;
    // With the inputs of forThisProcess this lies inside the user's cache folder, because
    // userTemporaryDirectory is built on userCachesDirectory.
    settings.temporaryRoot = inputs.temporaryDirectory / programFolderName;
    settings.keptCopiesFolder = inputs.dataDirectory / programFolderName / keptCopiesFolderName;
    settings.preferencesFile = inputs.configDirectory / preferencesFolderName / preferencesFileName;
    settings.expectedTeam = toQString(BuildSettings::expectedTeam);
    settings.ownBundleID = bundleID(inputs.infoPlist);
    settings.systemVersion = systemVersionString(inputs.systemRelease);
    // The time comes from a replaceable function, so a caller can put a fixed clock in the
    // returned settings.
    settings.clock = [] { return QDateTime::currentDateTimeUtc(); };
    return settings;
}

Settings Settings::forThisProcess(bool catalogOverridden)
{
    utsname name{};
    // If uname fails, the empty release becomes version "0.0.0" further on.
    std::string release = uname(&name) == 0 ? name.release : "";
    // Designated initialisers must stay in the order in which Inputs declares its fields.
    return compute({.cachesDirectory = userCachesDirectory(),
                    .temporaryDirectory = userTemporaryDirectory(),
                    .infoPlist = ownInfoPlist(),
                    .systemRelease = release,
                    .catalogOverridden = catalogOverridden,
                    .dataDirectory
                    = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString(),
                    .configDirectory
                    = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()});
}

QString systemVersionString(int major, int minor, int patch)
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

// Reads up to three numbers separated by dots and ignores the rest; parts not found stay 0.
// "6.8.0-45-generic" gives 6, 8 and 0, stops at the hyphen and returns "6.8.0"; "6.10-rc1" returns
// "6.10.0", and empty text "0.0.0".
QString systemVersionString(std::string_view release)
{
    int parts[3] = {0, 0, 0};
    const char* cursor = release.data();
    const char* end = release.data() + release.size();
    for (int index = 0; index < 3 && cursor < end; ++index) {
        auto [next, error] = std::from_chars(cursor, end, parts[index]);
        // Text that is no number, or one too large for an int, ends the reading with this part at
        // 0; the parts before it are kept.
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

QString bundleID(const std::filesystem::path& infoPlist)
{
    const std::optional<QString> identifier = infoPlistText(infoPlist, QStringLiteral("CFBundleIdentifier"));
    // An identifier that is present but empty counts as missing, so the result does not depend on
    // the file being complete.
    if (!identifier || identifier->isEmpty())
        return toQString(fallbackBundleID);
    return *identifier;
}

std::optional<QVariantMap> infoPlistDictionary(const std::filesystem::path& infoPlist)
{
    std::string bytes;
    try {
        // A std::system_error from reading is turned into nothing; exceptions of other types pass
        // through to the caller.
        bytes = readWholeFile(infoPlist, infoPlistLimit);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    const std::optional<QVariant> root = PropertyList::parse(bytes.data(), bytes.size());
    // A property list may have an array or a single value at the top, and such a file has no keys
    // to look up.
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return root->toMap();
}

std::optional<QString> infoPlistText(const std::filesystem::path& infoPlist, const QString& key)
{
    const std::optional<QVariantMap> dictionary = infoPlistDictionary(infoPlist);
    if (!dictionary)
        return std::nullopt;
    const QVariant value = dictionary->value(key);
    // A missing key gives an invalid value and fails this test too. Numbers and dates are not
    // converted to text, while an empty string is returned as it is.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::filesystem::path ownInfoPlist()
{
    return ownInfoPlist(QCoreApplication::applicationDirPath().toStdString());
}

// Tries the places in a fixed order: beside the program, then the surrounding bundle, then the
// shared data folder. A file beside the program therefore wins over the other two.
std::filesystem::path ownInfoPlist(const std::filesystem::path& programDir)
{
    const std::filesystem::path beside = programDir / "Info.plist";
    std::error_code error;
    // With an error code, exists does not throw; a folder that cannot be examined counts as having
    // no file.
    if (std::filesystem::exists(beside, error))
        return beside;
    // Pallwick.app/Contents/MacOS/pallwick reads Pallwick.app/Contents/Info.plist.
    const std::filesystem::path contents = programDir.parent_path();
    if (programDir.filename() == "MacOS" && contents.filename() == "Contents"
        && std::filesystem::exists(contents / "Info.plist", error))
        return contents / "Info.plist";
    // For a program in /usr/bin this is /usr/share/pallwick/Info.plist. The path is returned
    // without checking that the file exists, so callers must be ready for a failed read.
    return programDir.parent_path() / "share" / "pallwick" / "Info.plist";
}

std::filesystem::path userCachesDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString();
}

// Uses a folder under the user's caches rather than the system's shared temporary folder.
std::filesystem::path userTemporaryDirectory()
{
    return userCachesDirectory() / temporaryFolderName;
}

} // namespace pallwick
