// A station's clock drifting slowly about its own rate: the drift's course,
// and a drifting station heard through the relay at the pitch its clock
// had at the time.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "chansim/spectrum_support.h"
#include "chansim_relay.h"

namespace {

constexpr double kRate = 48000.0;

// Each clock stays within its drift of its own rate, reaches both ends in
// a period, moves no faster than the sine allows, and the stations' clocks
// wander apart (each at a phase of its own).
TEST(ClockDrift, WandersWithinItsBoundsSlowlyAndApart) {
    ChansimConfig c;
    c.clock_ppm = {100.0, -30.0};
    c.clock_drift_ppm = 4.0;
    c.clock_drift_period_s = 240.0;
    c.seed = 9;
    ASSERT_EQ(chansim_check_config(c), "");
    const double most_per_second = 2.0 * std::numbers::pi * c.clock_drift_ppm / c.clock_drift_period_s;
    double apart = 0.0;
    for (int station : {0, 1, 2}) {
        const double base = station == 0 ? 100.0 : station == 1 ? -30.0 : 0.0;
        double low = 1e9, high = -1e9, last = chansim_station_ppm(c, station, 0.0);
        for (int second = 1; second <= 240; ++second) {
            const double t = second;
            const double ppm = chansim_station_ppm(c, station, t);
            low = std::min(low, ppm);
            high = std::max(high, ppm);
            EXPECT_LE(std::abs(ppm - last), most_per_second * 1.0001) << station << " at " << t;
            last = ppm;
            if (station == 1) apart = std::max(apart, std::abs((ppm + 30.0) - (chansim_station_ppm(c, 0, t) - 100.0)));
        }
        EXPECT_NEAR(high, base + 4.0, 0.01) << station;
        EXPECT_NEAR(low, base - 4.0, 0.01) << station;
    }
    EXPECT_GT(apart, 1.0);
    // Without a drift the clock is its own rate, always.
    c.clock_drift_ppm = 0.0;
    EXPECT_EQ(chansim_station_ppm(c, 0, 123.0), 100.0);
    EXPECT_EQ(chansim_station_ppm(c, 3, 123.0), 0.0);
}

TEST(ClockDrift, OutOfRangeIsRefused) {
    struct Case {
        double base, drift, period;
        bool ok;
    };
    for (const Case& t :
         {Case{0, 5, 300, true}, Case{995, 5, 300, true}, Case{996, 5, 300, false}, Case{-996, 5, 300, false},
          Case{0, -1, 300, false}, Case{0, 101, 300, false}, Case{0, 5, 5, false}, Case{0, NAN, 300, false}}) {
        ChansimConfig c;
        c.clock_ppm = {t.base};
        c.clock_drift_ppm = t.drift;
        c.clock_drift_period_s = t.period;
        EXPECT_EQ(chansim_check_config(c).empty(), t.ok) << t.base << " " << t.drift << " " << t.period;
    }
}

using Pipe = NonBlockingPipe;

// The mean frequency of a tone near near_hz over x[from, to), from the
// slope of its phase 10 ms at a time.
double mean_hz(const std::vector<std::int16_t>& x, std::size_t from, std::size_t to, double near_hz) {
    return tone_hz(x, from, to, near_hz);
}

class DriftPace : public ::testing::TestWithParam<bool> {};

// Both clocks drift 100 ppm either side over 10 s; station 1's 1000 Hz
// tone is heard by station 2, second by second, at 1000 x (1 + ppm1) /
// (1 + ppm2) Hz of station 2's samples, the clocks as they were at the
// time, so the pitch moves as the clocks do. The same when station 1
// writes its 6 s at once, far ahead of the air (the clock follows its
// samples' own time, not the moment they were written).
TEST_P(DriftPace, ADriftingStationIsHeardAtItsClocksPitchOfTheMoment) {
    const bool ahead = GetParam();
    Pipe tx[2], rx[2];
    ChansimConfig config;
    config.level_db = 0.0;
    config.clock_drift_ppm = 100.0;
    config.clock_drift_period_s = 10.0;
    config.seed = 3;
    ASSERT_EQ(chansim_check_config(config), "");
    ChansimRelay relay(config, {{tx[0].fd[0], rx[0].fd[1]}, {tx[1].fd[0], rx[1].fd[1]}});
    constexpr int kBlock = ChansimRelay::kBlock;
    constexpr int kBlocks = 230;  // 6 s
    std::vector<std::int16_t> heard, sink;
    auto drain = [&] {
        std::int16_t buf[4096];
        for (ssize_t r; (r = read(rx[1].fd[0], buf, sizeof buf)) > 0;) heard.insert(heard.end(), buf, buf + r / 2);
        for (ssize_t r; (r = read(rx[0].fd[0], buf, sizeof buf)) > 0;) sink.insert(sink.end(), buf, buf + r / 2);
    };
    std::vector<std::int16_t> block(kBlock), silent(kBlock, 0);
    auto tone_block = [&](int b) {
        for (int i = 0; i < kBlock; ++i)
            block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
                std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * (b * kBlock + i) / kRate)));
        ASSERT_EQ(write(tx[0].fd[1], block.data(), sizeof(std::int16_t) * kBlock), static_cast<ssize_t>(2 * kBlock));
    };
    auto silent_block = [&] {
        ASSERT_EQ(write(tx[1].fd[1], silent.data(), sizeof(std::int16_t) * kBlock), static_cast<ssize_t>(2 * kBlock));
    };
    if (ahead) {
        // Station 2 on the air with one block (under the path's depth, so
        // nothing is mixed yet); station 1's whole tone read meanwhile.
        silent_block();
        for (int b = 0; b < kBlocks; ++b) {
            tone_block(b);
            EXPECT_FALSE(relay.step());
        }
        ASSERT_EQ(relay.blocks(), 0);
        for (int b = 1; b < kBlocks; ++b) {
            silent_block();
            while (relay.step()) drain();
            drain();
        }
    } else {
        for (int b = 0; b < kBlocks; ++b) {
            tone_block(b);
            silent_block();
            while (relay.step()) drain();
            drain();
        }
    }
    ASSERT_GT(heard.size(), 5u * 48000u);
    double lowest = 1e9, highest = -1e9;
    for (int second = 1; second < 5; ++second) {
        // The clocks' means over the second (the air's time), ppm: both
        // drift, each its own way.
        double ppm = 0.0, ppm2 = 0.0;
        for (int k = 0; k < 100; ++k) {
            ppm += chansim_station_ppm(config, 0, second + (k + 0.5) / 100.0) / 100.0;
            ppm2 += chansim_station_ppm(config, 1, second + (k + 0.5) / 100.0) / 100.0;
        }
        const auto from = static_cast<std::size_t>(second * 48000);
        const double hz = mean_hz(heard, from, from + 48000, 1000.0);
        EXPECT_NEAR(hz, 1000.0 * (1.0 + ppm * 1e-6) / (1.0 + ppm2 * 1e-6), 0.015) << "second " << second;
        lowest = std::min(lowest, hz);
        highest = std::max(highest, hz);
    }
    EXPECT_GT(highest - lowest, 0.08) << "the pitch did not move";
}

INSTANTIATE_TEST_SUITE_P(Writes, DriftPace, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "AheadOfTheAir" : "BlockByBlock"); });

}  // namespace
