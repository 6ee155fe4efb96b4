// The 2,400 bps frame demodulator: each data symbol's soft values leave once
// the frame's probes are through, weighted by the noise the frame's channel
// fit leaves, the probes included.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/m110/m110_rx.h"
#include "m110_rx_support.h"

namespace {

constexpr int kPointBits[8] = {0, 1, 3, 2, 6, 7, 5, 4};  // Gray tribit of 8-PSK point k
constexpr int kFrames = 10;                              // frames in one 0.2 s block
constexpr int kData = 32;
constexpr int kProbes = 16;
constexpr int kSymbols = kFrames * (kData + kProbes);

struct Block {
    std::vector<M110Cpx> samples = std::vector<M110Cpx>(2 * kSymbols + 64);
    std::vector<int> points;  // data points sent, frame by frame
};

// One block of 2400V (no interleaving, so the soft values leave the buffer
// in the order they were written) at two samples per symbol on a clean
// channel: the symbol at even samples, 0.01 × point × randomiser point, with
// a little noise everywhere (about 23 dB) and `probe_sigma` more on the
// probes of frame `noisy_frame`; `offset_hz` turns the signal as a carrier
// offset would.
Block make_block(uint64_t seed, int noisy_frame, double probe_sigma, double offset_hz = 0.0) {
    const M110RxReferences& refs = test_references();
    TestRng rng(seed);
    Block b;
    int pos = 0;
    for (int s = 0; s < kSymbols; ++s) {
        const int in_frame = s % (kData + kProbes);
        M110Cpx p = test_psk8(0);
        if (in_frame < kData) {
            const int k = static_cast<int>(rng.next() % 8);
            b.points.push_back(k);
            p = test_psk8(k);
        }
        const double turn = 2.0 * M_PI * offset_hz * s / 2400.0;
        const M110Cpx c = m110_cmul(m110_cmul(p, refs.randomiser[pos]),
                                    M110Cpx{static_cast<float>(std::cos(turn)), static_cast<float>(std::sin(turn))});
        double sigma = 0.0005;
        if (in_frame >= kData && s / (kData + kProbes) == noisy_frame) sigma = probe_sigma;
        b.samples[static_cast<size_t>(2 * s)] = {static_cast<float>(0.01 * c.re + sigma * rng.gauss()),
                                                 static_cast<float>(0.01 * c.im + sigma * rng.gauss())};
        pos = (pos + 1) % M110_RANDOMISER_LEN;
    }
    return b;
}

// Soft values of one block through a receiver set to 2400V with a one-tap
// equaliser already converged (weight 1) and its phase tracker on, already
// at `offset_hz`, three per data symbol.
std::vector<float> demodulate(const Block& b, double offset_hz = 0.0) {
    auto rx = std::make_unique<M110Receiver>();
    RxRecorder rec;
    rec.rx = rx.get();
    m110_rx_init(*rx, &test_references(), rec.sink());
    m110_set_rx_mode(*rx, 12);
    m110_eq_set_span(rx->eq, 1, 0, 0.016f);
    m110_eq_reset(rx->eq);
    rx->eq.w[0] = {1.0f, 0.0f};
    rx->eq.pll_on = true;
    rx->eq.pll_freq = static_cast<float>(2.0 * M_PI * offset_hz / 2400.0);
    m110_demodulate_block(*rx, b.samples.data());
    std::vector<float> soft;
    M110DeintBuffer& d = rx->deint[0];
    while (d.count > 0) soft.push_back(m110_deint_get(d));
    return soft;
}

// Mean |soft value| of data symbols first..last (inclusive) of a frame.
float mean_weight(const std::vector<float>& soft, int frame, int first, int last) {
    double sum = 0.0;
    for (int i = first; i <= last; ++i)
        for (int j = 0; j < 3; ++j) sum += std::fabs(soft[static_cast<size_t>(3 * (frame * kData + i) + j)]);
    return static_cast<float>(sum / (3.0 * (last - first + 1)));
}

// Every data bit comes out with the sign of its tribit, and with its
// weight, also under a carrier offset the phase tracker follows: 15 Hz
// turns the signal by 1.9 rad over a frame, which a channel fitted on the
// samples as they come would smear.
TEST(M110Psk8Frame, EveryDataBitComesOutWithTheSignOfItsTribit) {
    const Block still = make_block(test_seed(7), -1, 0.0);
    const float weight = mean_weight(demodulate(still), 5, 0, 31);
    for (const double hz : {0.0, 15.0, -15.0}) {
        const Block b = make_block(test_seed(7), -1, 0.0, hz);
        const std::vector<float> soft = demodulate(b, hz);
        ASSERT_EQ(soft.size(), static_cast<size_t>(3 * kFrames * kData));
        int wrong = 0;
        for (size_t s = 0; s < b.points.size(); ++s) {
            const int tribit = kPointBits[b.points[s]];
            for (int j = 0; j < 3; ++j) {
                const int bit = (tribit >> (2 - j)) & 1;  // most significant first
                const float v = soft[3 * s + static_cast<size_t>(j)];
                wrong += (v > 0.0f) == (bit == 1) || v == 0.0f;
            }
        }
        EXPECT_EQ(wrong, 0) << hz;
        for (int frame = 1; frame < kFrames; ++frame)
            EXPECT_GT(mean_weight(soft, frame, 0, 31), 0.7f * weight) << hz << " Hz, frame " << frame;
    }
}

TEST(M110Psk8Frame, NoisyProbesLowerTheWeightOfTheirFramesData) {
    // Frame 5's probes carry noise 8 times the rest (18 dB more). The
    // frame's channel fit takes in its probes, so its data must count less
    // in the decoder than those of a clean frame, before the noise has
    // reached the equaliser's error history; the frame before is untouched,
    // and two frames on the weight is back.
    const Block clean = make_block(test_seed(11), -1, 0.0);
    const Block noisy = make_block(test_seed(11), 5, 0.004);
    const std::vector<float> a = demodulate(clean);
    const std::vector<float> b = demodulate(noisy);
    ASSERT_EQ(b.size(), a.size());
    for (const auto& [first, last] : {std::pair{0, 7}, std::pair{24, 31}}) {
        const float ref = mean_weight(a, 5, first, last);
        ASSERT_GT(ref, 0.0f);
        EXPECT_LT(mean_weight(b, 5, first, last), 0.25f * ref) << first;
    }
    EXPECT_NEAR(mean_weight(b, 4, 0, 31), mean_weight(a, 4, 0, 31), 0.05f * mean_weight(a, 4, 0, 31));
    EXPECT_NEAR(mean_weight(b, 7, 0, 31), mean_weight(a, 7, 0, 31), 0.3f * mean_weight(a, 7, 0, 31));
}

}  // namespace
