// What a receiver hears besides the stations: atmospheric crashes and an
// interfering carrier, measured by the test on the audio it hears.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "chansim/spectrum_support.h"
#include "chansim_channel.h"

namespace {

constexpr int kBlock = 1260;
constexpr double kFullScaleTone = 32767.0 * 32767.0 / 2.0;

// Station 1's audio while both stations are silent, `seconds` long.
std::vector<std::int16_t> listen(const ChansimConfig& c, double seconds) {
    ChansimMixer m(c, 2);
    std::vector<std::int16_t> silent(kBlock, 0), r0(kBlock), r1(kBlock), out;
    for (long b = 0; b < std::lround(seconds * 48000.0 / kBlock); ++b) {
        const std::int16_t* txs[] = {silent.data(), silent.data()};
        std::int16_t* rxs[] = {r0.data(), r1.data()};
        m.process(txs, rxs, kBlock);
        out.insert(out.end(), r1.begin(), r1.end());
    }
    return out;
}

// Crashes at 5 a second, each starting 10 dB under a full-scale tone in
// 3 kHz, over 40 s without a floor: about 200 of them (a Poisson count,
// within 4 sigma), each a burst that starts loud and dies within a few
// milliseconds; their mean density is the rate times each one's energy
// (peak power times the 2 ms decay over two).
TEST(ImpulseNoise, CrashesComeAtTheRateAndLevelSet) {
    ChansimConfig c;
    c.level_db = -20.0;
    c.impulse_rate_hz = 5.0;
    c.impulse_db = -10.0;
    c.seed = 12;
    constexpr double kSeconds = 40.0;
    const std::vector<std::int16_t> x = listen(c, kSeconds);
    const double peak_3k = 0.01 * kFullScaleTone * 0.1;  // gain^2 x full-scale tone x -10 dB
    // Bursts: 1 ms windows holding more than a tenth of the peak's power
    // (through the filter, about 0.8 of a 3 kHz band), apart by 15 ms.
    int bursts = 0;
    long last = -100000;
    for (std::size_t at = 0; at + 48 <= x.size(); at += 48) {
        double p = 0.0;
        for (std::size_t i = at; i < at + 48; ++i) p += static_cast<double>(x[i]) * x[i];
        p /= 48.0;
        const long ms = static_cast<long>(at / 48);
        if (p > 0.1 * peak_3k && ms - last > 15) {
            ++bursts;
            last = ms;
        } else if (p > 0.1 * peak_3k) {
            last = ms;
        }
    }
    const double expected = 5.0 * kSeconds;
    EXPECT_NEAR(bursts, expected, 4.0 * std::sqrt(expected)) << bursts << " bursts";
    const std::vector<std::int16_t> none(x.size(), 0);
    const double density = difference_band_power(x, none, 1000.0, 2000.0) / 1000.0;
    const double expected_density = 5.0 * peak_3k / 3000.0 * (kChansimImpulseDecayMs * 1e-3 / 2.0);
    EXPECT_NEAR(10.0 * std::log10(density / expected_density), 0.0, 1.5);
    // Between crashes, without a floor, digital silence: the crashes are
    // bursts, not a floor.
    long quiet = 0;
    for (const std::int16_t v : x) quiet += v == 0;
    EXPECT_GT(static_cast<double>(quiet) / static_cast<double>(x.size()), 0.5);
}

// A carrier at 1,800 Hz, 30 dB under a full-scale tone, is heard at that
// level inside the SSB filter; one at 3,500 Hz is filtered away; both on
// top of the floor, which stays.
TEST(InterferingCarrier, HeardAtItsLevelAndOffsetThroughTheFilter) {
    struct Case {
        double hz, min_db, max_db;
    } const cases[] = {{1800.0, -30.6, -29.4}, {600.0, -30.6, -29.4}, {3500.0, -200.0, -50.0}};
    for (const Case& t : cases) {
        ChansimConfig c;
        c.level_db = -10.0;
        c.noise = true;
        c.snr_db = 50.0;
        c.carrier = true;
        c.carrier_hz = t.hz;
        c.carrier_db = -30.0;
        const std::vector<std::int16_t> x = listen(c, 2.0);
        const double heard = tone_power(x.data() + 48000, 48000, t.hz) / 2.0;  // amplitude^2 / 2: power
        const double db = 10.0 * std::log10(std::max(heard, 1e-30) / (0.1 * kFullScaleTone));
        EXPECT_GE(db, t.min_db) << t.hz;
        EXPECT_LE(db, t.max_db) << t.hz;
        ChansimConfig floor_only = c;
        floor_only.carrier = false;
        const std::vector<std::int16_t> y = listen(floor_only, 2.0);
        const std::vector<std::int16_t> none(y.size(), 0);
        EXPECT_NEAR(10.0 * std::log10(difference_band_power(x, none, 1000.0, 1500.0) /
                                      difference_band_power(y, none, 1000.0, 1500.0)),
                    0.0, 0.3)
            << t.hz;
    }
}

}  // namespace
