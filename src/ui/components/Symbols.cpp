/*
 * Answers QML's questions about symbol names by looking them up in SymbolTable, which stays the
 * only source of names and code points.
 */
#include "ui/components/Symbols.h"

#include "base/Logging.h"
#include "ui/components/SymbolTable.h"

#include <QDebug>
#include <QSet>

namespace pallwick {

bool Symbols::has(const QString& name) const
{
    return SymbolTable::codepoint(name).has_value();
}

QString Symbols::glyph(const QString& name) const
{
    // No name is no symbol: a look whose symbol is optional draws nothing.
    if (name.isEmpty())
        return {};
    const auto found = SymbolTable::codepoint(name);
    if (!found) {
        // Shared by the whole process, so an unknown name is logged once however often it is asked
        // for.
        static QSet<QString> reported;
        if (!reported.contains(name)) {
            reported.insert(name);
            qCWarning(uiLog).noquote() << "No symbol named" << name << "in the symbol table";
        }
    }
    const char32_t codepoint = found.value_or(SymbolTable::missing);
    // Code points above 0xFFFF come out as two UTF-16 units.
    return QString::fromUcs4(&codepoint, 1);
}

QStringList Symbols::names() const
{
    QStringList list;
    for (const auto& entry : SymbolTable::entries())
        list << QString::fromLatin1(entry.name);
    return list;
}

} // namespace pallwick
