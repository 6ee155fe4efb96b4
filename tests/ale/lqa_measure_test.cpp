// Link-quality measurement: closing a dwell's mean into a channel's
// average and peak, and the channel grade derived from them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "ale/coding/lqa.h"
#include "core/db.h"

namespace {

TEST(LqaMeasure, CloseFoldsTheMeanIntoAverageAndPeak) {
    lqa_reset_all();
    lqa_close_measurement(5);  // nothing added: no change
    EXPECT_EQ(lqa_channel_quality(5).average, 0.0f);
    EXPECT_EQ(lqa_channel_quality(5).peak, 0.0f);

    lqa_accumulate(2.0);
    lqa_accumulate_block(10.0, 4);  // five figures, sum 12: mean 2.4
    lqa_close_measurement(5);
    EXPECT_FLOAT_EQ(lqa_channel_quality(5).peak, 2.4f);
    EXPECT_FLOAT_EQ(lqa_channel_quality(5).average, 2.4f * 0.0001f);

    lqa_accumulate(1.0);
    lqa_close_measurement(5);  // lower mean: the peak decays
    EXPECT_FLOAT_EQ(lqa_channel_quality(5).peak, 2.4f * 0.9999f);
    EXPECT_FLOAT_EQ(lqa_channel_quality(5).average, 2.4f * 0.0001f * 0.9999f + 1.0f * 0.0001f);

    lqa_accumulate(100.0);
    lqa_close_measurement(-1);  // return to scan: discarded
    lqa_close_measurement(5);   // and the sum restarted
    EXPECT_FLOAT_EQ(lqa_channel_quality(5).peak, 2.4f * 0.9999f);
    EXPECT_EQ(lqa_channel_quality(300).peak, 0.0f);
}

// The audio thread adds (k, k) pairs while the engine thread closes: a
// close that took a sum without its count would give a mean other than 1.
TEST(LqaMeasure, CloseTakesSumAndCountTogether) {
    lqa_reset_all();
    std::atomic<bool> run{true};
    std::thread audio([&] {
        int k = 1;
        while (run) {
            lqa_accumulate_block(static_cast<double>(k), k);
            k = k % 210 + 1;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        lqa_set_channel_quality(9, {});  // fresh: the close sets the peak to its mean
        lqa_close_measurement(9);
        const ChannelQuality q = lqa_channel_quality(9);
        ASSERT_TRUE(q.peak == 0.0f || q.peak == 1.0f) << q.peak;
    }
    run = false;
    audio.join();
}

struct GradeCase {
    float average, peak;  // the graded channel
    float reference;      // average of the other channel of the group
    int grade;
};

class LqaGrade : public ::testing::TestWithParam<GradeCase> {
protected:
    void SetUp() override {
        db_default_all();
        lqa_reset_all();
        db_set_scan_group(2);
        for (int n : {1, 2, 3}) {
            ChannelRecord r{};
            r.number = static_cast<std::uint8_t>(n);
            r.permission = kPermTxRx;
            r.groups = 1 << 2;
            r.rx_freq = r.tx_freq = 7000000 + n * 1000;
            r.rx_mode = r.tx_mode = 1;
            ASSERT_NE(db_put_channel(&r, n), nullptr);
        }
    }
};

// A = 20 log10(average / reference), P = 20 log10(peak / average).
TEST_P(LqaGrade, FromAverageAgainstWeakestAndPeakRatio) {
    const GradeCase& c = GetParam();
    lqa_set_channel_quality(1, {c.average, c.peak});
    lqa_set_channel_quality(2, {c.reference, c.reference});
    // Channel 3 is not measured yet: it gives no reference and no division by zero.
    EXPECT_EQ(lqa_channel_grade(1), c.grade);
}

INSTANTIATE_TEST_SUITE_P(Table, LqaGrade,
                         ::testing::Values(GradeCase{0.0f, 0.0f, 1.0f, 0},        // no measurement yet
                                           GradeCase{0.0f, 5.0f, 1.0f, 0},        // a peak but no average
                                           GradeCase{1.0f, 1.0f, 1.0f, 0},        // A 0, P 0
                                           GradeCase{1.0f, 2.5f, 1.0f, 1},        // P 8 dB: +1
                                           GradeCase{1.0f, 4.0f, 1.0f, 2},        // P 12 dB: +2
                                           GradeCase{2.5f, 2.5f, 1.0f, 3},        // A 8 dB
                                           GradeCase{10.0f, 10.0f, 1.0f, 6},      // A 20 dB
                                           GradeCase{10.0f, 40.0f, 1.0f, 8},      // A 20, P 12
                                           GradeCase{316.2f, 316.2f, 1.0f, 9},    // A 50
                                           GradeCase{3162.f, 31620.f, 1.0f, 12},  // A 70: P no longer counts
                                           GradeCase{31620.f, 31620.f, 1.0f, 13},
                                           GradeCase{316200.f, 316200.f, 1.0f, 14},
                                           GradeCase{1.0f, 1.0f, 0.0f, 0}));  // the only measured channel

TEST_F(LqaGrade, WeakestMeasuredChannelOfGroupIsTheReference) {
    lqa_set_channel_quality(1, {1000.0f, 1000.0f});
    lqa_set_channel_quality(2, {10.0f, 10.0f});
    lqa_set_channel_quality(3, {1.0f, 1.0f});
    EXPECT_EQ(lqa_channel_grade(1), 9);  // 60 dB above channel 3
    db_channel(3)->groups = 1 << 5;      // out of the group: channel 2 is the weakest, 40 dB: not above 40
    EXPECT_EQ(lqa_channel_grade(1), 6);
    EXPECT_EQ(lqa_channel_grade(-1), 0);
    EXPECT_EQ(lqa_channel_grade(257), 0);
}

}  // namespace
