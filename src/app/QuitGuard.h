#pragma once

#include <functional>

namespace pallwick {

class LibraryModel;

// Every way of quitting goes through here, so that nothing is ever left half
// placed in Applications: with no running job the program quits at once;
// with one, the waiting jobs are dropped, the running one is cancelled while
// it still can be, a job placing its app (or waiting for the user's answer)
// runs to its end, and then the program quits. A second request while the
// first waits quits at once. Lives on the main thread.
class QuitGuard {
public:
    // `terminate` ends the program; it is called at most once. The model must
    // outlive the guard.
    QuitGuard(LibraryModel& model, std::function<void()> terminate);

    void requestQuit();
    // A quit waits for the running job.
    bool isQuitting() const { return m_quitting; }

private:
    void terminate();

    LibraryModel& m_model;
    std::function<void()> m_terminate;
    bool m_quitting = false;
};

} // namespace pallwick
