#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radio/radio.h"
#include "radio/radio_fixture_support.h"
#include "radio/wire_support.h"

namespace {

class RadioRelease : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        ports.cat->set_port_open(true);
        timeline_clear();
    }
    // CAT frames and the pauses longer than the drain's 10 ms steps.
    std::vector<std::string> wire() {
        std::vector<std::string> out;
        for (const std::string& e : wire_timeline()) {
            if (e.rfind("CAT FE", 0) == 0 || (e.rfind("pause", 0) == 0 && e != "pause 10")) out.push_back(e);
        }
        return out;
    }
};

TEST_F(RadioRelease, PerModel) {
    struct Case {
        int model;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {5, {"CAT FE FE 68 E0 0F 00 FD"}},                // IC703: split off
        {31, {"CAT FE FE 6A E0 0F 00 FD"}},               // IC7800
        {9, {"CAT FE FE 3E E0 0F 00 FD"}},                // IC707
        {27, {"CAT FE FE 2C E0 0F 00 FD", "pause 200"}},  // IC765: split off, 200 ms
        {4, {}},                                          // IC78: nothing
        {15, {}},                                         // IC735
        {34, {}},                                         // R75
        {1, {}},                                          // GENERIC ICOM
        {118, {}},                                        // NONE
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        radio_release_at_exit();
        EXPECT_EQ(wire(), c.expect) << "model " << c.model;
        EXPECT_EQ(radio_queue_count(), 0) << "model " << c.model << ": drained before the engine stops";
    }
}

TEST_F(RadioRelease, KeyedRadioIsUnkeyedFirst) {
    cfg().radio_model = 30;  // IC7000
    cfg().rts_ptt = 1;
    radio_ptt_state = 1;
    radio_release_at_exit();
    EXPECT_EQ(wire(), (std::vector<std::string>{"CAT FE FE 70 E0 1C 00 00 FD", "CAT FE FE 70 E0 0F 00 FD"}));
    EXPECT_EQ(radio_ptt_state.load(), 0);
    EXPECT_FALSE(ports.cat->rts_enable());
    EXPECT_EQ(radio_queue_count(), 0);
}

TEST_F(RadioRelease, DrainIsBounded) {
    cfg().radio_model = 5;
    for (int i = 0; i < 60; ++i) radio_send("X", 1);  // 3 s of pacing
    radio_release_at_exit();
    int slept = 0;
    for (const std::string& e : timeline()) slept += e == "pause 10" ? 10 : 0;
    EXPECT_EQ(slept, 1000);
    EXPECT_GT(radio_queue_count(), 0);
}

}  // namespace
