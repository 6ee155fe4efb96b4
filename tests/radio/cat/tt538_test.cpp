// Ten-Tec star commands of the TT538 and RX350. Expected bytes are written
// out field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/tt538.h"
#include "radio/radio.h"

namespace {

using Hex = std::vector<std::string>;

class StarCommands : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        cfg().rts_ptt = 1;
        radio_set_reply_terminators(0x0D, 0x0D);
    }
};

TEST_F(StarCommands, TuneByModel) {
    use_model(92);
    radio_tune_channel(channel(5, 14070000, 7050000, 1, 0));
    EXPECT_EQ(hex_writes(), (Hex{
                                fields({"2A 41", "00 D6 B0 F0", "0D"}),  // '*A', 14,070,000 Hz
                                fields({"2A 42", "00 6B 93 10", "0D"}),  // '*B', 7,050,000 Hz
                                fields({"2A 4D", "31", "32", "0D"}),     // '*M', RX USB '1', TX LSB '2'
                            }));
    use_model(109);
    radio_tune_channel(channel(5, 14070000, 7050000, 1, 0));
    EXPECT_EQ(hex_writes(), (Hex{
                                fields({"2A 41", "00 D6 B0 F0", "0D"}),  // RX frequency only
                                fields({"2A 4D", "31", "31", "0D"}),     // RX mode twice
                            }));
}

TEST(StarModes, Characters) {
    struct Case {
        int mode;
        char expect;
    };
    const Case cases[] = {{0, '2'}, {1, '1'}, {2, '3'}, {3, '4'},  {4, '1'},  {5, '0'}, {6, '1'},
                          {7, '1'}, {8, '3'}, {9, '1'}, {15, '1'}, {22, '1'}, {-1, '1'}};
    for (const Case& c : cases) EXPECT_EQ(cat_tt538_mode_char(c.mode), c.expect) << "mode " << c.mode;
}

TEST_F(StarCommands, CarriageReturnInsideAFrequencyIsNotEscaped) {
    use_model(92);
    cat_tt538_set_freq(0x0D0D0D0D);
    EXPECT_EQ(hex_writes(), (Hex{fields({"2A 41", "0D 0D 0D 0D", "0D"})}));
}

TEST_F(StarCommands, MuteAndScanVolume) {
    use_model(92);
    radio_mute();
    radio_unmute();
    radio_scan_mute();
    radio_link_unmute();
    EXPECT_EQ(hex_writes(), (Hex{"2A 55 00 0D", "2A 55 3A 0D", "2A 55 3A 0D", "2A 55 3A 0D"}));
    use_model(109);
    radio_mute();
    radio_unmute();
    radio_scan_mute();
    radio_link_unmute();
    EXPECT_EQ(hex_writes(), (Hex{"2A 55 00 0D", "2A 55 3A 0D"}));
}

TEST_F(StarCommands, AgcOnlyForItsThreeSpeeds) {
    for (int speed : {0, 1, 2, 3, 4}) cat_tt538_set_agc(speed);
    EXPECT_EQ(hex_writes(), (Hex{"2A 47 31 0D", "2A 47 32 0D", "2A 47 33 0D"}));
}

TEST_F(StarCommands, SetUpOfBothModels) {
    const Hex common = {
        "2A 4A 30 0D",        // '*J0' attenuator off
        "2A 4B 00 00 00 0D",  // '*K' DSP off
        "2A 48 00 0D",        // '*H' squelch open
        "2A 49 7F 0D",        // '*I' RF gain full
        "2A 47 33 0D",        // '*G3' AGC fast
        "2A 57 0C 0D",        // '*W' 2,850 Hz
    };
    use_model(92);
    radio_setup();
    Hex tt538 = common;
    tt538.push_back("2A 55 3A 0D");  // the scan mute's volume 58
    EXPECT_EQ(hex_writes(), tt538);
    EXPECT_EQ(ports.cat->handshaking(), 2);
    EXPECT_EQ(lines_with("[Radio Setup: TT538 BAND WIDTH set to 2850hz]"), 1);
    EXPECT_EQ(lines_with("[Radio Setup: SPLIT must be manually selected as desired]"), 1);
    EXPECT_EQ(lines_with("[Radio Setup: Please set your RIT/XIT to OFF]"), 1);
    EXPECT_EQ(lines_with("[Radio Setup: TT538 has been initialized]"), 1);

    SetUp();
    use_model(109);
    radio_setup();
    EXPECT_EQ(hex_writes(), common);
    EXPECT_EQ(ports.cat->handshaking(), 2) << "RTS/CTS";
    EXPECT_EQ(ports.cat->settings(), "57600,N,8,1");
    EXPECT_EQ(lines_with("[Radio Setup: RX350 AGC set to FAST]"), 1);
    EXPECT_EQ(lines_with("[Radio Setup: Please set your RIT to OFF]"), 1);
    EXPECT_EQ(lines_with("[Radio Setup: RX350 has been initialized]"), 1);
}

TEST_F(StarCommands, RepliesReleaseAndRejectionsAreLogged) {
    struct Case {
        int model;
        const char* reply;
        const char* logged;  // null: no line
    };
    const Case cases[] = {
        {92, "Z\r", "[Jupiter command not recognized]"},
        {109, "Z\r", "[rx350 command not recognized]"},
        {92, "G\r", nullptr},
        {109, "A1\r", nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        use_model(c.model);
        cat_tt538_set_att_off();
        cat_tt538_set_att_on();
        ASSERT_EQ(ports.cat->writes().size(), 1u);
        radio_says(c.reply);
        EXPECT_EQ(ports.cat->writes().size(), 2u) << c.reply;
        EXPECT_EQ(lines_with("command not recognized"), c.logged ? 1 : 0) << c.reply;
        if (c.logged) {
            EXPECT_EQ(lines_with(c.logged), 1);
        }
        TearDown();
    }
}

}  // namespace
