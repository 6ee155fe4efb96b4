// Yaesu five-byte blocks, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radio/cat/family_fixture_support.h"
#include "radio/cat/yaesu.h"
#include "radio/radio.h"
#include "radio/wire_support.h"

namespace {

class Yaesu : public FamilyFixture {
protected:
    void SetUp() override {
        FamilyFixture::SetUp();
        cat_yaesu_reset_for_test();
        cfg().tuner_type = TUNER_Z100;  // no tuner step on the radio
    }
    void tune(int hz, int mode, int tx_hz = 0) {
        ChannelRecord ch{};
        ch.rx_freq = hz;
        ch.tx_freq = tx_hz ? tx_hz : hz;
        ch.rx_mode = ch.tx_mode = mode;
        radio_tune_channel_number(ch, 1);
    }
};

std::string le(long long hz) {
    std::uint8_t b[4];
    cat_yaesu_freq_le(hz, b);
    return wire_hex(std::string(reinterpret_cast<char*>(b), 4));
}
std::string be(long long hz) {
    std::uint8_t b[4];
    cat_yaesu_freq_be(hz, b);
    return wire_hex(std::string(reinterpret_cast<char*>(b), 4));
}

TEST(YaesuFreq, Packing) {
    EXPECT_EQ(le(14070000), "00 70 40 01");
    EXPECT_EQ(be(14070000), "01 40 70 00");
    EXPECT_EQ(le(7102355), "35 02 71 00");  // the 1 Hz digit is dropped
    EXPECT_EQ(be(7102355), "00 71 02 35");
    EXPECT_EQ(be(145500000), "14 55 00 00");
}

TEST_F(Yaesu, Ft990RemembersTheMode) {
    cfg().radio_model = 70;
    tune(14070000, 1);
    tune(14070000, 1);
    tune(14070000, 5);
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{"00 70 40 01 0A", "00 00 00 01 0C", "00 70 40 01 0A",
                                                    "00 70 40 01 0A", "00 00 00 04 0C"}));
}

TEST_F(Yaesu, Ft817PausesAndAlwaysSendsTheMode) {
    cfg().radio_model = 63;
    tune(14070000, 1);
    tune(14070000, 1);
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{"01 40 70 00 01", "01 00 00 00 07", "01 40 70 00 01",
                                                    "01 00 00 00 07"}));
    int pauses = 0;
    for (const std::string& e : timeline()) pauses += e == "pause 200";
    EXPECT_EQ(pauses, 3) << "the second tune adds a final pause";
}

TEST_F(Yaesu, PerModelTunes) {
    struct Case {
        const char* what;
        int model;
        int hz;
        int mode;
        int tx_hz;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"FT920DATA USB: DIG-U 2125 Hz below", 68, 14109500, 1, 0, {"37 07 41 01 0A", "00 00 00 0A 0C"}},
        {"FT600 FM: both frequencies, no mode", 62, 7000000, 3, 7100000, {"00 00 70 00 0A", "00 00 71 00 8A"}},
        {"FT650 USB", 59, 7000000, 1, 0, {"00 70 00 00 01", "01 00 00 00 07"}},
        {"FT767 CW: opcode 08, mode 0A, each acknowledged", 61, 7000000, 2, 0,
         {"00 00 70 00 08", "00 00 00 00 0B", "00 00 00 12 0A", "00 00 00 00 0B"}},
        {"FT757GX: no mode", 60, 7000000, 1, 0, {"00 00 70 00 0A"}},
        {"FT817DIG: DIG whatever the mode", 64, 7000000, 1, 0, {"00 70 00 00 01", "0A 00 00 00 07"}},
        {"FT1000MP_QSS: sub VFO", 72, 7000000, 1, 0, {"00 00 70 00 8A", "00 00 00 81 0C"}},
        {"FRG8800 AM: its own opcodes", 75, 7000000, 5, 0, {"01 00 70 00 01", "00 00 00 00 80"}},
        {"FRG8800: 25 Hz step bits", 75, 14070575, 1, 0, {"58 70 40 01 01", "00 00 00 02 80"}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        tune(c.hz, c.mode, c.tx_hz);
        EXPECT_EQ(sent_hex(), c.expect) << c.what;
    }
    SetUp();
    cfg().radio_model = 74;  // FRG100: same channel again sends nothing
    tune(7000000, 1);
    tune(7000000, 1);
    EXPECT_EQ(sent_hex().size(), 2u);
}

TEST_F(Yaesu, KeyingForgetsOnTheFt847AndLinesKeyTheFt890) {
    cfg().radio_model = 65;
    tune(7000000, 1);
    allow_tx();  // makes channel 7 current; the tunes select channel 1
    radio_ptt_on();
    tune(7000000, 1);
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{"00 70 00 00 01", "01 00 00 00 07", "00 00 00 00 08",
                                                    "00 70 00 00 01", "01 00 00 00 07"}));
    SetUp();
    cfg().radio_model = 66;
    allow_tx();
    cfg().rts_ptt = 1;
    radio_ptt_on();
    radio_ptt_off();
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{"00 00 00 00 0F"}));
}

TEST_F(Yaesu, RepliesSetupRelease) {
    cfg().radio_model = 69;  // FT980: each answer acknowledged
    radio_send("A", 1);
    radio_dispatch_reply("\x0A", 1);
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{"41", "00 00 00 00 0B"}));

    SetUp();
    cfg().radio_model = 61;  // FT767: CAT on first, every block acknowledged, answers only release
    radio_setup();
    radio_send("A", 1);
    radio_dispatch_reply("\x0A", 1);
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{"00 00 00 00 00", "00 00 00 00 0B", "00 00 00 00 04",
                                                    "00 00 00 00 0B", "41"}));

    SetUp();
    cfg().radio_model = 70;
    radio_setup();
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{"00 00 00 00 05", "00 00 00 00 09", "00 00 00 00 0F"}));
    EXPECT_EQ(ports.cat->settings(), "4800,N,8,2");
    EXPECT_EQ(radio_reply_terminators().first, 0x0A);
    EXPECT_EQ(setup_lines().front(), "FT-990/Generic Yaesu being initialized]\n");
    EXPECT_EQ(setup_lines().back(), "FT-990/Generic Yaesu has been initialized]\n");
    radio_release_at_exit();
    EXPECT_EQ(sent_hex().back(), "00 00 00 00 01");

    SetUp();
    cfg().radio_model = 63;
    radio_release_at_exit();
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{"01 00 00 00 07", "00 00 00 00 80"}));
}

}  // namespace
