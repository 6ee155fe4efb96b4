#include "core/timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/ale_events.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"
#include "support/test_console.h"

namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        evt_queue_create();
        drain_ids();
        timer_init_no_tick();
        timer_stop_scan_dwell();
    }
    void TearDown() override {
        timer_init_no_tick();
        drain_ids();
    }
    // Takes every queued event; returns the ids of the timer expiries
    // (a purged expiry is an API_NOP and is not listed).
    static std::vector<int> drain_ids() {
        std::vector<int> ids;
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) {
            if (ev->type == API_TIMER) ids.push_back(ev->id);
            evt_free(ev);
        }
        return ids;
    }
    // Ticks n times; returns, per tick, the ids that expired on it.
    static int ticks_until_expiry(int id, int limit = 10000) {
        for (int n = 1; n <= limit; ++n) {
            timer_tick();
            for (int got : drain_ids()) {
                if (got == id) return n;
            }
        }
        return -1;
    }
    RecordingConsole console;
};

TEST_F(TimerTest, OneShotExpiresAfterMsOverTenTicksAtLeastOne) {
    struct {
        int ms, ticks;
    } cases[] = {{0, 1}, {5, 1}, {10, 1}, {25, 2}, {100, 10}, {1009, 100}};
    for (auto c : cases) {
        timer_start(EV_TWT_TIMER, c.ms);
        EXPECT_EQ(ticks_until_expiry(EV_TWT_TIMER), c.ticks) << c.ms << " ms";
        EXPECT_FALSE(timer_running(EV_TWT_TIMER)) << "slot freed at expiry";
    }
}

TEST_F(TimerTest, PeriodicReloadsAndZeroPeriodStartsNothing) {
    timer_start_periodic(EV_LQA_AGE_TIMER, 30);
    std::vector<int> expiry_ticks;
    for (int n = 1; n <= 10; ++n) {
        timer_tick();
        for (int id : drain_ids()) {
            if (id == EV_LQA_AGE_TIMER) expiry_ticks.push_back(n);
        }
    }
    EXPECT_EQ(expiry_ticks, (std::vector<int>{3, 6, 9}));
    timer_start_periodic(EV_LQA_AGE_TIMER, 9);
    EXPECT_FALSE(timer_running(EV_LQA_AGE_TIMER)) << "the earlier timer stays cancelled";
}

TEST_F(TimerTest, RestartDeliversExactlyOneExpiryAFullPeriodLater) {
    timer_start(EV_TWR_TIMER, 50);
    for (int i = 0; i < 3; ++i) timer_tick();
    timer_start(EV_TWR_TIMER, 50);
    int count = 0, at = -1;
    for (int n = 1; n <= 20; ++n) {
        timer_tick();
        for (int id : drain_ids()) {
            if (id == EV_TWR_TIMER) {
                ++count;
                at = n;
            }
        }
    }
    EXPECT_EQ(count, 1);
    EXPECT_EQ(at, 5);
}

TEST_F(TimerTest, CancelDropsQueuedExpiriesOfPeriodicAndFiredOneShot) {
    timer_start_periodic(EV_SM_POLL_TIMER, 10);
    timer_tick();
    timer_tick();  // two expiries queued, not executed
    timer_cancel(EV_SM_POLL_TIMER);
    EXPECT_TRUE(drain_ids().empty());

    timer_start(EV_TWA_TIMER, 10);
    timer_tick();  // fired, slot freed, expiry waits in the queue
    EXPECT_FALSE(timer_running(EV_TWA_TIMER));
    timer_cancel(EV_TWA_TIMER);
    EXPECT_TRUE(drain_ids().empty()) << "a cancelled timer never delivers";
}

TEST_F(TimerTest, TwentySixthTimerIsRefusedAndOthersRun) {
    for (int i = 0; i < kTimerSlots; ++i) timer_start(2000 + i, 100);
    timer_start(3000, 100);
    EXPECT_EQ(console.count_lines("No Timers left\n"), 1);
    EXPECT_FALSE(timer_running(3000));
    for (int i = 0; i < kTimerSlots; ++i) EXPECT_TRUE(timer_running(2000 + i));
    for (int n = 0; n < 10; ++n) timer_tick();
    EXPECT_EQ(drain_ids().size(), static_cast<std::size_t>(kTimerSlots));
}

TEST_F(TimerTest, ExtendAddsTruncatedTicksToRunningSlotsOnly) {
    timer_start(EV_DWELL_TIMER, 300);
    timer_extend(EV_DWELL_TIMER, 1000);
    EXPECT_EQ(timer_remaining(EV_DWELL_TIMER), 130);
    timer_extend(EV_DWELL_TIMER, 9);
    EXPECT_EQ(timer_remaining(EV_DWELL_TIMER), 130);
    timer_extend(EV_TWAN_TIMER, 1000);
    EXPECT_FALSE(timer_running(EV_TWAN_TIMER));
    EXPECT_EQ(ticks_until_expiry(EV_DWELL_TIMER), 130);
}

TEST_F(TimerTest, ScanDwellIsTheSettingInWholeAudioBlocks) {
    db_default_all();
    struct {
        int rate, aqc, blocks;
    } cases[] = {{0, 0, 38}, {1, 0, 19}, {2, 0, 7}, {3, 0, 3}, {9, 0, 19}, {0, 1, 7}};
    for (auto c : cases) {
        db_config()->scan_rate = c.rate;
        db_config()->aqc_mode = c.aqc;
        timer_start_scan_dwell();
        int n = 0;
        bool fired = false;
        while (!fired && n < 100) {
            timer_scan_dwell_block();
            ++n;
            for (int id : drain_ids()) fired |= id == EV_SCAN_TIMER;
        }
        EXPECT_EQ(n, c.blocks) << "rate " << c.rate << " aqc " << c.aqc;
        EXPECT_EQ(timer_scan_dwell_left(), 0);
    }
    db_config()->aqc_mode = 0;
}

TEST_F(TimerTest, ScanDwellCountsReceivedBlocksOnly) {
    timer_stop_scan_dwell();
    for (int i = 0; i < 50; ++i) timer_scan_dwell_block();
    EXPECT_TRUE(drain_ids().empty()) << "a stopped countdown posts nothing";
}

}  // namespace

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/plat_wake.h"

namespace {

long tick_thread_switches() {
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(t.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != "tick") continue;
        std::ifstream status(t.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
        }
    }
    return -1;
}

// The running tick: while no timer is near its end the thread sleeps
// through the ticks, and they are still counted, on the 10 ms grid.
class TimerTickThread : public TimerTest {
protected:
    void SetUp() override {
        TimerTest::SetUp();
        timer_init();
        ASSERT_TRUE(timer_tick_running());
        // The tick hook (the data link) says when it has work; here it has
        // none for a long while. Until it says, the tick runs every 10 ms.
        timer_tick_hook_due(timer_tick_count() + 1000000);
    }
    void TearDown() override {
        timer_shutdown();
        TimerTest::TearDown();
    }
    static std::int64_t ms_now() { return plat_monotonic_ns() / 1000000; }
};

TEST_F(TimerTickThread, SleepsThroughTicksThatEndNoTimerAndCountsThem) {
    const std::int64_t before_start = ms_now();
    timer_start_periodic(EV_LQA_AGE_TIMER, 60000);
    const std::int64_t after_start = ms_now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long switches = tick_thread_switches();
    ASSERT_GE(switches, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(tick_thread_switches() - switches, 10) << "a tick every 10 ms would be 50";

    const std::int64_t before_read = ms_now();
    const int counted = 6000 - timer_remaining(EV_LQA_AGE_TIMER);
    const std::int64_t after_read = ms_now();
    EXPECT_GE(counted, (before_read - after_start) / kTickMs - 1);
    EXPECT_LE(counted, (after_read - before_start) / kTickMs + 1);
    EXPECT_TRUE(drain_ids().empty());
}

TEST_F(TimerTickThread, ATimerStartedDuringTheSleepExpiresOnItsOwnTick) {
    timer_start_periodic(EV_LQA_AGE_TIMER, 60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    struct {
        int ms;
    } cases[] = {{10}, {100}, {250}};
    for (auto c : cases) {
        const std::int64_t start = ms_now();
        timer_start(EV_TWT_TIMER, c.ms);
        std::vector<int> ids;
        while (ids.empty() && ms_now() < start + 20000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ids = drain_ids();
        }
        const std::int64_t took = ms_now() - start;
        EXPECT_EQ(ids, (std::vector<int>{EV_TWT_TIMER})) << c.ms << " ms";
        // n ticks: between (n - 1) x 10 and n x 10 ms (plus the machine's delay).
        EXPECT_GE(took, c.ms - kTickMs) << c.ms << " ms";
    }
    EXPECT_TRUE(timer_running(EV_LQA_AGE_TIMER));
}

}  // namespace
