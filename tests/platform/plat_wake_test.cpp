#include "platform/plat_wake.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

constexpr std::int64_t kMs = 1000000;

TEST(PlatWake, SignalAfterPrepareMakesTheWaitReturnAtOnce) {
    PlatWake w;
    ASSERT_TRUE(w.ok());
    const PlatWakeToken t = w.prepare();
    w.signal();
    const std::int64_t start = plat_monotonic_ns();
    EXPECT_TRUE(w.wait(t, start + 10000 * kMs));
    EXPECT_LT(plat_monotonic_ns() - start, 5000 * kMs);
}

TEST(PlatWake, WaitEndsAtItsDeadlineWithoutASignal) {
    PlatWake w;
    const PlatWakeToken t = w.prepare();
    const std::int64_t start = plat_monotonic_ns();
    EXPECT_FALSE(w.wait(t, start + 30 * kMs));
    EXPECT_GE(plat_monotonic_ns() - start, 30 * kMs);
    // A deadline already past returns at once.
    EXPECT_FALSE(w.wait(w.prepare(), start));
}

TEST(PlatWake, AnotherThreadWakesABlockedWaitAndNothingIsSleptThrough) {
    PlatWake w;
    std::atomic<int> work{0};
    std::atomic<int> taken{0};
    std::thread consumer([&] {
        // The owner's loop: look, then wait with the token taken before.
        while (taken.load() < 1000) {
            const PlatWakeToken t = w.prepare();
            const int n = work.exchange(0);
            taken += n;
            if (n == 0) w.wait(t, plat_monotonic_ns() + 60000 * kMs);
        }
    });
    for (int i = 0; i < 1000; ++i) {
        work.fetch_add(1);
        w.signal();
        if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    consumer.join();  // hangs (for a minute) if a signal was lost
    EXPECT_EQ(taken.load(), 1000);
}

TEST(PlatWake, AReadableDescriptorEndsTheWait) {
    PlatWake w;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(write(p[1], "x", 1), 1);
    });
    const PlatWakeToken t = w.prepare();
    EXPECT_TRUE(w.wait(t, plat_monotonic_ns() + 20000 * kMs, &p[0], 1));
    EXPECT_EQ(w.signals(), t) << "woken by the descriptor, not a signal";
    writer.join();
    close(p[0]);
    close(p[1]);
}

// Waiting for room in a full pipe: the wait runs to its deadline while
// nobody reads, and ends early once the reader takes what was written.
TEST(PlatWake, AWritableDescriptorEndsTheWaitOnlyOnceThereIsRoom) {
    PlatWake w;
    int p[2];
    ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
    char fill[4096] = {};
    while (write(p[1], fill, sizeof fill) > 0) {}
    const std::int64_t start = plat_monotonic_ns();
    EXPECT_FALSE(w.wait(w.prepare(), start + 30 * kMs, &p[1], 1, POLLOUT)) << "a full pipe has no room";
    EXPECT_GE(plat_monotonic_ns() - start, 30 * kMs);
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (read(p[0], fill, sizeof fill) > 0) {}
    });
    const PlatWakeToken t = w.prepare();
    EXPECT_TRUE(w.wait(t, plat_monotonic_ns() + 20000 * kMs, &p[1], 1, POLLOUT));
    EXPECT_EQ(w.signals(), t) << "woken by the room, not a signal";
    reader.join();
    close(p[0]);
    close(p[1]);
}

}  // namespace
