// TCI8174 brace commands.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/tci8174.h"
#include "radio/radio.h"

namespace {

using Texts = std::vector<std::string>;

class Tci8174 : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        use_model(117);
        radio_set_reply_terminators('}', '}');
        channel(5, 7050000, 7050000, 1, 1);
        db_select_channel(5);
    }
};

TEST_F(Tci8174, Commands) {
    struct Case {
        const char* what;
        std::function<void()> build;
        Texts expect;
    };
    const std::vector<Case> cases = {
        {"7.05 MHz", [] { cat_tci8174_set_freq(7050000); }, {"{Af07050000  }"}},
        {"14.07 MHz", [] { cat_tci8174_set_freq(14070000); }, {"{Af14070000  }"}},
        {"below 1 MHz", [] { cat_tci8174_set_freq(500000); }, {"{Af00500000  }"}},
        {"30 MHz and above nothing", [] { cat_tci8174_set_freq(30000000); }, {}},
        {"volume 5", [] { cat_tci8174_set_volume(5); }, {"{An3005  }"}},
        {"squelch 100", [] { cat_tci8174_set_squelch(100); }, {"{At100  }"}},
        {"AGC",
         [] {
             for (int s : {0, 1, 2, 3, 5}) cat_tci8174_set_agc(s);
         },
         {"{Aa2  }", "{Aa2  }", "{Aa3  }", "{Aa4  }", "{Aa4  }"}},
        {"modes",
         [] {
             for (int m : {0, 7, 1, 2, 5, 15, 3}) cat_tci8174_set_mode(m);
         },
         {"{AeL4  }", "{AeL4  }", "{AeL3  }", "{AeL2  }", "{AeL1  }", "{AeL5  }"}},
    };
    for (const Case& c : cases) {
        c.build();
        EXPECT_EQ(text_writes(), c.expect) << c.what;
    }
}

TEST(Tci8174Filter, Codes) {
    struct Case {
        int hz;
        char expect;  // 0: nothing sent
    };
    const Case cases[] = {{100, '5'},  {300, '5'},  {301, '7'},  {1000, '9'}, {2200, '<'}, {2400, ';'},
                          {2700, '='}, {3000, '?'}, {3100, '>'}, {3200, '@'}, {3250, 0},   {3300, 0},
                          {3301, 'A'}, {4000, 'B'}, {6000, '1'}, {9000, '1'}};
    for (const Case& c : cases) EXPECT_EQ(cat_tci8174_filter_code(c.hz), c.expect) << c.hz;
}

TEST_F(Tci8174, TuneVolumeMuteAndSetUp) {
    ChannelRecord& ch = channel(5, 7050000, 7050000, 1, 1);
    ch.attn = 1;
    radio_tune_channel(ch);
    EXPECT_EQ(text_writes(), (Texts{"{AbA0  }", "{Af07050000  }", "{AeL3  }"}));
    radio_set_volume(30);
    radio_mute();
    radio_unmute();  // always level 58
    EXPECT_EQ(text_writes(), (Texts{"{An3030  }", "{An3000  }", "{An3058  }"}));
    radio_setup();
    EXPECT_EQ(text_writes(), (Texts{"{Aef=  }", "{Aba0  }", "{At127  }", "{Aa4  }"}));
    EXPECT_EQ(ports.cat->settings(), "19200,N,8,1");
    EXPECT_EQ(lines_with("[Radio Setup: TCI8174 SQUELCH set to OFF]"), 1);
    cat_tci8174_set_att_on();
    cat_tci8174_set_att_off();
    radio_says("{ok}");
    EXPECT_EQ(radio_queue_count(), 1);
}

}  // namespace
