#pragma once

#include "library/LibraryModel.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pallwick {

// The model's side of its worker threads: the job that runs, and the answers
// workers wait for from the main thread.

// One answer a worker thread waits for. Answered at most once, from the main
// thread or by the model going away; dropped unanswered it breaks its
// promise, which the waiting worker takes as a no.
struct LibraryModel::PendingAnswer {
    std::promise<bool> promise;
    std::atomic<bool> answered { false };

    void answer(bool agreed)
    {
        if (!answered.exchange(true))
            promise.set_value(agreed);
    }
};

// What worker threads and the main thread share: whether the model is going
// away, and the answers workers wait for, so that the model's destructor can
// answer them and never wait on a worker that waits on the main thread.
struct LibraryModel::Handoff {
    std::mutex mutex;
    bool closing = false;
    std::vector<std::weak_ptr<PendingAnswer>> waiting;

    // False once the model is going away: the worker must not wait.
    bool enter(const std::shared_ptr<PendingAnswer>& pending)
    {
        std::lock_guard lock(mutex);
        if (closing)
            return false;
        std::erase_if(waiting, [](const std::weak_ptr<PendingAnswer>& entry) { return entry.expired(); });
        waiting.push_back(pending);
        return true;
    }

    void close()
    {
        std::lock_guard lock(mutex);
        closing = true;
        for (const std::weak_ptr<PendingAnswer>& entry : waiting) {
            if (std::shared_ptr<PendingAnswer> pending = entry.lock())
                pending->answer(false);
        }
        waiting.clear();
    }
};

struct LibraryModel::RunningJob {
    CatalogApp app;
    InstallRequest request;
    std::jthread thread;
};

} // namespace pallwick
