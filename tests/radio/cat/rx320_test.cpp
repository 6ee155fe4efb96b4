// RX320: tuning words, the first-tune sequence, the stored volume and the
// restart message. Words were computed apart from the builders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/rx320.h"
#include "radio/radio.h"

namespace {

using Hex = std::vector<std::string>;

const Hex kStartSettings = {
    fields({"4D", "30", "0D"}),                       // mode AM
    fields({"57", "0C", "0D"}),                       // filter 2,700 Hz
    fields({"47", "33", "0D"}),                       // AGC fast
    fields({"4E", "55 EF", "1A A8", "77 70", "0D"}),  // 10 MHz AM: 21999 6824 30576
    fields({"41", "00", "1F", "0D"}),                 // line out 50 %
    fields({"56", "00", "2B", "0D"}),                 // speaker 31 %
};

class Rx320 : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        use_model(105);
        radio_set_reply_terminators(0x0D, 0x0D);
    }
};

TEST(Rx320Tuning, Words) {
    struct Case {
        int hz, mode;
        int coarse, fine, bfo;
    };
    const Case cases[] = {
        {14070000, 1, 23628, 1637, 26071},  // USB
        {3600000, 0, 19438, 12011, 26071},  // LSB
        {7050000, 3, 20819, 6825, 26071},   // FM received as USB: BFO trunc(9550 x 2.73)
        {10000000, 5, 21999, 6824, 30576},  // AM
    };
    for (const Case& c : cases) {
        Rx320Tuning t{};
        ASSERT_TRUE(cat_rx320_tuning(c.hz, c.mode, &t));
        EXPECT_EQ(t.coarse, c.coarse) << c.hz;
        EXPECT_EQ(t.fine, c.fine) << c.hz;
        EXPECT_EQ(t.bfo, c.bfo) << c.hz;
    }
    Rx320Tuning t{};
    for (int mode : {11, 12, 14, 22, 24}) EXPECT_FALSE(cat_rx320_tuning(7000000, mode, &t)) << mode;
}

TEST_F(Rx320, SetUpThenFirstAndLaterTunes) {
    radio_setup();
    Hex expect = kStartSettings;
    expect.push_back(fields({"56", "00", "12", "0D"}));  // volume 70 %
    EXPECT_EQ(hex_writes(), expect);
    EXPECT_EQ(cat_rx320_stored_volume(), 70);
    EXPECT_EQ(lines_with("[Radio Setup: RX-320 LINE OUT set to 50%]"), 1);
    EXPECT_EQ(lines_with("[Radio Setup: RX-320 SPEAK OUT set to 70%]"), 1);

    radio_tune_channel(channel(5, 14070000, 14070000, 1, 1));
    EXPECT_EQ(hex_writes(), (Hex{
                                fields({"4D", "31", "0D"}),                       // mode USB
                                fields({"57", "10", "0D"}),                       // filter 16 for USB
                                fields({"47", "31", "0D"}),                       // AGC '1' on a first tune
                                fields({"4E", "5C 4C", "06 65", "65 D7", "0D"}),  // tuning
                                fields({"56", "00", "12", "0D"}),                 // stored volume 70 %
                            }));
    radio_tune_channel(channel(6, 3600000, 3600000, 0, 0));
    EXPECT_EQ(hex_writes(), (Hex{
                                fields({"4E", "4B EE", "2E EB", "65 D7", "0D"}),  // tuning first
                                fields({"4D", "32", "0D"}),                       // then the mode
                            }));
}

TEST_F(Rx320, DspStartRestoresTheStartSettingsAndTheQuietestVolume) {
    radio_set_volume(80);
    hex_writes();
    radio_says("  DSP START\r");
    EXPECT_EQ(hex_writes(), kStartSettings);
    EXPECT_EQ(cat_rx320_stored_volume(), 0);
    radio_tune_channel(channel(5, 7050000, 7050000, 2, 2));
    Hex w = hex_writes();
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[1], fields({"57", "1B", "0D"}));        // filter 27 for CW
    EXPECT_EQ(w[4], fields({"56", "00", "3F", "0D"}));  // volume 0 %: attenuation 63
}

TEST_F(Rx320, MuteKeepsTheStoredLevel) {
    radio_set_volume(45);
    radio_mute();
    radio_set_volume(90);  // not sent while muted
    radio_unmute();
    EXPECT_EQ(hex_writes(), (Hex{"56 00 22 0D", "56 00 3F 0D", "56 00 22 0D"}));
    radio_release_at_exit();
    EXPECT_EQ(hex_writes(), (Hex{"56 00 3F 0D"}));
}

TEST_F(Rx320, RepliesDoNotReleaseTheQueue) {
    cat_rx320_set_mode(1);
    cat_rx320_set_mode(0);
    radio_says("OK\r");
    EXPECT_EQ(radio_queue_count(), 2);
}

}  // namespace
