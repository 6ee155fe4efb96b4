// RA6790GM and RA6830JD commands, character for character.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio/cat/family_fixture_support.h"
#include "radio/cat/ra67xx.h"
#include "radio/radio.h"

namespace {

using Ra67xx = FamilyFixture;

TEST_F(Ra67xx, Commands) {
    struct Case {
        const char* what;
        int model;
        std::function<void()> build;
        std::vector<std::string> expect;
    };
    const std::vector<Case> cases = {
        {"GM freq", 98, [] { cat_ra6790gm_set_freq(14070500); }, {"$1F14.070500\r"}},
        {"JD freq", 99, [] { cat_ra6830jd_set_freq(14070500); }, {"$85F 14.070500TF\r"}},
        {"GM freq 7 MHz", 98, [] { cat_ra6790gm_set_freq(7000000); }, {"$1F7.000000\r"}},
        {"GM filter",
         98,
         [] {
             for (int b : {50, 3300, 20000}) cat_ra6790gm_set_filter(b);
         },
         {"$1I0.10\r", "$1I3.30\r", "$1I16.00\r"}},
        {"JD filter", 99, [] { cat_ra6830jd_set_filter(3300); }, {"$85I3.3\r"}},
        {"GM modes",
         98,
         [] {
             for (int m : {0, 1, 2, 3, 4, 5, 6, 7, 8}) cat_ra6790gm_set_mode(m);
         },
         {"$1D6\r", "$1D7\r", "$1D3\r", "$1D2\r", "$1D2\r", "$1D1\r", "$1D3\r"}},
        {"JD modes",
         99,
         [] {
             for (int m : {0, 1, 2, 3, 4, 5, 6, 7}) cat_ra6830jd_set_mode(m);
         },
         {"$85D5\r", "$85D4\r", "$85D3\r", "$85D2\r", "$85D2\r", "$85D1\r", "$85D5\r"}},
        {"GM agc",
         98,
         [] {
             for (int s : {0, 1, 2, 3, 4}) cat_ra6790gm_set_agc(s);
         },
         {"$1M5\r", "$1M5\r", "$1M6\r", "$1M7\r", "$1M5\r"}},
        {"JD agc",
         99,
         [] {
             for (int s : {0, 1, 2, 3, 4}) cat_ra6830jd_set_agc(s);
         },
         {"$85M7\r", "$85M7\r", "$85M6\r", "$85M5\r", "$85M5\r"}},
        {"GM att",
         98,
         [] {
             cat_ra6790gm_set_att_on(20.0);
             cat_ra6790gm_set_att_off();
         },
         {"$1A20\r", "$1A0\r"}},
        {"JD remote",
         99,
         [] {
             cat_ra6830jd_remote_on();
             cat_ra6830jd_remote_off();
         },
         {"$85*S2,M6,A0,S5\r", "$85*S1\r"}},
        {"GM passband",
         98,
         [] {
             cat_ra6790gm_set_passband(1500);
             cat_ra6790gm_set_passband(-3000);
         },
         {"$1P1.500\r", "$1P-2.000\r"}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        c.build();
        EXPECT_EQ(sent(), c.expect) << c.what;
    }
}

TEST_F(Ra67xx, SetupTuneRelease) {
    cfg().radio_model = 99;
    radio_setup();
    EXPECT_EQ(sent(), (std::vector<std::string>{"$85*S2,M6,A0,S5\r", "$85I3.3\r", "$85M5\r", "$85A0\r"}));
    EXPECT_EQ(ports.cat->settings(), "19200,N,8,1");
    EXPECT_EQ(setup_lines(), (std::vector<std::string>{
                                 "RA6830JD being initialized]\n",
                                 "RA6830JD Filter set to 3300hz or closest installed]\n", "RA6830JD AGC set to FAST]\n",
                                 "RA6830JD Attenuator set to OFF]\n", "RA6830JD has been initialized]\n"}));
    SetUp();
    cfg().radio_model = 98;
    ChannelRecord ch{};
    ch.attn = 1;
    ch.rx_freq = 5000000;
    ch.rx_mode = 6;  // FSK: no mode command
    radio_tune_channel_number(ch, 1);
    radio_release_at_exit();
    EXPECT_EQ(sent(), (std::vector<std::string>{"$1A20\r", "$1F5.000000\r", "$1*S1\r"}));
}

}  // namespace
