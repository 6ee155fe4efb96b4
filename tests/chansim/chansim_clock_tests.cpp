// A station's own sample clock: the resampler alone, and a station 200 ppm
// fast through the relay, heard by a station on the air's clock and
// hearing it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "chansim/spectrum_support.h"
#include "chansim_clock.h"
#include "chansim_relay.h"

namespace {

constexpr double kRate = 48000.0;

std::vector<double> tone(double hz, int n, double amplitude) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / kRate);
    return x;
}

// The frequency of a steady tone near `near_hz`, skipping `skip` samples
// at the start.
template <typename T>
double measured_hz(const std::vector<T>& x, double near_hz, std::size_t skip = 2400) {
    return tone_hz(x, skip, x.size(), near_hz);
}

TEST(StationClock, AToneThroughTheResamplerComesOutShiftedInPitchAndCount) {
    struct Case {
        double ppm;
        double hz;
    };
    for (const Case c : {Case{200.0, 1000.0}, Case{-200.0, 1800.0}, Case{1000.0, 600.0}, Case{-37.5, 2400.0}}) {
        SCOPED_TRACE(c.ppm);
        const double ratio = 1.0 / chansim_clock_ratio(c.ppm);  // a fast card's samples to the air's
        ChansimResampler r(ratio);
        const std::vector<double> in = tone(c.hz, 480000, 10000.0);
        std::vector<double> out;
        // In uneven pieces, as a stream delivers them.
        for (std::size_t at = 0, piece = 1; at < in.size(); at += piece, piece = piece * 7 % 3001 + 1)
            r.process(in.data() + at, static_cast<int>(std::min(piece, in.size() - at)), out);
        EXPECT_EQ(r.consumed(), 480000);
        EXPECT_NEAR(static_cast<double>(out.size()), 480000.0 * ratio, ChansimResampler::kTaps / 2.0 + 1);
        EXPECT_NEAR(measured_hz(out, c.hz), c.hz / ratio, 0.002);
        // The samples are the tone read at k / ratio: nothing but rounding
        // in the band the stations use.
        double err = 0.0, sig = 0.0;
        for (std::size_t k = 100; k + 100 < out.size(); ++k) {
            const double ideal =
                10000.0 * std::sin(2.0 * std::numbers::pi * c.hz * (static_cast<double>(k) / ratio) / kRate);
            err += (out[k] - ideal) * (out[k] - ideal);
            sig += ideal * ideal;
        }
        EXPECT_LT(10.0 * std::log10(err / sig), -75.0);
    }
}

TEST(StationClock, ARatioChangedMidStreamTakesEffectWithoutAGlitch) {
    ChansimResampler r(1.0);
    const std::vector<double> in = tone(1000.0, 96000, 10000.0);
    std::vector<double> out;
    r.process(in.data(), 48000, out);
    r.set_ratio(1.0 / chansim_clock_ratio(500.0));
    r.process(in.data() + 48000, 48000, out);
    // The first second is a copy, the second is 500 ppm fast; the join is
    // smooth (no step bigger than a sample-to-sample change of the tone).
    EXPECT_NEAR(measured_hz(std::vector<double>(out.begin(), out.begin() + 47000), 1000.0), 1000.0, 0.005);
    EXPECT_NEAR(measured_hz(std::vector<double>(out.begin() + 49000, out.end()), 1000.0), 1000.5, 0.01);
    const double most_step = 10000.0 * 2.0 * std::numbers::pi * 1000.0 / kRate;
    for (std::size_t k = 100; k < out.size(); ++k) ASSERT_LE(std::abs(out[k] - out[k - 1]), most_step * 1.01) << k;
}

using Pipe = NonBlockingPipe;

// Station 1 runs 200 ppm fast, station 2 on the air's clock. Each sends a
// tone for five seconds of its own samples, a block at a time, and the
// relay mixes as the audio comes.
TEST(StationClock, AStationTwoHundredPpmFastIsHeardAndHearsShifted) {
    Pipe tx[2], rx[2];
    ChansimConfig config;
    config.level_db = 0.0;
    config.clock_ppm = {200.0};
    ASSERT_EQ(chansim_check_config(config), "");
    ChansimRelay relay(config, {{tx[0].fd[0], rx[0].fd[1]}, {tx[1].fd[0], rx[1].fd[1]}});
    constexpr int kBlock = ChansimRelay::kBlock;
    constexpr int kBlocks = 190;
    const double hz[2] = {1000.0, 1500.0};
    std::vector<std::int16_t> heard[2];
    auto drain = [&] {
        for (int s = 0; s < 2; ++s) {
            std::int16_t buf[4096];
            for (ssize_t r; (r = read(rx[s].fd[0], buf, sizeof buf)) > 0;)
                heard[s].insert(heard[s].end(), buf, buf + r / 2);
        }
    };
    for (int b = 0; b < kBlocks; ++b) {
        for (int s = 0; s < 2; ++s) {
            std::vector<std::int16_t> block(kBlock);
            for (int i = 0; i < kBlock; ++i)
                block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
                    std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * hz[s] * (b * kBlock + i) / kRate)));
            ASSERT_EQ(write(tx[s].fd[1], block.data(), sizeof(std::int16_t) * kBlock),
                      static_cast<ssize_t>(sizeof(std::int16_t) * kBlock));
        }
        while (relay.step()) drain();
        drain();
    }
    // Station 2 hears station 1's 1000 Hz as 1000.2 Hz; station 1 hears
    // station 2's 1500 Hz as 1500 / 1.0002 Hz of its own samples.
    ASSERT_GT(heard[1].size(), 150000u);
    ASSERT_GT(heard[0].size(), 150000u);
    EXPECT_NEAR(measured_hz(heard[1], 1000.0, 4800), 1000.2, 0.01);
    EXPECT_NEAR(measured_hz(heard[0], 1500.0, 4800), 1500.0 / 1.0002, 0.01);
    // The air took 200 ppm fewer of station 1's samples than it sent: the
    // channel mixed what the slower of the two (in the air's samples) gave.
    const long air = relay.blocks() * kBlock;
    const double sent_by_1 = static_cast<double>(kBlocks) * kBlock;
    EXPECT_NEAR(static_cast<double>(air + ChansimRelay::kDepthBlocks * kBlock), sent_by_1 / 1.0002, kBlock);
    // And station 1 got 200 ppm more samples than the air mixed.
    EXPECT_NEAR(static_cast<double>(heard[0].size()), static_cast<double>(air) * 1.0002, ChansimResampler::kTaps);
}

TEST(StationClock, AClockBeyondAThousandPpmIsRefused) {
    ChansimConfig c;
    c.clock_ppm = {0.0, 1000.5};
    EXPECT_NE(chansim_check_config(c), "");
    c.clock_ppm = {-1000.0, 1000.0};
    EXPECT_EQ(chansim_check_config(c), "");
}

}  // namespace
