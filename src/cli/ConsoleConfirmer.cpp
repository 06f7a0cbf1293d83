/*
 * Answers the model's questions one after another, by a fixed mode or from a line typed on
 * standard input. confirm() queues a question and next() works through the queue. When asking,
 * next() parks the callback in m_asking and returns; readable(), run by the event loop through the
 * notifier, completes it and calls next() again.
 */
#include "cli/ConsoleConfirmer.h"

#include "cli/Terminal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cerrno>

namespace pallwick {
namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("ConsoleConfirmer", text);
}

} // namespace

ConsoleConfirmer::ConsoleConfirmer(Mode mode, std::function<void()> beforeAsking)
    : m_mode(mode)
    , m_beforeAsking(std::move(beforeAsking))
{
}

ConsoleConfirmer::~ConsoleConfirmer() = default;

void ConsoleConfirmer::confirm(const Question& question, Answer answer)
{
    m_waiting.push_back({ question, std::move(answer) });
    if (!m_asking)
        next();
}

void ConsoleConfirmer::next()
{
    while (!m_waiting.empty() && !m_asking) {
        auto [question, answer] = std::move(m_waiting.front());
        // Taken off the queue before its answer runs, since that callback may call confirm() and
        // so enter next() again.
        m_waiting.pop_front();
        if (m_beforeAsking)
            m_beforeAsking();
        Terminal::complain(question.title());
        Terminal::complain(question.message());
        switch (m_mode) {
        case Mode::yes:
            Terminal::complain(translated(QT_TRANSLATE_NOOP("ConsoleConfirmer", "Yes (--yes).")));
            answer(true);
            break;
        case Mode::no:
            Terminal::complain(translated(QT_TRANSLATE_NOOP(
                "ConsoleConfirmer", "No: there is no terminal to ask on (--yes answers yes).")));
            answer(false);
            break;
        case Mode::ask:
            Terminal::writeRaw(stderr, translated(QT_TRANSLATE_NOOP("ConsoleConfirmer", "[y/N] ")));
            m_asking = std::move(answer);
            m_line.clear();
            if (!m_notifier) {
                m_notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
                QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readable(); });
            }
            m_notifier->setEnabled(true);
            break;
        }
    }
}

void ConsoleConfirmer::readable()
{
    char buffer[256];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count > 0)
        m_line.append(buffer, qsizetype(count));
    // End of input and real read errors finish the question as well. With no newline left(-1)
    // keeps the whole text, so "y" before the end still means yes, and nothing at all means no.
    const bool ended = count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR);
    if (!ended && !m_line.contains('\n'))
        return;
    m_notifier->setEnabled(false);
    const QString reply = QString::fromUtf8(m_line.left(m_line.indexOf('\n'))).trimmed().toLower();
    Answer answer = std::move(*m_asking);
    // Cleared before the callback runs, so that a confirm() made inside it can start the next
    // question.
    m_asking.reset();
    answer(reply == u"y" || reply == u"yes");
    next();
}

} // namespace pallwick
