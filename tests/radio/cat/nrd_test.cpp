// NRD receiver commands, character for character.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio/cat/family_fixture_support.h"
#include "radio/cat/nrd.h"
#include "radio/radio.h"

namespace {

class Nrd : public FamilyFixture {
protected:
    void SetUp() override {
        FamilyFixture::SetUp();
        cat_nrd545_reset_for_test();
    }
};

TEST_F(Nrd, Commands) {
    struct Case {
        const char* what;
        int model;
        std::function<void()> build;
        std::vector<std::string> expect;
    };
    const std::vector<Case> cases = {
        {"NRD535 freq",
         80,
         [] { cat_nrd535_set_freq(9123456); },
         {"F"
          "09123456"
          "\r"}},
        {"NRD345 freq",
         78,
         [] { cat_nrd345_set_freq(29999999); },
         {"F"
          "29999999"
          "\r"}},
        {"NRD535 freq 100 MHz: nothing", 80, [] { cat_nrd535_set_freq(100000000); }, {}},
        {"NRD525 freq: 10 Hz units, no terminator", 79, [] { cat_nrd525_set_freq(14070500); }, {"F01407050"}},
        {"NRD525 tune",
         79,
         [] {
             ChannelRecord ch{};
             ch.rx_freq = 7000000;
             ch.rx_mode = 1;
             radio_tune_channel_number(ch, 1);
         },
         {"F00700000", "D2"}},
        {"NRD545 freq",
         82,
         [] { cat_nrd545_set_freq(9123456); },
         {"F00"
          "09123456"
          "\r"}},
        {"modes",
         80,
         [] {
             for (int m : {0, 1, 2, 3, 4, 5, 6, 7}) cat_nrd535_set_mode(m);
         },
         {"D3\r", "D2\r", "D1\r", "D5\r", "D5\r", "D4\r", "D0\r"}},  // 6 FSK: nothing
        {"remote",
         81,
         [] {
             cat_nrd535d_remote_on();
             cat_nrd535d_remote_off();
         },
         {"H1\r", "H0\r"}},
        {"NRD545 volume 100 from remote off",
         82,
         [] { cat_nrd545_set_volume(100); },
         {"H1\r", "JJ254\r", "JJ254\r"}},  // remote on repeats the remembered level
        {"NRD545 init", 82, cat_nrd545_init, {"H1\r", "JJ000\r"}},
        {"NRD545 program",
         82,
         [] {
             ChannelRecord ch{};
             ch.rx_mode = 0;
             ch.rx_freq = 3596000;
             cat_nrd545_program_channel(ch, 7);
         },
         {"S"
          "007"
          "0"
          "0"
          "3"
          "0003596000"
          "002"
          "\r"}},
        {"MM21", 82, cat_nrd545_cmd_mm21, {"MM21\r"}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        c.build();
        EXPECT_EQ(sent(), c.expect) << c.what;
    }
}

TEST_F(Nrd, Nrd545RemembersModeAndLevel) {
    cfg().radio_model = 82;
    ChannelRecord ch{};
    ch.rx_freq = 7000000;
    ch.rx_mode = 0;  // LSB: the remembered mode already
    radio_tune_channel_number(ch, 1);
    ch.rx_mode = 1;
    radio_tune_channel_number(ch, 1);
    radio_tune_channel_number(ch, 1);
    EXPECT_EQ(sent(), (std::vector<std::string>{"F00"
                                                "07000000"
                                                "\r",
                                                "F00"
                                                "07000000"
                                                "\r",
                                                "D2\r",
                                                "F00"
                                                "07000000"
                                                "\r"}));
    SetUp();
    cfg().radio_model = 82;
    cat_nrd545_init();
    radio_set_volume(50);
    radio_mute();
    radio_unmute();
    EXPECT_EQ(sent(), (std::vector<std::string>{"H1\r", "JJ000\r", "JJ127\r", "JJ000\r", "JJ127\r"}));
}

TEST_F(Nrd, SetupRepliesRelease) {
    struct Case {
        int model;
        const char* settings;
        const char* label;
        std::vector<std::string> setup;
        const char* release;
    };
    const Case cases[] = {
        {78, "4800,N,8,1", "NRD345", {"H1\r"}, "H0\r"},
        {79, "4800,N,8,1", "NRD525", {"H1\r"}, "H0\r"},
        {80, "4800,N,8,1", "NRD535", {"H1\r"}, "H0\r"},
        {81, "4800,N,8,1", "NRD535D", {"H1\r"}, "H0\r"},
        {82, "4800,N,8,1", "NRD545", {"H1\r", "JJ000\r"}, "H0\r"},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        radio_setup();
        EXPECT_EQ(sent(), c.setup) << c.label;
        EXPECT_EQ(ports.cat->settings(), c.settings);
        EXPECT_EQ(radio_reply_terminators().second, '\r');
        EXPECT_EQ(setup_lines(), (std::vector<std::string>{std::string(c.label) + " being initialized]\n",
                                                           std::string(c.label) + " has been initialized]\n"}));
        int pauses = 0;
        for (const std::string& e : timeline()) pauses += e.rfind("pause 200", 0) == 0;
        EXPECT_EQ(pauses, 0) << c.label;
        cat_nrd535_set_mode(1);
        cat_nrd535_set_mode(2);
        radio_dispatch_reply("x\r", 2);
        EXPECT_EQ(radio_queue_count(), 1) << "any line releases the head";
        radio_release_at_exit();
        EXPECT_EQ(sent().back(), c.release);
    }
}

}  // namespace
