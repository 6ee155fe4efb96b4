// Frames through the whole receive chain: words coded into tribits, decoded
// by the word receiver from a model of the tone demodulator, taken from the
// received-word ring as the engine thread does, parsed, and summed up by the
// received-frame handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "fake_demod.h"
#include "frame_fixture.h"
#include "support/test_console.h"

namespace {

class FrameAirTest : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        add_own("KLM");
        add_other("XYZ");
        demod.attach();
    }
    void TearDown() override {
        ale_rx_attach_demodulator(nullptr);
        FrameFixture::TearDown();
    }

    // The engine thread's share: every waiting record to the parser.
    void pump() {
        for (const auto& ev : drain_ring())
            if (ev.id == EV_ALE_WORD) ale_on_word(ev.record);
    }
    // The word receiver raises the frame begin itself at word sync.
    void send(AleWord w) {
        demod.word(w, kOffset);
        pump();
    }
    // Random tribits after the frame: the receiver decodes them as poor
    // words. The engine thread takes each word long before the next one.
    void noise(int words) {
        for (int w = 0; w < words; ++w) {
            for (int i = 0; i < kSymbolsPerWord; ++i) demod.tribit(static_cast<int>(rng() & 7), kOffset);
            pump();
        }
    }

    // Plays what the transmit symbol queue holds, tone by tone.
    void play_transmit_queue() {
        std::vector<std::uint8_t> tones;
        for (int s = ale_next_tx_symbol(); s != kTxIdle; s = ale_next_tx_symbol())
            if (s < 8) tones.push_back(static_cast<std::uint8_t>(s));
        ASSERT_EQ(tones.size() % kSymbolsPerWord, 0u);
        for (std::size_t i = 0; i < tones.size(); i += kSymbolsPerWord) {
            for (std::size_t j = 0; j < kSymbolsPerWord; ++j) demod.tribit(tones[i + j], kOffset);
            pump();
        }
    }

    static constexpr int kOffset = 16;
    FakeDemod demod;
    std::mt19937 rng{7};
};

TEST_F(FrameAirTest, CallWithLqaAndAmdIsForMe) {
    RecordingConsole console;
    set_trace(TRACE_RX_WORDS, 1);
    set_trace(TRACE_CMD, 1);
    const int lqa = ('a' << 14) | (1 << 13) | (12 << 5) | 3;
    const std::vector<AleWord> frame = {
        ale_make_word(PRE_TO, 'K', 'L', 'M'),  ale_make_word(PRE_TO, 'K', 'L', 'M'),
        ale_make_word(PRE_TO, 'K', 'L', 'M'),  (PRE_CMD << 21) | lqa,
        ale_make_word(PRE_CMD, 'H', 'E', 'L'), ale_make_word(PRE_DATA, 'L', 'O', ' '),
        ale_make_word(PRE_REP, 'A', 'L', 'L'), ale_make_word(PRE_TIS, 'X', 'Y', 'Z'),
        ale_make_word(PRE_TIS, 'X', 'Y', 'Z'),
    };
    for (AleWord w : frame) send(w);
    noise(2);

    EXPECT_EQ(dispatched_names(), (Names{"EV_RX_FRAME_BEGIN", "EV_FRAME_FOR_ME", "EV_RX_FRAME_END"}));
    EXPECT_EQ(raised_names(),
              (Names{"EV_RX_TO KLM", "EV_RX_TO KLM", "EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_AMD HELLO ALL",
                     "EV_RX_THIS_IS XYZ", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}));
    // Reported link quality (SINAD 12, BER code 3) and the KA1 bit.
    LqaCell& c = db_find_other("XYZ")->cells[settings.channel];
    EXPECT_EQ(lqa_sinad(c.own), 12);
    EXPECT_EQ(lqa_ber(c.own), 27);
    EXPECT_EQ(db_lqa_enabled(), 1);
    // The AMD was stored for the operator.
    const AmdRecord& amd = db_amd_store()[(db_amd_write_index() + kDbAmdRecords - 1) % kDbAmdRecords];
    EXPECT_STREQ(amd.text, "HELLO ALL");
    EXPECT_STREQ(amd.sender, "XYZ");

    const auto lines = console.lines();
    for (const char* expected : {"[RX][CH 07][START OF NORMAL FRAME]\n", "[TO  KLM]\n", "[AMD  HELLO ALL]\n",
                                 "[TIS XYZ]\n", "[END OF FRAME]\n"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    // Each received CMD word is traced once.
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("[CMD 48 45 4C]"); }),
        1);
}

// The call as the transmit side composes it: TO words, the LQA word, the
// AMD item of the call queue and the closing THIS IS.
TEST_F(FrameAirTest, ComposedCallWithAmdIsForMe) {
    db_enable_lqa();
    ale_tx_init();
    ale_tx_set_own_address("XYZ");
    ASSERT_EQ(ale_tx_set_called_one("KLM"), 1);
    ale_set_tis_termination();
    ASSERT_NE(ale_queue_call_item(ale_item_text("MEET AT NOON")), nullptr);
    ale_tx_call();
    play_transmit_queue();
    noise(2);
    EXPECT_EQ(dispatched_names(), (Names{"EV_RX_FRAME_BEGIN", "EV_FRAME_FOR_ME", "EV_RX_FRAME_END"}));
    const AmdRecord& amd = db_amd_store()[(db_amd_write_index() + kDbAmdRecords - 1) % kDbAmdRecords];
    EXPECT_STREQ(amd.text, "MEET AT NOON");
    EXPECT_STREQ(amd.sender, "XYZ");
    EXPECT_STREQ(ale_rx_caller(), "XYZ");
}

TEST_F(FrameAirTest, ScanningCallForAnotherStationIsLeftAtItsFirstRepetition) {
    for (int i = 0; i < 3; ++i) send(ale_make_word(PRE_TO, 'R', 'S', 'T'));
    EXPECT_EQ(dispatched_names(), (Names{"EV_RX_FRAME_BEGIN", "EV_FRAME_NOT_FOR_ME"}));
}

TEST_F(FrameAirTest, SoundingHeardWhileScanning) {
    scan = 2;
    for (int i = 0; i < 4; ++i) send(ale_make_word(PRE_TIS, 'X', 'Y', 'Z'));
    noise(2);
    EXPECT_EQ(dispatched_names(), (Names{"EV_RX_FRAME_BEGIN", "EV_RX_THIS_IS_SOUND", "EV_RX_FRAME_END"}));
    // Link quality heard: clean words, SINAD from the demodulator's 12.5.
    const LqaCell& c = db_find_other("XYZ")->cells[settings.channel];
    EXPECT_EQ(lqa_ber(c.other), 30);
    EXPECT_EQ(lqa_sinad(c.other), 22);  // 20·log10(12.5) = 21.9, rounded
}

}  // namespace
