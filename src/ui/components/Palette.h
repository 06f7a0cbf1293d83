#pragma once

#include <QColor>
#include <QtGlobal>

namespace pallwick {

// A colour with one value for the light appearance and one for the dark,
// each a 24-bit 0xRRGGBB value, always fully opaque.
struct AppearanceColor {
    quint32 light;
    quint32 dark;

    QColor resolve(bool darkAppearance) const;
};

constexpr AppearanceColor appearanceColor(quint32 light, quint32 dark) { return {light, dark}; }

// The program's colours. Views reach them through the Theme attached type;
// code that draws outside Qt Quick (the tray icon) reads them here.
struct Palette {
    static constexpr AppearanceColor ink = appearanceColor(0x121212, 0xF2F0E8);
    static constexpr AppearanceColor ink2 = appearanceColor(0x4A4A47, 0xB9B6AD);
    static constexpr AppearanceColor ink3 = appearanceColor(0x7A7A75, 0x8A877F);
    static constexpr AppearanceColor line = appearanceColor(0xD3D0C7, 0x2F2E2B);
    static constexpr AppearanceColor surface = appearanceColor(0xECEBE6, 0x151515);
    static constexpr AppearanceColor caution = appearanceColor(0xFFD400, 0xFFD400);
    static constexpr AppearanceColor cautionInk = appearanceColor(0x121212, 0x121212);
    static constexpr AppearanceColor cautionMenubar = appearanceColor(0xD99E00, 0xFFD400);
    static constexpr AppearanceColor onInk = appearanceColor(0xFFFFFF, 0x121212);

    // The same in both appearances, and not one of the 8-bit values above.
    static QColor alarm();

    // This toolkit has no hierarchical fills: the primary text colour at two
    // low opacities stands in, the faintest for card fills.
    static QColor quaternary(bool darkAppearance);
    static QColor quinary(bool darkAppearance);

    // The translucent neutral grey of tape strips.
    static QColor tape();
};

} // namespace pallwick
