#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "datalink/fs1052/fs1052_support.h"
#include "fs1052_channel.h"

namespace {

// Ticks until the timer of `event` has fired (its trace line appears).
int ticks_until_fired(CapturedLink& cl, int event, int limit) {
    const std::string line = "LSM STATE 0 EVENT " + std::to_string(event) + "\n";
    for (int t = 1; t <= limit; ++t) {
        cl.link.fs1052_tick();
        if (cl.log.find(line) != std::string::npos) return t;
    }
    return -1;
}

struct Fs1052Timer : ::testing::Test {
    CapturedLink cl;
    void SetUp() override { cl.link.fs1052_set_debug(true); }
};

TEST_F(Fs1052Timer, PeriodsAreTruncatedToWholeMilliseconds) {
    EXPECT_EQ(fs1052_period_ms(48.8f), 48799);
    EXPECT_EQ(fs1052_period_ms(1.0f), 1000);
    EXPECT_EQ(fs1052_period_ms(0.0f), 0);
    cl.link.fs1052_start_timer(48.8f, FS_EV_MESSAGE_DELIVERED);
    EXPECT_EQ(cl.link.fs1052_timer_remaining(FS_EV_MESSAGE_DELIVERED), 48799);
}

TEST_F(Fs1052Timer, FiresOnTheFirstTickAfterItsPeriod) {
    cl.link.fs1052_start_timer(48.8f, FS_EV_MESSAGE_DELIVERED);
    EXPECT_EQ(ticks_until_fired(cl, FS_EV_MESSAGE_DELIVERED, 6000), 4880);
    EXPECT_EQ(cl.link.fs1052_timer_remaining(FS_EV_MESSAGE_DELIVERED), -1);

    cl.log.clear();
    cl.link.fs1052_start_timer(0.0f, FS_EV_LINK_IDLE);
    EXPECT_EQ(ticks_until_fired(cl, FS_EV_LINK_IDLE, 10), 1);

    cl.log.clear();
    cl.link.fs1052_start_timer(1.0f, FS_EV_TX_DATA);
    EXPECT_EQ(ticks_until_fired(cl, FS_EV_TX_DATA, 200), 101);
}

TEST_F(Fs1052Timer, AnExpiryGoesToTheThreeMachinesInOrder) {
    cl.link.fs1052_start_timer(0.0f, FS_EV_ACK_TIMEOUT);
    cl.link.fs1052_tick();
    EXPECT_EQ(cl.log, "LSM STATE 0 EVENT 24\nDSM STATE 0 EVENT 24\nMSM STATE 0 EVENT 24\n");
}

TEST_F(Fs1052Timer, StartingARunningEventReplacesIt) {
    cl.link.fs1052_start_timer(10.0f, FS_EV_HERALD_TIMEOUT);
    for (int i = 0; i < 50; ++i) cl.link.fs1052_tick();
    cl.link.fs1052_start_timer(2.0f, FS_EV_HERALD_TIMEOUT);
    EXPECT_EQ(cl.link.fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT), 2000);
    EXPECT_EQ(ticks_until_fired(cl, FS_EV_HERALD_TIMEOUT, 2000), 201);
    // Only once: the replaced timer is gone.
    for (int i = 0; i < 2000; ++i) cl.link.fs1052_tick();
    EXPECT_EQ(cl.count("LSM STATE 0 EVENT 23\n"), 1);
}

TEST_F(Fs1052Timer, EveryTimerEventHasItsOwnSlot) {
    for (int ev : kFs1052TimerEvents) cl.link.fs1052_start_timer(5.0f, ev);
    for (int ev : kFs1052TimerEvents) EXPECT_EQ(cl.link.fs1052_timer_remaining(ev), 5000) << ev;
    cl.link.fs1052_cancel_timer(FS_EV_LINK_IDLE);
    cl.link.fs1052_cancel_timer(FS_EV_POLL);  // never a timer: nothing happens
    EXPECT_EQ(cl.link.fs1052_timer_remaining(FS_EV_LINK_IDLE), -1);
    EXPECT_EQ(cl.link.fs1052_timer_remaining(FS_EV_ACK_TIMEOUT), 5000);
    cl.link.fs1052_clear_timers();
    for (int ev : kFs1052TimerEvents) EXPECT_EQ(cl.link.fs1052_timer_remaining(ev), -1) << ev;
}

TEST_F(Fs1052Timer, PeriodicTimerReloads) {
    cl.link.fs1052_start_periodic_timer(0.05f, FS_EV_LINK_IDLE);
    for (int i = 0; i < 60; ++i) cl.link.fs1052_tick();
    // 50 ms period fires on ticks 6, 11+..., i.e. every 51 ms-ish: at least 9 times.
    EXPECT_GE(cl.count("LSM STATE 0 EVENT 3\n"), 9);
    EXPECT_NE(cl.link.fs1052_timer_remaining(FS_EV_LINK_IDLE), -1);
}

TEST_F(Fs1052Timer, PollEvery501TicksStartsAWaitingMessage) {
    const std::uint8_t d[3] = {1, 2, 3};
    cl.link.fs1052_queue_message(d, 3, 0, 1, false);
    int started = -1;
    for (int t = 1; t <= 2000 && started < 0; ++t) {
        cl.link.fs1052_tick();
        if (cl.log.find("DSM STATE 0 EVENT 13") != std::string::npos) started = t;
    }
    EXPECT_EQ(started, -1);  // sending is not enabled yet
    cl.link.fs1052_enable();
    cl.log.clear();
    // 2000 ticks held three polls (every 501 ticks) and left the counter at
    // 20,000 - 3 x 5,010 = 4,970 ms: the next poll is 4 ticks away.
    for (int t = 1; t <= 2000 && started < 0; ++t) {
        cl.link.fs1052_tick();
        if (cl.log.find("DSM STATE 0 EVENT 13") != std::string::npos) started = t;
    }
    EXPECT_EQ(started, 4 + 1);                               // the 0 s start timer fires one tick after the poll
    EXPECT_EQ(cl.log.find("EVENT 4\n"), std::string::npos);  // the poll is not traced
}

TEST_F(Fs1052Timer, AbortStopsEveryTimer) {
    cl.link.fs1052_start_timer(1.0f, FS_EV_LINK_TIMEOUT);
    cl.link.fs1052_start_timer(1.0f, FS_EV_SERIES_TIMEOUT);
    cl.link.fs1052_abort();
    for (int i = 0; i < 200; ++i) cl.link.fs1052_tick();
    EXPECT_EQ(cl.log.find("EVENT"), std::string::npos);
}

}  // namespace

namespace {

// Trace lines of a link, each with the tick it appeared on.
struct TracedLink {
    CapturedLink cl;
    std::vector<std::string> trace;
    std::size_t seen = 0;
    TracedLink() { cl.link.fs1052_set_debug(true); }
    void note(long tick) {
        if (cl.log.size() == seen) return;
        trace.push_back(std::to_string(tick) + ": " + cl.log.substr(seen));
        seen = cl.log.size();
    }
};

// The station's tick may sleep through ticks the link says it has no use
// for. A link ticked only on the ticks it asks for behaves tick for tick as
// one ticked every 10 ms, timers started in between included.
TEST(Fs1052TickSleep, ALinkTickedOnlyWhenDueFiresEverythingOnTheSameTicks) {
    TracedLink every;
    TracedLink sleeping;
    long count = 0;  // the station's count: tick n runs with n - 1
    long due = 0;
    sleeping.cl.link.fs1052_set_tick_hooks([&] { return count; }, [&](long d) { due = d; });
    int calls = 0;
    auto on_both = [&](auto&& what) {
        what(every.cl.link);
        what(sleeping.cl.link);
    };
    constexpr long kTicks = 12000;
    for (long n = 1; n <= kTicks; ++n) {
        count = n - 1;
        every.cl.link.fs1052_tick();
        if (n >= due) {
            sleeping.cl.link.fs1052_tick();
            ++calls;
        }
        count = n;
        every.note(n);
        sleeping.note(n);
        // Starts and cancels between ticks, as other threads make them.
        if (n == 37) on_both([](Fs1052Link& l) { l.fs1052_start_timer(1.0f, FS_EV_TX_DATA); });
        if (n == 40) on_both([](Fs1052Link& l) { l.fs1052_start_timer(48.8f, FS_EV_MESSAGE_DELIVERED); });
        if (n == 900) on_both([](Fs1052Link& l) { l.fs1052_start_periodic_timer(0.25f, FS_EV_LINK_IDLE); });
        if (n == 1000) {
            EXPECT_EQ(sleeping.cl.link.fs1052_timer_remaining(FS_EV_MESSAGE_DELIVERED),
                      every.cl.link.fs1052_timer_remaining(FS_EV_MESSAGE_DELIVERED))
                << "the ticks slept through are counted off before a look";
        }
        if (n == 2000) on_both([](Fs1052Link& l) { l.fs1052_cancel_timer(FS_EV_LINK_IDLE); });
        if (n == 2003) on_both([](Fs1052Link& l) { l.fs1052_start_timer(0.0f, FS_EV_ACK_TIMEOUT); });
    }
    EXPECT_EQ(sleeping.trace, every.trace);
    EXPECT_GE(every.trace.size(), 8u);
    // The periodic timer asked for 5 ticks a second for 11 s; otherwise the
    // link needs its poll every 5.01 s and its three expiries.
    EXPECT_LT(calls, 500);
    EXPECT_GE(calls, static_cast<int>(kTicks / 501));
}

}  // namespace

namespace {

// Everything two links did, with the tick it happened on.
struct PairRecord {
    std::vector<std::vector<std::uint8_t>> sent_a, sent_b;
    std::vector<std::string> ind_a, ind_b;
    std::string log_a, log_b;
    long ticks = 0;
    long ticks_run = 0;
};

std::string describe(const ReceivedIndication& i) {
    std::string s = std::to_string(i.tick) + " type " + std::to_string(i.type) + " id " +
                    std::to_string(i.user_message_id) + " bytes " + std::to_string(i.data.size());
    for (std::uint8_t b : i.data) s += " " + std::to_string(b);
    return s;
}

// Two messages over a channel that loses and damages transmissions, as a
// seeded generator picks them, run to the end and a while after.
PairRecord run_pair(int bytes_per_frame, int negotiation, unsigned seed, bool sleep) {
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.bytes_per_frame = bytes_per_frame;
    p.negotiation_mode = negotiation;
    p.retries = 6;
    std::srand(seed);  // each link seeds its resend back-off with rand() when its address is set
    LinkPair pair(p, sleep);
    std::mt19937 rng(seed);
    pair.channel = [&](char, int, std::vector<std::uint8_t>& tx) {
        const unsigned r = rng() % 10;
        if (r == 0) return false;
        if (r == 1 && !tx.empty()) tx[rng() % tx.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        return true;
    };
    const auto m1 = pattern(300, 1), m2 = pattern(41, 2);
    pair.a.link.fs1052_queue_message(m1.data(), static_cast<int>(m1.size()), 0, 1, false);
    pair.a.link.fs1052_queue_message(m2.data(), static_cast<int>(m2.size()), 0, 2, false);
    pair.run_until(
        [&] {
            return LinkPair::count(pair.ind_a, FS_IND_MESSAGE_CONFIRM) +
                       LinkPair::count(pair.ind_a, FS_IND_MESSAGE_FAILED) >=
                   2;
        },
        360000);
    pair.run(3000);
    PairRecord r;
    r.sent_a = pair.a.sent;
    r.sent_b = pair.b.sent;
    for (const auto& i : pair.ind_a) r.ind_a.push_back(describe(i));
    for (const auto& i : pair.ind_b) r.ind_b.push_back(describe(i));
    r.log_a = pair.a.log;
    r.log_b = pair.b.log;
    r.ticks = pair.ticks;
    r.ticks_run = pair.ticks_run;
    return r;
}

// A pair that passes over the ticks neither link has work for sends the
// same bytes and reports the same indications on the same ticks as a pair
// ticked every 10 ms, through losses, damage, retries and failures.
TEST(Fs1052TickSleep, APairTickedOnlyWhenDueExchangesTheSameTickForTick) {
    struct Case {
        int bpf;
        int negotiation;
        unsigned seed;
    };
    const Case cases[] = {{1, 1, 1}, {2, 0, 2}, {5, 1, 3}, {32, 0, 4}, {100, 1, 5}, {1023, 0, 6}, {3, 1, 7}};
    int confirmed = 0;
    for (const Case& c : cases) {
        const PairRecord every = run_pair(c.bpf, c.negotiation, c.seed, false);
        const PairRecord sleeping = run_pair(c.bpf, c.negotiation, c.seed, true);
        const std::string what = "bytes per frame " + std::to_string(c.bpf) + ", seed " + std::to_string(c.seed);
        EXPECT_EQ(sleeping.sent_a, every.sent_a) << what;
        EXPECT_EQ(sleeping.sent_b, every.sent_b) << what;
        EXPECT_EQ(sleeping.ind_a, every.ind_a) << what;
        EXPECT_EQ(sleeping.ind_b, every.ind_b) << what;
        EXPECT_EQ(sleeping.log_a, every.log_a) << what;
        EXPECT_EQ(sleeping.log_b, every.log_b) << what;
        EXPECT_EQ(sleeping.ticks, every.ticks) << what;
        EXPECT_LT(sleeping.ticks_run * 4, every.ticks_run) << what;
        for (const auto& i : every.ind_a)
            confirmed += i.find(" type " + std::to_string(FS_IND_MESSAGE_CONFIRM) + " ") != std::string::npos;
        EXPECT_GE(every.sent_a.size(), 4u) << what;
    }
    EXPECT_GE(confirmed, 5) << "most exchanges get a message through";
}

}  // namespace
