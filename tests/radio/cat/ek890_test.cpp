// EK890, Drake R8 and AR7030 tune commands, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radio/cat/ek890.h"
#include "radio/cat/family_fixture_support.h"
#include "radio/radio.h"
#include "radio/wire_support.h"

namespace {

class TunedOnly : public FamilyFixture {
protected:
    void SetUp() override {
        FamilyFixture::SetUp();
        cat_draker8_reset_for_test();
    }
    std::vector<std::string> tune(int model, int hz, int mode) {
        cfg().radio_model = model;
        ChannelRecord ch{};
        ch.rx_freq = hz;
        ch.rx_mode = mode;
        radio_tune_channel_number(ch, 1);
        return sent();
    }
};

TEST_F(TunedOnly, Ek890) {
    EXPECT_EQ(tune(112, 7000000, 1), (std::vector<std::string>{"\nA00F7000000,I2\r"}));
    SetUp();
    EXPECT_EQ(tune(113, 14070500, 0), (std::vector<std::string>{"\nA00F14070500,I3\r"}));
    SetUp();
    EXPECT_EQ(tune(112, 7000000, 3), (std::vector<std::string>{})) << "FM: nothing";
    EXPECT_STREQ(cat_ek890_mode_letters(2), "I5");
    EXPECT_STREQ(cat_ek890_mode_letters(5), "I1");
}

TEST_F(TunedOnly, DrakeR8) {
    cfg().radio_model = 116;
    ChannelRecord ch{};
    ch.rx_freq = 14070500;
    ch.rx_mode = 0;  // the remembered mode: none sent
    radio_tune_channel_number(ch, 1);
    ch.rx_mode = 1;
    radio_tune_channel_number(ch, 1);
    ch.rx_mode = 7;
    radio_tune_channel_number(ch, 1);
    EXPECT_EQ(sent(), (std::vector<std::string>{"F1407050\r", "F1407050\r", "M1\r", "F1407050\r", "M3\r"}));
    for (auto [mode, text] :
         std::vector<std::pair<int, std::string>>{{0, "M2\r"}, {2, "M4\r"}, {3, "M5\r"}, {5, "M6\r"}, {6, "M1\r"}}) {
        SetUp();
        cfg().radio_model = 116;
        cat_draker8_set_mode(mode);
        EXPECT_EQ(sent(), std::vector<std::string>{text}) << mode;
    }
}

TEST_F(TunedOnly, Ar7030) {
    // 81 'P' '1' 'J', v = 283A9F in alternate 3x/6x nibbles, mode + 60, '$', 80
    EXPECT_EQ(wire_hex(tune(115, 7000000, 1).at(0)), "81 50 31 4A 32 68 33 6A 39 6F 67 24 80");
    SetUp();
    EXPECT_EQ(wire_hex(tune(115, 7000000, 9).at(0)).substr(30, 2), "67") << "other modes as USB";
    SetUp();
    EXPECT_EQ(wire_hex(tune(115, 7000000, 0).at(0)).substr(30, 2), "66");
    SetUp();
    cfg().radio_model = 115;
    cat_ar7030_tune(ChannelRecord{});
    cat_ar7030_tune(ChannelRecord{});
    radio_dispatch_reply("x\r", 2);
    EXPECT_EQ(radio_queue_count(), 2) << "no reply parser";
}

TEST_F(TunedOnly, SetupsSendNothing) {
    struct Case {
        int model;
        const char* settings;
        std::uint8_t term;
        int handshake;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {112, "2400,O,8,1", '\r', 0, {}},
        {113, "9600,O,7,1", '\r', 0, {}},
        {115, "1200,N,8,1", '\r', 0, {"AR7030 being initialized]\n", "AR7030 has been initialized]\n"}},
        {116, "9600,N,8,1", '\n', 2, {"DRAKE R8B has being initialized]\n", "DRAKE R8B has been initialized]\n"}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        cfg().rts_ptt = 0;
        radio_setup();
        EXPECT_TRUE(sent().empty()) << c.model;
        EXPECT_EQ(ports.cat->settings(), c.settings) << c.model;
        EXPECT_EQ(radio_reply_terminators().first, c.term) << c.model;
        EXPECT_EQ(ports.cat->handshaking(), c.handshake) << c.model;
        EXPECT_EQ(setup_lines(), c.lines) << c.model;
        if (c.model != 116) {
            EXPECT_TRUE(ports.cat->rts_enable() && ports.cat->dtr_enable()) << c.model;
        }
        radio_release_at_exit();
        EXPECT_TRUE(sent().empty()) << c.model;
    }
}

}  // namespace
