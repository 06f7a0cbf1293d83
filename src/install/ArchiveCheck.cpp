#include "install/ArchiveCheck.h"

#include "install/InstallError.h"

#include <QSet>

#include <algorithm>

namespace pallwick::ArchiveCheck {
namespace {

// Tools drop or rewrite control characters in names (unzip drops them, so
// ".\x01./" becomes "../"): a name holding one is never what lands on disk.
bool hasControlCharacter(const QString& name)
{
    return std::any_of(
        name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// zipinfo prints a control character as a caret and a letter (0x01 as
// "^A"), so a listed name may hide one: this is the name with every such
// pair dropped, as unzip would write it.
QString withoutCaretEscapes(const QString& listed)
{
    QString name;
    for (qsizetype at = 0; at < listed.size(); ++at) {
        const char16_t next = at + 1 < listed.size() ? listed[at + 1].unicode() : 0;
        if (listed[at] == QLatin1Char('^') && next >= u'@' && next <= u'_') {
            ++at;
            continue;
        }
        name.append(listed[at]);
    }
    return name;
}

bool leadsOutside(const QString& name)
{
    return name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('~'))
        || name.split(QLatin1Char('/'), Qt::SkipEmptyParts).contains(QStringLiteral(".."));
}

bool isSafe(const QStringList& names)
{
    QSet<QString> allPaths;
    QSet<QString> filePaths;
    for (const QString& original : names) {
        // unzip turns backslashes into separators, so "..\x" lands where "../x" would.
        QString name = original;
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('~'))
            || hasControlCharacter(name))
            return false;
        if (leadsOutside(withoutCaretEscapes(original).replace(QLatin1Char('\\'), QLatin1Char('/'))))
            return false;
        const QStringList components = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (components.isEmpty() || components.contains(QStringLiteral("..")))
            return false;
        const QString path = components.join(QLatin1Char('/'));
        if (allPaths.contains(path))
            return false;
        allPaths.insert(path);
        if (!name.endsWith(QLatin1Char('/')))
            filePaths.insert(path);
    }
    // Nothing may lie below a file entry: a symbolic link is stored as a
    // file, and writing through it would land outside the destination.
    for (const QString& path : std::as_const(allPaths)) {
        for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash >= 0;
             slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
            if (filePaths.contains(path.left(slash)))
                return false;
        }
    }
    return true;
}

} // namespace

void check(const QStringList& names)
{
    if (!isSafe(names))
        throw InstallError(InstallError::unsafeContents);
}

} // namespace pallwick::ArchiveCheck
