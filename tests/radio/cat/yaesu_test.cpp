// Yaesu five-byte blocks, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
    EXPECT_EQ(sent_hex(),
              (std::vector<std::string>{"01 40 70 00 01", "01 00 00 00 07", "01 40 70 00 01", "01 00 00 00 07"}));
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
        {"FT767 CW: opcode 08, mode 0A, each acknowledged",
         61,
         7000000,
         2,
         0,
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

// What reached the CAT port and the pauses between, in order.
std::vector<std::string> cat_and_pauses() {
    wire_drain_cat();
    std::vector<std::string> out;
    for (const std::string& e : wire_timeline()) {
        if (e.rfind("CAT ", 0) == 0 && e.find(' ', 4) != std::string::npos && e.size() > 6 &&
            std::isxdigit(static_cast<unsigned char>(e[4])) && std::isxdigit(static_cast<unsigned char>(e[5])) &&
            e[6] == ' ') {
            out.push_back(e.substr(4));
        } else if (e.rfind("pause ", 0) == 0) {
            out.push_back(e);
        }
    }
    return out;
}

TEST_F(Yaesu, SplitStepBeforeKeying) {
    struct Case {
        const char* what;
        int model;
        bool tx_changed;
        long long rx_hz;
        int scan_rx_mode;
        int scan_tx_mode;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"FT920: sub VFO gets the receive frequency and the TX mode",
         67,
         true,
         14070000,
         1,
         0,
         {"00 70 40 01 8A", "pause 100", "00 00 00 80 0C", "pause 100"}},
        {"FT920: nothing while the TX frequency is the one sent", 67, false, 14070000, 1, 1, {}},
        {"FT920DATA USB: the mark offset and DIG-U on the sub VFO",
         68,
         true,
         14109500,
         1,
         0,
         {"37 07 41 01 8A", "pause 100", "00 00 00 8A 0C", "pause 100"}},
        {"FT920DATA LSB: DIG-L",
         68,
         true,
         7040000,
         0,
         1,
         {"87 37 70 00 8A", "pause 100", "00 00 00 88 0C", "pause 100"}},
        {"FT990: split on", 70, true, 7040000, 1, 1, {"00 00 00 00 85", "pause 100"}},
        {"FT990: nothing unchanged", 70, false, 7040000, 1, 1, {}},
        {"FT1000MP_QSS: main VFO every time",
         72,
         false,
         10145500,
         1,
         5,
         {"50 45 01 01 0A", "pause 100", "00 00 00 04 0C", "pause 100"}},
        {"FT1000MP: no split step", 71, true, 7040000, 1, 1, {}},
        {"FT890: no split step", 66, true, 7040000, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        cat_yaesu_split_step(c.model, c.tx_changed, c.rx_hz, c.scan_rx_mode, c.scan_tx_mode);
        EXPECT_EQ(cat_and_pauses(), c.expect) << c.what;
    }
}

TEST_F(Yaesu, ScanStartAndStop) {
    struct Case {
        int model;
        std::vector<std::string> start, stop;
    };
    const Case cases[] = {
        {67, {"00 00 00 01 01", "pause 200"}, {"00 00 00 00 01", "pause 200"}},
        {68, {"00 00 00 01 01", "pause 200"}, {"00 00 00 00 01", "pause 200"}},
        {70, {"00 00 00 01 01", "pause 200"}, {"00 00 00 00 01", "pause 200"}},
        {72, {"00 00 00 01 83", "pause 200"}, {"00 00 00 00 83", "pause 200"}},
        {71, {}, {}},
        {63, {}, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        cat_yaesu_scan_start(c.model);
        EXPECT_EQ(cat_and_pauses(), c.start) << c.model;
        timeline_clear();
        cat_yaesu_scan_stop(c.model);
        EXPECT_EQ(cat_and_pauses(), c.stop) << c.model;
    }
}

TEST_F(Yaesu, TunerBlocksOfTheRadiosWithOne) {
    for (int model : {66, 67, 68, 70, 71, 72}) {
        SetUp();
        cfg().radio_model = model;
        cfg().tuner_type = TUNER_INTERNAL;
        ChannelRecord ch{};
        ch.rx_freq = ch.tx_freq = 7040000;
        ch.rx_mode = ch.tx_mode = 1;
        ch.atu = 1;
        radio_tune_channel_number(ch, 1);
        std::vector<std::string> w = sent_hex();
        EXPECT_NE(std::find(w.begin(), w.end(), "00 00 00 01 81"), w.end()) << model;
        ch.atu = 0;
        radio_tune_channel_number(ch, 1);
        std::vector<std::string> w2 = sent_hex();
        w2.erase(w2.begin(), w2.begin() + static_cast<long>(w.size()));
        EXPECT_NE(std::find(w2.begin(), w2.end(), "00 00 00 00 81"), w2.end()) << model;
        // The tuner step forgets the remembered channel: the mode block follows.
        EXPECT_EQ(w2.back(), model == 72   ? "00 00 00 81 0C"
                             : model == 68 ? "00 00 00 0A 0C"
                                           : "00 00 00 01 0C")
            << model;

        allow_tx();
        radio_tune_pending = 1;
        std::size_t before = sent_hex().size();
        radio_ptt_on();
        std::vector<std::string> k = sent_hex();
        ASSERT_GE(k.size(), before + 2) << model;
        EXPECT_EQ(k[before], "00 00 00 00 82") << "the owed tune goes before keying, " << model;
        EXPECT_EQ(k[before + 1], "00 00 00 01 0F") << model;
    }
    for (int model : {59, 63, 65, 74}) {  // no tuner of their own
        SetUp();
        cfg().radio_model = model;
        cfg().tuner_type = TUNER_INTERNAL;
        cat_yaesu_atu(model, true);
        cat_yaesu_atu_tune(model);
        EXPECT_TRUE(sent_hex().empty()) << model;
    }
}

TEST_F(Yaesu, SetUpSequenceOfEachModel) {
    const char* const A = "Please set your CLARIFIER to OFF";
    const char* const B = "Please set your IF SHIFT to CENTER";
    const char* const C = "Please select FILTERS of 2.4Khz or wider";
    const char* const D = "Please set your AGC to FAST";
    const char* const E = "Please set your NOISE BLANKER to OFF";
    const char* const F = "Please set your SPEECH PROCESSOR (PROC) to OFF";
    const char* const G = "Please set your DIGITAL NOTCH FILTER to OFF";
    const char* const H = "Please set SPLIT VFO set to OFF";
    const char* const I = "Please set your NOTCH FILTER to OFF";
    const char* const J = "Please set your DSP NOISE REDUCTION to OFF";
    const char* const K = "Please set your DSP FILTER to OFF";
    const char* const L = "Please set your IPO to OFF";
    struct Case {
        int model;
        std::vector<std::string> blocks;  // the set-up's, then the unkey block where the model has one
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {59,
         {"00 00 00 00 00", "00 00 00 00 88"},
         {"FT-650 being initialized", A, B, C, D, E, F, G, "FT-650 has been initialized"}},
        {60, {"00 00 00 00 04"}, {"FT-757 has been initialized"}},
        {61,
         {"00 00 00 00 00", "00 00 00 00 0B", "00 00 00 00 04", "00 00 00 00 0B"},
         {H, A, D, F, I, E, "FT-767 has been initialized"}},
        {62, {"00 00 00 00 0F"}, {"FT-600 being initialized", "FT-600 has been initialized"}},
        {63,
         {"00 00 00 00 00", "00 00 00 00 85", "00 00 00 00 82", "00 00 00 00 88"},
         {"FT-817 being initialized", "FT-817 Clarifier set to OFF", "FT-817 Split set to OFF",
          "FT-817 has been initialized"}},
        {64,
         {"00 00 00 00 00", "00 00 00 00 85", "00 00 00 00 82", "00 00 00 00 88"},
         {"FT-817DIG being initialized", "FT-817DIG Clarifier set to OFF", "FT-817DIG Split set to OFF",
          "FT-817DIG has been initialized"}},
        {119, {"00 00 00 00 00", "00 00 00 00 88"}, {}},
        {65,
         {"00 00 00 00 00", "00 00 00 00 8E", "00 00 00 00 88"},
         {"FT-847 being initialized", "FT-847 SATELLITE set to OFF", A, B, C, D, E, F, G, J, K,
          "FT-847 has been initialized"}},
        {66,
         {"00 00 00 00 01", "00 00 00 01 09", "00 00 00 00 0F"},
         {"FT-890/Generic Yaesu being initialized", "FT-890 SPLIT set to OFF", "FT-890 CLARIFIER set to OFF", C, D, F,
          I, E, L, B, "FT-890/Generic Yaesu has been initialized"}},
        {67,
         {"00 00 00 01 09", "00 00 00 00 0F"},
         {"FT-920 being initialized", "FT-920 supports SPLIT MODE for QS/S", "FT-920 CLARIFIER set to OFF", C, D, F, I,
          E, L, B, "FT-920 has been initialized"}},
        {68,
         {"00 00 00 01 09", "00 00 00 00 0F"},
         {"FT-920DATA being initialized", "FT-920 supports SPLIT MODE for QS/S", "FT-920 CLARIFIER set to OFF", C, D, F,
          I, E, L, B, "FT-920DATA has been initialized"}},
        {69,
         {"00 00 00 0F 05", "00 00 00 FE 04"},
         {H, A, D, F, I, E, "FT-980 IF SHIFT set to CENTER", "FT-980 IF WIDTH set to WIDE",
          "FT-980 has been initialized"}},
        {70,
         {"00 00 00 00 05", "00 00 00 00 09", "00 00 00 00 0F"},
         {"FT-990/Generic Yaesu being initialized", "FT-990 set to VFO A", "FT-990 supports SPLIT MODE for QS/S",
          "FT-990 CLARIFIER set to OFF", C, D, F, I, E, L, B, "FT-990/Generic Yaesu has been initialized"}},
        {71,
         {"00 00 00 00 01", "00 00 00 01 09", "00 00 00 81 09", "00 00 00 00 0F"},
         {"FT-1000 being initialized", "FT-1000 SPLIT set to OFF", "FT-1000 RX CLARIFIER set to OFF",
          "FT-1000 TX CLARIFIER set to OFF", C, D, F, I, E, "FT-1000 has been initialized"}},
        {72,
         {"00 00 00 00 0F"},
         {"FT-1000MP being initialized for QS/S", "FT-1000MP uses DUAL in partial support of QS/S", C, D, F, I, E, L, B,
          "FT-1000MP has been initialized for QS/S"}},
        {74, {}, {"FRG-100B being initialized", "FRG-100B has been initialized"}},
        {75, {}, {"FRG-8800 being initialized", "FRG-8800 has been initialized"}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        // A remembered channel before the set-up: the set-up forgets it.
        ChannelRecord ch{};
        ch.rx_freq = ch.tx_freq = 7040000;
        ch.rx_mode = ch.tx_mode = 5;
        radio_tune_channel_number(ch, 1);
        sent_hex();
        std::size_t before = ports.cat->writes().size();
        const std::size_t lines_before = setup_lines().size();
        radio_setup();
        std::vector<std::string> w = sent_hex();
        w.erase(w.begin(), w.begin() + static_cast<long>(before));
        EXPECT_EQ(w, c.blocks) << c.model;
        std::vector<std::string> want;
        for (const std::string& l : c.lines) want.push_back(l + "]\n");
        std::vector<std::string> got = setup_lines();
        got.erase(got.begin(), got.begin() + static_cast<long>(lines_before));
        EXPECT_EQ(got, want) << c.model;
        EXPECT_EQ(ports.cat->settings(), c.model == 63 || c.model == 64 ? "38400,N,8,2"
                                         : c.model == 65                ? "57600,N,8,2"
                                                                        : "4800,N,8,2")
            << c.model;
        // Forgotten: the same channel again sends its mode block too.
        before = ports.cat->writes().size();
        radio_tune_channel_number(ch, 1);
        std::vector<std::string> t = sent_hex();
        if (c.model != 60) {  // the FT-757GX has no mode block
            EXPECT_GE(t.size() - before, 2u) << "frequency and mode after the set-up, " << c.model;
        }
    }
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
    EXPECT_EQ(sent_hex(),
              (std::vector<std::string>{"00 00 00 00 00", "00 00 00 00 0B", "00 00 00 00 04", "00 00 00 00 0B", "41"}));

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
