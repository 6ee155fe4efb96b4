#include "platform/plat_tick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1000000;
constexpr int kPeriodMs = 10;

// What the callback saw: the count while it ran, and when.
struct Call {
    long count;
    std::int64_t at_ns;
};

class Recorder {
public:
    void record(const PeriodicTick& t) {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back({t.ticks(), plat_monotonic_ns()});
    }
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }
    // Waits (generously: a loaded machine) for at least n calls.
    bool wait_for(std::size_t n, int seconds = 20) {
        const std::int64_t until = plat_monotonic_ns() + seconds * 1000 * kMs;
        while (plat_monotonic_ns() < until) {
            if (calls().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

private:
    std::mutex lock_;
    std::vector<Call> calls_;
};

TEST(PeriodicTick, EveryTickRunsOnItsGridDeadlineWhenNothingIsQuiet) {
    PeriodicTick tick;
    Recorder rec;
    const std::int64_t start = plat_monotonic_ns();
    ASSERT_TRUE(tick.start(kPeriodMs, [&] { rec.record(tick); }));
    EXPECT_FALSE(tick.start(kPeriodMs, [] {})) << "already running";
    ASSERT_TRUE(rec.wait_for(20));
    tick.stop();
    EXPECT_FALSE(tick.running());
    const std::vector<Call> calls = rec.calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The count is one behind while the callback runs for a tick, and
        // no tick comes before its deadline.
        EXPECT_GE(calls[i].at_ns - start, (calls[i].count + 1) * kPeriodMs * kMs) << i;
        if (i > 0) {
            EXPECT_GT(calls[i].count, calls[i - 1].count);
        }
    }
}

TEST(PeriodicTick, QuietTicksAreSleptThroughButCountedOnTheGrid) {
    PeriodicTick tick;
    Recorder rec;
    std::atomic<int> asked{0};
    const std::int64_t start = plat_monotonic_ns();
    ASSERT_TRUE(tick.start(
        kPeriodMs, [&] { rec.record(tick); },
        [&] {
            ++asked;
            return 29L;  // the callback is needed every 30th tick
        }));
    ASSERT_TRUE(rec.wait_for(3));
    // Part way to the next call the slept-through ticks are counted as
    // their time comes.
    const long before = tick.ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_GT(tick.ticks(), before);
    tick.stop();
    const std::vector<Call> calls = rec.calls();
    ASSERT_GE(calls.size(), 3u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].count, 29 + 30 * static_cast<long>(i)) << "tick 30, 60, 90 ... ran";
        EXPECT_GE(calls[i].at_ns - start, (calls[i].count + 1) * kPeriodMs * kMs) << i;
    }
    // One plan per call (and one for the sleep the stop ended), not one a tick.
    EXPECT_LE(asked.load(), static_cast<int>(calls.size()) + 2);
}

TEST(PeriodicTick, WakeBeforeBringsANearerTickAndTheCountGoesOnAcrossARestart) {
    PeriodicTick tick;
    Recorder rec;
    std::atomic<long> needed{-1};  // the tick the owner needs, -1 none
    auto quiet = [&] {
        const long n = needed.load();
        return n < 0 ? 100000L : n - tick.ticks() - 1;
    };
    const std::int64_t start = plat_monotonic_ns();
    ASSERT_TRUE(tick.start(
        kPeriodMs,
        [&] {
            rec.record(tick);
            needed = -1;
        },
        quiet));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(rec.calls().empty()) << "sleeping through 100,000 ticks";
    const long n = tick.ticks() + 30;
    needed = n;
    tick.wake_before(n);
    ASSERT_TRUE(rec.wait_for(1));
    const std::vector<Call> calls = rec.calls();
    EXPECT_EQ(calls[0].count, n - 1) << "the callback ran for tick n";
    EXPECT_GE(calls[0].at_ns - start, n * kPeriodMs * kMs) << "on its deadline, not at the wake";
    tick.stop();

    // A new start counts on: counts that owners keep stay comparable.
    const long stopped_at = tick.ticks();
    ASSERT_TRUE(tick.start(kPeriodMs, [&] { rec.record(tick); }));
    ASSERT_TRUE(rec.wait_for(2));
    tick.stop();
    EXPECT_GE(rec.calls()[1].count, stopped_at);
}

}  // namespace
