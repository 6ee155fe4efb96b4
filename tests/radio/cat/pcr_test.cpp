// PCR1000 and PCR1500 commands, character for character.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio/cat/family_fixture_support.h"
#include "radio/cat/pcr.h"
#include "radio/radio.h"

namespace {

using Pcr = FamilyFixture;

TEST_F(Pcr, Commands) {
    struct Case {
        const char* what;
        std::function<void()> build;
        std::vector<std::string> expect;
    };
    const std::vector<Case> cases = {
        // K0, frequency field, mode, filter, "00", LF
        {"7,100,000 USB",
         [] { cat_pcr1000_tune(7100000, 1); },
         {"K0"
          "0007100000"
          "01"
          "00"
          "00"
          "\n"}},
        {"14,070,500 LSB",
         [] { cat_pcr1000_tune(14070500, 0); },
         {"K0"
          "0014070500"
          "00"
          "00"
          "00"
          "\n"}},
        {"50,000: blank inside the field",
         [] { cat_pcr1000_tune(50000, 5); },
         {"K0"
          "0000 50000"
          "02"
          "01"
          "00"
          "\n"}},
        {"999,999 CW",
         [] { cat_pcr1000_tune(999999, 2); },
         {"K0"
          "0000999999"
          "03"
          "00"
          "00"
          "\n"}},
        {"145,500,000 FM: eleven digits",
         [] { cat_pcr1000_tune(145500000, 3); },
         {"K0"
          "00145500000"
          "05"
          "02"
          "00"
          "\n"}},
        {"FMW",
         [] { cat_pcr1000_tune(29600000, 4); },
         {"K0"
          "0029600000"
          "06"
          "00"
          "00"
          "\n"}},
        {"RTTY",
         [] { cat_pcr1000_tune(10000000, 7); },
         {"K0"
          "0010000000"
          "00"
          "00"
          "00"
          "\n"}},
        {"AM-N",
         [] { cat_pcr1000_tune(10000000, 13); },
         {"K0"
          "0010000000"
          "02"
          "00"
          "00"
          "\n"}},
        {"FSK: nothing", [] { cat_pcr1000_tune(10000000, 6); }, {}},
        {"CW_R: nothing", [] { cat_pcr1000_tune(10000000, 8); }, {}},
        {"volume 100", [] { cat_pcr1000_set_volume(100); }, {"J40FE\n"}},
        {"volume 50", [] { cat_pcr1000_set_volume(50); }, {"J407F\n"}},
        {"volume 5: one digit", [] { cat_pcr1000_set_volume(5); }, {"J40C\n"}},
        {"volume 101: nothing", [] { cat_pcr1000_set_volume(101); }, {}},
        {"if shift 50", [] { cat_pcr1000_set_if_shift(50); }, {"J437F\n"}},
        {"init", cat_pcr1000_init, {"H101\n", "J407F\n"}},
        {"att on/off",
         [] {
             cat_pcr1000_set_att_on();
             cat_pcr1000_set_att_off();
         },
         {"J4701\n", "J4700\n"}},
        {"agc on/off",
         [] {
             cat_pcr1000_set_agc_on();
             cat_pcr1000_set_agc_off();
         },
         {"J4501\n", "J4500\n"}},
        {"release", cat_pcr1000_release, {"H100\n"}},
        {"J4100", cat_pcr1000_cmd_j4100, {"J4100\n"}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 100;
        c.build();
        EXPECT_EQ(sent(), c.expect) << c.what;
    }
}

TEST_F(Pcr, SetupPerModel) {
    struct Case {
        int model;
        const char* settings;
        std::size_t lines;  // the PCR1500 has no opening line
    };
    for (const Case& c : {Case{100, "9600,N,8,1", 7}, Case{101, "38400,N,8,1", 6}}) {
        SetUp();
        cfg().radio_model = c.model;
        radio_setup();
        EXPECT_EQ(sent(), (std::vector<std::string>{"H101\n", "J407F\n", "J4701\n", "J4501\n", "J4380\n"}));
        EXPECT_EQ(ports.cat->settings(), c.settings);
        EXPECT_EQ(ports.cat->handshaking(), 2);
        EXPECT_EQ(radio_reply_terminators().first, '\n');
        auto lines = setup_lines();
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines.back(), std::string(c.model == 100 ? "PCR-1000" : "PCR-1500") + " has been initialized]\n");
    }
}

TEST_F(Pcr, AnyReplyReleasesAndTuneAttenuates) {
    cfg().radio_model = 101;
    cat_pcr1000_set_agc_on();
    cat_pcr1000_set_agc_off();
    ASSERT_EQ(radio_queue_count(), 2);
    radio_dispatch_reply("G000\n", 5);
    EXPECT_EQ(radio_queue_count(), 1);

    SetUp();
    cfg().radio_model = 100;
    ChannelRecord ch{};
    ch.attn = 1;
    ch.rx_freq = 5000000;
    ch.rx_mode = 1;
    radio_tune_channel_number(ch, 3);
    radio_set_volume(40);
    EXPECT_EQ(sent(), (std::vector<std::string>{"J4701\n",
                                                "K0"
                                                "0005000000"
                                                "01"
                                                "00"
                                                "00"
                                                "\n",
                                                "J4066\n"}));
    radio_release_at_exit();
    EXPECT_EQ(sent().back(), "H100\n");
}

}  // namespace
