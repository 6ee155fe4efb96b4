#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include "datalink/fs1052/fs1052_support.h"

namespace {

std::vector<Fs1052Indication> drain(Fs1052Link& link) {
    std::vector<Fs1052Indication> out;
    while (Fs1052Indication* i = link.fs1052_pop_indication()) {
        out.push_back(*i);
        Fs1052Link::fs1052_free_indication(i);
    }
    return out;
}

TEST(Fs1052Message, HigherPriorityFirstThenLowestSlot) {
    Fs1052Link link;
    const std::uint8_t d[4] = {1, 2, 3, 4};
    link.fs1052_queue_message(d, 4, 0, 100, false);
    link.fs1052_queue_message(d, 4, 5, 101, false);
    link.fs1052_queue_message(d, 4, 5, 102, false);
    link.fs1052_queue_message(d, 4, -1, 103, false);  // never sent
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        link.fs1052_start_next_message();
        if (link.current_tx() < 0) break;
        order.push_back(link.tx_slot(link.current_tx()).user_message_id);
        link.fs1052_confirm_tx_message();
    }
    EXPECT_EQ(order, (std::vector<int>{101, 102, 100}));
    // The one below priority 0 still counts as waiting but is never started.
    EXPECT_TRUE(link.fs1052_message_waiting());
    EXPECT_EQ(link.fs1052_best_waiting_message(), -1);
}

TEST(Fs1052Message, IdsWrapAt256AndTheQueueHoldsTwenty) {
    Fs1052Link link;
    const std::uint8_t d = 7;
    const int first = link.fs1052_queue_message(&d, 1, 0, 0, false);
    const int first_id = link.tx_slot(first).message_id;
    link.fs1052_start_next_message();
    link.fs1052_confirm_tx_message();
    for (int i = 0; i < 255; ++i) {
        link.fs1052_queue_message(&d, 1, 0, 0, false);
        link.fs1052_start_next_message();
        link.fs1052_confirm_tx_message();
    }
    const int s = link.fs1052_queue_message(&d, 1, 0, 0, false);
    EXPECT_EQ(link.tx_slot(s).message_id, first_id);
    for (int i = 1; i < kFs1052TxSlots; ++i) EXPECT_GE(link.fs1052_queue_message(&d, 1, 0, 0, false), 0);
    EXPECT_EQ(link.fs1052_queue_message(&d, 1, 0, 0, false), -1);
}

TEST(Fs1052Message, TooLargeForTheSizeFieldIsRefusedWithAFailure) {
    Fs1052Link link;
    std::vector<std::uint8_t> big(kFs1052MaxMessageBytes + 1, 0x55);
    EXPECT_EQ(link.fs1052_queue_message(big.data(), static_cast<int>(big.size()), 0, 42, false), -1);
    auto ind = drain(link);
    ASSERT_EQ(ind.size(), 1u);
    EXPECT_EQ(ind[0].type, FS_IND_MESSAGE_FAILED);
    EXPECT_EQ(ind[0].user_message_id, 42);
    EXPECT_FALSE(link.fs1052_message_waiting());
    big.pop_back();  // the largest size that can be announced
    EXPECT_GE(link.fs1052_queue_message(big.data(), static_cast<int>(big.size()), 0, 43, false), 0);
}

TEST(Fs1052Message, FailuresCarryTheDataConfirmationsOnlyTheSize) {
    CapturedLink cl("ME", "YOU");
    const std::uint8_t a[3] = {1, 2, 3}, b[2] = {9, 8};
    cl.link.fs1052_queue_message(a, 3, 0, 1, false);
    cl.link.fs1052_queue_message(b, 2, 0, 2, false);
    cl.link.fs1052_start_next_message();
    cl.link.fs1052_confirm_tx_message();
    cl.link.fs1052_fail_all_tx();
    auto ind = drain(cl.link);
    ASSERT_EQ(ind.size(), 2u);
    EXPECT_EQ(ind[0].type, FS_IND_MESSAGE_CONFIRM);
    EXPECT_EQ(ind[0].data_length, 3);
    EXPECT_TRUE(ind[0].data.empty());
    EXPECT_STREQ(ind[0].remote, "YOU");
    EXPECT_STREQ(ind[0].local, "ME");
    EXPECT_EQ(ind[1].type, FS_IND_MESSAGE_FAILED);
    EXPECT_EQ(ind[1].user_message_id, 2);
    EXPECT_EQ(ind[1].data, (std::vector<std::uint8_t>{9, 8}));
    EXPECT_EQ(cl.link.fs1052_pop_indication(), nullptr);
}

TEST(Fs1052Message, ConfirmationByThePeerMatchesTheMessageById) {
    Fs1052Link link;
    const std::uint8_t d[10] = {};
    link.fs1052_queue_message(d, 10, 5, 1, false);
    const int other = link.fs1052_queue_message(d, 10, 0, 2, false);
    link.fs1052_start_next_message();  // the first is current
    Fs1052ControlFrame f;
    f.tx_message_id = link.tx_slot(other).message_id;
    f.rx_next_byte = 10;
    // An answer about an older message of that number (another size)
    // confirms nothing.
    f.tx_message_size_bits = 88;
    link.fs1052_resume_from_peer_position(f);
    EXPECT_TRUE(drain(link).empty());
    EXPECT_TRUE(link.tx_slot(other).in_use);
    f.tx_message_size_bits = 80;
    link.fs1052_resume_from_peer_position(f);
    auto ind = drain(link);
    ASSERT_EQ(ind.size(), 1u);
    EXPECT_EQ(ind[0].user_message_id, 2);
    EXPECT_TRUE(link.tx_slot(0).in_use);  // the other message stays
    EXPECT_FALSE(link.tx_slot(other).in_use);
}

// Whatever ends the link under them (the ALE link down or timed out, a
// kill, the modem going away), queued messages are each reported failed
// once, with their data, and nothing of them is left to send.
TEST(Fs1052Message, EveryEndingReportsEachQueuedMessageFailedOnce) {
    struct Case {
        const char* what;
        void (Fs1052Link::*end)();
        bool stays_enabled;
    } cases[] = {
        {"abort (ALE link down or timed out)", &Fs1052Link::fs1052_abort, true},
        {"disable (link down, kill)", &Fs1052Link::fs1052_disable, false},
        {"modem going away", &Fs1052Link::fs1052_fail_queued, true},
    };
    for (const Case& c : cases) {
        CapturedLink cl("ME", "YOU");
        Fs1052Link& link = cl.link;
        link.fs1052_enable();
        const std::uint8_t one[] = {1, 2, 3}, two[] = {9};
        ASSERT_GE(link.fs1052_queue_message(one, 3, 0, 41, false), 0);
        ASSERT_GE(link.fs1052_queue_message(two, 1, 5, 42, false), 0);
        // One of them is being sent.
        link.fs1052_dsm(FS_EV_START_MESSAGE);
        ASSERT_EQ(link.dsm_state(), DSM_HERALD_SENT) << c.what;
        (link.*c.end)();
        auto ind = drain(link);
        std::vector<int> failed;
        for (const Fs1052Indication& i : ind) {
            if (i.type != FS_IND_MESSAGE_FAILED) continue;
            failed.push_back(i.user_message_id);
            EXPECT_EQ(i.data, i.user_message_id == 41 ? std::vector<std::uint8_t>(one, one + 3)
                                                      : std::vector<std::uint8_t>(two, two + 1))
                << c.what;
        }
        std::sort(failed.begin(), failed.end());
        EXPECT_EQ(failed, (std::vector<int>{41, 42})) << c.what;
        EXPECT_FALSE(link.fs1052_message_waiting()) << c.what;
        EXPECT_EQ(link.current_tx(), -1) << c.what;
        EXPECT_NE(link.dsm_state(), DSM_HERALD_SENT) << c.what;
        EXPECT_EQ(link.send_enabled(), c.stays_enabled) << c.what;
        // A second ending finds nothing more to report.
        link.fs1052_abort();
        EXPECT_EQ(link.indication_count(), 0) << c.what;
        EXPECT_EQ(link.fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT), -1) << c.what;
    }
}

TEST(Fs1052Message, DeliveryPostsTheMessageAndStartsTheDeliveredTimer) {
    CapturedLink cl("ME", "YOU");
    Fs1052ControlFrame f;
    f.control_type = 3;
    f.tx_message_id = 4;
    f.tx_message_size_bits = 12;  // 1.5 bytes: two
    f.tx_priority = 3;
    f.frames_in_series = 1;
    f.herald_present = f.message_info_present = true;
    cl.link.fs1052_take_control_info(f);
    cl.link.fs1052_open_rx_message();
    ASSERT_GE(cl.link.current_rx(), 0);
    EXPECT_EQ(cl.link.rx_slot(cl.link.current_rx()).size_bytes, 2u);
    EXPECT_EQ(cl.link.rx_slot(cl.link.current_rx()).data.size(), 1023u);
    cl.link.fs1052_deliver_rx_message();
    auto ind = drain(cl.link);
    ASSERT_EQ(ind.size(), 1u);
    EXPECT_EQ(ind[0].type, FS_IND_MESSAGE_RECEIVED);
    EXPECT_EQ(ind[0].data_length, 2);
    EXPECT_EQ(ind[0].priority, 3);
    EXPECT_EQ(cl.link.current_rx(), -1);
    EXPECT_EQ(cl.link.fs1052_timer_remaining(FS_EV_MESSAGE_DELIVERED), 48799);
}

}  // namespace
