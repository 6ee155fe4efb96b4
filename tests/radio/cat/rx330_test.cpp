// RX-330 / RX-331 / RX-340 text commands.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/rx330.h"
#include "radio/radio.h"

namespace {

using Texts = std::vector<std::string>;

class Rx330 : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        use_model(106);
        radio_set_reply_terminators(0x0D, 0x0D);
    }
};

TEST_F(Rx330, Commands) {
    struct Case {
        const char* what;
        std::function<void()> build;
        Texts expect;
    };
    const std::vector<Case> cases = {
        {"7.05 MHz fills the field", [] { cat_rx330_set_freq(7050000); }, {"$1F7.050000<CR>"}},
        {"14.07 MHz", [] { cat_rx330_set_freq(14070000); }, {"$1F14.070000<CR>"}},
        {"bandwidth 50 Hz", [] { cat_rx330_set_filter(50); }, {"$1I0.10<CR>"}},
        {"bandwidth 2,700 Hz", [] { cat_rx330_set_filter(2700); }, {"$1I2.70<CR>"}},
        {"bandwidth 20 kHz", [] { cat_rx330_set_filter(20000); }, {"$1I16.00<CR>"}},
        {"AGC without the address",
         [] {
             for (int s : {0, 1, 2, 3, 7}) cat_rx330_set_agc(s);
         },
         {"M3<CR>", "M3<CR>", "M2<CR>", "M1<CR>", "M1<CR>"}},
        {"squelch ignores its level", [] { cat_rx330_set_squelch(90.0); }, {"$1Q0<CR>"}},
        {"passband limited", [] { cat_rx330_set_passband(-3.5); }, {"$1P-2.000<CR>"}},
        {"notch limited", [] { cat_rx330_set_notch(2500); }, {"$1N2000<CR>"}},
        {"modes",
         [] {
             for (int m : {0, 1, 2, 3, 4, 5, 7, 6, 8, 15}) cat_rx330_set_mode(m);
         },
         {"$1D6<CR>", "$1D7<CR>", "$1D3<CR>", "$1D2<CR>", "$1D2<CR>", "$1D1<CR>", "$1D3<CR>"}},
    };
    for (const Case& c : cases) {
        c.build();
        EXPECT_EQ(text_writes(), c.expect) << c.what;
    }
}

TEST_F(Rx330, TuneAttenuatorFrequencyMode) {
    ChannelRecord& ch = channel(5, 7050000, 7050000, 6, 6);
    ch.attn = 1;
    radio_tune_channel(ch);
    EXPECT_EQ(text_writes(), (Texts{"$1K1<CR>", "$1F7.050000<CR>"}));  // FSK: no mode
    radio_tune_channel(channel(5, 14070000, 14070000, 1, 1));
    EXPECT_EQ(text_writes(), (Texts{"$1K3<CR>", "$1F14.070000<CR>", "$1D7<CR>"}));
}

TEST_F(Rx330, SetUpAndReleaseOfEachModel) {
    const Texts setup = {"$1*R1<CR>", "$1I2.70<CR>", "$1K3<CR>", "$1Q0<CR>", "M1<CR>", "$1N0<CR>", "$1P0.000<CR>"};
    for (int model : {106, 107, 108}) {
        SetUp();
        use_model(model);
        radio_setup();
        Texts want = setup;
        if (model == 108) {  // the RX-340 takes no address
            for (std::string& t : want) {
                if (t.rfind("$1", 0) == 0) t.erase(0, 2);
            }
        }
        EXPECT_EQ(text_writes(), want) << model;
        EXPECT_EQ(ports.cat->settings(), "9600,N,8,1");
        const char* name = model == 106 ? "RX-330" : model == 107 ? "RX-331" : "RX-340";
        EXPECT_EQ(lines_with(std::string("[Radio Setup: ") + name + " PBS set to OFF]"), 1) << model;
        EXPECT_EQ(lines_with(std::string("[Radio Setup: ") + name + " has been initialized]"), 1) << model;
        radio_release_at_exit();
        EXPECT_EQ(text_writes(), (Texts{model == 108 ? "*R0<CR>" : "$1*R0<CR>"}));
        radio_tune_channel(channel(5, 7000000, 7000000, 1, 1));
        EXPECT_EQ(text_writes(), model == 108 ? (Texts{"K3<CR>", "F7.000000<CR>", "D7<CR>"})
                                              : (Texts{"$1K3<CR>", "$1F7.000000<CR>", "$1D7<CR>"}))
            << model;
        TearDown();
    }
}

TEST_F(Rx330, AnyReplyReleases) {
    cat_rx330_remote_on();
    cat_rx330_remote_off();
    radio_says("X\r");
    EXPECT_EQ(radio_queue_count(), 1);
}

}  // namespace
