#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace pallwick {

// The text values at the top level of a bundle's Contents/Info.plist, which
// may be an XML or a binary property list.
class BundleInfo {
public:
    // Throws std::system_error: the errno of the read when the file cannot be
    // read, EINVAL when it is not a property list holding a dictionary.
    static BundleInfo load(const std::filesystem::path& bundle);
    // Nothing on any failure.
    static std::optional<BundleInfo> read(const std::filesystem::path& bundle) noexcept;
    // The same from the bytes of a property list.
    static std::optional<BundleInfo> parse(const std::string& bytes);

    // The value when it is text; absent for a missing key or any other type.
    std::optional<QString> text(const char* key) const;

    // Contents/MacOS/<CFBundleExecutable>. Throws std::system_error: ENOEXEC
    // when the key is missing, EINVAL when the name could lead out of that
    // folder (a "/", "..", an empty name).
    std::filesystem::path executable(const std::filesystem::path& bundle) const;

    // The file of the bundle's own icon: Contents/Resources/<CFBundleIconFile>,
    // trying ".icns" and ".png" after a name without an extension. Nothing
    // when the key is missing, names a file outside that folder, or no such
    // file exists.
    std::optional<std::filesystem::path> iconFile(const std::filesystem::path& bundle) const;

private:
    QHash<QString, QString> m_texts;
};

// True when the last component ends in ".app", in any case.
bool isBundleName(const std::filesystem::path& path);

// The nearest folder above `path` whose name ends in ".app"; nothing when
// there is none. Lexical: links are not resolved.
std::optional<std::filesystem::path> enclosingBundle(const std::filesystem::path& path);

} // namespace pallwick
