// Receiver back end: per-mode set-up, frame demodulation with the
// equaliser, demappers, the 75 bps Walsh path, the deinterleaver pair,
// Viterbi decoding and byte assembly.
#include "audio/m110/m110_rx_demod.h"

#include <array>
#include <bit>
#include <cmath>

#include "audio/m110/m110_rx_signal.h"

namespace {

struct RxModeRow {
    int mode;
    M110Demapper demapper;
    int data_per_frame;
    int probe_per_frame;
    int frames_per_block;
    int bits_per_step;  // data bits per 0.2 s
};

// Receive side of the fourteen modes: demapper, frame structure (data and
// probe symbols), frames (or Walsh symbols) per interleaver block and data
// bits per 0.2 s step.
constexpr auto kRxModes = std::to_array<RxModeRow>({
    {0, M110Demapper::Walsh, 0, 0, 45, 15},      // 75NS
    {1, M110Demapper::Walsh, 0, 0, 360, 15},     // 75NL
    {2, M110Demapper::Bpsk, 20, 20, 36, 30},     // 150S
    {3, M110Demapper::Bpsk, 20, 20, 288, 30},    // 150L
    {4, M110Demapper::Bpsk, 20, 20, 36, 60},     // 300S
    {5, M110Demapper::Bpsk, 20, 20, 288, 60},    // 300L
    {6, M110Demapper::Bpsk, 20, 20, 36, 120},    // 600S
    {7, M110Demapper::Bpsk, 20, 20, 288, 120},   // 600L
    {8, M110Demapper::Qpsk, 20, 20, 36, 240},    // 1200S
    {9, M110Demapper::Qpsk, 20, 20, 288, 240},   // 1200L
    {10, M110Demapper::Psk8, 32, 16, 30, 480},   // 2400S
    {11, M110Demapper::Psk8, 32, 16, 240, 480},  // 2400L
    {12, M110Demapper::Psk8, 32, 16, 30, 480},   // 2400V
    {13, M110Demapper::Psk8, 32, 16, 30, 960},   // 4800S
});

constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < kRxModes.size(); ++i)
        if (kRxModes[i].mode != static_cast<int>(i)) return false;
    return true;
}
static_assert(rows_in_order(), "row i of the receive mode table must hold mode i");
static_assert(kRxModes.size() == M110_RX_MODES, "one row per ModemMode");

constexpr float kDiag = 0.707f;
// 8-PSK point k at k × 45°.
constexpr M110Cpx kPsk8[8] = {
    {1.0f, 0.0f},  {kDiag, kDiag},   {0.0f, 1.0f},  {-kDiag, kDiag},
    {-1.0f, 0.0f}, {-kDiag, -kDiag}, {0.0f, -1.0f}, {kDiag, -kDiag},
};
// Bits carried by each point (Gray mappings), most significant first.
constexpr int kBpskBits[8] = {0, 0, 0, 0, 1, 0, 0, 0};  // points 0, 4
constexpr int kQpskBits[8] = {0, 0, 1, 0, 3, 0, 2, 0};  // points 0, 2, 4, 6
constexpr int kPsk8Bits[8] = {0, 1, 3, 2, 6, 7, 5, 4};

bool is_4800(const M110Receiver& rx) { return rx.rx_mode == 13; }

// Counts one more frame of the interleaver block and returns the probe
// pattern that ends it: D1 after the next-to-last frame, D2 after the
// last, none (all zeros) otherwise.
const M110Cpx* next_frame_probe(M110Receiver& rx) {
    rx.frame_counter += 1;
    if (rx.frame_counter == rx.frames_per_block - 1) return rx.probe_d1;
    if (rx.frame_counter == rx.frames_per_block) {
        rx.frame_counter = 0;
        return rx.probe_d2;
    }
    return nullptr;
}

}  // namespace

bool m110_low_rate_mode(int mode) { return mode >= 2 && mode <= 7; }

bool m110_soft_feedback_mode(int mode) { return mode >= 2 && mode <= 9; }

int m110_rx_bits_per_step(int mode) {
    if (mode < 0 || mode >= M110_RX_MODES) return 0;
    return kRxModes[mode].bits_per_step;
}

void m110_set_rx_mode(M110Receiver& rx, int mode) {
    if (mode < 0 || mode >= M110_RX_MODES) return;
    rx.rx_mode = mode;
    const M110DeintGeometry geo = m110_deint_geometry(mode);
    m110_deint_setup(rx.deint[0], geo);
    m110_deint_setup(rx.deint[1], geo);
    rx.frames_per_block = kRxModes[mode].frames_per_block;
    m110_rx_setup_mode(rx, mode);
}

void m110_rx_setup_mode(M110Receiver& rx, int mode) {
    m110_viterbi_reset(rx.viterbi);
    rx.low_rate = {};
    rx.ic_prev_ok = false;
    rx.ic_track = {};
    rx.write_index = 0;
    rx.read_index = 0;
    rx.randomiser_pos = 0;
    rx.bits_to_skip = M110_VITERBI_DELAY;
    rx.bit_count = 0;
    rx.eom_window = 0;
    rx.eom_fill = 0;
    rx.message_ended = false;
    rx.held_count = 0;
    rx.hold_block = false;
    rx.held_bytes_count = 0;
    rx.first_buffer_filled = false;
    const RxModeRow& row = kRxModes[mode];
    rx.demapper = row.demapper;
    rx.data_per_frame = row.data_per_frame;
    rx.probe_per_frame = row.probe_per_frame;
    if (row.probe_per_frame > 0) {
        const M110RxReferences& r = *rx.refs;
        const uint8_t* d1 = r.channel_chips[r.d1[mode] & 7];
        const uint8_t* d2 = r.channel_chips[r.d2[mode] & 7];
        for (int i = 0; i < M110_PROBE_MAX; ++i) {
            rx.probe_d1[i] = i < 16 ? kPsk8[d1[i % 8] & 7] : kPsk8[0];
            rx.probe_d2[i] = i < 16 ? kPsk8[d2[i % 8] & 7] : kPsk8[0];
        }
    }
    if (mode == 13) rx.bits_to_skip = 0;
}

void m110_deint_write(M110Receiver& rx, float value) { m110_deint_put(rx.deint[rx.write_index], value); }

float m110_deint_read(M110Receiver& rx) { return m110_deint_get(rx.deint[rx.read_index]); }

namespace {

DemapResult demap_symbol(M110Receiver& rx, M110Cpx y, M110Cpx s, bool write_soft, float scale_given = -1.0f) {
    const M110Cpx z = m110_cmulc(y, s);
    int first = 0;
    int stride = 1;
    if (rx.demapper == M110Demapper::Bpsk) stride = 4;
    else if (rx.demapper == M110Demapper::Qpsk) stride = 2;
    // Projections on the candidates. The decision is the largest, scanning
    // up from a best of 0; with no positive projection (the origin, or a
    // boundary) the first candidate is taken.
    float dk[8] = {};
    int best = first;
    float best_d = 0.0f;
    for (int k = first; k < 8; k += stride) {
        dk[k] = z.re * kPsk8[k].re + z.im * kPsk8[k].im;
        if (dk[k] > best_d) {
            best_d = dk[k];
            best = k;
        }
    }
    const int* point_bits = kBpskBits;
    int nbits = 1;
    if (rx.demapper == M110Demapper::Qpsk) {
        point_bits = kQpskBits;
        nbits = 2;
    } else if (rx.demapper == M110Demapper::Psk8) {
        point_bits = kPsk8Bits;
        nbits = 3;
    }
    DemapResult res;
    res.decision = point_bits[best];
    // Each bit's soft value is half the difference between the best
    // projection among the points where it is 0 and the best where it is 1
    // (for BPSK simply the in-phase component), weighted by the inverse
    // square of the recent error level: the soft scale once, and once more
    // relative to the reference amplitude 0.01. Bits near a decision
    // boundary thus carry little weight, and symbols in a fade little more.
    const float scale = scale_given >= 0.0f ? scale_given : m110_soft_scale(rx.eq);
    const float weight = 0.5f * scale * (scale * M110_EQ_REF_SCALE);
    for (int i = nbits - 1; i >= 0 && write_soft; --i) {
        if (is_4800(rx)) {
            if (rx.held_count < M110_RX_HELD_BITS)
                rx.held_bits[rx.held_count++] = static_cast<uint8_t>((res.decision >> i) & 1);
            continue;
        }
        float best0 = -2.0f;
        float best1 = -2.0f;
        for (int k = first; k < 8; k += stride) {
            float& b = ((point_bits[k] >> i) & 1) ? best1 : best0;
            b = dk[k] > b ? dk[k] : b;
        }
        m110_deint_write(rx, weight * (best0 - best1));
    }
    res.y = y;
    res.r = m110_cscale(m110_cmul(kPsk8[best], s), M110_EQ_REF_SCALE);
    res.e = m110_csub(res.r, y);
    return res;
}

}  // namespace

DemapResult m110_demap(M110Receiver& rx, M110Cpx y, M110Cpx s) { return demap_symbol(rx, y, s, true); }

void m110_walsh_symbol(M110Receiver& rx, const M110Cpx* samples, int position, bool exceptional) {
    const M110RxReferences& refs = *rx.refs;
    const auto& set = exceptional ? refs.walsh_exceptional : refs.walsh_normal;
    float e[4][M110_WALSH_OFFSETS];
    float energy[4];
    for (int w = 0; w < 4; ++w) {
        M110Cpx ref[32];
        for (int i = 0; i < 32; ++i)
            ref[i] = m110_cmul(set[w][i], refs.randomiser[(position + i) % M110_RANDOMISER_LEN]);
        energy[w] = 0.0f;
        for (int t = 0; t < M110_WALSH_OFFSETS; ++t) {
            float re = 0.0f;
            float im = 0.0f;
            for (int k = 0; k < 32; ++k) {
                const M110Cpx a = samples[t + 2 * k];
                re += a.re * ref[k].re + a.im * ref[k].im;
                im += a.im * ref[k].re - a.re * ref[k].im;
            }
            e[w][t] = re * re + im * im;
            energy[w] += e[w][t] * rx.walsh_profile[t];
        }
    }
    int best = 0;
    float best_e = 0.0f;
    float total = 0.0f;
    for (int w = 0; w < 4; ++w) {
        if (energy[w] > best_e) {
            best_e = energy[w];
            best = w;
        }
        total += energy[w];
    }
    for (int t = 0; t < M110_WALSH_OFFSETS; ++t) rx.walsh_profile[t] = 0.99f * rx.walsh_profile[t] + 0.01f * e[best][t];
    // Each bit's soft value is the best energy among the two patterns where
    // it is 0 less the best where it is 1, relative to the total: the first
    // bit is 0 for patterns 0 and 1, the second for patterns 0 and 3. A bit
    // the two likeliest patterns agree on is sure even when they compete.
    // No energy at all (silence): no confidence rather than 0/0.
    float soft[2] = {0.0f, 0.0f};
    if (total > 0.0f) {
        const auto larger = [](float a, float b) { return a > b ? a : b; };
        soft[0] = (larger(energy[0], energy[1]) - larger(energy[2], energy[3])) / total;
        soft[1] = (larger(energy[0], energy[3]) - larger(energy[1], energy[2])) / total;
    }
    m110_deint_write(rx, soft[0]);
    m110_deint_write(rx, soft[1]);
}

void m110_walsh_init_profile(M110Receiver& rx) {
    const int b = rx.winning_bin;
    for (int t = 0; t < M110_WALSH_OFFSETS; ++t) {
        const int p = rx.data_start + t;
        const int i = p - M110_RX_SEARCH_FIRST;
        rx.walsh_profile[t] = (i >= 0 && i < M110_RX_POSITIONS) ? rx.metric_cur[b][i] + rx.metric_prev[b][i] : 0.0f;
    }
}

namespace {

// Fit of one block of known symbols: the equaliser's output z for a known
// point k is taken as mu × k plus noise of variance var (complex, mean
// |z - mu × k|²). mu is the output's gain, below the reference amplitude
// where the equaliser cannot undo a fade; it is kept above a twentieth of
// it so that a block with no signal gives small soft values, not a sign
// flip.
M110LowRateFit fit_known(const M110Cpx* z, const M110Cpx* k, int n) {
    float gain = 0.0f;
    for (int i = 0; i < n; ++i) gain += m110_cmulc(z[i], k[i]).re;
    gain /= static_cast<float>(n);
    const float floor = M110_LOW_RATE_MIN_GAIN * M110_EQ_REF_SCALE;
    const float mu = gain > floor ? gain : floor;
    float var = 0.0f;
    for (int i = 0; i < n; ++i) var += m110_cnorm(m110_csub(z[i], m110_cscale(k[i], mu)));
    return {mu, var / static_cast<float>(n) + 1e-12f};
}

// 1,200 bps: a QPSK data symbol on the window `samples` with randomiser
// point s, as m110_low_rate_data_symbol does a BPSK one. The points (0,
// 90, 180 and 270 degrees, Gray-coded) turned by -45 degrees lie on the
// diagonals: the first bit is 0 where the real part is positive, the
// second where the imaginary part is negative, each part of amplitude
// 1 / sqrt 2, so that each part's expected value is tanh(L / 2) of it, L =
// 2 sqrt 2 mu x / var being the log-likelihood ratio of its value x.
// Returns the output turned by the randomiser point.
constexpr float kSqrt2 = 1.41421356f;
constexpr float kHalfSqrt2 = 0.70710678f;
constexpr M110Cpx kQpskTurn{kHalfSqrt2, -kHalfSqrt2};  // e^(-j pi / 4)
M110Cpx qpsk_data_symbol(M110Receiver& rx, const M110Cpx* samples, M110Cpx s) {
    const M110LowRate& lr = rx.low_rate;
    const M110Cpx y = m110_eq_output(rx.eq, samples);
    const M110Cpx w = m110_cmulc(y, s);
    const M110Cpx u = m110_cmul(w, kQpskTurn);
    const float h = kHalfSqrt2 * M110_EQ_REF_SCALE;
    const M110Cpx hard_u{u.re < 0.0f ? -h : h, u.im < 0.0f ? -h : h};
    M110Cpx soft_u = hard_u;
    if (lr.fitted) {
        const float c = 2.0f * kSqrt2 * lr.last.mu / lr.last.var;
        soft_u = {std::tanh(0.5f * c * u.re) * h, std::tanh(0.5f * c * u.im) * h};
    }
    const M110Cpx back = m110_cmul(s, M110Cpx{kHalfSqrt2, kHalfSqrt2});
    const M110Cpx hard = m110_cmul(hard_u, back);
    const M110Cpx soft = m110_cmul(soft_u, back);
    m110_eq_track_error(rx.eq, m110_csub(hard, y));
    m110_eq_update(rx.eq, m110_csub(soft, y));
    m110_eq_track_phase(rx.eq, y, hard);
    m110_eq_push_feedback(rx.eq, soft);
    return w;
}

// 150, 300 and 600 bps: twelve frames of 20 BPSK data symbols and 20
// probes; 1,200 bps the same with QPSK data symbols.
// What is done here and not in the other probe modes (m110_eq.h gives the
// reasons):
// - Each data symbol is fed back, and adapts the equaliser, as its expected
//   value given the output, tanh(L / 2) × the point, L being the bit's
//   log-likelihood ratio 4 mu Re(z) / var from the fit of the last probe
//   block. A decision inside a fade thus enters the feedback and the
//   weights at a fraction of its size, and a wrong one does little harm.
// - The soft values of a frame's data go to the deinterleaver after the
//   probe block that follows them. z is then the mean of the output at the
//   time and the output through the weights the probes have trained since
//   (with the same feedback values), which follow the channel better than
//   weights adapted on decisions alone; the soft value is 4 mu Re(z) / var
//   with mu and var the mean of the fits of the probe blocks on both sides
//   of the data.
void demodulate_low_rate_block(M110Receiver& rx, const M110Cpx* samples) {
    const M110RxReferences& refs = *rx.refs;
    M110LowRate& lr = rx.low_rate;
    const bool qpsk = rx.demapper == M110Demapper::Qpsk;
    int q = 0;
    for (int fr = 0; fr < 12; ++fr) {
        constexpr int kData = M110_PROBE_MAX;  // 20 data symbols, then 20 probes
        const int q_data = q;
        M110Cpx zr[kData];
        M110Cpx rand[kData];
        M110Cpx fed_back[kData][M110_EQ_MAX_FB];
        for (int i = 0; i < kData; ++i) {
            rand[i] = refs.randomiser[rx.randomiser_pos];
            for (int j = 0; j < rx.eq.n_fb; ++j) fed_back[i][j] = rx.eq.x[rx.eq.n_ff + j];
            zr[i] = qpsk ? qpsk_data_symbol(rx, samples + q, rand[i])
                         : M110Cpx{m110_low_rate_data_symbol(rx, samples + q, rand[i]), 0.0f};
            rx.randomiser_pos = (rx.randomiser_pos + 1) % M110_RANDOMISER_LEN;
            q += 2;
        }
        const M110Cpx* pattern = next_frame_probe(rx);
        M110Cpx zp[M110_PROBE_MAX];
        M110Cpx kp[M110_PROBE_MAX];
        for (int i = 0; i < M110_PROBE_MAX; ++i) {
            kp[i] = pattern ? pattern[i] : M110Cpx{1.0f, 0.0f};
            zp[i] = m110_eq_train_probe(rx.eq, samples + q, refs.randomiser[rx.randomiser_pos], kp[i]);
            m110_timing_note_probe(rx, samples + q, m110_cmul(kp[i], refs.randomiser[rx.randomiser_pos]));
            if (pattern) m110_note_pattern_probe(rx, zp[i], kp[i]);
            rx.randomiser_pos = (rx.randomiser_pos + 1) % M110_RANDOMISER_LEN;
            q += 2;
        }
        // The data again through the weights the probes have just trained,
        // with the same feedback values; the two outputs are averaged.
        M110Cpx regressor[M110_EQ_MAX_TAPS];
        for (int j = 0; j < M110_EQ_MAX_TAPS; ++j) regressor[j] = rx.eq.x[j];
        for (int i = 0; i < kData; ++i) {
            for (int j = 0; j < rx.eq.n_fb; ++j) rx.eq.x[rx.eq.n_ff + j] = fed_back[i][j];
            const M110Cpx y = m110_eq_output(rx.eq, samples + q_data + 2 * i);
            const M110Cpx w = m110_cmulc(y, rand[i]);
            zr[i].re = 0.5f * (zr[i].re + w.re);
            if (qpsk) zr[i].im = 0.5f * (zr[i].im + w.im);
        }
        for (int j = 0; j < M110_EQ_MAX_TAPS; ++j) rx.eq.x[j] = regressor[j];
        const M110LowRateFit after = fit_known(zp, kp, M110_PROBE_MAX);
        const M110LowRateFit before = lr.fitted ? lr.last : after;
        const float mu = 0.5f * (before.mu + after.mu);
        const float var = 0.5f * (before.var + after.var);
        for (const M110Cpx z : zr) {
            if (!qpsk) {
                m110_deint_write(rx, 4.0f * mu * z.re / var);
                continue;
            }
            const M110Cpx u = m110_cmul(z, kQpskTurn);
            const float c = 2.0f * kSqrt2 * mu / var;
            m110_deint_write(rx, c * u.re);
            m110_deint_write(rx, -c * u.im);
        }
        lr.last = after;
        lr.fitted = true;
    }
}

// Expected value and remaining variance of a unit 8-PSK channel symbol
// s × P_k given an estimate z of it with log-likelihoods c × Re(z conj(s P_k))
// (c = 2 mu / var for z = mu a + noise of variance var).
void psk8_posterior(M110Cpx z, M110Cpx s, float c, M110Cpx& mean, float& var) {
    const M110Cpx zd = m110_cmulc(z, s);
    float e[8];
    float top = -1e30f;
    for (int k = 0; k < 8; ++k) {
        e[k] = c * (zd.re * kPsk8[k].re + zd.im * kPsk8[k].im);
        top = e[k] > top ? e[k] : top;
    }
    float sum = 0.0f;
    M110Cpx m{};
    for (int k = 0; k < 8; ++k) {
        const float x = e[k] - top;
        const float p = x > -40.0f ? std::exp(x) : 0.0f;
        sum += p;
        m = m110_cadd(m, m110_cscale(kPsk8[k], p));
    }
    m = m110_cscale(m, 1.0f / sum);
    mean = m110_cmul(m, s);
    const float v = 1.0f - m110_cnorm(m);
    var = v > 0.0f ? v : 0.0f;
}

// Nearest unit channel point to z (s × P_k).
M110Cpx psk8_nearest(M110Cpx z, M110Cpx s) {
    const M110Cpx zd = m110_cmulc(z, s);
    int best = 0;
    float best_d = -1e30f;
    for (int k = 0; k < 8; ++k) {
        const float d = zd.re * kPsk8[k].re + zd.im * kPsk8[k].im;
        if (d > best_d) {
            best_d = d;
            best = k;
        }
    }
    return m110_cmul(kPsk8[best], s);
}

// Fit-and-cancel passes over a 2,400 bps frame at most: kIcPasses where
// the earlier frames carry at least kIcDriftingWeight of the fit, else
// kIcPassesDrifting. With little memory (the channel drifting from frame to
// frame, as on 2 ms / 5 Hz, or just after a fade) a frame's fit rests on its
// own decisions, which start from the equaliser's outputs, and on 5 Hz
// fading those are often wrong (on two messages of 2400S at 29 dB that came
// with 92 and 165 bytes wrong, a third to a half of the equaliser's
// decisions, against a sixth to an eighth of the fit's after three
// passes); three more passes take the fit further from that start. Where
// the memory holds the fit, more passes only chase the noise on this
// frame's decisions (at 6 dB on white noise one short message in 200 more
// came with errors).
constexpr int kIcPasses = 3;
constexpr int kIcPassesDrifting = 6;
constexpr float kIcDriftingWeight = 0.5f;
// A fitted tap whose power is below this many times the fit's estimation
// error (noise / symbols) is set to 0.
constexpr float kIcEmptyTap = 8.0f;

// Share of each frame's measure in the fit track's smoothed innovation
// ratio, and of its frequency error in the track's frequency.
constexpr float kFitTrackSmoothing = 0.2f;
constexpr float kFitFreqGain = 0.3f;
// The memory's weight in a frame's fit before any innovation was measured.
constexpr float kFitFirstWeight = 0.5f;

// Errors in the window that sets each data symbol's soft-value weight:
// half before the symbol, half from it on.
constexpr int kSoftWindow = 32;

// The fit track after a frame fitted at `fit` (its own equations alone
// giving `own`) with `was` the track before it; `predicted` is the
// memory's prediction of the frame's channel, null when there was none.
void update_fit_track(const M110FitTrack& was, M110FitTrack& track, const M110ChannelFit& fit, const M110Cpx* own,
                      const M110ChannelFit* predicted) {
    constexpr int nd = 32;
    constexpr int np = 16;
    // What the frame tells of the channel's drift (M110FitTrack): the
    // innovation between its own fit and the memory's prediction, against
    // e, the error of its own fit (noise × taps / symbols).
    if (predicted) {
        double innovation = 0.0;
        double lag_re = 0.0;
        double lag_im = 0.0;
        for (int t = 0; t < fit.taps; ++t) {
            innovation += m110_cnorm(m110_csub(own[t], predicted->h[t]));
            const M110Cpx c = m110_cmulc(own[t], predicted->h[t]);
            lag_re += c.re;
            lag_im += c.im;
        }
        // The prediction's phase against the frame's own fit: a frequency
        // error d (rad per symbol) leaves the memory behind by about 48 d
        // for each frame of its mean age, taken as its frames' worth. The
        // frequency is held within the phase tracker's bounds, so that
        // noise alone cannot walk it off.
        if (lag_re != 0.0 || lag_im != 0.0) {
            const double lag = std::atan2(lag_im, lag_re);
            const float f = track.freq + kFitFreqGain * static_cast<float>(lag / (was.frames * (nd + np)));
            track.freq = f > M110_PLL_MAX_FREQ ? M110_PLL_MAX_FREQ : (f < -M110_PLL_MAX_FREQ ? -M110_PLL_MAX_FREQ : f);
        }
        // The innovation is e + e / n + q: its smoothed ratio to e gives
        // q / e.
        const double expected = static_cast<double>(fit.noise) * fit.taps / (nd + np);
        const float ratio = expected > 0.0 ? static_cast<float>(innovation / expected) : 0.0f;
        track.ratio = track.measured ? track.ratio + kFitTrackSmoothing * (ratio - track.ratio) : ratio;
        track.measured = true;
        const float drift = track.ratio - 1.0f - 1.0f / was.frames;
        track.drift = drift > 0.0f ? drift : 0.0f;
    }
    // The memory after this frame, in frames' worth, and its weight in the
    // next fit, 1 / (1 + n q / e): on a still channel 1 (held at
    // M110_FIT_MAX_WEIGHT), the memory averaging every frame so far; as the
    // drift grows, older frames count less. Before any measure a frame's
    // fit takes the one before at half weight.
    track.frames = static_cast<float>(was.weight) * was.frames + 1.0f;
    if (track.measured) {
        const float w = 1.0f / (1.0f + track.frames * track.drift);
        track.weight = w < M110_FIT_MAX_WEIGHT ? w : M110_FIT_MAX_WEIGHT;
    } else {
        track.weight = kFitFirstWeight;
    }
}

// A frame of n symbols' 2n samples turned back at the phase tracker's
// frequency, so that a carrier offset the tracker follows leaves the channel
// still over the fit (15 Hz turns it by 1.9 rad in a 48-symbol frame).
void turn_back_frame(const M110Receiver& rx, const M110Cpx* samples, int n, M110Cpx* rot) {
    for (int m = 0; m < 2 * n; ++m) {
        const float ph = -0.5f * rx.eq.pll_freq * static_cast<float>(m);
        rot[m] = m110_cmul(samples[m], M110Cpx{std::cos(ph), std::sin(ph)});
    }
}

// What a frame of n symbols is fitted with besides its own equations: the
// earlier frames' (the track `was`), turned on by what `freq` moves the
// channel in a frame, the frame's own added into `now`; and the memory's
// prediction of the frame's fit, when it has one. `past` points into the
// struct, so it is filled where it stays.
struct FramePast {
    M110Cpx own[M110_IC_MAX_TAPS] = {};
    M110FitPast past;
    M110ChannelFit predicted;
    bool have_prediction = false;

    FramePast() = default;
    FramePast(const FramePast&) = delete;
    FramePast& operator=(const FramePast&) = delete;

    void set(const M110FitTrack& was, float freq, int n, int taps, M110FitTrack& now) {
        const float turn_ph = freq * static_cast<float>(n);
        past.memory = &was.sums;
        past.weight = was.weight;
        past.turn = M110Cpx{std::cos(turn_ph), std::sin(turn_ph)};
        past.sum = &now.sums;
        past.own = own;
        have_prediction =
            was.sums.valid && was.sums.taps == taps && m110_fit_from_memory(was.sums, past.turn, predicted);
    }
    const M110ChannelFit* prediction() const { return have_prediction ? &predicted : nullptr; }
};

// Channel fits and interference-cancelling estimates of a 2,400 bps frame
// (m110_eq.h gives the reasons). y_at and rho2 are the equaliser's outputs
// for the 32 data symbols and the mean square error about each (unit
// points), s_at their randomiser points, known the frame's 16 probes as
// channel points; the previous frame's last probes are in rx.ic_prev.
// Writes the data's estimates to z and returns their gain mu, or -1 when no
// fit or filter could be made (the caller keeps the equaliser's outputs).
float reequalise_psk8_frame(const M110Receiver& rx, const M110Cpx* samples, const M110Cpx* y_at, const M110Cpx* s_at,
                            const float* rho2, const M110Cpx* known, M110Cpx* z, M110FitTrack& track) {
    constexpr int nd = 32;
    constexpr int np = 16;
    const int B = m110_ic_back(rx.ic_taps);
    // Symbols -B to 47: hard points (to tell when the decisions stop
    // changing), expected values and the variance left about them for the
    // fit and the cancelling. Fitted on the expected values, a doubtful
    // decision pulls the channel less than a sure one, and its variance
    // keeps the fit from taking the noise for echoes: on white noise at 9 dB
    // 2400L went from 1.5e-5 and 5.4e-5 (two seed sets, hard decisions) to
    // 7.4e-6 and 9.8e-6, on 2 ms / 5 Hz at 29 dB from 2.2e-4 and 3.2e-4 to
    // 3.7e-5 and 2.5e-6.
    constexpr int kMax = M110_IC_MAX_BACK + nd + np;
    M110Cpx a[kMax];
    M110Cpx mean[kMax];
    float var[kMax];
    for (int k = 0; k < B; ++k) {
        a[k] = mean[k] = rx.ic_prev[k];
        var[k] = 0.0f;
    }
    for (int i = 0; i < np; ++i) {
        a[B + nd + i] = mean[B + nd + i] = known[i];
        var[B + nd + i] = 0.0f;
    }
    for (int i = 0; i < nd; ++i) {
        const M110Cpx z1 = m110_cscale(y_at[i], 1.0f / M110_EQ_REF_SCALE);
        a[B + i] = psk8_nearest(z1, s_at[i]);
        psk8_posterior(z1, s_at[i], 2.0f / rho2[i], mean[B + i], var[B + i]);
    }
    // The earlier frames' equations are turned on by what the track's own
    // frequency (track.freq) moves the channel in a frame.
    const M110FitTrack& was = rx.ic_track;
    M110Cpx rot[2 * (nd + np)];
    turn_back_frame(rx, samples, nd + np, rot);
    FramePast fp;
    fp.set(was, track.freq, nd + np, rx.ic_taps, track);
    M110ChannelFit fit;
    float mu = -1.0f;
    const int passes = was.weight < kIcDriftingWeight ? kIcPassesDrifting : kIcPasses;
    for (int pass = 0; pass < passes; ++pass) {
        if (!m110_fit_channel(rot, mean, nd + np, fit, rx.ic_taps, var, &fp.past)) return -1.0f;
        // Taps within the fit's own noise are taken as empty: each tap's
        // estimate carries about noise / (symbols) of error, and on a short
        // channel most of the span is only that, added to every estimate.
        // On white noise at 6 dB this takes the bytes wrong in 6,000 at
        // 2400S from 185 to 60, and 2400L on 2 ms / 5 Hz at 29 dB from
        // 1.3e-5 and 3.2e-6 to none in 3e5 bits. With earlier frames in the
        // fit its error is that of 1 + weight × frames frames, and so is the
        // bar: on a still channel the pulse's small outer taps (about 5 % of
        // its energy on white noise at 6 dB) are kept.
        // Before the last pass a fit whose every tap is under the bar is
        // kept whole: on a first pass fitted on poor decisions the residual,
        // and with it the bar, is large (on 2 ms / 5 Hz up to ten times that
        // of the pass after), and emptied the frame would be given up with
        // the channel there to be found: on one 2400S message at 29 dB the
        // first 19 frames of the data, their bits taken from the equaliser
        // with a third of them wrong.
        const float empty = kIcEmptyTap * fit.noise / (static_cast<float>(nd + np) * (1.0f + was.weight * was.frames));
        bool kept = false;
        for (int t = 0; t < fit.taps && !kept; ++t) kept = m110_cnorm(fit.h[t]) >= empty;
        if (kept || pass + 1 == passes)
            for (int t = 0; t < fit.taps; ++t)
                if (m110_cnorm(fit.h[t]) < empty) fit.h[t] = {};
        mu = m110_ic_equalise(rot, fit, mean, var, nd, z);
        if (!(mu > 0.0f && mu < 1.0f)) return -1.0f;
        if (pass + 1 == passes) break;
        // The next pass fits on these decisions and cancels with these
        // expected values; when no decision changed, the fit would be the
        // same and the estimates little different.
        const float c = 2.0f / (1.0f - mu);
        bool changed = false;
        for (int i = 0; i < nd; ++i) {
            const M110Cpx hard = psk8_nearest(z[i], s_at[i]);
            changed = changed || std::fabs(hard.re - a[B + i].re) + std::fabs(hard.im - a[B + i].im) > 0.1f;
            a[B + i] = hard;
            psk8_posterior(z[i], s_at[i], c, mean[B + i], var[B + i]);
        }
        if (!changed) break;
    }
    update_fit_track(was, track, fit, fp.own, fp.prediction());
    return mu;
}

// One 32-data, 16-probe frame at 2,400 and 4,800 bps (2400S, 2400L, 2400V,
// 4800S; at 4,800 bps the bits of the points decided go straight to the
// byte assembly). 4800S took the equaliser's outputs alone until its
// table row on 2 ms / 0.5 Hz at 26 dB measured 5e-2, 6e-3 and 5e-2 on three
// seed sets; through the channel fit 3.4e-4, 9.0e-4 and 4.7e-4.
//
// The equaliser runs as at every other rate: decision-directed on the data,
// then trained on the probes that follow. The data's soft values are held
// back until the probes are through. Then the data are estimated again from
// the frame's channel fit (reequalise_psk8_frame), and their bits weighted
// by the noise that fit leaves. Where no fit is made, the equaliser's
// outputs are used, each bit weighted by the root mean square error of the
// kSoftWindow symbols centred on its symbol: the 16 before it (from the
// error ring where they precede the frame) and the data and probes from it
// on. The same window's error gives the first pass of the fit the
// confidence of each decision.
//
// (Re-equalising the data with weights blended from those reached after
// the probes was tried and gained nothing measurable: in a deep fade the
// inverse of the channel that the weights hold changes far faster than the
// channel itself.)
void demodulate_psk8_frame(M110Receiver& rx, const M110Cpx* samples, const M110Cpx* pattern) {
    const M110RxReferences& refs = *rx.refs;
    M110Equaliser& eq = rx.eq;
    constexpr int nd = 32;
    constexpr int np = 16;
    static_assert(kSoftWindow / 2 <= M110_EQ_ERR_RING && nd - 1 + kSoftWindow / 2 <= nd + np,
                  "the window stays within the error ring and the frame");
    M110Cpx y_at[nd];
    M110Cpx s_at[nd];
    float err2[nd + np];            // |e|², data then probes
    float before[kSoftWindow / 2];  // |e| of the symbols before the frame, oldest first
    for (int k = 0; k < kSoftWindow / 2; ++k)
        before[k] = eq.err_ring[(eq.err_index + M110_EQ_ERR_RING - kSoftWindow / 2 + k) % M110_EQ_ERR_RING];

    int q = 0;
    for (int i = 0; i < nd; ++i) {
        const M110Cpx s = refs.randomiser[rx.randomiser_pos];
        const M110Cpx y = m110_eq_output(eq, samples + q);
        const DemapResult d = demap_symbol(rx, y, s, false);
        y_at[i] = y;
        s_at[i] = s;
        err2[i] = m110_cnorm(d.e);
        m110_eq_track_error(eq, d.e);
        m110_eq_update(eq, d.e);
        m110_eq_track_phase(eq, d.y, d.r);
        m110_eq_push_feedback(eq, d.r);
        rx.randomiser_pos = (rx.randomiser_pos + 1) % M110_RANDOMISER_LEN;
        q += 2;
    }
    for (int i = 0; i < np; ++i) {
        const M110Cpx k = m110_cmul(pattern ? pattern[i] : kPsk8[0], refs.randomiser[rx.randomiser_pos]);
        const M110Cpx y = m110_eq_train_symbol(eq, samples + q, k);
        m110_timing_note_probe(rx, samples + q, k);
        if (pattern) m110_note_pattern_probe(rx, m110_cmulc(y, refs.randomiser[rx.randomiser_pos]), pattern[i]);
        err2[nd + i] = m110_cnorm(m110_csub(m110_cscale(k, M110_EQ_REF_SCALE), y));
        rx.randomiser_pos = (rx.randomiser_pos + 1) % M110_RANDOMISER_LEN;
        q += 2;
    }
    // |e|² from kSoftWindow / 2 symbols before the frame to its last probe.
    double e2[kSoftWindow / 2 + nd + np];
    for (int k = 0; k < kSoftWindow / 2; ++k) e2[k] = static_cast<double>(before[k]) * before[k];
    for (int k = 0; k < nd + np; ++k) e2[kSoftWindow / 2 + k] = err2[k];
    double sum = 0.0;
    for (int k = 0; k < kSoftWindow; ++k) sum += e2[k];
    float rho2[nd];  // pass 1's mean square error about each data symbol, unit points
    float scale_at[nd];
    for (int i = 0; i < nd; ++i) {
        if (i > 0) sum += e2[i - 1 + kSoftWindow] - e2[i - 1];
        sum = sum > 0.0 ? sum : 0.0;
        // In the units of m110_soft_scale: 1 / (32 × the typical |e|).
        const double rms = std::sqrt(sum / kSoftWindow);
        scale_at[i] = static_cast<float>(1.0 / (M110_EQ_ERR_RING * rms + 1e-6));
        rho2[i] = static_cast<float>(sum / kSoftWindow / (M110_EQ_REF_SCALE * M110_EQ_REF_SCALE)) + 1e-6f;
    }

    // Known probes of this frame, unit channel points.
    M110Cpx known[np];
    int pos = (rx.randomiser_pos + M110_RANDOMISER_LEN - np) % M110_RANDOMISER_LEN;
    for (int i = 0; i < np; ++i) {
        known[i] = m110_cmul(pattern ? pattern[i] : kPsk8[0], refs.randomiser[pos]);
        pos = (pos + 1) % M110_RANDOMISER_LEN;
    }
    M110Cpx z[nd];
    float mu = -1.0f;
    if (rx.ic_prev_ok) {
        M110FitTrack next = rx.ic_track;
        if (!next.sums.valid) next.freq = eq.pll_freq;
        mu = reequalise_psk8_frame(rx, samples, y_at, s_at, rho2, known, z, next);
        if (mu > 0.0f) rx.ic_track = next;
        else rx.ic_track = m110_fit_track_after_loss(rx.ic_track);
    }
    if (mu > 0.0f) {
        // z is about mu × the point with noise of variance mu (1 - mu): in
        // the units of m110_soft_scale the error level is sqrt(1 - mu).
        const float one_less = 1.0f - mu > 1e-4f ? 1.0f - mu : 1e-4f;
        const float scale = 1.0f / (M110_EQ_ERR_RING * M110_EQ_REF_SCALE * std::sqrt(one_less));
        for (int i = 0; i < nd; ++i) demap_symbol(rx, m110_cscale(z[i], M110_EQ_REF_SCALE), s_at[i], true, scale);
    } else {
        for (int i = 0; i < nd; ++i) demap_symbol(rx, y_at[i], s_at[i], true, scale_at[i]);
    }
    static_assert(M110_IC_MAX_BACK <= np, "the previous frame's probes reach the fit's first samples");
    const int back = m110_ic_back(rx.ic_taps);
    for (int k = 0; k < back; ++k) rx.ic_prev[k] = known[np - back + k];
    rx.ic_prev_ok = true;
}

}  // namespace

void m110_fit_track_seed(M110Receiver& rx, const M110Cpx* samples, const M110Cpx* known, int n) {
    constexpr int frame = 48;
    const int back = m110_ic_back(rx.ic_taps);
    int first = n - frame;
    while (first - frame >= back) first -= frame;
    M110FitTrack track = {};
    track.freq = rx.eq.pll_freq;
    for (int at = first; at >= back && at + frame <= n; at += frame) {
        const M110FitTrack was = track;
        M110Cpx rot[2 * frame];
        turn_back_frame(rx, samples + 2 * at, frame, rot);
        FramePast fp;
        fp.set(was, was.freq, frame, rx.ic_taps, track);
        M110ChannelFit fit;
        if (!m110_fit_channel(rot, known + at - back, frame, fit, rx.ic_taps, nullptr, &fp.past)) {
            rx.ic_track = {};
            return;
        }
        update_fit_track(was, track, fit, fp.own, fp.prediction());
    }
    rx.ic_track = track;
}

float m110_low_rate_data_symbol(M110Receiver& rx, const M110Cpx* samples, M110Cpx s) {
    const M110LowRate& lr = rx.low_rate;
    const M110Cpx y = m110_eq_output(rx.eq, samples);
    const float v = m110_cmulc(y, s).re;
    const M110Cpx hard = m110_cscale(s, v < 0.0f ? -M110_EQ_REF_SCALE : M110_EQ_REF_SCALE);
    M110Cpx soft = hard;
    if (lr.fitted) {
        const float llr = 4.0f * lr.last.mu * v / lr.last.var;
        soft = m110_cscale(s, std::tanh(0.5f * llr) * M110_EQ_REF_SCALE);
    }
    m110_eq_track_error(rx.eq, m110_csub(hard, y));
    m110_eq_update(rx.eq, m110_csub(soft, y));
    m110_eq_track_phase(rx.eq, y, hard);
    m110_eq_push_feedback(rx.eq, soft);
    return v;
}

void m110_low_rate_fit_preamble(M110Receiver& rx, const M110Cpx* z, const M110Cpx* k, int n) {
    rx.low_rate.last = fit_known(z, k, n);
    rx.low_rate.fitted = true;
}

void m110_note_pattern_probe(M110Receiver& rx, M110Cpx z, M110Cpx k) {
    // Where the pattern's point is c4 (the all-zero probes' c0 turned half
    // a turn) the two readings differ; elsewhere they agree. At 150 to
    // 600 bps the soft-feedback equaliser's outputs on them are no guide:
    // 150L on 5 ms / 5 Hz at 4 dB, its probes clearly there, read -0.55 on
    // its first block and lost the message; the data start's check stands
    // alone there.
    if (!(k.re < 0.0f) || m110_low_rate_mode(rx.rx_mode)) return;
    rx.pattern_score += m110_cmulc(z, k).re;
    rx.pattern_norm += std::sqrt(m110_cnorm(z));
}

// 4,800 bps: once a step's probes have been judged, its bits (and those of
// the weak steps held before it) go to the byte assembly if the step showed
// the signal, wait while it may still come back, and are dropped when it is
// given up as lost: with the end-of-message pattern missed, the steps after
// the signal's end would otherwise deliver the noise's bits. A reset from
// inside the byte callback stops the steps after the one being delivered.
void m110_release_held_bits(M110Receiver& rx) {
    if (rx.signal_lost) {
        rx.held_count = 0;
        return;
    }
    if (rx.weak_blocks > 0) return;
    const int n = rx.held_count;
    const int step = m110_rx_bits_per_step(rx.rx_mode);
    rx.held_count = 0;
    for (int i = 0; i < n && !rx.message_ended; ++i) {
        if (i > 0 && i % step == 0 && rx.sync_state != M110_RX_DATA) break;
        m110_put_bit(rx, rx.held_bits[i]);
    }
}

void m110_demodulate_block(M110Receiver& rx, const M110Cpx* samples) {
    const M110RxReferences& refs = *rx.refs;
    int q = 0;
    rx.timing_probes = 0;
    if (rx.demapper == M110Demapper::Walsh) {
        for (int n = 0; n < 15; ++n) {
            rx.frame_counter += 1;
            const bool exceptional = rx.frame_counter == rx.frames_per_block;
            if (exceptional) rx.frame_counter = 0;
            m110_walsh_symbol(rx, samples + q, rx.randomiser_pos, exceptional);
            rx.randomiser_pos = (rx.randomiser_pos + 32) % M110_RANDOMISER_LEN;
            q += 64;
        }
    } else if (m110_soft_feedback_mode(rx.rx_mode)) {
        demodulate_low_rate_block(rx, samples);
    } else if (rx.demapper != M110Demapper::None) {
        const int frames = rx.probe_per_frame == 20 ? 12 : 10;
        for (int fr = 0; fr < frames; ++fr) {
            if (rx.probe_per_frame == 16) {
                const M110Cpx* pattern = next_frame_probe(rx);
                demodulate_psk8_frame(rx, samples + q, pattern);
                q += 2 * (rx.data_per_frame + rx.probe_per_frame);
                continue;
            }
            for (int i = 0; i < rx.data_per_frame; ++i) {
                const M110Cpx s = refs.randomiser[rx.randomiser_pos];
                const M110Cpx y = m110_eq_output(rx.eq, samples + q);
                const DemapResult d = m110_demap(rx, y, s);
                m110_eq_track_error(rx.eq, d.e);
                m110_eq_update(rx.eq, d.e);
                m110_eq_track_phase(rx.eq, d.y, d.r);
                m110_eq_push_feedback(rx.eq, d.r);
                rx.randomiser_pos = (rx.randomiser_pos + 1) % M110_RANDOMISER_LEN;
                q += 2;
            }
            const M110Cpx* pattern = next_frame_probe(rx);
            for (int i = 0; i < rx.probe_per_frame; ++i) {
                const M110Cpx k = pattern ? pattern[i] : kPsk8[0];
                const M110Cpx z = m110_eq_train_probe(rx.eq, samples + q, refs.randomiser[rx.randomiser_pos], k);
                if (pattern) m110_note_pattern_probe(rx, z, k);
                m110_timing_note_probe(rx, samples + q, m110_cmul(k, refs.randomiser[rx.randomiser_pos]));
                rx.randomiser_pos = (rx.randomiser_pos + 1) % M110_RANDOMISER_LEN;
                q += 2;
            }
        }
    }
    // The equaliser's factors carry on into the next block: restarting them
    // from the identity every 480 symbols throws away the correlation
    // estimate, and the first symbols after each restart fit the noise
    // (on white noise at 12 dB, -7 dB mean squared error instead of -12).
    // An interleaver block is decoded whole in the step that completes it,
    // so that its last byte (and the end-of-message pattern, which ends the
    // reception) leaves at most a step after its last symbol arrived, not an
    // interleaver span later. The decoder takes it a step's bits at a time;
    // a reset from inside the byte callback lets the rest of those bits
    // through and stops the rest of the block.
    m110_step_signal(rx);
    if (is_4800(rx)) m110_release_held_bits(rx);
    M110DeintBuffer& w = rx.deint[rx.write_index];
    if (w.capacity > 0 && w.count >= w.capacity) {
        rx.read_index = rx.write_index;
        rx.write_index ^= 1;
        rx.first_buffer_filled = true;
        const int full = rx.read_index;
        // A block the signal had left is not decoded: the reception ends
        // with what came before it. One without its D1 and D2 delivers
        // only what its end-of-message pattern shows to be a message's end.
        const M110BlockVerdict verdict = m110_block_verdict(rx);
        if (verdict == M110BlockVerdict::Lost) return;
        rx.hold_block = verdict == M110BlockVerdict::Unmarked;
        rx.held_bytes_count = 0;
        const int bits = m110_rx_bits_per_step(rx.rx_mode);
        while (rx.deint[full].count > 0 && rx.sync_state == M110_RX_DATA && !rx.message_ended)
            m110_decode_block(rx, bits);
        if (rx.hold_block) {
            rx.hold_block = false;
            rx.held_bytes_count = 0;
            rx.signal_lost = true;
        }
    }
}

void m110_decode_block(M110Receiver& rx, int bits) {
    const int mode = rx.rx_mode;
    for (int i = 0; i < bits; ++i) {
        float a;
        float b;
        if (mode == 2 || mode == 3) {
            float r[8];
            for (float& v : r) v = m110_deint_read(rx);
            a = r[0] + r[2] + r[4] + r[6];
            b = r[1] + r[3] + r[5] + r[7];
        } else if (mode == 4 || mode == 5) {
            float r[4];
            for (float& v : r) v = m110_deint_read(rx);
            a = r[0] + r[2];
            b = r[1] + r[3];
        } else {
            a = m110_deint_read(rx);
            b = m110_deint_read(rx);
        }
        m110_put_bit(rx, m110_viterbi_step(rx.viterbi, a, b));
    }
    if (rx.deint[rx.read_index].count <= 0) {
        rx.read_index ^= 1;
        m110_check_lock(rx);
    }
}

namespace {

void assemble_bit(M110Receiver& rx, int bit) {
    rx.partial_byte = static_cast<uint8_t>((rx.partial_byte << 1) | (bit & 1));
    rx.bit_count += 1;
    if (rx.bit_count == 8) {
        rx.bit_count = 0;
        if (rx.hold_block) {
            if (rx.held_bytes_count < M110_RX_HELD_BYTES) rx.held_bytes[rx.held_bytes_count++] = rx.partial_byte;
        } else if (rx.sink.byte) {
            rx.sink.byte(rx.sink.ctx, rx.partial_byte);
        }
    }
}

// The bytes of a block held for want of its D1 and D2, once its end shows:
// delivered in order, up to a reset from the byte callback.
void release_held_bytes(M110Receiver& rx) {
    rx.hold_block = false;
    const int n = rx.held_bytes_count;
    rx.held_bytes_count = 0;
    for (int i = 0; i < n && rx.sync_state == M110_RX_DATA; ++i)
        if (rx.sink.byte) rx.sink.byte(rx.sink.ctx, rx.held_bytes[i]);
}

}  // namespace

void m110_put_bit(M110Receiver& rx, int bit) {
    if (rx.message_ended) return;
    if (rx.bits_to_skip > 0) {
        rx.bits_to_skip -= 1;
        return;
    }
    // A bit leaves the window for the byte assembly once M110_EOM_HELD newer
    // ones have been decoded. The message has ended (at any bit position:
    // the data need not be whole bytes) when the newest 32 bits are the
    // end-of-message pattern, or when the oldest 32 are within
    // M110_EOM_MOST_WRONG bits of it and the newer ones read as the flush
    // that follows it: an error burst of the decoder over the pattern,
    // which a weak signal leaves now and then, would otherwise let the
    // flush and the fill after it through as data. The bits before the
    // pattern are delivered, a partly assembled byte completed with 0
    // bits; the pattern and everything decoded after it are dropped, and
    // the receiver goes back to search.
    constexpr int kOldest = M110_EOM_HELD - 1;
    constexpr uint64_t kHeldMask = (uint64_t{1} << M110_EOM_HELD) - 1;
    constexpr uint64_t kFlushMask = (uint64_t{1} << M110_EOM_FLUSH_BITS) - 1;
    if (rx.eom_fill == M110_EOM_HELD) assemble_bit(rx, static_cast<int>(rx.eom_window >> kOldest & 1));
    else rx.eom_fill += 1;
    rx.eom_window = ((rx.eom_window << 1) | static_cast<uint64_t>(bit & 1)) & kHeldMask;
    bool ended = false;
    if (rx.eom_fill >= 32 && static_cast<uint32_t>(rx.eom_window) == kM110Eom) {
        for (int i = rx.eom_fill - 1; i >= 32; --i) assemble_bit(rx, static_cast<int>(rx.eom_window >> i & 1));
        ended = true;
    } else if (rx.eom_fill == M110_EOM_HELD) {
        const auto pattern = static_cast<uint32_t>(rx.eom_window >> M110_EOM_FLUSH_BITS);
        ended = std::popcount(pattern ^ kM110Eom) <= M110_EOM_MOST_WRONG &&
                std::popcount(rx.eom_window & kFlushMask) <= M110_EOM_FLUSH_ONES;
    }
    if (!ended) return;
    while (rx.bit_count > 0) assemble_bit(rx, 0);
    rx.message_ended = true;
    if (rx.hold_block) release_held_bytes(rx);
    m110_rx_reset(rx);
}

void m110_check_lock(M110Receiver& rx) {
    if (rx.rx_mode != 0 && rx.rx_mode != 1) return;
    float lo = rx.walsh_profile[0];
    float hi = rx.walsh_profile[0];
    for (float v : rx.walsh_profile) {
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    // hi / lo < 2, written so that a zero minimum never resets.
    if (hi < 2.0f * lo) m110_rx_reset(rx);
}
