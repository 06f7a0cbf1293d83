/*
 * Serves application icons to QML, choosing the source by the part of the id before the first
 * slash: the icon cache for "catalog", the bundle's own icon file for "installed". Whatever cannot
 * be found or read becomes a null image.
 */
#include "ui/window/AppIconProvider.h"

#include "base/Paths.h"
#include "library/IconCache.h"
#include "workspace/BundleInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>
#include <QUrl>

namespace pallwick {
namespace {

// An icon file is a few hundred kilobytes; a larger one is not worth decoding.
constexpr qint64 iconFileLimit = 8'000'000;

QImage bundleIcon(const QString& bundle)
{
    const std::filesystem::path path = toPath(bundle);
    const std::optional<BundleInfo> info = BundleInfo::read(path);
    const std::optional<std::filesystem::path> file = info ? info->iconFile(path) : std::nullopt;
    if (!file || QFileInfo(toQString(*file)).size() > iconFileLimit)
        return {};
    QImageReader reader(toQString(*file));
    // A multi-size file (ICNS) holds several pictures: take the largest.
    QImage best;
    do {
        const QImage image = reader.read();
        // Widths of 16, 512 and 128 leave the 512 one. A failed read has width 0 and never
        // replaces a picture.
        if (image.width() > best.width())
            best = image;
    } while (reader.jumpToNextImage());
    return best;
}

} // namespace

AppIconProvider::AppIconProvider(IconCache& icons)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_icons(icons)
{
}

QImage AppIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    QImage image;
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QString kind = id.left(slash);
    // The value is percent-encoded: "installed/%2FApps%2FA.app" gives "/Apps/A.app". An id without
    // a slash fails both tests below.
    const QString value = QUrl::fromPercentEncoding(id.mid(slash + 1).toLatin1());
    // The cache is consulted on the main thread only; a catalog request from another thread gets a
    // null image.
    if (slash > 0 && kind == QLatin1String("catalog") && QThread::currentThread() == QCoreApplication::instance()->thread())
        image = m_icons.image(QUrl(value)).value_or(QImage());
    else if (slash > 0 && kind == QLatin1String("installed"))
        image = bundleIcon(value);
    if (!image.isNull() && requestedSize.isValid())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size)
        *size = image.size();
    return image;
}

} // namespace pallwick
