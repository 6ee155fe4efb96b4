#include "audio/fsk.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/snd_link.h"
#include "audio/vad.h"
#include "core/con.h"

namespace {

// Bin-to-tribit table, bins 0..20: the inverse of the tone assignment
// (bin 6 000, 8 001, 10 011, 12 010, 14 110, 16 111, 18 101, 20 100).
constexpr std::array<std::uint8_t, 21> kBinTribit = {
    8, 8, 8, 8, 8, 8, 0, 8, 1, 8, 3, 8, 2, 8, 6, 8, 7, 8, 5, 8, 4,
};

constexpr float kSampleScale = 3.05176e-5f;  // about 1 / 32768
constexpr float kSmoothOld = 0.98f;          // metric history: weight of one period ago
constexpr float kSmoothNew = 0.02f;
constexpr float kQualityScale = 0.0068f;  // about 1 / 147
constexpr int kTimingLimit = 16;          // symbol periods of one-sided timing error
constexpr float kLevelDecay = 0.999f;     // display peak hold, per sample
// Offset estimate, once per symbol period while hunting. The products of
// the deciding bin's two half windows are smoothed over a few periods
// (kOffsetKeep of the sum carried on); their phase is the residual offset
// and their coherence (the size of the sum against the sum of the sizes)
// tells a steady tone from noise, whose products turn every way. The step
// is kOffsetGain times the residual, weighed by the coherence to the
// fourth power, and while they are incoherent the estimate falls back
// towards 0 (kOffsetLeak times the cube of the incoherence), so that
// noise alone keeps it within some 15 Hz of 0 (rms; a tone that arrives
// more than a bin, 125 Hz, from where the estimate stands would be read a
// tone off). The pull back works on a weak signal's estimate too and
// holds it short of the tones' offset (at -7 dB, 80 Hz off, by 15 Hz with
// the square of the incoherence, by 5 Hz with its cube).
constexpr double kOffsetKeep = 0.75;
constexpr double kOffsetGain = 0.7;
constexpr double kOffsetLeak = 0.3;
constexpr double kPi = 3.141592653589793;
// Only a deciding bin that holds this share of the nine tone bins' sum
// feeds the estimate: a strong carrier outside the decision bins (a tone
// at 2,750 Hz) leaves the estimate alone.
constexpr float kDecidingShare = 0.15f;

// Bin of each sliding-DFT lane; lane 11 only pads the vectors.
constexpr int kLaneBin[12] = {4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 2};
constexpr int kLaneNoiseLow = 0;    // bin 4, 500 Hz
constexpr int kLaneFirstTone = 1;   // bin 6
constexpr int kLaneNoiseHigh = 10;  // bin 24, 3,000 Hz

}  // namespace

float fsk_cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }

float fsk_sqrt(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }

float fsk_scale_sample(std::int16_t s) {
    if (s >= 0) return static_cast<float>(s) * kSampleScale;
    return static_cast<float>(s + 1) * kSampleScale;
}

std::uint8_t fsk_bin_tribit(int bin) {
    if (bin < 0 || bin >= static_cast<int>(kBinTribit.size())) return kFskNoTone;
    return kBinTribit[bin];
}

AleToneDemodulator::AleToneDemodulator() {
    init_twiddles();
    reset_timing();
}

void AleToneDemodulator::init_twiddles() {
    constexpr double kTwoPi = 6.283185307179586;
    for (int l = 0; l < kLanes; ++l) {
        const int k = kLaneBin[l];
        c_[l] = static_cast<float>(std::cos(-kTwoPi * k / kFskWindow));
        s_[l] = static_cast<float>(std::sin(-kTwoPi * k / kFskWindow));
    }
    for (int n = 0; n < kFskWindow; ++n) {
        for (int l = 0; l < kDisplayLanes; ++l) {
            const int t = ((l + 1) * n) & (kFskWindow - 1);
            dcos_[n][l] = static_cast<float>(std::cos(-kTwoPi * t / kFskWindow));
            dsin_[n][l] = static_cast<float>(std::sin(-kTwoPi * t / kFskWindow));
        }
    }
    reset_dft();
}

void AleToneDemodulator::reset_dft() {
    for (float& v : ring_) v = 0.0f;
    for (int l = 0; l < kLanes; ++l) {
        re_[l] = 0.0f;
        im_[l] = 0.0f;
    }
    for (int l = 0; l < kToneLanes; ++l) {
        hre_[l] = 0.0f;
        him_[l] = 0.0f;
    }
    for (int i = 0; i < kFskWindow; ++i) {
        mre_[i] = 0.0f;
        mim_[i] = 0.0f;
    }
    osc_re_ = 1.0;
    osc_im_ = 0.0;
    filled_ = 0;
    coherence_ = 0.0;
    kept_count_ = 0;
    set_offset_hz(0.0);
    prod_re_ = prod_im_ = prod_abs_ = 0.0;
    avg_re_ = avg_im_ = avg_abs_ = 0.0;
    level_.fill(0.0f);
    ring_pos_ = 0;
    idle_ = 0;
}

void AleToneDemodulator::reset() {
    reset_dft();
    for (float& v : metric_) v = 0.0f;
}

void AleToneDemodulator::reset_sync() {
    synchronised_ = false;
    reset_dft();
}

void AleToneDemodulator::reset_timing() {
    timing_counter_ = 0;
    pending_ = 0;
    sync_offset_ = 0;
}

void AleToneDemodulator::history_entry(int position, std::uint8_t* symbol, float* metric) const {
    const int i = (metric_head_ + (position & (kFskWindow - 1))) & (kFskWindow - 1);
    if (symbol) *symbol = symbol_[i];
    if (metric) *metric = metric_[i];
}

void AleToneDemodulator::history_tones(int position, float tones[8]) const {
    const int i = (metric_head_ + (position & (kFskWindow - 1))) & (kFskWindow - 1);
    // Stored by bin (6, 8, .., 20); handed out by tribit.
    for (int j = 0; j < 8; ++j) tones[kBinTribit[6 + 2 * j]] = tones_[i][j];
}

float AleToneDemodulator::signal_quality() const {
    float sum = 0.0f;
    for (float r : ratio_) sum += r;
    return sum * kQualityScale;
}

void AleToneDemodulator::demodulate_block(const std::int16_t* samples, int n) {
    if (n > kFskBlock) n = kFskBlock;
    if (n < 0) n = 0;
    for (int i = 0; i < n; ++i) x_[i] = fsk_scale_sample(samples[i]);
    if (pending_ != 0 && n > 0) {
        x_[n] = x_[n - 1];
        n += pending_;
        pending_ = 0;
    }
    block_lqa_sum_ = 0.0;
    block_lqa_count_ = 0;
    block_tone_sum_ = 0.0f;
    block_noise_sum_ = 0.0f;
    for (int i = 0; i < n; ++i) step(x_[i]);
    update_display_levels(n);
    last_count_ = n;
}

void AleToneDemodulator::update_display_levels(int samples) {
    // Bins 1 to 27 of the window as it stands; the peak hold of the levels
    // as if the magnitude had stayed at this value over the whole block.
    float decay = 1.0f;
    for (int i = 0; i < samples; ++i) decay *= kLevelDecay;
    const float* w = ring_ + ring_pos_;
    typedef float V4 __attribute__((vector_size(16)));
    constexpr int kVectors = kDisplayLanes / 4;
    V4 re[kVectors] = {};
    V4 im[kVectors] = {};
    for (int n = 0; n < kFskWindow; ++n) {
        const V4 x = {w[n], w[n], w[n], w[n]};
        const auto* c = reinterpret_cast<const V4*>(dcos_[n]);
        const auto* s = reinterpret_cast<const V4*>(dsin_[n]);
        for (int v = 0; v < kVectors; ++v) {
            re[v] += x * c[v];
            im[v] += x * s[v];
        }
    }
    for (int k = 1; k <= 27; ++k) {
        const float a = re[(k - 1) / 4][(k - 1) % 4];
        const float b = im[(k - 1) / 4][(k - 1) % 4];
        const float m = std::sqrt(a * a + b * b);
        level_[k] = m > level_[k] ? m : level_[k] * decay + m * (1.0f - decay);
    }
}

void AleToneDemodulator::step(float x) {
    // The display's window keeps the samples as received.
    ring_[ring_pos_] = x;
    ring_[ring_pos_ + kFskWindow] = x;
    kept_[kept_pos_] = x;
    kept_pos_ = (kept_pos_ + 1) & (kKeptSamples - 1);
    if (kept_count_ < kKeptSamples) ++kept_count_;
    // The bins' input: the sample mixed down by the offset estimate, so a
    // tone that came in off frequency lies on its bin again.
    const float yr = static_cast<float>(x * osc_re_);
    const float yi = static_cast<float>(x * osc_im_);
    {
        const double r = osc_re_ * rot_re_ - osc_im_ * rot_im_;
        osc_im_ = osc_re_ * rot_im_ + osc_im_ * rot_re_;
        osc_re_ = r;
    }
    // Sliding DFT: replace the sample leaving the window, rotate the bins.
    const int half = (ring_pos_ + kFskWindow / 2) & (kFskWindow - 1);
    const float delta_re = yr - mre_[ring_pos_];
    const float delta_im = yi - mim_[ring_pos_];
    const float half_re = yr - mre_[half];
    const float half_im = yi - mim_[half];
    mre_[ring_pos_] = yr;
    mim_[ring_pos_] = yi;
    ring_pos_ = (ring_pos_ + 1) & (kFskWindow - 1);
#if defined(__SSE2__)
    // The same single-precision operations as the scalar loop below, four
    // lanes at a time (no fused multiply-add), and so the same results.
    const __m128 dr = _mm_set1_ps(delta_re);
    const __m128 di = _mm_set1_ps(delta_im);
    for (int l = 0; l < kLanes; l += 4) {
        const __m128 a = _mm_add_ps(_mm_load_ps(re_ + l), dr);
        const __m128 b = _mm_add_ps(_mm_load_ps(im_ + l), di);
        const __m128 c = _mm_load_ps(c_ + l);
        const __m128 s = _mm_load_ps(s_ + l);
        const __m128 re = _mm_sub_ps(_mm_mul_ps(a, c), _mm_mul_ps(b, s));
        const __m128 im = _mm_add_ps(_mm_mul_ps(a, s), _mm_mul_ps(b, c));
        _mm_store_ps(re_ + l, re);
        _mm_store_ps(im_ + l, im);
        // A correctly rounded single-precision root equals the double
        // root rounded to single (fsk_sqrt).
        _mm_store_ps(mag_ + l, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im))));
    }
    const __m128 hr = _mm_set1_ps(half_re);
    const __m128 hi = _mm_set1_ps(half_im);
    for (int l = 0; l < kToneLanes; l += 4) {
        const __m128 a = _mm_add_ps(_mm_load_ps(hre_ + l), hr);
        const __m128 b = _mm_add_ps(_mm_load_ps(him_ + l), hi);
        const __m128 c = _mm_loadu_ps(c_ + kLaneFirstTone + l);
        const __m128 s = _mm_loadu_ps(s_ + kLaneFirstTone + l);
        _mm_store_ps(hre_ + l, _mm_sub_ps(_mm_mul_ps(a, c), _mm_mul_ps(b, s)));
        _mm_store_ps(him_ + l, _mm_add_ps(_mm_mul_ps(a, s), _mm_mul_ps(b, c)));
    }
#else
    for (int l = 0; l < kLanes; ++l) {
        const float a = re_[l] + delta_re;
        const float b = im_[l] + delta_im;
        re_[l] = a * c_[l] - b * s_[l];
        im_[l] = a * s_[l] + b * c_[l];
        mag_[l] = fsk_sqrt(re_[l] * re_[l] + im_[l] * im_[l]);
    }
    for (int l = 0; l < kToneLanes; ++l) {
        const float a = hre_[l] + half_re;
        const float b = him_[l] + half_im;
        hre_[l] = a * c_[kLaneFirstTone + l] - b * s_[kLaneFirstTone + l];
        him_[l] = a * s_[kLaneFirstTone + l] + b * c_[kLaneFirstTone + l];
    }
#endif

    // Decision over the tone bins 6, 8, .., 20 (the lowest bin wins a tie);
    // bin 22 counts in the sums only.
    int best_bin = 0;
    float best = 0.0f;
    float total = 0.0f;
    for (int l = kLaneFirstTone; l < kLaneFirstTone + 9; ++l) {
        const float m = mag_[l];
        if (l < kLaneFirstTone + 8 && m > best) {
            best = m;
            best_bin = kLaneBin[l];
        }
        total += m;
    }
    if (filled_ < kFskWindow) ++filled_;
    if (best_bin != 0 && filled_ == kFskWindow && best > kDecidingShare * total) {
        // The deciding bin's older half against its newer half (a tone bin
        // turns a whole number of times in half a window, so the two
        // halves of a steady tone on the bin stand in phase).
        const int t = (best_bin - 6) / 2;
        const float nr = hre_[t];
        const float ni = him_[t];
        const float or_ = re_[kLaneFirstTone + t] - nr;
        const float oi = im_[kLaneFirstTone + t] - ni;
        const double pr = static_cast<double>(or_) * nr + static_cast<double>(oi) * ni;
        const double pi = static_cast<double>(oi) * nr - static_cast<double>(or_) * ni;
        prod_re_ += pr;
        prod_im_ += pi;
        prod_abs_ += std::sqrt(pr * pr + pi * pi);
    }
    block_tone_sum_ += total;
    block_noise_sum_ += mag_[kLaneNoiseLow] + mag_[kLaneNoiseHigh];  // 500 Hz and 3,000 Hz, just outside the tones
    peak_[hist_pos_] = best;
    total_[hist_pos_] = total;
    block_lqa_sum_ += total;
    ++block_lqa_count_;

    // Metric history: the oldest entry (this phase one period ago) leaves
    // and returns as the newest, smoothed with this sample's metric.
    const int h = metric_head_;
    metric_[h] = kSmoothOld * metric_[h] + kSmoothNew * best;
    symbol_[h] = fsk_bin_tribit(best_bin);
    std::memcpy(tones_[h], mag_ + kLaneFirstTone, sizeof tones_[h]);  // by bin, 6 to 20
    metric_head_ = (h + 1) & (kFskWindow - 1);

    if (hist_pos_ == 0) {
        track_offset();
        track_timing();
        if (hook_) hook_(hook_context_);
        update_peak_ratio();
        if (++idle_ > kFskIdleLimit && !synchronised_) reset_dft();
    }
    hist_pos_ = (hist_pos_ + 1) & (kFskWindow - 1);
}

void AleToneDemodulator::track_timing() {
    float a = 0.0f;
    float b = 0.0f;
    for (int j = 0; j < kFskWindow / 2; ++j) {
        float m = 0.0f;
        history_entry((sync_offset_ + j) & (kFskWindow - 1), nullptr, &m);
        a += m;
    }
    for (int j = kFskWindow / 2; j < kFskWindow; ++j) {
        float m = 0.0f;
        history_entry((sync_offset_ + j) & (kFskWindow - 1), nullptr, &m);
        b += m;
    }
    timing_counter_ += a < b ? 1 : -1;
    if (timing_counter_ > kTimingLimit) {
        timing_counter_ = 0;
        pending_ = 1;
    } else if (timing_counter_ < -kTimingLimit) {
        timing_counter_ = 0;
        pending_ = -1;
    }
    for (int i = 0; i < kFskWindow; ++i) history_entry(i, nullptr, &snapshot_[i]);
}

void AleToneDemodulator::set_offset_hz(double hz) {
    if (hz > kMaxOffsetHz) hz = kMaxOffsetHz;
    if (hz < -kMaxOffsetHz) hz = -kMaxOffsetHz;
    offset_bins_ = hz / kBinHz;
    constexpr double kTwoPi = 6.283185307179586;
    rot_re_ = std::cos(kTwoPi * offset_bins_ / kFskWindow);
    rot_im_ = std::sin(kTwoPi * offset_bins_ / kFskWindow);
}

void AleToneDemodulator::track_offset() {
    if (!synchronised_) {
        avg_re_ = kOffsetKeep * avg_re_ + prod_re_;
        avg_im_ = kOffsetKeep * avg_im_ + prod_im_;
        avg_abs_ = kOffsetKeep * avg_abs_ + prod_abs_;
        const double m = std::sqrt(avg_re_ * avg_re_ + avg_im_ * avg_im_);
        if (prod_abs_ <= 0.0) {
            // Nothing new heard: back towards 0.
            set_offset_hz(offset_bins_ * (1.0 - kOffsetLeak) * kBinHz);
            coherence_ = 0.0;
        } else if (avg_abs_ > 0.0 && m > 0.0) {
            const double rho = m / avg_abs_;
            coherence_ = rho;
            const double rho2 = rho * rho;
            const double residual = std::atan2(avg_im_, avg_re_) / kPi;
            const double before = offset_bins_;
            const double incoherence = 1.0 - rho;
            set_offset_hz((offset_bins_ * (1.0 - kOffsetLeak * incoherence * incoherence * incoherence) +
                           kOffsetGain * rho2 * rho2 * residual) *
                          kBinHz);
            // The products summed so far were measured against the old
            // estimate: turn them to the new one.
            const double turn = -kPi * (offset_bins_ - before);
            const double cr = std::cos(turn);
            const double ci = std::sin(turn);
            const double r = avg_re_ * cr - avg_im_ * ci;
            avg_im_ = avg_re_ * ci + avg_im_ * cr;
            avg_re_ = r;
        }
    }
    prod_re_ = 0.0;
    prod_im_ = 0.0;
    prod_abs_ = 0.0;
    // Keep the oscillator on the unit circle.
    const double g = 1.0 / std::sqrt(osc_re_ * osc_re_ + osc_im_ * osc_im_);
    osc_re_ *= g;
    osc_im_ *= g;
}

int AleToneDemodulator::reread(AleToneDemodulator& reader, double offset_hz, int periods, SymbolHook hook,
                               void* context) const {
    // The periods read and a period before them whose samples fill the
    // window; after a DFT reset the window started empty here too.
    const int n = std::min(kept_count_, (periods + 1) * kFskWindow);
    if (periods < 1 || periods > kFskKeptPeriods || n < periods * kFskWindow) return 0;
    // The reader stands where this demodulator stood before the samples
    // read: the same history phase, its smoothed metrics (a profile of
    // the symbol timing that the offset barely moves), an empty window
    // and the offset held.
    reader.reset_dft();
    reader.set_offset_hz(offset_hz);
    reader.synchronised_ = true;
    reader.sync_offset_ = sync_offset_;
    reader.hist_pos_ = (hist_pos_ + 1 - n) & (kFskWindow - 1);
    reader.metric_head_ = (metric_head_ - n) & (kFskWindow - 1);
    std::memcpy(reader.metric_, metric_, sizeof metric_);
    std::memcpy(reader.symbol_, symbol_, sizeof symbol_);
    reader.hook_ = nullptr;
    reader.hook_context_ = context;
    const int first_read = n - periods * kFskWindow;
    int at = (kept_pos_ - n) & (kKeptSamples - 1);
    for (int i = 0; i < n; ++i) {
        if (i == first_read) reader.hook_ = hook;
        reader.step(kept_[at]);
        at = (at + 1) & (kKeptSamples - 1);
    }
    reader.hook_ = nullptr;
    return periods;
}

void AleToneDemodulator::update_peak_ratio() {
    int best = 0;
    for (int i = 1; i < kFskWindow; ++i) {
        if (peak_[i] > peak_[best]) best = i;
    }
    const float t = total_[best];
    const float rest = t - peak_[best];
    ratio_[ratio_index_] = rest > 0.0f ? t / rest : 0.0f;
    ratio_index_ = (ratio_index_ + 1) % kFskRatioRing;
}

// ---- The station's instance ----

namespace {

enum FskRequest : unsigned {
    REQ_TWIDDLES = 1u << 0,
    REQ_RESET_DFT = 1u << 1,
    REQ_RESET_SYNC = 1u << 2,
    REQ_RESET = 1u << 3,
    REQ_CLEAR_LEVELS = 1u << 4,
};

AleToneDemodulator g_demod;
// The second reading of g_demod's samples (fsk_reread).
AleToneDemodulator g_reader;
std::atomic<unsigned> g_requests{0};
std::atomic<std::thread::id> g_audio_thread{};
// Held while a request is carried out with no thread owning the
// demodulator, and while a thread takes it over or lets it go: the first
// block of a thread that takes over never meets such a request midway.
std::mutex g_owner_lock;
std::atomic<bool> g_synchronised{false};
std::atomic<int> g_sync_offset{0};

// Shared with the engine thread's carrier-detect query.
std::mutex g_sums_lock;
float g_tone_sum = 0.0f;
float g_noise_sum = 0.0f;

// Published once per block for the window's displays (read without a lock).
std::array<std::atomic<float>, kFskBins> g_levels{};
std::array<std::atomic<float>, kFskWindow> g_snapshot{};
std::atomic<float> g_quality{0.0f};

bool on_audio_thread() {
    const std::thread::id owner = g_audio_thread.load(std::memory_order_acquire);
    return owner == std::thread::id{} || owner == std::this_thread::get_id();
}

void publish_flags() {
    g_synchronised.store(g_demod.synchronised(), std::memory_order_release);
    g_sync_offset.store(g_demod.sync_offset(), std::memory_order_release);
}

void publish_display() {
    const auto& lv = g_demod.display_levels();
    for (int k = 0; k < kFskBins; ++k) g_levels[k].store(lv[k], std::memory_order_relaxed);
    const auto& sn = g_demod.metric_snapshot();
    for (int i = 0; i < kFskWindow; ++i) g_snapshot[i].store(sn[i], std::memory_order_relaxed);
    g_quality.store(g_demod.signal_quality(), std::memory_order_relaxed);
}

void apply(unsigned req) {
    if (req & REQ_TWIDDLES) g_demod.init_twiddles();
    if (req & REQ_RESET_SYNC) g_demod.reset_sync();
    if (req & REQ_RESET) g_demod.reset();
    if (req & REQ_RESET_DFT) g_demod.reset_dft();
    if (req & REQ_CLEAR_LEVELS) g_demod.clear_display_levels();
    publish_flags();
    if (req & (REQ_TWIDDLES | REQ_RESET_DFT | REQ_RESET | REQ_RESET_SYNC | REQ_CLEAR_LEVELS)) {
        publish_display();
    }
}

std::atomic<void (*)()> g_request_waker{nullptr};

void request(unsigned req) {
    const std::thread::id owner = g_audio_thread.load(std::memory_order_acquire);
    if (owner == std::this_thread::get_id()) {
        apply(req);
        return;
    }
    if (owner == std::thread::id{}) {
        std::lock_guard<std::mutex> hold(g_owner_lock);
        if (g_audio_thread.load(std::memory_order_acquire) == std::thread::id{}) {
            apply(req);
            return;
        }
    }
    g_requests.fetch_or(req, std::memory_order_acq_rel);
    if (void (*wake)() = g_request_waker.load(std::memory_order_acquire)) wake();
}

}  // namespace

AleToneDemodulator& fsk_demodulator() { return g_demod; }

void fsk_set_symbol_hook(AleToneDemodulator::SymbolHook hook) { g_demod.set_symbol_hook(hook, nullptr); }

void fsk_apply_requests() {
    if (g_audio_thread.load(std::memory_order_acquire) != std::this_thread::get_id()) {
        std::lock_guard<std::mutex> hold(g_owner_lock);
        g_audio_thread.store(std::this_thread::get_id(), std::memory_order_release);
    }
    const unsigned req = g_requests.exchange(0, std::memory_order_acq_rel);
    if (req) apply(req);
    // Levels cleared from another thread (the keying of a transmission,
    // after which no block repaints them) are shown cleared now.
    if (req & REQ_CLEAR_LEVELS) con_post_tone_display(1, 0);
}

void fsk_set_request_waker(void (*wake)()) { g_request_waker.store(wake, std::memory_order_release); }

void fsk_release_audio_thread() {
    {
        std::lock_guard<std::mutex> hold(g_owner_lock);
        g_audio_thread.store(std::thread::id{}, std::memory_order_release);
    }
    const unsigned req = g_requests.exchange(0, std::memory_order_acq_rel);
    if (req) apply(req);
}

void fsk_demodulate_block(const std::int16_t* samples) {
    fsk_apply_requests();
    g_demod.demodulate_block(samples, kFskBlock);
    publish_flags();
    publish_display();
    if (void (*lqa_block)(double, int) = snd_link_hooks().lqa_block)
        lqa_block(g_demod.block_lqa_sum(), g_demod.block_lqa_count());
    {
        std::lock_guard<std::mutex> hold(g_sums_lock);
        g_tone_sum += g_demod.block_tone_sum();
        g_noise_sum += g_demod.block_noise_sum();
    }
    // The detector overwrites what it is given.
    float floats[kVadBlock];
    std::memcpy(floats, g_demod.block_floats(), sizeof floats);
    vad_process_block(floats);
}

void fsk_init_twiddles() { request(REQ_TWIDDLES); }
void fsk_reset_dft() { request(REQ_RESET_DFT); }
void fsk_reset_sync() {
    g_synchronised.store(false, std::memory_order_release);
    request(REQ_RESET_SYNC);
}
void fsk_reset() { request(REQ_RESET); }

void fsk_reset_timing() {
    // Only at open, before the receive path runs.
    g_demod.reset_timing();
    publish_flags();
}

void fsk_empty_hook() {}

void fsk_clear_levels() { request(REQ_CLEAR_LEVELS); }

void fsk_set_synchronised() {
    g_demod.set_synchronised();
    publish_flags();
}

std::uint8_t fsk_is_synchronised() {
    if (on_audio_thread() && !(g_requests.load(std::memory_order_acquire) & REQ_RESET_SYNC)) {
        return g_demod.synchronised() ? 1 : 0;
    }
    return g_synchronised.load(std::memory_order_acquire) ? 1 : 0;
}

void fsk_set_sync_offset(int offset) {
    g_demod.set_sync_offset(offset);
    publish_flags();
}

int fsk_sync_offset() {
    if (on_audio_thread()) return g_demod.sync_offset();
    return g_sync_offset.load(std::memory_order_acquire);
}

void fsk_history_entry(int position, std::uint8_t* symbol, float* metric) {
    g_demod.history_entry(position, symbol, metric);
}

void fsk_history_tones(int position, float tones[8]) { g_demod.history_tones(position, tones); }

double fsk_offset_hz() { return g_demod.offset_hz(); }
double fsk_offset_coherence() { return g_demod.offset_coherence(); }

int fsk_reread(double offset_hz, int periods, void (*per_period)(void* context), void* context) {
    return g_demod.reread(g_reader, offset_hz, periods, per_period, context);
}

void fsk_reread_history_entry(int position, std::uint8_t* symbol, float* metric) {
    g_reader.history_entry(position, symbol, metric);
}

void fsk_reread_history_tones(int position, float tones[8]) { g_reader.history_tones(position, tones); }

std::array<float, kFskWindow> fsk_metric_history() {
    std::array<float, kFskWindow> out{};
    for (int i = 0; i < kFskWindow; ++i) out[i] = g_snapshot[i].load(std::memory_order_relaxed);
    return out;
}

std::array<float, kFskBins> fsk_display_levels() {
    std::array<float, kFskBins> out{};
    for (int k = 0; k < kFskBins; ++k) out[k] = g_levels[k].load(std::memory_order_relaxed);
    return out;
}

float fsk_signal_quality() {
    if (on_audio_thread()) return g_demod.signal_quality();
    return g_quality.load(std::memory_order_relaxed);
}

bool fsk_signal_present() {
    std::lock_guard<std::mutex> hold(g_sums_lock);
    const bool present = g_noise_sum > 0.0f && g_tone_sum / g_noise_sum > 8.0f;
    g_tone_sum = 0.0f;
    g_noise_sum = 0.0f;
    return present;
}
