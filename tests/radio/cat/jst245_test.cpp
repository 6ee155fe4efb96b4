// JST-245 commands, character for character.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio/cat/family_fixture_support.h"
#include "radio/cat/jst245.h"
#include "radio/radio.h"

namespace {

using Jst245 = FamilyFixture;

TEST_F(Jst245, Commands) {
    struct Case {
        const char* what;
        std::function<void()> build;
        std::vector<std::string> expect;
        int pauses;  // 1 ms pauses
    };
    const std::vector<Case> cases = {
        {"freq 14,070,500",
         [] { cat_jst245_set_freq(14070500); },
         {"F00"
          "14070500"
          "A"
          "\r"},
         0},
        {"freq 7,000,000",
         [] { cat_jst245_set_freq(7000000); },
         {"F00"
          "07000000"
          "A"
          "\r"},
         0},
        {"freq B",
         [] { cat_jst245_set_freq_b(7000000); },
         {"F00"
          "07000000"
          "B"
          "\r"},
         0},
        {"freq 100 MHz: nothing", [] { cat_jst245_set_freq(100000000); }, {}, 0},
        {"mode LSB", [] { cat_jst245_set_mode(0); }, {"D3\r"}, 0},
        {"mode USB", [] { cat_jst245_set_mode(1); }, {"D2\r"}, 0},
        {"mode CW", [] { cat_jst245_set_mode(2); }, {"D1\r"}, 0},
        {"mode FM", [] { cat_jst245_set_mode(3); }, {"D5\r"}, 0},
        {"mode FMW", [] { cat_jst245_set_mode(4); }, {"D5\r"}, 0},
        {"mode AM", [] { cat_jst245_set_mode(5); }, {"D4\r"}, 0},
        {"mode RTTY", [] { cat_jst245_set_mode(7); }, {"D0\r"}, 0},
        {"mode FSK: nothing", [] { cat_jst245_set_mode(6); }, {}, 0},
        {"agc fast", cat_jst245_set_agc_fast, {"G1\r"}, 1},
        {"ptt on/off",
         [] {
             cat_jst245_ptt_on();
             cat_jst245_ptt_off();
         },
         {"X1\r", "X0\r"},
         2},
        {"pbt centre", cat_jst245_set_pbt_center, {"P0000\r"}, 1},
        {"filter wide", cat_jst245_set_filter_wide, {"B0\r"}, 1},
        {"remote on", cat_jst245_remote_on, {"H1\r"}, 1},
        {"remote off: no pause", cat_jst245_remote_off, {"H0\r"}, 0},
        {"program channel 12",
         [] {
             ChannelRecord ch{};
             ch.attn = 1;
             ch.rx_mode = 1;
             ch.rx_freq = 7102000;
             cat_jst245_program_channel(ch, 12);
         },
         {"S"
          "012"
          "1"
          "0"
          "2"
          "0007102000"
          "000"
          "\r"},
         0},
        {"volume 100 while remote off", [] { cat_jst245_set_volume(100); }, {"H1\r", "JJ254\r"}, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 45;
        cat_jst245_remote_off();  // computer control off
        ports.cat->clear_journal();
        sent();
        std::size_t before = ports.cat->writes().size();
        timeline_clear();
        c.build();
        auto all = sent();
        std::vector<std::string> got(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(got, c.expect) << c.what;
        int pauses = 0;
        for (const std::string& e : timeline()) pauses += e == "pause 1";
        EXPECT_EQ(pauses, c.pauses) << c.what;
    }
}

TEST_F(Jst245, TuneAntennaKeyingSetupRelease) {
    cfg().radio_model = 45;
    cfg().antsw_type = ANTSW_INTERNAL;
    ChannelRecord ch{};
    ch.rx_freq = 7000000;
    ch.rx_mode = 6;  // FSK: frequency only
    ch.antenna = 2;
    radio_tune_channel_number(ch, 1);
    EXPECT_EQ(sent(), (std::vector<std::string>{"A2\r",
                                                "F00"
                                                "07000000"
                                                "A"
                                                "\r"}));

    SetUp();
    cfg().radio_model = 45;
    ch.antenna = 4;
    radio_tune_channel_number(ch, 1);
    EXPECT_EQ(sent(), (std::vector<std::string>{"F00"
                                                "07000000"
                                                "A"
                                                "\r"}));
    EXPECT_EQ(lines_with("[ANT SW ERROR: No ANT port change. JRC radios only support 3 ports.\n"), 1);

    SetUp();
    cfg().radio_model = 45;
    radio_setup();
    EXPECT_EQ(sent(), (std::vector<std::string>{"H1\r", "B0\r", "P0000\r", "G1\r", "X0\r"}));
    EXPECT_EQ(ports.cat->settings(), "4800,N,8,1");
    EXPECT_EQ(radio_reply_terminators().first, '\r');
    EXPECT_EQ(setup_lines(),
              (std::vector<std::string>{"JST-245 being initialized]\n", "JST-245 Remote Control ENABLED]\n",
                                        "Please set your NOISE BLANKER to OFF]\n", "JST-245 SSB filter set to WIDE]\n",
                                        "JST-245 SSB Passband set to CENTER]\n", "JST-245 AGC set to FAST]\n",
                                        "JST-245 initialization completed]\n"}));
    radio_release_at_exit();
    EXPECT_EQ(sent().back(), "H0\r");

    SetUp();
    cfg().radio_model = 45;
    allow_tx();
    radio_ptt_on();
    radio_ptt_off();
    EXPECT_EQ(sent(), (std::vector<std::string>{"X1\r", "X0\r"}));
    // No reply parser: a reply leaves the command in flight to its timer.
    cat_jst245_set_mode(1);
    cat_jst245_set_mode(2);
    radio_dispatch_reply("OK\r", 3);
    EXPECT_EQ(radio_queue_count(), 2);
}

}  // namespace
