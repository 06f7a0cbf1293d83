/*
 * Records an app bundle as a desktop entry in a folder, finds the bundle again from that entry,
 * and takes the entry away. Registering collects and checks the bundle's values, writes the icon
 * into the theme, and writes the entry last. Removal first looks the entry up, so that only the
 * copy it names is unregistered. The files on disk are the only record: a registry object holds
 * just its two folders, and the free functions make a new one for each call. Identifiers pass
 * through entryName before they become part of a path.
 */
#include "workspace/ApplicationRegistry.h"

#include "base/Files.h"
#include "workspace/BundleInfo.h"
#include "workspace/DesktopEntry.h"
#include "workspace/IconDecoding.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <string_view>

namespace pallwick {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view entryGroup = "[Desktop Entry]";
constexpr std::string_view bundleKey = "X-Pallwick-Bundle";
constexpr std::string_view identifierKey = "X-Pallwick-BundleIdentifier";
// With the 9 characters of the prefix and the 8 of ".desktop", the longest entry name is 217
// bytes, below the 255 that Linux file systems commonly allow.
constexpr qsizetype identifierLimit = 200;
// An icon file is a few hundred kilobytes; a larger one is not worth decoding.
constexpr std::size_t iconFileLimit = 8'000'000;
// The sizes the hicolor theme has folders for, up to the largest decoded.
constexpr std::array<int, 9> themeSizes { 16, 22, 24, 32, 48, 64, 96, 128, 256 };
// Ties the list to the decoder: if its largest side changes, the last theme size has to change
// with it.
static_assert(themeSizes.back() == iconDecoding::displaySide);

bool isControl(char32_t c)
{
    return c < 0x20 || c == 0x7f;
}

QString displayName(const fs::path& bundle, const BundleInfo& info)
{
    QString name = info.text("CFBundleDisplayName").value_or(QString()).trimmed();
    if (name.isEmpty())
        name = info.text("CFBundleName").value_or(QString()).trimmed();
    if (name.isEmpty()) {
        // The last resort takes the folder's name and drops exactly four characters, so it relies
        // on the ".app" ending: "Notes.app" gives "Notes".
        name = QFile::decodeName(QByteArray::fromStdString(bundle.filename().native()));
        name.chop(4); // ".app"
    }
    QString clean;
    for (const QChar c : name)
        clean += isControl(c.unicode()) ? QLatin1Char(' ') : c;
    return clean;
}

QString fromPath(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

fs::path iconFolder(const fs::path& icons, int size)
{
    const std::string side = std::to_string(size);
    return icons / "hicolor" / (side + "x" + side) / "apps";
}

// A file that cannot be read gives a null picture, the same as having no icon; exceptions other
// than system_error go on to the caller.
QImage decodedFile(const fs::path& file, iconDecoding::Origin origin)
{
    try {
        // A pipe or device put in the file's place is never waited on.
        const QByteArray bytes = QByteArray::fromStdString(readWholeFile(file, iconFileLimit));
        return iconDecoding::decode(bytes, origin);
    } catch (const std::system_error&) {
        return {};
    }
}

// The picture on a square of the largest theme size it fills, centred.
QImage themed(const QImage& picture)
{
    // The longer side decides. A 100 by 50 picture gets size 96, the last candidate not above 100,
    // is scaled to 96 by 48 and is drawn 24 pixels down. A picture below 16 keeps the first size
    // and is enlarged.
    const int side = std::max(picture.width(), picture.height());
    int size = themeSizes.front();
    for (const int candidate : themeSizes) {
        if (candidate <= side)
            size = candidate;
    }
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so the part the picture leaves free must be
    // cleared.
    square.fill(Qt::transparent);
    const QImage scaled = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&square);
    painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    painter.end();
    return square;
}

// The bundle and the identifier named in the [Desktop Entry] group.
std::optional<std::pair<QString, QString>> readEntry(const fs::path& file)
{
    const std::optional<QHash<QString, QString>> entry = desktopEntry::read(file);
    if (!entry || !entry->contains(QLatin1String(bundleKey)) || !entry->contains(QLatin1String(identifierKey)))
        return std::nullopt;
    return std::pair { entry->value(QLatin1String(bundleKey)), entry->value(QLatin1String(identifierKey)) };
}

} // namespace

ApplicationRegistry::ApplicationRegistry(fs::path folder, fs::path icons)
    : m_folder(std::move(folder))
    , m_icons(std::move(icons))
{
}

ApplicationRegistry ApplicationRegistry::forThisUser()
{
    return ApplicationRegistry(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation).toStdString(),
        fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) / "icons");
}

std::optional<fs::path> ApplicationRegistry::iconFile(const QString& bundleID) const
{
    const std::optional<std::string> name = entryName(bundleID);
    if (!name || m_icons.empty())
        return std::nullopt;
    // Swaps the ending, so "pallwick-org.example.Notes.desktop" becomes
    // "pallwick-org.example.Notes.png". The smallest size found wins, which is why writeIcon
    // clears the other sizes first.
    const std::string file = name->substr(0, name->size() - std::string_view(".desktop").size()) + ".png";
    for (const int size : themeSizes) {
        std::error_code error;
        if (fs::is_regular_file(iconFolder(m_icons, size) / file, error))
            return iconFolder(m_icons, size) / file;
    }
    return std::nullopt;
}

bool ApplicationRegistry::writeIcon(
    const QString& name, const fs::path& bundle, const std::optional<fs::path>& catalogIcon) const
{
    QImage picture;
    if (const std::optional<BundleInfo> info = BundleInfo::read(bundle)) {
        if (const std::optional<fs::path> file = info->iconFile(bundle))
            picture = decodedFile(*file, iconDecoding::Origin::bundle);
    }
    // Reached as well when the bundle names an icon that cannot be read or decoded.
    if (picture.isNull() && catalogIcon)
        picture = decodedFile(*catalogIcon, iconDecoding::Origin::catalog);
    // An icon of an earlier registration, at another size, would be found first.
    removeIcons(name);
    if (picture.isNull())
        return false;
    const QImage icon = themed(picture);
    const fs::path folder = iconFolder(m_icons, icon.width());
    if (!QDir().mkpath(fromPath(folder)))
        return false;
    QSaveFile file(fromPath(folder / (name.toStdString() + ".png")));
    if (!file.open(QIODevice::WriteOnly) || !icon.save(&file, "png")) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    // Desktops look again at a theme whose folder changed.
    ::utimensat(AT_FDCWD, (m_icons / "hicolor").c_str(), nullptr, 0);
    return true;
}

// Tries every size even after a failure, so that one stuck file does not keep the others. A file
// that is not there is no error for fs::remove.
bool ApplicationRegistry::removeIcons(const QString& name) const
{
    bool removed = true;
    for (const int size : themeSizes) {
        std::error_code error;
        fs::remove(iconFolder(m_icons, size) / (name.toStdString() + ".png"), error);
        removed = removed && !error;
    }
    return removed;
}

// Without "/" in the alphabet the result is a single file name, and the prefix keeps even ".."
// from meaning a parent folder. As the allowed characters are all ASCII, the length limit counts
// bytes too. An identifier such as "a/b" gives nothing.
std::optional<std::string> ApplicationRegistry::entryName(const QString& bundleID)
{
    if (bundleID.isEmpty() || bundleID.size() > identifierLimit)
        return std::nullopt;
    for (const QChar c : bundleID) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || u == u'-' || u == u'.';
        if (!allowed)
            return std::nullopt;
    }
    return "pallwick-" + bundleID.toStdString() + ".desktop";
}

bool ApplicationRegistry::registerApplication(
    const fs::path& bundle, const std::optional<fs::path>& catalogIcon) const noexcept
{
    try {
        if (!bundle.is_absolute())
            return false;
        const std::optional<QString> bundleText = desktopEntry::text(bundle);
        const std::optional<BundleInfo> info = BundleInfo::read(bundle);
        if (!bundleText || !info)
            return false;
        // A missing identifier becomes an empty one, which entryName refuses.
        const QString identifier = info->text("CFBundleIdentifier").value_or(QString());
        const std::optional<std::string> name = entryName(identifier);
        if (!name)
            return false;
        // Throws when the bundle's executable name is missing or unusable; the catch at the end
        // turns that into false.
        const fs::path executable = info->executable(bundle);
        const std::optional<QString> executableText = desktopEntry::text(executable);
        const std::optional<QString> workingText = desktopEntry::text(executable.parent_path());
        if (!executableText || !workingText)
            return false;
        // Before the entry, so that no entry names an icon not yet there.
        const QString iconName = QString::fromStdString(name->substr(0, name->size() - 8)); // less ".desktop"
        const bool hasIcon = !m_icons.empty() && writeIcon(iconName, bundle, catalogIcon);

        QString entry;
        entry += QLatin1String(entryGroup) + QLatin1Char('\n');
        entry += QStringLiteral("Type=Application\n");
        entry += QStringLiteral("Version=1.5\n");
        entry += QStringLiteral("Name=") + desktopEntry::escaped(displayName(bundle, *info)) + QLatin1Char('\n');
        // Exec is read as a command line and needs the quoting of an argument, while TryExec holds
        // a plain path and takes only the escapes of a value.
        entry += QStringLiteral("Exec=") + desktopEntry::execArgument(*executableText) + QLatin1Char('\n');
        entry += QStringLiteral("TryExec=") + desktopEntry::escaped(*executableText) + QLatin1Char('\n');
        entry += QStringLiteral("Path=") + desktopEntry::escaped(*workingText) + QLatin1Char('\n');
        if (hasIcon)
            entry += QStringLiteral("Icon=") + iconName + QLatin1Char('\n');
        // readEntry needs both of these keys: without either one the bundle could be neither found
        // nor unregistered again.
        entry += QLatin1String(bundleKey) + QLatin1Char('=') + desktopEntry::escaped(*bundleText) + QLatin1Char('\n');
        entry += QLatin1String(identifierKey) + QLatin1Char('=') + desktopEntry::escaped(identifier) + QLatin1Char('\n');

        return desktopEntry::write(m_folder / *name, entry);
    } catch (...) {
        // The method is noexcept, so an exception leaving it would end the program.
        return false;
    }
}

std::optional<fs::path> ApplicationRegistry::registeredBundle(const QString& bundleID) const noexcept
{
    try {
        const std::optional<std::string> name = entryName(bundleID);
        if (!name)
            return std::nullopt;
        const auto entry = readEntry(m_folder / *name);
        // The file's name is not enough: the entry must also carry the identifier asked for, or it
        // counts as not registered.
        if (!entry || entry->second != bundleID)
            return std::nullopt;
        const fs::path bundle = entry->first.toStdString();
        if (!bundle.is_absolute())
            return std::nullopt;
        return bundle;
    } catch (...) {
        return std::nullopt;
    }
}

bool ApplicationRegistry::unregisterApplication(const QString& bundleID, const fs::path& bundle) const noexcept
{
    try {
        const std::optional<std::string> name = entryName(bundleID);
        const std::optional<fs::path> registered = registeredBundle(bundleID);
        // Having nothing to take away is a success. The paths are compared as text, without
        // touching the disk, so this works after the bundle has gone: "/apps/./Notes.app" matches
        // "/apps/Notes.app", but links are not resolved.
        if (!name || !registered || registered->lexically_normal() != bundle.lexically_normal())
            return true;
        std::error_code error;
        fs::remove(m_folder / *name, error);
        // Runs even when removing the entry failed; the result then needs both to have gone.
        const bool iconsGone = m_icons.empty() || removeIcons(QString::fromStdString(name->substr(0, name->size() - 8)));
        return !error && iconsGone;
    } catch (...) {
        return false;
    }
}

bool registerApplication(const fs::path& bundle, const std::optional<fs::path>& catalogIcon) noexcept
{
    // Finding the user's folders allocates and so can throw before the method's own catch applies.
    try {
        return ApplicationRegistry::forThisUser().registerApplication(bundle, catalogIcon);
    } catch (...) {
        return false;
    }
}

bool unregisterApplication(const QString& bundleID, const fs::path& bundle) noexcept
{
    try {
        return ApplicationRegistry::forThisUser().unregisterApplication(bundleID, bundle);
    } catch (...) {
        return false;
    }
}

} // namespace pallwick
