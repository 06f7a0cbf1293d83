/*
 * Unpacks the colour constants into opaque colours for the appearance asked for, and derives the
 * two faint fills from ink by lowering its alpha.
 */
#include "ui/components/Palette.h"

namespace pallwick {

QColor AppearanceColor::resolve(bool darkAppearance) const
{
    // Red is the top byte and blue the lowest: caution, 0xFFD400, gives 1.0, 212 / 255 = 0.83 and
    // 0.0.
    const quint32 value = darkAppearance ? dark : light;
    return QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                            float(value & 0xFF) / 255.0f, 1.0f);
}

QColor Palette::alarm()
{
    return QColor::fromRgbF(0.86f, 0.22f, 0.18f, 1.0f);
}

QColor Palette::quaternary(bool darkAppearance)
{
    QColor color = ink.resolve(darkAppearance);
    color.setAlphaF(darkAppearance ? 0.14f : 0.10f);
    return color;
}

QColor Palette::quinary(bool darkAppearance)
{
    QColor color = ink.resolve(darkAppearance);
    color.setAlphaF(darkAppearance ? 0.06f : 0.05f);
    return color;
}

QColor Palette::tape()
{
    return QColor::fromRgbF(0.56f, 0.56f, 0.58f, 0.38f);
}

} // namespace pallwick
