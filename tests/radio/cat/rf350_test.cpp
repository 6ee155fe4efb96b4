// RF350 family: the ALK keep-alive, bypass and audio input, the KWT text
// commands, the plain RF350's silence.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ale_events.h"
#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/rf350.h"
#include "radio/radio.h"

namespace {

using Texts = std::vector<std::string>;

int g_link_state = ST_SCANNING_STOPPED;
int link_state() { return g_link_state; }

class Rf350 : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        cfg().rts_ptt = 0;
        cfg().dtr_ptt = 0;
        channel(5, 7050000, 7050000, 1, 1);
        db_select_channel(5);
        g_link_state = ST_SCANNING_STOPPED;
    }
};

TEST_F(Rf350, AlkCommands) {
    use_model(87);
    struct Case {
        const char* what;
        std::function<void()> build;
        Texts expect;
    };
    const std::vector<Case> cases = {
        {"7.05 MHz", [] { cat_rf350alk_set_freq(7050000); }, {"F0705000<LF>"}},
        {"14.07 MHz", [] { cat_rf350alk_set_freq(14070000); }, {"F1407000<LF>"}},
        {"below 10 kHz raised to 1,000 units", [] { cat_rf350alk_set_freq(9000); }, {"F0001000<LF>"}},
        {"modes",
         [] {
             for (int m : {0, 7, 1, 2, 5, 15, 3, 4, 6}) cat_rf350alk_set_mode(m);
         },
         {"M2<LF>", "M2<LF>", "M1<LF>", "M4<LF>", "M3<LF>", "M6<LF>"}},
        {"AGC",
         [] {
             for (int s : {0, 3, 4, 9}) cat_rf350alk_set_agc(s);
         },
         {"A1<LF>", "A4<LF>", "A4<LF>", "A4<LF>"}},
        {"audio input",
         [] {
             for (int n : {0, 1, 2, 4, 5}) cat_rf350alk_set_audio_input(n);
         },
         {"H1<LF>", "H1<LF>", "H2<LF>", "H4<LF>", "H1<LF>"}},
    };
    for (const Case& c : cases) {
        c.build();
        EXPECT_EQ(text_writes(), c.expect) << c.what;
    }
}

TEST_F(Rf350, AlkKeepAliveFollowsTheKeying) {
    use_model(87);
    radio_ptt_on();
    EXPECT_EQ(text_writes(), (Texts{"K<LF>", "K"}));
    radio_test_run_ticks(1000);  // 10 s keyed: K about every 3 s
    EXPECT_EQ(text_writes(), (Texts{"K", "K", "K"}));
    radio_ptt_off();
    EXPECT_EQ(text_writes(), (Texts{"U", "U", ",1<LF>"}));
    radio_test_run_ticks(300);
    EXPECT_EQ(text_writes(), (Texts{"U"}));
}

TEST_F(Rf350, Aud2MovesItsAudioInputEvenWhenTheLinesKey) {
    use_model(88);
    cfg().rts_ptt = 1;
    radio_ptt_on();
    EXPECT_EQ(text_writes(), (Texts{"H2<LF>"}));
    radio_ptt_off();
    EXPECT_EQ(text_writes(), (Texts{"U", "U", ",1<LF>", "H1<LF>"}));
}

TEST_F(Rf350, AlkTuneMuteScanAndRelease) {
    use_model(87);
    radio_tune_channel(channel(5, 14070000, 14070000, 15, 15));
    EXPECT_EQ(text_writes(), (Texts{"M6<LF>", "F1407000<LF>"}));
    radio_tune_channel(channel(5, 14070000, 14070000, 3, 3));
    EXPECT_EQ(text_writes(), (Texts{"F1407000<LF>"}));  // FM: no mode
    radio_mute();
    radio_unmute();
    radio_scan_mute();
    radio_link_unmute();
    EXPECT_EQ(text_writes(), (Texts{"(0<LF>", "(1<LF>", "(1<LF>", "(1<LF>"}));
    radio_set_link_state_source(link_state);
    bpf_qss_intialize();
    bpf_qss_stop();
    radio_set_tx_freq();
    EXPECT_EQ(text_writes(), (Texts{",1<LF>", ",0<LF>", ",0<LF>"}));
    radio_release_at_exit();
    EXPECT_EQ(text_writes(), (Texts{"(1<LF>", ",0<LF>"}));
    use_model(88);
    radio_release_at_exit();
    EXPECT_EQ(text_writes(), (Texts{"(1<LF>", ",0<LF>", "H1<LF>"}));
}

TEST_F(Rf350, AlkSetUp) {
    use_model(87);
    db_channel(0)->rx_freq = 7050000;
    db_select_channel(0);
    radio_setup();
    EXPECT_EQ(text_writes(), (Texts{"?<LF>", "U", "A4<LF>", "F0705000<LF>", "U", "U", ",1<LF>", "(1<LF>"}));
    EXPECT_EQ(ports.cat->settings(), "9600,O,7,1");
    EXPECT_EQ(lines_with("[Radio Setup: RF350ALK supports BPF bypass for QS/S]"), 1);
    EXPECT_EQ(lines_with("[Radio Setup: RF350ALK initialization completed]"), 1);
}

TEST_F(Rf350, KwtCommands) {
    use_model(89);
    radio_tune_channel(channel(5, 7050000, 7050000, 0, 0));
    radio_tune_channel(channel(5, 7050000, 7050000, 3, 3));
    EXPECT_EQ(text_writes(), (Texts{"$1F7.050000<CR>", "$1M2<CR>", "$1F7.050000<CR>"}));
    radio_ptt_on();
    radio_ptt_off();
    cfg().rts_ptt = 1;
    radio_ptt_on();
    radio_ptt_off();
    EXPECT_EQ(text_writes(), (Texts{"$1,K1<CR>", "$1,K0<CR>", "$1,K0<CR>"}));
    radio_release_at_exit();
    EXPECT_EQ(text_writes(), (Texts{"$1,Q1<CR>"}));
    radio_setup();
    EXPECT_EQ(text_writes(), (Texts{"$1,K0<CR>"}));
    EXPECT_EQ(ports.cat->settings(), "9600,O,8,2");
    EXPECT_EQ(lines_with("[Radio Setup: RF350KWT initialization completed]"), 1);
}

TEST_F(Rf350, PlainRf350SendsNothing) {
    use_model(86);
    radio_setup();
    radio_tune_channel(channel(5, 7050000, 7050000, 1, 1));
    radio_ptt_on();
    radio_ptt_off();
    radio_tx_poll();
    radio_release_at_exit();
    EXPECT_EQ(text_writes(), Texts{});
    EXPECT_EQ(lines_with("[Radio Setup: RF350 initialization completed]"), 1);
}

}  // namespace
