#pragma once

#include "library/Confirming.h"
#include "library/Question.h"

#include <QByteArray>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSocketNotifier;

namespace pallwick {

// Asks the model's questions on the terminal, one at a time, default no.
class ConsoleConfirmer final : public Confirming {
public:
    enum class Mode {
        ask, // on the terminal
        yes, // --yes
        no, // no terminal to ask on
    };

    // `beforeAsking` runs before each question is written (to finish a
    // progress line).
    ConsoleConfirmer(Mode mode, std::function<void()> beforeAsking);
    ~ConsoleConfirmer() override;

    void confirm(const Question& question, Answer answer) override;

private:
    void next();
    void readable();

    Mode m_mode;
    std::function<void()> m_beforeAsking;
    std::deque<std::pair<Question, Answer>> m_waiting;
    std::optional<Answer> m_asking;
    QByteArray m_line;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace pallwick
