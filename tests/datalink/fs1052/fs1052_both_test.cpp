// Pieces of the two-way link that the hostile-air harness relies on, each
// shown on its own: the stations' back-off differs, data frames are taken
// only as the series this station asked for, and a message delivered
// before is answered as complete when it is announced again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "fs1052_channel.h"

namespace {

TEST(Fs1052Both, TwoStationsWaitDifferentlyAfterACollisionOnEveryAttempt) {
    // As the station makes them: seeded from the process and the address.
    CapturedLink a("ALPHA", "BRAVO");
    CapturedLink b("BRAVO", "ALPHA");
    for (CapturedLink* l : {&a, &b}) {
        fs1052_set_rate_record(l->link.tx_data_rate_mut(), 6);  // 600S
        l->link.fs1052_compose_announce();
    }
    int same = 0, run = 0, longest_run = 0;
    constexpr int kAttempts = 400;
    for (int i = 0; i < kAttempts; ++i) {
        const float da = a.link.fs1052_random_resend_delay(), db = b.link.fs1052_random_resend_delay();
        if (da == db) {
            ++same;
            longest_run = std::max(longest_run, ++run);
        } else {
            run = 0;
            // Different waits keep the two announcements (1.8 s on the air
            // at 600S) apart.
            EXPECT_GE(std::fabs(da - db), 1.8f) << da << " " << db;
        }
    }
    // One wait of 14: equal draws about one in 14 (29 of 400 on average),
    // never in a run that would use up the retries (six in a row come
    // about once in 20,000 of these tests).
    EXPECT_LT(same, kAttempts / 6);
    EXPECT_LT(longest_run, 6);
}

// A fixed seed gives the same waits again (runs that must repeat), and two
// seeds that differ by one do not give the same ones.
TEST(Fs1052Both, BackoffSeedsRepeatAndDiffer) {
    CapturedLink a("ALPHA", "BRAVO"), b("BRAVO", "ALPHA"), c("ALPHA", "BRAVO");
    a.link.fs1052_seed_backoff(1);
    b.link.fs1052_seed_backoff(2);
    c.link.fs1052_seed_backoff(1);
    int same_ab = 0;
    for (int i = 0; i < 50; ++i) {
        const float da = a.link.fs1052_random_resend_delay();
        EXPECT_EQ(da, c.link.fs1052_random_resend_delay());
        same_ab += da == b.link.fs1052_random_resend_delay();
    }
    EXPECT_LT(same_ab, 20);
}

// A data frame read before this station has asked for a series (a late
// copy of an old one, arriving after the peer's next announcement), or a
// second series for one request, is dropped; the series asked for is taken.
TEST(Fs1052Both, DataFramesAreTakenOnlyAsTheSeriesAskedFor) {
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.bytes_per_frame = 56;
    Fs1052Link writer;
    writer.fs1052_set_parameters(p);
    fs1052_start_message(writer, pattern(40, 2), 1);
    std::vector<std::vector<std::uint8_t>> out;
    writer.fs1052_set_send_callback([&](const std::uint8_t* b, int n) { out.emplace_back(b, b + n); });
    writer.fs1052_send_data_series();
    ASSERT_EQ(out.size(), 1u);

    CapturedLink reader;
    reader.link.fs1052_set_debug(true);
    reader.link.rx_series_mut().bytes_per_frame = 56;
    reader.link.rx_series_mut().frames = 1;
    reader.feed_with_flush(out[0]);
    reader.link.fs1052_parser_reset();
    EXPECT_EQ(reader.count("DSM STATE 0 EVENT 17\n"), 0) << "not asked for";
    EXPECT_EQ(reader.count("DATA FRAME NOT ASKED FOR, DROPPED"), 1);

    reader.link.set_series_invited(true);  // its HERALD ACK went out
    reader.feed_with_flush(out[0]);
    reader.link.fs1052_parser_reset();  // the end of that reception
    EXPECT_EQ(reader.count("DSM STATE 0 EVENT 17\n"), 1);
    EXPECT_FALSE(reader.link.series_invited());
    reader.feed_with_flush(out[0]);  // the same series once more
    EXPECT_EQ(reader.count("DSM STATE 0 EVENT 17\n"), 1);
    EXPECT_EQ(reader.count("DATA FRAME NOT ASKED FOR, DROPPED"), 2);
}

// The sender never heard the last DATA ACK and announces the message again
// (on the same link or a new one): the receiver answers that it has it whole
// and opens nothing; another message under the same id is a new one.
TEST(Fs1052Both, AMessageAnnouncedAgainAfterDeliveryIsAnsweredComplete) {
    CapturedLink cl("BRAVO", "ALPHA");
    Fs1052Link& rx = cl.link;
    Fs1052ControlFrame h = fs1052_announcement(5, 100, 1);
    rx.fs1052_take_control_info(h);
    rx.fs1052_accept_herald(h);
    fs1052_store_series(rx, 1, 100);
    ASSERT_TRUE(rx.fs1052_rx_complete());
    rx.fs1052_deliver_rx_message();
    ASSERT_EQ(rx.current_rx(), -1);

    rx.fs1052_take_control_info(h);
    rx.fs1052_accept_herald(h);
    EXPECT_EQ(rx.pending_frame().ack_type, FS_ACK_HERALD);
    EXPECT_EQ(rx.pending_frame().tx_message_id, 5);
    EXPECT_EQ(rx.pending_frame().rx_next_byte, 100u);
    EXPECT_EQ(rx.current_rx(), -1);
    for (int i = 0; i < kFs1052RxSlots; ++i) EXPECT_FALSE(rx.rx_slot(i).in_use);

    h.tx_message_size_bits = 60 * 8;  // same id, another message
    rx.fs1052_take_control_info(h);
    rx.fs1052_accept_herald(h);
    EXPECT_EQ(rx.pending_frame().rx_next_byte, 0u);
    ASSERT_GE(rx.current_rx(), 0);
    EXPECT_EQ(rx.rx_slot(rx.current_rx()).size_bytes, 60u);

    // After the ALE link went down the peer's ids start again: forgotten.
    rx.fs1052_abort();
    h.tx_message_size_bits = 100 * 8;
    rx.fs1052_take_control_info(h);
    rx.fs1052_accept_herald(h);
    EXPECT_EQ(rx.pending_frame().rx_next_byte, 0u);
}

}  // namespace
