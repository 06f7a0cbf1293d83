/*
 * Turns text and program paths into the values of a desktop entry, and such a file back into keys
 * and values. Escaping has two layers: execArgument quotes one argument and passes it through
 * escaped, while read undoes only the outer layer through unescaped. A caller builds the whole
 * entry as one string and hands it to write, which puts it in place only after all bytes were
 * accepted.
 */
#include "workspace/DesktopEntry.h"

#include "base/Files.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <string>
#include <string_view>

namespace pallwick::desktopEntry {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view entryGroup = "[Desktop Entry]";
constexpr std::size_t entryLimit = 1024 * 1024;

bool isControl(char32_t c)
{
    return c < 0x20 || c == 0x7f;
}

QString fromPath(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

} // namespace

QString escaped(const QString& value)
{
    QString result;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            result += QLatin1String("\\\\");
        else
            result += c;
    }
    // Reading drops the spaces at the front of a value, so the first one must be written as "\s".
    // Any further space no longer leads and can stay.
    if (result.startsWith(QLatin1Char(' ')))
        result.replace(0, 1, QLatin1String("\\s"));
    return result;
}

QString unescaped(std::string_view value)
{
    std::string result;
    for (std::size_t index = 0; index < value.size(); ++index) {
        const char c = value[index];
        // A backslash at the very end has nothing to escape and is kept. Working on bytes before
        // decoding is sound because UTF-8 never uses the backslash byte inside a longer sequence.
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
        // An unknown escape keeps both of its characters, so "\;" stays "\;".
        default:
            result += '\\';
            result += value[index];
            break;
        }
    }
    return QString::fromUtf8(result.data(), qsizetype(result.size()));
}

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
    // The string escapes go on last, since a reader undoes them first. The argument a$b is quoted
    // to "a\$b" and stands in the file as "a\\$b"; one backslash ends up as four.
    return escaped(quoted);
}

std::optional<QString> text(const fs::path& path)
{
    const QByteArray bytes = QByteArray::fromStdString(path.native());
    const QString text = QString::fromUtf8(bytes);
    // Bytes that are not UTF-8 decode to replacement characters, which encode differently, so the
    // round trip exposes them.
    if (text.toUtf8() != bytes)
        return std::nullopt;
    for (const char32_t c : text.toUcs4()) {
        if (isControl(c))
            return std::nullopt;
    }
    return text;
}

std::optional<QHash<QString, QString>> read(const fs::path& file)
{
    std::string text;
    try {
        text = readWholeFile(file, entryLimit);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    bool inGroup = false;
    QHash<QString, QString> values;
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
            // Another group's header switches this off again, which keeps its keys from
            // overwriting those already collected.
            inGroup = line == entryGroup;
            continue;
        }
        // The first "=" splits the line, so "Exec=a=b" has the value "a=b".
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ')
            key.remove_suffix(1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        values.insert(QString::fromUtf8(key.data(), qsizetype(key.size())), unescaped(value));
    }
    return values;
}

std::optional<bool> boolean(const QString& value)
{
    const QString word = value.trimmed();
    if (word == QLatin1String("true"))
        return true;
    if (word == QLatin1String("false"))
        return false;
    return std::nullopt;
}

bool write(const fs::path& file, const QString& entry)
{
    if (!QDir().mkpath(fromPath(file.parent_path())))
        return false;
    QSaveFile saved(fromPath(file));
    if (!saved.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = entry.toUtf8();
    if (saved.write(bytes) != bytes.size()) {
        saved.cancelWriting();
        return false;
    }
    return saved.commit();
}

} // namespace pallwick::desktopEntry
