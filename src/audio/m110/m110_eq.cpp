#include "audio/m110/m110_eq.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void m110_eq_set_span(M110Equaliser& eq, int n_ff, int n_fb, float delta) {
    eq.delta_set = delta;
    eq.n_ff = n_ff < 1 ? 1 : (n_ff > M110_EQ_MAX_FF ? M110_EQ_MAX_FF : n_ff);
    eq.n_fb = n_fb < 0 ? 0 : (n_fb > M110_EQ_MAX_FB ? M110_EQ_MAX_FB : n_fb);
    for (M110Cpx& v : eq.x) v = {};
}

void m110_eq_reset_factors(M110Equaliser& eq) {
    for (int i = 0; i < M110_EQ_MAX_TAPS; ++i) {
        for (int j = 0; j < M110_EQ_MAX_TAPS; ++j) {
            eq.u_re[i][j] = 0.0f;
            eq.u_im[i][j] = 0.0f;
        }
        eq.d[i] = 1.0f;
    }
}

void m110_eq_reset(M110Equaliser& eq) {
    eq.delta = eq.delta_set;
    eq.sigma0 = 0.001f;
    m110_eq_reset_factors(eq);
    for (M110Cpx& w : eq.w) w = {};
    eq.pll_phase = 0.0f;
    eq.pll_freq = 0.0f;
    eq.pll_on = false;
}

M110Cpx m110_eq_output(M110Equaliser& eq, const M110Cpx* samples) {
    const M110Cpx rot{std::cos(eq.pll_phase), -std::sin(eq.pll_phase)};
    const int n = eq.n_ff + eq.n_fb;
    for (int i = 0; i < eq.n_ff; ++i) eq.x[i] = m110_cmul(samples[i], rot);
    float re = 0.0f;
    float im = 0.0f;
    for (int i = 0; i < n; ++i) {
        re += eq.x[i].re * eq.w[i].re - eq.x[i].im * eq.w[i].im;
        im += eq.x[i].re * eq.w[i].im + eq.x[i].im * eq.w[i].re;
    }
    return {re, im};
}

// The update's inner loops work on columns of U held as separate real and
// imaginary rows of floats. Each element is computed with the same
// operations in the same order as the complex form (no reassociation, no
// fused multiply-add), so the results do not depend on how the loops are
// vectorised.
void m110_rls_update(M110Equaliser& eq) {
    const int N = eq.n_ff + eq.n_fb;
    if (N <= 0)  // no taps in use: nothing to factor, and no gain to read
        return;
    float xr[M110_EQ_MAX_TAPS];
    float xi[M110_EQ_MAX_TAPS];
    for (int i = 0; i < N; ++i) {
        xr[i] = eq.x[i].re;
        xi[i] = -eq.x[i].im;
    }

    // 1. f = conj(x) + U^T conj(x), column by column.
    for (int i = 0; i < N; ++i) {
        const float* ur = eq.u_re[i];
        const float* ui = eq.u_im[i];
        float re = xr[i];
        float im = xi[i];
        for (int j = 0; j < i; ++j) {
            re += ur[j] * xr[j] - ui[j] * xi[j];
            im += ur[j] * xi[j] + ui[j] * xr[j];
        }
        eq.f[i] = {re, im};
    }
    // 2., 3. g = D f and the running sums alpha.
    float gr[M110_EQ_MAX_TAPS];
    float gi[M110_EQ_MAX_TAPS];
    for (int i = 0; i < N; ++i) {
        gr[i] = eq.f[i].re * eq.d[i];
        gi[i] = eq.f[i].im * eq.d[i];
    }
    eq.alpha[0] = eq.sigma0 + (gr[0] * eq.f[0].re + gi[0] * eq.f[0].im);
    for (int i = 1; i < N; ++i) eq.alpha[i] = eq.alpha[i - 1] + (gr[i] * eq.f[i].re + gi[i] * eq.f[i].im);

    // 4. to 6. The factor update, column j against the gains of rows k < j.
    const float one_d = 1.0f + eq.delta;
    const float beta = eq.delta * eq.alpha[N - 1];
    float c = 1.0f / (beta + eq.alpha[0]);
    eq.d[0] = one_d * eq.d[0] * (beta + eq.sigma0) * c;
    for (int j = 1; j < N; ++j) {
        const float vr = eq.f[j].re * -c;
        const float vi = eq.f[j].im * -c;
        c = 1.0f / (beta + eq.alpha[j]);
        eq.d[j] = one_d * eq.d[j] * (beta + eq.alpha[j - 1]) * c;
        const float gjr = gr[j];
        const float gji = gi[j];
        float* __restrict ur = eq.u_re[j];
        float* __restrict ui = eq.u_im[j];
        int k = 0;
#if defined(__SSE2__)
        const __m128 vvr = _mm_set1_ps(vr);
        const __m128 vvi = _mm_set1_ps(vi);
        const __m128 vgjr = _mm_set1_ps(gjr);
        const __m128 vgji = _mm_set1_ps(gji);
        for (; k + 4 <= j; k += 4) {
            const __m128 uor = _mm_loadu_ps(ur + k);
            const __m128 uoi = _mm_loadu_ps(ui + k);
            const __m128 gkr = _mm_loadu_ps(gr + k);
            const __m128 gki = _mm_loadu_ps(gi + k);
            _mm_storeu_ps(ur + k, _mm_add_ps(uor, _mm_add_ps(_mm_mul_ps(vvr, gkr), _mm_mul_ps(vvi, gki))));
            _mm_storeu_ps(ui + k, _mm_add_ps(uoi, _mm_sub_ps(_mm_mul_ps(vvi, gkr), _mm_mul_ps(vvr, gki))));
            _mm_storeu_ps(gr + k, _mm_add_ps(gkr, _mm_add_ps(_mm_mul_ps(uor, vgjr), _mm_mul_ps(uoi, vgji))));
            _mm_storeu_ps(gi + k, _mm_add_ps(gki, _mm_sub_ps(_mm_mul_ps(uor, vgji), _mm_mul_ps(uoi, vgjr))));
        }
#endif
        for (; k < j; ++k) {
            const float uor = ur[k];
            const float uoi = ui[k];
            const float gkr = gr[k];
            const float gki = gi[k];
            ur[k] = uor + (vr * gkr + vi * gki);
            ui[k] = uoi + (vi * gkr - vr * gki);
            gr[k] = gkr + (uor * gjr + uoi * gji);
            gi[k] = gki + (uor * gji - uoi * gjr);
        }
    }
    for (int i = 0; i < N; ++i) eq.g[i] = {gr[i], gi[i]};
    eq.c = c;
}

void m110_eq_update(M110Equaliser& eq, M110Cpx e) {
    m110_rls_update(eq);
    const M110Cpx ce = m110_cscale(e, eq.c);
    const int n = eq.n_ff + eq.n_fb;
    for (int i = 0; i < n; ++i) eq.w[i] = m110_cadd(eq.w[i], m110_cmul(ce, eq.g[i]));
}

void m110_eq_push_feedback(M110Equaliser& eq, M110Cpx r) {
    if (eq.n_fb == 0) return;
    for (int i = eq.n_ff + eq.n_fb - 1; i > eq.n_ff; --i) eq.x[i] = eq.x[i - 1];
    eq.x[eq.n_ff] = r;
}

void m110_eq_track_error(M110Equaliser& eq, M110Cpx e) {
    const float mag = std::sqrt(e.re * e.re + e.im * e.im);
    eq.err_sum -= eq.err_ring[eq.err_index];
    eq.err_ring[eq.err_index] = mag;
    eq.err_sum += mag;
    eq.err_index = (eq.err_index + 1) % M110_EQ_ERR_RING;
}

void m110_eq_track_phase(M110Equaliser& eq, M110Cpx y, M110Cpx r) {
    if (!eq.pll_on) return;
    const M110Cpx t = m110_cmulc(y, r);
    if (!(m110_cnorm(t) > 0.0f)) return;
    // Phase of the output against its reference, -π to π.
    const float eps = std::atan2(t.im, t.re);
    eq.pll_freq += eq.pll_ki * eps;
    if (eq.pll_freq > M110_PLL_MAX_FREQ) eq.pll_freq = M110_PLL_MAX_FREQ;
    if (eq.pll_freq < -M110_PLL_MAX_FREQ) eq.pll_freq = -M110_PLL_MAX_FREQ;
    float ph = eq.pll_phase + eq.pll_freq + eq.pll_kp * eps;
    constexpr float kTwoPi = 6.28318530717958647692f;
    if (ph >= kTwoPi) ph -= kTwoPi;
    if (ph < 0.0f) ph += kTwoPi;
    eq.pll_phase = ph;
}

float m110_soft_scale(const M110Equaliser& eq) {
    return static_cast<float>(1.0 / (static_cast<double>(eq.err_sum) + 1e-6));
}

M110Cpx m110_eq_train_symbol(M110Equaliser& eq, const M110Cpx* samples, M110Cpx k) {
    const M110Cpx r = m110_cscale(k, M110_EQ_REF_SCALE);
    const M110Cpx y = m110_eq_output(eq, samples);
    const M110Cpx e = m110_csub(r, y);
    m110_eq_update(eq, e);
    m110_eq_track_error(eq, e);
    m110_eq_track_phase(eq, y, r);
    m110_eq_push_feedback(eq, r);
    return y;
}

M110Cpx m110_eq_train_probe(M110Equaliser& eq, const M110Cpx* samples, M110Cpx s, M110Cpx k) {
    const M110Cpx y = m110_eq_train_symbol(eq, samples, m110_cmul(k, s));
    return m110_cmulc(y, s);
}
