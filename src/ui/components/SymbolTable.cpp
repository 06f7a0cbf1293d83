/*
 * Translates the symbol names used by the views into codepoints of the icon font. One constant
 * table serves both the listing and the lookup, so a symbol added there is at once known to both.
 */
#include "ui/components/SymbolTable.h"

#include <array>

namespace pallwick {

namespace {

// Codepoints as the font's SCSS variables list them (version 1.6.50).
constexpr std::array table{
    SymbolTable::Entry{"arrow.down.circle", "arrow-down-bold-circle-outline", 0xF048},
    SymbolTable::Entry{"arrow.down.circle.fill", "arrow-down-bold-circle", 0xF047},
    SymbolTable::Entry{"arrow.up.forward", "arrow-top-right", 0xF05C},
    SymbolTable::Entry{"arrow.up.forward.app", "open-in-new", 0xF3CC},
    SymbolTable::Entry{"checkmark.circle.fill", "check-circle", 0xF5E0},
    SymbolTable::Entry{"chevron.down", "chevron-down", 0xF140},
    SymbolTable::Entry{"chevron.up", "chevron-up", 0xF143},
    SymbolTable::Entry{"clock", "clock", 0xF150},
    SymbolTable::Entry{"desktopcomputer", "desktop-mac", 0xF1C4},
    SymbolTable::Entry{"ellipsis.circle", "dots-horizontal", 0xF1D8},
    SymbolTable::Entry{"exclamationmark.triangle.fill", "alert", 0xF026},
    SymbolTable::Entry{"shippingbox", "package-variant", 0xF3D6},
    SymbolTable::Entry{"shippingbox.fill", "package-variant-closed", 0xF3D7},
    SymbolTable::Entry{"square.grid.2x2.fill", "view-grid", 0xF570},
    SymbolTable::Entry{"tag.fill", "tag", 0xF4F9},
    SymbolTable::Entry{"wifi.slash", "wifi-off", 0xF5AA},
    SymbolTable::Entry{"xmark", "close", 0xF156},
};

} // namespace

// The span refers to the static table without copying it, so it stays valid for as long as the
// program runs.
std::span<const SymbolTable::Entry> SymbolTable::entries()
{
    return table;
}

std::optional<char32_t> SymbolTable::codepoint(QStringView name)
{
    // A linear search for the whole name, case included: "clock" gives 0xF150, while "Clock" gives
    // nothing. If a name were listed twice, the earlier entry would win.
    for (const Entry& entry : table) {
        if (name == QLatin1String(entry.name))
            return entry.codepoint;
    }
    return std::nullopt;
}

} // namespace pallwick
