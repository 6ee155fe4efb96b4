// The fading paths: Doppler spectrum, power, independence.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "chansim/spectrum_support.h"
#include "chansim_channel.h"

namespace {

class FadingSpectrum : public ::testing::TestWithParam<ChansimPresetId> {};

// Each standard channel's path gain at its tap rate: the spectrum's two
// sigma is the preset's spread, centred on 0 Hz, and the mean power is the
// path's share.
TEST_P(FadingSpectrum, TwoSigmaSpreadAndPowerMatchThePreset) {
    const ChansimPreset& p = kChansimPresets[static_cast<std::size_t>(GetParam())];
    ChansimDoppler path(p.spread_hz, 0.5, ChansimRng::substream(7, 1));
    ASSERT_GE(path.tap_rate_hz(), 32.0 * p.spread_hz);
    constexpr int kLength = 2048;
    std::vector<Cpx> g(kLength * 80);
    double power = 0.0;
    for (auto& v : g) {
        v = path.next_tap();
        power += std::norm(v);
    }
    power /= static_cast<double>(g.size());
    const SpectrumMoments m = spectrum_moments(welch_psd(g, kLength), path.tap_rate_hz());
    EXPECT_NEAR(m.two_sigma_hz, p.spread_hz, 0.1 * p.spread_hz) << p.name;
    EXPECT_NEAR(m.mean_hz, 0.0, 0.05 * p.spread_hz) << p.name;
    EXPECT_NEAR(power, 0.5, 0.05) << p.name;
}

INSTANTIATE_TEST_SUITE_P(Presets, FadingSpectrum,
                         ::testing::Values(CHANSIM_PRESET_GOOD, CHANSIM_PRESET_MODERATE, CHANSIM_PRESET_POOR,
                                           CHANSIM_PRESET_FLUTTER, CHANSIM_PRESET_ALE_POOR, CHANSIM_PRESET_2MS_05HZ,
                                           CHANSIM_PRESET_2MS_5HZ, CHANSIM_PRESET_5MS_1HZ, CHANSIM_PRESET_5MS_5HZ),
                         [](const auto& info) {
                             std::string n(kChansimPresets[static_cast<std::size_t>(info.param)].name);
                             for (char& c : n)
                                 if (c == '-' || c == '.') c = '_';
                             return n;
                         });

// A tone through the whole direction at 48 kHz (analytic signal, two
// interpolated paths, offset): the received tone's spectrum is spread by
// the preset and moved by the offset.
TEST(FadingThroughPath, ToneIsSpreadAndShiftedAt48kHz) {
    ChansimConfig c;
    chansim_apply_preset(c, kChansimPresets[CHANSIM_PRESET_FLUTTER]);
    c.offset_hz = 25.0;
    c.seed = 11;
    ChansimAnalytic analytic;
    ChansimPath path(c, 0);
    constexpr int kBlock = 4800;
    constexpr int kDecimate = 75;  // to 640 Hz, averaging 75 samples
    constexpr double kTone = 1000.0;
    std::vector<double> real(kBlock);
    std::vector<ChansimComplex> a(kBlock), y(kBlock);
    std::vector<Cpx> base;
    long long n = 0;
    Cpx acc{};
    for (int block = 0; block < 600; ++block) {  // 60 s
        for (int i = 0; i < kBlock; ++i) real[i] = std::cos(2.0 * std::numbers::pi * kTone * (n + i) / 48000.0);
        analytic.process(real.data(), kBlock, a.data());
        path.process(a.data(), kBlock, y.data());
        for (int i = 0; i < kBlock; ++i, ++n) {
            acc += y[i] * std::polar(1.0, -2.0 * std::numbers::pi * kTone * static_cast<double>(n) / 48000.0);
            if ((n + 1) % kDecimate == 0) {
                base.push_back(acc / static_cast<double>(kDecimate));
                acc = {};
            }
        }
    }
    base.erase(base.begin(), base.begin() + 10);  // the transformer's start
    const SpectrumMoments m = spectrum_moments(welch_psd(base, 1024), 48000.0 / kDecimate);
    EXPECT_NEAR(m.two_sigma_hz, 10.0, 1.0);
    EXPECT_NEAR(m.mean_hz, 25.0, 0.5);
    EXPECT_NEAR(m.power, 1.0, 0.1);  // two paths of half each
}

// The two paths of one direction, and the directions between stations,
// fade independently.
TEST(FadingPaths, FadeIndependently) {
    ChansimDoppler a(1.0, 0.5, ChansimRng::substream(3, 1));
    ChansimDoppler b(1.0, 0.5, ChansimRng::substream(3, 2));
    Cpx cross{};
    double pa = 0.0, pb = 0.0;
    for (int i = 0; i < 100000; ++i) {
        const Cpx ga = a.next_tap(), gb = b.next_tap();
        cross += ga * std::conj(gb);
        pa += std::norm(ga);
        pb += std::norm(gb);
    }
    EXPECT_LT(std::abs(cross) / std::sqrt(pa * pb), 0.05);
}

}  // namespace
