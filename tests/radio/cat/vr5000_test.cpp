// VR5000 binary commands: only what changed since the last tune.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/vr5000.h"
#include "radio/radio.h"

namespace {

using Hex = std::vector<std::string>;

class Vr5000 : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        use_model(76);
        radio_set_reply_terminators(0x0A, 0x0A);
        cat_vr5000_init();
    }
};

TEST_F(Vr5000, TuneSendsWhatChanged) {
    radio_tune_channel(channel(5, 14070000, 14070000, 1, 1));
    EXPECT_EQ(hex_writes(), (Hex{
                                fields({"00 15 78 18", "01"}),        // 1,407,000 steps of 10 Hz, opcode last
                                fields({"01", "21", "00 00", "07"}),  // USB
                            }));
    radio_tune_channel(channel(6, 14070000, 14070000, 2, 2));
    EXPECT_EQ(hex_writes(), (Hex{fields({"21", "00", "00 00", "07"})}));  // only the mode
    radio_tune_channel(channel(6, 14070000, 14070000, 2, 2));
    EXPECT_EQ(hex_writes(), Hex{});
    radio_tune_channel(channel(6, 7051230, 7051230, 4, 4));         // FMW: frequency only
    EXPECT_EQ(hex_writes(), (Hex{fields({"00 0A C2 63", "01"})}));  // 705,123: the 1 Hz digit dropped
}

TEST_F(Vr5000, ModeCodes) {
    struct Case {
        int mode;
        const char* expect;
    };
    const Case cases[] = {{0, "00 21 00 00 07"},  {7, "00 21 00 00 07"},  {1, "01 21 00 00 07"},
                          {2, "21 00 00 00 07"},  {3, "88 21 00 00 07"},  {5, "04 21 00 00 07"},
                          {11, "03 21 00 00 07"}, {13, "84 21 00 00 07"}, {18, "48 21 00 00 07"}};
    for (const Case& c : cases) {
        cat_vr5000_set_mode(c.mode);
        EXPECT_EQ(hex_writes(), (Hex{c.expect})) << c.mode;
    }
    for (int m : {4, 6, 8, 15}) cat_vr5000_set_mode(m);
    EXPECT_EQ(hex_writes(), Hex{});
}

TEST_F(Vr5000, SetUpForgetsTheLastTuneAndReleaseEndsRemoteControl) {
    radio_tune_channel(channel(5, 14070000, 14070000, 1, 1));
    hex_writes();
    radio_setup();
    EXPECT_EQ(hex_writes(), Hex{});
    EXPECT_EQ(ports.cat->settings(), "57600,N,8,1");
    radio_tune_channel(channel(5, 14070000, 14070000, 1, 1));
    EXPECT_EQ(hex_writes().size(), 2u);
    radio_release_at_exit();
    EXPECT_EQ(hex_writes(), (Hex{"00 00 00 00 80"}));
}

}  // namespace
