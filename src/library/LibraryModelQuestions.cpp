#include "library/LibraryModel.h"

#include "library/LibraryModelThreads.h"

#include <future>
#include <memory>

namespace pallwick {

// Questions from worker threads

bool LibraryModel::askFromWorker(const Question& question)
{
    auto pending = std::make_shared<PendingAnswer>();
    std::future<bool> answer = pending->promise.get_future();
    if (!m_handoff->enter(pending))
        return false;
    m_mailbox.post([this, question, pending] { ask(question, pending); });
    // Only the posted call and the confirmer hold the answer now: if both
    // drop it unanswered, the promise breaks and that counts as a no.
    pending.reset();
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return false;
    }
}

void LibraryModel::ask(const Question& question, const std::shared_ptr<PendingAnswer>& pending)
{
    const std::shared_ptr<Confirming> confirmer = m_confirmer.lock();
    if (!confirmer) {
        pending->answer(false);
        return;
    }
    confirmer->confirm(question, [pending](bool agreed) { pending->answer(agreed); });
}

} // namespace pallwick
