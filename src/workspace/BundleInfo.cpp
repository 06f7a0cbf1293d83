/*
 * Reads the string values of an app bundle's Contents/Info.plist and turns the names among them
 * into paths inside the bundle. Loading throws when the file cannot be used, and reading wraps it
 * to give nothing instead. The executable and icon lookups check the names they get before joining
 * them to a path. The path helpers at the end go by the ".app" ending alone and never look at the
 * disk.
 */
#include "workspace/BundleInfo.h"

#include "base/Files.h"
#include "base/PropertyList.h"

#include <QVariantMap>

#include <cerrno>
#include <system_error>
#include <vector>

namespace pallwick {
namespace {

namespace fs = std::filesystem;

// Info.plist files are a few kilobytes; anything far larger is not one.
constexpr std::size_t infoPlistLimit = 8 * 1024 * 1024;

[[noreturn]] void fail(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

std::optional<BundleInfo> BundleInfo::parse(const std::string& bytes)
{
    if (bytes.size() > infoPlistLimit)
        return std::nullopt;
    const std::optional<QVariant> root = PropertyList::parse(bytes.data(), bytes.size());
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    BundleInfo info;
    const QVariantMap values = root->toMap();
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        // Values of other types are dropped, so text() answers for a number or a boolean as if the
        // key were absent.
        if (entry->typeId() == QMetaType::QString)
            info.m_texts.insert(entry.key(), entry->toString());
    }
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

// Builds the path without checking that the file exists. A missing name throws ENOEXEC and an
// unusable one EINVAL; any ".." is refused, so "a..b" fails too.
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

std::optional<fs::path> BundleInfo::iconFile(const fs::path& bundle) const
{
    const std::optional<QString> name = text("CFBundleIconFile");
    // The name comes from the bundle: it may only name a file in Contents/Resources.
    if (!name || name->isEmpty() || name->startsWith(QLatin1Char('.')) || name->contains(QLatin1Char('/'))
        || name->contains(QChar(0)))
        return std::nullopt;
    const fs::path resources = bundle / "Contents" / "Resources";
    const std::string file = name->toStdString();
    std::vector<fs::path> candidates { resources / file };
    // "AppIcon" is tried as it stands, then as "AppIcon.icns" and "AppIcon.png". A name with any
    // extension, even "Icon.v2", is tried only as given.
    if (!fs::path(file).has_extension()) {
        candidates.push_back(resources / (file + ".icns"));
        candidates.push_back(resources / (file + ".png"));
    }
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

bool isBundleName(const fs::path& path)
{
    const std::string name = path.filename().native();
    // A bare ".app" has no name before the ending and is not a bundle. Below, setting bit 0x20
    // turns an ASCII capital into its small letter, so "Notes.APP" counts.
    if (name.size() <= 4)
        return false;
    const std::string tail = name.substr(name.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'a' && (tail[2] | 0x20) == 'p' && (tail[3] | 0x20) == 'p';
}

std::optional<fs::path> enclosingBundle(const fs::path& path)
{
    fs::path folder = path.lexically_normal();
    // A trailing slash leaves an empty last part; without dropping it, "/apps/A.app/" would be
    // given as its own enclosing bundle. The search starts at the parent and the nearest bundle
    // wins, ending at the root, which has no relative part.
    if (!folder.has_filename())
        folder = folder.parent_path();
    for (folder = folder.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        if (isBundleName(folder))
            return folder;
    }
    return std::nullopt;
}

} // namespace pallwick
