// TT585 keypad: one keystroke per write, 150 ms after each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/tt585.h"
#include "radio/radio.h"

namespace {

class Tt585 : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        use_model(96);
    }
    // The keystrokes and pauses of the timeline: "1", "pause 150", ...
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        for (const std::string& e : timeline()) {
            if (e.rfind("CAT write ", 0) == 0) out.push_back(shown(e.substr(10)));
            else if (e.rfind("pause ", 0) == 0) out.push_back(e);
        }
        return out;
    }
    static std::vector<std::string> paced(const std::string& keystrokes) {
        std::vector<std::string> out;
        for (char c : keystrokes) {
            out.push_back(std::string(1, c));
            out.push_back("pause 150");
        }
        return out;
    }
};

TEST_F(Tt585, FrequencyKeystrokes) {
    struct Case {
        int hz;
        const char* keys;  // 10 MHz, 1 MHz, W, 100 kHz .. 10 Hz, enter
    };
    const Case cases[] = {
        {7050000, "07W05000@"},  {14070050, "14W07005@"},  // the 1 Hz digit is dropped, not rounded
        {14070059, "14W07005@"}, {29999999, "29W99999@"}, {0, "00W00000@"},
    };
    for (const Case& c : cases) {
        timeline_clear();
        cat_tt585_set_freq(c.hz);
        EXPECT_EQ(keys(), paced(c.keys)) << c.hz;
    }
}

TEST_F(Tt585, TuneSendsFrequencyThenModeAndRemembersIt) {
    radio_tune_channel(channel(5, 3600000, 3600000, 0, 0));
    EXPECT_EQ(keys(), paced("03W60000@N"));
    EXPECT_EQ(cat_tt585_last_mode(), 0);

    timeline_clear();
    radio_tune_channel(channel(5, 3600000, 3600000, 6, 6));
    std::vector<std::string> fsk = paced("03W60000@X");
    fsk.push_back("pause 200");
    for (const std::string& k : paced("P")) fsk.push_back(k);
    EXPECT_EQ(keys(), fsk);
    EXPECT_EQ(cat_tt585_last_mode(), 6);
}

TEST_F(Tt585, ModeKeys) {
    struct Case {
        int mode;
        const char* key;
    };
    const Case cases[] = {{0, "N"}, {1, "O"}, {2, "P"}, {3, "L"}, {5, "M"},
                          {9, "Q"}, {4, "O"}, {7, "O"}, {8, "O"}, {22, "O"}};
    for (const Case& c : cases) {
        timeline_clear();
        cat_tt585_set_mode(c.mode);
        EXPECT_EQ(keys(), paced(c.key)) << c.mode;
    }
}

TEST_F(Tt585, SetUpSendsNothingAndRepliesAreIgnored) {
    radio_setup();
    EXPECT_TRUE(ports.cat->writes().empty());
    EXPECT_EQ(ports.cat->settings(), "1200,N,8,1");
    EXPECT_EQ(radio_reply_terminators().first, 0x0D);
    EXPECT_EQ(radio_reply_terminators().second, 0x0A);
    EXPECT_EQ(lines_with("[Radio Setup: Ten-Tec Paragon I TT585 has been initialized]"), 1);
    const std::uint8_t b = 'x';
    radio_send(&b, 1);
    radio_send(&b, 1);
    radio_says("RADIO START\r");
    EXPECT_EQ(radio_queue_count(), 2);
}

}  // namespace
