// A small ordered worker pool: independent items worked on by a few
// threads, their results taken in order on the calling thread.
#pragma once

#include "platform/cpuCount.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Runs work(i) for i = 0 .. count-1 on a few worker threads (on the calling
// thread alone when count is 1) and calls done(i) on the calling thread, in
// order, as soon as work(i) and everything before it has finished. With a
// window above 0, work(i) starts only after done(i - window) has returned,
// so at most window items are between work and done (their buffers can be
// reused by item i + window). The first error, of work or of done, stops
// the remaining work and is raised once the workers have ended; done() is
// not called for the failed item or anything after it.
template <class Work, class Done>
void runInOrder(std::int64_t count, Work work, Done done, std::int64_t window = 0) {
    const std::int64_t threads =
        std::min<std::int64_t>(std::min<std::int64_t>(hardwareThreads(), 8), count);
    if (threads <= 1) {
        for (std::int64_t i = 0; i < count; ++i) {
            work(i);
            done(i);
        }
        return;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> finished(std::size_t(count), 0);
    std::exception_ptr error;
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> abort{false};
    std::int64_t handedOver = 0; // items done() has returned for (under mutex)
    const auto worker = [&] {
        for (;;) {
            const std::int64_t i = next++;
            if (i >= count || abort)
                return;
            if (window > 0) {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return i < handedOver + window || abort; });
                if (abort)
                    return;
            }
            try {
                work(i);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!error)
                    error = std::current_exception();
                abort = true;
                changed.notify_all();
                return;
            }
            std::lock_guard lock(mutex);
            finished[std::size_t(i)] = 1;
            changed.notify_all();
        }
    };
    {
        std::vector<std::jthread> workers;
        struct StopOnExit {
            std::atomic<bool>& abort;
            std::mutex& mutex;
            std::condition_variable& changed;
            ~StopOnExit() {
                {
                    std::lock_guard lock(mutex);
                    abort = true;
                }
                changed.notify_all(); // workers waiting for the window end
            }
        };
        for (std::int64_t t = 0; t < threads; ++t)
            workers.emplace_back(worker);
        StopOnExit stop{abort, mutex, changed}; // runs before the workers are joined
        for (std::int64_t i = 0; i < count; ++i) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return finished[std::size_t(i)] || error; });
                if (!finished[std::size_t(i)])
                    break;
            }
            done(i);
            if (window > 0) {
                {
                    std::lock_guard lock(mutex);
                    handedOver = i + 1;
                }
                changed.notify_all();
            }
        }
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace platform
