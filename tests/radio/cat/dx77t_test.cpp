// DX-77T commands, character for character.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio/cat/dx77t.h"
#include "radio/cat/family_fixture_support.h"
#include "radio/radio.h"

namespace {

using Dx77t = FamilyFixture;

TEST_F(Dx77t, Commands) {
    struct Case {
        const char* what;
        std::function<void()> build;
        std::vector<std::string> expect;
    };
    const std::vector<Case> cases = {
        {"freq 7,100,000",
         [] { cat_dx77t_set_freq(7100000); },
         {"AL1A1\r",
          "AL0A"
          "07100000"
          "\r",
          "AL0B"
          "07100000"
          "\r"}},
        {"freq 2",
         [] { cat_dx77t_set_freq_2(14070500); },
         {"AL1A2\r",
          "AL0A"
          "14070500"
          "\r",
          "AL0B"
          "14070500"
          "\r"}},
        {"freq 100 MHz: nothing", [] { cat_dx77t_set_freq(100000000); }, {}},
        {"modes",
         [] {
             for (int m : {0, 7, 1, 2, 8, 5, 3, 4, 6}) cat_dx77t_set_mode(m);
         },
         {"AL2G0\r", "AL2G0\r", "AL2G1\r", "AL2G2\r", "AL2G3\r", "AL2G4\r", "AL2G5\r", "AL2G5\r"}},
        {"att",
         [] {
             cat_dx77t_set_att_on();
             cat_dx77t_set_att_off();
         },
         {"AL2H10\r", "AL2H00\r"}},
        {"atu",
         [] {
             cat_dx77t_set_atu_on();
             cat_dx77t_set_atu_off();
             cat_dx77t_atu_tune();
         },
         {"AL2M1\r", "AL2M0\r", "AL2N1\r"}},
        {"program",
         [] {
             ChannelRecord ch{};
             ch.rx_mode = 1;
             ch.rx_freq = 7102000;
             cat_dx77t_program_channel(ch, 3);
         },
         {"S"
          "003"
          "0"
          "0"
          "2"
          "0007102000"
          "000"
          "\r"}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 3;
        c.build();
        EXPECT_EQ(sent(), c.expect) << c.what;
    }
}

TEST_F(Dx77t, FrequencyPausesBetweenTheVfos) {
    cfg().radio_model = 3;
    cat_dx77t_set_freq(7100000);
    std::vector<std::string> t = timeline();
    auto pause = std::find(t.begin(), t.end(), "pause 200");
    ASSERT_NE(pause, t.end());
    int writes_before = 0;
    for (auto it = t.begin(); it != pause; ++it) writes_before += it->rfind("CAT write", 0) == 0;
    EXPECT_GE(writes_before, 1);
    EXPECT_EQ(sent().back(),
              "AL0B"
              "07100000"
              "\r");
}

TEST_F(Dx77t, SetupAndNoKeyingCommand) {
    cfg().radio_model = 3;
    radio_setup();
    EXPECT_EQ(sent(), (std::vector<std::string>{"AL2F0\r", "AL2E0\r", "AL2D0\r", "AL2WE01\r", "AL2WC01\r", "AL2H00\r",
                                                "AL2I01\r"}));
    EXPECT_EQ(ports.cat->settings(), "9600,N,8,2");
    auto lines = setup_lines();
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines.front(), "DX-77T being initialized]\n");
    EXPECT_EQ(lines[6], "Please set your NOISE BLANKER to OFF]\n");
    EXPECT_EQ(lines.back(), "DX-77T has been initialized]\n");
    SetUp();
    cfg().radio_model = 3;
    allow_tx();
    radio_ptt_on();
    radio_ptt_off();
    radio_mute();
    radio_release_at_exit();
    EXPECT_TRUE(sent().empty());
}

}  // namespace
