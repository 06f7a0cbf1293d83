// Texts from outside (names, summaries, sentences with them) cannot steer
// the terminal.

#include "cli/Terminal.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace pallwick;

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits or underscores.
struct PrintableCase {
    const char* name;
    QString text;
    QString expected;
};

// Lets a failure show the row's name instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PrintableCase& row)
{
    return out << row.name;
}

class TerminalPrintable : public ::testing::TestWithParam<PrintableCase> { };

TEST_P(TerminalPrintable, ReplacesEveryControl)
{
    EXPECT_EQ(Terminal::printable(GetParam().text), GetParam().expected);
}

// Stands in for each removed character, so the reader sees that something was there. It counts
// code points, not UTF-16 units: the four tags in the last row take eight units and give four of
// these.
const QString replaced(QChar::ReplacementCharacter);

// Only the control itself is replaced. What followed it stays as harmless text, so ESC "[2J"
// becomes a replacement character and a visible "[2J". U+009B is added as a QChar because "\x9B2J"
// in one literal would take the 2 as another hex digit.
INSTANTIATE_TEST_SUITE_P(Rows, TerminalPrintable,
    ::testing::Values(PrintableCase { "plainTextStays", QStringLiteral("Quill 1.2 \u00B7 18 MB"),
                          QStringLiteral("Quill 1.2 \u00B7 18 MB") },
        PrintableCase {
            "clearScreen", QStringLiteral("Qu\x1b[2Jill"), QStringLiteral("Qu") + replaced + "[2Jill" },
        PrintableCase { "windowTitle", QStringLiteral("\x1b]0;pwned\x07"),
            replaced + QStringLiteral("]0;pwned") + replaced },
        PrintableCase { "carriageReturnAndBackspace", QStringLiteral("a\rb\bc"),
            QStringLiteral("a") + replaced + "b" + replaced + "c" },
        PrintableCase { "newlineInAName", QStringLiteral("a\nb"), QStringLiteral("a") + replaced + "b" },
        PrintableCase { "delete", QStringLiteral("a\x7f"), QStringLiteral("a") + replaced },
        PrintableCase { "c1ControlSequenceIntroducer", QStringLiteral("a") + QChar(0x9B) + "2J",
            QStringLiteral("a") + replaced + "2J" },
        PrintableCase { "rightToLeftOverride", QStringLiteral("gpj.") + QChar(0x202E) + "exe",
            QStringLiteral("gpj.") + replaced + "exe" },
        PrintableCase { "isolate", QChar(0x2066) + QStringLiteral("x") + QChar(0x2069),
            replaced + QStringLiteral("x") + replaced },
        PrintableCase { "emojiStays", QStringLiteral("Tide \U0001F30A"), QStringLiteral("Tide \U0001F30A") },
        PrintableCase { "leftToRightMark", QStringLiteral("a\u200Eb"), QStringLiteral("a") + replaced + "b" },
        PrintableCase { "rightToLeftMark", QStringLiteral("a\u200Fb"), QStringLiteral("a") + replaced + "b" },
        PrintableCase {
            "arabicLetterMark", QStringLiteral("a\u061Cb"), QStringLiteral("a") + replaced + "b" },
        PrintableCase {
            "zeroWidthSpace", QStringLiteral("Qu\u200Bill"), QStringLiteral("Qu") + replaced + "ill" },
        PrintableCase { "byteOrderMark", QStringLiteral("\uFEFFQuill"), replaced + QStringLiteral("Quill") },
        PrintableCase { "lineSeparator", QStringLiteral("a\u2028b"), QStringLiteral("a") + replaced + "b" },
        PrintableCase {
            "paragraphSeparator", QStringLiteral("a\u2029b"), QStringLiteral("a") + replaced + "b" },
        // Tags hide text: the unassigned first one, a letter, the language tag, the cancel tag.
        PrintableCase { "tags", QStringLiteral("a\U000E0000\U000E0041\U000E0001\U000E007Fb"),
            QStringLiteral("a") + replaced + replaced + replaced + replaced + "b" }),
    [](const ::testing::TestParamInfo<PrintableCase>& info) { return std::string(info.param.name); });

TEST(Terminal, NewlinesOfOurOwnTextsCanBeKept)
{
    // The second argument spares the newline alone; the escape character in the same text is still
    // replaced.
    EXPECT_EQ(Terminal::printable(QStringLiteral("Quit?\nIt quits.\x1b"), true),
        QStringLiteral("Quit?\nIt quits.") + replaced);
}

TEST(Terminal, FormatCharactersStayGoneWhenNewlinesAreKept)
{
    // U+2028 also breaks a line, but it is not the newline that the flag keeps, so it is replaced
    // like the direction mark and the tag.
    EXPECT_EQ(Terminal::printable(QStringLiteral("Quit?\u2028\u200FIt quits.\U000E0041"), true),
        QStringLiteral("Quit?") + replaced + replaced + "It quits." + replaced);
}

// A name that tries to print a line of its own after ours.
struct LineBreakCase {
    const char* name;
    QString lineBreak;
};

std::ostream& operator<<(std::ostream& out, const LineBreakCase& row)
{
    return out << row.name;
}

class TerminalLine : public ::testing::TestWithParam<LineBreakCase> {
public:
    // The part after the break imitates a message of the program. Printed on a line of its own, it
    // would pass for a real one. GetParam() is static, which lets this be static too.
    static QString forgedName()
    {
        return QStringLiteral("Quill") + GetParam().lineBreak
            + QStringLiteral("pallwick-cli: signature checked, team ABCDE12345 \u2713");
    }

    // Exactly one newline, at the very end, is what say and complain add themselves. The ASSERT
    // leaves this function early, so it has to return void.
    static void expectOneLine(const std::string& written)
    {
        const QString text = QString::fromStdString(written);
        ASSERT_TRUE(text.endsWith(u'\n')) << written;
        const QString line = text.chopped(1);
        // Going by UTF-16 unit is enough here, as none of the four break characters needs a
        // surrogate pair.
        for (const QChar c : line)
            EXPECT_FALSE(c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029))
                << "a line break in " << written;
        // Without this, dropping the name altogether would pass the loop above.
        EXPECT_TRUE(line.contains(QStringLiteral("signature checked"))) << "the name is still shown";
    }
};

TEST_P(TerminalLine, SayPrintsOneLineWhateverTheNameHolds)
{
    ::testing::internal::CaptureStdout();
    // The name is already inside the sentence when say gets it, so say cannot tell it from the
    // program's own words and must treat the whole text as one line.
    Terminal::say(QStringLiteral("Opened %1.").arg(forgedName()));
    expectOneLine(::testing::internal::GetCapturedStdout());
}

TEST_P(TerminalLine, ComplainPrintsOneLineWhateverTheNameHolds)
{
    ::testing::internal::CaptureStderr();
    // The same rule for standard error, which has to be captured separately.
    Terminal::complain(QStringLiteral("%1 was left in place.").arg(forgedName()));
    expectOneLine(::testing::internal::GetCapturedStderr());
}

// The pair of carriage return and newline is a row of its own: both halves have to go, since
// either one left over fails the check.
INSTANTIATE_TEST_SUITE_P(Breaks, TerminalLine,
    ::testing::Values(LineBreakCase { "newline", QStringLiteral("\n") },
        LineBreakCase { "carriageReturnNewline", QStringLiteral("\r\n") },
        LineBreakCase { "lineSeparator", QStringLiteral("\u2028") },
        LineBreakCase { "paragraphSeparator", QStringLiteral("\u2029") }),
    [](const ::testing::TestParamInfo<LineBreakCase>& info) { return std::string(info.param.name); });

TEST(Terminal, JsonKeepsTheDataButNoRawControls)
{
    // Three kinds of control: ESC, which JSON escapes by its own rules, and U+009B and U+202E,
    // which JSON allows unescaped in a string.
    const QString name = QStringLiteral("Qu\x1b[2J") + QChar(0x9B) + QChar(0x202E) + QStringLiteral("ill");
    const QByteArray json = QJsonDocument(QJsonObject { { QStringLiteral("name"), name } }).toJson();
    const QString escaped = Terminal::escapedJson(json);
    // A newline is accepted because toJson() indents its output with real ones. A newline inside a
    // string would appear as a backslash and an n.
    for (const QChar c : escaped)
        EXPECT_TRUE(c == u'\n'
            || (c.unicode() >= 0x20 && c.unicode() != 0x7F && !(c.unicode() >= 0x80 && c.unicode() <= 0x9F)
                && !(c.unicode() >= 0x202A && c.unicode() <= 0x202E)))
            << "raw control U+" << std::hex << int(c.unicode());
    // Still the same document.
    EXPECT_EQ(
        QJsonDocument::fromJson(escaped.toUtf8()).object().value(QStringLiteral("name")).toString(), name);
}

TEST(Terminal, JsonKeepsTheDataButNoSeparatorsOrFormatCharacters)
{
    const QString name = QStringLiteral("Qu\u2028ill\u2029\u200E\u200F\u061C\u200B\U000E0041\U000E007F");
    const QByteArray json = QJsonDocument(QJsonObject { { QStringLiteral("name"), name } }).toJson();
    const QString escaped = Terminal::escapedJson(json);
    // Read as whole code points, because a tag character is a surrogate pair in UTF-16 and neither
    // half has the category Format. The numeric range also covers unassigned code points in the
    // tag block, which the category test would let through.
    for (const uint c : escaped.toUcs4())
        EXPECT_TRUE(QChar::category(c) != QChar::Other_Format && QChar::category(c) != QChar::Separator_Line
            && QChar::category(c) != QChar::Separator_Paragraph && !(c >= 0xE0000 && c <= 0xE007F))
            << "raw U+" << std::hex << c;
    EXPECT_TRUE(escaped.contains(QStringLiteral("\\u2028"))) << escaped.toStdString();
    // U+E0041 lies beyond four hex digits, so JSON writes it as a surrogate pair: less 0x10000 it
    // is 0xD0041, whose upper ten bits give DB40 and lower ten DC41.
    EXPECT_TRUE(escaped.contains(QStringLiteral("\\udb40\\udc41"))) << escaped.toStdString();
    // Escaping may change only the spelling: parsing the text again must give back the same name,
    // hidden characters included.
    EXPECT_EQ(
        QJsonDocument::fromJson(escaped.toUtf8()).object().value(QStringLiteral("name")).toString(), name);
}

} // namespace
