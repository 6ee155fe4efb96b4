// Symbol timing and the signal tests of the data path.
#include "audio/m110/m110_rx_signal.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// Symbol timing loop (m110_rx.h): proportional gain on the read position and
// integral gain on the rate, per 0.2 s block. The 75 bps modes take the same:
// with a third of them (0.06 and 0.002, for the Walsh profile's lag of about
// 7 blocks) 75NL at 200 ppm on 5 ms / 5 Hz at 2 dB measured 5e-5 to 1.5e-4,
// with these none in 2e5 bits on each of three seed sets.
constexpr double kTimingKp = 0.15;
constexpr double kTimingKi = 0.004;
// Least share of a data block's window that its probes must explain
// (signal_still_there), the failing blocks in a row that end a reception, and
// those before any block passed that leave a preamble unconfirmed.
constexpr float kConfirmShare = 0.15f;
constexpr int kLostBlocks = 5;
constexpr int kConfirmBlocks = 2;
static_assert(kLostBlocks * M110_RX_SECTION <= M110_RX_HELD_BITS,
              "a 4,800 bps step's bits are held until it is judged");
// At 4,800 bps a step's bits are the data, delivered once the step is
// judged, so a step of noise taken for the signal is delivered as junk. The
// noise after a transmission gave shares up to 0.20 (16 probes a frame and
// the best of the span's lags), against 0.98 for the signal at 17 dB; a step
// shows the signal there from this share.
constexpr float kClearShare4800 = 0.3f;

// Share of each block's profile in the template.
constexpr float kTimingTemplate = 0.05f;

// Interpolator of the re-sampled window: kInterpTaps taps of a windowed sinc
// for each of kInterpPhases fractional positions (and one more for a
// fraction of 1), tap k weighting history sample floor(pos) - kInterpTaps/2
// + 1 + k.
constexpr int kInterpTaps = 10;
constexpr int kInterpPhases = 256;
struct InterpTable {
    float h[kInterpPhases + 1][kInterpTaps];
};
const InterpTable& interp_table() {
    static const InterpTable table = [] {
        InterpTable t{};
        constexpr double kPi = 3.14159265358979323846;
        constexpr double half = kInterpTaps / 2.0;
        for (int ph = 0; ph <= kInterpPhases; ++ph) {
            const double mu = static_cast<double>(ph) / kInterpPhases;
            double sum = 0.0;
            double v[kInterpTaps];
            for (int k = 0; k < kInterpTaps; ++k) {
                // NOLINTNEXTLINE(bugprone-integer-division): the taps are even, their half whole
                const double x = static_cast<double>(k - kInterpTaps / 2 + 1) - mu;
                const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
                const double w = 0.5 * (1.0 + std::cos(kPi * x / half));
                v[k] = sinc * w;
                sum += v[k];
            }
            for (int k = 0; k < kInterpTaps; ++k) t.h[ph][k] = static_cast<float>(v[k] / sum);
        }
        return t;
    }();
    return table;
}

// Least share a segment's probes (or sync pattern) must hold to be taken
// for data (or a preamble) by the data start's check, and how many times
// the other reading's share it must be.
constexpr float kStartShare = 0.15f;
constexpr float kStartRatio = 2.0f;
// A completed interleaver block is refused when at least this share of its
// steps were weak, or when its D1 and D2 probes read as the all-zero probes
// by more than kPatternWrong of their magnitude, or by more than
// kPatternDoubt in this block and the one before. A data start a segment
// off reads -0.7 to -0.95 in every block; the equaliser's outputs in a fade
// at 5 Hz, with the signal there, as low as -0.32 in a block now and then
// (one 10 s 2400S message in 120 on 2 ms / 5 Hz at 29 dB).
constexpr int kWeakShareNum = 2;
constexpr int kWeakShareDen = 3;
constexpr float kPatternWrong = 0.5f;
constexpr float kPatternDoubt = 0.2f;

// Whether each 0.2 s step still holds the transmission, by the share of
// the window that its known probes explain (m110_probe_share). A signal
// gives S / (S + N) of its strongest path: 0.37 or more in the first block
// after a preamble at the lowest SNRs the standard rates, on two paths 5 ms
// apart, but a block that falls in a fade of both paths gives as little as
// noise does; noise, or a preamble acquired with a frequency outside the
// search's range, 0.08 to 0.12. So one weak step does not decide: a
// preamble is confirmed by the first step that passes, and kConfirmBlocks
// weak steps before that (0.4 s, less than the short interleaver's span, so
// nothing of it has been delivered yet) mean it was not a transmission.
// After that kLostBlocks failing steps in a row (1 s, longer than the fades
// of both paths at the standard's spreads) mean the signal has gone without
// its end-of-message pattern. Run before the step's interleaver block, if
// it completes, is decoded, so that a block is judged with its last step;
// at 4,800 bps, which has no interleaver block to judge, before the step's
// bits are delivered (m110_release_held_bits), against kClearShare4800.
void step_signal(M110Receiver& rx) {
    rx.block_steps += 1;
    const float least = rx.rx_mode == 13 ? kClearShare4800 : kConfirmShare;
    if (m110_probe_share(rx) >= least) {
        rx.confirmed = true;
        rx.weak_blocks = 0;
        return;
    }
    rx.block_weak += 1;
    ++rx.weak_blocks;
    const int most = rx.confirmed ? kLostBlocks : kConfirmBlocks;
    if (rx.weak_blocks >= most) rx.signal_lost = true;
}

// The best, over the lags, of how much of the frames' energy their known
// symbols explain, each frame's sum taken coherently on its own (1 for a
// clean match, about 1 / per_frame on noise). at(t, f, i) gives the i-th
// known symbol of frame f at lag t, as the received sample and the symbol
// it should be.
template <typename At>
float best_frame_share(int lags, int frames, int per_frame, At at) {
    float best = 0.0f;
    for (int t = 0; t < lags; ++t) {
        double num = 0.0;
        double den = 0.0;
        for (int f = 0; f < frames; ++f) {
            float re = 0.0f;
            float im = 0.0f;
            double e = 0.0;
            for (int i = 0; i < per_frame; ++i) {
                const auto [x, known] = at(t, f, i);
                const M110Cpx z = m110_cmulc(x, known);
                re += z.re;
                im += z.im;
                e += static_cast<double>(m110_cnorm(x));
            }
            num += static_cast<double>(re) * re + static_cast<double>(im) * im;
            den += e * per_frame;
        }
        const float share = den > 0.0 ? static_cast<float>(num / den) : 0.0f;
        best = share > best ? share : best;
    }
    return best;
}

}  // namespace

bool m110_timing_resample(M110Receiver& rx) {
    const InterpTable& tab = interp_table();
    const double step = 1.0 + rx.timing_rate;
    const double first = rx.timing_pos;
    const double last = first + step * (M110_RX_WINDOW - 1);
    constexpr int lo = -M110_RX_SECTION + kInterpTaps / 2;
    constexpr int hi = M110_RX_HISTORY - kInterpTaps / 2 - 1;
    if (!(first >= lo && last < hi)) return false;
    // The position in fixed point, 32 fraction bits (the history is 3,840
    // samples, the step within 0.1 % of 1); the phase is the fraction
    // rounded to 1/256.
    constexpr double kOne = 4294967296.0;
    const double fl0 = std::floor(first);
    const int64_t base = static_cast<int64_t>(fl0);
    int64_t at = std::llround((first - fl0) * kOne);
    const int64_t inc = std::llround(step * kOne);
    for (int n = 0; n < M110_RX_WINDOW; ++n, at += inc) {
        const int i0 = static_cast<int>(base + (at >> 32));
        const int ph = static_cast<int>(((at & 0xFFFFFFFFLL) + (1LL << 23)) >> 24);
        const float* h = tab.h[ph];
        const M110Cpx* x = rx.history + i0 - kInterpTaps / 2 + 1;
        float re = 0.0f;
        float im = 0.0f;
        for (int k = 0; k < kInterpTaps; ++k) {
            re += h[k] * x[k].re;
            im += h[k] * x[k].im;
        }
        rx.window[n] = {re, im};
    }
    return true;
}

void m110_timing_note_probe(M110Receiver& rx, const M110Cpx* samples, M110Cpx k) {
    if (rx.timing_probes < M110_RX_TIMING_PROBES) {
        rx.timing_at[rx.timing_probes] = samples;
        rx.timing_known[rx.timing_probes] = k;
        rx.timing_probes += 1;
    }
}

float m110_probe_share(const M110Receiver& rx) {
    const int per_frame = rx.probe_per_frame;
    if (per_frame <= 0 || rx.timing_probes < per_frame) return 0.0f;
    const int frames = rx.timing_probes / per_frame;
    return best_frame_share(rx.eq.n_ff, frames, per_frame, [&](int t, int f, int i) {
        const int n = f * per_frame + i;
        return std::pair<M110Cpx, M110Cpx>{rx.timing_at[n][t], rx.timing_known[n]};
    });
}

int m110_timing_profile(const M110Receiver& rx, float* profile) {
    if (rx.rx_mode == 0 || rx.rx_mode == 1) {
        float lo = rx.walsh_profile[0];
        for (float v : rx.walsh_profile) lo = v < lo ? v : lo;
        for (int t = 0; t < M110_WALSH_OFFSETS; ++t) profile[t] = rx.walsh_profile[t] - lo;
        return M110_WALSH_OFFSETS;
    }
    // |h[t]|² for t = 0 .. n_ff - 1 over the block's probes, above the
    // smallest (the noise floor).
    const int n = rx.eq.n_ff;
    float lo = 0.0f;
    for (int t = 0; t < n; ++t) {
        float re = 0.0f;
        float im = 0.0f;
        for (int i = 0; i < rx.timing_probes; ++i) {
            const M110Cpx z = m110_cmulc(rx.timing_at[i][t], rx.timing_known[i]);
            re += z.re;
            im += z.im;
        }
        profile[t] = re * re + im * im;
        lo = t == 0 || profile[t] < lo ? profile[t] : lo;
    }
    for (int t = 0; t < n; ++t) profile[t] -= lo;
    return n;
}

bool m110_timing_update(M110Receiver& rx) {
    float c[M110_RX_TIMING_SPAN];
    const int n = m110_timing_profile(rx, c);
    double e = 0.0;
    if (!rx.timing_ref_set) {
        for (int t = 0; t < n; ++t) rx.timing_template[t] = c[t];
        rx.timing_ref_set = true;
    } else {
        // Cross-correlation of the profile with the template at lags -1, 0
        // and +1, and the peak of the parabola through them.
        double x[3] = {0.0, 0.0, 0.0};
        for (int lag = -1; lag <= 1; ++lag)
            for (int t = 0; t < n; ++t)
                if (t + lag >= 0 && t + lag < n) x[lag + 1] += static_cast<double>(c[t + lag]) * rx.timing_template[t];
        const double curve = 2.0 * x[1] - x[0] - x[2];
        if (curve > 0.0) e = (x[2] - x[0]) / (2.0 * curve);
        else e = x[2] > x[0] ? 1.0 : (x[2] < x[0] ? -1.0 : 0.0);
        e = e > 1.0 ? 1.0 : (e < -1.0 ? -1.0 : e);
        // The profile enters the template moved back by the error just
        // measured, so that the template stays where the loop holds the
        // window. Taken as it stands, a profile that lags while the loop
        // learns a clock offset drags the template with it, the error it
        // measures shrinks, and on a fading channel the window slides off
        // the paths. 2400L at 200 ppm on 1e6 bits: CCIR poor 8.8e-3 to
        // 1.0e-3 (set 0), 5 ms / 1 Hz 3.3e-3 to none (set 0), 2 ms / 5 Hz
        // 1.4e-2 to 9.6e-3 (set 2); still far from the table.
        for (int t = 0; t < n; ++t) {
            const double at = t + e;
            const int i0 = static_cast<int>(std::floor(at));
            const double fr = at - i0;
            const float a0 = i0 >= 0 && i0 < n ? c[i0] : 0.0f;
            const float a1 = i0 + 1 >= 0 && i0 + 1 < n ? c[i0 + 1] : 0.0f;
            const float v = static_cast<float>((1.0 - fr) * a0 + fr * a1);
            rx.timing_template[t] += kTimingTemplate * (v - rx.timing_template[t]);
        }
    }
    const double kp = kTimingKp;
    const double ki = kTimingKi;
    double rate = rx.timing_rate + ki * e / M110_RX_SECTION;
    rate = rate > M110_RX_MAX_RATE ? M110_RX_MAX_RATE : (rate < -M110_RX_MAX_RATE ? -M110_RX_MAX_RATE : rate);
    rx.timing_rate = rate;
    rx.timing_pos += M110_RX_SECTION * rate + kp * e;
    const double last = rx.timing_pos + (1.0 + rate) * (M110_RX_WINDOW - 1);
    // NOLINTNEXTLINE(bugprone-integer-division): the taps are even, their half whole
    return rx.timing_pos >= -M110_RX_SECTION + kInterpTaps / 2 && last < M110_RX_HISTORY - kInterpTaps / 2 - 1;
}

float m110_segment_probe_share(const M110Receiver& rx, const M110Cpx* w, int lags) {
    const int per_frame = rx.probe_per_frame;
    if (per_frame <= 0) return 0.0f;
    const int data = rx.data_per_frame;
    const int frame = data + per_frame;
    // The segment's frames, but only as many as the history holds, all
    // before the block's D1 and D2 frames (whose probes differ).
    int frames = M110_RX_SECTION / (2 * frame) - 1;
    const int room = static_cast<int>((rx.history + M110_RX_HISTORY) - w) - lags;
    if (room < 2 * frame * frames) frames = room / (2 * frame);
    if (frames <= 0) return 0.0f;
    const M110RxReferences& r = *rx.refs;
    return best_frame_share(lags, frames, per_frame, [&](int t, int f, int i) {
        const int n = f * frame + data + i;
        return std::pair<M110Cpx, M110Cpx>{w[2 * n + t], r.randomiser[n % M110_RANDOMISER_LEN]};
    });
}

float m110_segment_sync_share(const M110Receiver& rx, const M110Cpx* w, int lags) {
    const M110RxReferences& r = *rx.refs;
    if (static_cast<int>((rx.history + M110_RX_HISTORY) - w) < 2 * 288 + lags) return 0.0f;
    float best = 0.0f;
    for (int t = 0; t < lags; ++t) {
        double num = 0.0;
        double den = 0.0;
        for (int i = 0; i < 9; ++i) {
            float re = 0.0f;
            float im = 0.0f;
            double e = 0.0;
            for (int k = 0; k < 32; ++k) {
                const M110Cpx x = w[2 * (32 * i + k) + t];
                const M110Cpx z = m110_cmulc(x, r.sync[32 * i + k]);
                re += z.re;
                im += z.im;
                e += static_cast<double>(m110_cnorm(x));
            }
            num += static_cast<double>(re) * re + static_cast<double>(im) * im;
            den += e * 32.0;
        }
        const float share = den > 0.0 ? static_cast<float>(num / den) : 0.0f;
        best = share > best ? share : best;
    }
    return best;
}

bool m110_segment_reads_as_data(const M110Receiver& rx, const M110Cpx* w, int lags) {
    const float p = m110_segment_probe_share(rx, w, lags);
    const float q = m110_segment_sync_share(rx, w, lags);
    return p >= kStartShare && p > kStartRatio * q;
}
bool m110_segment_reads_as_preamble(const M110Receiver& rx, const M110Cpx* w, int lags) {
    const float p = m110_segment_probe_share(rx, w, lags);
    const float q = m110_segment_sync_share(rx, w, lags);
    return q >= kStartShare && q > kStartRatio * p;
}

M110BlockVerdict m110_block_verdict(M110Receiver& rx) {
    if (rx.probe_per_frame <= 0) return M110BlockVerdict::Marked;
    const int steps = rx.block_steps;
    const int weak = rx.block_weak;
    const float score = rx.pattern_score;
    const float norm = rx.pattern_norm;
    rx.block_steps = 0;
    rx.block_weak = 0;
    rx.pattern_score = 0.0f;
    rx.pattern_norm = 0.0f;
    // Noise after a transmission whose end-of-message pattern was lost
    // decodes to junk a whole block long; a data start a segment off puts
    // the all-zero probes where D1 and D2 should be, and so does a
    // transmitter that sends zeros there in its last block.
    const bool weak_block = steps > 0 && weak * kWeakShareDen >= steps * kWeakShareNum;
    const bool doubtful = norm > 0.0f && score < -kPatternDoubt * norm;
    const bool wrong_pattern = (norm > 0.0f && score < -kPatternWrong * norm) || (doubtful && rx.pattern_doubts > 0);
    rx.pattern_doubts = doubtful ? rx.pattern_doubts + 1 : 0;
    if (weak_block) rx.signal_lost = true;
    if (rx.signal_lost) return M110BlockVerdict::Lost;
    return wrong_pattern ? M110BlockVerdict::Unmarked : M110BlockVerdict::Marked;
}

void m110_step_signal(M110Receiver& rx) {
    if (rx.probe_per_frame > 0) step_signal(rx);
}
