// pallwick-app-icon OUT.png [SIZE]: draws the launcher's own icon, the
// header badge's yellow square with its box symbol, as a PNG of SIZE pixels
// (512 when not given). The icon kept in src/app/icons is made with it.

#include "ui/components/Palette.h"
#include "ui/components/SymbolTable.h"
#include "ui/components/Typography.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cstdio>
#include <cstdlib>

using namespace pallwick;

namespace {

QImage draw(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The margin and corners that desktop app icons keep, so it sits among them.
    const qreal inset = size * 0.0625;
    const QRectF square(inset, inset, size - 2 * inset, size - 2 * inset);
    QPainterPath badge;
    badge.addRoundedRect(square, square.width() * 0.225, square.width() * 0.225);
    painter.fillPath(badge, Palette::caution.resolve(false));

    const char32_t codepoint = SymbolTable::codepoint(u"shippingbox.fill").value_or(SymbolTable::missing);
    QFont font = Typography::symbolFont(1);
    font.setPixelSize(size);
    QPainterPath symbol;
    symbol.addText(0, 0, font, QString::fromUcs4(&codepoint, 1));
    const QRectF bounds = symbol.boundingRect();
    const qreal scale = square.width() * 0.58 / std::max(bounds.width(), bounds.height());
    symbol = QTransform::fromScale(scale, scale).map(symbol);
    symbol.translate(square.center() - symbol.boundingRect().center());
    painter.fillPath(symbol, Palette::cautionInk.resolve(false));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fputs("usage: pallwick-app-icon OUT.png [SIZE]\n", stderr);
        return 2;
    }
    const int size = argc == 3 ? std::atoi(argv[2]) : 512;
    if (size < 16 || size > 4096) {
        std::fputs("pallwick-app-icon: SIZE is 16 to 4096 pixels\n", stderr);
        return 2;
    }
    if (!Typography::loadFonts()) {
        std::fputs("pallwick-app-icon: the symbol font is missing\n", stderr);
        return 1;
    }
    if (!draw(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "pallwick-app-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
