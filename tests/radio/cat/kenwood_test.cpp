// Kenwood commands, the identification and the per-radio sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ale_events.h"
#include "radio/cat/family_fixture_support.h"
#include "radio/cat/kenwood.h"
#include "radio/radio.h"

namespace {

class Kenwood : public FamilyFixture {
protected:
    void reply(const std::string& line) { radio_dispatch_reply(line.c_str(), static_cast<int>(line.size())); }
    ChannelRecord channel(int hz, int mode) {
        ChannelRecord ch{};
        ch.rx_freq = ch.tx_freq = hz;
        ch.rx_mode = ch.tx_mode = mode;
        return ch;
    }
};

TEST_F(Kenwood, Builders) {
    cfg().radio_model = 49;
    cat_kenwood_set_freq_a(nullptr, 14070000);
    cat_kenwood_set_freq_b(nullptr, 7000000);
    for (int m : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10}) cat_kenwood_set_mode(nullptr, m);
    cat_kenwood_set_rx_vfo(nullptr, 2);
    cat_kenwood_set_tx_vfo(nullptr, 3);  // not sent
    cat_kenwood_set_filter_pair(nullptr, 0, 4);
    cat_kenwood_set_filter_pair(nullptr, 1, 4);  // not sent
    EXPECT_EQ(sent(), (std::vector<std::string>{"FA00014070000;", "FB00007000000;", "MD1;", "MD2;", "MD3;", "MD4;",
                                                "MD5;", "MD6;", "MD7;", "MD8;", "MD9;", "FR2;", "FL001007;"}));
}

TEST_F(Kenwood, SetupPerModel) {
    struct Case {
        int model;
        const char* settings;
        bool handshake;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {49, "4800,N,8,2", false, {}},
        {51, "9600,N,8,1", false, {"Kenwood COM port 9600 baud being initialized]\n"}},
        {56, "115200,N,8,1", true, {"Kenwood COM port 115200 baud being initialized]\n"}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        radio_setup();
        EXPECT_EQ(sent(), (std::vector<std::string>{"ID;", "FR0;", "FT0;", "RX;"})) << c.model;
        EXPECT_EQ(ports.cat->settings(), c.settings);
        EXPECT_EQ(ports.cat->handshaking(), c.handshake ? 2 : 0);
        EXPECT_EQ(radio_reply_terminators().first, ';');
        EXPECT_EQ(setup_lines(), c.lines);
        std::vector<std::string> cat = events_of("CAT");
        auto up = std::find(cat.begin(), cat.end(), "rts 1");
        EXPECT_EQ(up != cat.end(), !c.handshake) << "RTS raised before ID; for the plain models";
    }
}

TEST_F(Kenwood, Ts2000DetectionGatesAttenuator) {
    cfg().radio_model = 49;
    ChannelRecord ch = channel(14070000, 1);
    ch.attn = 1;
    radio_tune_channel_number(ch, 1);
    EXPECT_EQ(sent(), (std::vector<std::string>{"FA00014070000;", "MD2;"})) << "no RA before detection";
    SetUp();
    cfg().radio_model = 49;
    reply("ID019;");
    EXPECT_EQ(radio_kenwood_id.load(), 19);
    EXPECT_EQ(sent(), (std::vector<std::string>{"AI0;", "SC0;", "RT0;", "XT0;", "AL000;", "AM0;", "BC0;", "NR0;",
                                                "NT0;", "PR0;", "RA00;", "SL04;", "SH08;"}));
    auto lines = setup_lines();
    EXPECT_EQ(lines.front(), "Kenwood TS-2000 series has been detected]\n");
    EXPECT_EQ(lines.back(), "Kenwood TS-2000 series has been initialized]\n");
    EXPECT_EQ(lines_with("[Radio Setup: Kenwood TS-2000 DSP BW HIGH END to 3000hz]"), 1);
    SetUp();
    cfg().radio_model = 49;
    radio_kenwood_id = 19;
    radio_tune_channel_number(ch, 1);
    ch.rx_mode = 4;  // FMW: no MD
    radio_tune_channel_number(ch, 1);
    // attenuator, the internal tuner off (ATU flag clear), frequency, mode
    EXPECT_EQ(sent(), (std::vector<std::string>{"RA01;", "AC100;", "FA00014070000;", "MD2;", "RA01;", "AC100;",
                                                "FA00014070000;"}));
    EXPECT_EQ(radio_kenwood_rx_hz.load(), 14070000);
}

TEST_F(Kenwood, UnknownRadioLeavesTheCodeAtZero) {
    cfg().radio_model = 51;
    reply("ID003;");
    EXPECT_EQ(radio_kenwood_id.load(), 0);
    EXPECT_EQ(lines_with("[Radio Setup: UNKNOWN Kenwood radio type has been detected]"), 1);
    EXPECT_EQ(lines_with("[Radio Setup: UNKNOWN Kenwood radio initialized as TS-480]"), 1);
    EXPECT_EQ(sent().back(), "AN1;");
    SetUp();
    cfg().radio_model = 51;
    ChannelRecord ch = channel(7000000, 0);
    ch.attn = 1;
    ch.atu = 1;
    ch.antenna = 1;
    radio_tune_channel_number(ch, 1);
    EXPECT_EQ(sent(), (std::vector<std::string>{"FA00007000000;", "MD1;"}));
    // Any other line only releases the command in flight.
    cat_kenwood_read_id(nullptr);
    cat_kenwood_read_id(nullptr);
    reply("FA00007000000;");
    EXPECT_EQ(radio_queue_count(), 1);
}

TEST_F(Kenwood, AntennaByModelAndCode) {
    struct Case {
        int model;
        int code;
        int port;
        std::vector<std::string> tail;
        int errors;
    };
    const Case cases[] = {
        {49, 5, 2, {"AN2;"}, 0},  {51, 5, 1, {}, 0},  // KENWOOD2 does not know the R-5000
        {52, 15, 1, {}, 0},                           // KENWOOD4: TS-480 only
        {52, 20, 1, {"AN1;"}, 0}, {49, 19, 3, {}, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        radio_kenwood_id = c.code;
        ChannelRecord ch = channel(7000000, 7);  // RTTY: no mode digit
        ch.antenna = c.port;
        radio_tune_channel_number(ch, 1);
        std::vector<std::string> w = sent();
        auto fa = std::find(w.begin(), w.end(), "FA00007000000;");
        ASSERT_NE(fa, w.end());
        std::vector<std::string> tail(fa + 1, w.end());
        EXPECT_EQ(tail, c.tail) << c.model << " " << c.code;
        EXPECT_EQ(lines_with("Kenwood radio only supports 2 ports."), c.errors);
    }
}

TEST_F(Kenwood, SplitStepBeforeKeyingAndRelease) {
    cfg().radio_model = 49;
    allow_tx();
    radio_kenwood_id = 8;
    radio_kenwood_rx_hz = 7102000;  // the scan channel transmits LSB
    radio_set_tx_freq();
    radio_ptt_on();
    int pauses = 0;
    for (const std::string& e : timeline()) pauses += e == "pause 500";
    EXPECT_EQ(pauses, 1) << "the TS-950S waits 500 ms more";
    EXPECT_EQ(sent(), (std::vector<std::string>{"FR1;", "FT0;", "MD1;", "FB00007102000;", "FR0;", "FT1;", "TX;"}));
    SetUp();
    cfg().radio_model = 49;
    allow_tx();
    radio_kenwood_id = 4;
    radio_set_tx_freq();
    radio_ptt_on();
    EXPECT_EQ(sent(), (std::vector<std::string>{"TX;"}));
    radio_release_at_exit();
    EXPECT_EQ(sent(), (std::vector<std::string>{"TX;", "RX;", "FR0;", "FT0;"}));
}

}  // namespace
