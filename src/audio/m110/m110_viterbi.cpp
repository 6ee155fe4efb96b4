#include "audio/m110/m110_viterbi.h"

#include <array>

namespace {

constexpr int parity7(int x) {
    x ^= x >> 4;
    x ^= x >> 2;
    x ^= x >> 1;
    return x & 1;
}

// Output pairs of the 128 registers, from the generators 133 (0x5B) and
// 171 (0x79) octal, newest bit in bit 6.
constexpr std::array<uint8_t, 128> kCodePairs = [] {
    std::array<uint8_t, 128> t{};
    for (int r = 0; r < 128; ++r) t[r] = static_cast<uint8_t>((parity7(r & 0x5B) << 1) | parity7(r & 0x79));
    return t;
}();

}  // namespace

int m110_code_pair(int reg) { return kCodePairs[reg & 127]; }

void m110_viterbi_reset(M110Viterbi& v) {
    for (float& m : v.pm) m = 0.0f;
    v.pm[0] = 0.1f;
    for (auto& column : v.surv)
        for (uint8_t& s : column) s = 0;
}

int m110_viterbi_step(M110Viterbi& v, float a, float b) {
    const float ap = a >= 0.0f ? a : 0.0f;
    const float am = a >= 0.0f ? 0.0f : -a;
    const float bp = b >= 0.0f ? b : 0.0f;
    const float bm = b >= 0.0f ? 0.0f : -b;
    // Branch metric per coded pair (c1 << 1 | c2).
    const float bmet[4] = {ap + bp, ap + bm, am + bp, am + bm};

    float next[M110_VITERBI_STATES];
    const int t = v.col;
    uint8_t* surv = v.surv[t];
    for (int k = 0; k < M110_VITERBI_STATES; ++k) {
        const int p0 = (2 * k) & 63;
        const int p1 = p0 + 1;
        const int u = k >> 5;
        const float m0 = 0.999f * v.pm[p0] + 0.001f * bmet[kCodePairs[(u << 6) | p0]];
        const float m1 = 0.999f * v.pm[p1] + 0.001f * bmet[kCodePairs[(u << 6) | p1]];
        if (m0 > m1) {
            next[k] = m0;
            surv[k] = static_cast<uint8_t>(p0);
        } else {
            next[k] = m1;
            surv[k] = static_cast<uint8_t>(p1);
        }
    }
    int best = 0;
    float best_metric = 0.0f;
    for (int k = 0; k < M110_VITERBI_STATES; ++k) {
        v.pm[k] = next[k];
        if (next[k] > best_metric) {
            best_metric = next[k];
            best = k;
        }
    }
    int state = best;
    int col = t;
    for (int i = 0; i < M110_VITERBI_DELAY; ++i) {
        state = v.surv[col][state];
        col = col == 0 ? M110_VITERBI_DEPTH - 1 : col - 1;
    }
    v.col = (t + 1) % M110_VITERBI_DEPTH;
    return (state >> 5) & 1;
}
