// RF5022 text commands.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/rf5022.h"
#include "radio/radio.h"

namespace {

using Texts = std::vector<std::string>;

class Rf5022 : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        use_model(90);
        cfg().rts_ptt = 0;
        cfg().dtr_ptt = 0;
        radio_set_reply_terminators(0x0D, 0x0D);
        channel(5, 7050000, 7100000, 1, 1);
        db_select_channel(5);
    }
};

TEST_F(Rf5022, Commands) {
    struct Case {
        const char* what;
        std::function<void()> build;
        Texts expect;
    };
    const std::vector<Case> cases = {
        {"RX 14.07 MHz", [] { cat_rf5022_set_rx_freq(14070000); }, {"RXF 1407000<CR>"}},
        {"RX 1 Hz digit dropped", [] { cat_rf5022_set_rx_freq(7050005); }, {"RXF 0705000<CR>"}},
        {"set frequency below 10 MHz", [] { cat_rf5022_set_freq(7050000); }, {"FR 0705000<CR>"}},
        {"AGC 1..5 only",
         [] {
             for (int s : {0, 1, 2, 3, 4, 5, 6}) cat_rf5022_set_agc(s);
         },
         {"AG DA<CR>", "AG FA<CR>", "AG ME<CR>", "AG SL<CR>", "AG OF<CR>"}},
        {"squelch level",
         [] {
             cat_rf5022_set_squelch_level(5);
             cat_rf5022_set_squelch_level(12);
         },
         {"{SQ 05<CR>", "{SQ 12<CR>"}},
    };
    for (const Case& c : cases) {
        c.build();
        EXPECT_EQ(text_writes(), c.expect) << c.what;
    }
}

TEST_F(Rf5022, TuneKeyingAndSplitStep) {
    radio_tune_channel(channel(5, 7050000, 7100000, 0, 0));
    EXPECT_EQ(text_writes(), (Texts{"MODE LS<CR>", "RXF 0705000<CR>", "TXF 0710000<CR>"}));
    radio_tune_channel(channel(5, 7050000, 7100000, 3, 3));  // FM: no mode
    EXPECT_EQ(text_writes(), (Texts{"RXF 0705000<CR>", "TXF 0710000<CR>"}));
    radio_set_tx_freq();
    EXPECT_EQ(text_writes(), (Texts{"TXF 0710000<CR>"}));
    radio_ptt_on();
    radio_ptt_off();
    cfg().rts_ptt = 1;
    radio_ptt_on();
    radio_ptt_off();
    EXPECT_EQ(text_writes(), (Texts{"K On<CR>", "K Off<CR>", "K Off<CR>"}));
}

TEST_F(Rf5022, SetUp) {
    radio_setup();
    EXPECT_EQ(text_writes(), (Texts{"AG FA<CR>", "K Off<CR>"}));
    EXPECT_EQ(ports.cat->settings(), "9600,N,8,1");
    EXPECT_EQ(lines_with("[Radio Setup: RF5022 set AGC to FAST]"), 1);
    EXPECT_EQ(lines_with("[Radio Setup: RF5022 initialization completed]"), 1);
    cat_rf5022_ptt_on();
    cat_rf5022_ptt_off();
    radio_says("OK\r");
    EXPECT_EQ(radio_queue_count(), 1);
}

}  // namespace
