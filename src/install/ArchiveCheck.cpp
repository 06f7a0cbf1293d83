#include "install/ArchiveCheck.h"

#include "install/InstallError.h"

#include <QSet>

namespace pallwick::ArchiveCheck {
namespace {

bool isSafe(const QStringList& names)
{
    QSet<QString> allPaths;
    QSet<QString> filePaths;
    for (const QString& original : names) {
        // unzip turns backslashes into separators, so "..\x" lands where "../x" would.
        QString name = original;
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('~')))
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
