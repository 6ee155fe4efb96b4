// The data path's step and its start.
#include "audio/m110/m110_rx_data.h"

#include <cmath>

#include "audio/m110/m110_rx_demod.h"
#include "audio/m110/m110_rx_signal.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
// Segments of a long preamble whose confirmations of its countdown stand
// for the data's confirmation (start_data).
constexpr int kPreambleConfirms = 12;
// Segments the data start may be moved by the check, in all.
constexpr int kStartMoves = 2;

// The preamble's last segment as known channel symbols (the randomised
// sync pattern, the mode's D1 and D2, count 0 and the closing symbols).
constexpr int kLastSegment = 480;
constexpr int kClosing = 32;
void last_segment(const M110RxReferences& r, int mode, M110Cpx* out) {
    int n = 0;
    for (int k = 0; k < 288; ++k) out[n++] = r.sync[k];
    for (int k = 0; k < 64; ++k) out[n++] = r.d1d2[mode][k];
    for (int k = 0; k < 96; ++k) out[n++] = r.count[0][k];
    for (int k = 0; k < kClosing; ++k) out[n++] = r.closing[k];
}

}  // namespace

void m110_derotate(M110Receiver& rx, int first, int n) {
    const float f = rx.tracker.frequency;
    float th = rx.derot_phase;
    for (int i = first; i < first + n; ++i) {
        const M110Cpx r{std::cos(th), -std::sin(th)};
        rx.history[i] = m110_cmul(rx.history[i], r);
        th -= f;
        if (th >= kTwoPi) th -= kTwoPi;
        if (th <= -kTwoPi) th += kTwoPi;
    }
    rx.derot_phase = th;
}

void m110_start_data(M110Receiver& rx, int first) {
    m110_eq_set_span(rx.eq, rx.eq.n_ff, rx.eq.n_fb, rx.eq.delta_set);
    m110_eq_reset(rx.eq);
    rx.timing_ref_set = false;
    rx.weak_blocks = 0;
    // A long preamble whose countdown half its segments confirmed is a
    // transmission: its data are given up only as a lost signal (1 s of
    // weak steps), not as a preamble unconfirmed (0.4 s). On CCIR poor at
    // 6 dB a fade of both paths over the first 0.4 s of 600L data, its
    // preamble followed over 22 segments, lost the whole message.
    rx.confirmed = rx.tracker.confirmations >= kPreambleConfirms;
    rx.block_steps = 0;
    rx.block_weak = 0;
    rx.pattern_score = 0.0f;
    rx.pattern_norm = 0.0f;
    rx.pattern_doubts = 0;
    M110Cpx known[kLastSegment];  // filled below in every mode but 75 bps
    if (rx.rx_mode == 0 || rx.rx_mode == 1) m110_walsh_init_profile(rx);
    else {
        const M110RxReferences& r = *rx.refs;
        const M110Cpx* samples = rx.history + first;
        last_segment(r, rx.rx_mode, known);
        M110Cpx closing_out[kClosing];
        for (int n = 0; n < kLastSegment; ++n) {
            const M110Cpx out = m110_eq_train_symbol(rx.eq, samples + 2 * n, known[n]);
            if (n >= kLastSegment - kClosing) closing_out[n - (kLastSegment - kClosing)] = out;
        }
        if (m110_soft_feedback_mode(rx.rx_mode)) m110_low_rate_fit_preamble(rx, closing_out, r.closing, kClosing);
        // The trained weights hold the carrier phase of the last segment;
        // from here the phase tracker follows its drift.
        rx.eq.pll_on = true;
    }
    rx.frame_counter = 0;
    rx.ic_prev_ok = false;
    rx.ic_track = {};
    if (rx.rx_mode >= 10) {
        // The symbols before the first frame are the preamble's last ones,
        // known: its channel is fitted like every other frame's. Without the
        // fit the first frame, on the equaliser's outputs alone, carried
        // most of the bit errors of a short message near the noise (its
        // coded bits land on the same decoded bits every time).
        const int back = m110_ic_back(rx.ic_taps);
        for (int k = 0; k < back; ++k) rx.ic_prev[k] = rx.refs->closing[32 - back + k];
        rx.ic_prev_ok = true;
        // The last segment's 480 known symbols start the frames' fit
        // memory, fitted and weighed as data frames are, so that the first
        // frames are fitted with the memory of later ones. A short message
        // is only a block or two long, and its first frames, fitted with
        // little memory behind them, carried much of its errors: 60-byte
        // 2400S messages at 6 dB white from 10, 13 and 11 whole in 20 (three
        // seeds) to 15, 13 and 14.
        m110_fit_track_seed(rx, rx.history + first, known, kLastSegment);
    }
}

void m110_data_step(M110Receiver& rx, bool derotate) {
    if (derotate) m110_derotate(rx, 2 * M110_RX_SECTION, M110_RX_SECTION);
    if (rx.check_early) {
        // The segment the countdown took for the first data segment, now
        // whole in the history: when it reads as a preamble, it was the
        // preamble's last, and the data begin with the next block.
        rx.check_early = false;
        if (m110_segment_reads_as_preamble(rx, rx.history + rx.data_start, rx.eq.n_ff)) {
            rx.start_moves += 1;
            m110_start_data(rx, rx.data_start);
            rx.check_early = rx.start_moves < kStartMoves;
            return;
        }
    }
    if (rx.walsh_checks > 0) {
        // 75NS and 75NL differ only in D1, so a long preamble's segments
        // whose D1 a fade turned are read now and then as a short preamble
        // (75NL on 5 ms / 5 Hz at 1 dB was acquired as 75NS in the middle
        // of its preamble and decoded as 635 bytes of junk). Its data would
        // begin while the long preamble still runs: a segment here that
        // reads as a preamble's ends the reception before anything of it
        // is delivered, and the search takes the preamble up again.
        rx.walsh_checks -= 1;
        if (m110_segment_reads_as_preamble(rx, rx.history + rx.data_start, M110_WALSH_OFFSETS)) {
            m110_rx_reset_now(rx);
            return;
        }
    }
    if (!m110_timing_resample(rx)) {
        m110_rx_reset_now(rx);
        return;
    }
    m110_demodulate_block(rx, rx.window);
    if (rx.sync_state != M110_RX_DATA) return;
    if (rx.signal_lost || !m110_timing_update(rx)) m110_rx_reset_now(rx);
}
