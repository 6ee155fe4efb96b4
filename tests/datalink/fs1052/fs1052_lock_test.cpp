#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "fs1052_channel.h"

namespace {

// The tick, the parser and the user side enter one link from three threads
// at once, as the timer, audio and engine threads do; the link's lock keeps
// every step whole, so the transfer completes as it would on one thread.
TEST(Fs1052Lock, TickParserAndQueueingFromThreeThreads) {
    LinkPair pair;
    const auto msg = pattern(700, 13);
    std::atomic<bool> stop{false};
    std::thread user([&] {
        for (int i = 0; i < 3; ++i) pair.b.link.fs1052_queue_message(msg.data(), 700, 0, i, false);
    });
    std::thread noise([&] {
        // Indications and queries from a fourth party while all this runs.
        while (!stop.load()) {
            (void)pair.a.link.fs1052_message_waiting();
            (void)pair.a.link.fs1052_timer_remaining(FS_EV_ACK_TIMEOUT);
        }
    });
    user.join();
    const bool done =
        pair.run_until([&] { return LinkPair::count(pair.ind_b, FS_IND_MESSAGE_CONFIRM) == 3; }, 2000 * 100);
    stop = true;
    noise.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(LinkPair::count(pair.ind_a, FS_IND_MESSAGE_RECEIVED), 3);
}

// Who is inside the link's lock: the hooks that a tick and a received byte
// call under it report here, and each stays a moment, so that two threads
// inside at once cannot miss each other.
struct LockVisits {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};  // visits that met another thread inside
    std::atomic<long> ticker{0};   // visits on the ticking thread
    std::atomic<long> bytes{0};    // visits on the byte thread

    void visit(std::atomic<long>& count) {
        bool met = inside.fetch_add(1) != 0;
        for (int i = 0; i < 200; ++i) met = met || inside.load() != 1;
        inside.fetch_sub(1);
        if (met) ++overlaps;
        ++count;
    }
};

// The tick (on the timer thread) and the parser (on the receiving thread)
// never run inside the link at the same time: every visit the tick's due
// report and the parser's hunt make under the lock finds nobody else there.
TEST(Fs1052Lock, ConcurrentTicksAndBytesDoNotTearTheLink) {
    constexpr int kTicks = 20000;
    CapturedLink cl;
    LockVisits visits;
    cl.link.fs1052_set_tick_hooks(nullptr, [&](long) { visits.visit(visits.ticker); });
    cl.link.fs1052_set_parser_reset_callback([&] { visits.visit(visits.bytes); });
    visits.ticker = 0;  // the report made while the hooks were set
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        // Ticks while the bytes come, for long enough that the two threads
        // run side by side however a busy machine schedules them.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        for (long i = 0; i < kTicks || visits.bytes.load() < kTicks || std::chrono::steady_clock::now() < until; ++i)
            cl.link.fs1052_tick();
        stop = true;
    });
    // Bytes that mostly fail the sync, so the parser reports its hunt.
    std::uint8_t b = 0;
    while (!stop.load()) cl.link.fs1052_parse_byte(b += 0x5C);
    ticker.join();
    EXPECT_EQ(visits.overlaps.load(), 0);
    EXPECT_GE(visits.ticker.load(), kTicks);  // every tick reported under the lock
    EXPECT_GE(visits.bytes.load(), kTicks);   // and so did the parser, in the same time
}

}  // namespace
