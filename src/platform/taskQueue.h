// A few worker threads kept for as long as the queue lives: tasks handed in
// run in the order given, each on whichever thread is free, so that work
// coming in piece by piece does not start and end threads for each piece.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class TTaskQueue {
public:
    // A task gets the number (0 .. threads - 1) of the thread that runs it:
    // what a thread keeps between its tasks can be held per number. A task
    // must not raise.
    using Task = std::function<void(int thread)>;

    // The threads start with the first task.
    explicit TTaskQueue(int threads);
    // Runs every task handed in, then ends the threads.
    ~TTaskQueue();
    TTaskQueue(const TTaskQueue&) = delete;
    TTaskQueue& operator=(const TTaskQueue&) = delete;

    void post(Task task);
    int threadCount() const { return FThreadCount; }

private:
    void serve(int thread);

    const int FThreadCount;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<Task> FTasks;
    bool FEnding = false;
    std::vector<std::jthread> FThreads; // last: joined before the rest goes
};

} // namespace platform
