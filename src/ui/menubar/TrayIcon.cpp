/*
 * Draws the tray icon from a glyph of the symbol font and packs it as the protocol's pixel data.
 * pixmaps() takes each offered size through draw(), which paints the image, and pixmap(), which
 * turns it into bytes. darkPanel() supplies the flag by which draw() resolves the colour.
 */
#include "ui/menubar/TrayIcon.h"

#include "ui/components/Appearance.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolTable.h"
#include "ui/components/Typography.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QtEndian>

#include <algorithm>

namespace pallwick::TrayIcon {

QImage draw(Look look, bool darkPanel, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    Typography::loadFonts();
    const char32_t codepoint = SymbolTable::codepoint(u"shippingbox").value_or(SymbolTable::missing);
    QFont font = Typography::symbolFont(1);
    font.setPixelSize(size);
    QPainterPath path;
    // A path instead of drawn text, so that the glyph's own outline can be measured, scaled and
    // centred.
    path.addText(0, 0, font, QString::fromUcs4(&codepoint, 1));
    // Centred, 16 pixels across in a 22-pixel slot: the margin the desktops'
    // own status icons keep, and about what a 14-point symbol takes of a
    // 22-point menu bar.
    const QRectF bounds = path.boundingRect();
    // The longer side sets the scale, which keeps the proportions: it takes 16 of 22 pixels, or 32
    // of 44.
    const qreal scale = size * 16.0 / 22.0 / std::max(bounds.width(), bounds.height());
    path = QTransform::fromScale(scale, scale).map(path);
    // Measured again, since the scaling has moved and resized the outline.
    path.translate(QPointF(size, size) / 2 - path.boundingRect().center());

    const AppearanceColor& colour = look == Look::idle ? Palette::ink : Palette::cautionMenubar;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, colour.resolve(darkPanel));
    return image;
}

IconPixmap pixmap(const QImage& image)
{
    // Undoes the premultiplied alpha that draw() paints with, so the bytes carry the plain colour.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray bytes(qsizetype(argb.width()) * argb.height() * 4, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        // Writes big-endian on every machine: the pixel 0xFF102030 becomes the bytes FF 10 20 30.
        for (int x = 0; x < argb.width(); ++x, out += 4)
            qToBigEndian<quint32>(line[x], out);
    }
    return IconPixmap { argb.width(), argb.height(), bytes };
}

IconPixmapList pixmaps(Look look, bool darkPanel)
{
    IconPixmapList list;
    for (int size : sizes)
        list.append(pixmap(draw(look, darkPanel, size)));
    return list;
}

bool darkPanel(const Appearance& appearance)
{
    const QByteArray desktops = qgetenv("XDG_CURRENT_DESKTOP");
    // The variable can list several names, as in "ubuntu:GNOME", so each part is compared whole.
    for (const QByteArray& desktop : desktops.split(':')) {
        if (desktop == "GNOME")
            return true;
    }
    return appearance.dark();
}

} // namespace pallwick::TrayIcon
