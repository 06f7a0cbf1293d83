// The pseudo-translation that the build makes from the translation template:
// picked for its locale the way any language is, it replaces every text of
// the template with a longer one that keeps the text's placeholders.

#include "base/Translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The user asks for the pseudo-translation's locale before the program starts.
class PseudoLocale : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("LANGUAGE", "en_XA");
        m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
        pallwick::Translations::install({ QStringLiteral(PALLWICK_TRANSLATIONS_DIR) });
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "pseudo-test";
    char* m_argv[2] = { m_name, nullptr };
    std::unique_ptr<QCoreApplication> m_app;
};

::testing::Environment* const pseudoLocale = ::testing::AddGlobalTestEnvironment(new PseudoLocale);

struct Message {
    QByteArray context;
    QByteArray source;
    QByteArray comment;
    bool numerus = false;
};

std::vector<Message> templateMessages()
{
    std::vector<Message> messages;
    QFile file(QStringLiteral(PALLWICK_TRANSLATION_TEMPLATE));
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader in(&file);
    QByteArray context;
    while (!in.atEnd()) {
        in.readNext();
        if (!in.isStartElement())
            continue;
        if (in.name() == QLatin1String("name")) {
            context = in.readElementText().toUtf8();
        } else if (in.name() == QLatin1String("message")) {
            Message message { context, {}, {},
                in.attributes().value(QLatin1String("numerus")) == QLatin1String("yes") };
            while (in.readNextStartElement()) {
                if (in.name() == QLatin1String("source"))
                    message.source = in.readElementText().toUtf8();
                else if (in.name() == QLatin1String("comment"))
                    message.comment = in.readElementText().toUtf8();
                else
                    in.skipCurrentElement();
            }
            messages.push_back(message);
        }
    }
    return messages;
}

// The placeholders a text holds, in order.
QStringList placeholders(const QString& text)
{
    QStringList found;
    static const QRegularExpression pattern(QStringLiteral(R"(%L?(\d{1,2}|n))"));
    for (auto match = pattern.globalMatch(text); match.hasNext();)
        found << match.next().captured();
    return found;
}

// What a text shows besides its placeholders.
qsizetype shownLength(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(%L?(\d{1,2}|n))"));
    return QString(text).remove(pattern).trimmed().size();
}

QString translated(const Message& message, int count)
{
    return QCoreApplication::translate(message.context.constData(), message.source.constData(),
        message.comment.isEmpty() ? nullptr : message.comment.constData(), message.numerus ? count : -1);
}

TEST(PseudoTranslation, IsPickedForItsLocaleLikeAnyLanguage)
{
    EXPECT_EQ(QCoreApplication::translate("AboutView", "Check for Updates"),
        QString::fromUtf8("[Çĥéçķ föŕ Ûþďáţéš öñé ţŵö]"));
    // What is not in the template stays as written.
    EXPECT_EQ(QCoreApplication::translate("AboutView", "Not a text of the program"),
        QStringLiteral("Not a text of the program"));
}

TEST(PseudoTranslation, ReplacesEveryTextOfTheTemplateWithALongerOneKeepingItsPlaceholders)
{
    const std::vector<Message> messages = templateMessages();
    ASSERT_GT(messages.size(), 100U);
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]"));
    for (const Message& message : messages) {
        const QString source = QString::fromUtf8(message.source);
        for (const int count : { 1, 3 }) {
            SCOPED_TRACE(message.context.toStdString() + ": " + message.source.toStdString() + " with "
                + std::to_string(count));
            // Texts with a count come back with the count in them, as English does.
            const QString english = message.numerus ? QString(source).replace(QStringLiteral("%n"),
                                                          QString::number(count))
                                                    : source;
            const QString shown = translated(message, count);
            if (!source.contains(letters)) {
                EXPECT_EQ(shown, english);
                continue;
            }
            EXPECT_NE(shown, english);
            EXPECT_GE(shownLength(shown), shownLength(english) * 1.4);
            EXPECT_EQ(placeholders(shown), placeholders(english));
            // Spaces around a text are part of how it is put together.
            EXPECT_EQ(shown.front().isSpace(), english.front().isSpace());
            EXPECT_EQ(shown.back().isSpace(), english.back().isSpace());
        }
    }
}

} // namespace
