#pragma once

#include "library/Question.h"

#include <functional>

namespace pallwick {

// Asks the user a question. Lives on the main thread; the model holds it
// weakly, and when it is gone every question counts as answered no.
class Confirming {
public:
    using Answer = std::function<void(bool agreed)>;

    virtual ~Confirming() = default;

    // Called on the main thread. `answer` is called at most once, on the main
    // thread, with true when the user agrees; dropping it unanswered counts
    // as a no.
    virtual void confirm(const Question& question, Answer answer) = 0;
};

} // namespace pallwick
