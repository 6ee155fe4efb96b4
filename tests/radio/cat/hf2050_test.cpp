// HF2050 commands, character for character.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio/cat/family_fixture_support.h"
#include "radio/cat/hf2050.h"
#include "radio/radio.h"

namespace {

using Hf2050 = FamilyFixture;

TEST_F(Hf2050, Commands) {
    struct Case {
        const char* what;
        std::function<void()> build;
        std::vector<std::string> expect;
    };
    const std::vector<Case> cases = {
        {"freq 14,070,500", [] { cat_hf2050_set_freq(14070500); }, {"FR    14.07\r"}},
        {"freq 7,000,000", [] { cat_hf2050_set_freq(7000000); }, {"FR     7.00\r"}},
        {"freq 29,999,999 rounds", [] { cat_hf2050_set_freq(29999999); }, {"FR    30.00\r"}},
        {"modes",
         [] {
             for (int m : {0, 1, 2, 3, 5, 7, 15}) cat_hf2050_set_mode(m);
         },
         {"MO LS\r", "MO US\r", "MO CW\r", "MO AM\r", "MO LS\r", "MO IS\r"}},  // FM: nothing
        {"defaults", cat_hf2050_send_defaults, {"UN 00; BW 3200; SQ 0; NB 0; BF 0; RF 0;\r"}},
        {"att",
         [] {
             cat_hf2050_set_att_on();
             cat_hf2050_set_att_off();
         },
         {"RF 40\r", "RF 0\r"}},
        {"agc",
         [] {
             for (int s : {0, 1, 2, 3, 4}) cat_hf2050_set_agc(s);
         },
         {"AG OF\r", "AG SL\r", "AG SL\r", "AG FA\r", "AG SL\r"}},
        {"squelch 0 and 200",
         [] {
             cat_hf2050_set_squelch(0);
             cat_hf2050_set_squelch(200);
         },
         {"SQ 0\r", "SQ 12\r"}},
        {"bandwidth",
         [] {
             for (int b : {100, 300, 301, 1001, 1002, 3201, 3202}) cat_hf2050_set_bandwidth(b);
         },
         {"BW 300\r", "BW 300\r", "BW 1000\r", "BW 1000\r", "BW 3200\r", "BW 3200\r", "BW 6000\r"}},
        {"release sends nothing", cat_hf2050_release, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 77;
        c.build();
        EXPECT_EQ(sent(), c.expect) << c.what;
    }
}

TEST(Hf2050Squelch, Ladder) {
    const std::pair<double, int> cases[] = {
        {-5, 0}, {0, 0},  {1, 1},  {17, 1},   {17.5, 0}, {18, 2},   {51, 3},   {52, 4},   {68, 4},
        {69, 5}, {85, 5}, {86, 6}, {221, 13}, {222, 14}, {238, 14}, {239, 15}, {255, 15}, {300, 15},
    };
    for (const auto& c : cases) EXPECT_EQ(cat_hf2050_squelch_step(c.first), c.second) << c.first;
}

TEST_F(Hf2050, SetupTuneReply) {
    cfg().radio_model = 77;
    radio_setup();
    EXPECT_EQ(sent(),
              (std::vector<std::string>{"UN 00; BW 3200; SQ 0; NB 0; BF 0; RF 0;\r", "RF 0\r", "SQ 0\r", "AG FA\r"}));
    EXPECT_EQ(ports.cat->settings(), "19200,N,8,1");
    EXPECT_EQ(setup_lines(),
              (std::vector<std::string>{"HF2050 being initialized]\n", "HF2050 Filter set to 3200hz]\n",
                                        "HF2050 Attenuator set to OFF]\n", "HF2050 SQUELCH set to OFF]\n",
                                        "HF2050 AGC set to FAST]\n", "HF2050 has been initialized]\n"}));
    SetUp();
    cfg().radio_model = 77;
    ChannelRecord ch{};
    ch.attn = 1;
    ch.rx_freq = 5000000;
    ch.rx_mode = 3;  // FM: no mode command
    radio_tune_channel_number(ch, 1);
    EXPECT_EQ(radio_queue_count(), 2);
    radio_dispatch_reply("\r", 1);
    EXPECT_EQ(radio_queue_count(), 1);
    EXPECT_EQ(sent(), (std::vector<std::string>{"RF 40\r", "FR     5.00\r"}));
}

}  // namespace
