// Channel fit and interference-cancelling re-equaliser for the 2,400 bps
// frames (32 data, 16 probe symbols); m110_eq.h describes where it sits in
// the receiver.
//
// Channel model, on the matched-filter output at two samples per symbol:
// sample 2k + t of a frame holds h[t] × a[k] of symbol k, t from 0 to
// taps - 1 (the equaliser's window, 24 samples, or up to 34 where the
// preamble showed a long echo), plus white noise. a[k] are unit channel
// points (randomiser included); k runs from -back (the previous frame's
// last symbols, back = taps / 2 - 1) to the frame's last probe.
#pragma once

#include "audio/m110/m110_cpx.h"

constexpr int M110_IC_TAPS = 24;                // samples of the channel response, as a rule
constexpr int M110_IC_HALF = M110_IC_TAPS / 2;  // taps of each of the two sample phases
constexpr int M110_IC_BACK = M110_IC_HALF - 1;  // symbols before the frame that reach its samples
constexpr int M110_IC_MAX_TAPS = 34;            // the long span: 16 symbols back, a frame's probes
constexpr int M110_IC_MAX_BACK = M110_IC_MAX_TAPS / 2 - 1;
constexpr int M110_IC_MAX_SYMBOLS = 48;  // a frame
constexpr int M110_IC_MAX_DATA = M110_IC_MAX_SYMBOLS - M110_IC_BACK;

struct M110ChannelFit {
    M110Cpx h[M110_IC_MAX_TAPS] = {};
    int taps = M110_IC_TAPS;  // h[0 .. taps - 1]
    float noise = 0.0f;       // mean |residual|² a sample
};

// The normal equations of earlier frames' fits, summed at their weights:
// the symbols' correlation matrix (shared by the two sample phases) and each
// phase's right-hand side, for a response of `taps` samples.
constexpr int M110_IC_MAX_HALF = M110_IC_MAX_TAPS / 2;
struct M110FitMemory {
    bool valid = false;
    int taps = 0;
    double r_re[M110_IC_MAX_HALF * M110_IC_MAX_HALF] = {};
    double r_im[M110_IC_MAX_HALF * M110_IC_MAX_HALF] = {};
    double b_re[2][M110_IC_MAX_HALF] = {};
    double b_im[2][M110_IC_MAX_HALF] = {};
};

// What earlier frames add to a fit: `memory` (none when null or not valid,
// or of other taps) at `weight`, its right-hand sides turned by `turn` (the
// carrier phase the signal has moved since). `sum`, when given, receives
// the frame's own equations plus that; `own`, when given, the response the
// frame's own equations give alone (left as it was when they cannot be
// solved).
struct M110FitPast {
    const M110FitMemory* memory = nullptr;
    double weight = 0.0;
    M110Cpx turn{1.0f, 0.0f};
    M110FitMemory* sum = nullptr;
    M110Cpx* own = nullptr;
};

// The response the memory's equations give alone, turned by `turn`; false
// (fit left unchanged) when the memory holds nothing or cannot be solved.
bool m110_fit_from_memory(const M110FitMemory& memory, M110Cpx turn, M110ChannelFit& fit);

// Symbols before a frame that reach its samples for a response of `taps`.
constexpr int m110_ic_back(int taps) { return taps / 2 - 1; }

// Least-squares fit of h (`taps` samples, even, 2 to M110_IC_MAX_TAPS) over
// samples 0 to 2 × n - 1 of a frame, given the n + back symbols a (a[0] is
// symbol -back, back = m110_ic_back(taps)). A light ridge keeps the fit
// defined on degenerate symbols. Returns false (fit left unchanged) when no
// fit can be made (n < taps / 2, n too large, or taps out of range).
// With `var` (index as a), a holds expected values and var the variance left
// about each (0 for a known symbol), and the fit is taken over what the
// symbols may be rather than over the points given as sure. With `past`,
// earlier frames' equations are added to the frame's own (the noise is
// still that left on this frame's samples).
bool m110_fit_channel(const M110Cpx* samples, const M110Cpx* a, int n, M110ChannelFit& fit, int taps = M110_IC_TAPS,
                      const float* var = nullptr, const M110FitPast* past = nullptr);

// Interference-cancelling estimate of data symbols 0 to nd - 1 of the frame,
// for the fit's response (fit.taps samples, back symbols before the frame).
// mean[k] and var[k] (index k + back, as a) are each symbol's
// expected value and the variance left about it (0 for a known symbol);
// the symbols after the data are used up to symbol nd + back - 1, so
// both arrays hold at least nd + 2 × back entries; nd is 1 to
// M110_IC_MAX_DATA (else -1 is returned).
// For symbol n the echoes of every other symbol are taken off the samples
// 2n to 2n + 23 by their expected values, and what is left is combined by
// the minimum mean square error filter f for the fit with the other
// symbols' mean variance. z[n] = f^H × (the cleaned samples) is
// about mu × a[n] plus noise of variance mu × (1 - mu); returns mu, or -1
// when the filter cannot be made.
float m110_ic_equalise(const M110Cpx* samples, const M110ChannelFit& fit, const M110Cpx* mean, const float* var, int nd,
                       M110Cpx* z);
