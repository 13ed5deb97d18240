#include "platform/taskQueue.h"

#include <algorithm>

namespace platform {

TTaskQueue::TTaskQueue(int threads) : FThreadCount(std::max(1, threads)) {}

TTaskQueue::~TTaskQueue() {
    {
        std::lock_guard lock(FMutex);
        FEnding = true;
    }
    FChanged.notify_all();
    FThreads.clear(); // joins, once the tasks left are run
}

void TTaskQueue::post(Task task) {
    {
        std::lock_guard lock(FMutex);
        // A thread that cannot be started raises when none could: the task
        // is then not taken. With fewer threads the tasks wait longer.
        if (FThreads.empty()) {
            for (int t = 0; t < FThreadCount; ++t) {
                try {
                    FThreads.emplace_back([this, t] { serve(t); });
                } catch (...) {
                    if (FThreads.empty())
                        throw;
                    break;
                }
            }
        }
        FTasks.push_back(std::move(task));
    }
    FChanged.notify_one();
}

void TTaskQueue::serve(int thread) {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(FMutex);
            FChanged.wait(lock, [this] { return FEnding || !FTasks.empty(); });
            if (FTasks.empty())
                return; // ending, nothing left
            task = std::move(FTasks.front());
            FTasks.pop_front();
        }
        task(thread);
    }
}

} // namespace platform
