// The serial-tone receiver's state (M110Receiver and its parts, the
// constants that size them), its events and its reset: what every stage of
// the receive chain (m110_rx.h gives the map) reads and writes.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/m110/m110_cpx.h"
#include "audio/m110/m110_deint.h"
#include "audio/m110/m110_eq.h"
#include "audio/m110/m110_ic.h"
#include "audio/m110/m110_modes.h"
#include "audio/m110/m110_viterbi.h"

constexpr int M110_RX_BLOCK = 1920;   // input samples per step (0.2 s at 9,600/s)
constexpr int M110_RX_SECTION = 960;  // history samples per step (0.2 s at 4,800/s)
constexpr int M110_RX_HISTORY = 3 * M110_RX_SECTION;
constexpr int M110_RX_SEARCH_FIRST = 16;  // first candidate preamble position
constexpr int M110_RX_POSITIONS = 960;    // candidate positions 16 to 975
constexpr int M110_RX_BINS = 3;           // frequency bins: -50 Hz, 0, +50 Hz corrections
constexpr int M110_RX_MODES = 14;         // ModemMode 0 to 13
constexpr int M110_PATTERN_MODES = 16;    // D1/D2 pairs incl. the two query pairs
constexpr int M110_RANDOMISER_LEN = 160;
constexpr int M110_PROBE_MAX = 20;
constexpr int M110_WALSH_OFFSETS = 64;  // timing offsets of a Walsh symbol, half-symbol steps (13.3 ms)
// Lags of the timing profile at most: the Walsh offsets, or the widest
// equaliser span.
constexpr int M110_RX_TIMING_SPAN = 64;
// Probe symbols of one block at most (12 frames of 20).
constexpr int M110_RX_TIMING_PROBES = 240;
// Re-sampled samples the demodulator may read per block: 960, and what its
// longest window reaches beyond the block's last symbol.
constexpr int M110_RX_WINDOW = M110_RX_SECTION + 128;
// 4,800 bps bits held back while the signal is in doubt: as many steps of
// 960 as may fail before the reception is ended as lost.
constexpr int M110_RX_HELD_BITS = 5 * 960;
// Bytes one interleaver block decodes to at most (2400L: 11,520 bits), and
// a partly assembled one.
constexpr int M110_RX_HELD_BYTES = 11520 / 8 + 1;
// The end-of-message pattern read through wrong bits: at most
// M110_EOM_MOST_WRONG of its 32, confirmed by the M110_EOM_FLUSH_BITS
// decoded after it, the start of the coder's flush of zeros, holding at
// most M110_EOM_FLUSH_ONES ones. In random data that happens about once in
// 4e10 bits (5,489 patterns in 2^32, times 301 in 2^24).
constexpr int M110_EOM_MOST_WRONG = 3;
constexpr int M110_EOM_FLUSH_BITS = 24;
constexpr int M110_EOM_FLUSH_ONES = 2;
constexpr int M110_EOM_HELD = 32 + M110_EOM_FLUSH_BITS;
// Below this smoothed power (about -100 dB re full scale) the input is
// treated as silence and the front end outputs zeros.
constexpr double M110_AGC_POWER_FLOOR = 1e-10;
// Largest clock offset the receiver takes (extra samples per sample):
// 1,000 ppm, for the preamble's clock track and the timing loop alike.
constexpr double M110_RX_MAX_RATE = 1e-3;

enum RxSyncState : int32_t {
    M110_RX_SEARCH = 0,
    M110_RX_PREAMBLE = 1,
    M110_RX_DATA = 2,
};

// Reference material the transmitter builds (8-PSK points, unit magnitude).
struct M110RxReferences {
    M110Cpx sync[288] = {};                     // nine sync symbols, preamble-scrambled
    M110Cpx d1d2[M110_PATTERN_MODES][64] = {};  // D1 then D2 symbol of each pattern index, scrambled
    M110Cpx count[24][96] = {};                 // three count symbols of each count, scrambled
    M110Cpx closing[32] = {};                   // closing channel symbol D0, scrambled
    M110Cpx walsh_normal[4][32] = {};           // 75 bps patterns 0 to 3, not scrambled
    M110Cpx walsh_exceptional[4][32] = {};
    M110Cpx randomiser[M110_RANDOMISER_LEN] = {};  // data randomiser points
    uint8_t channel_chips[8][8] = {};              // 8-chip tribit pattern (0 or 4) of D0 to D7
    uint8_t d1[M110_PATTERN_MODES] = {};           // D1 channel symbol of each pattern index
    uint8_t d2[M110_PATTERN_MODES] = {};
};

// Where the receiver hands its bytes and ModemEvent codes.
struct M110RxSink {
    void* ctx = nullptr;
    void (*byte)(void* ctx, uint8_t byte) = nullptr;
    void (*event)(void* ctx, int code, void* data) = nullptr;
};

constexpr int M110_RX_EV_SYNC = 0;
constexpr int M110_RX_EV_SYNC_LOST = 1;
constexpr int M110_RX_EV_FREQ_OFFSET = 4;

enum class M110Demapper : int32_t { None, Walsh, Bpsk, Qpsk, Psk8 };

// What the preamble tracker keeps from block to block.
struct PreambleTracker {
    int32_t prev_mode = 0;  // last mode and count decoded while searching; survive resets
    int32_t prev_count = 0;
    float prev_frequency = 0.0f;  // and that detection's frequency and sync peak
    float prev_peak = 0.0f;
    // What the last two search blocks detected (seen[0] the last), cleared
    // at an acquisition.
    struct Seen {
        bool valid = false;
        int32_t mode = 0;
        int32_t count = 0;
        float frequency = 0.0f;
        float peak = 0.0f;
    };
    Seen seen[2];
    Seen faint;  // the last search block's sync peak whose patterns fell short of their share
    // The last search block's detection of a short preamble's mode, with
    // where it lay and the shares of its three counts.
    struct Found {
        bool valid = false;
        int32_t mode = 0;
        int32_t position = 0;
        float frequency = 0.0f;
        float peak = 0.0f;
        float counts[3] = {};
    };
    Found found;
    // A lone detection of a short preamble strong enough to stand alone
    // (a clear sync peak and D1/D2 and count patterns well above what noise
    // gives), held while the two-segment rule may still acquire; `age`
    // counts the search blocks since. On a fading channel the other two
    // segments can both be faded.
    struct Single {
        bool valid = false;
        int32_t mode = 0;
        int32_t count = 0;
        int32_t position = 0;
        int32_t age = 0;
        float frequency = 0.0f;
        float peak = 0.0f;
    };
    Single single;
    int32_t expected_count = -1;  // -1 while searching
    float best_peak = 0.0f;
    int32_t best_position = 0;
    float frequency = 0.0f;  // rad per sample at 4,800/s, minus the carrier's offset
    int32_t mismatches = 0;
    int32_t confirmations = 0;  // blocks since acquisition whose mode and count matched
    // The last block's detection lay across the edge of the positions
    // searched, a segment on (+1) or back (-1) from the tracked path; 0 if
    // not.
    int32_t across_last = 0;
    // Sums for a straight line through points (x, y) by least squares.
    struct LineSums {
        int32_t n = 0;
        double x = 0.0;
        double y = 0.0;
        double xx = 0.0;
        double xy = 0.0;
        void add(double px, double py) {
            n += 1;
            x += px;
            y += py;
            xx += px * px;
            xy += px * py;
        }
    };
    // Clock track over the preamble: the line through the refined positions
    // of one path's segments against the segment count.
    int32_t track_segment = 0;
    LineSums track;
    int32_t best_seen = 0;  // segment the tracked path was last detected on
    // Another path of the same preamble, with a clock track of its own. On a
    // fading channel the path acquired on can fade for the rest of the
    // preamble while the other carries it and the far clock moves both
    // every segment: the tracked path's last position is then several
    // samples from where its data begin, and its own track too short for a
    // rate. The rate is the slope the two tracks share, and the tracked
    // path's position is carried forward by it to the preamble's end.
    struct OtherPath {
        int32_t position = 0;
        float peak = 0.0f;
        LineSums track;
        int32_t seen = 0;  // segment of its last detection
    };
    OtherPath other;
};

// 150 to 1,200 bps: the equaliser output's gain and noise on the last block
// of known symbols (the preamble's closing segment, then each probe block).
struct M110LowRateFit {
    float mu = 0.0f;   // gain on the reference points (0.01 when perfect)
    float var = 0.0f;  // mean |z - mu × k|²
};
// Least gain a fit takes, relative to the reference amplitude.
constexpr float M110_LOW_RATE_MIN_GAIN = 0.05f;
struct M110LowRate {
    M110LowRateFit last;
    bool fitted = false;  // no fit yet: decisions are fed back whole
};

// 2,400 and 4,800 bps: what each frame's channel fit carries to the next
// (m110_eq.h gives the reasons). The earlier frames' normal equations enter
// a fit at `weight`, set as a Kalman filter would for a channel that drifts
// at random: with e the error one frame's own fit carries, n the memory's
// frames' worth and q the drift over a frame, the memory's error is e / n +
// q and its share in the next fit e / (e / n + q), so weight = 1 / (1 + n ×
// q / e). q / e comes from the innovation, the mean square difference
// between a frame's own fit and the memory's prediction of it, which is e +
// e / n + q.
struct M110FitTrack {
    M110FitMemory sums;     // the frames so far, each at the weights it was given
    float weight = 0.0f;    // of the memory in the next frame's fit, 0 to M110_FIT_MAX_WEIGHT
    float frames = 0.0f;    // n, the memory's frames' worth
    float ratio = 0.0f;     // innovation / e, smoothed over frames
    float drift = 0.0f;     // q / e
    bool measured = false;  // ratio holds a frame's measure
    float freq = 0.0f;      // the channel's phase step from frame to frame / 48, rad per symbol
};
constexpr float M110_FIT_MAX_WEIGHT = 0.95f;

// The track after a frame that could not be fitted (a fade of every path):
// the channel is lost with the memory's frames, but not how fast it drifts.
// Started afresh, the first innovation measured, between two fits made on
// poor decisions, is small against their large residual, and the weight
// went to its top at once: on a 2400S message on 2 ms / 5 Hz the memory
// then held a wrong channel for some 25 frames, half the bits wrong.
inline M110FitTrack m110_fit_track_after_loss(const M110FitTrack& was) {
    M110FitTrack fresh;
    fresh.ratio = was.ratio;
    fresh.drift = was.drift;
    fresh.measured = was.measured;
    return fresh;
}

struct M110Receiver {
    const M110RxReferences* refs = nullptr;
    M110RxSink sink;

    // Input and conditioning.
    float input[M110_RX_BLOCK] = {};
    int32_t input_fill = 0;
    float mixer_phase = 0.0f;                  // rad, [0, 2π)
    double agc_power = 1.0;                    // smoothed |x|², never reset
    M110Cpx baseband[2 * M110_RX_BLOCK] = {};  // previous block, then current, 9,600/s
    // The section before the oldest, then the oldest, middle and newest
    // sections at 4,800/s; `history` is the oldest section's start.
    M110Cpx history_ext[M110_RX_SECTION + M110_RX_HISTORY] = {};
    M110Cpx* const history = history_ext + M110_RX_SECTION;
    float derot_phase = 0.0f;  // rad, inside (-2π, 2π)

    // Preamble search.
    float metric_prev[M110_RX_BINS][M110_RX_POSITIONS] = {};
    float metric_cur[M110_RX_BINS][M110_RX_POSITIONS] = {};
    M110Cpx shifted[2][M110_RX_BLOCK] = {};  // the s- and s+ bins' samples
    // The three bins' samples (s-, unshifted, s+) with real and imaginary
    // parts apart, and the correlation sums of one sync symbol at every
    // candidate position, for the search's position-parallel loops.
    float bin_re[M110_RX_BINS][M110_RX_BLOCK] = {};
    float bin_im[M110_RX_BINS][M110_RX_BLOCK] = {};
    float corr_re[M110_RX_POSITIONS] = {};
    float corr_im[M110_RX_POSITIONS] = {};
    float metric_new[M110_RX_POSITIONS] = {};
    int32_t winning_bin = 1;  // 0 s-, 1 unshifted, 2 s+
    // The last search block's D1/D2 correlation of each mode and the energy
    // of its window, where its sync peak lay, and whether it passed its
    // floor test (the mode's decision adds them to the next block's).
    float mode_last[M110_RX_MODES] = {};
    float mode_last_energy = 0.0f;
    int32_t mode_last_position = 0;
    bool mode_last_valid = false;
    // The sync metric by position over the preamble followed so far (the
    // winning bin's, each block's added to 0.9 × the sum before): where the
    // channel's paths lie about the one locked on, which places the span of
    // the 2,400 and 4,800 bps equaliser.
    float delay_profile[M110_RX_POSITIONS] = {};
    int32_t data_start = 0;  // history index the demodulator reads from
    // Samples from data_start to the first data symbol's instant: how far
    // the demodulator's window reaches ahead of the symbol it works on
    // (less than the mode asks for when the preamble was found near the
    // start of the history).
    int32_t window_lead = 16;
    // Symbol timing (m110_rx.h's first note): the window re-sampled from the
    // history for the demodulator, its read position (history index, may be
    // down to -M110_RX_SECTION) and extra step per sample, and the loop's
    // template profile.
    M110Cpx window[M110_RX_WINDOW] = {};
    double timing_pos = 0.0;
    double timing_rate = 0.0;
    float timing_template[M110_RX_TIMING_SPAN] = {};
    bool timing_ref_set = false;
    // The block's probe symbols (their windows and unit channel points), from
    // which the timing measure of the probe modes is taken.
    const M110Cpx* timing_at[M110_RX_TIMING_PROBES] = {};
    M110Cpx timing_known[M110_RX_TIMING_PROBES] = {};
    int32_t timing_probes = 0;
    int32_t weak_blocks = 0;  // data blocks in a row whose probes were not found
    bool confirmed = false;   // a data block since the preamble held its probes
    // Where the preamble's last segment lay at the hand-over, and whether
    // the first data block is still to show that the segment after it was
    // not the preamble's (the data start's check, m110_acquire.cpp and m110_rx_data.cpp).
    int32_t handover_at = 0;
    bool check_early = false;
    int32_t start_moves = 0;  // data starts moved since the preamble
    // 75 bps: the first data segments still to be checked for a preamble's
    // (the data start's check there, m110_rx_data.cpp).
    int32_t walsh_checks = 0;
    // This interleaver block's 0.2 s steps and those whose probes were not
    // found; and its D1 and D2 probe symbols' evidence, the sum of the
    // equaliser outputs' projections on the pattern where the pattern
    // differs from the all-zero probes, and the sum of their magnitudes.
    int32_t block_steps = 0;
    int32_t block_weak = 0;
    float pattern_score = 0.0f;
    float pattern_norm = 0.0f;
    int32_t pattern_doubts = 0;  // blocks in a row whose D1 and D2 read doubtfully
    // Set when a reception is ended for a lost signal (the block that
    // showed it is not decoded); cleared at each hand-over.
    bool signal_lost = false;
    bool reception_failed = false;  // the last reception ended without its end-of-message pattern
    RxSyncState sync_state = M110_RX_SEARCH;
    int32_t rx_mode = 0;
    PreambleTracker tracker;

    // Demodulation.
    M110Equaliser eq;
    M110Demapper demapper = M110Demapper::None;
    int32_t data_per_frame = 0;   // 20 or 32
    int32_t probe_per_frame = 0;  // 20, 16, or 0 for Walsh
    int32_t frames_per_block = 0;
    int32_t frame_counter = 0;
    M110Cpx probe_d1[M110_PROBE_MAX] = {};
    M110Cpx probe_d2[M110_PROBE_MAX] = {};
    int32_t randomiser_pos = 0;  // 0 to 159
    M110DeintBuffer deint[2];
    int32_t write_index = 0;
    int32_t read_index = 0;
    bool first_buffer_filled = false;
    float walsh_profile[M110_WALSH_OFFSETS] = {};
    M110LowRate low_rate;
    // 2,400 bps: the channel fit's response length (samples from the
    // window's start), and the last m110_ic_back(ic_taps) probe symbols of
    // the previous frame (unit channel points), for the fit of the next.
    int32_t ic_taps = M110_IC_TAPS;
    M110Cpx ic_prev[M110_IC_MAX_BACK] = {};
    bool ic_prev_ok = false;
    M110FitTrack ic_track;

    // Decoding and byte assembly. Decoded bits pass a window of
    // M110_EOM_HELD bits before they are assembled into bytes, so that the
    // end-of-message pattern is recognised before any of it is delivered,
    // whole at once, or with up to M110_EOM_MOST_WRONG bits wrong once the
    // coder's flush after it confirms it (m110_put_bit).
    M110Viterbi viterbi;
    int32_t bits_to_skip = 0;
    int32_t bit_count = 0;  // 0 to 7
    uint8_t partial_byte = 0;
    uint64_t eom_window = 0;     // the newest decoded bits, newest in bit 0
    int32_t eom_fill = 0;        // bits in the window, 0 to M110_EOM_HELD
    bool message_ended = false;  // the pattern was seen: nothing more until the next set-up
    // 4,800 bps, where the demapper's bits are the data: the bits of the
    // steps whose probes have not yet shown the signal, held until a step
    // that shows it (then delivered) or until the signal is given up as
    // lost (then dropped, being what the noise after its end decodes to).
    uint8_t held_bits[M110_RX_HELD_BITS] = {};
    int32_t held_count = 0;
    // Set while an interleaver block whose D1 and D2 probes read as the
    // all-zero probes is decoded (m110_block_verdict): its bytes are held
    // here and delivered only when its end-of-message pattern shows it to
    // be a transmission's last block; otherwise they are dropped.
    bool hold_block = false;
    uint8_t held_bytes[M110_RX_HELD_BYTES] = {};
    int32_t held_bytes_count = 0;

    // A reset asked for outside the block being processed waits here for the
    // receiving thread's next block.
    std::atomic<bool> reset_requested{false};
};

// Hands a ModemEvent code to the sink.
void m110_rx_raise_event(M110Receiver& rx, int code, void* data);
// Back to search at once, the decoder reset, SYNC_LOST raised; a reception
// in progress ends as failed unless its end-of-message pattern was seen.
void m110_rx_reset_now(M110Receiver& rx);
// Back to search. Inside the block being processed (the byte callback) the
// state and the decoder change at once; from anywhere else the reset is
// carried out at the start of the next block.
void m110_rx_reset(M110Receiver& rx);
// Marks `rx` as the receiver whose block step runs on this thread (null:
// none), for m110_rx_reset; returns the one marked before.
const M110Receiver* m110_rx_enter_block(const M110Receiver* rx);
