#include "cli/Terminal.h"

#include <QList>

#include <unistd.h>

namespace pallwick::Terminal {
namespace {

// What could steer the terminal or disguise a line: C0 and C1 controls, DEL,
// line and paragraph separators, and format characters (bidirectional
// marks, embeddings and isolates, zero-width characters, tags), which draw
// nothing yet reorder, hide or join what is shown.
bool isControl(char32_t c, bool keepNewlines)
{
    if (c == u'\n')
        return !keepNewlines;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    // Tags are format characters even where Unicode leaves them unassigned.
    if (c >= 0xE0000 && c <= 0xE007F)
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString printable(const QString& text, bool keepNewlines)
{
    QString result;
    result.reserve(text.size());
    for (const uint code : text.toUcs4()) {
        const char32_t c = code;
        result
            += isControl(c, keepNewlines) ? QString(QChar::ReplacementCharacter) : QString::fromUcs4(&c, 1);
    }
    return result;
}

QString escapedJson(const QByteArray& json)
{
    QString result;
    const QString text = QString::fromUtf8(json);
    result.reserve(text.size());
    for (const uint code : text.toUcs4()) {
        const char32_t c = code;
        const QString character = QString::fromUcs4(&c, 1);
        // JSON escapes C0 itself; everything else named here is only ever
        // inside a string, where a tag is written as its surrogate pair.
        if (c < 0x20 || !isControl(c, true)) {
            result += character;
            continue;
        }
        for (const QChar unit : character)
            result += QStringLiteral("\\u%1").arg(unit.unicode(), 4, 16, QLatin1Char('0'));
    }
    return result;
}

void writeRaw(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A line of ours may hold a name from the catalog, which must not start a
// line of its own.
void say(const QString& line)
{
    writeRaw(stdout, printable(line) + u'\n');
}

void complain(const QString& line)
{
    writeRaw(stderr, printable(line) + u'\n');
}

bool isTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

} // namespace pallwick::Terminal
