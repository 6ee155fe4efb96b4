// SGC-2000 frames, channel memory and the clock replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/sgc2000.h"
#include "radio/radio.h"

namespace {

using Hex = std::vector<std::string>;

class Sgc2000 : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        use_model(58);
        radio_set_reply_terminators(0x00, 0x00);
        cat_sgc2000_reset_for_test();
    }
    static std::string frame(std::initializer_list<int> bytes) {
        std::string s;
        for (int b : bytes) s += static_cast<char>(b);
        return s;
    }
};

TEST_F(Sgc2000, ProgramChannel) {
    radio_program_channel(channel(5, 14070000, 14070000, 1, 1));
    ChannelRecord& split = channel(100, 7073550, 7100000, 0, 0);
    radio_program_channel(split);
    EXPECT_EQ(hex_writes(), (Hex{
                                fields({"0A", "84", "05", "00",  // header, program, channel 5
                                        "00 07 14",              // RX 14,070,000 Hz
                                        "00 07 14",              // TX
                                        "40",                    // USB, simplex
                                        "FF"}),                  // check
                                fields({"0A", "84", "A0", "00",  // channel 100 by the formula
                                        "35 07 07",              // RX 7,073,550: 10 and 1 Hz dropped
                                        "00 10 07",              // TX 7,100,000
                                        "64",                    // not USB, split
                                        "E2"}),
                            }));
}

TEST(Sgc2000Bytes, ChannelByte) {
    struct Case {
        int channel;
        int expect;
    };
    const Case cases[] = {{0, 0x00}, {5, 0x05}, {42, 0x42}, {99, 0x99}, {100, 0xA0}, {255, 0x95}, {256, 0x00}};
    for (const Case& c : cases) EXPECT_EQ(cat_sgc2000_channel_byte(c.channel), c.expect) << c.channel;
}

TEST_F(Sgc2000, TuneSelectsTheMemoryChannel) {
    radio_tune_channel(channel(12, 7050000, 7050000, 1, 1));
    EXPECT_EQ(hex_writes(), (Hex{fields({"03", "81", "12", "00", "93"})}));
}

TEST_F(Sgc2000, SetUpBreaksStartsAndAsksForTheDate) {
    radio_setup();
    EXPECT_EQ(hex_writes(), (Hex{
                                fields({"11", "88 88", "00"}),  // start frame
                                fields({"01", "97", "97"}),     // date request
                            }));
    std::vector<std::string> j = ports.cat->journal();
    auto on = std::find(j.begin(), j.end(), "break 1");
    ASSERT_NE(on, j.end());
    EXPECT_NE(std::find(on, j.end(), "break 0"), j.end());
    EXPECT_EQ(ports.cat->settings(), "9600,N,8,1");
    EXPECT_EQ(lines_with("[Radio Setup: SGC-2000 has been initialized]"), 1);
    EXPECT_EQ(cat_sgc2000_clock_state(), SGC_CLOCK_DATE_REQUESTED);
}

TEST_F(Sgc2000, DateThenTimeRepliesAgeTheStation) {
    OtherAddressRecord o{};
    std::strcpy(o.name, "AGED");
    o.dynamic = 0;
    db_add_other(&o)->age = 10;
    db_image().last_age_time = static_cast<std::int32_t>(plat_utc_now() - 30 * 60);

    cat_sgc2000_request_date();
    hex_writes();
    radio_says(frame({0x04, 0x81, 0x19, 0x12, 0x26, 0xD2, 0x00}));  // date 19 12, year 26, check
    EXPECT_EQ(hex_writes(), (Hex{"01 96 96"}));                     // the time request follows
    EXPECT_EQ(cat_sgc2000_clock().year, 2026);
    EXPECT_EQ(cat_sgc2000_clock_state(), SGC_CLOCK_TIME_REQUESTED);
    EXPECT_EQ(db_find_other("AGED")->age, 10);

    radio_says(frame({0x04, 0x81, 0x04, 0x31, 0x59, 0x0F, 0x00}));  // 04 31 59, check 0x10F
    EXPECT_EQ(cat_sgc2000_clock_state(), SGC_CLOCK_DONE);
    Sgc2000Clock c = cat_sgc2000_clock();
    EXPECT_EQ(c.time[0], 4);
    EXPECT_EQ(c.time[1], 31);
    EXPECT_EQ(c.time[2], 59);
    EXPECT_GE(db_find_other("AGED")->age, 40);
}

TEST_F(Sgc2000, RejectedReplies) {
    struct Case {
        const char* what;
        std::string reply;
    };
    const Case cases[] = {
        {"wrong check byte", frame({0x04, 0x81, 0x19, 0x12, 0x70, 0x00, 0x00})},
        {"not a clock reply", frame({0x04, 0x82, 0x19, 0x12, 0x70, 0x1D, 0x00})},
        {"too short for a date", frame({0x02, 0x81, 0x01, 0x82, 0x00})},
    };
    for (const Case& c : cases) {
        SetUp();
        cat_sgc2000_request_date();
        hex_writes();
        radio_says(c.reply);
        EXPECT_EQ(cat_sgc2000_clock_state(), SGC_CLOCK_DATE_REQUESTED) << c.what;
        EXPECT_EQ(hex_writes(), Hex{}) << c.what;
        TearDown();
    }
}

TEST_F(Sgc2000, OnlyRepliesBelowSixteenRelease) {
    cat_sgc2000_select_channel(1);
    cat_sgc2000_select_channel(2);
    radio_says(frame({0x11, 0x81, 0x00}));
    EXPECT_EQ(radio_queue_count(), 2);
    radio_says(frame({0x01, 0x81, 0x81, 0x00}));
    EXPECT_EQ(radio_queue_count(), 1);
}

}  // namespace
