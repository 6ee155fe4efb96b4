#include "core/queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The queue only stores and hands back its pointers: small numbers make
// distinct tokens, never dereferenced.
// NOLINTNEXTLINE(performance-no-int-to-ptr): a token, not an address
void* item(std::intptr_t n) { return reinterpret_cast<void*>(n); }

TEST(RingQueue, AcceptsExactlyCapacityThenRefusesWithoutChange) {
    RingQueue* q = queue_create(4);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(queue_put(q, item(i)), item(i));
    EXPECT_EQ(queue_put(q, item(5)), nullptr);
    EXPECT_EQ(queue_count(q), 4);
    EXPECT_EQ(queue_peek(q), item(1));
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(queue_get(q), item(i));
    EXPECT_EQ(queue_get(q), nullptr);
    EXPECT_EQ(queue_peek(q), nullptr);
    EXPECT_EQ(queue_count(q), 0);
    queue_free(q);
}

TEST(RingQueue, KeepsOrderAcrossTheWrap) {
    RingQueue* q = queue_create(3);
    std::intptr_t next_put = 1, next_get = 1;
    // Fill, then alternate get/put many times so the indices wrap often.
    while (queue_put(q, item(next_put))) ++next_put;
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(queue_get(q), item(next_get++));
        ASSERT_EQ(queue_put(q, item(next_put)), item(next_put));
        ++next_put;
        ASSERT_EQ(queue_put(q, item(999)), nullptr) << "full after refill";
        // peek_at(n) is what the (n+1)-th get would return.
        for (int n = 0; n < 3; ++n) EXPECT_EQ(queue_peek_at(q, n), item(next_get + n));
    }
    queue_free(q);
}

TEST(RingQueue, NullQueueAndBadArgumentsAreHarmless) {
    EXPECT_EQ(queue_create(0), nullptr);
    EXPECT_EQ(queue_put(nullptr, item(1)), nullptr);
    EXPECT_EQ(queue_get(nullptr), nullptr);
    EXPECT_EQ(queue_peek_at(nullptr, 0), nullptr);
    EXPECT_EQ(queue_count(nullptr), 0);
    queue_free(nullptr);
    RingQueue* q = queue_create(2);
    EXPECT_EQ(queue_put(q, nullptr), nullptr) << "null is never stored";
    EXPECT_EQ(queue_count(q), 0);
    EXPECT_EQ(queue_peek_at(q, 0), nullptr);
    queue_free(q);
}

TEST(RingQueue, ProducersAndConsumerLoseNothing) {
    RingQueue* q = queue_create(16);
    constexpr int kPerThread = 5000;
    std::vector<std::thread> producers;
    producers.reserve(3);
    for (int t = 0; t < 3; ++t) {
        producers.emplace_back([q, t] {
            for (int i = 0; i < kPerThread; ++i) {
                while (!queue_put(q, item(t * kPerThread + i + 1))) std::this_thread::yield();
            }
        });
    }
    std::vector<int> last(3, -1);
    int taken = 0;
    while (taken < 3 * kPerThread) {
        void* p = queue_get(q);
        if (!p) continue;
        auto v = reinterpret_cast<std::intptr_t>(p) - 1;
        int t = static_cast<int>(v / kPerThread), i = static_cast<int>(v % kPerThread);
        ASSERT_GT(i, last[t]) << "each producer's items arrive in order";
        last[t] = i;
        ++taken;
    }
    for (auto& th : producers) th.join();
    queue_free(q);
}

}  // namespace
