// Texts from outside (names, summaries, sentences with them) cannot steer
// the terminal.

#include "cli/Terminal.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace pallwick;

struct PrintableCase {
    const char* name;
    QString text;
    QString expected;
};

std::ostream& operator<<(std::ostream& out, const PrintableCase& row)
{
    return out << row.name;
}

class TerminalPrintable : public ::testing::TestWithParam<PrintableCase> { };

TEST_P(TerminalPrintable, ReplacesEveryControl)
{
    EXPECT_EQ(Terminal::printable(GetParam().text), GetParam().expected);
}

const QString replaced(QChar::ReplacementCharacter);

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
        PrintableCase { "emojiStays", QStringLiteral("Tide \U0001F30A"), QStringLiteral("Tide \U0001F30A") }),
    [](const ::testing::TestParamInfo<PrintableCase>& info) { return std::string(info.param.name); });

TEST(Terminal, NewlinesOfOurOwnTextsCanBeKept)
{
    EXPECT_EQ(Terminal::printable(QStringLiteral("Quit?\nIt quits.\x1b"), true),
        QStringLiteral("Quit?\nIt quits.") + replaced);
}

TEST(Terminal, JsonKeepsTheDataButNoRawControls)
{
    const QString name = QStringLiteral("Qu\x1b[2J") + QChar(0x9B) + QChar(0x202E) + QStringLiteral("ill");
    const QByteArray json = QJsonDocument(QJsonObject { { QStringLiteral("name"), name } }).toJson();
    const QString escaped = Terminal::escapedJson(json);
    for (const QChar c : escaped)
        EXPECT_TRUE(c == u'\n'
            || (c.unicode() >= 0x20 && c.unicode() != 0x7F && !(c.unicode() >= 0x80 && c.unicode() <= 0x9F)
                && !(c.unicode() >= 0x202A && c.unicode() <= 0x202E)))
            << "raw control U+" << std::hex << int(c.unicode());
    // Still the same document.
    EXPECT_EQ(
        QJsonDocument::fromJson(escaped.toUtf8()).object().value(QStringLiteral("name")).toString(), name);
}

} // namespace
