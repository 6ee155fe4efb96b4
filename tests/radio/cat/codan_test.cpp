// CODAN commands, character for character.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio/cat/codan.h"
#include "radio/cat/family_fixture_support.h"
#include "radio/radio.h"

namespace {

using Codan = FamilyFixture;

TEST_F(Codan, Commands) {
    struct Case {
        const char* what;
        std::function<void()> build;
        std::vector<std::string> expect;
    };
    const std::vector<Case> cases = {
        {"14,070,500", [] { cat_codan_set_freq(14070500); }, {"freq 14070\r"}},
        {"7,000,999", [] { cat_codan_set_freq(7000999); }, {"freq 7000\r"}},
        {"2,182,000", [] { cat_codan_set_freq(2182000); }, {"freq 2182\r"}},
        {"500,000: four digits", [] { cat_codan_set_freq(500000); }, {"freq 0500\r"}},
        {"modes",
         [] {
             for (int m : {0, 1, 2, 5, 7, 3}) cat_codan_set_mode(m);
         },
         {"mode usb\r", "mode usb\r", "mode lsb\r", "mode am\r", "mode lsb\r"}},
        {"mute/unmute",
         [] {
             cat_codan_mute();
             cat_codan_unmute();
         },
         {"mute selcall\r", "mute off\r"}},
        {"ptt",
         [] {
             cat_codan_ptt_on();
             cat_codan_ptt_off();
         },
         {"ptt on voice\r", "ptt off\r"}},
        {"sound",
         [] {
             cat_codan_mute_voice();
             cat_codan_sound_on();
             cat_codan_sound_off();
             cat_codan_sound_now();
             cat_codan_sound();
         },
         {"mute voice\r", "sound on\r", "sound off\r", "sound now\r", "sound\r"}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 2;
        c.build();
        EXPECT_EQ(sent(), c.expect) << c.what;
    }
}

TEST_F(Codan, SetupMuteAndKeying) {
    cfg().radio_model = 2;
    radio_setup();
    EXPECT_EQ(sent(), (std::vector<std::string>{"ptt off\r", "mute off\r"})) << "the set-up's PTT off and scan mute";
    EXPECT_EQ(ports.cat->settings(), "38400,N,8,1");
    EXPECT_EQ(ports.cat->handshaking(), 2);
    EXPECT_EQ(radio_reply_terminators().first, '\r');
    EXPECT_EQ(radio_reply_terminators().second, '\n');
    EXPECT_EQ(setup_lines(),
              (std::vector<std::string>{"CODAN being initialized]\n", "CODAN initialization completed]\n"}));

    SetUp();
    cfg().radio_model = 2;
    allow_tx();
    radio_plain_ptt_on();
    radio_plain_ptt_off();
    radio_mute();
    radio_unmute();
    radio_link_unmute();
    ChannelRecord ch{};
    ch.rx_freq = 8291000;
    ch.rx_mode = 0;
    radio_tune_channel_number(ch, 7);
    EXPECT_EQ(sent(), (std::vector<std::string>{"ptt on voice\r", "ptt off\r", "mute selcall\r", "mute off\r",
                                                "mute off\r", "freq 8291\r", "mode usb\r"}));
    cat_codan_sound();
    cat_codan_sound();
    radio_dispatch_reply("OK\r", 3);
    EXPECT_EQ(radio_queue_count(), 1);
}

}  // namespace
