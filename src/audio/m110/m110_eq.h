// Decision-feedback equaliser of the serial-tone receiver.
//
// Structure: n_ff feed-forward taps on the matched-filter output at two
// samples per symbol, reaching half the span ahead of the symbol being
// equalised, and n_fb feedback taps on the last reference symbols. The
// output is y = Σ x[i] × w[i] over both parts. The span is set per data
// rate at the hand-over to data: at 2,400 and 4,800 bps 24 samples (±2.5 ms)
// and 6 feedback symbols, enough for the 2 ms of CCIR poor, or, where the
// preamble shows an echo further off (the 5 ms of the standard's channels),
// up to 36 samples placed over both paths and 12 feedback symbols; at 600 and
// 1,200 bps 32 samples (±3.3 ms) and 8; at 300 and 150 bps, where the
// channel may hold a 5 ms echo on either side of the path the preamble
// locked on, 50 samples (25 behind the symbol's instant to 24 ahead, so
// that an echo's pulse peak 24 samples away on either side is inside) and
// 12 feedback symbols (the 5 ms behind), and 56 (±5.8 ms) and 16 (6.7 ms).
//
// Adaptation: recursive least squares in Bierman's U-D factorised form on the
// whole regressor, per symbol, with forgetting factor 1/(1 + delta) and a
// noise term that grows with the regressor's energy. delta is 0.016 at 2,400
// and 4,800 bps (about 60 symbols of memory: the 30 taps follow 1 Hz fading
// with little lag for the noise they pick up; the long span's 48 taps take
// 0.010, about 100 symbols, for the noise of more taps), 0.010 at 300 bps
// (about 100 symbols, for 5 Hz fading; half the symbols there are probes) and
// 0.008 at the other rates (about 125 symbols). It is trained on the last
// preamble segment at the hand-over to data, on every known probe symbol, and
// decision-directed on every data symbol (the decided point becomes the
// reference and the next feedback value). A second-order phase tracker on the
// output follows what is left of the carrier offset and the part of the
// fading's phase common to all paths, faster than the weights could.
//
// Soft decisions: the demappers weight every bit's projection by the
// inverse square of the recent mean error magnitude (the last 32 symbols,
// about 13 ms, short against a fade), so bits from a faded or badly
// equalised stretch count little in the Viterbi decoder.
//
// At 2,400 and 4,800 bps (2400S, 2400L, 2400V, 4800S; demodulate_psk8_frame and
// reequalise_psk8_frame in m110_rx_demod.cpp, m110_ic.h) the equaliser's
// outputs are a first estimate only. On CCIR poor the adaptive weights,
// 30 of them with about 60 symbols of memory, carry a large excess error
// and lag in the fades where the errors come from; the channel itself is
// shorter than its inverse and hardly moves over a frame (20 ms against
// 1 Hz fading). So once a frame's 16 probes are through:
// - its channel is fitted by least squares, 24 taps at two samples a
//   symbol, over the frame's 96 samples, from the previous frame's last 11
//   probes, the 32 data symbols as their expected values given the
//   estimates so far (the variance left about each taken into the normal
//   equations) and the 16 probes (samples
//   turned back at the phase tracker's frequency first, so that a residual
//   carrier offset leaves the channel still over the frame);
// - each data symbol is estimated again from its 24 samples with the
//   expected echoes of every other symbol taken off (their expected values
//   given the estimates so far, the probes exactly), through the minimum
//   mean square error filter for the fitted channel and noise with the
//   other data symbols' mean remaining variance. Sure neighbours make this
//   the matched filter of both paths, with no noise enhancement; unsure
//   ones make it the linear equaliser;
// - decided again, the data give the next fit and expected values, for at
//   most three passes, or six while the earlier frames' memory (below)
//   carries less than half of the fit (a drifting channel, where the first
//   pass starts from the equaliser's often wrong decisions), ending early
//   when no decision changes.
// Near the noise one frame's fit is the main loss: 24 taps from 96 samples,
// fitted on decisions of which a quarter are wrong at 6 dB, follow the noise
// on each decision's own samples, and every estimate is drawn towards the
// decision it was fitted on (on white noise at 6 dB the estimates' error
// across the point was 1 dB above their error along it, and 8-PSK's third
// bit paid for it). So each fit also takes the earlier frames' normal
// equations, turned by the carrier phase the channel has moved since, at a
// weight that follows how far the channel drifts from frame to frame
// (M110FitTrack in m110_rx_state.h): on a still channel the fit averages some
// twenty frames, on a fading one the weight falls towards none. The phase
// the memory is turned by is learnt from the angle between each frame's own
// fit and the memory's prediction of it. On white noise (12 messages of
// 3,000 bytes each, the noise against the keyed samples' power) this takes
// 2400L at 7 dB from 1.2e-3 to 2.2e-4 (the same code, interleaver and
// mapping fed exact soft values: 1.2e-4) and 2400S at 6 dB from 6.3e-3 to
// 1.7e-3 (exact soft values: 9e-4).
// The estimate z is mu × the point plus noise of variance mu (1 - mu) (mu
// the filter's gain), so each bit's soft value is the max-log likelihood
// ratio with noise 1 - mu (in the units of the equaliser's error level).
// The equaliser runs on as before, decision-directed on its own outputs.
// A frame that cannot be fitted (the first after the preamble) keeps the
// equaliser's outputs, each symbol weighted by the root mean square error
// of the 32 symbols centred on it, the probes after it included. On CCIR
// poor this takes 2400L from 1.4e-5 to no error in 10^6 bits at 18 dB,
// and from 1.1e-3 to about 9e-6 at 14 dB.
//
// At 150, 300 and 600 bps (BPSK, half the symbols probes, every coded bit
// sent four, two or one times) decisions inside a fade are the main source
// of errors:
// fed back and adapted on as if sure, a wrong decision pulls the weights
// away just when the channel is hardest to follow, and the next decisions
// fail with it. There the receiver (m110_rx_demod.cpp) fits each block of
// known symbols as the output mu × point plus noise of variance var, and
// - feeds back, and adapts on, each data symbol as its expected value given
//   the output, tanh(L / 2) × the point, L = 4 mu Re(z) / var being the
//   bit's log-likelihood ratio by the last fit: a sure decision enters
//   nearly whole, one inside a fade at a fraction of its size;
// - once the probes after a frame's data are in, equalises the data again
//   through the weights they trained (the probes follow the channel better
//   than decisions do) and averages the two outputs;
// - gives the decoder each data bit's log-likelihood ratio with mu and var
//   the mean of the fits of the probe blocks before and after the data (the
//   frame's soft values are written once the following probes are in), so
//   a faded stretch counts by its own measured gain and noise rather than
//   by the decisions' error.
// On two paths 5 ms apart with 5 Hz spread at 5 dB this takes 300L from
// 8.2e-4 to no error in 10^6 bits (at 4 dB from 3.0e-3 to 7.4e-5); the
// 50-sample span above takes it at 4 dB, over five sets of 10^6 bits, from
// a mean of 1.1e-4 (48 samples, 14 feedback symbols) to 3.5e-5. On CCIR
// poor at 6 dB it takes 600L, which fed back hard decisions and weighted
// each bit by the decisions' recent error like the faster modes, from
// 5.2e-5, 3.0e-6 and 2.2e-5 on the table's three seed sets to 4.0e-6,
// 5.0e-6 and 0. 1,200 bps (QPSK, the same frames) takes the same path,
// each symbol read turned by -45 degrees, where its two bits are the signs
// of the real and imaginary parts, each part's expected value tanh(L / 2)
// of it with L = 2 sqrt 2 mu x / var; it fed back hard decisions and
// weighted each bit by their recent error before. On CCIR poor at 10 dB
// (1 dB below the table) this takes 1200L from 9.9e-6, 3.0e-6 and 3.0e-6
// on the table's three seed sets to 6.9e-6, 0 and 0, and at 6 dB from
// 1.7e-3 to 6.1e-4 (six 10 s messages); on white noise at 0 dB 1200S from
// 2.6e-2 to 1.2e-2.
//
// References enter scaled by 0.01: the target output for a unit 8-PSK point
// has magnitude 0.01.
#pragma once

#include <cstdint>

#include "audio/m110/m110_cpx.h"

constexpr int M110_EQ_FF = 24;  // feed-forward taps (samples) at 2,400 and 4,800 bps
constexpr int M110_EQ_FB = 6;   // feedback taps (symbols) at 2,400 and 4,800 bps
constexpr int M110_EQ_TAPS = M110_EQ_FF + M110_EQ_FB;
constexpr int M110_EQ_LONG_FF = 36;  // 2,400 and 4,800 bps on a long echo, at most
constexpr int M110_EQ_LONG_FB = 12;
constexpr float M110_EQ_LONG_DELTA = 0.010f;
constexpr int M110_EQ_MID_FF = 32;  // 600 and 1,200 bps
constexpr int M110_EQ_MID_FB = 8;
constexpr int M110_EQ_300_FF = 50;  // 300 bps: 25 symbols, 10.4 ms
constexpr int M110_EQ_300_FB = 12;
constexpr int M110_EQ_150_FF = 56;  // 150 bps: 28 symbols, 11.7 ms
constexpr int M110_EQ_150_FB = 16;
constexpr int M110_EQ_MAX_FF = 64;
constexpr int M110_EQ_MAX_FB = 16;  // the arrays' room
constexpr int M110_EQ_MAX_TAPS = M110_EQ_MAX_FF + M110_EQ_MAX_FB;
constexpr int M110_EQ_ERR_RING = 32;  // errors in the soft-scale average
constexpr float M110_EQ_REF_SCALE = 0.01f;
// Second-order phase tracker on the equaliser output, per symbol at 2,400
// baud: proportional and integral gains on the phase error (rad), a loop
// noise bandwidth of about 30 Hz, and the integral (the residual frequency) held
// within ±0.05 rad per symbol (±19 Hz). At 2,400 bps the gains are lower
// (about 20 Hz, damping 0.87 against 1): on CCIR poor the wider loop follows the
// noise on the decisions more than the fading's phase the weights leave,
// and at 17 and 18 dB the narrower one leaves fewer bit errors.
constexpr float M110_PLL_KP = 0.05f;
constexpr float M110_PLL_KI = 0.0006f;
constexpr float M110_PLL_KP_2400 = 0.03f;
constexpr float M110_PLL_KI_2400 = 0.0003f;
constexpr float M110_PLL_MAX_FREQ = 0.05f;

struct M110Equaliser {
    int32_t n_ff = M110_EQ_FF;  // taps in use: n_ff samples, then n_fb symbols
    int32_t n_fb = M110_EQ_FB;
    M110Cpx x[M110_EQ_MAX_TAPS] = {};  // regressor: n_ff samples, then feedback, x[n_ff] newest
    M110Cpx w[M110_EQ_MAX_TAPS] = {};  // weights
    // Unit upper triangular factor U, stored by column with real and
    // imaginary parts apart: entry U[j][i] (row j < i, column i) is
    // u_re[i][j], u_im[i][j], so that both passes of the update run along
    // contiguous memory.
    float u_re[M110_EQ_MAX_TAPS][M110_EQ_MAX_TAPS] = {};
    float u_im[M110_EQ_MAX_TAPS][M110_EQ_MAX_TAPS] = {};
    float d[M110_EQ_MAX_TAPS] = {};    // diagonal factor
    M110Cpx f[M110_EQ_MAX_TAPS] = {};  // update work vectors
    M110Cpx g[M110_EQ_MAX_TAPS] = {};
    float alpha[M110_EQ_MAX_TAPS] = {};
    float c = 0.0f;                         // gain normaliser of the last update
    float delta = 0.008f;                   // forgetting: factor 1/(1 + delta)
    float delta_set = 0.008f;               // what a reset restores
    float sigma0 = 0.001f;                  // noise floor of the update
    float err_ring[M110_EQ_ERR_RING] = {};  // |e| of the last 32 errors
    float err_sum = 0.0f;                   // their sum
    int32_t err_index = 0;                  // next slot, 0 to 31
    // Phase tracker: the feed-forward samples enter rotated by -pll_phase,
    // which follows the residual carrier phase symbol by symbol.
    float pll_phase = 0.0f;      // rad, [0, 2π)
    float pll_freq = 0.0f;       // rad per symbol, within ±M110_PLL_MAX_FREQ
    bool pll_on = false;         // off after a reset, on from the first data block
    float pll_kp = M110_PLL_KP;  // gains, set per data rate
    float pll_ki = M110_PLL_KI;
};

// Constants, identity factors, zero weights; span, regressor and error ring
// stay.
void m110_eq_reset(M110Equaliser& eq);
// Sets the span (n_ff 1 to 64 samples, n_fb 0 to 16 symbols) and the
// forgetting term a reset restores, and clears the regressor; a reset must
// follow.
void m110_eq_set_span(M110Equaliser& eq, int n_ff, int n_fb, float delta);
// Identity factors only; weights, constants, regressor and error ring stay.
// Part of m110_eq_reset; the factors are not restarted between blocks.
void m110_eq_reset_factors(M110Equaliser& eq);
// Loads samples[0..n_ff-1], rotated by -pll_phase, into the feed-forward part;
// returns the output.
M110Cpx m110_eq_output(M110Equaliser& eq, const M110Cpx* samples);
// One step of the factorised update on the regressor x (gain g, normaliser
// c); the vectorised kernels the processor allows.
void m110_rls_update(M110Equaliser& eq);
// The same step in plain loops: the reference the vectorised kernels match
// bit for bit.
void m110_rls_update_plain(M110Equaliser& eq);
void m110_eq_update(M110Equaliser& eq, M110Cpx e);
void m110_eq_push_feedback(M110Equaliser& eq, M110Cpx r);
void m110_eq_track_error(M110Equaliser& eq, M110Cpx e);
// Phase tracker step on one symbol's output y and its reference r (known or
// decided); does nothing until pll_on is set.
void m110_eq_track_phase(M110Equaliser& eq, M110Cpx y, M110Cpx r);
// 1 / (sum of the recent |e| + 1e-6): the soft-decision scale.
float m110_soft_scale(const M110Equaliser& eq);
// One training step on the known point k (already randomised); returns y.
M110Cpx m110_eq_train_symbol(M110Equaliser& eq, const M110Cpx* samples, M110Cpx k);
// Probe step: known channel point k, randomiser point s; returns y × conj(s).
M110Cpx m110_eq_train_probe(M110Equaliser& eq, const M110Cpx* samples, M110Cpx s, M110Cpx k);
