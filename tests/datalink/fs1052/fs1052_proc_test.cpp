#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "datalink/fs1052/fs1052_support.h"

namespace {

enum Addr { A2 = FS_ADDR_2, A18 = FS_ADDR_18 };

struct Row {
    const char* name;
    std::function<void(Fs1052Link&)> compose;
    int type;
    int address_mode;
    int ack_type;
    bool herald;
    bool message;
    const char* send_rate;
    bool series_expected;
};

// A sender with a 250-byte message current (three frames announced), a
// transmit data rate of 2400S, a received-data rate of 150S and a control
// rate of 1200S left by the previous frame.
struct Fs1052Compose : ::testing::Test {
    CapturedLink cl{"ALPHA", "BRAVO"};
    void SetUp() override {
        Fs1052Link& link = cl.link;
        link.fs1052_set_parameters(fs1052_default_parameters());
        fs1052_start_message(link, std::vector<std::uint8_t>(250, 1), 1);
        Fs1052DataFrame d;
        d.rate_code = 1;  // 150 bit/s absolute
        link.fs1052_take_data_rate(d);
        fs1052_set_rate_record(link.tx_data_rate_mut(), 8);
        link.fs1052_compose_ack_request();  // control rate := 1200S
        fs1052_set_rate_record(link.tx_data_rate_mut(), 10);
    }
};

const Fs1052MessageInfo kInfo = {2000, 5, 0, 1, 0, 0};

std::vector<Row> rows() {
    using L = Fs1052Link;
    return {
        {"null", &L::fs1052_compose_null, 1, A2, FS_ACK_NULL, false, false, "2400S", false},
        {"herald", &L::fs1052_compose_herald, 2, A18, FS_ACK_NULL, true, false, "2400S", false},
        {"announce", &L::fs1052_compose_announce, 3, A18, FS_ACK_NULL, true, true, "2400S", false},
        {"herald_ack", &L::fs1052_compose_herald_ack, 1, A2, FS_ACK_HERALD, false, false, "2400S", true},
        {"herald_ack_position", [](L& l) { l.fs1052_compose_herald_ack_position(kInfo); }, 3, A18, FS_ACK_HERALD, false,
         true, "2400S", true},
        {"herald_ack_herald", &L::fs1052_compose_herald_ack_herald, 2, A18, FS_ACK_HERALD, true, false, "2400S", false},
        {"herald_ack_announce", &L::fs1052_compose_herald_ack_announce, 3, A18, FS_ACK_HERALD, true, true, "2400S",
         false},
        {"data_ack_announce", &L::fs1052_compose_data_ack_announce, 3, A2, FS_ACK_DATA, true, true, "2400S", false},
        {"data_ack", &L::fs1052_compose_data_ack, 2, A2, FS_ACK_DATA, false, false, "150S", true},
        {"data_ack_herald", &L::fs1052_compose_data_ack_herald, 2, A2, FS_ACK_DATA, true, false, "2400S", false},
        {"data_ack_announce_here", &L::fs1052_compose_data_ack_announce_here, 3, A2, FS_ACK_DATA, true, true, "1200S",
         false},
        {"ack_request", &L::fs1052_compose_ack_request, 1, A2, FS_ACK_DATA_REQUEST, false, false, "2400S", false},
        {"resend_ack", &L::fs1052_compose_resend_ack, 2, A2, FS_ACK_DATA, false, false, "150S", true},
        {"resend_ack_herald", &L::fs1052_compose_resend_ack_herald, 3, A2, FS_ACK_DATA, true, false, "2400S", false},
        {"resend_ack_announce", &L::fs1052_compose_resend_ack_announce, 3, A2, FS_ACK_DATA, true, true, "2400S", false},
        {"drop", &L::fs1052_compose_drop, 2, A18, FS_ACK_NULL, false, false, "1200S", false},
    };
}

TEST_F(Fs1052Compose, EveryCompositionFillsThePendingFrameAsItsRowSays) {
    const auto table = rows();
    ASSERT_EQ(table.size(), 16u);
    for (const auto& r : table) {
        SCOPED_TRACE(r.name);
        SetUp();
        r.compose(cl.link);
        const Fs1052ControlFrame& f = cl.link.pending_frame();
        EXPECT_EQ(f.pending, 1);
        EXPECT_EQ(f.control_type, r.type);
        EXPECT_EQ(f.address_mode, r.address_mode);
        EXPECT_EQ(f.ack_type, r.ack_type);
        EXPECT_EQ(f.frames_in_series != 0, r.herald);
        EXPECT_EQ(f.tx_message_size_bits != 0, r.message);
        EXPECT_STREQ(cl.link.control_rate().name, r.send_rate);
        EXPECT_EQ(f.data_series_expected, r.series_expected);
        EXPECT_STREQ(f.source, "ALPHA");
        EXPECT_STREQ(f.dest, "BRAVO");
        EXPECT_EQ(f.link_state, std::string(r.name) == "drop" ? FS_LS_DROPPING : FS_LS_CALLING);
        if (r.herald) {
            EXPECT_EQ(f.frames_in_series, 3);
            EXPECT_EQ(f.bytes_per_frame, 100);
            EXPECT_EQ(f.rate_code, 3);  // the series was built at 600S
        }
        if (r.message) {
            EXPECT_EQ(f.tx_message_size_bits, 2000u);
        }
        // The frame as written is as long as its type.
        static constexpr int kLength[5] = {0, 10, 45, 57, 65};
        std::uint8_t buf[80];
        Fs1052ControlFrame copy = f;
        EXPECT_EQ(cl.link.fs1052_write_control_frame(buf, copy), kLength[r.type]);
    }
}

TEST_F(Fs1052Compose, BroadcastAndFixedArqAlwaysUseTypeFourAndLongAddresses) {
    for (int mode : {FS_MODE_BROADCAST, FS_MODE_FIXED_ARQ}) {
        for (const auto& r : rows()) {
            SCOPED_TRACE(std::string(r.name) + " in mode " + std::to_string(mode));
            SetUp();
            cl.link.set_control_mode(mode);
            r.compose(cl.link);
            EXPECT_EQ(cl.link.pending_frame().control_type, 4);
            EXPECT_EQ(cl.link.pending_frame().control_mode, mode);
            // The compositions whose address goes by the mode take 18 bytes here.
            const std::string n = r.name;
            const bool by_mode = n == "null" || n == "herald_ack" || n == "ack_request";
            EXPECT_EQ(cl.link.pending_frame().address_mode, by_mode ? FS_ADDR_18 : r.address_mode);
        }
    }
}

TEST_F(Fs1052Compose, DataAckReportsTheMapTogglesAckSeqAndIsSavedForResending) {
    Fs1052Link& link = cl.link;
    link.fs1052_mark_received(2);
    link.fs1052_mark_received(1);
    const int seq = link.ack_seq_to_send();
    link.fs1052_compose_data_ack();
    EXPECT_EQ(link.pending_frame().ack_seq, seq);
    EXPECT_EQ(link.ack_seq_to_send(), seq ^ 1);
    EXPECT_EQ(link.pending_frame().ack_map[31], 0x60);
    EXPECT_EQ(link.saved_ack().ack_map[31], 0x60);

    // Sent: the map has been reported and is cleared; a new frame arrives.
    std::uint8_t buf[80];
    Fs1052ControlFrame sent = link.pending_frame();
    link.fs1052_write_control_frame(buf, sent);
    link.fs1052_mark_received(5);
    link.fs1052_set_remote_address("CHARLIE", 7);
    link.fs1052_compose_resend_ack();
    const Fs1052ControlFrame& r = link.pending_frame();
    EXPECT_EQ(r.ack_type, FS_ACK_DATA);
    EXPECT_EQ(r.ack_seq, seq);  // as saved, not toggled again
    EXPECT_EQ(link.ack_seq_to_send(), seq ^ 1);
    EXPECT_EQ(r.ack_map[31], 0x60);    // the saved map, not the new one
    EXPECT_STREQ(r.dest, "CHARLIE");   // a fresh address block
    EXPECT_EQ(r.frames_in_series, 0);  // no herald
}

TEST_F(Fs1052Compose, AHeraldAckStartsTheSavedAckAfresh) {
    Fs1052Link& link = cl.link;
    link.fs1052_mark_received(3);
    link.fs1052_compose_data_ack();
    link.fs1052_compose_herald_ack();
    const Fs1052ControlFrame& s = link.saved_ack();
    EXPECT_EQ(s.control_type, 2);
    EXPECT_EQ(s.ack_type, FS_ACK_DATA);
    EXPECT_EQ(s.address_mode, FS_ADDR_2);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(s.ack_map[i], 0) << i;
    // Resent before any real acknowledgement it does not pass for the next.
    EXPECT_NE(s.ack_seq, link.ack_seq_to_send());
}

TEST_F(Fs1052Compose, AnnouncementsSetTheExpectedAckSeq) {
    Fs1052Link& link = cl.link;
    // The peer answers an announcement in a DATA ACK as any other: its
    // first DATA ACK carries ACK SEQ 0.
    link.fs1052_compose_data_ack_announce();
    EXPECT_EQ(link.expected_ack_seq(), 0);
    link.fs1052_compose_announce();
    EXPECT_EQ(link.expected_ack_seq(), 0);
    link.fs1052_compose_ack_request();  // leaves it
    EXPECT_EQ(link.expected_ack_seq(), 0);
    link.fs1052_compose_announce();
    EXPECT_EQ(link.expected_ack_seq(), 0);
}

// ------------------------------------------------------------ procedures

struct Fs1052Procedure : ::testing::Test {
    CapturedLink cl{"ALPHA", "BRAVO"};
    void queue(int n, int min_arq = 75) {
        Fs1052LinkSettings p = fs1052_default_parameters();
        p.min_arq_rate = min_arq;
        cl.link.fs1052_set_parameters(p);
        fs1052_start_message(cl.link, std::vector<std::uint8_t>(n, 3), 1);
        cl.link.fs1052_compose_announce();
    }
};

TEST_F(Fs1052Procedure, WrongAckSeqRepeatsTheFramesOneRateStepLowerUnderAHerald) {
    queue(250);
    Fs1052ControlFrame ack;
    ack.ack_type = FS_ACK_DATA;
    ack.ack_seq = 1;  // expected 0
    ack.ack_map[31] = 0x70;
    cl.link.fs1052_process_data_ack(ack);
    EXPECT_STREQ(cl.link.tx_data_rate().name, "300S");
    EXPECT_EQ(cl.link.tx_series().frames, 3);  // the same frames: nothing was read
    EXPECT_EQ(cl.link.pending_frame().control_type, 2);
    EXPECT_EQ(cl.link.pending_frame().frames_in_series, 3);
    EXPECT_EQ(cl.link.dsm_state(), DSM_HERALD_SENT);
    EXPECT_GT(cl.link.fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT), 0);
}

TEST_F(Fs1052Procedure, WrongAckSeqAtTheMinimumRateRepeatsAsDataOnly) {
    queue(250, 600);
    const Fs1052ControlFrame before = cl.link.pending_frame();
    Fs1052ControlFrame ack;
    ack.ack_type = FS_ACK_DATA;
    ack.ack_seq = 1;
    cl.link.fs1052_process_data_ack(ack);
    EXPECT_STREQ(cl.link.tx_data_rate().name, "600S");
    EXPECT_EQ(cl.link.pending_frame().control_type, before.control_type);  // nothing composed
    EXPECT_EQ(cl.link.fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT), -1);
    EXPECT_GT(cl.link.fs1052_timer_remaining(FS_EV_ACK_TIMEOUT), 0);
}

TEST_F(Fs1052Procedure, PeerPositionRestartsTheSeriesThere) {
    queue(1000);
    Fs1052ControlFrame f;
    f.tx_message_id = cl.link.tx_slot(0).message_id;
    f.tx_message_size_bits = 8000;
    f.rx_next_byte = 300;
    cl.link.fs1052_resume_from_peer_position(f);
    EXPECT_EQ(cl.link.frame_slot(0).offset, 300u);
    EXPECT_EQ(cl.link.tx_series().frames, 7);
    EXPECT_EQ(cl.link.tx_slot(0).complete, 300u);
    // Announced again with the message information at that position...
    EXPECT_EQ(cl.link.pending_frame().control_type, 3);
    EXPECT_EQ(cl.link.pending_frame().tx_next_byte, 300u);
    EXPECT_EQ(cl.link.dsm_state(), DSM_HERALD_SENT);
    // ...and the peer's answer that it stands there lets the series go.
    f.rx_next_byte = 300;
    cl.link.fs1052_resume_from_peer_position(f);
    EXPECT_EQ(cl.link.dsm_state(), DSM_DATA_SENT);
    EXPECT_GT(cl.link.fs1052_timer_remaining(FS_EV_ACK_TIMEOUT), 0);
}

TEST_F(Fs1052Procedure, HeraldForACompleteMessageIsAnsweredWithBothPositionsAtItsSize) {
    Fs1052Link& rx = cl.link;
    const Fs1052ControlFrame h = fs1052_announcement(12, 150, 2);
    rx.fs1052_take_control_info(h);
    rx.fs1052_accept_herald(h);
    // A new message is answered with its id and both positions at 0, so
    // that the sender can tell the answer from one to an older announcement.
    EXPECT_EQ(rx.pending_frame().ack_type, FS_ACK_HERALD);
    EXPECT_EQ(rx.pending_frame().control_type, 3);
    EXPECT_EQ(rx.pending_frame().tx_message_id, 12);
    EXPECT_EQ(rx.pending_frame().rx_next_byte, 0u);
    fs1052_store_series(rx, 2, 100);
    ASSERT_TRUE(rx.fs1052_rx_complete());
    rx.fs1052_accept_herald(h);  // announced again
    const Fs1052ControlFrame& a = rx.pending_frame();
    EXPECT_EQ(a.control_type, 3);
    EXPECT_EQ(a.ack_type, FS_ACK_HERALD);
    EXPECT_EQ(a.tx_next_byte, 150u);
    EXPECT_EQ(a.rx_next_byte, 150u);

    // The sender confirms on that answer without sending data.
    CapturedLink tx("BRAVO", "ALPHA");
    fs1052_start_message(tx.link, std::vector<std::uint8_t>(150, 4), 77);
    Fs1052ControlFrame answer = a;
    answer.tx_message_id = tx.link.tx_slot(0).message_id;
    tx.link.fs1052_resume_from_peer_position(answer);
    Fs1052Indication* ind = tx.link.fs1052_pop_indication();
    ASSERT_NE(ind, nullptr);
    EXPECT_EQ(ind->type, FS_IND_MESSAGE_CONFIRM);
    EXPECT_EQ(ind->user_message_id, 77);
    Fs1052Link::fs1052_free_indication(ind);
    EXPECT_TRUE(tx.sent.empty());
}

TEST_F(Fs1052Procedure, HeraldResumingAMessageThisStationNoLongerHas) {
    Fs1052ControlFrame h = fs1052_announcement(12, 400, 2, 0);
    h.tx_next_byte = 200;
    cl.link.fs1052_accept_herald(h);
    // Told to start again from the first byte: saying "complete" would have
    // the sender confirm a message this station never delivered.
    EXPECT_EQ(cl.link.pending_frame().rx_next_byte, 0u);
    EXPECT_EQ(cl.link.pending_frame().ack_type, FS_ACK_HERALD);
    EXPECT_EQ(cl.link.current_rx(), -1);
    EXPECT_EQ(cl.link.dsm_state(), DSM_IDLE);
}

}  // namespace
