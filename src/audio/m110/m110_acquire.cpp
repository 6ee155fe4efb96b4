// Preamble search, acquisition, tracking and the hand-over to data.
#include "audio/m110/m110_acquire.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "audio/m110/m110_rx_data.h"
#include "audio/m110/m110_rx_demod.h"
#include "audio/m110/m110_rx_signal.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
// Frequency bin spacing: 50 Hz at 4,800 samples per second.
constexpr float kBinStep = static_cast<float>(2.0 * 3.14159265358979323846 * 50.0 / 4800.0);

// Least share (0..1) of a window's energy that the chosen D1/D2 or count
// pattern must capture. A clean preamble gives about 0.9 (0.1 to 0.3 at
// -8 dB in 3 kHz); noise or a misaligned window 1/64 (D1/D2) and 1/96
// (count) on average, above 0.06 for the best of the candidates in about
// one window in 4 (D1/D2) and one in 13 (count).
constexpr float kMinCoherence = 0.06f;
// The same share with the pattern's 32-chip symbols correlated apart and
// their energies summed: noise gives 1/32 on average, and the best of the
// candidates passes 0.12 in about one window in 20 (D1/D2) and one in 50
// (count).
constexpr float kMinSymbolShare = 0.12f;

// How far (samples) a confirmed preamble segment's peak may lie from the
// best one's and still be taken as the same path, moved by the clock.
constexpr int kPreambleSlide = 3;

// Least points of a preamble's clock track (segments on one path) that give
// a rate: a long preamble has up to 23.
constexpr int kTrackMinPoints = 8;

// Placement of the 2,400 and 4,800 bps span by the preamble's delay profile
// (other_path): the strongest lag within kPathReach samples of the path
// locked on, beyond its main lobe (kMainLobe samples either side), is a
// path where the profile there is above kPathShare of the main path's; a
// path further away than kLongEcho samples takes the long span, from
// kSpanMargin samples before the earlier path to as many after the later.
// The profile decays by kProfileDecay a block.
constexpr int kPathReach = 30;
constexpr int kMainLobe = 3;
constexpr float kPathShare = 0.15f;
constexpr int kLongEcho = 16;
constexpr int kSpanMargin = 5;
constexpr float kProfileDecay = 0.9f;

// |Σ s[2k] × conj(ref[k])|² over n references, one sample per symbol.
inline float correlate(const M110Cpx* s, const M110Cpx* ref, int n) {
    float re = 0.0f;
    float im = 0.0f;
    for (int k = 0; k < n; ++k) {
        const M110Cpx a = s[2 * k];
        re += a.re * ref[k].re + a.im * ref[k].im;
        im += a.im * ref[k].re - a.re * ref[k].im;
    }
    return re * re + im * im;
}

// Whether the best correlation `best` of n unit chips against s[2k] holds
// at least kMinCoherence of the n × Σ |s[2k]|² it could reach. A window of
// digital silence holds no pattern at all.
float pattern_share(float best, const M110Cpx* s, int n) {
    float e = 0.0f;
    for (int k = 0; k < n; ++k) e += s[2 * k].re * s[2 * k].re + s[2 * k].im * s[2 * k].im;
    return e > 0.0f ? best / (static_cast<float>(n) * e) : 0.0f;
}
bool holds_pattern(float best, const M110Cpx* s, int n) { return pattern_share(best, s, n) >= kMinCoherence; }

// Σ over `symbols` channel symbols of 32 chips of |Σ s[2k] × conj(ref[k])|²
// within the symbol, and that sum's share of the 32 × Σ |s[2k]|² it could
// reach.
float correlate_symbols(const M110Cpx* s, const M110Cpx* ref, int symbols) {
    float sum = 0.0f;
    for (int j = 0; j < symbols; ++j) sum += correlate(s + 64 * j, ref + 32 * j, 32);
    return sum;
}
float symbol_energy(const M110Cpx* s, int symbols) {
    float e = 0.0f;
    for (int k = 0; k < 32 * symbols; ++k) e += s[2 * k].re * s[2 * k].re + s[2 * k].im * s[2 * k].im;
    return e;
}
float symbol_share(float best, const M110Cpx* s, int symbols) {
    const float e = symbol_energy(s, symbols);
    return e > 0.0f ? best / (32.0f * e) : 0.0f;
}

// cre[p] += ar[p] × rr + ai[p] × ri and cim[p] += ai[p] × rr − ar[p] × ri for
// p = 0 .. n − 1 (n a multiple of 8): one sync chip's term at every
// position. Separate multiplies and adds in this order, so the SSE2, AVX and
// plain forms give the same floats; the AVX form is chosen at run time.
[[maybe_unused]] void corr_step_plain(float* __restrict cre, float* __restrict cim, const float* ar, const float* ai,
                                      float rr, float ri, int n) {
    for (int p = 0; p < n; ++p) {
        cre[p] += ar[p] * rr + ai[p] * ri;
        cim[p] += ai[p] * rr - ar[p] * ri;
    }
}

#if defined(__x86_64__) || defined(__i386__)
void corr_step_sse2(float* __restrict cre, float* __restrict cim, const float* ar, const float* ai, float rr, float ri,
                    int n) {
    const __m128 vr = _mm_set1_ps(rr);
    const __m128 vi = _mm_set1_ps(ri);
    for (int p = 0; p < n; p += 4) {
        const __m128 a = _mm_loadu_ps(ar + p);
        const __m128 b = _mm_loadu_ps(ai + p);
        _mm_storeu_ps(cre + p, _mm_add_ps(_mm_loadu_ps(cre + p), _mm_add_ps(_mm_mul_ps(a, vr), _mm_mul_ps(b, vi))));
        _mm_storeu_ps(cim + p, _mm_add_ps(_mm_loadu_ps(cim + p), _mm_sub_ps(_mm_mul_ps(b, vr), _mm_mul_ps(a, vi))));
    }
}

__attribute__((target("avx"))) void corr_step_avx(float* __restrict cre, float* __restrict cim, const float* ar,
                                                  const float* ai, float rr, float ri, int n) {
    const __m256 vr = _mm256_set1_ps(rr);
    const __m256 vi = _mm256_set1_ps(ri);
    for (int p = 0; p < n; p += 8) {
        const __m256 a = _mm256_loadu_ps(ar + p);
        const __m256 b = _mm256_loadu_ps(ai + p);
        _mm256_storeu_ps(cre + p, _mm256_add_ps(_mm256_loadu_ps(cre + p),
                                                _mm256_add_ps(_mm256_mul_ps(a, vr), _mm256_mul_ps(b, vi))));
        _mm256_storeu_ps(cim + p, _mm256_add_ps(_mm256_loadu_ps(cim + p),
                                                _mm256_sub_ps(_mm256_mul_ps(b, vr), _mm256_mul_ps(a, vi))));
    }
}
#endif

using CorrStep = void (*)(float* __restrict, float* __restrict, const float*, const float*, float, float, int);
CorrStep corr_step() {
#if defined(__x86_64__) || defined(__i386__)
    static const CorrStep chosen = __builtin_cpu_supports("avx") ? corr_step_avx : corr_step_sse2;
    return chosen;
#else
    return corr_step_plain;
#endif
}

static_assert(M110_RX_POSITIONS % 8 == 0, "the correlation steps take positions eight at a time");

// Sync metric of every candidate position of one bin at once:
// m[p - 16] = Σ over the nine sync symbols i of |Σ over k of
// s[p + 64i + 2k] × conj(sync[32i + k])|². The positions are the inner loop,
// so it runs along contiguous samples; each position's sums take their terms
// in the same order as one position at a time would (k, then i), so the
// result does not depend on the vector width.
void sync_metrics(M110Receiver& rx, int bin, const M110Cpx* sync) {
    const float* __restrict sre = rx.bin_re[bin] + M110_RX_SEARCH_FIRST;
    const float* __restrict sim = rx.bin_im[bin] + M110_RX_SEARCH_FIRST;
    float* __restrict cre = rx.corr_re;
    float* __restrict cim = rx.corr_im;
    float* __restrict m = rx.metric_new;
    const CorrStep step = corr_step();
    for (int p = 0; p < M110_RX_POSITIONS; ++p) m[p] = 0.0f;
    for (int i = 0; i < 9; ++i) {
        for (int p = 0; p < M110_RX_POSITIONS; ++p) {
            cre[p] = 0.0f;
            cim[p] = 0.0f;
        }
        for (int k = 0; k < 32; ++k)
            step(cre, cim, sre + 64 * i + 2 * k, sim + 64 * i + 2 * k, sync[32 * i + k].re, sync[32 * i + k].im,
                 M110_RX_POSITIONS);
        for (int p = 0; p < M110_RX_POSITIONS; ++p) m[p] += cre[p] * cre[p] + cim[p] * cim[p];
    }
}

// e^(j n step) for n = 0 .. 1,919 and step ±Δ, computed once in double
// precision: every block's frequency bins start at phase 0.
struct BinRotation {
    M110Cpx r[2][M110_RX_BLOCK];
};
const BinRotation& bin_rotation() {
    static const BinRotation table = [] {
        BinRotation t{};
        for (int n = 0; n < M110_RX_BLOCK; ++n)
            for (int b = 0; b < 2; ++b) {
                const double ph = static_cast<double>(b == 0 ? -kBinStep : kBinStep) * n;
                t.r[b][n] = {static_cast<float>(std::cos(ph)), static_cast<float>(std::sin(ph))};
            }
        return t;
    }();
    return table;
}

// Residual frequency of the bin's samples at the found position, from the
// phase drift between sync chips 32 symbols apart.
M110Cpx fine_drift(const M110Cpx* s, const M110Cpx* sync) {
    M110Cpx z[192];
    for (int k = 0; k < 192; ++k) z[k] = m110_cmulc(s[2 * k], sync[k]);
    float re = 0.0f;
    float im = 0.0f;
    for (int k = 0; k < 160; ++k) {
        const M110Cpx t = m110_cmulc(z[k], z[k + 32]);
        re += t.re;
        im += t.im;
    }
    return {re, im};
}

// Lags whose drift enters the fine frequency: the found position and the
// peaks of other paths beyond its main lobe (within kPathReach), each where
// this segment's sync metric is at least kDriftShare of the strongest. On a
// channel of two paths the drift at the one position found is the path's
// own phase step plus its cross terms with the other path's chips, which
// have any phase; when the path found fades under the other, those carry
// the estimate: 2400S on 2 ms / 5 Hz at 29 dB took -35 Hz for a carrier on
// frequency. The paths' own terms, summed, weigh each by its power. A
// weaker path's (down to a quarter of the strongest) made the estimate
// noisier where one path carries most: 600L and 1200L on CCIR poor 1 dB
// below their rows each took one message's error event from 4 to 11 and
// from 0 to 8 bits.
constexpr float kDriftShare = 0.5f;
// Σ of the drifts at the lags about c (candidate index) that one segment's
// sync metric m shows, over that segment's samples s (s[p] at position p).
M110Cpx path_drift(const float* m, const M110Cpx* s, int c, const M110Cpx* sync) {
    const int lo = c - kPathReach < 0 ? 0 : c - kPathReach;
    const int hi = c + kPathReach >= M110_RX_POSITIONS ? M110_RX_POSITIONS - 1 : c + kPathReach;
    float top = 0.0f;
    for (int i = lo; i <= hi; ++i) top = m[i] > top ? m[i] : top;
    M110Cpx sum = fine_drift(s + M110_RX_SEARCH_FIRST + c, sync);
    for (int i = lo + 1; i < hi; ++i) {
        const bool peak = m[i] >= m[i - 1] && m[i] >= m[i + 1];
        if (std::abs(i - c) <= kMainLobe || !peak || !(m[i] >= kDriftShare * top)) continue;
        const M110Cpx d = fine_drift(s + M110_RX_SEARCH_FIRST + i, sync);
        sum.re += d.re;
        sum.im += d.im;
    }
    return sum;
}

// The residual frequency of the bin (rad per sample) at the found
// position: the drift of this segment's paths, and where its sync metric
// there is under 1 / kFadedSegment of the segment before's (whose metric
// makes the peak with it; the previous section of the history holds it at
// the same position), the sum of both segments' drifts, which weighs each
// by its power. On a channel fading at 5 Hz a segment in a fade of both
// paths gives a drift of any phase, and taken alone that of the segment
// that acquired set the carrier 36 to 37 Hz off on a channel with none
// (2400S on 2 ms / 5 Hz at 29 dB, two messages in 500, each decoded wrong
// from the first byte with its probes found). Added always, the segment
// before (noise, before a preamble's first) took short 2400S frames at
// 6 dB white and 300L at 4 dB on 5 ms / 5 Hz below their tests' counts.
constexpr float kFadedSegment = 2.0f;
bool faded_segment(const M110Receiver& rx, int bin, int p) {
    const int c = p - M110_RX_SEARCH_FIRST;
    return rx.metric_prev[bin][c] >= kFadedSegment * rx.metric_cur[bin][c];
}
float fine_frequency(const M110Receiver& rx, int bin, const M110Cpx* s, int p, const M110Cpx* sync, bool faded) {
    const int c = p - M110_RX_SEARCH_FIRST;
    const M110Cpx now = path_drift(rx.metric_cur[bin], s, c, sync);
    if (!faded) return std::atan2(now.im, now.re) / 64.0f;
    // The previous segment's samples are not shifted into the bin: a shift
    // of the bin's step turns every 64-sample drift by -64 × step.
    const float step = bin == 0 ? -kBinStep : (bin == 2 ? kBinStep : 0.0f);
    const M110Cpx raw = path_drift(rx.metric_prev[bin], rx.history - M110_RX_SECTION, c, sync);
    const M110Cpx before = m110_cmul(raw, M110Cpx{std::cos(64.0f * step), -std::sin(64.0f * step)});
    return std::atan2(now.im + before.im, now.re + before.re) / 64.0f;
}

// s[n] = h[n] × e^(j n step), n = 0 .. count-1.
void derotate_copy(const M110Cpx* h, M110Cpx* out, int count, float step) {
    for (int n = 0; n < count; ++n) {
        const double ph = static_cast<double>(step) * n;
        const M110Cpx r{static_cast<float>(std::cos(ph)), static_cast<float>(std::sin(ph))};
        out[n] = m110_cmul(h[n], r);
    }
}

// The found position refined between samples: the peak of the parabola
// through the winning bin's accumulated metric at p - 1, p and p + 1.
double refined_position(const M110Receiver& rx, int p) {
    const int b = rx.winning_bin;
    const int i = p - M110_RX_SEARCH_FIRST;
    if (i < 1 || i + 1 >= M110_RX_POSITIONS) return p;
    const auto a = [&](int j) { return static_cast<double>(rx.metric_cur[b][j]) + rx.metric_prev[b][j]; };
    const double l = a(i - 1);
    const double c = a(i);
    const double r = a(i + 1);
    const double curve = 2.0 * c - l - r;
    if (!(curve > 0.0)) return p;
    const double d = (r - l) / (2.0 * curve);
    return p + (d > 0.5 ? 0.5 : (d < -0.5 ? -0.5 : d));
}

// What a segment's D1/D2 and count windows hold, read at the sync
// position p of the history h: the patterns decided, their shares,
// and whether they pass the tests below; the D1/D2 correlations and
// energy of this segment alone, for the next block's decision.
struct PatternReading {
    int32_t mode = 0;
    int32_t count = 0;
    float mode_share = 0.0f;
    float count_share = 0.0f;
    bool there = false;
    bool symbols_only = false;  // a long preamble's patterns there by their symbols alone
    float mode_now[M110_RX_MODES] = {};
    float energy_now = 0.0f;
    float short_counts[3] = {};
};
PatternReading read_patterns(const M110Receiver& rx, const M110Cpx* h, int p, float f) {
    const M110RxReferences& refs = *rx.refs;
    PatternReading out;
    M110Cpx y[320];
    derotate_copy(h + p + 576, y, 320, f);
    // Each pattern is decided on its 32-chip channel symbols taken apart,
    // their energies summed: on a channel fading at 5 Hz, or with the
    // fine frequency a few hertz off (its estimate rides on the fading of
    // the paths), the carrier's phase turns by a good part of a turn over
    // the 40 ms of the count's three symbols, and taken whole their
    // correlation lost the pattern: 2400S on 2 ms / 5 Hz at 29 dB was never
    // acquired in one message of ten.
    //
    // Every segment of a preamble carries the same D1 and D2, so the mode
    // is decided on this segment's correlations added to the last block's,
    // when its sync peak passed its floor test within kPathReach samples
    // (on two paths the peak moves from one to the other as they fade):
    // 2400S on 2 ms / 5 Hz at 29 dB read 2400L or 600S on one segment of
    // three now and then, and the counts' agreement was lost with it.
    float* mode_now = out.mode_now;
    const bool with_last = rx.mode_last_valid && std::abs(p - rx.mode_last_position) <= kPathReach;
    float mode_energy = symbol_energy(y, 2);
    for (int m = 0; m < M110_RX_MODES; ++m) mode_now[m] = correlate_symbols(y, refs.d1d2[m], 2);
    if (with_last) mode_energy += rx.mode_last_energy;
    int mode = 0;
    float mode_best = 0.0f;
    for (int m = 0; m < M110_RX_MODES; ++m) {
        const float c = mode_now[m] + (with_last ? rx.mode_last[m] : 0.0f);
        if (c > mode_best) {
            mode_best = c;
            mode = m;
        }
    }
    out.energy_now = symbol_energy(y, 2);
    // A short-interleave mode's preamble counts 2, 1, 0 only: its count is
    // decided among those three.
    const int counts = m110_count_valid(mode, 3) ? 24 : 3;
    int count = 0;
    float count_best = 0.0f;
    for (int c = 0; c < counts; ++c) {
        const float v = correlate_symbols(y + 128, refs.count[c], 3);
        if (counts == 3) out.short_counts[c] = symbol_share(v, y + 128, 3);
        if (v > count_best) {
            count_best = v;
            count = c;
        }
    }
    out.mode = mode;
    out.count = count;
    out.mode_share = mode_energy > 0.0f ? mode_best / (32.0f * mode_energy) : 0.0f;
    out.count_share = symbol_share(count_best, y + 128, 3);
    if (!m110_count_valid(mode, count)) return out;
    // Each decision must be a pattern that is there: the winner's share of
    // what its samples could give, taken whole (kMinCoherence) or by its
    // symbols (kMinSymbolShare). A sync peak on the edge of a transmission
    // (signal in part of the span, the quiet lead-in setting the floor)
    // passes the floor test with the patterns' windows out of alignment, and
    // the decisions are then noise; two such in a row agree on a mode and a
    // count one apart often enough to acquire a wrong mode.
    //
    // Taken by their symbols, the patterns pass with the fine frequency well
    // off, and the tracker keeps the acquiring segment's frequency unless a
    // much stronger one follows. A short preamble has three segments and
    // needs the symbols' test; a long one has 24 and waits for a segment
    // whose patterns hold whole to acquire on: 150L on 5 ms / 5 Hz at 4 dB
    // acquired at count 22 with the frequency 21 Hz off (the whole
    // patterns' test failed there) and decoded one 60 s message of 15 with
    // 272 bit errors.
    //
    // Once a long preamble is acquired its segments are read by their
    // symbols again, as confirmations of the countdown and points of the
    // clock's track (symbols_only: never its frequency or the path it
    // follows). At 5 Hz the carrier's phase turns across the patterns in
    // many segments, and taken whole those were lost to the countdown and
    // the track: on 5 ms / 5 Hz at 6 dB two 300L preambles had 16 and 20
    // of their 22 segments after the acquisition confirmed, not 18 and 21,
    // and their messages, on the decoder's threshold, took 7 and 9 bit
    // errors from the other clock rate the timing loop started on (one
    // seed set of the table from none in 10^6 bits to 1.6e-5).
    const bool symbols_ok = !m110_count_valid(mode, 3) || rx.sync_state == M110_RX_PREAMBLE;
    const bool mode_symbols = symbols_ok && out.mode_share >= kMinSymbolShare;
    const bool count_symbols = symbols_ok && out.count_share >= kMinSymbolShare;
    const bool mode_whole = holds_pattern(correlate(y, refs.d1d2[mode], 64), y, 64);
    const bool count_whole = holds_pattern(correlate(y + 128, refs.count[count], 96), y + 128, 96);
    out.there = (mode_symbols || mode_whole) && (count_symbols || count_whole);
    out.symbols_only = out.there && m110_count_valid(mode, 3) && !(mode_whole && count_whole);
    return out;
}

// The strongest other path's sync peak about position p in bin b (its
// two-segment metric a local maximum beyond p's main lobe, within
// kPathReach, at least kPathShare of p's), or -1.
int other_sync_peak(const M110Receiver& rx, int b, int p) {
    const int c = p - M110_RX_SEARCH_FIRST;
    const int lo = c - kPathReach < 1 ? 1 : c - kPathReach;
    const int hi = c + kPathReach > M110_RX_POSITIONS - 2 ? M110_RX_POSITIONS - 2 : c + kPathReach;
    const auto a = [&](int i) { return rx.metric_cur[b][i] + rx.metric_prev[b][i]; };
    int found = -1;
    float top = kPathShare * a(c);
    for (int i = lo; i <= hi; ++i) {
        if (std::abs(i - c) <= kMainLobe || !(a(i) >= a(i - 1) && a(i) >= a(i + 1)) || !(a(i) > top)) continue;
        top = a(i);
        found = i + M110_RX_SEARCH_FIRST;
    }
    return found;
}

}  // namespace

bool m110_count_valid(int mode, int count) {
    if (count >= 0 && count <= 2) return true;
    const bool long_mode = mode == 1 || mode == 3 || mode == 5 || mode == 7 || mode == 9 || mode == 11;
    return long_mode && count <= 23;
}

namespace {

// The block's samples moved into the two outer frequency bins (s- and
// s+), and the three bins' samples with real and imaginary parts apart.
void shift_bins(M110Receiver& rx) {
    const M110Cpx* h = rx.history;
    const BinRotation& rot = bin_rotation();
    for (int n = 0; n < M110_RX_BLOCK; ++n) {
        const M110Cpx lo = m110_cmul(h[n], rot.r[0][n]);
        const M110Cpx hi = m110_cmul(h[n], rot.r[1][n]);
        rx.shifted[0][n] = lo;
        rx.shifted[1][n] = hi;
        rx.bin_re[0][n] = lo.re;
        rx.bin_im[0][n] = lo.im;
        rx.bin_re[1][n] = h[n].re;
        rx.bin_im[1][n] = h[n].im;
        rx.bin_re[2][n] = hi.re;
        rx.bin_im[2][n] = hi.im;
    }
}

// The best two-segment sync metric of one bin, where it lies, and the
// bin's smallest (its floor); the bin's metrics of the block before and of
// this one kept for the next.
struct BinPeak {
    float best = 0.0f;
    int position = M110_RX_SEARCH_FIRST;
    float floor = 100000.0f;
};
BinPeak bin_peak(M110Receiver& rx, int b, const M110Cpx* sync) {
    BinPeak peak;
    sync_metrics(rx, b, sync);
    for (int i = 0; i < M110_RX_POSITIONS; ++i) {
        const int p = M110_RX_SEARCH_FIRST + i;
        const float m = rx.metric_new[i];
        rx.metric_prev[b][i] = rx.metric_cur[b][i];
        rx.metric_cur[b][i] = m;
        const float a = m + rx.metric_prev[b][i];
        if (a > peak.best) {
            peak.best = a;
            peak.position = p;
        }
        if (a < peak.floor) peak.floor = a;
    }
    return peak;
}

// The patterns are read where the sync peak lies; where they are not
// there, at the strongest other path's peak: on two paths 2 ms apart
// fading at 5 Hz the sync pattern's peak can lie on the path whose
// D1/D2 and count symbols, 120 ms later, have faded while the other's
// hold them (2400S at 29 dB: all three segments of a preamble read so,
// never acquired, the patterns at 0.9 of their window on the other
// path).
//
// Both of these, and the faded segment's frequency (fine_frequency),
// are for the short preambles, whose three segments are all there is
// to acquire on; a long preamble's 24 give others, and its patterns
// are read at the peak with the segment's own frequency (taken with
// the segment before or the other path, 1200L on CCIR poor 1 dB below
// its row went from 9.9e-6 to 3.2e-5 on one seed set).
// p is bin b's sync peak, f the carrier's frequency there (f_own the
// segment's own, which a long preamble's patterns are read with); the
// readings go into res and into the mode's evidence for the next block.
void read_segment(M110Receiver& rx, int b, int p, float f, float f_own, bool faded, M110SearchResult& res) {
    const M110Cpx* h = rx.history;
    PatternReading r = read_patterns(rx, h, p, f);
    if (faded && m110_count_valid(r.mode, 3)) {
        f = f_own;
        res.frequency = f;
        r = read_patterns(rx, h, p, f);
    }
    int at = p;
    if (!r.there) {
        const int other = other_sync_peak(rx, b, p);
        if (other >= 0) {
            const PatternReading o = read_patterns(rx, h, other, f);
            if (o.there && !m110_count_valid(o.mode, 3)) {
                r = o;
                at = other;
            }
        }
    }
    for (int m = 0; m < M110_RX_MODES; ++m) rx.mode_last[m] = r.mode_now[m];
    rx.mode_last_energy = r.energy_now;
    rx.mode_last_position = at;
    rx.mode_last_valid = true;
    res.mode = r.mode;
    res.count = r.count;
    res.mode_share = r.mode_share;
    res.count_share = r.count_share;
    for (int c = 0; c < 3; ++c) res.short_counts[c] = r.short_counts[c];
    if (!m110_count_valid(r.mode, r.count)) return;
    res.sync_position = at;
    if (!r.there) return;
    res.position = at;
    res.symbols_only = r.symbols_only;
}

}  // namespace

M110SearchResult m110_search_preamble(M110Receiver& rx) {
    const M110RxReferences& refs = *rx.refs;
    M110SearchResult res;
    const M110Cpx* h = rx.history;
    shift_bins(rx);
    // Bin b's samples: 0 s-, 1 unshifted, 2 s+.
    const M110Cpx* bins[M110_RX_BINS] = {rx.shifted[0], h, rx.shifted[1]};
    BinPeak peak[M110_RX_BINS];
    for (int b = 0; b < M110_RX_BINS; ++b) peak[b] = bin_peak(rx, b, refs.sync);
    int b;
    if (peak[1].best > peak[0].best && peak[1].best > peak[2].best) b = 1;
    else if (peak[2].best > peak[0].best && peak[2].best > peak[1].best) b = 2;
    else b = 0;
    rx.winning_bin = b;
    const int p = peak[b].position;
    const float bin_offset = b == 2 ? kBinStep : (b == 0 ? -kBinStep : 0.0f);
    const float f_own = fine_frequency(rx, b, bins[b], p, refs.sync, false) + bin_offset;
    const bool faded = faded_segment(rx, b, p);
    const float f = faded ? fine_frequency(rx, b, bins[b], p, refs.sync, true) + bin_offset : f_own;
    res.frequency = f;
    res.peak = peak[b].best;
    res.sync_position = -1;
    // A floor of 0 means part of the span is digital silence (or the history
    // has not filled yet): there is no noise level to compare the peak with,
    // and a fragment of a preamble would pass any multiple of it.
    if (!(peak[b].floor > 0.0f) || !(peak[b].best > 10.0f * peak[b].floor)) {
        rx.mode_last_valid = false;
        return res;
    }
    res.floor = peak[b].floor;
    read_segment(rx, b, p, f, f_own, faded, res);
    return res;
}

namespace {

// The clock offset the track shows (extra samples per sample), 0 with too
// few points to tell.
double track_rate(const PreambleTracker& t) {
    // The slope common to both tracks: each one's sums about its own means,
    // pooled, so that a path's own position does not enter.
    double sxx = 0.0;
    double sxy = 0.0;
    int points = 0;
    const auto pool = [&](const PreambleTracker::LineSums& l) {
        if (l.n < 2) return;
        sxx += l.xx - l.x * l.x / l.n;
        sxy += l.xy - l.x * l.y / l.n;
        points += l.n;
    };
    pool(t.track);
    pool(t.other.track);
    if (points < kTrackMinPoints || !(sxx > 0.0)) return 0.0;
    const double slope = sxy / sxx;  // samples per block
    const double rate = slope / M110_RX_SECTION;
    return rate > M110_RX_MAX_RATE ? M110_RX_MAX_RATE : (rate < -M110_RX_MAX_RATE ? -M110_RX_MAX_RATE : rate);
}

// A point of the preamble's clock track: the refined position of a
// detection on the tracked path, `segment` blocks after the acquisition.
void track_point(PreambleTracker& t, double segment, double position) { t.track.add(segment, position); }

// A track's positions moved by `shift` samples.
void track_shift(PreambleTracker::LineSums& l, int shift) {
    l.y += l.n * static_cast<double>(shift);
    l.xy += l.x * shift;
}

void track_clear(PreambleTracker& t) {
    t.track = {};
    t.other = {};
}

// Where the clock has moved a path detected at `position` on segment `seen`
// by the current segment, at the rate the tracks show so far.
int track_predict(const PreambleTracker& t, int position, int seen) {
    return position + static_cast<int>(std::lround(track_rate(t) * M110_RX_SECTION * (t.track_segment - seen)));
}

// The tracked path and the other one trade places: position, peak and
// clock track.
void track_swap(PreambleTracker& t) {
    PreambleTracker::OtherPath& o = t.other;
    std::swap(t.best_seen, o.seen);
    std::swap(t.best_position, o.position);
    std::swap(t.best_peak, o.peak);
    std::swap(t.track, o.track);
}

// A detection of the preamble, of the mode and count expected, on a path
// other than the tracked one: a point of the other path's track (begun
// afresh when the detection is not on that path either).
void track_other(PreambleTracker& t, int position, float peak, double refined) {
    PreambleTracker::OtherPath& o = t.other;
    if (o.track.n == 0 || std::abs(position - track_predict(t, o.position, o.seen)) > kPreambleSlide) o = {};
    o.position = position;
    o.seen = t.track_segment;
    o.peak = peak > o.peak ? peak : o.peak;
    o.track.add(t.track_segment, refined);
}

// The channel's strongest other path about the one at `best` (history
// position), from the preamble's delay profile: its lag (samples) when it
// lies within kPathReach samples, outside the main lobe, and rises above
// kPathShare of the main path over the floor; 0 when there is none. The
// strongest is taken, not the outermost lag above the level: a strong echo
// brings its own side lobes, which reach further.
//
// With `around`, the profile is read as the circle it is: the segments
// repeat every M110_RX_POSITIONS samples, so a path just before the first
// position searched shows at the last, a segment on. Cut at the ends, the
// profile hid the earlier of two paths 2 ms apart when the later one was
// locked on a few samples past the first position (2400S on 2 ms / 5 Hz at
// 29 dB: the earlier path, 2.5 times the stronger, lay 4 samples before the
// span taken, and the whole message was decoded wrong with its probes
// found). The 2,400 and 4,800 bps span takes it so; the 600 and 1,200 bps
// centring keeps the cut profile it was measured with.
int other_path(const M110Receiver& rx, int best, bool around) {
    // The profile is by position within a block: a path the tracker
    // followed across the edge of the positions searched lies a segment
    // off them.
    constexpr int n = M110_RX_POSITIONS;
    const int c = ((best - M110_RX_SEARCH_FIRST) % n + n) % n;
    int lo = c - kPathReach;
    int hi = c + kPathReach;
    if (!around) {
        lo = lo < 0 ? 0 : lo;
        hi = hi >= n ? n - 1 : hi;
    }
    const float* profile = rx.delay_profile;
    const auto p = [&](int i) { return profile[(i + n) % n]; };
    float floor = p(lo);
    for (int i = lo; i <= hi; ++i) floor = p(i) < floor ? p(i) : floor;
    int lag = 0;
    float top = floor;
    for (int i = lo; i <= hi; ++i) {
        if (std::abs(i - c) <= kMainLobe) continue;
        if (p(i) > top) {
            top = p(i);
            lag = i - c;
        }
    }
    if (!(p(c) > floor) || !(top > floor + kPathShare * (p(c) - floor))) return 0;
    return lag;
}

// 75 bps: the first data segments (a short interleaver block's worth, none
// of it delivered yet) that must not read as a preamble's.
constexpr int kWalshChecks = 3;

void raise_freq_offset(M110Receiver& rx) {
    float hz = -rx.tracker.frequency * 2400.0f / 3.14159265358979323846f;
    m110_rx_raise_event(rx, M110_RX_EV_FREQ_OFFSET, &hz);
}

// The history's extra section (before the oldest) derotated as the rest
// was at the hand-over, whose first sample took the phase theta0: sample
// i < 0 is turned by theta0 - i × f, continuing the rule backwards.
void derotate_before(M110Receiver& rx, float theta0) {
    const float f = rx.tracker.frequency;
    float th = theta0;
    for (int i = -1; i >= -M110_RX_SECTION; --i) {
        th += f;
        if (th >= kTwoPi) th -= kTwoPi;
        if (th <= -kTwoPi) th += kTwoPi;
        const M110Cpx r{std::cos(th), -std::sin(th)};
        rx.history[i] = m110_cmul(rx.history[i], r);
    }
}

// The equaliser's span of a data rate (ff samples, fb feedback symbols,
// memory delta) and how far the window reaches ahead of the symbol it
// works on (want samples).
struct DataSpan {
    int ff = M110_EQ_MID_FF;
    int fb = M110_EQ_MID_FB;
    float delta = 0.008f;
    int want = 0;
};

// The equaliser's span and memory per data rate. At 2,400 and 4,800 bps:
// 24 samples (±2.5 ms about the symbol) and 6 feedback symbols, which
// cover the 2 ms of CCIR poor, with a memory of about 60 symbols: fewer
// taps adapt faster for the same noise. Where the preamble's delay
// profile shows a path more than 16 samples (3.3 ms) from the one locked
// on, on either side, the span is placed over both instead: from 5
// samples before the earlier path to 5 after the later, at most 36
// samples (7.5 ms), with 12 feedback symbols and a memory of about 100
// symbols, and the frames' channel fit covers the same samples (up to
// 34). On 5 ms / 1 Hz at 30 dB this takes 2400L from a bit error rate of
// 0.5 to none in 2e5 bits on each of three seed sets (none at 22 dB
// either); 40 taps at 60 symbols of memory left 5e-4, 8 feedback symbols
// 0.2.
//
// At 600 and 1,200 bps 32 samples and 8 feedback symbols with about 125
// symbols of memory (on CCIR poor these do better than either the short
// or the long span).
//
// At 300 bps 50 samples (25 behind the symbol, 24 ahead) and 12 feedback
// symbols with about 100 symbols of memory, so that a 5 ms echo on either
// side of the path the preamble locked on, its pulse peak included, stays
// inside the span and 5 Hz fading is followed. On two paths 5 ms apart
// with 5 Hz spread: 40 samples miss the echo; 48 with 14 feedback symbols
// end one sample short of the later echo's peak and leave three to four
// times the errors at 4 dB; 52 or 56 samples, 10 or 13 feedback symbols,
// and (with 48 and 14) a memory of 60 or 110 symbols leave more. With the
// 50 samples and the soft feedback, 100 symbols of memory in place of 85
// take 300L on the air at 6 dB from 1.7e-5, 0 and 8.9e-6 on the table's
// three seed sets to none in 10^6 bits on each (60 symbols: 3.0e-6 on the
// first).
//
// At 150 bps 56 samples and 16 feedback symbols with about 125 symbols of
// memory, which do a little better there with its four-fold repetition.
// The window reaches half the span ahead of the symbol, and the Walsh
// correlator's timing profile 32 samples (6.7 ms).
DataSpan span_of_rate(int mode) {
    const bool fast = mode >= 10;
    const bool at300 = mode == 4 || mode == 5;
    const bool at150 = mode == 2 || mode == 3;
    DataSpan s;
    if (fast) {
        s.ff = M110_EQ_FF;
        s.fb = M110_EQ_FB;
        s.delta = 0.016f;
    } else if (at300) {
        s.ff = M110_EQ_300_FF;
        s.fb = M110_EQ_300_FB;
        s.delta = 0.010f;
    } else if (at150) {
        s.ff = M110_EQ_150_FF;
        s.fb = M110_EQ_150_FB;
    }
    s.want = (mode == 0 || mode == 1) ? M110_WALSH_OFFSETS / 2 : s.ff / 2;
    return s;
}

// The span placed over the channel's paths about the tracked path at `at`
// (history position), by the preamble's delay profile (other_path), and the
// 2,400 bps channel fit's response length with it.
void place_span(M110Receiver& rx, int at, DataSpan& s) {
    rx.ic_taps = M110_IC_TAPS;
    if (rx.rx_mode >= 10) {
        const int lag = other_path(rx, at, true);
        const int first = lag < 0 ? lag : 0;
        const int last = lag > 0 ? lag : 0;
        if (last - first > kLongEcho) {
            const int span = last - first + 2 * kSpanMargin;
            s.ff = span > M110_EQ_LONG_FF ? M110_EQ_LONG_FF : span;
            s.fb = M110_EQ_LONG_FB;
            s.delta = M110_EQ_LONG_DELTA;
            s.want = kSpanMargin - first;
            rx.ic_taps = (s.ff / 2) * 2 > M110_IC_MAX_TAPS ? M110_IC_MAX_TAPS : (s.ff / 2) * 2;
        } else if (rx.rx_mode != M110_MODE_2400L) {
            // The short span centred between the two paths, as at 600 and
            // 1,200 bps below: behind an SSB crystal filter its ringing
            // widens both paths' pulses, and centred on one path the span
            // lost the other's tail (2400S, 111-byte frames on CCIR poor at
            // 15 dB through the 300-2,700 Hz filter: 111 of 360 frames whole,
            // now 276; without the filter 347, now 350). Not with the long
            // interleaver: there the span stays on the path locked on, which
            // 2400L on CCIR poor at 18 dB and 300 ppm needs (centred, 4 of
            // 500 messages came with wrong bytes).
            s.want -= static_cast<int>(std::lround(0.5 * lag));
        }
    }
    // At 600 and 1,200 bps the span is centred between the path locked on
    // and the strongest other one: on CCIR poor the other path's pulse lies
    // 10 samples off, and with the span centred on the first its tail
    // reaches the span's edge. 1200L 1 dB below the row from 1.5e-5,
    // 2.0e-5 and 3.1e-5 to 9.9e-6, 3.0e-6 and 3.0e-6 on the three seed
    // sets; at 200 ppm from none, 2.0e-6 and 3.4e-5 to none on each. 600L
    // 1 dB below from 9.9e-5, 1.1e-5 and 9.0e-6 to 5.2e-5, 3.0e-6 and
    // 2.2e-5.
    if (rx.rx_mode >= 6 && rx.rx_mode <= 9) s.want -= static_cast<int>(std::lround(0.5 * other_path(rx, at, false)));
}

// The data start the countdown gives is checked on the segments about
// it: the preamble's last segment must read as a preamble, the next as
// data. A countdown misread by one (two paths of about equal strength
// overlay each other's count symbols, and a settled countdown no longer
// minds a mismatch) starts the data a whole segment off, and since a
// segment is three randomiser periods and whole frames, the probes and
// the randomiser stay aligned with each other there: the equaliser
// trains, the probes look found, and the whole message is decoded
// wrong. Here the segment taken for the preamble's last is tested: when
// it reads as data, the data began with it, and the preamble's last
// segment is the one before it (in the history's extra section). The
// segment after it is tested at the next block (check_early), when it
// has arrived whole.
// theta0 is the phase the hand-over's derotation started from.
void check_data_start(M110Receiver& rx, float theta0) {
    const int lags = rx.eq.n_ff;
    const M110Cpx* w = rx.history + rx.data_start;
    if (m110_segment_reads_as_data(rx, w, lags)) {
        derotate_before(rx, theta0);
        rx.start_moves = 1;
        m110_start_data(rx, rx.data_start - M110_RX_SECTION);
        // The first data segment is in the history already: it is
        // demodulated now, as the next block would the segment after it.
        m110_data_step(rx, false);
        return;
    }
    rx.check_early = true;
}

// The preamble's end: the equaliser's span chosen and placed, the data
// start and the timing loop set where the clock has taken the tracked path,
// the history derotated, the equaliser trained on the last segment, and
// the data start checked.
void hand_over(M110Receiver& rx) {
    PreambleTracker& t = rx.tracker;
    DataSpan s = span_of_rate(rx.rx_mode);
    // The clock offset that the long preamble's segments show, so that the
    // timing loop need not learn it through the first seconds of data, and
    // the tracked path where the clock has moved it since it was last
    // detected (at 200 ppm a sample in five segments).
    const double rate = track_rate(t);
    const int at = track_predict(t, t.best_position, t.best_seen);
    place_span(rx, at, s);
    rx.window_lead = at < s.want ? (at > 0 ? at : 0) : s.want;
    rx.data_start = at - rx.window_lead;
    rx.timing_pos = rx.data_start;
    rx.timing_rate = rate;
    rx.handover_at = at;
    m110_eq_set_span(rx.eq, s.ff, s.fb, s.delta);
    const bool at2400 = rx.rx_mode >= 10 && rx.rx_mode <= 12;
    rx.eq.pll_kp = at2400 ? M110_PLL_KP_2400 : M110_PLL_KP;
    rx.eq.pll_ki = at2400 ? M110_PLL_KI_2400 : M110_PLL_KI;
    const float theta0 = rx.derot_phase;
    m110_derotate(rx, 0, M110_RX_HISTORY);
    rx.start_moves = 0;
    rx.check_early = false;
    rx.signal_lost = false;
    rx.reception_failed = false;
    m110_start_data(rx, rx.data_start);
    raise_freq_offset(rx);
    rx.sync_state = M110_RX_DATA;
    // At 75 bps, with no probes to read, the data start is checked only by
    // the segments after it, which must not read as a preamble's (below).
    rx.walsh_checks = rx.probe_per_frame <= 0 ? kWalshChecks : 0;
    if (rx.probe_per_frame <= 0) return;
    check_data_start(rx, theta0);
}

void acquire(M110Receiver& rx, int mode, int count, int position, float frequency, float peak) {
    PreambleTracker& t = rx.tracker;
    t.single = {};
    {
        const M110SearchResult s{position, frequency, peak, mode, count, 0.0f, 0.0f, 0.0f, position};
        t.frequency = s.frequency;
        t.expected_count = s.count;
        t.best_peak = s.peak;
        t.best_position = s.position;
        track_clear(t);
        t.track_segment = 0;
        t.best_seen = 0;
        track_point(t, 0.0, refined_position(rx, s.position));
        for (int i = 0; i < M110_RX_POSITIONS; ++i)
            rx.delay_profile[i] = rx.metric_cur[rx.winning_bin][i] + rx.metric_prev[rx.winning_bin][i];
        m110_set_rx_mode(rx, s.mode);
        raise_freq_offset(rx);
        m110_rx_raise_event(rx, M110_RX_EV_SYNC, nullptr);
        t.mismatches = 0;
        t.confirmations = 0;
        t.across_last = 0;
        rx.sync_state = M110_RX_PREAMBLE;
        t.prev_mode = s.mode;
        t.prev_count = s.count;
        t.prev_frequency = s.frequency;
        t.prev_peak = s.peak;
        t.seen[0] = t.seen[1] = {};
        t.faint = {};
        t.found = {};
        // Acquired on the last segment (the first one was not seen whole:
        // the input began inside it, or after a stretch of digital silence
        // that left no noise floor to test it against): the data begin
        // right behind it, in the next block.
        if (s.count == 0) hand_over(rx);
    }
}

// A lone segment strong enough to acquire on: noise or a preamble's edge
// gives a pattern share above 0.06 in one window in 4 to 13 (kMinCoherence)
// and above kLoneShare in far fewer than one in 10^6, a faded segment of a
// preamble well above it.
constexpr float kLoneShare = 0.3f;
constexpr float kLoneFloor = 20.0f;
bool lone_segment(const M110SearchResult& s) {
    return s.mode_share >= kLoneShare && s.count_share >= kLoneShare && s.peak > kLoneFloor * s.floor;
}

// The held lone segment, now at its count's end (its position then holds
// the preamble's last segment): acquired, the data start to be checked at
// the hand-over as every other.
void take_single(M110Receiver& rx) {
    const PreambleTracker::Single one = rx.tracker.single;
    acquire(rx, one.mode, 0, one.position, one.frequency, one.peak);
}

}  // namespace

void m110_search_step(M110Receiver& rx) {
    PreambleTracker& t = rx.tracker;
    t.best_peak = 0.0f;
    t.frequency = 0.0f;
    t.expected_count = -1;
    const M110SearchResult s = m110_search_preamble(rx);
    if (t.single.valid) t.single.age += 1;
    // What the search block before the last detected, for the rule below.
    const PreambleTracker::Seen two_back = t.seen[1];
    t.seen[1] = t.seen[0];
    t.seen[0] = {s.position >= 0, s.mode, s.count, s.frequency, s.peak};
    // A sync peak whose D1/D2 or count fell short of its share test is no
    // detection, but its mode and count are kept for one block: a detection
    // that follows it with the same mode and the next count acquires. On a
    // fading channel a segment of three often reads so; two in a row of a
    // preamble's three rarely both pass (2400S on 2 ms / 5 Hz at 29 dB).
    const PreambleTracker::Seen faint = t.faint;
    t.faint = {s.position < 0 && s.sync_position >= 0, s.mode, s.count, s.frequency, s.peak};
    const PreambleTracker::Found found = t.found;
    const bool short_mode = s.position >= 0 && !m110_count_valid(s.mode, 3);
    t.found = {short_mode, s.mode, s.position, s.frequency, s.peak, {}};
    for (int c = 0; c < 3; ++c) t.found.counts[c] = s.short_counts[c];
    if (s.position < 0) {
        if (t.single.valid && t.single.age >= t.single.count) take_single(rx);
        return;
    }
    // Two segments in a row that agree, or, in a short preamble, two that
    // agree a segment apart whatever was read between them: on two paths of
    // about equal strength a segment's count is misread now and then (its
    // symbols overlaid by the other path's), and a short preamble has only
    // three. 4800S on 2 ms / 0.5 Hz at 26 dB lost a whole message in about
    // one of twenty to it. A long preamble has 24 segments to be found on
    // and keeps the rule of two in a row.
    const bool next = (s.mode == t.prev_mode && s.count == t.prev_count - 1) ||
                      (faint.valid && s.mode == faint.mode && s.count == faint.count - 1);
    const bool over_one = short_mode && two_back.valid && two_back.mode == s.mode && s.count == two_back.count - 2;
    if (next || over_one) {
        // The carrier's frequency is taken from the stronger of the two
        // detections that agree (their peaks and frequencies each sum two
        // segments): the one that acquires may be the weaker, read on the
        // tail of a peak at the edge of the positions searched or in a fade,
        // and its frequency then any (2400S on 2 ms / 5 Hz at 29 dB took
        // 32 Hz for a carrier on frequency and decoded the whole message
        // wrong, its probes found).
        // A long preamble keeps the acquiring segment's, which a much
        // stronger one later replaces.
        float frequency = s.frequency;
        const bool after_prev = s.mode == t.prev_mode && s.count == t.prev_count - 1;
        if (short_mode && after_prev && t.prev_peak > s.peak) frequency = t.prev_frequency;
        else if (short_mode && !next && two_back.peak > s.peak) frequency = two_back.frequency;
        acquire(rx, s.mode, s.count, s.position, frequency, s.peak);
        return;
    }
    // Two segments in a row of one short mode on the same paths, their
    // counts not one apart: the count's three symbols, 40 ms, lie in a fade
    // of the path read while its sync pattern and D1/D2 hold (2400S on
    // 2 ms / 5 Hz at 29 dB read counts 0 and 0, or 0 and 1, for 2 and 1 or
    // 1 and 0, and the preamble was never acquired). The pair is taken for
    // the two counts in a row that their count windows hold best together;
    // the data start's check at the hand-over mends a choice a segment off.
    // 75S has no probes for that check and keeps the rules above.
    const bool checked_start = s.mode != 0;
    if (short_mode && checked_start && found.valid && found.mode == s.mode &&
        std::abs(s.position - found.position) <= kPathReach) {
        const int count = found.counts[2] + s.short_counts[1] >= found.counts[1] + s.short_counts[0] ? 1 : 0;
        const float frequency = found.peak > s.peak ? found.frequency : s.frequency;
        acquire(rx, s.mode, count, s.position, frequency, s.peak);
        return;
    }
    t.prev_mode = s.mode;
    t.prev_count = s.count;
    t.prev_frequency = s.frequency;
    t.prev_peak = s.peak;
    if (t.single.valid && t.single.age >= t.single.count) {
        take_single(rx);
        return;
    }
    // A short preamble's segment that stands alone: held until its count
    // says the data begin, unless the rule of two acquires first.
    if (short_mode && lone_segment(s) && (!t.single.valid || s.peak > t.single.peak || t.single.age > 0)) {
        t.single = {true, s.mode, s.count, s.position, 0, s.frequency, s.peak};
        if (s.count == 0) take_single(rx);
    }
}

namespace {

// The positions searched span one segment: a path of the preamble
// within kPathReach of their edge shows at the other edge too, on the
// next segment or the one before. On CCIR poor with the far clock
// 300 ppm off, the earlier path drifted across the edge and read one
// count low (then one high) until the preamble was lost and acquired
// again, twice over one long preamble. Such a detection confirms the
// countdown; when the block before saw one too, the same way, the
// tracker follows the preamble there: the paths' positions and tracks
// move by a segment and the countdown by one, so that the detection is
// of the count expected where it lies. One alone may be a count misread
// near the noise, and a move on it would start the data a segment off.
// Otherwise, and where
// the move would take the tracked path before the history's start, the
// detection only confirms the countdown and is no point of a track.
// Returns whether the detection lies across the edge, a segment off the
// tracked path, and was not followed there.
bool follow_across_edge(PreambleTracker& t, const M110SearchResult& s) {
    const bool found = s.position >= 0;
    const int tracked_at = track_predict(t, t.best_position, t.best_seen);
    const bool next_across = found && s.mode == t.prev_mode && s.count == t.expected_count - 1 &&
                             s.position > tracked_at + M110_RX_POSITIONS - kPathReach;
    const bool back_across = found && s.mode == t.prev_mode && s.count == t.expected_count + 1 &&
                             s.position < tracked_at - M110_RX_POSITIONS + kPathReach;
    bool across = next_across || back_across;
    const int across_now = next_across ? 1 : (back_across ? -1 : 0);
    const bool again = across_now != 0 && across_now == t.across_last;
    t.across_last = across_now;
    if (again && (next_across || tracked_at >= M110_RX_POSITIONS)) {
        t.across_last = 0;
        const int shift = next_across ? M110_RX_POSITIONS : -M110_RX_POSITIONS;
        t.expected_count += next_across ? -1 : 1;
        t.best_position += shift;
        t.other.position += shift;
        track_shift(t.track, shift);
        track_shift(t.other.track, shift);
        across = false;
    }
    return across;
}

// A block without a detection counts as one mismatch, and so does each
// of a wrong mode and a wrong count. Once three blocks have confirmed
// the countdown (five segments agreeing with the acquisition), the
// preamble is real and its end is known: on a fading channel near the
// noise a run of faded segments or misread counts must not lose it, so
// from then on only a detection of another mode counts.
void count_detection(PreambleTracker& t, const M110SearchResult& s, bool across) {
    const bool found = s.position >= 0;
    const bool settled = t.confirmations >= 3;
    if (!found) {
        if (!settled) t.mismatches += 1;
    } else {
        const bool mode_ok = s.mode == t.prev_mode;
        const bool count_ok = s.count == t.expected_count || across;
        if (!mode_ok) t.mismatches += 1;
        if (!count_ok && !settled) t.mismatches += 1;
        if (mode_ok && count_ok) {
            t.mismatches = 0;
            t.confirmations += 1;
        }
    }
}

// The detection as a point of the tracked path's clock track, or of the
// other path's, or as a stronger path taken up; one across the edge is no
// point of either. A path is known by where the clock has moved it since
// it was last detected.
void track_detection(M110Receiver& rx, const M110SearchResult& s, bool across) {
    PreambleTracker& t = rx.tracker;
    const bool found = s.position >= 0;
    const bool same_path =
        found && std::abs(s.position - track_predict(t, t.best_position, t.best_seen)) <= kPreambleSlide;
    if (across) {
        // Counted above; its position is a segment off the others'.
    } else if (found && !s.symbols_only && s.peak > 1.5f * t.best_peak) {
        if (!same_path) {
            // A stronger path: the one tracked so far becomes the other,
            // and the other's track goes on when the detection is on it.
            const bool on_other =
                t.other.track.n > 0 &&
                std::abs(s.position - track_predict(t, t.other.position, t.other.seen)) <= kPreambleSlide;
            track_swap(t);
            if (!on_other) t.track = {};
        }
        t.best_peak = s.peak;
        t.best_position = s.position;
        t.best_seen = t.track_segment;
        t.frequency = (t.frequency + s.frequency) / 2.0f;
        track_point(t, t.track_segment, refined_position(rx, s.position));
    } else if (found && !same_path && s.mode == t.prev_mode && s.count == t.expected_count) {
        track_other(t, s.position, s.peak, refined_position(rx, s.position));
    } else if (same_path && s.mode == t.prev_mode && s.count == t.expected_count) {
        // The same path a sample or two on: the far sound card's clock is
        // moving the segments (over a long preamble 300 ppm is 7 samples),
        // and the data start behind the last of them. The positions of the
        // path's segments over the preamble show the clock's offset.
        t.best_position = s.position;
        t.best_seen = t.track_segment;
        track_point(t, t.track_segment, refined_position(rx, s.position));
    }
}

}  // namespace

void m110_preamble_step(M110Receiver& rx) {
    PreambleTracker& t = rx.tracker;
    t.expected_count -= 1;
    const M110SearchResult s = m110_search_preamble(rx);
    for (int i = 0; i < M110_RX_POSITIONS; ++i)
        rx.delay_profile[i] = kProfileDecay * rx.delay_profile[i] + rx.metric_cur[rx.winning_bin][i];
    const bool across = follow_across_edge(t, s);
    count_detection(t, s, across);
    if (t.mismatches > 4) {
        m110_rx_raise_event(rx, M110_RX_EV_SYNC_LOST, nullptr);
        rx.sync_state = M110_RX_SEARCH;
        return;
    }
    t.track_segment += 1;
    track_detection(rx, s, across);
    // The countdown, confirmed by the two detections that acquired it, says
    // when data begin; a lone count of 0 decoded from a faded segment before
    // that would start the data a segment early and lose the whole message.
    if (t.expected_count > 0) return;
    hand_over(rx);
}
