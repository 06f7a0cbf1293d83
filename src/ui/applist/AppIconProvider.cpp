#include "ui/applist/AppIconProvider.h"

#include "base/Files.h"
#include "base/Paths.h"
#include "library/IconCache.h"
#include "workspace/BundleInfo.h"
#include "workspace/IconDecoding.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>

#include <system_error>

namespace pallwick {
namespace {

// An icon file is a few hundred kilobytes; a larger one is not worth decoding.
constexpr std::size_t iconFileLimit = 8'000'000;

// The views ask for twice their icon's size; nothing is drawn larger than the
// display ceiling, whatever is asked.
QSize shownSize(const QSize& requested)
{
    const QSize display(iconDecoding::displaySide, iconDecoding::displaySide);
    return requested.isEmpty() ? display : requested.boundedTo(display);
}

QImage bundleIcon(const QString& bundle, const QSize& shown)
{
    const std::filesystem::path path = toPath(bundle);
    const std::optional<BundleInfo> info = BundleInfo::read(path);
    const std::optional<std::filesystem::path> file = info ? info->iconFile(path) : std::nullopt;
    if (!file)
        return {};
    // A pipe or device put in the file's place is never waited on.
    QByteArray bytes;
    try {
        bytes = QByteArray::fromStdString(readWholeFile(*file, iconFileLimit));
    } catch (const std::system_error&) {
        return {};
    }
    return iconDecoding::decode(bytes, iconDecoding::Origin::bundle, shown);
}

} // namespace

AppIconProvider::AppIconProvider(IconCache& icons)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_icons(icons)
{
}

QImage AppIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QSize shown = shownSize(requestedSize);
    QImage image;
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QString kind = id.left(slash);
    const QString value = QUrl::fromPercentEncoding(id.mid(slash + 1).toLatin1());
    if (slash > 0 && kind == QLatin1String("catalog")
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        image = m_icons.image(QUrl(value)).value_or(QImage());
    else if (slash > 0 && kind == QLatin1String("installed"))
        image = bundleIcon(value, shown);
    if (!image.isNull() && requestedSize.isValid())
        image = image.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size)
        *size = image.size();
    return image;
}

} // namespace pallwick
