#include "audio/m110/m110_eq.h"

#include <cmath>

void m110_eq_reset_factors(M110Equaliser& eq)
{
    for (int i = 0; i < M110_EQ_TAPS; ++i) {
        for (int j = 0; j < M110_EQ_TAPS; ++j)
            eq.u[i][j] = {};
        eq.d[i] = 1.0f;
    }
}

void m110_eq_reset(M110Equaliser& eq)
{
    eq.delta = 0.008f;
    eq.sigma0 = 0.001f;
    m110_eq_reset_factors(eq);
    for (M110Cpx& w : eq.w)
        w = {};
    eq.pll_phase = 0.0f;
    eq.pll_freq = 0.0f;
    eq.pll_on = false;
}

M110Cpx m110_eq_output(M110Equaliser& eq, const M110Cpx* samples)
{
    const M110Cpx rot{std::cos(eq.pll_phase), -std::sin(eq.pll_phase)};
    for (int i = 0; i < M110_EQ_FF; ++i)
        eq.x[i] = m110_cmul(samples[i], rot);
    float re = 0.0f;
    float im = 0.0f;
    for (int i = 0; i < M110_EQ_TAPS; ++i) {
        re += eq.x[i].re * eq.w[i].re - eq.x[i].im * eq.w[i].im;
        im += eq.x[i].re * eq.w[i].im + eq.x[i].im * eq.w[i].re;
    }
    return {re, im};
}

void m110_rls_update(M110Equaliser& eq)
{
    constexpr int N = M110_EQ_TAPS;
    M110Cpx xc[N];
    for (int i = 0; i < N; ++i)
        xc[i] = m110_conj(eq.x[i]);

    for (int i = 0; i < N; ++i) {
        float re = xc[i].re;
        float im = xc[i].im;
        for (int j = 0; j < i; ++j) {
            const M110Cpx a = eq.u[j][i];
            re += a.re * xc[j].re - a.im * xc[j].im;
            im += a.re * xc[j].im + a.im * xc[j].re;
        }
        eq.f[i] = {re, im};
    }
    for (int i = 0; i < N; ++i)
        eq.g[i] = m110_cscale(eq.f[i], eq.d[i]);
    eq.alpha[0] = eq.sigma0 + (eq.g[0].re * eq.f[0].re + eq.g[0].im * eq.f[0].im);
    for (int i = 1; i < N; ++i)
        eq.alpha[i] = eq.alpha[i - 1] + (eq.g[i].re * eq.f[i].re + eq.g[i].im * eq.f[i].im);

    const float one_d = 1.0f + eq.delta;
    const float beta = eq.delta * eq.alpha[N - 1];
    float c = 1.0f / (beta + eq.alpha[0]);
    eq.d[0] = one_d * eq.d[0] * (beta + eq.sigma0) * c;
    for (int j = 1; j < N; ++j) {
        const M110Cpx v = m110_cscale(eq.f[j], -c);
        c = 1.0f / (beta + eq.alpha[j]);
        eq.d[j] = one_d * eq.d[j] * (beta + eq.alpha[j - 1]) * c;
        const M110Cpx gj = eq.g[j];
        for (int k = 0; k < j; ++k) {
            const M110Cpx u = eq.u[k][j];
            const M110Cpx gk = eq.g[k];
            eq.u[k][j] = {u.re + (v.re * gk.re + v.im * gk.im), u.im + (v.im * gk.re - v.re * gk.im)};
            eq.g[k] = {gk.re + (u.re * gj.re + u.im * gj.im), gk.im + (u.re * gj.im - u.im * gj.re)};
        }
    }
    eq.c = c;
}

void m110_eq_update(M110Equaliser& eq, M110Cpx e)
{
    m110_rls_update(eq);
    const M110Cpx ce = m110_cscale(e, eq.c);
    for (int i = 0; i < M110_EQ_TAPS; ++i)
        eq.w[i] = m110_cadd(eq.w[i], m110_cmul(ce, eq.g[i]));
}

void m110_eq_push_feedback(M110Equaliser& eq, M110Cpx r)
{
    for (int i = M110_EQ_TAPS - 1; i > M110_EQ_FF; --i)
        eq.x[i] = eq.x[i - 1];
    eq.x[M110_EQ_FF] = r;
}

void m110_eq_track_error(M110Equaliser& eq, M110Cpx e)
{
    const float mag = std::sqrt(e.re * e.re + e.im * e.im);
    eq.err_sum -= eq.err_ring[eq.err_index];
    eq.err_ring[eq.err_index] = mag;
    eq.err_sum += mag;
    eq.err_index = (eq.err_index + 1) % M110_EQ_ERR_RING;
}

void m110_eq_track_phase(M110Equaliser& eq, M110Cpx y, M110Cpx r)
{
    if (!eq.pll_on)
        return;
    const M110Cpx t = m110_cmulc(y, r);
    if (!(m110_cnorm(t) > 0.0f))
        return;
    // Phase of the output against its reference, -π to π.
    const float eps = std::atan2(t.im, t.re);
    eq.pll_freq += M110_PLL_KI * eps;
    if (eq.pll_freq > M110_PLL_MAX_FREQ)
        eq.pll_freq = M110_PLL_MAX_FREQ;
    if (eq.pll_freq < -M110_PLL_MAX_FREQ)
        eq.pll_freq = -M110_PLL_MAX_FREQ;
    float ph = eq.pll_phase + eq.pll_freq + M110_PLL_KP * eps;
    constexpr float kTwoPi = 6.28318530717958647692f;
    if (ph >= kTwoPi)
        ph -= kTwoPi;
    if (ph < 0.0f)
        ph += kTwoPi;
    eq.pll_phase = ph;
}

float m110_soft_scale(const M110Equaliser& eq)
{
    return static_cast<float>(1.0 / (static_cast<double>(eq.err_sum) + 1e-6));
}

M110Cpx m110_eq_train_symbol(M110Equaliser& eq, const M110Cpx* samples, M110Cpx k)
{
    const M110Cpx r = m110_cscale(k, M110_EQ_REF_SCALE);
    const M110Cpx y = m110_eq_output(eq, samples);
    const M110Cpx e = m110_csub(r, y);
    m110_eq_update(eq, e);
    m110_eq_track_error(eq, e);
    m110_eq_track_phase(eq, y, r);
    m110_eq_push_feedback(eq, r);
    return y;
}

M110Cpx m110_eq_train_probe(M110Equaliser& eq, const M110Cpx* samples, M110Cpx s, M110Cpx k)
{
    const M110Cpx y = m110_eq_train_symbol(eq, samples, m110_cmul(k, s));
    return m110_cmulc(y, s);
}
