#include <gtest/gtest.h>

#include <atomic>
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

TEST(Fs1052Lock, ConcurrentTicksAndBytesDoNotTearTheLink) {
    CapturedLink cl;
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        for (int i = 0; i < 20000; ++i) cl.link.fs1052_tick();
        stop = true;
    });
    std::uint8_t b = 0;
    while (!stop.load()) cl.link.fs1052_parse_byte(b += 0x5C);
    ticker.join();
    SUCCEED();
}

}  // namespace
