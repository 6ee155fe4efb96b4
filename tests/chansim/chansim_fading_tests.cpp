// The fading paths, for both models (filtered Gaussian noise, sum of
// sinusoids): Doppler spectrum, power, fade depths, delay, independence.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <tuple>

#include "chansim/spectrum_support.h"
#include "chansim_channel.h"

namespace {

constexpr ChansimFadingModel kModels[] = {ChansimFadingModel::Filtered, ChansimFadingModel::Sos};

std::string preset_test_name(ChansimPresetId id) {
    std::string n(kChansimPresets[static_cast<std::size_t>(id)].name);
    for (char& c : n)
        if (c == '-' || c == '.') c = '_';
    return n;
}

class FadingSpectrum : public ::testing::TestWithParam<std::tuple<ChansimFadingModel, ChansimPresetId>> {};

// Each standard channel's path gain at its tap rate: the spectrum's two
// sigma is the preset's spread, centred on 0 Hz, and the mean power is the
// path's share.
TEST_P(FadingSpectrum, TwoSigmaSpreadAndPowerMatchThePreset) {
    const auto [model, id] = GetParam();
    const ChansimPreset& p = kChansimPresets[static_cast<std::size_t>(id)];
    ChansimDoppler path(p.spread_hz, 0.5, ChansimRng::substream(7, 1), model);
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

INSTANTIATE_TEST_SUITE_P(
    Presets, FadingSpectrum,
    ::testing::Combine(::testing::ValuesIn(kModels),
                       ::testing::Values(CHANSIM_PRESET_GOOD, CHANSIM_PRESET_MODERATE, CHANSIM_PRESET_POOR,
                                         CHANSIM_PRESET_FLUTTER, CHANSIM_PRESET_ALE_POOR, CHANSIM_PRESET_2MS_05HZ,
                                         CHANSIM_PRESET_2MS_5HZ, CHANSIM_PRESET_5MS_1HZ, CHANSIM_PRESET_5MS_5HZ)),
    [](const auto& info) {
        return std::string(chansim_fading_model_name(std::get<0>(info.param))) + "_" +
               preset_test_name(std::get<1>(info.param));
    });

class FadingModel : public ::testing::TestWithParam<ChansimFadingModel> {};

// A Rayleigh-fading path: |g|^2 over its mean is exponential, so it lies
// below -10 dB for 1 - exp(-0.1) = 9.52 % of the time, below -20 dB for
// 0.995 % and below -3 dB for 39.3 %. 40,000 s of a 1 Hz path (about
// 40,000 fades) at its tap rate, several paths of their own seeds.
TEST_P(FadingModel, FadeDepthsAreRayleigh) {
    constexpr int kPaths = 8;
    constexpr double kSeconds = 5000.0;
    long below3 = 0, below10 = 0, below20 = 0, taps = 0;
    for (int k = 0; k < kPaths; ++k) {
        ChansimDoppler path(1.0, 0.5, ChansimRng::substream(40 + k, 1), GetParam());
        const long n = std::lround(kSeconds * path.tap_rate_hz());
        for (long i = 0; i < n; ++i) {
            const double p = std::norm(path.next_tap()) / 0.5;
            below3 += p < std::pow(10.0, -0.3);
            below10 += p < 0.1;
            below20 += p < 0.01;
        }
        taps += n;
    }
    const double t = static_cast<double>(taps);
    EXPECT_NEAR(below3 / t, 1.0 - std::exp(-std::pow(10.0, -0.3)), 0.015);
    EXPECT_NEAR(below10 / t, 1.0 - std::exp(-0.1), 0.008);
    EXPECT_NEAR(below20 / t, 1.0 - std::exp(-0.01), 0.0025);
}

// The two paths of one direction, and the directions between stations,
// fade independently.
TEST_P(FadingModel, PathsFadeIndependently) {
    ChansimDoppler a(1.0, 0.5, ChansimRng::substream(3, 1), GetParam());
    ChansimDoppler b(1.0, 0.5, ChansimRng::substream(3, 2), GetParam());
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

// Every standard channel's second path arrives its delay after the first:
// an impulse into the direction comes out at sample 0 and at the delay,
// nowhere between or after, and each path carries a share of the power
// (only loosely: 400 s hold only some 40 fades of the 0.1 Hz channel; the
// power itself is checked above).
TEST_P(FadingModel, SecondPathArrivesAtThePresetDelay) {
    for (const ChansimPreset& p : kChansimPresets) {
        if (p.spread_hz <= 0.0) continue;
        ChansimConfig c;
        chansim_apply_preset(c, p);
        c.fading_model = GetParam();
        c.seed = 5;
        ChansimPath path(c, 0);
        const int delay = static_cast<int>(std::lround(p.delay_ms * 48.0));
        // An impulse every 50 ms for 400 s: the gains at both taps, over
        // many fades.
        constexpr int kEvery = 2400;
        std::vector<ChansimComplex> in(kEvery), out(kEvery);
        in[0] = 1.0;
        std::vector<double> power(kEvery, 0.0);
        constexpr int kImpulses = 8000;
        for (int k = 0; k < kImpulses; ++k) {
            path.process(in.data(), kEvery, out.data());
            for (int i = 0; i < kEvery; ++i)
                power[static_cast<std::size_t>(i)] += std::norm(out[static_cast<std::size_t>(i)]);
        }
        for (double& v : power) v /= kImpulses;
        if (delay == 0) {
            EXPECT_NEAR(power[0], 1.0, 0.3) << p.name;
        } else {
            EXPECT_GT(power[0], 0.2) << p.name;
            EXPECT_GT(power[static_cast<std::size_t>(delay)], 0.2) << p.name;
            EXPECT_NEAR(power[0] + power[static_cast<std::size_t>(delay)], 1.0, 0.3) << p.name;
        }
        double elsewhere = 0.0;
        for (int i = 1; i < kEvery; ++i)
            if (i != delay) elsewhere += power[static_cast<std::size_t>(i)];
        EXPECT_LT(elsewhere, 1e-20) << p.name;
    }
}

// The sum of sinusoids: at least 20 phasors, each path's frequencies a
// set of its own centred on 0 Hz with an RMS of the spread's sigma.
TEST(FadingSos, PhasorsHaveTheStatedSpreadPathByPath) {
    ASSERT_GE(ChansimDoppler::kSosPhasors, 20);
    for (std::uint64_t part = 1; part <= 4; ++part) {
        ChansimDoppler path(5.0, 0.5, ChansimRng::substream(9, part), ChansimFadingModel::Sos);
        const auto& f = path.sos_hz();
        ASSERT_EQ(static_cast<int>(f.size()), ChansimDoppler::kSosPhasors);
        double mean = 0.0, square = 0.0, widest = 0.0;
        for (double v : f) {
            mean += v;
            square += v * v;
            widest = std::max(widest, std::abs(v));
        }
        EXPECT_NEAR(mean / static_cast<double>(f.size()), 0.0, 1e-9);
        EXPECT_NEAR(2.0 * std::sqrt(square / static_cast<double>(f.size())), 5.0, 1e-9);
        // Gaussian draws, not a comb: some beyond one sigma, none absurdly far.
        EXPECT_GT(widest, 2.5);
        EXPECT_LT(widest, 4.0 * 2.5);
    }
    ChansimDoppler a(1.0, 0.5, ChansimRng::substream(9, 1), ChansimFadingModel::Sos);
    ChansimDoppler b(1.0, 0.5, ChansimRng::substream(9, 2), ChansimFadingModel::Sos);
    EXPECT_NE(a.sos_hz(), b.sos_hz());
}

INSTANTIATE_TEST_SUITE_P(Models, FadingModel, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(chansim_fading_model_name(info.param)); });

// A tone through the whole direction at 48 kHz (analytic signal, two
// interpolated paths, offset): the received tone's spectrum is spread by
// the preset and moved by the offset, on either model.
TEST_P(FadingModel, ToneIsSpreadAndShiftedAt48kHz) {
    ChansimConfig c;
    chansim_apply_preset(c, kChansimPresets[CHANSIM_PRESET_FLUTTER]);
    c.fading_model = GetParam();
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

TEST(FadingModelNames, ParseBothAndRefuseOthers) {
    EXPECT_EQ(chansim_find_fading_model("sos"), ChansimFadingModel::Sos);
    EXPECT_EQ(chansim_find_fading_model("filtered"), ChansimFadingModel::Filtered);
    EXPECT_FALSE(chansim_find_fading_model("SOS"));
    EXPECT_FALSE(chansim_find_fading_model(""));
    EXPECT_EQ(chansim_fading_model_name(ChansimFadingModel::Sos), "sos");
}

}  // namespace
