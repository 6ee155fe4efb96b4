// ALE tone demodulator and symbol-timing tracker.
//
// The 8 kHz receive stream passes a 64-point sliding DFT one sample at a
// time; the strongest of the eight ALE tone bins is the sample's decision.
// The bins follow a frequency offset of the received tones (a receiver
// tuned off the transmitter): the stream is mixed down by an estimate of
// the offset made from the tones themselves while hunting for word sync,
// held through the frame that syncs and started afresh at the next
// acquisition. The samples of the last two word periods and more are
// kept, so that the word receiver can have them read again once the
// estimate has settled (the first word of a frame came in while it moved).
// A smoothed per-phase history of the decision strength feeds the word
// decoders (once per 64-sample symbol period) and a timing tracker that
// drops or repeats one sample to keep the symbol peak at the synchronised
// decoder's offset. The demodulator also keeps the signal measures other
// parts ask for: carrier detect, the SINAD figure of a word, the per-sample
// link-quality figure and the tone display levels.
//
// AleToneDemodulator is the pure engine (tests drive it directly). The
// station's one instance is reached through the fsk_* functions, which run
// on the sound card's receiving thread (see snd.h); resets asked for from
// other threads are queued as requests that the receiving thread carries
// out before its next block.
#pragma once

#include <array>
#include <cstdint>

constexpr int kFskBlock = 210;                   // samples per received block (26.25 ms at 8 kHz)
constexpr int kFskWindow = 64;                   // DFT length and samples per symbol period
constexpr int kFskBins = 32;                     // bin k is centred on k x 125 Hz
constexpr int kFskRatioRing = 147;               // symbol periods in the SINAD average
constexpr std::uint32_t kFskIdleLimit = 450000;  // symbol periods (one hour) before a DFT reset
constexpr std::uint8_t kFskNoTone = 8;           // decision of a bin that is no ALE tone
// Symbol periods of received samples kept for a second reading (more than
// two word periods).
constexpr int kFskKeptPeriods = 127;

// Cosine of a single-precision angle, worked in double, returned in single.
float fsk_cos(float x);
// Square root of a single-precision value, worked in double.
float fsk_sqrt(float x);
// 16-bit sample to float: s / 32768 for s >= 0, (s + 1) / 32768 below 0
// (the inverse of snd_float_to_pcm16's complement rule).
float fsk_scale_sample(std::int16_t s);
// Tribit of a DFT bin 0..31 (8 for a bin that carries no ALE tone).
std::uint8_t fsk_bin_tribit(int bin);

class AleToneDemodulator {
public:
    // Called once per symbol period, after the timing step, with the
    // history ready to be read (the word decoders' entry point).
    using SymbolHook = void (*)(void* context);

    AleToneDemodulator();

    void set_symbol_hook(SymbolHook hook, void* context) {
        hook_ = hook;
        hook_context_ = context;
    }

    // Demodulates n (at most kFskBlock) samples at 8 kHz. A pending timing
    // correction first repeats (+1) or drops (-1) the block's last sample.
    void demodulate_block(const std::int16_t* samples, int n);

    void init_twiddles();  // twiddles, then reset_dft
    void reset_dft();      // input ring, bins, display levels, idle count
    void reset();          // reset_dft and the smoothed metric history
    void reset_sync();     // not synchronised, then reset_dft
    void reset_timing();   // timing counter, pending correction, sync offset

    // Word sync: the offset estimate is held from now on.
    void set_synchronised() { synchronised_ = true; }
    bool synchronised() const { return synchronised_; }
    void set_sync_offset(int offset) { sync_offset_ = offset; }
    int sync_offset() const { return sync_offset_; }
    // History index 0 (oldest) .. 63 (newest): decided tribit and smoothed metric.
    void history_entry(int position, std::uint8_t* symbol, float* metric) const;
    // The same sample's eight tone magnitudes, by tribit (soft decisions).
    void history_tones(int position, float tones[8]) const;
    // Mean of the last 147 symbol periods' peak ratios (total / (total - peak)).
    float signal_quality() const;
    const std::array<float, kFskWindow>& metric_snapshot() const { return snapshot_; }
    const std::array<float, kFskBins>& display_levels() const { return level_; }
    void clear_display_levels() { level_.fill(0.0f); }

    // Test access to the timing loop.
    int timing_counter() const { return timing_counter_; }
    int pending_correction() const { return pending_; }
    void set_timing_counter(int v) { timing_counter_ = v; }
    std::uint32_t idle_count() const { return idle_; }
    void set_idle_count(std::uint32_t v) { idle_ = v; }
    // Samples processed by the last demodulate_block (209 to 211 for a block).
    int last_block_samples() const { return last_count_; }

    // Frequency offset of the received tones that the bins follow, in Hz
    // (positive: the tones came in high). While hunting it is estimated
    // from the tones themselves; once synchronised it is held for the
    // frame; every DFT reset (a new acquisition) starts it again from 0.
    double offset_hz() const { return offset_bins_ * kBinHz; }
    void set_offset_hz(double hz);
    static constexpr double kBinHz = 125.0;
    static constexpr double kMaxOffsetHz = 100.0;  // the estimate's limit either way
    // How steady the tones behind the estimate's last step were: the size
    // of the smoothed half-window products' sum against the sum of their
    // sizes (near 1 for a steady tone, low for noise; 0 before any).
    double offset_coherence() const { return coherence_; }

    // A second reading of the last `periods` symbol periods (at most
    // kFskKeptPeriods, and received since the last DFT reset), ending with
    // the period just ended: `reader` is set up as this demodulator stood
    // before them (with a period of warm-up that fills its window, or an
    // empty window where the reset left one here), their stream mixed down
    // by offset_hz held throughout, and `hook` is called once per period
    // read, with the reader's history ready. The samples are those this
    // demodulator processed, its timing corrections made; the reader makes
    // none of its own. Called from the symbol hook. Returns `periods`, or
    // 0 when they are not all kept (nothing read). Nothing here changes.
    int reread(AleToneDemodulator& reader, double offset_hz, int periods, SymbolHook hook, void* context) const;

    // Figures gathered over the last demodulate_block, for the caller to
    // hand on once per block: the sum and count of the per-sample totals
    // (link-quality measurement), the tone and noise sums (carrier
    // detect), and the block's samples as floats (voice detector).
    double block_lqa_sum() const { return block_lqa_sum_; }
    int block_lqa_count() const { return block_lqa_count_; }
    float block_tone_sum() const { return block_tone_sum_; }
    float block_noise_sum() const { return block_noise_sum_; }
    const float* block_floats() const { return x_; }

private:
    void step(float x);
    void update_display_levels(int samples);
    void track_timing();
    void update_peak_ratio();
    void track_offset();

    SymbolHook hook_ = nullptr;
    void* hook_context_ = nullptr;

    // Twice over, so the window is one contiguous run from ring_pos_.
    float ring_[2 * kFskWindow] = {};
    int ring_pos_ = 0;
    // Sliding DFT of the bins that feed decisions and sums, one lane each:
    // 4 (noise), 6, 8, .., 22 (tones), 24 (noise), and an unused pad lane.
    // The display's bins are worked from the window once per block.
    static constexpr int kLanes = 12;
    alignas(16) float re_[kLanes] = {};
    alignas(16) float im_[kLanes] = {};
    alignas(16) float c_[kLanes] = {};
    alignas(16) float s_[kLanes] = {};
    alignas(16) float mag_[kLanes] = {};
    // The tone lanes' sums over the newest half of the window only, for
    // the offset estimate: the phase of the older half against the newer
    // half of a steady tone turns by pi per bin of offset.
    static constexpr int kToneLanes = 8;
    alignas(16) float hre_[kToneLanes] = {};
    alignas(16) float him_[kToneLanes] = {};
    // The received samples mixed down by the offset (the bins' input),
    // complex, the last 64 by ring position.
    float mre_[kFskWindow] = {};
    float mim_[kFskWindow] = {};
    // The mixing oscillator and its step per sample.
    double osc_re_ = 1.0;
    double osc_im_ = 0.0;
    double rot_re_ = 1.0;
    double rot_im_ = 0.0;
    double offset_bins_ = 0.0;
    // Older-half against newer-half products of the deciding bin: summed
    // over the symbol period, and smoothed over a few periods.
    double prod_re_ = 0.0;
    double prod_im_ = 0.0;
    double prod_abs_ = 0.0;
    double avg_re_ = 0.0;
    double avg_im_ = 0.0;
    double avg_abs_ = 0.0;
    int filled_ = 0;  // samples in the window since the last reset, up to 64
    double coherence_ = 0.0;
    // The samples processed (timing corrections made), the last
    // kFskKeptPeriods + 1 periods, and how many since the last DFT reset.
    static constexpr int kKeptSamples = (kFskKeptPeriods + 1) * kFskWindow;
    static_assert((kKeptSamples & (kKeptSamples - 1)) == 0);
    float kept_[kKeptSamples] = {};
    int kept_pos_ = 0;
    int kept_count_ = 0;
    // cos and sin of -2 pi k n / 64 for the display's bins k = 1..28 (28
    // pads the vectors), row n.
    static constexpr int kDisplayLanes = 28;
    alignas(16) float dcos_[kFskWindow][kDisplayLanes] = {};
    alignas(16) float dsin_[kFskWindow][kDisplayLanes] = {};
    std::array<float, kFskBins> level_{};
    float tones_[kFskWindow][8] = {};  // by metric_ index, like symbol_

    float peak_[kFskWindow] = {};  // by history position
    float total_[kFskWindow] = {};
    int hist_pos_ = 0;

    float metric_[kFskWindow] = {};  // circular: index 0 of the history is metric_head_
    std::uint8_t symbol_[kFskWindow] = {};
    int metric_head_ = 0;
    std::array<float, kFskWindow> snapshot_{};

    float ratio_[kFskRatioRing] = {};
    int ratio_index_ = 0;

    bool synchronised_ = false;
    int sync_offset_ = 0;
    int timing_counter_ = 0;
    int pending_ = 0;
    std::uint32_t idle_ = 0;

    int last_count_ = 0;
    double block_lqa_sum_ = 0.0;
    int block_lqa_count_ = 0;
    float block_tone_sum_ = 0.0f;
    float block_noise_sum_ = 0.0f;
    float x_[kFskBlock + 2] = {};
    int block_samples_since_levels_ = 0;
};

// Paces the tone display's repaints: at most one per kInterval of the
// monotonic clock, however fast the blocks come (15 a second).
class DisplayPacer {
public:
    static constexpr long long kIntervalMs = 67;
    // True when a repaint is due at now_ms (and then counts it as made).
    bool due(long long now_ms) {
        if (last_ms_ >= 0 && now_ms - last_ms_ < kIntervalMs && now_ms >= last_ms_) return false;
        last_ms_ = now_ms;
        return true;
    }

private:
    long long last_ms_ = -1;
};

// ---- The station's demodulator ----

// Per-block entry of the receive chain (receiving thread): the demodulator,
// the tone display and the scan-dwell count for one 210-sample block.
void fsk_process_input_block(const std::int16_t* samples);
// The demodulator proper for one block, then the block's figures handed on.
void fsk_demodulate_block(const std::int16_t* samples);

// Twiddles, timing, and the word receiver connected to the demodulator.
void fsk_init();
void fsk_init_twiddles();
void fsk_reset_dft();
void fsk_reset_sync();
void fsk_reset();
void fsk_reset_timing();
void fsk_empty_hook();
// Clears the 32 peak-hold levels and asks the window to repaint them.
void fsk_clear_display_levels();
// Clears the levels only (fsk_clear_display_levels without the repaint).
void fsk_clear_levels();
// Carries out the resets that other threads asked for, and makes the
// calling thread the one that processes audio; the receiving thread calls
// it before every block, also while received audio is dropped.
void fsk_apply_requests();
// Forgets the thread that processes audio (the sound card has closed):
// resets asked for afterwards are carried out at once.
void fsk_release_audio_thread();
// Called after another thread has asked for a reset (null: nothing), so
// that a sleeping receiving thread wakes to carry it out.
void fsk_set_request_waker(void (*wake)());

void fsk_set_synchronised();
std::uint8_t fsk_is_synchronised();
void fsk_set_sync_offset(int offset);
int fsk_sync_offset();
void fsk_history_entry(int position, std::uint8_t* symbol, float* metric);
// The eight tone magnitudes (by tribit) of history index 0 to 63.
void fsk_history_tones(int position, float tones[8]);
// Copy of the 64-float metric snapshot (display).
std::array<float, kFskWindow> fsk_metric_history();
// Copy of the 32 peak-hold levels (display).
std::array<float, kFskBins> fsk_display_levels();
float fsk_signal_quality();
// True when tone sum / noise sum since the last call exceeds 8.0 (and the
// noise sum is above 0); both sums then restart.
bool fsk_signal_present();
// Activity on the channel: 3 synchronised, 2 a word decoder saw word sync
// since the last ask, 1 tones present, else 0.
int fsk_dcd_level();

// The offset estimate of the station's instance (Hz) and its coherence
// (receiving thread).
double fsk_offset_hz();
double fsk_offset_coherence();
// From the symbol hook: the station's samples read a second time at
// offset_hz (AleToneDemodulator::reread) by a reader of its own, whose
// history the two functions after it give while per_period runs.
int fsk_reread(double offset_hz, int periods, void (*per_period)(void* context), void* context);
void fsk_reread_history_entry(int position, std::uint8_t* symbol, float* metric);
void fsk_reread_history_tones(int position, float tones[8]);

// The station's instance (tests and the benchmark; receiving thread only).
AleToneDemodulator& fsk_demodulator();
// What the station's instance calls once per symbol period (the word receiver).
void fsk_set_symbol_hook(AleToneDemodulator::SymbolHook hook);
