// AQC-ALE transactions of one station on its engine thread and timers:
// AQC frames go in as words through the received-word ring, and what the
// station sends is read back off the transmit symbol queue, decoded by
// the word receiver's decoder.
#include <gtest/gtest.h>

#include "ale/aqc/aqc.h"
#include "ale/coding/lqa.h"
#include "ale/send/ale_compose.h"
#include "fake_demod.h"
#include "station_fixture.h"
#include "tx_capture.h"

namespace {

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
        char c[4];
        int de = 0;
        aqc_unpack_word(w, c, &de);
        out.push_back({ale_word_preamble(w), c, de});
    }
    return out;
}

std::vector<AleWord> pair(int preamble, const char* address, int de1, int de2) {
    std::vector<AleWord> out;
    ale_set_word_sender([](AleWord w) { captured_words().push_back(w); });
    captured_words().clear();
    aqc_send_pair(preamble, address, de1, de2);
    out = captured_words();
    ale_set_word_sender(nullptr);
    return out;
}

std::vector<AleWord> operator+(std::vector<AleWord> a, const std::vector<AleWord>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class AqcStation : public StationFixture {
protected:
    // An AQC-ALE frame: word sync in ALTERNATE mode, its words through the
    // ring, then the four poor words that follow a transmission.
    void receive_aqc(const std::vector<AleWord>& words) {
        ale_rx_set_frame_mode(FRAME_ALTERNATE);
        ale_rx_frame_event(EV_AQC_FRAME_BEGIN);
        for (AleWord w : words) {
            post_word(w, false);
            wait_engine_idle();
        }
        for (int i = 0; i < 4; ++i) post_word(0, true);
        settle();
    }
    int q() { return lqa_channel_grade(db_current_channel()); }
};

TEST_F(AqcStation, AnswersAnAqcCallAndLinksOnTheAcknowledgement) {
    receive_aqc(pair(AQC_TO, kOwn, 1, 0) + pair(AQC_TIS, kOther, 15, 3));
    ASSERT_TRUE(run_until_state(ST_IND_WAIT_ACK, 1000));
    EXPECT_EQ(ale_frame_mode(), FRAME_ALTERNATE);
    const auto tx = sent();
    ASSERT_EQ(tx.size(), 1u);
    EXPECT_EQ(tx[0].link_state, ST_IND_WAIT_COMPLETION_OF_RESPONSE);
    EXPECT_EQ(read(tx[0].words),
              (std::vector<Aqc>{{AQC_TO, "XYZ", 0}, {AQC_PT2, "@@@", 0}, {AQC_TIS, "KLM", 0}, {AQC_PT2, "@@@", 0}}));
    receive_aqc(pair(AQC_TO, kOwn, 0, 0) + pair(AQC_TIS, kOther, 15, 3));
    EXPECT_EQ(ale_link_state(), ST_LINKED_IDLE);
    EXPECT_TRUE(ale_linked_find(kOther));
    EXPECT_EQ(lines_with("[AQC LINKED  ][XYZ   ]"), 1);
}

TEST_F(AqcStation, PlacesAnAqcCallAndAcknowledgesTheResponse) {
    db_config()->aqc_mode = 1;
    ale_call_one(kOther, "");
    ASSERT_TRUE(run_until_state(ST_IND_WAIT_RESPONSE, 4000));
    auto tx = sent();
    ASSERT_EQ(tx.size(), 1u);
    EXPECT_EQ(ale_frame_mode(), FRAME_ALTERNATE);
    // Not scanning: three channels laid out in the scan group, one pair.
    EXPECT_EQ(read(tx[0].words),
              (std::vector<Aqc>{{AQC_TO, "XYZ", 1}, {AQC_PT2, "@@@", 0}, {AQC_TIS, "KLM", 15}, {AQC_PT2, "@@@", q()}}));
    receive_aqc(pair(AQC_TO, kOwn, 0, 0) + pair(AQC_TIS, kOther, 0, 0));
    ASSERT_TRUE(run_until_state(ST_LINKED_IDLE, 1000));
    tx = sent();
    ASSERT_EQ(tx.size(), 2u);
    EXPECT_EQ(read(tx[1].words),
              (std::vector<Aqc>{{AQC_TO, "XYZ", 0}, {AQC_PT2, "@@@", 0}, {AQC_TIS, "KLM", 15}, {AQC_PT2, "@@@", q()}}));
    EXPECT_EQ(lines_with("[AQC LINKED  ][XYZ   ]"), 1);
    EXPECT_EQ(count_posts(API_LINK_UP), 1);
}

TEST_F(AqcStation, InLinkChannelDefinitionIsAcknowledged) {
    receive_aqc(pair(AQC_TO, kOwn, 1, 0) + pair(AQC_TIS, kOther, 15, 3));
    ASSERT_TRUE(run_until_state(ST_IND_WAIT_ACK, 1000));
    receive_aqc(pair(AQC_TO, kOwn, 0, 0) + pair(AQC_TIS, kOther, 15, 3));
    ASSERT_EQ(ale_link_state(), ST_LINKED_IDLE);
    // XYZ defines channel 2 anew and asks for an acknowledgement.
    std::vector<AleWord> message = {aqc_de_channel_word(2, 0, 0), 70735, 0xE00000 + 70735};
    ale_crc_reset();
    for (AleWord w : message) ale_crc_add_word(w);
    AleWord crc;
    ale_compose_crc_word(&crc);
    message.push_back(crc & kAleWordMask);
    receive_aqc(pair(AQC_TO, kOwn, 0, 0) + pair(AQC_INK, kOther, 1 + 8, OW_CONTROL + 8) + message);
    EXPECT_EQ(db_channel(2)->rx_freq, 7073500);
    ASSERT_TRUE(run_until_state(ST_IND_LINKED_WAIT_ACK, 1000));
    const auto tx = sent();
    ASSERT_EQ(tx.size(), 2u);
    EXPECT_EQ(tx[1].link_state, ST_IND_LINKED_WAIT_COMPLETION_OF_RESPONSE);
    EXPECT_EQ(read(tx[1].words),
              (std::vector<Aqc>{
                  {AQC_TO, "XYZ", 0}, {AQC_PT2, "@@@", 0}, {AQC_INK, "KLM", 0}, {AQC_PT2, "@@@", OW_ACK_LAST + 8}}));
    EXPECT_EQ(lines_with("[ACK]"), 0);
}

TEST_F(AqcStation, DirectedTerminateEndsTheLink) {
    receive_aqc(pair(AQC_TO, kOwn, 1, 0) + pair(AQC_TIS, kOther, 15, 3));
    ASSERT_TRUE(run_until_state(ST_IND_WAIT_ACK, 1000));
    receive_aqc(pair(AQC_TO, kOwn, 0, 0) + pair(AQC_TIS, kOther, 15, 3));
    ASSERT_EQ(ale_link_state(), ST_LINKED_IDLE);
    // XYZ leaves: not in link any more, DIRECTED LINK TERMINATE.
    receive_aqc(pair(AQC_TO, kOwn, 0, 0) + pair(AQC_INK, kOther, 0, OW_TERMINATE));
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_FALSE(ale_linked_find(kOther));
    EXPECT_GE(lines_with("[CLEARED ][XYZ"), 1);
    EXPECT_EQ(count_posts(API_LINK_DOWN), 1);
}

TEST_F(AqcStation, TerminateToEveryStationEndsTheLinkAfterTheClear) {
    receive_aqc(pair(AQC_TO, kOwn, 1, 0) + pair(AQC_TIS, kOther, 15, 3));
    ASSERT_TRUE(run_until_state(ST_IND_WAIT_ACK, 1000));
    receive_aqc(pair(AQC_TO, kOwn, 0, 0) + pair(AQC_TIS, kOther, 15, 3));
    ASSERT_EQ(ale_link_state(), ST_LINKED_IDLE);
    ASSERT_EQ(aqc_send_terminate_all(), 1);
    ASSERT_TRUE(run_until_state(ST_SCANNING_STOPPED, 2000));
    const auto tx = sent();
    ASSERT_EQ(tx.size(), 2u);
    EXPECT_EQ(tx[1].link_state, ST_LINKED_BRINGING_DOWN_LINK);
    EXPECT_EQ(read(tx[1].words), (std::vector<Aqc>{{AQC_INK, "KLM", 0}, {AQC_PT2, "@@@", OW_TERMINATE}}));
    EXPECT_EQ(count_posts(API_LINK_DOWN), 1);
    EXPECT_EQ(ale_linked_count(), 0);
}

TEST_F(AqcStation, OwnSoundingPlayedBackIsHeardAsAnAqcSounding) {
    db_config()->aqc_mode = 1;
    db_config()->tis_sounding = 1;
    db_config()->display_sounds = 1;
    ale_dispatch_event(EV_START_SCAN);
    settle();
    ale_sound_due_channel(1);
    ASSERT_TRUE(run_until_state(ST_PAUSE_SCAN_LISTEN, 4000));
    const auto tx = sent();
    ASSERT_EQ(tx.size(), 1u);
    ASSERT_EQ(tx[0].words.size(), 2u * static_cast<unsigned>(aqc_sound_pairs(3)));
    // The words off the symbol queue go back in through the ring: the
    // station hears its own sounding as an AQC-ALE TIS sounding.
    receive_aqc(tx[0].words);
    EXPECT_EQ(lines_with("[AQC SND]"), 1);
    EXPECT_EQ(lines_with("[TIS][KLM"), 1);
    EXPECT_EQ(ale_link_state(), ST_SCANNING);
}

class AqcWordSync : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        demod.attach();
        ale_rx_set_frame_mode(FRAME_NORMAL);
    }
    FakeDemod demod;
};

TEST_F(AqcWordSync, AnAqcWordStartsAnAlternateFrame) {
    set_trace(TRACE_RX_WORDS, 1);
    RecordingConsole console;
    const AleWord w = (AQC_TO << 21) | aqc_pack_word(13, 14, 15) | 2;
    demod.word(w, 16);
    const auto ring = drain_ring();
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring[0].record.word, w);
    EXPECT_EQ(ale_rx_frame_mode(), FRAME_ALTERNATE);
    EXPECT_EQ(console.count_lines("[RX][CH 07][START OF ALTERNATE FRAME]\n"), 1);
    // Back to NORMAL at the next sync on an ordinary word.
    ale_rx_reset();
    demod.synchronised = false;
    demod.word(ale_make_word(PRE_TO, 'A', 'B', 'C'), 16);
    EXPECT_EQ(ale_rx_frame_mode(), FRAME_NORMAL);
}

}  // namespace
