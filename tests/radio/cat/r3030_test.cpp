// R3030 STX1..3 commands.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/r3030.h"
#include "radio/radio.h"

namespace {

using Texts = std::vector<std::string>;

class R3030 : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        use_model(102);
        radio_set_reply_terminators(0x0D, 0x0D);
    }
};

TEST_F(R3030, Commands) {
    struct Case {
        const char* what;
        std::function<void()> build;
        Texts expect;
    };
    const std::vector<Case> cases = {
        {"7.05 MHz", [] { cat_r3030stx1_set_freq(7050000); }, {"<02>01F07050000<CR>"}},
        {"raised to 10 kHz", [] { cat_r3030stx1_set_freq(9000); }, {"<02>01F00010000<CR>"}},
        {"lowered to 30 MHz", [] { cat_r3030stx1_set_freq(35000000); }, {"<02>01F30000000<CR>"}},
        {"AGC 0..3 the same, above M1",
         [] {
             for (int s : {0, 3, 4}) cat_r3030stx1_set_agc(s);
         },
         {"<02>01A1<CR>", "<02>01A1<CR>", "M1<CR>"}},
        {"attenuator",
         [] {
             cat_r3030stx1_set_att_on();
             cat_r3030stx1_set_att_off();
         },
         {"<02>01G040<CR>", "<02>01G000<CR>"}},
        {"modes",
         [] {
             for (int m : {0, 1, 2, 3, 4, 5, 7, 6, 8}) cat_r3030stx1_set_mode(m);
         },
         {"<02>01ML<CR>", "<02>01MU<CR>", "<02>01MC<CR>", "<02>01MF<CR>", "<02>01MF<CR>", "<02>01MA<CR>",
          "<02>01ML<CR>"}},
    };
    for (const Case& c : cases) {
        c.build();
        EXPECT_EQ(text_writes(), c.expect) << c.what;
    }
}

TEST(R3030Filter, Classes) {
    struct Case {
        double hz;
        int expect;
    };
    const Case cases[] = {{0, 0},    {500, 0},  {501, 1},  {1000, 1}, {2000, 2}, {2700, 3},
                          {2701, 4}, {3200, 4}, {3201, 5}, {7999, 5}, {8000, 6}, {20000, 6}};
    for (const Case& c : cases) EXPECT_EQ(cat_r3030stx1_filter_class(c.hz), c.expect) << c.hz;
}

TEST_F(R3030, TuneSetUpAndRelease) {
    ChannelRecord& ch = channel(5, 7050000, 7050000, 8, 8);
    ch.attn = 1;
    radio_tune_channel(ch);
    EXPECT_EQ(text_writes(), (Texts{"<02>01G040<CR>", "<02>01F07050000<CR>"}));  // CW_R: no mode
    for (int model : {102, 103, 104}) {
        SetUp();
        use_model(model);
        radio_setup();
        EXPECT_EQ(text_writes(), (Texts{"<02>01X1<CR>", "<02>01W3<CR>", "<02>01G000<CR>", "<02>01A1<CR>"}));
        EXPECT_EQ(ports.cat->settings(), "19200,N,8,1");
        std::string name = model == 102 ? "STX1" : model == 103 ? "STX2" : "STX3";
        EXPECT_EQ(lines_with("[Radio Setup: R3030 " + name + " AGC set to FAST]"), 1);
        radio_release_at_exit();
        EXPECT_EQ(text_writes(), (Texts{"<02>01X0<CR>"}));
        TearDown();
    }
}

}  // namespace
