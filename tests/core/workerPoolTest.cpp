// The ordered worker pool: results taken in order, a window that bounds how
// far the workers run ahead, and errors from either side that end the run.
#include "platform/workerPool.h"
#include "base/error.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

TEST(WorkerPool, DoneInOrderAndNeverMoreThanTheWindowAhead) {
    for (const std::int64_t window : {std::int64_t(0), std::int64_t(1), std::int64_t(3)}) {
        SCOPED_TRACE(window);
        const std::int64_t count = 200;
        std::atomic<std::int64_t> handedOver{0};
        std::atomic<std::int64_t> furthestAhead{0};
        std::vector<std::int64_t> order;
        platform::runInOrder(
            count,
            [&](std::int64_t i) {
                const std::int64_t ahead = i - handedOver + 1;
                std::int64_t seen = furthestAhead;
                while (ahead > seen && !furthestAhead.compare_exchange_weak(seen, ahead)) {
                }
                if (i % 7 == 0) // uneven work, so later items finish first
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            },
            [&](std::int64_t i) {
                order.push_back(i);
                handedOver = i + 1;
            },
            window);
        ASSERT_EQ(std::int64_t(order.size()), count);
        for (std::int64_t i = 0; i < count; ++i)
            EXPECT_EQ(order[std::size_t(i)], i);
        if (window > 0) {
            EXPECT_LE(furthestAhead, window);
        }
    }
}

TEST(WorkerPool, AnErrorOnEitherSideEndsTheRun) {
    for (const bool inDone : {false, true}) {
        for (const std::int64_t window : {std::int64_t(0), std::int64_t(2)}) {
            SCOPED_TRACE(testing::Message() << (inDone ? "done" : "work") << " window " << window);
            std::vector<std::int64_t> order;
            try {
                platform::runInOrder(
                    1000,
                    [&](std::int64_t i) {
                        if (!inDone && i == 10)
                            throw EAppError(QStringLiteral("kaputt"));
                    },
                    [&](std::int64_t i) {
                        if (inDone && i == 10)
                            throw EAppError(QStringLiteral("kaputt"));
                        order.push_back(i);
                    },
                    window);
                ADD_FAILURE() << "no error";
            } catch (const EAppError& e) {
                EXPECT_EQ(e.text(), QStringLiteral("kaputt"));
            }
            // Results come in order and stop before the failed item; an
            // error in work may overtake items before it that were still
            // running.
            for (std::size_t i = 0; i < order.size(); ++i)
                EXPECT_EQ(order[i], std::int64_t(i));
            if (inDone) {
                EXPECT_EQ(order.size(), 10u);
            } else {
                EXPECT_LE(order.size(), 10u);
            }
        }
    }
}
