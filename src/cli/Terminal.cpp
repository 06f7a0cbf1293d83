#include "cli/Terminal.h"

#include <QList>

#include <unistd.h>

namespace pallwick::Terminal {
namespace {

bool isControl(char32_t c, bool keepNewlines)
{
    if (c == u'\n')
        return !keepNewlines;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    // Embeddings and overrides (LRE RLE PDF LRO RLO), isolates (LRI RLI FSI PDI).
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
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
    for (const QChar c : text) {
        // JSON escapes C0 itself; everything else named here is only ever
        // inside a string.
        if (c.unicode() >= 0x20 && isControl(c.unicode(), true))
            result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

void writeRaw(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

void say(const QString& line)
{
    writeRaw(stdout, printable(line, true) + u'\n');
}

void complain(const QString& line)
{
    writeRaw(stderr, printable(line, true) + u'\n');
}

bool isTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

} // namespace pallwick::Terminal
