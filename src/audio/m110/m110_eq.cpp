#include "audio/m110/m110_eq.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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
// vectorised: the SSE2 and AVX kernels below give the plain loops' bits.
namespace {

// 1. f = conj(x) + U^T conj(x), column by column: f[i] starts at x[i] and
// takes the rows j < i in turn.
void rls_project_plain(const M110Equaliser& eq, const float* xr, const float* xi, float* fr, float* fi, int n) {
    for (int i = 0; i < n; ++i) {
        const float* ur = eq.u_re[i];
        const float* ui = eq.u_im[i];
        float re = xr[i];
        float im = xi[i];
        for (int j = 0; j < i; ++j) {
            re += ur[j] * xr[j] - ui[j] * xi[j];
            im += ur[j] * xi[j] + ui[j] * xr[j];
        }
        fr[i] = re;
        fi[i] = im;
    }
}

// 4. to 6. for column j: U's rows k < j and the gains g[k] of those rows,
// against the column's v and its own gain g[j]. Also the vectorised kernels'
// tail, inlined into each so that the AVX one leaves no upper register
// state dirty for the plain code after it.
[[gnu::always_inline]] inline void rls_column_tail(float* __restrict ur, float* __restrict ui, float* __restrict gr,
                                                   float* __restrict gi, float vr, float vi, float gjr, float gji,
                                                   int k, int j) {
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

// Column j's v = -c f[j] with c of column j - 1, then c and d[j] of column j.
[[gnu::always_inline]] inline void rls_column_gain(M110Equaliser& eq, int j, float beta, float one_d, float& c,
                                                   float& vr, float& vi) {
    vr = eq.f[j].re * -c;
    vi = eq.f[j].im * -c;
    c = 1.0f / (beta + eq.alpha[j]);
    eq.d[j] = one_d * eq.d[j] * (beta + eq.alpha[j - 1]) * c;
}

// 4. to 6. over the columns 1 to n - 1; returns c of the last.
float rls_factor_plain(M110Equaliser& eq, float* gr, float* gi, int n, float beta, float one_d, float c) {
    for (int j = 1; j < n; ++j) {
        float vr = 0.0f;
        float vi = 0.0f;
        rls_column_gain(eq, j, beta, one_d, c, vr, vi);
        rls_column_tail(eq.u_re[j], eq.u_im[j], gr, gi, vr, vi, gr[j], gi[j], 0, j);
    }
    return c;
}

// The vector passes read and write whole groups of eight floats of a row:
// the rows must end on such a group.
static_assert(M110_EQ_MAX_TAPS % 8 == 0, "the equaliser's rows hold whole groups of eight taps");

#if defined(__x86_64__) || defined(__i386__)
[[gnu::always_inline]] inline void rls_column_sse2(float* __restrict ur, float* __restrict ui, float* __restrict gr,
                                                   float* __restrict gi, float vr, float vi, float gjr, float gji,
                                                   int k, int j) {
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
    rls_column_tail(ur, ui, gr, gi, vr, vi, gjr, gji, k, j);
}

__attribute__((target("avx"), always_inline)) inline void rls_column_avx(float* __restrict ur, float* __restrict ui,
                                                                         float* __restrict gr, float* __restrict gi,
                                                                         float vr, float vi, float gjr, float gji,
                                                                         int k, int j) {
    const __m256 vvr = _mm256_set1_ps(vr);
    const __m256 vvi = _mm256_set1_ps(vi);
    const __m256 vgjr = _mm256_set1_ps(gjr);
    const __m256 vgji = _mm256_set1_ps(gji);
    for (; k + 8 <= j; k += 8) {
        const __m256 uor = _mm256_loadu_ps(ur + k);
        const __m256 uoi = _mm256_loadu_ps(ui + k);
        const __m256 gkr = _mm256_loadu_ps(gr + k);
        const __m256 gki = _mm256_loadu_ps(gi + k);
        _mm256_storeu_ps(ur + k, _mm256_add_ps(uor, _mm256_add_ps(_mm256_mul_ps(vvr, gkr), _mm256_mul_ps(vvi, gki))));
        _mm256_storeu_ps(ui + k, _mm256_add_ps(uoi, _mm256_sub_ps(_mm256_mul_ps(vvi, gkr), _mm256_mul_ps(vvr, gki))));
        _mm256_storeu_ps(gr + k, _mm256_add_ps(gkr, _mm256_add_ps(_mm256_mul_ps(uor, vgjr), _mm256_mul_ps(uoi, vgji))));
        _mm256_storeu_ps(gi + k, _mm256_add_ps(gki, _mm256_sub_ps(_mm256_mul_ps(uor, vgji), _mm256_mul_ps(uoi, vgjr))));
    }
    if (k == j) return;
    // The last rows in one vector: the lanes from row j on are stored back
    // as they were read (U's own diagonal and below, the gains of rows j
    // and after), so the arrays must have room to the next multiple of 8.
    const __m256 lane = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    const __m256 take = _mm256_cmp_ps(lane, _mm256_set1_ps(static_cast<float>(j - k)), _CMP_LT_OQ);
    const __m256 uor = _mm256_loadu_ps(ur + k);
    const __m256 uoi = _mm256_loadu_ps(ui + k);
    const __m256 gkr = _mm256_loadu_ps(gr + k);
    const __m256 gki = _mm256_loadu_ps(gi + k);
    const __m256 nur = _mm256_add_ps(uor, _mm256_add_ps(_mm256_mul_ps(vvr, gkr), _mm256_mul_ps(vvi, gki)));
    const __m256 nui = _mm256_add_ps(uoi, _mm256_sub_ps(_mm256_mul_ps(vvi, gkr), _mm256_mul_ps(vvr, gki)));
    const __m256 ngr = _mm256_add_ps(gkr, _mm256_add_ps(_mm256_mul_ps(uor, vgjr), _mm256_mul_ps(uoi, vgji)));
    const __m256 ngi = _mm256_add_ps(gki, _mm256_sub_ps(_mm256_mul_ps(uor, vgji), _mm256_mul_ps(uoi, vgjr)));
    _mm256_storeu_ps(ur + k, _mm256_blendv_ps(uor, nur, take));
    _mm256_storeu_ps(ui + k, _mm256_blendv_ps(uoi, nui, take));
    _mm256_storeu_ps(gr + k, _mm256_blendv_ps(gkr, ngr, take));
    _mm256_storeu_ps(gi + k, _mm256_blendv_ps(gki, ngi, take));
}

float rls_factor_sse2(M110Equaliser& eq, float* gr, float* gi, int n, float beta, float one_d, float c) {
    for (int j = 1; j < n; ++j) {
        float vr = 0.0f;
        float vi = 0.0f;
        rls_column_gain(eq, j, beta, one_d, c, vr, vi);
        rls_column_sse2(eq.u_re[j], eq.u_im[j], gr, gi, vr, vi, gr[j], gi[j], 0, j);
    }
    return c;
}

__attribute__((target("avx"))) float rls_factor_avx(M110Equaliser& eq, float* gr, float* gi, int n, float beta,
                                                    float one_d, float c) {
    for (int j = 1; j < n; ++j) {
        float vr = 0.0f;
        float vi = 0.0f;
        rls_column_gain(eq, j, beta, one_d, c, vr, vi);
        rls_column_avx(eq.u_re[j], eq.u_im[j], gr, gi, vr, vi, gr[j], gi[j], 0, j);
    }
    return c;
}

// Rows r[0..7] become columns: lane l of r[j] is r[l]'s element j.
__attribute__((target("avx"))) inline void transpose8_avx(__m256* r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
    const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
    const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// Step 1 with eight columns in the lanes, each lane its own column's sum in
// the plain loop's order: blocks of eight rows are read and turned so that
// one vector holds row j of the eight columns. On the block across the
// diagonal a lane takes row j only while j is above its column. xr and xi
// must hold n rounded up to eight values (the lanes past n are thrown away).
__attribute__((target("avx"))) void rls_project_avx(const M110Equaliser& eq, const float* xr, const float* xi,
                                                    float* fr, float* fi, int n) {
    const __m256 lane = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    for (int i0 = 0; i0 < n; i0 += 8) {
        __m256 re = _mm256_loadu_ps(xr + i0);
        __m256 im = _mm256_loadu_ps(xi + i0);
        __m256 br[8];
        __m256 bi[8];
        for (int j0 = 0;; j0 += 8) {
            for (int l = 0; l < 8; ++l) {
                br[l] = _mm256_loadu_ps(eq.u_re[i0 + l] + j0);
                bi[l] = _mm256_loadu_ps(eq.u_im[i0 + l] + j0);
            }
            transpose8_avx(br);
            transpose8_avx(bi);
            if (j0 == i0) break;
            for (int j = 0; j < 8; ++j) {
                const __m256 ar = _mm256_set1_ps(xr[j0 + j]);
                const __m256 ai = _mm256_set1_ps(xi[j0 + j]);
                re = _mm256_add_ps(re, _mm256_sub_ps(_mm256_mul_ps(br[j], ar), _mm256_mul_ps(bi[j], ai)));
                im = _mm256_add_ps(im, _mm256_add_ps(_mm256_mul_ps(br[j], ai), _mm256_mul_ps(bi[j], ar)));
            }
        }
        for (int j = 0; j < 7 && i0 + j < n; ++j) {
            const __m256 ar = _mm256_set1_ps(xr[i0 + j]);
            const __m256 ai = _mm256_set1_ps(xi[i0 + j]);
            const __m256 below = _mm256_cmp_ps(lane, _mm256_set1_ps(static_cast<float>(j)), _CMP_GT_OQ);
            const __m256 nr = _mm256_add_ps(re, _mm256_sub_ps(_mm256_mul_ps(br[j], ar), _mm256_mul_ps(bi[j], ai)));
            const __m256 ni = _mm256_add_ps(im, _mm256_add_ps(_mm256_mul_ps(br[j], ai), _mm256_mul_ps(bi[j], ar)));
            re = _mm256_blendv_ps(re, nr, below);
            im = _mm256_blendv_ps(im, ni, below);
        }
        alignas(32) float outr[8];
        alignas(32) float outi[8];
        _mm256_store_ps(outr, re);
        _mm256_store_ps(outi, im);
        for (int l = 0; l < 8 && i0 + l < n; ++l) {
            fr[i0 + l] = outr[l];
            fi[i0 + l] = outi[l];
        }
    }
}
#endif

using RlsProject = void (*)(const M110Equaliser&, const float*, const float*, float*, float*, int);
using RlsFactor = float (*)(M110Equaliser&, float*, float*, int, float, float, float);

struct RlsKernels {
    RlsProject project;
    RlsFactor factor;
};

RlsKernels rls_kernels(bool vectorised) {
    if (!vectorised) return {rls_project_plain, rls_factor_plain};
#if defined(__x86_64__) || defined(__i386__)
    static const RlsKernels chosen = __builtin_cpu_supports("avx") ? RlsKernels{rls_project_avx, rls_factor_avx}
                                                                   : RlsKernels{rls_project_plain, rls_factor_sse2};
    return chosen;
#else
    return {rls_project_plain, rls_factor_plain};
#endif
}

void rls_update(M110Equaliser& eq, const RlsKernels& kernels) {
    const int N = eq.n_ff + eq.n_fb;
    if (N <= 0)  // no taps in use: nothing to factor, and no gain to read
        return;
    // Room for N rounded up to eight: the AVX kernels read whole vectors.
    float xr[M110_EQ_MAX_TAPS];
    float xi[M110_EQ_MAX_TAPS];
    static_assert(M110_EQ_MAX_TAPS % 8 == 0, "the projection reads the regressor eight values at a time");
    const int padded = (N + 7) & ~7;
    for (int i = 0; i < N; ++i) {
        xr[i] = eq.x[i].re;
        xi[i] = -eq.x[i].im;
    }
    for (int i = N; i < padded; ++i) xr[i] = xi[i] = 0.0f;

    float fr[M110_EQ_MAX_TAPS];
    float fi[M110_EQ_MAX_TAPS];
    kernels.project(eq, xr, xi, fr, fi, N);
    for (int i = 0; i < N; ++i) eq.f[i] = {fr[i], fi[i]};
    // 2., 3. g = D f and the running sums alpha.
    float gr[M110_EQ_MAX_TAPS];
    float gi[M110_EQ_MAX_TAPS];
    for (int i = 0; i < N; ++i) {
        gr[i] = eq.f[i].re * eq.d[i];
        gi[i] = eq.f[i].im * eq.d[i];
    }
    for (int i = N; i < padded; ++i) gr[i] = gi[i] = 0.0f;
    eq.alpha[0] = eq.sigma0 + (gr[0] * eq.f[0].re + gi[0] * eq.f[0].im);
    for (int i = 1; i < N; ++i) eq.alpha[i] = eq.alpha[i - 1] + (gr[i] * eq.f[i].re + gi[i] * eq.f[i].im);

    // 4. to 6. The factor update, column j against the gains of rows k < j.
    const float one_d = 1.0f + eq.delta;
    const float beta = eq.delta * eq.alpha[N - 1];
    float c = 1.0f / (beta + eq.alpha[0]);
    eq.d[0] = one_d * eq.d[0] * (beta + eq.sigma0) * c;
    c = kernels.factor(eq, gr, gi, N, beta, one_d, c);
    for (int i = 0; i < N; ++i) eq.g[i] = {gr[i], gi[i]};
    eq.c = c;
}

}  // namespace

void m110_rls_update(M110Equaliser& eq) { rls_update(eq, rls_kernels(true)); }

void m110_rls_update_plain(M110Equaliser& eq) { rls_update(eq, rls_kernels(false)); }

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
