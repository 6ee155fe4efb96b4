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
                                fields({"01", "01", "40", "70", "00"}),  // 10 MHz 1; 4|0; 7|0; 0|0
                                fields({"07", "01", "21", "00 00"}),     // USB
                            }));
    radio_tune_channel(channel(6, 14070000, 14070000, 2, 2));
    EXPECT_EQ(hex_writes(), (Hex{fields({"07", "21", "00", "00 00"})}));  // only the mode
    radio_tune_channel(channel(6, 14070000, 14070000, 2, 2));
    EXPECT_EQ(hex_writes(), Hex{});
    radio_tune_channel(channel(6, 7051230, 7051230, 4, 4));  // FMW: frequency only
    EXPECT_EQ(hex_writes(), (Hex{fields({"01", "00", "70", "51", "23"})}));
}

TEST_F(Vr5000, ModeCodes) {
    struct Case {
        int mode;
        const char* expect;
    };
    const Case cases[] = {{0, "07 00 21 00 00"},  {7, "07 00 21 00 00"},  {1, "07 01 21 00 00"},
                          {2, "07 21 00 00 00"},  {3, "07 88 21 00 00"},  {5, "07 04 21 00 00"},
                          {11, "07 03 21 00 00"}, {13, "07 84 21 00 00"}, {18, "07 48 21 00 00"}};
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
    EXPECT_EQ(hex_writes(), (Hex{"80 00 00 00 00"}));
}

}  // namespace
