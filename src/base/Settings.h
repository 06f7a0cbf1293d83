#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace pallwick {

// Every folder, file name, time limit and identity value the program uses.
// Computed once by the composition root and handed to whoever needs a value;
// immutable afterwards, so it may be read from any thread.
struct Settings {
    // What the platform reports; everything else is derived from these.
    struct Inputs {
        std::filesystem::path cachesDirectory;
        std::filesystem::path temporaryDirectory;
        std::filesystem::path infoPlist;
        std::string_view systemRelease;
        bool catalogOverridden = false;
        // XDG data and config homes.
        std::filesystem::path dataDirectory = {};
        std::filesystem::path configDirectory = {};
    };

    std::filesystem::path programCacheFolder;
    std::filesystem::path catalogCacheFile;
    std::filesystem::path iconCacheFolder;
    // Unfinished downloads kept for the next try of the same link.
    std::filesystem::path partialDownloadsFolder;
    std::filesystem::path temporaryRoot;
    // The copies updates replaced, private to the user, and the most space
    // they may take together.
    std::filesystem::path keptCopiesFolder;
    std::int64_t keptCopiesCeiling = std::int64_t(2) << 30;
    // The launcher's own settings (the window's and the held apps), shared by
    // the window and the command line.
    std::filesystem::path preferencesFile;
    std::chrono::seconds downloadRequestTimeout{60};
    std::chrono::seconds catalogRequestTimeout{20};
    std::chrono::seconds quitTimeout{30};
    std::chrono::seconds checkInterval{300};
    QString expectedTeam;
    QString ownBundleID;
    QString systemVersion;
    // Callable from any thread; the model reads the time only through it.
    std::function<QDateTime()> clock;

    static Settings compute(const Inputs& inputs);
    // The settings of this process on this machine.
    static Settings forThisProcess(bool catalogOverridden);
};

inline constexpr std::string_view programFolderName = "com.pallwick.launcher";
inline constexpr std::string_view fallbackBundleID = "com.pallwick.launcher";

// "14.0.0": the patch is always written, also when it is 0.
QString systemVersionString(int major, int minor, int patch);
// The first three numeric components of a kernel release such as
// "6.1.0-18-amd64"; missing ones count as 0.
QString systemVersionString(std::string_view release);

// CFBundleIdentifier of the given Info.plist (XML or binary); the fallback
// identifier when the file, the key or its text is missing.
QString bundleID(const std::filesystem::path& infoPlist);

// The text under `key` in the given Info.plist; nothing when the file, the key
// or its text is missing.
std::optional<QString> infoPlistText(const std::filesystem::path& infoPlist, const QString& key);
// The whole dictionary of the given Info.plist; nothing when the file is
// missing or unreadable or holds no dictionary.
std::optional<QVariantMap> infoPlistDictionary(const std::filesystem::path& infoPlist);

// The Info.plist shipped with this program: beside the executable in a build
// tree, Contents/Info.plist when the executable is in Contents/MacOS of a
// bundle, in share/pallwick of an installed prefix.
std::filesystem::path ownInfoPlist();
// The same for a program in `programDir`.
std::filesystem::path ownInfoPlist(const std::filesystem::path& programDir);

// XDG cache home.
std::filesystem::path userCachesDirectory();

// The per-user folder that stands in for macOS's private temporary
// directory. Not in the shared TMPDIR (or /tmp), where another user could
// create a predictable name first, but in the user's own cache folder, which
// usually also shares a file system with the Applications folder in the home.
std::filesystem::path userTemporaryDirectory();

} // namespace pallwick
