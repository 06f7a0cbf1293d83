/*
 * Runs the terminate callback at most once, at once when idle or asked again, otherwise after
 * cancellation.
 */
#include "app/QuitGuard.h"

#include "library/LibraryModel.h"

#include <utility>

namespace pallwick {

QuitGuard::QuitGuard(LibraryModel& model, std::function<void()> terminate)
    : m_model(model)
    , m_terminate(std::move(terminate))
{
}

void QuitGuard::requestQuit()
{
    if (!m_model.hasRunningJob() || m_quitting) {
        terminate();
        return;
    }
    m_quitting = true;
    m_model.cancelAll([this] { terminate(); });
}

void QuitGuard::terminate()
{
    // Emptied before the call, so repeated requests find nothing.
    if (m_terminate)
        std::exchange(m_terminate, nullptr)();
}

} // namespace pallwick
