// AQC-ALE transmit sequences and the senders' ALTERNATE frames, read back
// word by word as address pairs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ale/aqc/aqc.h"
#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/lqa.h"
#include "ale/frames/ale_frame.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_compose.h"
#include "ale/send/ale_trace.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "core/crc16.h"
#include "core/timer.h"
#include "support/test_console.h"
#include "tx_capture.h"

namespace {

// One word as the tests read it: preamble, three characters, DE.
struct Aqc {
    int pre;
    std::string chars;
    int de;
    bool operator==(const Aqc&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Aqc& a) { return os << a.pre << ":" << a.chars << ":" << a.de; }

std::vector<Aqc> read(const std::vector<AleWord>& words) {
    std::vector<Aqc> out;
    for (AleWord w : words) {
        EXPECT_EQ(ale_word_tag(w), TAG_NONE);
        EXPECT_TRUE(aqc_word_check(w & kAleWordMask));
        char c[4];
        int de = 0;
        aqc_unpack_word(w, c, &de);
        out.push_back({ale_word_preamble(w), c, de});
    }
    return out;
}

class AqcSequences : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        lay_out_channels(10, 1);
        q = lqa_channel_grade(db_current_channel());
    }
    WordCapture capture;
    int q = 0;
};

TEST_F(AqcSequences, RepetitionCountsInDoublePrecision) {
    // 10 channels: (1.96 + 0.784) / 0.392 is 6.999... in doubles, so b = 6.
    EXPECT_EQ(aqc_sound_pairs(10), 4);
    EXPECT_EQ(aqc_sound_pairs(0), 2);
    EXPECT_EQ(aqc_call_pairs(8), 3);
    EXPECT_EQ(aqc_call_pairs(1), 1);
    EXPECT_EQ(aqc_call_pairs(0), 1);
}

TEST_F(AqcSequences, TwsSoundingCountsDown) {
    aqc_tx_sound_tws("KLM");
    EXPECT_EQ(read(capture.words()), (std::vector<Aqc>{{AQC_TWS, "KLM", 4},
                                                       {AQC_PT2, "@@@", q},
                                                       {AQC_TWS, "KLM", 3},
                                                       {AQC_PT2, "@@@", q},
                                                       {AQC_TWS, "KLM", 2},
                                                       {AQC_PT2, "@@@", q},
                                                       {AQC_TWS, "KLM", 1},
                                                       {AQC_PT2, "@@@", q}}));
}

TEST_F(AqcSequences, CallWithEightChannelsThenTheTisPair) {
    lay_out_channels(8, 1);
    aqc_tx_call("ABCDEF", "KLM", 8);
    EXPECT_EQ(read(capture.words()), (std::vector<Aqc>{{AQC_TO, "ABC", 3},
                                                       {AQC_PT2, "DEF", 0},
                                                       {AQC_TO, "ABC", 2},
                                                       {AQC_PT2, "DEF", 0},
                                                       {AQC_TO, "ABC", 1},
                                                       {AQC_PT2, "DEF", 0},
                                                       {AQC_TIS, "KLM", 15},
                                                       {AQC_PT2, "@@@", q}}));
}

TEST_F(AqcSequences, MoreThanFifteenPairsShowFifteen) {
    aqc_tx_call("AB", "KLM", 100);  // b = 50, 26 pairs
    const auto words = read(capture.words());
    ASSERT_EQ(words.size(), 2u * 27);
    EXPECT_EQ(words[0].de, 15);
    EXPECT_EQ(words[2 * 11].de, 15);
    EXPECT_EQ(words[2 * 12].de, 14);
    EXPECT_EQ(words[2 * 25].de, 1);
}

TEST_F(AqcSequences, ResponsesAndAcknowledgements) {
    aqc_tx_response("XYZ", "@?@");
    EXPECT_EQ(read(capture.words()),
              (std::vector<Aqc>{{AQC_TO, "XYZ", 0}, {AQC_PT2, "@@@", 0}, {AQC_TIS, "@?@", 0}, {AQC_PT2, "@?@", 0}}));
    capture.words().clear();
    const char* list[] = {"A1", "", "C3", "D4"};
    aqc_tx_list_tis(list, 4, "KLM");
    EXPECT_EQ(read(capture.words()), (std::vector<Aqc>{{AQC_TO, "A1@", 4},
                                                       {AQC_PT2, "@@@", 0},
                                                       {AQC_TO, "C3@", 4},
                                                       {AQC_PT2, "@@@", 0},
                                                       {AQC_TO, "D4@", 4},
                                                       {AQC_PT2, "@@@", 0},
                                                       {AQC_TIS, "KLM", 15},
                                                       {AQC_PT2, "@@@", q}}));
    capture.words().clear();
    aqc_tx_list_tis(list, 1, "KLM");  // one address: DE1 0
    EXPECT_EQ(read(capture.words())[0], (Aqc{AQC_TO, "A1@", 0}));
}

TEST_F(AqcSequences, InlinkCountdownSkipsEmptyAddressesButUsesTheirValue) {
    aqc_set_command_count(2);
    aqc_set_ack_flag(1);
    aqc_set_orderwire_code(OW_CONTROL);
    aqc_set_inlink_flag(1);
    const char* list[] = {"A1", "", "C3"};
    aqc_tx_inlink(list, 3, "KLMNOP");
    EXPECT_EQ(read(capture.words()), (std::vector<Aqc>{{AQC_TO, "A1@", 3},
                                                       {AQC_PT2, "@@@", 0},
                                                       {AQC_TO, "C3@", 1},
                                                       {AQC_PT2, "@@@", 0},
                                                       {AQC_INK, "KLM", 2 + 8},
                                                       {AQC_PT2, "NOP", 6 + 8}}));
    capture.words().clear();
    aqc_tx_inlink(list, 1, "KLM");  // one address: countdown 0
    EXPECT_EQ(read(capture.words())[0], (Aqc{AQC_TO, "A1@", 0}));
}

class AqcSenders : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        lay_out_channels(3, 1);
        db_put_own("KLM", 0);
        for (int ch = 1; ch <= 3; ++ch) db_set_channel_self(ch, 0);
        timer_init_no_tick();
        ale_tx_init();
        ale_flush_tx_queues();
        ale_tx_refresh_own_address();
        ale_set_frame_mode(FRAME_ALTERNATE);
        q = lqa_channel_grade(db_current_channel());
    }
    void TearDown() override {
        timer_init_no_tick();
        ale_flush_tx_queues();
        ale_set_frame_mode(FRAME_NORMAL);
        db_config()->aqc_mode = 0;
    }
    WordCapture capture;
    RecordingConsole console;
    int q = 0;
};

TEST_F(AqcSenders, CallInAqcModeSetsAlternateAndSendsTheAqcCall) {
    db_config()->aqc_mode = 1;
    ale_set_frame_mode(FRAME_NORMAL);
    ale_tx_set_called_one("XYZ");
    ale_tx_call();
    EXPECT_EQ(ale_frame_mode(), FRAME_ALTERNATE);
    // Three channels in the scan group: b = 1, one pair.
    EXPECT_EQ(read(capture.words()),
              (std::vector<Aqc>{{AQC_TO, "XYZ", 1}, {AQC_PT2, "@@@", 0}, {AQC_TIS, "KLM", 15}, {AQC_PT2, "@@@", q}}));
    EXPECT_EQ(aqc_inlink_flag(), 1);
}

TEST_F(AqcSenders, SoundingInAqcMode) {
    db_config()->aqc_mode = 1;
    ale_tx_sound_tis();
    const auto words = read(capture.words());
    ASSERT_EQ(words.size(), 2u * static_cast<unsigned>(aqc_sound_pairs(3)));
    EXPECT_EQ(words[0], (Aqc{AQC_TIS, "KLM", aqc_sound_pairs(3)}));
}

TEST_F(AqcSenders, InlinkFrameCarriesTheDeMessageAndItsCrc) {
    AqcDeRequest r;
    std::strcpy(r.called[0], "XYZ");
    r.count = 1;
    r.ack = 1;
    r.channel = 7;
    r.rx_freq = 7073500;
    r.tx_freq = 7100000;
    ASSERT_EQ(aqc_send_de_call(r), 1);
    ale_tx_linked_frame();
    const auto& w = capture.words();
    ASSERT_EQ(w.size(), 4u + 3 + 1);
    EXPECT_EQ(
        read({w[0], w[1], w[2], w[3]}),
        (std::vector<Aqc>{{AQC_TO, "XYZ", 0}, {AQC_PT2, "@@@", 0}, {AQC_INK, "KLM", 1 + 8}, {AQC_PT2, "@@@", 6 + 8}}));
    EXPECT_EQ(w[4] & kAleWordMask, aqc_de_channel_word(7, 0, 0));
    EXPECT_EQ(w[5] & kAleWordMask, 70735);
    EXPECT_EQ(w[6] & kAleWordMask, 0xE00000 + 71000);
    // The CRC word holds the complement of the CRC-16 of the three words.
    int crc = 0;
    crc16_init(&crc);
    for (int i = 4; i < 7; ++i) crc16_24bit(static_cast<std::uint32_t>(w[i] & kAleWordMask), &crc);
    EXPECT_EQ(w[7] & kAleWordMask, kCrcWordBase | (~crc & 0xFFFF));
}

TEST_F(AqcSenders, ClearToEveryStationIsAnInkPairNotInLink) {
    ASSERT_EQ(aqc_send_terminate_all(), 1);
    ale_tx_clear();
    EXPECT_EQ(ale_tx_called_count(), 0);
    EXPECT_EQ(read(capture.words()), (std::vector<Aqc>{{AQC_INK, "KLM", 0}, {AQC_PT2, "@@@", OW_TERMINATE}}));
    EXPECT_EQ(ale_tx_termination(), TERM_TWS);
}

TEST_F(AqcSenders, ResponseNamesTheCallerOfAnIndividualCall) {
    ale_tx_set_called_one("XYZ");
    ale_rx_set_call_kind(RX_CALL_INDIVIDUAL);
    ale_tx_response();
    EXPECT_EQ(read(capture.words()).size(), 4u);
    capture.words().clear();
    ale_rx_set_call_kind(RX_CALL_ANYCALL);
    ale_tx_response();
    EXPECT_EQ(read(capture.words()), (std::vector<Aqc>{{AQC_TIS, "KLM", 0}, {AQC_PT2, "@@@", 0}}));
}

TEST_F(AqcSenders, TransmitTraceUsesTheAqcForm) {
    aqc_set_orderwire_code(OW_ACK_LAST);
    ale_tx_set_called_one("XYZ");
    ale_tx_linked_ack();
    set_trace(TRACE_TX_WORDS, 1);
    ale_tx_start_trace();
    for (AleWord w : capture.words()) ale_trace_tx_word(w);
    EXPECT_EQ(console.count_lines("[TO  XYZ - 0]\n"), 1);
    EXPECT_EQ(console.count_lines("[PT2 @@@ - 0]\n"), 1);
    EXPECT_EQ(console.count_lines("[INK KLM - DON'T ACK THIS, # COMMANDS 0]\n"), 1);
    EXPECT_EQ(console.count_lines("[PT2 @@@ - I'M INLINK, ACK LAST TRANSACTION]\n"), 1);
    // A transmission that starts with an ordinary word stays in the 2G form.
    ale_tx_start_trace();
    ale_trace_tx_word(ale_make_word(PRE_TO, 'X', 'Y', 'Z'));
    ale_trace_tx_word(capture.words()[0]);
    EXPECT_EQ(console.count_lines("[TO  XYZ - 0]\n"), 1);
}

}  // namespace

namespace {

TEST(AqcBurst, PskBurstFollowsPt2WordsOfAnAqcExchangeOnly) {
    AleTestSettings{}.apply();
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
    ale_ctrl_reset_for_test();
    struct Case {
        int burst, frame_mode, state, aqc_mode, preamble, buffers;
    };
    const Case cases[] = {
        {0, FRAME_ALTERNATE, ST_IND_WAIT_RESPONSE, 0, AQC_PT2, 1},
        {1, FRAME_ALTERNATE, ST_IND_WAIT_RESPONSE, 0, AQC_PT2, 2},
        {1, FRAME_ALTERNATE, ST_IND_WAIT_RESPONSE, 0, AQC_TIS, 1},
        {1, FRAME_ALTERNATE, ST_LINKED_IDLE, 0, AQC_PT2, 1},
        {1, FRAME_NORMAL, ST_THIS_IS_SOUND_IN_PROGRESS, 1, AQC_PT2, 2},
        {1, FRAME_NORMAL, ST_THIS_IS_SOUND_IN_PROGRESS, 0, AQC_PT2, 1},
        {1, FRAME_NORMAL, ST_IND_WAIT_RESPONSE, 1, AQC_PT2, 1},
    };
    for (const auto& c : cases) {
        ale_flush_tx_symbols();
        db_config()->aqc_burst = c.burst;
        db_config()->aqc_mode = c.aqc_mode;
        ale_set_frame_mode(c.frame_mode);
        ale_ctrl().link_state = c.state;
        ale_send_word((c.preamble << 21) | aqc_pack_word(13, 14, 15));
        EXPECT_EQ(ale_tx_queued_buffers(), c.buffers) << c.burst << c.frame_mode << c.state << c.aqc_mode;
    }
    ale_flush_tx_symbols();
    ale_set_frame_mode(FRAME_NORMAL);
    ale_ctrl_reset_for_test();
}

}  // namespace
