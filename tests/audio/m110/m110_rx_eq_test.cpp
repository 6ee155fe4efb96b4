#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/m110/m110_eq.h"
#include "m110_rx_support.h"

namespace {

std::unique_ptr<M110Equaliser> fresh() {
    auto eq = std::make_unique<M110Equaliser>();
    m110_eq_reset(*eq);
    return eq;
}

TEST(M110Eq, ResetStateAndFirstError) {
    auto eq = fresh();
    EXPECT_FLOAT_EQ(m110_soft_scale(*eq), 1e6f);
    M110Cpx samples[32];
    for (int i = 0; i < 32; ++i) samples[i] = {0.3f * i, -0.1f * i};
    const M110Cpx y = m110_eq_train_symbol(*eq, samples, {0.0f, 1.0f});
    EXPECT_EQ(y.re, 0.0f);
    EXPECT_EQ(y.im, 0.0f);
    EXPECT_FLOAT_EQ(eq->err_sum, 0.01f);           // |r - 0| for a unit point
    EXPECT_FLOAT_EQ(eq->x[M110_EQ_FF].im, 0.01f);  // reference pushed as feedback
}

TEST(M110Eq, ZeroRegressorOnlyGrowsTheDiagonal) {
    auto eq = fresh();
    m110_rls_update(*eq);
    for (int j = 0; j < M110_EQ_TAPS; ++j) {
        EXPECT_FLOAT_EQ(eq->d[j], 1.008f) << j;
        for (int i = 0; i < j; ++i) {
            ASSERT_EQ(eq->u_re[j][i], 0.0f);
            ASSERT_EQ(eq->u_im[j][i], 0.0f);
        }
    }
    m110_eq_update(*eq, {1.0f, 1.0f});
    for (const M110Cpx& w : eq->w) ASSERT_EQ(w.re, 0.0f);
}

TEST(M110Eq, ErrorRingHoldsOnlyTheLatestErrors) {
    auto eq = fresh();
    for (int i = 0; i < M110_EQ_ERR_RING + 44; ++i) m110_eq_track_error(*eq, {0.0f, i < 44 ? 10.0f : 0.5f});
    EXPECT_NEAR(eq->err_sum, M110_EQ_ERR_RING * 0.5f, 1e-3);
    EXPECT_NEAR(m110_soft_scale(*eq), 1.0f / (M110_EQ_ERR_RING * 0.5f), 1e-6);
}

// Index of the first float whose bits differ, or -1.
int first_difference(const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return i;
    return -1;
}
int first_difference(const M110Cpx* a, const M110Cpx* b, int n) {
    for (int i = 0; i < n; ++i)
        if (first_difference(&a[i].re, &b[i].re, 1) >= 0 || first_difference(&a[i].im, &b[i].im, 1) >= 0) return i;
    return -1;
}

// The update's vectorised kernels against its plain loops, bit for bit, over
// the spans the rates use and the sizes about the kernels' eight-lane
// blocks, through a few hundred updates on random regressors (the factors
// fill and forget as in use).
TEST(M110Eq, VectorisedUpdateMatchesThePlainLoopsBitForBit) {
    struct Span {
        int n_ff, n_fb;
    };
    const Span spans[] = {{1, 0},  {1, 1},   {7, 0},   {8, 0},   {8, 1},   {24, 6},
                          {32, 8}, {36, 12}, {50, 12}, {56, 16}, {63, 16}, {64, 16}};
    TestRng rng(test_seed(17));
    for (const Span& span : spans) {
        auto a = std::make_unique<M110Equaliser>();
        m110_eq_set_span(*a, span.n_ff, span.n_fb, 0.010f);
        m110_eq_reset(*a);
        auto b = std::make_unique<M110Equaliser>(*a);
        const int n = span.n_ff + span.n_fb;
        float largest = 0.0f;
        for (int step = 0; step < 300; ++step) {
            for (int i = 0; i < n; ++i) {
                a->x[i] = {static_cast<float>(0.01 * rng.gauss()), static_cast<float>(0.01 * rng.gauss())};
                b->x[i] = a->x[i];
            }
            m110_rls_update(*a);
            m110_rls_update_plain(*b);
            constexpr int kMatrix = M110_EQ_MAX_TAPS * M110_EQ_MAX_TAPS;
            ASSERT_EQ(first_difference(&a->u_re[0][0], &b->u_re[0][0], kMatrix), -1) << n << " taps, step " << step;
            ASSERT_EQ(first_difference(&a->u_im[0][0], &b->u_im[0][0], kMatrix), -1) << n << " taps, step " << step;
            ASSERT_EQ(first_difference(a->d, b->d, M110_EQ_MAX_TAPS), -1) << n << " taps, step " << step;
            ASSERT_EQ(first_difference(a->f, b->f, M110_EQ_MAX_TAPS), -1) << n << " taps, step " << step;
            ASSERT_EQ(first_difference(a->g, b->g, M110_EQ_MAX_TAPS), -1) << n << " taps, step " << step;
            ASSERT_EQ(first_difference(a->alpha, b->alpha, M110_EQ_MAX_TAPS), -1) << n << " taps, step " << step;
            ASSERT_EQ(first_difference(&a->c, &b->c, 1), -1) << n << " taps, step " << step;
        }
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < i; ++j) largest = std::max(largest, std::fabs(a->u_re[i][j]));
        }
        // The factors moved off the identity, so the sums were not all of zeros.
        if (n > 1) {
            EXPECT_GT(largest, 1e-3f) << n << " taps";
        }
    }
}

// Symbols at two samples per symbol through a two-path channel (second path
// half as strong, two symbols late, rotated) with noise at about 25 dB: after
// training on 480 known symbols the equaliser, run decision-directed, must
// reproduce the symbols with a small error.
TEST(M110Eq, ConvergesOnATwoPathChannel) {
    TestRng rng(test_seed(5));
    const int n_sym = 2400;
    std::vector<int> sym(n_sym);
    for (int& s : sym) s = static_cast<int>(rng.next() % 8);
    // Triangle pulse at 2 samples per symbol.
    std::vector<M110Cpx> tx(static_cast<size_t>(2 * n_sym + 8));
    for (int n = 0; n < n_sym; ++n) {
        const M110Cpx p = test_psk8(sym[static_cast<size_t>(n)]);
        tx[static_cast<size_t>(2 * n)] = m110_cadd(tx[static_cast<size_t>(2 * n)], m110_cscale(p, 0.5f));
        tx[static_cast<size_t>(2 * n + 1)] = m110_cadd(tx[static_cast<size_t>(2 * n + 1)], p);
        tx[static_cast<size_t>(2 * n + 2)] = m110_cadd(tx[static_cast<size_t>(2 * n + 2)], m110_cscale(p, 0.5f));
    }
    const M110Cpx echo{0.5f * std::cos(0.7f), 0.5f * std::sin(0.7f)};
    std::vector<M110Cpx> rx(tx.size() + 40);
    for (size_t i = 0; i < tx.size(); ++i) {
        M110Cpx v = tx[i];
        if (i >= 4) v = m110_cadd(v, m110_cmul(echo, tx[i - 4]));
        v.re += static_cast<float>(0.04 * rng.gauss());
        v.im += static_cast<float>(0.04 * rng.gauss());
        rx[i + 16] = v;
    }
    // Sample of symbol n is rx[2n + 1 + 16]; the window starts 16 before it.
    auto eq = fresh();
    const int train = 480;
    for (int n = 0; n < train; ++n)
        m110_eq_train_symbol(*eq, &rx[static_cast<size_t>(2 * n + 1)], test_psk8(sym[static_cast<size_t>(n)]));
    double mse = 0.0;
    int wrong = 0;
    int counted = 0;
    for (int n = train; n < n_sym - 20; ++n) {
        const M110Cpx y = m110_eq_output(*eq, &rx[static_cast<size_t>(2 * n + 1)]);
        // Decide the nearest point, as the data path does.
        const double ang = std::atan2(y.im, y.re);
        const int k = static_cast<int>(std::lround(ang / (M_PI / 4.0))) & 7;
        const M110Cpx r = m110_cscale(test_psk8(k), 0.01f);
        const M110Cpx e = m110_csub(r, y);
        m110_eq_track_error(*eq, e);
        m110_eq_update(*eq, e);
        m110_eq_push_feedback(*eq, r);
        if ((n - train) % 480 == 479) m110_eq_reset_factors(*eq);
        wrong += k != sym[static_cast<size_t>(n)];
        const M110Cpx d = m110_csub(m110_cscale(test_psk8(sym[static_cast<size_t>(n)]), 0.01f), y);
        mse += m110_cnorm(d) / 1e-4;
        ++counted;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(mse / counted, 0.05);  // below -13 dB relative to the symbol energy
}

}  // namespace
