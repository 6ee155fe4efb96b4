#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/m110/m110_rx.h"
#include "m110_rx_support.h"

namespace {

struct Fixture {
    std::unique_ptr<M110Receiver> rx = std::make_unique<M110Receiver>();
    RxRecorder rec;
    explicit Fixture(int mode) {
        rec.rx = rx.get();
        m110_rx_init(*rx, &test_references(), rec.sink());
        m110_set_rx_mode(*rx, mode);
    }
};

// Demapper decisions and soft values by mode: equaliser output y (already
// at the 0.01 reference scale), randomiser point 1, expected decision.
struct DemapCase {
    int mode;
    M110Cpx y;
    int decision;
    int nbits;
};

// Bits of each 8-PSK point under the Gray mappings, most significant first
// (-1: not a point of that constellation).
constexpr int kBpskPointBits[8] = {0, -1, -1, -1, 1, -1, -1, -1};
constexpr int kQpskPointBits[8] = {0, -1, 1, -1, 3, -1, 2, -1};
constexpr int kPsk8PointBits[8] = {0, 1, 3, 2, 6, 7, 5, 4};

// Max-log soft value of bit i (from the most significant, 0-based) from the
// distances to the candidate points: (nearest with the bit 1 − nearest with
// the bit 0) / 4, before the error-level weighting.
float reference_soft(M110Cpx y, int mode, int i, int nbits) {
    const int* bits = mode < 8 ? kBpskPointBits : (mode < 10 ? kQpskPointBits : kPsk8PointBits);
    float d0 = 1e9f;
    float d1 = 1e9f;
    for (int k = 0; k < 8; ++k) {
        if (bits[k] < 0) continue;
        const M110Cpx c = test_psk8(k);
        const float d = (y.re - c.re) * (y.re - c.re) + (y.im - c.im) * (y.im - c.im);
        float& t = ((bits[k] >> (nbits - 1 - i)) & 1) ? d1 : d0;
        t = d < t ? d : t;
    }
    return (d1 - d0) / 4.0f;
}

TEST(M110RxDemod, DemappersDecideTheGrayBitsAndGiveEachBitItsOwnSoftValue) {
    const DemapCase cases[] = {
        {6, {0.01f, 0.001f}, 0, 1},      // BPSK point 0
        {6, {-0.01f, 0.002f}, 1, 1},     // BPSK point 4
        {8, {0.0f, 0.01f}, 1, 2},        // QPSK point 2: dibit 01
        {8, {0.0f, -0.01f}, 2, 2},       // QPSK point 6: dibit 10
        {8, {-0.01f, 0.0f}, 3, 2},       // QPSK point 4: dibit 11
        {8, {0.006f, 0.005f}, 0, 2},     // between points 0 and 2: second bit weak
        {10, {-0.007f, 0.007f}, 2, 3},   // 8-PSK point 3: tribit 010
        {10, {-0.007f, -0.007f}, 7, 3},  // 8-PSK point 5: tribit 111
        {10, {0.007f, -0.007f}, 4, 3},   // 8-PSK point 7: tribit 100
        {10, {0.0093f, 0.0036f}, 0, 3},  // 21° between points 0 and 1: last bit weak
    };
    for (const DemapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " decision " << c.decision);
        Fixture f(c.mode);
        const float scale = m110_soft_scale(f.rx->eq);
        const DemapResult d = m110_demap(*f.rx, c.y, {1.0f, 0.0f});
        EXPECT_EQ(d.decision, c.decision);
        const M110DeintBuffer& b = f.rx->deint[0];
        ASSERT_EQ(b.count, c.nbits);
        // The values went down the first column: rows 0 .. nbits-1.
        for (int i = 0; i < c.nbits; ++i) {
            const int bit = (c.decision >> (c.nbits - 1 - i)) & 1;
            const float v = b.m[i][(-17 * i % b.geo.cols + b.geo.cols) % b.geo.cols];
            EXPECT_EQ(v > 0.0f, bit == 0) << "bit " << i;
            const float weight = scale * scale * 0.01f;
            const float want = reference_soft(c.y, c.mode, i, c.nbits) * weight;
            // Within 1 % of a sure bit's value (0.01 × weight): the table
            // holds the diagonal points at 0.707.
            EXPECT_NEAR(v, want, 1e-4f * weight) << "bit " << i;
        }
        // Error against the decided point, randomiser included.
        EXPECT_NEAR(d.r.re - d.y.re, d.e.re, 1e-7f);
    }
}

TEST(M110RxDemod, SymbolAtTheOriginGivesZeroSoftValues) {
    Fixture f(10);
    const DemapResult d = m110_demap(*f.rx, {0.0f, 0.0f}, test_psk8(3));
    EXPECT_EQ(d.decision, 0);  // the first candidate
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.rx->deint[0].m[i][(-17 * i % 72 + 72) % 72], 0.0f);
}

// At 4,800 bps the demapper's bits are the data: they wait for the step's
// signal test, then go to the bytes if the step showed the signal, or are
// dropped if the signal was lost (what the noise after the end decodes to).
TEST(M110RxDemod, Mode4800GoesStraightToTheBytesOnceTheStepShowsTheSignal) {
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost" : "there");
        Fixture f(13);
        EXPECT_EQ(f.rx->bits_to_skip, 0);
        // 8-PSK point 1 (tribit 001) 27 times: 81 bits 001001..., of which
        // the first 25 leave the end-of-message window's 56.
        static_assert(M110_EOM_HELD == 56);
        for (int i = 0; i < 27; ++i) m110_demap(*f.rx, {0.007f, 0.007f}, {1.0f, 0.0f});
        EXPECT_EQ(f.rx->deint[0].count, 0);
        EXPECT_TRUE(f.rec.bytes.empty());
        // A weak step that is not yet a loss: still held.
        f.rx->weak_blocks = 1;
        m110_release_held_bits(*f.rx);
        EXPECT_TRUE(f.rec.bytes.empty());
        f.rx->weak_blocks = lost ? 5 : 0;
        f.rx->signal_lost = lost;
        m110_release_held_bits(*f.rx);
        EXPECT_EQ(f.rx->held_count, 0);
        if (lost) {
            EXPECT_TRUE(f.rec.bytes.empty());
            continue;
        }
        ASSERT_EQ(f.rec.bytes.size(), 3u);
        EXPECT_EQ(f.rec.bytes[0], 0x24);  // 001 001 00
        EXPECT_EQ(f.rec.bytes[1], 0x92);  // 1 001 001 0
        EXPECT_EQ(f.rec.bytes[2], 0x49);  // 01 001 001
    }
}

// Decoded bits reach the bytes M110_EOM_HELD bits late; the end-of-message
// pattern,
// wherever it falls against the byte boundaries, ends the message: a partly
// assembled byte before it is completed with 0 bits, the pattern and
// everything decoded after it are dropped, and the receiver returns to
// search until the next mode set-up.
TEST(M110RxDemod, EndOfMessageEndsTheBytes) {
    const std::vector<uint8_t> data = {0x4B, 0x65, 0xA5, 0x00, 0x7E, 0xB2};
    for (int extra_bits : {0, 3}) {
        SCOPED_TRACE(extra_bits);
        Fixture f(13);
        f.rx->sync_state = M110_RX_DATA;
        const auto put = [&](uint32_t v, int n) {
            for (int i = n - 1; i >= 0; --i) m110_put_bit(*f.rx, static_cast<int>((v >> i) & 1u));
        };
        for (uint8_t b : data) put(b, 8);
        put(0x5, extra_bits);
        EXPECT_TRUE(f.rec.bytes.empty()) << "the newest M110_EOM_HELD bits are held";
        put(kM110Eom, 32);
        for (int i = 0; i < 40; ++i) put(0x55, 8);
        std::vector<uint8_t> want = data;
        if (extra_bits == 3) want.push_back(0xA0);  // 101, then 0 bits
        EXPECT_EQ(f.rec.bytes, want);
        // Outside a block step the reset waits for the next block.
        EXPECT_TRUE(f.rx->reset_requested.load());
        // A new reception delivers again.
        m110_set_rx_mode(*f.rx, 13);
        for (int i = 0; i < 10; ++i) put(0x33, 8);
        EXPECT_EQ(f.rec.bytes.size(), want.size() + 3);
    }
}

TEST(M110RxDemod, RepeatedBitsAreCombinedBeforeDecoding) {
    // 150S: eight values per decoded bit, 300S four, 600S two; a full buffer
    // of +1 decodes to zero bits, with the first 143 skipped.
    const int modes[] = {2, 4, 6};
    for (int mode : modes) {
        Fixture f(mode);
        M110DeintBuffer& b = f.rx->deint[0];
        while (b.count < b.capacity) m110_deint_put(b, 1.0f);
        const int before = b.count;
        m110_decode_block(*f.rx, 30);
        EXPECT_EQ(before - b.count, 30 * (mode == 2 ? 8 : mode == 4 ? 4 : 2)) << mode;
        EXPECT_EQ(f.rx->bits_to_skip, 143 - 30);
    }
}

// A Walsh symbol that is pattern 0 with a strong share of pattern 1 beside
// it: both patterns carry a 0 as the first bit, so that bit is sure, while
// the second (0 in pattern 0, 1 in pattern 1) is only slightly for 0.
TEST(M110RxDemod, WalshSoftValuesWeighEachBitApart) {
    Fixture f(1);
    for (float& v : f.rx->walsh_profile) v = 0.0f;
    f.rx->walsh_profile[16] = 1.0f;  // all timing weight on the detected offset
    const M110RxReferences& r = test_references();
    M110Cpx samples[16 + 64 + 64] = {};
    for (int k = 0; k < 32; ++k) {
        const M110Cpx a = m110_cmul(r.walsh_normal[0][k], r.randomiser[k]);
        const M110Cpx b = m110_cmul(r.walsh_normal[1][k], r.randomiser[k]);
        samples[16 + 2 * k] = m110_cadd(a, m110_cscale(b, 0.9f));
    }
    m110_walsh_symbol(*f.rx, samples, 0, false);
    const M110DeintBuffer& buf = f.rx->deint[0];
    ASSERT_EQ(buf.count, 2);
    const float first = buf.m[0][0];
    const float second = buf.m[1][(buf.geo.cols - 7) % buf.geo.cols];
    // Energies 1 and 0.81 of 1.81: (1 - 0) / 1.81 and (1 - 0.81) / 1.81.
    EXPECT_NEAR(first, 1.0f / 1.81f, 0.02f);
    EXPECT_NEAR(second, 0.19f / 1.81f, 0.02f);
}

TEST(M110RxDemod, FlatWalshProfileResetsTheReceiver) {
    Fixture f(0);
    f.rx->sync_state = M110_RX_DATA;
    for (float& v : f.rx->walsh_profile) v = 1.0f;
    f.rx->walsh_profile[16] = 1.9f;
    m110_check_lock(*f.rx);  // outside a block: waits for the next one
    EXPECT_TRUE(f.rx->reset_requested.load());

    Fixture g(0);
    for (float& v : g.rx->walsh_profile) v = 0.0f;
    g.rx->walsh_profile[16] = 5.0f;  // zero minimum: never flat
    m110_check_lock(*g.rx);
    EXPECT_FALSE(g.rx->reset_requested.load());

    Fixture h(6);  // other modes make no test
    m110_check_lock(*h.rx);
    EXPECT_FALSE(h.rx->reset_requested.load());
}

}  // namespace

namespace {

// 150 to 600 bps data symbols: what is fed back is the posterior mean of
// the BPSK point given the output y = mu × point + complex Gaussian noise
// of variance var, here computed from the two likelihoods; before any fit
// of the known symbols the decision is fed back whole.
struct SoftFeedbackCase {
    bool fitted;
    float mu, var;
    M110Cpx y;  // equaliser output
    M110Cpx s;  // randomiser point
};

float posterior_mean(float mu, float var, float proj) {
    // |y - mu|² and |y + mu|² differ only in the projection on the point.
    const double lp = -(-2.0 * mu * proj) / var;
    const double lm = -(2.0 * mu * proj) / var;
    return static_cast<float>((std::exp(lp) - std::exp(lm)) / (std::exp(lp) + std::exp(lm)));
}

TEST(M110RxDemod, LowRateSymbolsAreFedBackAsTheirExpectedValue) {
    const SoftFeedbackCase cases[] = {
        {false, 0.0f, 0.0f, {0.001f, 0.0f}, {1.0f, 0.0f}},  // no fit yet: the decision whole
        {false, 0.0f, 0.0f, {-0.004f, 0.0f}, {1.0f, 0.0f}},
        {true, 0.01f, 1e-4f, {0.01f, 0.0f}, {1.0f, 0.0f}},       // clear, 10 dB
        {true, 0.01f, 1e-4f, {0.001f, 0.0f}, {1.0f, 0.0f}},      // near the boundary
        {true, 0.01f, 1e-4f, {-0.001f, 0.0005f}, {1.0f, 0.0f}},  // the other side
        {true, 0.01f, 1e-4f, {0.0f, 0.006f}, {0.0f, 1.0f}},      // randomiser point j
        {true, 0.002f, 1e-4f, {0.01f, 0.0f}, {1.0f, 0.0f}},      // inside a fade: unsure even when large
    };
    for (const SoftFeedbackCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "fitted " << c.fitted << " mu " << c.mu << " y " << c.y.re << "," << c.y.im);
        Fixture f(5);
        M110Receiver& rx = *f.rx;
        rx.low_rate.fitted = c.fitted;
        rx.low_rate.last = {c.mu, c.var};
        // One feed-forward tap of weight 1 on the first sample: the output is
        // that sample.
        rx.eq.w[0] = {1.0f, 0.0f};
        M110Cpx window[M110_EQ_MAX_FF] = {};
        window[0] = c.y;
        const float proj = c.y.re * c.s.re + c.y.im * c.s.im;
        EXPECT_NEAR(m110_low_rate_data_symbol(rx, window, c.s), proj, 1e-7f);
        const float want = c.fitted ? posterior_mean(c.mu, c.var, proj) : (proj < 0.0f ? -1.0f : 1.0f);
        const M110Cpx fed = rx.eq.x[rx.eq.n_ff];
        EXPECT_NEAR(fed.re, 0.01f * want * c.s.re, 2e-6f);
        EXPECT_NEAR(fed.im, 0.01f * want * c.s.im, 2e-6f);
    }
}

}  // namespace
