#include "audio/m110/m110_ic.h"

#include <cmath>

namespace {

// Double-precision complex, plain products (the solves run once a frame).
struct Cd {
    double re = 0.0;
    double im = 0.0;
};

// Solves A x = b for Hermitian positive definite A (n × n, row-major, the
// lower triangle used) by Cholesky factorisation in place. Returns false
// when A is not positive definite in working precision.
bool solve_hpd(Cd* a, int n, Cd* b) {
    for (int j = 0; j < n; ++j) {
        double d = a[j * n + j].re;
        for (int k = 0; k < j; ++k) {
            const Cd l = a[j * n + k];
            d -= l.re * l.re + l.im * l.im;
        }
        if (!(d > 0.0)) return false;
        const double ljj = std::sqrt(d);
        a[j * n + j] = {ljj, 0.0};
        const double inv = 1.0 / ljj;
        for (int i = j + 1; i < n; ++i) {
            // L[i][j] = (A[i][j] - Σ_k L[i][k] conj(L[j][k])) / L[j][j]
            double re = a[i * n + j].re;
            double im = a[i * n + j].im;
            for (int k = 0; k < j; ++k) {
                const Cd p = a[i * n + k];
                const Cd q = a[j * n + k];
                re -= p.re * q.re + p.im * q.im;
                im -= p.im * q.re - p.re * q.im;
            }
            a[i * n + j] = {re * inv, im * inv};
        }
    }
    // L y = b, then L^H x = y.
    for (int i = 0; i < n; ++i) {
        double re = b[i].re;
        double im = b[i].im;
        for (int k = 0; k < i; ++k) {
            const Cd l = a[i * n + k];
            re -= l.re * b[k].re - l.im * b[k].im;
            im -= l.re * b[k].im + l.im * b[k].re;
        }
        const double inv = 1.0 / a[i * n + i].re;
        b[i] = {re * inv, im * inv};
    }
    for (int i = n - 1; i >= 0; --i) {
        double re = b[i].re;
        double im = b[i].im;
        for (int k = i + 1; k < n; ++k) {
            const Cd l = a[k * n + i];  // conj(L[k][i]) × x[k]
            re -= l.re * b[k].re + l.im * b[k].im;
            im -= l.re * b[k].im - l.im * b[k].re;
        }
        const double inv = 1.0 / a[i * n + i].re;
        b[i] = {re * inv, im * inv};
    }
    return true;
}

}  // namespace

bool m110_fit_channel(const M110Cpx* samples, const M110Cpx* a, int n, M110ChannelFit& fit, int taps, const float* var,
                      const M110FitPast* past) {
    if (taps < 2 || taps > M110_IC_MAX_TAPS || taps % 2 != 0) return false;
    const int H = taps / 2;
    const int back = m110_ic_back(taps);
    if (n < H || n > M110_IC_MAX_SYMBOLS) return false;
    // Sample 2u + p = Σ_t h[2t + p] a[u - t]: both phases share the symbols,
    // so one normal matrix R[t][t'] = Σ_u conj(a[u - t]) a[u - t'] and a
    // right-hand side per phase.
    constexpr int kMaxH = M110_IC_MAX_TAPS / 2;
    Cd r[kMaxH * kMaxH];
    Cd rhs[2][kMaxH];
    const M110Cpx* a0 = a + back;  // a0[k]: symbol k
    // First row, then down each diagonal: R[t + 1][t2 + 1] is R[t][t2] with
    // the product of u = -1 added and that of u = n - 1 taken off.
    for (int t2 = 0; t2 < H; ++t2) {
        double re = 0.0;
        double im = 0.0;
        for (int u = 0; u < n; ++u) {
            const M110Cpx x = a0[u];
            const M110Cpx y = a0[u - t2];
            re += static_cast<double>(x.re) * y.re + static_cast<double>(x.im) * y.im;
            im += static_cast<double>(x.re) * y.im - static_cast<double>(x.im) * y.re;
        }
        r[t2] = {re, im};
    }
    for (int t = 1; t < H; ++t) {
        for (int t2 = t; t2 < H; ++t2) {
            const M110Cpx x0 = a0[-t];
            const M110Cpx y0 = a0[-t2];
            const M110Cpx x1 = a0[n - t];
            const M110Cpx y1 = a0[n - t2];
            Cd v = r[(t - 1) * H + t2 - 1];
            v.re += static_cast<double>(x0.re) * y0.re + static_cast<double>(x0.im) * y0.im -
                    (static_cast<double>(x1.re) * y1.re + static_cast<double>(x1.im) * y1.im);
            v.im += static_cast<double>(x0.re) * y0.im - static_cast<double>(x0.im) * y0.re -
                    (static_cast<double>(x1.re) * y1.im - static_cast<double>(x1.im) * y1.re);
            r[t * H + t2] = v;
        }
    }
    for (int t = 0; t < H; ++t) {
        for (int t2 = 0; t2 < t; ++t2) r[t * H + t2] = {r[t2 * H + t].re, -r[t2 * H + t].im};
        for (int p = 0; p < 2; ++p) {
            double re = 0.0;
            double im = 0.0;
            for (int u = 0; u < n; ++u) {
                const M110Cpx x = a0[u - t];
                const M110Cpx s = samples[2 * u + p];
                re += static_cast<double>(x.re) * s.re + static_cast<double>(x.im) * s.im;
                im += static_cast<double>(x.re) * s.im - static_cast<double>(x.im) * s.re;
            }
            rhs[p][t] = {re, im};
        }
    }
    const double ridge = 1e-3 * static_cast<double>(n);
    for (int t = 0; t < H; ++t) r[t * H + t].re += ridge;
    // Uncertain symbols: E[conj(a) a'] is the product of the means plus, on
    // the diagonal, the variance left about each.
    if (var) {
        const float* v0 = var + back;
        for (int t = 0; t < H; ++t) {
            double sum = 0.0;
            for (int u = 0; u < n; ++u) sum += v0[u - t];
            r[t * H + t].re += sum;
        }
    }
    Cd work[kMaxH * kMaxH];
    if (past && past->own) {
        // The frame's own equations alone, before the memory joins them.
        Cd own[2][kMaxH];
        bool solved = true;
        for (int p = 0; p < 2 && solved; ++p) {
            for (int i = 0; i < H * H; ++i) work[i] = r[i];
            for (int t = 0; t < H; ++t) own[p][t] = rhs[p][t];
            solved = solve_hpd(work, H, own[p]);
        }
        if (solved)
            for (int p = 0; p < 2; ++p)
                for (int t = 0; t < H; ++t)
                    past->own[2 * t + p] = {static_cast<float>(own[p][t].re), static_cast<float>(own[p][t].im)};
    }
    const M110FitMemory* memory = past ? past->memory : nullptr;
    if (memory && memory->valid && memory->taps == taps && past->weight > 0.0) {
        const double w = past->weight;
        const double cr = past->turn.re;
        const double ci = past->turn.im;
        for (int i = 0; i < H * H; ++i) {
            r[i].re += w * memory->r_re[i];
            r[i].im += w * memory->r_im[i];
        }
        for (int p = 0; p < 2; ++p)
            for (int t = 0; t < H; ++t) {
                const double br = memory->b_re[p][t];
                const double bi = memory->b_im[p][t];
                rhs[p][t].re += w * (br * cr - bi * ci);
                rhs[p][t].im += w * (br * ci + bi * cr);
            }
    }
    if (past && past->sum) {
        M110FitMemory& sum = *past->sum;
        sum.valid = true;
        sum.taps = taps;
        for (int i = 0; i < H * H; ++i) {
            sum.r_re[i] = r[i].re;
            sum.r_im[i] = r[i].im;
        }
        for (int p = 0; p < 2; ++p)
            for (int t = 0; t < H; ++t) {
                sum.b_re[p][t] = rhs[p][t].re;
                sum.b_im[p][t] = rhs[p][t].im;
            }
    }
    M110ChannelFit out;
    out.taps = taps;
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < H * H; ++i) work[i] = r[i];
        if (!solve_hpd(work, H, rhs[p])) return false;
        for (int t = 0; t < H; ++t)
            out.h[2 * t + p] = {static_cast<float>(rhs[p][t].re), static_cast<float>(rhs[p][t].im)};
    }
    double res = 0.0;
    for (int m = 0; m < 2 * n; ++m) {
        const int u = m / 2;
        const int p = m % 2;
        float re = samples[m].re;
        float im = samples[m].im;
        for (int t = 0; t < H; ++t) {
            const M110Cpx x = m110_cmul(out.h[2 * t + p], a[u - t + back]);
            re -= x.re;
            im -= x.im;
        }
        res += static_cast<double>(re) * re + static_cast<double>(im) * im;
    }
    const int dof = 2 * n - taps;
    out.noise = static_cast<float>(res / (dof > 1 ? dof : 1)) + 1e-12f;
    fit = out;
    return true;
}

bool m110_fit_from_memory(const M110FitMemory& memory, M110Cpx turn, M110ChannelFit& fit) {
    if (!memory.valid || memory.taps < 2 || memory.taps > M110_IC_MAX_TAPS || memory.taps % 2 != 0) return false;
    const int H = memory.taps / 2;
    constexpr int kMaxH = M110_IC_MAX_HALF;
    Cd work[kMaxH * kMaxH];
    Cd b[kMaxH];
    M110ChannelFit out = fit;
    out.taps = memory.taps;
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < H * H; ++i) work[i] = {memory.r_re[i], memory.r_im[i]};
        for (int t = 0; t < H; ++t) {
            const double br = memory.b_re[p][t];
            const double bi = memory.b_im[p][t];
            b[t] = {br * turn.re - bi * turn.im, br * turn.im + bi * turn.re};
        }
        if (!solve_hpd(work, H, b)) return false;
        for (int t = 0; t < H; ++t) out.h[2 * t + p] = {static_cast<float>(b[t].re), static_cast<float>(b[t].im)};
    }
    fit = out;
    return true;
}

float m110_ic_equalise(const M110Cpx* samples, const M110ChannelFit& fit, const M110Cpx* mean, const float* var, int nd,
                       M110Cpx* z) {
    const int N = fit.taps;
    if (N < 2 || N > M110_IC_MAX_TAPS || N % 2 != 0 || nd < 1 || nd > M110_IC_MAX_DATA) return -1.0f;
    const int back = m110_ic_back(N);
    constexpr int kMaxN = M110_IC_MAX_TAPS;
    const M110Cpx* h = fit.h;
    // Mean variance left on the data symbols, for the filter.
    double vbar = 0.0;
    for (int n = 0; n < nd; ++n) vbar += var[n + back];
    vbar = nd > 0 ? vbar / nd : 0.0;
    // A = noise I + g0 g0^H + vbar Σ_{d≠0} g_d g_d^H, g_d[j] = h[j - 2d].
    // The sum over every d, S[j][j2] = Σ_d h[j - 2d] conj(h[j2 - 2d]) (the
    // terms with both indices inside the response), is unchanged by a step
    // of 2 in both j and j2, so rows 0 and 1 give all of it.
    Cd s01[2][kMaxN];
    for (int j = 0; j < 2; ++j) {
        for (int j2 = 0; j2 < N; ++j2) {
            double re = 0.0;
            double im = 0.0;
            for (int t = j, t2 = j2; t < N && t2 < N; t += 2, t2 += 2) {
                const M110Cpx x = h[t];
                const M110Cpx y = h[t2];
                re += static_cast<double>(x.re) * y.re + static_cast<double>(x.im) * y.im;
                im += static_cast<double>(x.im) * y.re - static_cast<double>(x.re) * y.im;
            }
            s01[j][j2] = {re, im};
        }
    }
    Cd a[kMaxN * kMaxN];
    for (int j = 0; j < N; ++j) {
        for (int j2 = 0; j2 <= j; ++j2) {
            // S[j][j2] = S[j - 2q][j2 - 2q], q = j2 / 2.
            const int q = j2 / 2;
            const Cd sv = s01[j2 - 2 * q][j - 2 * q];  // S[j2'][j'] = conj(S[j'][j2'])
            const M110Cpx x = h[j];
            const M110Cpx y = h[j2];
            const double g_re = static_cast<double>(x.re) * y.re + static_cast<double>(x.im) * y.im;
            const double g_im = static_cast<double>(x.im) * y.re - static_cast<double>(x.re) * y.im;
            const double re = vbar * sv.re + (1.0 - vbar) * g_re;
            const double im = -vbar * sv.im + (1.0 - vbar) * g_im;
            a[j * N + j2] = {re, im};
            a[j2 * N + j] = {re, -im};
        }
        a[j * N + j].re += fit.noise;
    }
    Cd f[kMaxN];
    for (int j = 0; j < N; ++j) f[j] = {h[j].re, h[j].im};
    if (!solve_hpd(a, N, f)) return -1.0f;
    double mu = 0.0;
    M110Cpx ff[kMaxN];
    for (int j = 0; j < N; ++j) {
        mu += f[j].re * h[j].re + f[j].im * h[j].im;
        ff[j] = {static_cast<float>(f[j].re), static_cast<float>(f[j].im)};
    }
    // Every symbol's expected echoes on samples 0 to 2 nd + N - 3; each
    // symbol's own is put back when it is estimated.
    constexpr int kMaxSamples = 2 * M110_IC_MAX_DATA + kMaxN;
    const int ns = 2 * (nd - 1) + N;
    M110Cpx recon[kMaxSamples];
    for (int m = 0; m < ns && m < kMaxSamples; ++m) {
        float re = 0.0f;
        float im = 0.0f;
        // Symbols k with 0 <= m - 2k < N: k from (m - N) / 2 + 1 to m / 2.
        for (int t = m % 2; t < N; t += 2) {
            const M110Cpx x = mean[(m - t) / 2 + back];
            re += h[t].re * x.re - h[t].im * x.im;
            im += h[t].re * x.im + h[t].im * x.re;
        }
        recon[m] = {re, im};
    }
    for (int n = 0; n < nd; ++n) {
        const M110Cpx own = mean[n + back];
        float re = 0.0f;
        float im = 0.0f;
        for (int j = 0; j < N; ++j) {
            const M110Cpx s = m110_cadd(m110_csub(samples[2 * n + j], recon[2 * n + j]), m110_cmul(h[j], own));
            // conj(f) × s
            re += ff[j].re * s.re + ff[j].im * s.im;
            im += ff[j].re * s.im - ff[j].im * s.re;
        }
        z[n] = {re, im};
    }
    return static_cast<float>(mu);
}
