#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/m110/m110_viterbi.h"
#include "m110_rx_support.h"

namespace {

// Encodes `bits` followed by the flush zeros, decodes the soft values
// (+1 for a coded 0, -1 for a 1) after `corrupt` has had its way, and
// returns the decoded bits aligned with the input (the decoder's delay
// removed).
template <typename Corrupt>
std::vector<int> round_trip(const std::vector<int>& bits, Corrupt corrupt) {
    RefEncoder enc;
    std::vector<float> soft;
    for (size_t i = 0; i < bits.size() + M110_VITERBI_DELAY; ++i) {
        int c1, c2;
        enc.encode(i < bits.size() ? bits[i] : 0, c1, c2);
        soft.push_back(c1 ? -1.0f : 1.0f);
        soft.push_back(c2 ? -1.0f : 1.0f);
    }
    corrupt(soft);
    auto v = std::make_unique<M110Viterbi>();
    m110_viterbi_reset(*v);
    std::vector<int> out;
    for (size_t i = 0; i + 1 < soft.size(); i += 2) {
        const int b = m110_viterbi_step(*v, soft[i], soft[i + 1]);
        if (i / 2 >= static_cast<size_t>(M110_VITERBI_DELAY)) out.push_back(b);
    }
    return out;
}

std::vector<int> random_bits(TestRng& rng, size_t n) {
    std::vector<int> bits(n);
    for (int& b : bits) b = rng.bit();
    return bits;
}

TEST(M110Viterbi, CodeTableMatchesGenerators) {
    // Register 1000000 (newest input 1 only): 133 has bit 6 set, 171 too.
    EXPECT_EQ(m110_code_pair(0x40), 3);
    // Register 0000001 (oldest bit): both generators tap bit 0.
    EXPECT_EQ(m110_code_pair(0x01), 3);
    // Register 0000010: 133 = 1011011 taps bit 1, 171 = 1111001 does not.
    EXPECT_EQ(m110_code_pair(0x02), 2);
    // Register 0000100: neither generator taps bit 2.
    EXPECT_EQ(m110_code_pair(0x04), 0);
}

TEST(M110Viterbi, CleanAndScatteredErrorsDecodeExactly) {
    TestRng rng(test_seed(17));
    const std::vector<int> bits = random_bits(rng, 3000);
    EXPECT_EQ(round_trip(bits, [](std::vector<float>&) {}), bits);
    // One hard error in every 20 coded bits, well apart: the code's free
    // distance of 10 corrects them all.
    EXPECT_EQ(round_trip(bits,
                         [](std::vector<float>& s) {
                             for (size_t i = 7; i < s.size(); i += 20) s[i] = -s[i];
                         }),
              bits);
}

TEST(M110Viterbi, SoftDecisionsBeatHardOnes) {
    // Gaussian noise at Eb/N0 about 3 dB: soft values decode with few errors,
    // and erasing the weakest values does no harm compared with hard signs.
    TestRng rng(test_seed(23));
    const std::vector<int> bits = random_bits(rng, 20000);
    TestRng noise(rng.next());
    std::vector<float> noisy;
    auto add_noise = [&](std::vector<float>& s) {
        for (float& v : s) v += static_cast<float>(0.7 * noise.gauss());
        noisy = s;
    };
    const std::vector<int> soft = round_trip(bits, add_noise);
    const std::vector<float> saved = noisy;
    const std::vector<int> hard = round_trip(bits, [&](std::vector<float>& s) {
        for (size_t i = 0; i < s.size(); ++i) s[i] = saved[i] >= 0 ? 1.0f : -1.0f;
    });
    int soft_err = 0, hard_err = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
        soft_err += soft[i] != bits[i];
        hard_err += hard[i] != bits[i];
    }
    EXPECT_LT(soft_err, 40) << "hard " << hard_err;
    EXPECT_LT(soft_err * 3, hard_err + 3);
}

TEST(M110Viterbi, AllPositiveDecodesToZerosAfterTheDelay) {
    auto v = std::make_unique<M110Viterbi>();
    m110_viterbi_reset(*v);
    for (int i = 0; i < 400; ++i) EXPECT_EQ(m110_viterbi_step(*v, 1.0f, 1.0f), 0) << "step " << i;
}

TEST(M110Viterbi, TiesTakeTheOddPredecessorAndResetKeepsTheColumn) {
    auto v = std::make_unique<M110Viterbi>();
    m110_viterbi_reset(*v);
    EXPECT_FLOAT_EQ(v->pm[0], 0.1f);
    EXPECT_FLOAT_EQ(v->pm[1], 0.0f);
    m110_viterbi_step(*v, 0.0f, 0.0f);
    // Only states fed from state 0 (0 and 32) see a better even predecessor.
    for (int k = 0; k < 64; ++k) {
        const int p0 = (2 * k) & 63;
        EXPECT_EQ(v->surv[0][k], p0 == 0 ? 0 : p0 + 1) << "state " << k;
    }
    EXPECT_EQ(v->col, 1);
    m110_viterbi_reset(*v);
    EXPECT_EQ(v->col, 1);
    EXPECT_EQ(v->surv[0][5], 0);
}

}  // namespace
