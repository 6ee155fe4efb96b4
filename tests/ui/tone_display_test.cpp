// The tone and timing display's shapes, checked against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/tone_display.h"

namespace {

constexpr int kHeight = 60;

TEST(ToneDisplay, ToneBarsFollowTheRunningAverageAndTheBinColours) {
    ToneDisplayInput in;
    in.levels[1] = 10;
    in.levels[6] = 10;
    in.levels[7] = 10;
    double avg = 0;
    ToneDrawing d = tone_display_compute(ToneMode::Tones, in, kHeight, &avg);
    // Bin 1: avg becomes 1.0, bar 10/1*20 = 200, clamped to 60.
    ASSERT_FALSE(d.rects.empty());
    EXPECT_EQ(d.rects[0].rect, QRect(QPoint(0, 0), QPoint(7, kHeight - 1)));
    EXPECT_EQ(d.rects[0].brush, QColor(255, 255, 0));
    // Bins 2..5 are 0: the average decays but the bars are 0 high.
    EXPECT_EQ(d.rects[1].rect.height(), 0);
    // Bin 6 (even, in the ALE band), not synchronised: green. Bin 7: green.
    EXPECT_EQ(d.rects[5].brush, QColor(0, 255, 0));
    EXPECT_EQ(d.rects[6].brush, QColor(0, 255, 0));
    // The peak bar: ln(10) * 6 + 36 = 49.8 -> 49 pixels at x 189..195.
    const ToneRect& peak = d.rects.back();
    EXPECT_EQ(peak.brush, QColor(153, 0, 255));
    EXPECT_EQ(peak.rect, QRect(QPoint(189, kHeight - 49), QPoint(195, kHeight - 1)));
    // The average carries over to the next message.
    double expect = 0;
    for (int k = 1; k <= 27; ++k) expect = in.levels[static_cast<std::size_t>(k)] * 0.1 + expect * 0.9;
    EXPECT_DOUBLE_EQ(avg, expect);

    in.synchronised = true;
    d = tone_display_compute(ToneMode::Tones, in, kHeight, &avg);
    EXPECT_EQ(d.rects[5].brush, QColor(255, 0, 0));     // bin 6
    EXPECT_EQ(d.rects[6].brush, QColor(0, 255, 0));     // bin 7 stays green
    EXPECT_EQ(d.rects[20].brush, QColor(255, 255, 0));  // bin 21
}

TEST(ToneDisplay, NothingIsDrawnWhereAValueWouldDivideByZeroOrTakeTheLogOfZero) {
    ToneDisplayInput in;  // all levels 0
    double avg = 0;
    ToneDrawing d = tone_display_compute(ToneMode::Tones, in, kHeight, &avg);
    EXPECT_TRUE(d.rects.empty());
    // Levels cleared while the average is above 0: bars 0 high, no peak bar.
    avg = 5;
    d = tone_display_compute(ToneMode::Tones, in, kHeight, &avg);
    ASSERT_EQ(d.rects.size(), 27u);
    for (const ToneRect& r : d.rects) EXPECT_EQ(r.rect.height(), 0);
    // The timing track with a smallest metric of 0: no track, only the bar.
    d = tone_display_compute(ToneMode::Sync, in, kHeight, &avg);
    EXPECT_TRUE(d.track.empty());
    EXPECT_EQ(d.rects.size(), 1u);
}

TEST(ToneDisplay, PeakBarOfALargestLevelOfOneIs36High) {
    ToneDisplayInput in;
    in.levels[3] = 1;
    double avg = 0;
    ToneDrawing d = tone_display_compute(ToneMode::Tones, in, 100, &avg);
    EXPECT_EQ(d.rects.back().rect.height(), 36);
    d = tone_display_compute(ToneMode::Tones, in, 20, &avg);
    EXPECT_EQ(d.rects.back().rect.height(), 20);
}

TEST(ToneDisplay, TimingTrackIsScaledToTheSmallestMetric) {
    ToneDisplayInput in;
    for (int i = 0; i < 64; ++i) in.metric[static_cast<std::size_t>(i)] = 2.0f;
    in.metric[10] = 2.2f;   // (1.1 - 1) * 100 = 10 pixels
    in.metric[20] = 10.0f;  // 400, clamped to the height
    in.sync_offset = 32;
    double avg = 0;
    ToneDrawing d = tone_display_compute(ToneMode::Sync, in, kHeight, &avg);
    ASSERT_EQ(d.track.size(), 64u);
    EXPECT_EQ(d.track[0], QPoint(0, kHeight));
    EXPECT_EQ(d.track[10].x(), 30);
    EXPECT_NEAR(d.track[10].y(), kHeight - 10, 1);
    EXPECT_EQ(d.track[20], QPoint(60, 0));
    EXPECT_EQ(d.pen, QColor(Qt::black));
    ASSERT_EQ(d.rects.size(), 1u);
    EXPECT_EQ(d.rects[0].rect, QRect(96, 0, 3, kHeight));
    EXPECT_EQ(d.rects[0].brush, QColor(0, 255, 0));
    in.synchronised = true;
    d = tone_display_compute(ToneMode::Sync, in, kHeight, &avg);
    EXPECT_EQ(d.pen, QColor(255, 128, 0));
    EXPECT_EQ(d.rects[0].brush, QColor(255, 0, 0));
}

}  // namespace
