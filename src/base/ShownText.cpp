/*
 * Prepares outside text for display: one function strips direction controls, the other picks the
 * few characters of a name that stand on an icon tile. Neither keeps any state.
 */
#include "base/ShownText.h"

#include <QList>

#include <algorithm>

namespace pallwick::ShownText {
namespace {

bool isBidiControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F
        || c == 0x061C;
}

bool isMark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

bool isVisible(char32_t c)
{
    return QChar::isPrint(c) && !QChar::isSpace(c) && !isMark(c) && QChar::category(c) != QChar::Other_Format;
}

} // namespace

QString withoutBidiControls(const QString& text)
{
    // Every control named is in the Basic Multilingual Plane: the halves of a
    // surrogate pair are never one of them and pass through together.
    const auto controls = [](QChar c) { return isBidiControl(c.unicode()); };
    // Text without such a control is returned as it came; only the other case pays for an edited
    // copy.
    if (std::none_of(text.begin(), text.end(), controls))
        return text;
    QString result = text;
    result.removeIf(controls);
    return result;
}

QString initial(const QString& name)
{
    // Whole code points, so a letter outside the Basic Multilingual Plane is not cut into
    // surrogate halves.
    const QList<uint> codes = name.toUcs4();
    qsizetype first = -1;
    for (qsizetype at = 0; at < codes.size() && first < 0; ++at) {
        if (QChar::isLetter(codes[at]))
            first = at;
    }
    // Runs only when no letter was found: "42b" gives "b" above, "42" gives "4" here.
    for (qsizetype at = 0; at < codes.size() && first < 0; ++at) {
        if (isVisible(codes[at]))
            first = at;
    }
    if (first < 0)
        return {};
    qsizetype end = first + 1;
    // An "e" followed by U+0301 keeps its accent.
    while (end < codes.size() && isMark(codes[end]))
        ++end;
    QString letter;
    for (qsizetype at = first; at < end; ++at) {
        const char32_t code = codes[at];
        letter += QString::fromUcs4(&code, 1);
    }
    return letter;
}

} // namespace pallwick::ShownText
