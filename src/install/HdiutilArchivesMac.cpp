/*
 * Runs macOS command-line tools to mount disk images and to list and expand zip files, and turns
 * their output into values or exceptions. Attaching reads hdiutil's property list and accepts a
 * mount only inside the caller's root. Detaching is split in two: target asks hdiutil for its
 * current list and has find pick the matching image, and detachTarget issues the command. Paths
 * from both sides go through canonical before they are compared, because the same folder can be
 * spelled in more than one way.
 */
#include "install/HdiutilArchivesMac.h"

#include "base/PropertyList.h"
#include "install/ShellError.h"

#include <QFile>
#include <QVariantMap>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace pallwick {
namespace {

QString text(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// XML or binary; nothing when the bytes are neither.
std::optional<QVariant> parsePropertyList(const QByteArray& data)
{
    return PropertyList::parse(data.constData(), std::size_t(data.size()));
}

bool isDictionary(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

bool isText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// One element that is not a dictionary refuses the whole list. A missing key arrives as an invalid
// QVariant and fails the first test, while an empty list passes.
std::optional<QVariantList> dictionaries(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QVariantList list = value.toList();
    for (const QVariant& element : std::as_const(list)) {
        if (!isDictionary(element))
            return std::nullopt;
    }
    return list;
}

} // namespace

HdiutilArchives::HdiutilArchives()
    : HdiutilArchives(Tools{}, Hooks{})
{
}

HdiutilArchives::HdiutilArchives(Tools tools, Hooks hooks)
    : SystemArchives(std::move(hooks))
    , m_tools(std::move(tools))
{
}

Mount HdiutilArchives::attach(const std::filesystem::path& image, const std::filesystem::path& mountRoot)
{
    // Read-only, hidden from the desktop and the sidebar, not verified, not
    // opened, at a new random folder inside the mount root.
    const QStringList arguments{QStringLiteral("attach"), QStringLiteral("-nobrowse"),
        QStringLiteral("-readonly"), QStringLiteral("-noverify"), QStringLiteral("-noautoopen"),
        QStringLiteral("-mountrandom"), text(mountRoot), QStringLiteral("-plist"), text(image)};
    const Shell::Result result = Shell::run(m_tools.hdiutil, arguments, limits().attach);
    if (result.status != 0)
        throw ShellError(ShellError::failed, result.status);
    std::optional<Mount> attached = mount(result.output, mountRoot);
    if (!attached) {
        // It may have been mounted somewhere else; it is found there by image.
        detach(Mount{.point = mountRoot, .device = std::nullopt, .image = image});
        throw ShellError(ShellError::unexpectedOutput);
    }
    // The printed list is parsed without knowing the image, so its path is added here; find can
    // then recognise the mount by image as well as by mount point.
    attached->image = image;
    return *attached;
}

std::optional<Mount> HdiutilArchives::mount(const QByteArray& attachPlist, const std::filesystem::path& root)
{
    const std::optional<QVariant> parsed = parsePropertyList(attachPlist);
    if (!parsed || !isDictionary(*parsed))
        return std::nullopt;
    const std::optional<QVariantList> entities
        = dictionaries(parsed->toMap().value(QStringLiteral("system-entities")));
    if (!entities)
        return std::nullopt;
    // Searched across all entities, because the one that carries the mount point may be a slice
    // and not the whole disk. A mount is still returned when no whole disk is listed.
    const std::optional<QString> device = wholeDisk(*entities);
    // The added "/" keeps siblings out: with the root "/private/tmp/a/mnt", a mount at
    // "/private/tmp/a/mnt2/x" fails the prefix test, and so does the root itself.
    const QString prefix = canonical(text(root)) + QLatin1Char('/');
    for (const QVariant& entity : *entities) {
        const QVariant point = entity.toMap().value(QStringLiteral("mount-point"));
        // Mount points elsewhere (under /Volumes, say) are not accepted.
        if (isText(point) && canonical(point.toString()).startsWith(prefix))
            return Mount{.point = point.toString().toStdString(), .device = device, .image = std::nullopt};
    }
    return std::nullopt;
}

// Gives the first entry whose text after "/dev/disk" is digits and nothing else. "/dev/disk4"
// leaves "4" and is taken; "/dev/disk4s1" leaves "4s1" and is skipped.
std::optional<QString> HdiutilArchives::wholeDisk(const QVariantList& entities)
{
    static const QString diskPrefix = QStringLiteral("/dev/disk");
    for (const QVariant& entity : entities) {
        const QVariant entry = entity.toMap().value(QStringLiteral("dev-entry"));
        if (!isText(entry))
            continue;
        const QString device = entry.toString();
        if (!device.startsWith(diskPrefix))
            continue;
        const QStringView number = QStringView(device).mid(diskPrefix.size());
        const bool digitsOnly = std::all_of(number.begin(), number.end(),
            [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
        // The emptiness test is needed because all_of is true for an empty range, which would let
        // a bare "/dev/disk" through.
        if (!number.isEmpty() && digitsOnly)
            return device;
    }
    return std::nullopt;
}

// Works on the text alone, apart from the current folder for relative paths, so a path that no
// longer exists can still be compared. "/var/a/../b/" becomes "/var/b/", then "/private/var/b/",
// then "/private/var/b".
QString HdiutilArchives::canonical(const QString& path)
{
    // The standardisation of a file URL: "." and ".." resolved, relative
    // paths made absolute, a trailing "/" kept for now.
    const std::filesystem::path given = path.toStdString();
    std::error_code error;
    const std::filesystem::path absolute
        = given.is_absolute() ? given : std::filesystem::absolute(given, error);
    QString result = QString::fromStdString(absolute.lexically_normal().native());
    // Matched with the closing "/", so "/various/x" is left alone. This has to come after
    // normalising, which may be what brings "/var/" to the front, and before the trailing "/" is
    // cut, or "/var/" itself would not match.
    for (const char* linked : {"/var/", "/tmp/", "/etc/"}) {
        if (result.startsWith(QLatin1String(linked))) {
            result.prepend(QLatin1String("/private"));
            break;
        }
    }
    // The size test keeps "/" from shrinking to an empty string.
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

// Keeps "the list could not be understood" apart from "the list has no such image", because target
// answers the two differently. An image matches by its file path, or failing that by any of its
// mount points.
SystemArchives::Lookup HdiutilArchives::find(const Mount& mount, const QByteArray& infoPlist)
{
    const Lookup unreadable{.kind = Lookup::unreadable, .device = {}};
    const std::optional<QVariant> parsed = parsePropertyList(infoPlist);
    if (!parsed || !isDictionary(*parsed))
        return unreadable;
    const std::optional<QVariantList> images = dictionaries(parsed->toMap().value(QStringLiteral("images")));
    if (!images)
        return unreadable;

    const std::optional<QString> imagePath
        = mount.image ? std::optional(canonical(text(*mount.image))) : std::nullopt;
    const QString point = canonical(text(mount.point));
    for (const QVariant& image : *images) {
        const QVariantMap fields = image.toMap();
        // A malformed entity list counts as empty here, so one odd image does not stop the search
        // through the others.
        const QVariantList entities
            = dictionaries(fields.value(QStringLiteral("system-entities"))).value_or(QVariantList());
        const QVariant listedPath = fields.value(QStringLiteral("image-path"));
        bool matches = imagePath && isText(listedPath) && canonical(listedPath.toString()) == *imagePath;
        if (!matches) {
            matches = std::any_of(entities.begin(), entities.end(), [&](const QVariant& entity) {
                const QVariant listedPoint = entity.toMap().value(QStringLiteral("mount-point"));
                return isText(listedPoint) && canonical(listedPoint.toString()) == point;
            });
        }
        // A match without a whole disk cannot be detached by device; look on.
        if (matches) {
            if (const std::optional<QString> device = wholeDisk(entities))
                return Lookup{.kind = Lookup::attached, .device = *device};
        }
    }
    return Lookup{.kind = Lookup::notAttached, .device = {}};
}

// Asks hdiutil afresh and does not use mount.device. Only a list that was read and lacks the image
// gives nothing; a tool that throws, exits non-zero or prints something unreadable gives the mount
// point, so that a detach can still be tried.
std::optional<QString> HdiutilArchives::target(const Mount& mount)
{
    const QString point = text(mount.point);
    Shell::Result result;
    try {
        result
            = Shell::run(m_tools.hdiutil, {QStringLiteral("info"), QStringLiteral("-plist")}, limits().info);
    } catch (const std::exception&) {
        return point;
    }
    if (result.status != 0)
        return point;
    const Lookup found = find(mount, result.output);
    switch (found.kind) {
    case Lookup::attached:
        return found.device;
    case Lookup::notAttached:
        return std::nullopt;
    case Lookup::unreadable:
        break;
    }
    return point;
}

// Hands the result back as it is: a non-zero status does not throw here, unlike in attach.
Shell::Result HdiutilArchives::detachTarget(const QString& target, bool force)
{
    const QStringList arguments = force
        ? QStringList{QStringLiteral("detach"), QStringLiteral("-force"), target}
        : QStringList{QStringLiteral("detach"), target};
    return Shell::run(m_tools.hdiutil, arguments, limits().detach);
}

QStringList HdiutilArchives::listZip(const std::filesystem::path& zip)
{
    const Shell::Result result
        = Shell::run(m_tools.zipinfo, {QStringLiteral("-1"), text(zip)}, limits().listZip);
    if (result.status != 0)
        throw ShellError(ShellError::failed, result.status);
    return zipNames(result.output);
}

// ditto extracts (-x) a PKZip archive (-k) into the destination.
void HdiutilArchives::unzip(const std::filesystem::path& zip, const std::filesystem::path& destination)
{
    const QStringList arguments{QStringLiteral("-x"), QStringLiteral("-k"), text(zip), text(destination)};
    const Shell::Result result = runExpansion(m_tools.ditto, arguments, destination);
    if (result.status == 0)
        return;
    // The exit status does not tell a full disk apart, so the tool's error text is searched. The
    // system_error thrown here is what InstallError::isOutOfSpace recognises; a ShellError would
    // reach the user as a download that wouldn't open.
    if (QString::fromUtf8(result.errorOutput).contains(QLatin1String("no space"), Qt::CaseInsensitive))
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
    throw ShellError(ShellError::failed, result.status);
}

} // namespace pallwick
