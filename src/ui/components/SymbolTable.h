#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace pallwick {

// The system symbol names the views use, each drawn with a glyph of the
// Material Design Icons font (Debian: fonts-materialdesignicons-webfont).
struct SymbolTable {
    struct Entry {
        const char* name;     // the symbol name the views use
        const char* iconName; // the icon's name in the font's own list
        char32_t codepoint;
    };

    static std::span<const Entry> entries();
    static std::optional<char32_t> codepoint(QStringView name);
    // The glyph drawn for a name that is not in the table: a question mark in
    // a circle, so a forgotten name shows rather than leaving a gap.
    static constexpr char32_t missing = 0xF2D7; // help-circle
};

} // namespace pallwick
