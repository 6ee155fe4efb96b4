// TT550 Pegasus: tuning words, the start handshake and its timers.
// Expected words were computed apart from the builders (double precision,
// truncated), and are written out field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ale_events.h"
#include "core/timer.h"
#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/tt550.h"
#include "radio/radio.h"

namespace {

using Hex = std::vector<std::string>;

class Tt550 : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        use_model(93);
        cfg().rts_ptt = 0;
        cfg().dtr_ptt = 0;
        radio_set_reply_terminators(0x0D, 0x0D);
        channel(5, 7050000, 7050000, 1, 1);
        db_select_channel(5);
    }
    int resets() {
        std::vector<std::string> w = hex_writes();
        return static_cast<int>(std::count(w.begin(), w.end(), "58 58 0D"));
    }
};

TEST_F(Tt550, TuneSequence) {
    ChannelRecord& ch = channel(5, 14070000, 14070000, 1, 1);
    ch.tx_audio = 50;
    radio_tune_channel(ch);
    EXPECT_EQ(hex_writes(), (Hex{
                                fields({"4D", "31 31", "0D"}),                    // modes USB USB
                                fields({"57", "0A", "0D"}),                       // filter
                                fields({"4E", "5C 4C", "09 98", "67 71", "0D"}),  // RX 23628 2456 BFO 26481
                                fields({"42", "30", "0D"}),                       // attenuator off
                                fields({"43", "0A", "0D"}),                       // 'C' setting
                                fields({"54", "5C 4C", "09 98", "12 21", "0D"}),  // TX 23628 2456 4641
                                fields({"23", "31", "0D"}),                       // TX enabled
                                fields({"50", "7F", "0D"}),                       // power 50 % -> 127
                            }));
}

TEST_F(Tt550, CwWordsAndModesWithoutOffsets) {
    ChannelRecord& ch = channel(5, 7050000, 7050000, 2, 2);
    ch.attn = 1;
    ch.permission = 0;
    ch.tx_audio = 100;
    radio_tune_channel(ch);
    Hex w = hex_writes();
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(w[2], fields({"4E", "51 53", "06 66", "5F 71", "0D"}));  // BFO trunc(8950 x 2.73) = 24433
    EXPECT_EQ(w[3], fields({"42", "31", "0D"}));                       // attenuator on
    EXPECT_EQ(w[5], fields({"54", "51 52", "2F FD", "15 54", "0D"}));  // third trunc(2000 x 2.73) = 5460
    EXPECT_EQ(w[6], fields({"23", "30", "0D"}));                       // receive-only channel
    EXPECT_EQ(w[7], fields({"50", "FF", "0D"}));                       // power 100 % -> 255

    radio_tune_channel(channel(5, 7050000, 7050000, 1, 5));  // TX AM: no 'T'
    w = hex_writes();
    EXPECT_EQ(w.size(), 7u);
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](const std::string& s) { return s.rfind("54 ", 0) == 0; }), 0);
    radio_tune_channel(channel(5, 7050000, 7050000, 14, 1));  // RX DIG: no 'N'
    w = hex_writes();
    EXPECT_EQ(w.size(), 7u);
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](const std::string& s) { return s.rfind("4E ", 0) == 0; }), 0);
}

TEST_F(Tt550, VolumeScaling) {
    struct Case {
        int level;
        const char* expect;
    };
    const Case cases[] = {{100, "56 FE 0D"}, {58, "56 93 0D"}, {0, "56 00 0D"}, {1, "56 02 0D"}};
    for (const Case& c : cases) {
        radio_set_volume(c.level);
        EXPECT_EQ(hex_writes(), (Hex{c.expect})) << c.level;
    }
    radio_set_volume(40);
    radio_mute();
    radio_unmute();
    EXPECT_EQ(hex_writes(), (Hex{"56 66 0D", "56 00 0D", "56 66 0D"}));
}

TEST_F(Tt550, KeyingOfBothWirings) {
    radio_ptt_on();
    radio_ptt_off();
    EXPECT_EQ(hex_writes(), (Hex{"51 31 0D", "51 30 0D"}));
    use_model(94);
    radio_ptt_on();
    radio_ptt_off();
    EXPECT_EQ(hex_writes(), (Hex{"51 31 0D", "4F 31 01 0D", "51 30 0D", "4F 30 01 0D"}));
    cfg().rts_ptt = 1;
    radio_ptt_on();
    radio_ptt_off();
    EXPECT_EQ(hex_writes(), (Hex{"51 30 0D", "4F 30 01 0D"}));
}

TEST_F(Tt550, SetUpBytes) {
    radio_setup();
    EXPECT_EQ(hex_writes(), (Hex{"58 58 0D", "42 00 0D", "53 00 0D", "4B 00 00 0D", "51 30 0D"}));
    EXPECT_EQ(lines_with("[Radio Setup: Pegasus TT550 being initialized for AUX port]"), 1);
    EXPECT_EQ(lines_with("[Radio Setup: Pegasus TT550 has been initialized for MIC/AUX port]"), 1);
    EXPECT_EQ(cat_tt550_start_state(), TT550_WAITING);
}

TEST_F(Tt550, SilentRadioIsResetEverySecondThenTheOperatorIsTold) {
    radio_setup();
    hex_writes();
    // Five more resets one second apart; the sixth expiry tells the
    // operator and starts again with ten.
    radio_test_run_ticks(600);
    EXPECT_EQ(resets(), 6);
    EXPECT_EQ(lines_with("Pegasus does not respond."), 1);
    EXPECT_EQ(cat_tt550_retry_count(), 10);
    radio_test_run_ticks(1000);
    EXPECT_EQ(resets(), 10);
    EXPECT_EQ(lines_with("Pegasus does not respond."), 1);
}

TEST_F(Tt550, StartMessages) {
    radio_setup();
    hex_writes();
    radio_says("DSP\r");
    radio_says("  DSP START\r");
    EXPECT_EQ(hex_writes(), (Hex{"50 31 0D"}));
    EXPECT_EQ(cat_tt550_start_state(), TT550_DSP_STARTED);
    radio_test_run_ticks(500);  // no timer runs between the two messages
    EXPECT_EQ(hex_writes(), Hex{});

    radio_says("   RADIO START v1.2\r");
    EXPECT_EQ(hex_writes(), (Hex{"4F 31 01 0D", "23 31 0D", "23 35 0D", "48 00 0D", "47 33 0D"}));
    EXPECT_EQ(cat_tt550_start_state(), TT550_RADIO_STARTED);
    radio_test_run_ticks(40);  // polled every 200 ms
    EXPECT_EQ(hex_writes(), (Hex{"3F 53 0D", "3F 53 0D"}));
}

TEST_F(Tt550, Tt550maStartByte) {
    use_model(94);
    radio_setup();
    hex_writes();
    radio_says("RADIO START\r");
    Hex w = hex_writes();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.front(), "4F 30 01 0D");
}

}  // namespace
