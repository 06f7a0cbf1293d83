#include "workspace/ApplicationRegistry.h"

#include "base/Files.h"
#include "workspace/BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <string_view>

namespace pallwick {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view entryGroup = "[Desktop Entry]";
constexpr std::string_view bundleKey = "X-Pallwick-Bundle";
constexpr std::string_view identifierKey = "X-Pallwick-BundleIdentifier";
constexpr std::size_t entryLimit = 1024 * 1024;
constexpr qsizetype identifierLimit = 200;

bool isControl(char32_t c)
{
    return c < 0x20 || c == 0x7f;
}

// The string escapes of desktop entries.
QString escaped(const QString& value)
{
    QString result;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            result += QLatin1String("\\\\");
        else
            result += c;
    }
    if (result.startsWith(QLatin1Char(' ')))
        result.replace(0, 1, QLatin1String("\\s"));
    return result;
}

QString unescaped(std::string_view value)
{
    std::string result;
    for (std::size_t index = 0; index < value.size(); ++index) {
        const char c = value[index];
        if (c != '\\' || index + 1 == value.size()) {
            result += c;
            continue;
        }
        switch (value[++index]) {
        case 's':
            result += ' ';
            break;
        case 'n':
            result += '\n';
            break;
        case 't':
            result += '\t';
            break;
        case 'r':
            result += '\r';
            break;
        case '\\':
            result += '\\';
            break;
        default:
            result += '\\';
            result += value[index];
            break;
        }
    }
    return QString::fromUtf8(result.data(), qsizetype(result.size()));
}

// One argument of Exec: quoted, with the characters the quoting reserves and
// the field-code sign escaped. The string escapes come on top.
QString execArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return escaped(quoted);
}

// The path as text when it can stand in an entry unchanged: UTF-8, no
// control characters.
std::optional<QString> entryText(const fs::path& path)
{
    const QByteArray bytes = QByteArray::fromStdString(path.native());
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return std::nullopt;
    for (const char32_t c : text.toUcs4()) {
        if (isControl(c))
            return std::nullopt;
    }
    return text;
}

QString displayName(const fs::path& bundle, const BundleInfo& info)
{
    QString name = info.text("CFBundleDisplayName").value_or(QString()).trimmed();
    if (name.isEmpty())
        name = info.text("CFBundleName").value_or(QString()).trimmed();
    if (name.isEmpty()) {
        name = QFile::decodeName(QByteArray::fromStdString(bundle.filename().native()));
        name.chop(4); // ".app"
    }
    QString clean;
    for (const QChar c : name)
        clean += isControl(c.unicode()) ? QLatin1Char(' ') : c;
    return clean;
}

// The bundle and the identifier named in the [Desktop Entry] group.
std::optional<std::pair<QString, QString>> readEntry(const fs::path& file)
{
    const std::string text = readWholeFile(file, entryLimit);
    bool inGroup = false;
    std::optional<QString> bundle;
    std::optional<QString> identifier;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line == entryGroup;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ')
            key.remove_suffix(1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        if (key == bundleKey)
            bundle = unescaped(value);
        else if (key == identifierKey)
            identifier = unescaped(value);
    }
    if (!bundle || !identifier)
        return std::nullopt;
    return std::pair { *bundle, *identifier };
}

} // namespace

ApplicationRegistry::ApplicationRegistry(fs::path folder)
    : m_folder(std::move(folder))
{
}

ApplicationRegistry ApplicationRegistry::forThisUser()
{
    return ApplicationRegistry(
        QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation).toStdString());
}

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

bool ApplicationRegistry::registerApplication(const fs::path& bundle) const noexcept
{
    try {
        if (!bundle.is_absolute())
            return false;
        const std::optional<QString> bundleText = entryText(bundle);
        const std::optional<BundleInfo> info = BundleInfo::read(bundle);
        if (!bundleText || !info)
            return false;
        const QString identifier = info->text("CFBundleIdentifier").value_or(QString());
        const std::optional<std::string> name = entryName(identifier);
        if (!name)
            return false;
        const fs::path executable = info->executable(bundle);
        const std::optional<QString> executableText = entryText(executable);
        const std::optional<QString> workingText = entryText(executable.parent_path());
        if (!executableText || !workingText)
            return false;

        QString entry;
        entry += QLatin1String(entryGroup) + QLatin1Char('\n');
        entry += QStringLiteral("Type=Application\n");
        entry += QStringLiteral("Version=1.5\n");
        entry += QStringLiteral("Name=") + escaped(displayName(bundle, *info)) + QLatin1Char('\n');
        entry += QStringLiteral("Exec=") + execArgument(*executableText) + QLatin1Char('\n');
        entry += QStringLiteral("TryExec=") + escaped(*executableText) + QLatin1Char('\n');
        entry += QStringLiteral("Path=") + escaped(*workingText) + QLatin1Char('\n');
        entry += QLatin1String(bundleKey) + QLatin1Char('=') + escaped(*bundleText) + QLatin1Char('\n');
        entry += QLatin1String(identifierKey) + QLatin1Char('=') + escaped(identifier) + QLatin1Char('\n');

        const QString folder = QFile::decodeName(QByteArray::fromStdString(m_folder.native()));
        if (!QDir().mkpath(folder))
            return false;
        QSaveFile file(QFile::decodeName(QByteArray::fromStdString((m_folder / *name).native())));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray bytes = entry.toUtf8();
        if (file.write(bytes) != bytes.size()) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    } catch (...) {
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

bool registerApplication(const fs::path& bundle) noexcept
{
    try {
        return ApplicationRegistry::forThisUser().registerApplication(bundle);
    } catch (...) {
        return false;
    }
}

} // namespace pallwick
