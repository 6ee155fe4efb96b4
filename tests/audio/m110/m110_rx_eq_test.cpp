#include <gtest/gtest.h>

#include <cmath>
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
