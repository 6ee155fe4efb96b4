// The receiver's SSB filter on the signal and the noise: its passband,
// its skirts and its group delay, measured with tones the test makes; and
// the mixer's options for a wider filter and for none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "chansim/spectrum_support.h"
#include "chansim_channel.h"

namespace {

constexpr double kRate = 48000.0;

// The filter's steady response to a tone: gain (dB) and phase (rad), by
// correlating its output with the tone after the start has died away.
struct Response {
    double gain_db;
    double phase;
};

Response respond(ChansimPassbandKind kind, double hz) {
    ChansimSsbFilter f(kind);
    const int settle = 48000, n = 48000;  // 1 s to settle, 1 s measured (whole cycles of 1 Hz steps)
    std::complex<double> acc{};
    for (int i = 0; i < settle + n; ++i) {
        const double w = 2.0 * std::numbers::pi * hz * i / kRate;
        const double y = f.process(std::polar(1.0, w));  // the analytic tone, cos(w) heard
        if (i >= settle) acc += y * std::polar(1.0, -w);
    }
    acc *= 2.0 / n;
    return {20.0 * std::log10(std::abs(acc)), std::arg(acc)};
}

// Group delay from the phase slope over +-5 Hz, seconds.
double group_delay(ChansimPassbandKind kind, double hz) {
    const double a = respond(kind, hz - 5.0).phase, b = respond(kind, hz + 5.0).phase;
    double d = b - a;
    while (d > std::numbers::pi) d -= 2.0 * std::numbers::pi;
    while (d < -std::numbers::pi) d += 2.0 * std::numbers::pi;
    return -d / (2.0 * std::numbers::pi * 10.0);
}

// 300 to 2,700 Hz within the ripple, the skirts steep, the group delay
// rising towards both edges as a crystal filter's does.
TEST(SsbFilter, PassesTheVoiceBandAndDelaysItsEdges) {
    for (int hz = 300; hz <= 2700; hz += 100)
        EXPECT_NEAR(respond(ChansimPassbandKind::Ssb, hz).gain_db, -0.25, 0.3) << hz << " Hz";
    for (double hz : {100.0, 200.0, 4000.0, 6000.0})
        EXPECT_LT(respond(ChansimPassbandKind::Ssb, hz).gain_db, -20.0) << hz << " Hz";
    EXPECT_LT(respond(ChansimPassbandKind::Ssb, 3000.0).gain_db, -6.0);
    const double middle = group_delay(ChansimPassbandKind::Ssb, 1500.0);
    EXPECT_GT(middle, 0.3e-3);
    EXPECT_LT(middle, 3e-3);
    EXPECT_GT(group_delay(ChansimPassbandKind::Ssb, 350.0), 2.0 * middle);
    EXPECT_GT(group_delay(ChansimPassbandKind::Ssb, 2650.0), 2.0 * middle);
    // A crystal filter at the IF: the band and its delay symmetric about
    // the centre in hertz.
    EXPECT_NEAR(group_delay(ChansimPassbandKind::Ssb, 350.0) / group_delay(ChansimPassbandKind::Ssb, 2650.0), 1.0,
                0.05);
    EXPECT_NEAR(respond(ChansimPassbandKind::Ssb, 250.0).gain_db, respond(ChansimPassbandKind::Ssb, 2750.0).gain_db,
                0.2);
    // Inside, the delay changes slowly: a data modem's middle sees little.
    EXPECT_NEAR(group_delay(ChansimPassbandKind::Ssb, 1200.0) / middle, 1.0, 0.25);
}

TEST(SsbFilter, WideAndNone) {
    for (double hz : {200.0, 600.0, 3000.0, 3600.0})
        EXPECT_NEAR(respond(ChansimPassbandKind::Wide, hz).gain_db, -0.25, 0.3) << hz << " Hz";
    for (double hz : {50.0, 5000.0}) EXPECT_LT(respond(ChansimPassbandKind::Wide, hz).gain_db, -20.0) << hz << " Hz";
    for (double hz : {50.0, 200.0, 4000.0, 15000.0}) {
        const Response r = respond(ChansimPassbandKind::None, hz);
        EXPECT_NEAR(r.gain_db, 0.0, 1e-6) << hz;
        EXPECT_NEAR(r.phase, 0.0, 1e-6) << hz;
    }
    EXPECT_EQ(chansim_find_passband("ssb"), ChansimPassbandKind::Ssb);
    EXPECT_EQ(chansim_find_passband("wide"), ChansimPassbandKind::Wide);
    EXPECT_EQ(chansim_find_passband("none"), ChansimPassbandKind::None);
    EXPECT_FALSE(chansim_find_passband("2.4k"));
}

constexpr int kBlock = 1260;

// Station 0 sends `tx`, station 1 hears it through the mixer.
std::vector<std::int16_t> through(const ChansimConfig& c, const std::vector<std::int16_t>& tx) {
    ChansimMixer m(c, 2);
    std::vector<std::int16_t> silent(kBlock, 0), r0(kBlock), r1(kBlock), out;
    for (std::size_t at = 0; at + kBlock <= tx.size(); at += kBlock) {
        const std::int16_t* txs[] = {tx.data() + at, silent.data()};
        std::int16_t* rxs[] = {r0.data(), r1.data()};
        m.process(txs, rxs, kBlock);
        out.insert(out.end(), r1.begin(), r1.end());
    }
    return out;
}

std::vector<std::int16_t> tone(double hz, double seconds, double amplitude) {
    std::vector<std::int16_t> x(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<std::int16_t>(std::lround(amplitude * std::cos(2.0 * std::numbers::pi * hz * i / kRate)));
    return x;
}

struct BandCase {
    const char* name;
    ChansimPassbandKind kind;
    double hz;
    double min_db, max_db;  // against 1 kHz sent at the same level
};

class MixerPassband : public ::testing::TestWithParam<BandCase> {};

// The signal goes through the receiver's filter: a tone sent at the level
// of a 1 kHz tone arrives at its share of the passband, by default 200 Hz
// and 4 kHz at least 20 dB down.
TEST_P(MixerPassband, ToneArrivesAtThePassbandsGain) {
    const BandCase& t = GetParam();
    ChansimConfig c;
    c.level_db = -6.0;
    c.passband = t.kind;
    auto heard = [&](double hz) {
        const std::vector<std::int16_t> rx = through(c, tone(hz, 1.0, 16000.0));
        return tone_power(rx.data() + 12000, 24000, hz);
    };
    // A tone filtered below the 16-bit samples' resolution arrives as nothing.
    const double db = 10.0 * std::log10(std::max(heard(t.hz), 1e-30) / heard(1000.0));
    EXPECT_GE(db, t.min_db) << t.name;
    EXPECT_LE(db, t.max_db) << t.name;
}

INSTANTIATE_TEST_SUITE_P(Tones, MixerPassband,
                         ::testing::Values(BandCase{"ssb_200", ChansimPassbandKind::Ssb, 200.0, -400.0, -20.0},
                                           BandCase{"ssb_4000", ChansimPassbandKind::Ssb, 4000.0, -400.0, -20.0},
                                           // The skirt of a 2.4 kHz crystal filter, 250 Hz above the ALE's top tone.
                                           BandCase{"ssb_2750", ChansimPassbandKind::Ssb, 2750.0, -14.0, -6.0},
                                           BandCase{"ssb_600", ChansimPassbandKind::Ssb, 600.0, -0.6, 0.6},
                                           BandCase{"wide_3400", ChansimPassbandKind::Wide, 3400.0, -0.6, 0.6},
                                           BandCase{"wide_250", ChansimPassbandKind::Wide, 250.0, -0.6, 0.6},
                                           BandCase{"none_200", ChansimPassbandKind::None, 200.0, -0.1, 0.1},
                                           BandCase{"none_4000", ChansimPassbandKind::None, 4000.0, -0.1, 0.1},
                                           BandCase{"none_12000", ChansimPassbandKind::None, 12000.0, -0.1, 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The noise goes through the same filter as the signal: its density
// across the band follows a tone's gain at each frequency, its middle is
// the setting's, and with no filter it is white to 24 kHz.
TEST(MixerPassbandNoise, NoiseHasTheSignalsShape) {
    ChansimConfig c;
    c.level_db = -20.0;
    const ChansimConfig clean = c;
    c.noise = true;
    c.snr_db = 0.0;
    const std::vector<std::int16_t> sent = tone(1000.0, 12.0, 0.0);
    const std::vector<std::int16_t> quiet = through(clean, sent);
    const std::vector<std::int16_t> noisy = through(c, sent);
    // Density over the 11 bins (of difference_band_power's 48000 / 4096 Hz)
    // about f, and a tone's mean power gain over the same bins.
    constexpr double kBin = 48000.0 / 4096.0;
    auto density = [&](const std::vector<std::int16_t>& x, double f) {
        return difference_band_power(x, quiet, f - 5.5 * kBin, f + 5.5 * kBin) / (11.0 * kBin);
    };
    auto filter_db = [](double f) {
        const double first = std::ceil((f - 5.5 * kBin) / kBin) * kBin;
        double sum = 0.0;
        for (int k = 0; k < 11; ++k)
            sum += std::pow(10.0, respond(ChansimPassbandKind::Ssb, first + k * kBin).gain_db / 10.0);
        return 10.0 * std::log10(sum / 11.0);
    };
    const double mid = density(noisy, 1500.0);
    const double mid_db = filter_db(1500.0);
    // The setting: a full-scale tone (times the gain) 0 dB over the noise
    // in 3 kHz, as its white density before the filter.
    const double floor_3k = 32767.0 * 32767.0 / 2.0 * 0.01;
    EXPECT_NEAR(10.0 * std::log10(mid * 3000.0 / floor_3k) - mid_db, 0.0, 0.3);
    // (Beyond about 3.2 kHz the filtered noise is under the 16-bit
    // samples' rounding, 87 dB under the middle.)
    for (double f : {250.0, 400.0, 2600.0, 2800.0, 3000.0})
        EXPECT_NEAR(10.0 * std::log10(density(noisy, f) / mid), filter_db(f) - mid_db, 1.0) << f << " Hz";
    c.passband = ChansimPassbandKind::None;
    const std::vector<std::int16_t> white = through(c, sent);
    const double white_mid = density(white, 1500.0);
    EXPECT_NEAR(10.0 * std::log10(white_mid / mid), -mid_db, 0.3);
    for (double f : {200.0, 5000.0, 15000.0})
        EXPECT_NEAR(10.0 * std::log10(density(white, f) / white_mid), 0.0, 0.5) << f << " Hz";
}

}  // namespace
