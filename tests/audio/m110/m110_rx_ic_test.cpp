// Channel fit and interference-cancelling estimates of a 2,400 bps frame,
// on synthetic frames built from a known channel: 59 symbols (11 before the
// frame, 32 data, 16 probes), each symbol k adding h[t] × a[k] to sample
// 2k + t, plus complex white noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/m110/m110_ic.h"
#include "m110_rx_support.h"

namespace {

constexpr int kBack = M110_IC_BACK;
constexpr int kSymbols = 48;  // in the frame
constexpr int kData = 32;

struct Frame {
    std::vector<M110Cpx> a = std::vector<M110Cpx>(kBack + kSymbols);  // unit points, symbol -11 first
    std::vector<M110Cpx> samples = std::vector<M110Cpx>(2 * kSymbols + M110_IC_TAPS);
    M110Cpx h[M110_IC_TAPS] = {};
    double noise = 0.0;  // per sample, complex
};

// Two paths 9 samples (about 2 ms) apart, as a channel the receiver sees on
// CCIR poor, each a raised-cosine-like main lobe; gains g1 and g2.
void two_path(M110Cpx* h, M110Cpx g1, M110Cpx g2) {
    for (int t = 0; t < M110_IC_TAPS; ++t) {
        h[t] = {};
        for (const auto& [at, g] : {std::pair<int, M110Cpx>{6, g1}, std::pair<int, M110Cpx>{15, g2}}) {
            const double x = (t - at) / 2.0;  // in symbols
            const double p = std::fabs(x) < 1e-9
                                 ? 1.0
                                 : std::sin(M_PI * x) / (M_PI * x) * std::cos(0.35 * M_PI * x) / (1.0 - 0.49 * x * x);
            h[t] = m110_cadd(h[t], m110_cscale(g, static_cast<float>(p)));
        }
    }
}

Frame make_frame(uint64_t seed, M110Cpx g1, M110Cpx g2, double noise) {
    TestRng rng(seed);
    Frame f;
    two_path(f.h, g1, g2);
    f.noise = noise;
    for (M110Cpx& v : f.a) v = test_psk8(static_cast<int>(rng.next() % 8));
    const double sigma = std::sqrt(noise / 2.0);
    for (size_t m = 0; m < f.samples.size(); ++m)
        f.samples[m] = {static_cast<float>(sigma * rng.gauss()), static_cast<float>(sigma * rng.gauss())};
    // Symbols -11 to 47; samples past 2 × 48 also get the echoes of the
    // symbols after the frame, which stay unknown.
    for (int k = -kBack; k < kSymbols + kBack; ++k) {
        const M110Cpx a =
            k < kSymbols ? f.a[static_cast<size_t>(k + kBack)] : test_psk8(static_cast<int>(rng.next() % 8));
        for (int t = 0; t < M110_IC_TAPS; ++t) {
            const int m = 2 * k + t;
            if (m >= 0 && m < static_cast<int>(f.samples.size()))
                f.samples[static_cast<size_t>(m)] = m110_cadd(f.samples[static_cast<size_t>(m)], m110_cmul(f.h[t], a));
        }
    }
    return f;
}

double tap_error(const M110Cpx* h, const M110ChannelFit& fit) {
    double e = 0.0;
    double p = 0.0;
    for (int t = 0; t < M110_IC_TAPS; ++t) {
        e += m110_cnorm(m110_csub(fit.h[t], h[t]));
        p += m110_cnorm(h[t]);
    }
    return e / p;
}

TEST(M110ChannelFit, RecoversTheChannelAndTheNoise) {
    struct Case {
        M110Cpx g1, g2;
        double noise;
    };
    // Equal paths, a faded first path, a faded second one; 30 and 18 dB.
    const Case cases[] = {
        {{0.7f, 0.1f}, {-0.3f, 0.6f}, 1e-3},
        {{0.7f, 0.1f}, {-0.3f, 0.6f}, 1.6e-2},
        {{0.05f, 0.0f}, {0.0f, 0.9f}, 1e-3},
        {{0.6f, -0.6f}, {0.02f, 0.01f}, 1.6e-2},
    };
    for (const Case& c : cases) {
        double err = 0.0;
        double noise = 0.0;
        constexpr int kRuns = 20;
        for (int run = 0; run < kRuns; ++run) {
            const Frame f = make_frame(test_seed(300) + run, c.g1, c.g2, c.noise);
            M110ChannelFit fit;
            ASSERT_TRUE(m110_fit_channel(f.samples.data(), f.a.data(), kSymbols, fit));
            err += tap_error(f.h, fit);
            noise += fit.noise;
        }
        // 24 taps from 96 samples: the taps' error is about a quarter of
        // the noise over the channel's power (0.7 to 1 here), a little more
        // for the spread of the symbols; the residual, taken over the
        // degrees of freedom left, is the noise itself.
        EXPECT_LT(err / kRuns, c.noise) << c.noise;
        EXPECT_NEAR(noise / kRuns, c.noise, 0.2 * c.noise);
    }
}

// A quarter of the data decided wrongly (as at 6 dB on white noise): taken
// as sure they pull the fit off; given as expected values with the variance
// left about them, the fit stays near the channel. Sure symbols with zero
// variance fit as the plain form does.
TEST(M110ChannelFit, UncertainSymbolsPullTheFitLess) {
    double hard_err = 0.0;
    double soft_err = 0.0;
    constexpr int kRuns = 20;
    for (int run = 0; run < kRuns; ++run) {
        const Frame f = make_frame(300 + static_cast<uint64_t>(run), {0.8f, 0.3f}, {-0.4f, 0.5f}, 0.05);
        TestRng rng(900 + static_cast<uint64_t>(run));
        std::vector<M110Cpx> decided = f.a;
        std::vector<M110Cpx> mean = f.a;
        std::vector<float> var(f.a.size(), 0.0f);
        for (int k = 0; k < kData; ++k) {
            const auto i = static_cast<size_t>(kBack + k);
            if (rng.next() % 4 != 0) continue;
            // A neighbouring point, and an expected value halfway between.
            decided[i] = m110_cmul(f.a[i], test_psk8(rng.bit() ? 1 : 7));
            mean[i] = m110_cscale(m110_cadd(f.a[i], decided[i]), 0.5f);
            var[i] = 1.0f - m110_cnorm(mean[i]);
        }
        M110ChannelFit hard;
        M110ChannelFit soft;
        ASSERT_TRUE(m110_fit_channel(f.samples.data(), decided.data(), kSymbols, hard));
        ASSERT_TRUE(m110_fit_channel(f.samples.data(), mean.data(), kSymbols, soft, M110_IC_TAPS, var.data()));
        hard_err += tap_error(f.h, hard);
        soft_err += tap_error(f.h, soft);
        if (run == 0) {
            M110ChannelFit plain;
            M110ChannelFit zero_var;
            const std::vector<float> none(f.a.size(), 0.0f);
            ASSERT_TRUE(m110_fit_channel(f.samples.data(), f.a.data(), kSymbols, plain));
            ASSERT_TRUE(m110_fit_channel(f.samples.data(), f.a.data(), kSymbols, zero_var, M110_IC_TAPS, none.data()));
            for (int t = 0; t < M110_IC_TAPS; ++t) {
                EXPECT_EQ(plain.h[t].re, zero_var.h[t].re);
                EXPECT_EQ(plain.h[t].im, zero_var.h[t].im);
            }
        }
    }
    std::printf("relative tap error: %.4f as sure, %.4f with the variance\n", hard_err / kRuns, soft_err / kRuns);
    EXPECT_LT(soft_err, 0.6 * hard_err);
}

// A channel that stays as it is but for a carrier phase step of 0.3 rad a
// frame, at a noise where one frame's fit is poor. With the earlier frames'
// equations (at weight 0.9) turned on by the step, the fit's error falls far
// below one frame's; turned by nothing, the memory smears the channel and is
// worse than none. The frame's own fit comes out as the plain fit, and the
// memory alone predicts the next frame's channel.
TEST(M110ChannelFit, EarlierFramesTurnedByTheCarrierSharpenTheFit) {
    constexpr double kStep = 0.3;
    constexpr int kFrames = 14;
    constexpr int kFirstCounted = 6;
    const M110Cpx turn{static_cast<float>(std::cos(kStep)), static_cast<float>(std::sin(kStep))};
    const auto rotated = [](M110Cpx g, int k) {
        return m110_cmul(g, {static_cast<float>(std::cos(kStep * k)), static_cast<float>(std::sin(kStep * k))});
    };
    const M110Cpx g1{0.8f, 0.3f};
    const M110Cpx g2{-0.4f, 0.5f};
    M110FitMemory turned;
    M110FitMemory unturned;
    double single = 0.0;
    double with_memory = 0.0;
    double without_turn = 0.0;
    for (int k = 0; k < kFrames; ++k) {
        const Frame f = make_frame(700 + static_cast<uint64_t>(k), rotated(g1, k), rotated(g2, k), 0.1);
        M110ChannelFit plain;
        ASSERT_TRUE(m110_fit_channel(f.samples.data(), f.a.data(), kSymbols, plain));
        M110Cpx own[M110_IC_MAX_TAPS] = {};
        M110FitMemory next_turned;
        M110FitMemory next_unturned;
        M110FitPast past{&turned, 0.9, turn, &next_turned, own};
        M110FitPast past_unturned{&unturned, 0.9, {1.0f, 0.0f}, &next_unturned, nullptr};
        M110ChannelFit fit;
        M110ChannelFit fit_unturned;
        ASSERT_TRUE(m110_fit_channel(f.samples.data(), f.a.data(), kSymbols, fit, M110_IC_TAPS, nullptr, &past));
        ASSERT_TRUE(m110_fit_channel(f.samples.data(), f.a.data(), kSymbols, fit_unturned, M110_IC_TAPS, nullptr,
                                     &past_unturned));
        for (int t = 0; t < M110_IC_TAPS; ++t) {
            EXPECT_NEAR(own[t].re, plain.h[t].re, 1e-5f);
            EXPECT_NEAR(own[t].im, plain.h[t].im, 1e-5f);
        }
        ASSERT_TRUE(next_turned.valid);
        EXPECT_EQ(next_turned.taps, M110_IC_TAPS);
        turned = next_turned;
        unturned = next_unturned;
        if (k < kFirstCounted) continue;
        single += tap_error(f.h, plain);
        with_memory += tap_error(f.h, fit);
        without_turn += tap_error(f.h, fit_unturned);
    }
    std::printf("relative tap error: %.4f one frame, %.4f with the memory, %.4f with it unturned\n",
                single / (kFrames - kFirstCounted), with_memory / (kFrames - kFirstCounted),
                without_turn / (kFrames - kFirstCounted));
    EXPECT_LT(with_memory, 0.3 * single);
    EXPECT_GT(without_turn, single);
    const Frame after = make_frame(700 + kFrames, rotated(g1, kFrames), rotated(g2, kFrames), 0.1);
    M110ChannelFit predicted;
    ASSERT_TRUE(m110_fit_from_memory(turned, turn, predicted));
    EXPECT_LT(tap_error(after.h, predicted), 0.3 * single / (kFrames - kFirstCounted));
    // An empty memory predicts nothing and adds nothing.
    M110FitMemory empty;
    EXPECT_FALSE(m110_fit_from_memory(empty, turn, predicted));
    M110ChannelFit plain;
    M110ChannelFit with_empty;
    M110FitPast none{&empty, 0.9, turn, nullptr, nullptr};
    ASSERT_TRUE(m110_fit_channel(after.samples.data(), after.a.data(), kSymbols, plain));
    ASSERT_TRUE(
        m110_fit_channel(after.samples.data(), after.a.data(), kSymbols, with_empty, M110_IC_TAPS, nullptr, &none));
    for (int t = 0; t < M110_IC_TAPS; ++t) EXPECT_EQ(plain.h[t].re, with_empty.h[t].re);
}

TEST(M110ChannelFit, RefusesFramesItCannotFit) {
    const Frame f = make_frame(1, {1.0f, 0.0f}, {0.5f, 0.0f}, 1e-3);
    M110ChannelFit fit;
    fit.noise = 7.0f;
    EXPECT_FALSE(m110_fit_channel(f.samples.data(), f.a.data(), M110_IC_HALF - 1, fit));
    EXPECT_FALSE(m110_fit_channel(f.samples.data(), f.a.data(), M110_IC_MAX_SYMBOLS + 1, fit));
    EXPECT_EQ(fit.noise, 7.0f);  // left as it was
    // All-zero symbols: only the ridge is left, and the fit is zero.
    const std::vector<M110Cpx> zeros(f.a.size());
    ASSERT_TRUE(m110_fit_channel(f.samples.data(), zeros.data(), kSymbols, fit));
    for (const M110Cpx& v : fit.h) EXPECT_EQ(m110_cnorm(v), 0.0f);
}

struct Estimate {
    double mu = 0.0;
    double bias = 0.0;  // mean of z conj(a) / mu - 1, real part
    double var = 0.0;   // mean |z - mu a|²
    int wrong = 0;      // 8-PSK decisions
    int n = 0;
};

// Runs the estimator over `runs` frames with the true channel and noise,
// the given knowledge of the data symbols: expected values the true points
// with variance v_known (0: known), or nothing (expected value 0, variance 1).
Estimate estimate(M110Cpx g1, M110Cpx g2, double noise, bool data_known, int runs) {
    Estimate e;
    double mu_sum = 0.0;
    for (int run = 0; run < runs; ++run) {
        const Frame f = make_frame(test_seed(500) + run, g1, g2, noise);
        M110ChannelFit fit;
        for (int t = 0; t < M110_IC_TAPS; ++t) fit.h[t] = f.h[t];
        fit.noise = static_cast<float>(noise);
        std::vector<M110Cpx> mean = f.a;
        std::vector<float> var(f.a.size(), 0.0f);
        if (!data_known)
            for (int k = 0; k < kData; ++k) {
                mean[kBack + k] = {};
                var[kBack + k] = 1.0f;
            }
        M110Cpx z[kData];
        const float mu = m110_ic_equalise(f.samples.data(), fit, mean.data(), var.data(), kData, z);
        EXPECT_GT(mu, 0.0f);
        EXPECT_LT(mu, 1.0f);
        mu_sum += mu;
        for (int k = 0; k < kData; ++k) {
            const M110Cpx a = f.a[static_cast<size_t>(kBack + k)];
            const M110Cpx d = m110_csub(z[k], m110_cscale(a, mu));
            e.var += m110_cnorm(d);
            e.bias += m110_cmulc(z[k], a).re / mu - 1.0;
            int best = 0;
            float best_d = -1e9f;
            for (int p = 0; p < 8; ++p) {
                const float v = m110_cmulc(z[k], test_psk8(p)).re;
                if (v > best_d) {
                    best_d = v;
                    best = p;
                }
            }
            const M110Cpx dec = test_psk8(best);
            e.wrong += std::fabs(dec.re - a.re) + std::fabs(dec.im - a.im) > 0.1f;
            e.n += 1;
        }
    }
    e.mu = mu_sum / runs;
    e.var /= e.n;
    e.bias /= e.n;
    return e;
}

// With the other symbols known the echoes cancel whole and the estimate is
// the two paths' energy combined: its gain mu and noise mu (1 - mu) are
// those of the matched filter. Without, the filter has to suppress them
// (the linear minimum mean square error filter): mu is lower and the
// measured noise still matches mu (1 - mu), which the soft values rely on.
TEST(M110InterferenceCanceller, GainAndNoiseAreWhatTheSoftValuesAssume) {
    const M110Cpx g1{0.6f, 0.2f};
    const M110Cpx g2{-0.1f, 0.55f};
    constexpr double kNoise = 0.05;  // about 11 dB a sample
    M110Cpx h[M110_IC_TAPS];
    two_path(h, g1, g2);
    double energy = 0.0;
    for (const M110Cpx& v : h) energy += m110_cnorm(v);

    const Estimate known = estimate(g1, g2, kNoise, true, 40);
    EXPECT_NEAR(known.mu, energy / (energy + kNoise), 1e-3);
    EXPECT_NEAR(known.var, known.mu * (1.0 - known.mu), 0.15 * known.mu * (1.0 - known.mu));
    EXPECT_NEAR(known.bias, 0.0, 0.02);

    const Estimate blind = estimate(g1, g2, kNoise, false, 40);
    EXPECT_LT(blind.mu, known.mu - 0.02);
    EXPECT_NEAR(blind.var, blind.mu * (1.0 - blind.mu), 0.15 * blind.mu * (1.0 - blind.mu));
    EXPECT_NEAR(blind.bias, 0.0, 0.03);
    EXPECT_LT(known.wrong, blind.wrong);
}

// A deep notch (the two paths nearly cancel at some frequencies) at 20 dB:
// knowing the neighbours, as the later passes do, must leave far fewer
// wrong decisions than the blind filter.
TEST(M110InterferenceCanceller, KnownNeighboursUndoANotch) {
    const M110Cpx g1{0.7f, 0.0f};
    const M110Cpx g2{-0.68f, 0.05f};
    const Estimate known = estimate(g1, g2, 0.01, true, 40);
    const Estimate blind = estimate(g1, g2, 0.01, false, 40);
    EXPECT_EQ(known.wrong, 0);
    EXPECT_GT(blind.wrong, 20);
}

TEST(M110InterferenceCanceller, RefusesWhatItCannotEstimate) {
    // A frame's worth of data symbols and no more.
    const Frame f = make_frame(2, {0.7f, 0.0f}, {0.3f, 0.2f}, 1e-3);
    M110ChannelFit good;
    for (int t = 0; t < M110_IC_TAPS; ++t) good.h[t] = f.h[t];
    good.noise = 1e-3f;
    const std::vector<float> known(f.a.size(), 0.0f);
    M110Cpx out[kSymbols];
    EXPECT_LT(m110_ic_equalise(f.samples.data(), good, f.a.data(), known.data(), 0, out), 0.0f);
    EXPECT_LT(m110_ic_equalise(f.samples.data(), good, f.a.data(), known.data(), kSymbols - kBack + 1, out), 0.0f);
    EXPECT_GT(m110_ic_equalise(f.samples.data(), good, f.a.data(), known.data(), kSymbols - kBack, out), 0.0f);

    // No channel at all: no filter.
    M110ChannelFit fit;  // all taps zero
    fit.noise = 0.0f;
    std::vector<M110Cpx> samples(2 * kSymbols + M110_IC_TAPS);
    std::vector<M110Cpx> mean(kBack + kSymbols);
    std::vector<float> var(mean.size(), 1.0f);
    M110Cpx z[kData];
    EXPECT_LT(m110_ic_equalise(samples.data(), fit, mean.data(), var.data(), kData, z), 0.0f);
}

}  // namespace
