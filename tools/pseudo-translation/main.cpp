// pallwick-pseudo-translation TEMPLATE.ts OUT.ts: makes the pseudo-translation
// from the translation template. Every text comes back at least 40% longer,
// its letters accented and the whole in brackets, so that a view that cuts,
// overlaps or never translates a text shows it at a glance: "Check for
// Updates" reads "[Çĥéçķ föŕ Ûþďáţéš öñé ţŵö]". Placeholders (%1, %L2, %n),
// markup and leading or trailing spaces are kept as they are; a text with no
// letters stays unchanged.
// The build makes it afresh from the template and compiles it for the
// locale kept for it (see base/Translations.h).

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <cstdio>

namespace {

// Accented letters a font for Latin-script languages has: Latin-1 and
// Latin Extended-A only, so no text falls back to another font.
const QHash<QChar, QChar>& accents()
{
    static const QHash<QChar, QChar> table = [] {
        const QString plain = QStringLiteral("acdeghijklnoprstuwyzACDEGHIJKLNOPRSTUWYZ");
        const QString marked = QString::fromUtf8("áçďéĝĥîĵķļñöþŕšţûŵýžÁÇĎÉĜĤÎĴĶĻÑÖÞŔŠŢÛŴÝŽ");
        QHash<QChar, QChar> made;
        for (qsizetype i = 0; i < plain.size(); ++i)
            made.insert(plain.at(i), marked.at(i));
        return made;
    }();
    return table;
}

// Words that pad a text, as a longer language would make it.
const QStringList& padding()
{
    static const QStringList words
        = QString::fromUtf8("öñé ţŵö ţĥŕéé föûŕ fîvé šîx šévéñ éîĝĥţ ñîñé ţéñ éļévéñ ţŵéļvé ţĥîŕţééñ föûŕţééñ")
              .split(QLatin1Char(' '));
    return words;
}

// What is carried over untouched: placeholders, markup, entities.
const QRegularExpression& kept()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(%L?(\d{1,2}|n)|<[A-Za-z/][^>]*>|&[A-Za-z]+;|&#\d+;)"));
    return pattern;
}

QString pseudo(const QString& source)
{
    const QString trimmed = source.trimmed();
    if (!trimmed.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
        return source;
    const qsizetype lead = source.indexOf(trimmed);
    const QString before = source.left(lead);
    const QString after = source.mid(lead + trimmed.size());

    QString core;
    qsizetype shown = 0;
    qsizetype at = 0;
    auto accent = [&](QStringView part) {
        for (const QChar c : part)
            core += accents().value(c, c);
        shown += part.size();
    };
    for (auto match = kept().globalMatch(trimmed); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        accent(QStringView(trimmed).mid(at, found.capturedStart() - at));
        core += found.captured();
        at = found.capturedEnd();
    }
    accent(QStringView(trimmed).mid(at));

    // At least 40% more than the shown characters, the brackets counted in,
    // in whole words of padding.
    const qsizetype more = static_cast<qsizetype>(std::ceil(shown * 0.4)) - 2;
    QString text = QLatin1Char('[') + core;
    const QStringList& words = padding();
    for (qsizetype added = 0, word = 0; added < more; ++word) {
        const QString& next = words.at(word % words.size());
        text += QLatin1Char(' ') + next;
        added += 1 + next.size();
    }
    return before + text + QLatin1Char(']') + after;
}

// One message: its source and disambiguation, and the pseudo-translation
// of its source, once per plural form for texts with a count.
void message(QXmlStreamReader& in, QXmlStreamWriter& out)
{
    const bool numerus = in.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
    QString source;
    QString comment;
    while (in.readNextStartElement()) {
        if (in.name() == QLatin1String("source"))
            source = in.readElementText();
        else if (in.name() == QLatin1String("comment"))
            comment = in.readElementText();
        else
            in.skipCurrentElement();
    }
    out.writeStartElement(QStringLiteral("message"));
    if (numerus)
        out.writeAttribute(QStringLiteral("numerus"), QStringLiteral("yes"));
    out.writeTextElement(QStringLiteral("source"), source);
    if (!comment.isEmpty())
        out.writeTextElement(QStringLiteral("comment"), comment);
    if (numerus) {
        // English plural rules: one form for one, one for any other count.
        out.writeStartElement(QStringLiteral("translation"));
        for (int form = 0; form < 2; ++form)
            out.writeTextElement(QStringLiteral("numerusform"), pseudo(source));
        out.writeEndElement();
    } else {
        out.writeTextElement(QStringLiteral("translation"), pseudo(source));
    }
    out.writeEndElement();
}

// The number of messages written; 0 when the template cannot be read.
int translate(QXmlStreamReader& in, QXmlStreamWriter& out)
{
    if (!in.readNextStartElement() || in.name() != QLatin1String("TS"))
        return 0;
    out.setAutoFormatting(true);
    out.writeStartDocument();
    out.writeDTD(QStringLiteral("<!DOCTYPE TS>"));
    out.writeStartElement(QStringLiteral("TS"));
    out.writeAttribute(QStringLiteral("version"), QStringLiteral("2.1"));
    out.writeAttribute(QStringLiteral("language"), QStringLiteral("en_XA"));
    out.writeAttribute(QStringLiteral("sourcelanguage"), QStringLiteral("en"));
    int messages = 0;
    while (in.readNextStartElement()) {
        if (in.name() != QLatin1String("context")) {
            in.skipCurrentElement();
            continue;
        }
        out.writeStartElement(QStringLiteral("context"));
        while (in.readNextStartElement()) {
            if (in.name() == QLatin1String("name")) {
                out.writeTextElement(QStringLiteral("name"), in.readElementText());
            } else if (in.name() == QLatin1String("message")) {
                message(in, out);
                ++messages;
            } else {
                in.skipCurrentElement();
            }
        }
        out.writeEndElement();
    }
    out.writeEndDocument();
    return in.hasError() ? 0 : messages;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: pallwick-pseudo-translation TEMPLATE.ts OUT.ts\n");
        return 2;
    }
    QFile template_(QString::fromLocal8Bit(argv[1]));
    if (!template_.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QSaveFile made(QString::fromLocal8Bit(argv[2]));
    if (!made.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    QXmlStreamReader in(&template_);
    QXmlStreamWriter out(&made);
    if (translate(in, out) == 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1],
            in.hasError() ? qPrintable(in.errorString()) : "no texts in the template");
        return 1;
    }
    return made.commit() ? 0 : 1;
}
