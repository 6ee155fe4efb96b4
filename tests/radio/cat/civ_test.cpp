// CI-V frames, byte for byte. The expected bytes are written out here and
// share nothing with the builders' tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "radio/cat/civ.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"
#include "radio/wire_support.h"

namespace {

class Civ : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        ports.cat->set_port_open(true);
        ports.cat->clear_journal();
        timeline_clear();
    }
    // Every frame written to the CAT port, once the queue has drained.
    std::vector<std::string> frames() {
        wire_drain_cat();
        std::vector<std::string> out;
        for (const std::string& w : ports.cat->writes()) out.push_back(wire_hex(w));
        return out;
    }
    std::string last_line() {
        auto l = console->lines();
        return l.empty() ? "" : l.back();
    }
};

std::string bcd(long long hz, int n) {
    std::uint8_t b[5] = {};
    if (!cat_civ_freq_bcd(hz, b, n)) return "refused";
    return wire_hex(std::string(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n)));
}

TEST(CivBcd, FrequencyDigits) {
    struct Case {
        long long hz;
        int bytes;
        const char* expect;  // 10/1 Hz, 1k/100, 100k/10k, 10M/1M, 1G/100M
    };
    const Case cases[] = {
        {14070500, 5, "00 05 07 14 00"},   {7000000, 5, "00 00 00 07 00"},
        {7000000, 4, "00 00 00 07"},       {0, 5, "00 00 00 00 00"},
        {29999999, 5, "99 99 99 29 00"},   {145500000, 5, "00 00 50 45 01"},  // 100 MHz digit in byte 5's lower nibble
        {145500000, 4, "00 00 50 45"},                                        // lost by the 4-byte models
        {1296000000, 5, "00 00 00 96 12"},                                    // 1 GHz digit in byte 5's upper nibble
        {2147483647, 5, "47 36 48 47 21"}, {-1, 5, "refused"},
    };
    for (const Case& c : cases) EXPECT_EQ(bcd(c.hz, c.bytes), c.expect) << c.hz << " Hz, " << c.bytes << " bytes";
}

TEST_F(Civ, GoldenFrames) {
    struct Case {
        const char* what;
        int model;
        std::function<void()> build;
        std::vector<std::string> expect;
    };
    const std::vector<Case> cases = {
        // preamble, address, controller, command [, sub, data], end
        {"freq IC-7800 14,070,500", 31, [] { cat_civ_set_freq(14070500); }, {"FE FE 6A E0 05 00 05 07 14 00 FD"}},
        {"freq IC-735 (4 bytes)", 15, [] { cat_civ_set_freq(7000000); }, {"FE FE 04 E0 05 00 00 00 07 FD"}},
        {"freq TT586 (4 bytes)", 97, [] { cat_civ_set_freq(14070500); }, {"FE FE 2C E0 05 00 05 07 14 FD"}},
        {"negative freq: nothing", 31, [] { cat_civ_set_freq(-5); }, {}},
        {"mode LSB", 23, [] { cat_civ_set_mode(0); }, {"FE FE 5C E0 06 00 FD"}},
        {"mode USB", 23, [] { cat_civ_set_mode(1); }, {"FE FE 5C E0 06 01 FD"}},
        {"mode CW", 23, [] { cat_civ_set_mode(2); }, {"FE FE 5C E0 06 03 FD"}},
        {"mode FM", 23, [] { cat_civ_set_mode(3); }, {"FE FE 5C E0 06 05 FD"}},
        {"mode FMW", 23, [] { cat_civ_set_mode(4); }, {"FE FE 5C E0 06 06 FD"}},
        {"mode AM", 23, [] { cat_civ_set_mode(5); }, {"FE FE 5C E0 06 02 FD"}},
        {"mode RTTY", 23, [] { cat_civ_set_mode(7); }, {"FE FE 5C E0 06 04 FD"}},
        {"mode FSK: nothing", 23, [] { cat_civ_set_mode(6); }, {}},
        {"mode DIG-U: nothing", 23, [] { cat_civ_set_mode(22); }, {}},
        {"split on", 20, [] { cat_civ_set_split_on(); }, {"FE FE 66 E0 0F 01 FD"}},
        {"split off", 20, [] { cat_civ_set_split_off(); }, {"FE FE 66 E0 0F 00 FD"}},
        {"ptt on", 30, [] { cat_civ_ptt_on(); }, {"FE FE 70 E0 1C 00 01 FD"}},
        {"ptt off", 30, [] { cat_civ_ptt_off(); }, {"FE FE 70 E0 1C 00 00 FD"}},
        {"TT586 ptt on", 97, [] { cat_tt586_ptt_on(); }, {"FE FE 2C E0 16 00 01 FD"}},
        {"TT586 ptt off", 97, [] { cat_tt586_ptt_off(); }, {"FE FE 2C E0 16 00 02 FD"}},
        // 20 dB where it is the radio's only step, 12 dB elsewhere
        {"att on, IC-703", 5, [] { cat_civ_set_att_on(); }, {"FE FE 68 E0 11 20 FD"}},
        {"att on, IC-756", 22, [] { cat_civ_set_att_on(); }, {"FE FE 50 E0 11 20 FD"}},
        {"att on, IC-756PRO", 23, [] { cat_civ_set_att_on(); }, {"FE FE 5C E0 11 12 FD"}},
        {"att on, IC-7000", 30, [] { cat_civ_set_att_on(); }, {"FE FE 70 E0 11 12 FD"}},
        {"att off", 5, [] { cat_civ_set_att_off(); }, {"FE FE 68 E0 11 00 FD"}},
        {"antennas 1..4",
         31,
         [] {
             cat_civ_set_ant_1();
             cat_civ_set_ant_2();
             cat_civ_set_ant_3();
             cat_civ_set_ant_4();
         },
         {"FE FE 6A E0 12 00 FD", "FE FE 6A E0 12 01 FD", "FE FE 6A E0 12 02 FD", "FE FE 6A E0 12 03 FD"}},
        {"tuner on, off, tune",
         31,
         [] {
             cat_civ_set_atu_on();
             cat_civ_set_atu_off();
             cat_civ_atu_tune();
         },
         {"FE FE 6A E0 1C 01 01 FD", "FE FE 6A E0 1C 01 00 FD", "FE FE 6A E0 1C 01 02 FD"}},
        {"tx vfo sync A0 and B1",
         22,
         [] {
             cat_civ_sync_tx_vfo();
             cat_civ_sync_tx_vfo_b1();
         },
         {"FE FE 50 E0 07 A0 FD", "FE FE 50 E0 07 B1 FD"}},
        {"memory: select 42, freq, mode, write",
         23,
         [] {
             ChannelRecord ch{};
             ch.rx_freq = 3596000;
             ch.rx_mode = 1;
             cat_civ_program_channel(ch, 42);
         },
         {"FE FE 5C E0 08 42 FD", "FE FE 5C E0 05 00 60 59 03 00 FD", "FE FE 5C E0 06 01 FD", "FE FE 5C E0 09 FD"}},
        {"select vfo 2: nothing", 23, [] { cat_civ_select_vfo(2); }, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        c.build();
        EXPECT_EQ(frames(), c.expect) << c.what;
    }
}

TEST_F(Civ, GenericIcomTakesItsAddressFromTheConfiguration) {
    cfg().radio_model = 1;
    cfg().civ_address = 0x94;
    cat_civ_set_freq(14070500);
    cfg().civ_address = 0x76;  // a change in the dialog counts at the next frame
    cat_civ_ptt_on();
    EXPECT_EQ(frames(), (std::vector<std::string>{"FE FE 94 E0 05 00 05 07 14 00 FD", "FE FE 76 E0 1C 00 01 FD"}));
    cfg().radio_model = 118;
    EXPECT_EQ(cat_civ_address(), 0x48);
}

TEST_F(Civ, ReplyTable) {
    struct Case {
        const char* what;
        std::string line;
        int released;  // commands the line releases
    };
    const std::string fe("\xFE\xFE", 2);
    const Case cases[] = {
        {"FB: OK", fe + "\xE0\x5C\xFB\xFD", 1},
        {"FA: NG", fe + "\xE0\x5C\xFA\xFD", 1},
        {"echo of a frequency frame", fe + std::string("\x5C\xE0\x05\x00\x05\x07\x14\x00\xFD", 9), 0},
        {"answer to a read", fe + std::string("\xE0\x5C\x03\x00\x05\x07\x14\x00\xFD", 9), 0},
        {"short line FE FE FB FD", fe + "\xFB\xFD", 0},
        {"no preamble", std::string("\x00\xFE\xE0\x5C\xFB\xFD", 6), 0},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 23;
        cat_civ_set_split_off();
        cat_civ_set_att_off();
        ASSERT_EQ(radio_queue_count(), 2);
        radio_dispatch_reply(c.line.c_str(), static_cast<int>(c.line.size()));
        EXPECT_EQ(radio_queue_count(), 2 - c.released) << c.what;
        EXPECT_EQ(ports.cat->writes().size(), 1u + c.released) << c.what << ": the next command goes out at once";
    }
}

// Set-up: the timeline of the CAT port and the pauses, and the log lines.
TEST_F(Civ, SetupIc7800) {
    cfg().radio_model = 31;
    cfg().radio_port = 4;
    radio_setup();
    wire_drain_cat();
    std::vector<std::string> cat;
    for (const std::string& e : wire_timeline()) {
        if (e.rfind("CAT FE", 0) == 0 || e.rfind("pause", 0) == 0) cat.push_back(e);
    }
    const std::vector<std::string> expect = {
        "pause 200",                 // before init
        "CAT FE FE 6A E0 07 C0 FD",  // dual watch off
        "pause 200",
        "CAT FE FE 6A E0 16 12 01 FD",  // AGC fast, no pause after it
        "pause 200",                    // after ATT: the queue writes ATT in this pause
        "CAT FE FE 6A E0 11 00 FD",     // ATT off
        "CAT FE FE 6A E0 16 02 00 FD",  // preamp off
        "pause 200",
        "CAT FE FE 6A E0 16 40 00 FD",  // noise reduction off
        "pause 200",
        "CAT FE FE 6A E0 16 41 00 FD",  // auto notch off
        "pause 200",
        "CAT FE FE 6A E0 16 48 00 FD",  // manual notch off
        "pause 200",
        "CAT FE FE 6A E0 16 49 00 FD",  // RTTY filter off
        "pause 200",
        "CAT FE FE 6A E0 16 4F 00 FD",  // twin peak off
        "pause 200",
        "CAT FE FE 6A E0 1C 00 00 FD",  // the set-up's PTT off
    };
    EXPECT_EQ(cat, expect);
    const std::vector<std::string> journal = ports.cat->journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "settings 19200,N,8,1"), journal.end());
    EXPECT_EQ(radio_reply_terminators().first, 0xFD);
    EXPECT_EQ(radio_reply_terminators().second, 0xFD);

    std::vector<std::string> setup;
    for (const std::string& l : console->lines()) {
        std::size_t at = l.find("[Radio Setup: ");
        if (at != std::string::npos) setup.push_back(l.substr(at + 14));
    }
    const std::vector<std::string> lines = {
        "IC-7800 being initialized]\n",
        "IC-7800 set Dual Watch OFF]\n",
        "IC-7800 partially supports SPLIT MODE for QS/S]\n",
        "IC-7800 set AGC to FAST]\n",
        "IC-7800 set ATT to OFF]\n",
        "IC-7800 set PREAMP to OFF]\n",
        "Please set your NOISE BLANKER to OFF]\n",
        "IC-7800 set Noise Reduction to OFF]\n",
        "IC-7800 set Auto Notch to OFF]\n",
        "IC-7800 set Manual Notch to OFF]\n",
        "IC-7800 set RTTY Filter to OFF]\n",
        "IC-7800 set Twin Peak Filter to OFF]\n",
        "IC-7800 initialization completed]\n",
    };
    EXPECT_EQ(setup, lines);
}

TEST_F(Civ, SetupGenericIcom) {
    struct Case {
        int split_option;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {1, {"CAT FE FE 94 E0 0F 01 FD", "CAT FE FE 94 E0 1C 00 00 FD"}},  // split on, then the PTT off
        {0, {"CAT FE FE 94 E0 1C 00 00 FD"}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 1;
        cfg().civ_address = 0x94;
        cfg().custom_port = c.split_option;
        cfg().custom_baud = 4800;
        cfg().custom_parity = 'E';
        cfg().custom_data_bits = '7';
        cfg().custom_stop_bits = '2';
        radio_setup();
        wire_drain_cat();
        std::vector<std::string> cat;
        for (const std::string& e : wire_timeline()) {
            if (e.rfind("CAT FE", 0) == 0 || e.rfind("pause", 0) == 0) cat.push_back(e);
        }
        EXPECT_EQ(cat, c.expect) << "no pauses for GENERIC ICOM; split option " << c.split_option;
        EXPECT_EQ(ports.cat->settings(), "4800,E,7,2");
        EXPECT_EQ(lines_with("[Radio Setup: Generic ICOM being initialized]"), 1);
        EXPECT_EQ(lines_with("[Radio Setup: Generic ICOM has been initialized]"), 1);
    }
}

// Pauses per model, counted in the per-model part, and each model's closing line.
TEST_F(Civ, SetupPausesAndClosingPerModel) {
    struct Case {
        int model;
        int pauses;
        const char* closing;
    };
    const Case cases[] = {
        {24, 10, "IC-756PROII initialization completed"},
        {25, 9, "IC-756PROIII initialization completed"},  // its AGC step has no pause
        {4, 4, "IC-78 initialization completed"},
        {6, 2, "IC-706 initialization complete]"},
        {9, 3, "IC-707 initialization completed"},
        {28, 2, "IC-775 initialization completed"},
        {32, 0, "R71 has been initialized"},
        {97, 1, "Ten-Tec ParagonII 586 has been initialized"},
        {15, 1, "IC-735 initialization completed"},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        radio_setup();
        int pauses = 0;
        for (const std::string& e : timeline()) pauses += e == "pause 200";
        EXPECT_EQ(pauses, c.pauses) << "model " << c.model;
        EXPECT_EQ(lines_with(c.closing), 1) << "model " << c.model;
    }
}

}  // namespace
