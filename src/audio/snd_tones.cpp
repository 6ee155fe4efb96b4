#include "audio/snd_tones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "audio/fsk.h"

std::array<ToneTable, kToneTables> ToneTables{};

namespace {

constexpr float kPiF = 3.1415927f;     // pi as the tables are worked
constexpr float kTwoPiF = 6.2831855f;  // 2 pi in single precision
constexpr double kTwoPi = 6.283185307179586;
constexpr float kToneScale = 0.999999f;  // keeps cos 0 just under full scale

// Tone angle of sample i for multiplier m: (i m 2) pi 125 / 48000 rad,
// worked in double from the single-precision pi and rounded to single.
float tone_angle(int i, int m) {
    return static_cast<float>(static_cast<double>(i * m * 2) * static_cast<double>(kPiF) * 125.0 / 48000.0);
}

// Burst sequence register: 16 stages s0..s15, the new bit s0^s2^s3^s5
// enters s15 while every stage moves towards s0 (x^16 + x^14 + x^13 +
// x^11 + 1, maximal length 65,535), starting from 0xACE1.
constexpr std::uint16_t kBurstSeed = 0xACE1;

std::uint16_t burst_step(std::uint16_t r) {
    const unsigned bit = (r ^ (r >> 2) ^ (r >> 3) ^ (r >> 5)) & 1u;
    return static_cast<std::uint16_t>((r >> 1) | (bit << 15));
}

// Interpolator delay line, kept twice over so that the 32 stages are always
// one contiguous run: stage k (0 the oldest) is g_line[g_pos + 1 + k].
float g_line[2 * kInterpTaps] = {};
int g_pos = 0;

}  // namespace

std::int16_t snd_float_to_pcm16(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 0.0f) {
        const double v = std::trunc(static_cast<double>(x) * 32767.0);
        return v >= 32767.0 ? std::int16_t{32767} : static_cast<std::int16_t>(v);
    }
    const double v = std::trunc(static_cast<double>(-x) * 32767.0);
    if (v >= 32767.0) return std::int16_t{-32768};
    return static_cast<std::int16_t>(-static_cast<int>(v) - 1);
}

void snd_build_tone_tables() {
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < kToneTableSamples; ++i) {
            const float c = fsk_cos(tone_angle(i, kToneMultiplier[t]));
            ToneTables[t][i] = snd_float_to_pcm16(c * kToneScale);
        }
    }
    for (int i = 0; i < kToneTableSamples; ++i) {
        ToneTables[8][i] = snd_float_to_pcm16(fsk_cos(tone_angle(i, 6)) * 0.5f);
        ToneTables[9][i] = 0;
    }
}

bool snd_build_psk_burst(std::int16_t* samples, int carrier_hz, int rate) {
    if (rate <= 0) return false;
    // Phase step per 48 kHz sample for a carrier of carrier x 9600 / rate Hz
    // on the air (1,800 Hz for 1200 Hz at 6400), kept in double.
    const double delta = static_cast<double>(carrier_hz) * static_cast<double>(kTwoPiF) * 9600.0 /
                         static_cast<double>(rate) / static_cast<double>(kSndRate);
    int n = 0;
    for (int i = 0; i < kPskBurstLead; ++i) samples[n++] = 0;
    std::uint16_t reg = kBurstSeed;
    for (int s = 0; s < kPskBurstSymbols; ++s) {
        const int f = (reg & 1) + 2 * ((reg >> 1) & 1) + 4 * ((reg >> 2) & 1);
        reg = burst_step(burst_step(burst_step(reg)));
        const double theta = 2.0 * f * static_cast<double>(kPiF) / 8.0;
        double phi = 0.0;
        for (int i = 0; i < kPskSamplesPerSymbol; ++i) {
            const float c = static_cast<float>(std::cos(theta + phi));
            samples[n++] = snd_float_to_pcm16(c * kToneScale);
            phi += delta;
            if (phi >= kTwoPi) phi -= kTwoPi;
        }
    }
    for (int i = 0; i < kPskBurstTail; ++i) samples[n++] = 0;
    return true;
}

namespace {

// Kaiser-windowed sinc low-pass of `taps` coefficients, cut-off fc (Hz) at
// rate fs, for a stop-band attenuation of att dB; normalised to unit gain
// at 0 Hz. Symmetric, so the filter has linear phase.
double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

template <int N>
struct KaiserLowPass {
    alignas(16) float h[N] = {};
    KaiserLowPass(double fc, double fs, double att) {
        const double beta =
            att > 50.0 ? 0.1102 * (att - 8.7) : 0.5842 * std::pow(att - 21.0, 0.4) + 0.07886 * (att - 21.0);
        const double mid = (N - 1) / 2.0;
        double v[N];
        double sum = 0.0;
        for (int n = 0; n < N; ++n) {
            const double t = n - mid;
            const double x = 2.0 * fc / fs * t;
            const double sinc = t == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            const double r = t / mid;
            const double w = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / bessel_i0(beta);
            v[n] = sinc * w;
            sum += v[n];
        }
        for (int n = 0; n < N; ++n) h[n] = static_cast<float>(v[n] / sum);
    }
};

// Pass band 0 to 3,300 Hz; the stop band starts where a component would
// fold below the final Nyquist rate: 12 kHz for the first stage of the
// 8 kHz stream (its second stage removes 4 to 8 kHz), 4 kHz and 4.8 kHz
// for the last stages.
const KaiserLowPass<kDecim16kTaps> kStage16k(7650.0, 48000.0, 65.0);
const KaiserLowPass<kDecim8kTaps> kStage8k(3650.0, 16000.0, 65.0);
const KaiserLowPass<kDecim9k6Taps> kStage9k6(4050.0, 48000.0, 65.0);

typedef float V4 __attribute__((vector_size(16)));

// Dot product of n (a multiple of 8) coefficients with n samples.
inline float dot(const float* h, const float* x, int n) {
    V4 a0 = {0, 0, 0, 0};
    V4 a1 = {0, 0, 0, 0};
    for (int k = 0; k < n; k += 8) {
        V4 h0, h1, x0, x1;
        std::memcpy(&h0, h + k, sizeof h0);
        std::memcpy(&h1, h + k + 4, sizeof h1);
        std::memcpy(&x0, x + k, sizeof x0);
        std::memcpy(&x1, x + k + 4, sizeof x1);
        a0 += h0 * x0;
        a1 += h1 * x1;
    }
    const V4 a = a0 + a1;
    return (a[0] + a[1]) + (a[2] + a[3]);
}

constexpr int kChunk = 1260;

// Inputs before stage n's next output, and its outputs from a delay line
// of N - 1 older samples followed by the n new ones. Input sample j
// (counted across calls) gives an output when j is a multiple of the
// factor.
template <int N>
struct FirStage {
    static_assert(N % 8 == 0, "taps in whole vectors");
    const float* h;
    int factor;
    int until_next = 0;

    // n at most kChunk; out may be null (only the count advances).
    int run(const float* line, int n, float* out) {
        int produced = 0;
        int i = until_next;
        for (; i < n; i += factor) {
            // x[j - k] for k = 0..N-1 lies at line[i + N - 1 - k]; the
            // coefficients are symmetric, so this is a plain dot product.
            if (out) out[produced] = dot(h, line + i, N);
            ++produced;
        }
        until_next = i - n;
        return produced;
    }
};

// One decimating FIR stage with a delay line of its own.
template <int N>
struct DecimatingFir {
    FirStage<N> stage;
    float line[N - 1 + kChunk] = {};

    int run(const float* in, int n, float* out) {
        std::memcpy(line + N - 1, in, sizeof(float) * static_cast<std::size_t>(n));
        const int produced = stage.run(line, n, out);
        std::memmove(line, line + n, sizeof(float) * (N - 1));
        return produced;
    }
    void reset() {
        std::fill(std::begin(line), std::end(line), 0.0f);
        stage.until_next = 0;
    }
};

// The 48 kHz input as both stages that read it see it: the samples of the
// chunks before that the longer filter still needs, then the newest chunk.
constexpr int kHistory48k = kDecim9k6Taps - 1;
static_assert(kHistory48k >= kDecim16kTaps - 1, "the line serves the shorter filter too");
struct InputLine {
    float x[kHistory48k + kChunk] = {};
    float* chunk() { return x + kHistory48k; }
    // The line as a filter of N taps reads it.
    template <int N>
    const float* for_taps() const {
        return x + kHistory48k - (N - 1);
    }
    // Keeps the newest kHistory48k samples for the next chunk.
    void advance(int n) { std::memmove(x, x + n, sizeof(float) * kHistory48k); }
    void reset() { std::fill(std::begin(x), std::end(x), 0.0f); }
};

InputLine g_in48k;
FirStage<kDecim16kTaps> g_dec16k{kStage16k.h, 3};
DecimatingFir<kDecim8kTaps> g_dec8k{{kStage8k.h, 2}};
FirStage<kDecim9k6Taps> g_dec9k6{kStage9k6.h, 5};

std::int16_t round_pcm16(float v) {
    if (!(v > -32768.0f)) return v != v ? 0 : -32768;
    if (v >= 32767.0f) return 32767;
    return static_cast<std::int16_t>(std::lrintf(v));
}

}  // namespace

void snd_decimate_input(const std::int16_t* in, int n, std::int16_t* out8k, int* n8k, std::int16_t* out9k6, int* n9k6) {
    int a = 0;
    int b = 0;
    float y16[kChunk / 3 + 1];
    float y[kChunk / 2 + 1];
    for (int at = 0; at < n; at += kChunk) {
        const int m = std::min(kChunk, n - at);
        float* x = g_in48k.chunk();
        for (int i = 0; i < m; ++i) x[i] = static_cast<float>(in[at + i]);
        // The 8 kHz stream's first stage always runs: its second stage needs
        // the 16 kHz samples to keep the sample count and phase.
        const int m16 = g_dec16k.run(g_in48k.for_taps<kDecim16kTaps>(), m, y16);
        const int m8 = g_dec8k.run(y16, m16, out8k ? y : nullptr);
        if (out8k) {
            for (int i = 0; i < m8; ++i) out8k[a + i] = round_pcm16(y[i]);
        }
        a += m8;
        const int m9 = g_dec9k6.run(g_in48k.for_taps<kDecim9k6Taps>(), m, out9k6 ? y : nullptr);
        if (out9k6) {
            for (int i = 0; i < m9; ++i) out9k6[b + i] = round_pcm16(y[i]);
        }
        b += m9;
        g_in48k.advance(m);
    }
    if (n8k) *n8k = a;
    if (n9k6) *n9k6 = b;
}

void snd_decimator_reset() {
    g_in48k.reset();
    g_dec16k.until_next = 0;
    g_dec8k.reset();
    g_dec9k6.until_next = 0;
}

const float* snd_decimator_taps(int stage, int* taps) {
    switch (stage) {
        case 0: *taps = kDecim16kTaps; return kStage16k.h;
        case 1: *taps = kDecim8kTaps; return kStage8k.h;
        default: *taps = kDecim9k6Taps; return kStage9k6.h;
    }
}

namespace {

// The prototype low-pass: 160 taps at 48 kHz, symmetric, its phases
// summing to kInterpGain each (a zero-stuffed input needs a gain of 5).
struct Interpolator {
    // phase[r][j]: the tap applied to the input j samples old.
    alignas(16) float phase[kInterpPhases][kInterpTaps] = {};
    float proto[kInterpPhases * kInterpTaps] = {};
    Interpolator() {
        constexpr int n_taps = kInterpPhases * kInterpTaps;
        constexpr double fc = 4400.0;
        constexpr double fs = 48000.0;
        constexpr double beta = 0.1102 * (80.0 - 8.7);
        const double mid = (n_taps - 1) / 2.0;
        double v[n_taps];
        double sum = 0.0;
        for (int n = 0; n < n_taps; ++n) {
            const double t = n - mid;
            const double x = 2.0 * fc / fs * t;
            const double sinc = std::sin(M_PI * x) / (M_PI * x);  // t is never 0
            const double r = t / mid;
            v[n] = sinc * bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / bessel_i0(beta);
            sum += v[n];
        }
        for (int n = 0; n < n_taps; ++n) {
            proto[n] = static_cast<float>(v[n] / sum * kInterpPhases * kInterpGain);
            phase[n % kInterpPhases][n / kInterpPhases] = proto[n];
        }
    }
};

const Interpolator& interpolator() {
    static const Interpolator f;
    return f;
}

}  // namespace

float snd_interp_coefficient(int n) {
    return n >= 0 && n < kInterpPhases * kInterpTaps ? interpolator().proto[n] : 0.0f;
}

void snd_interpolate_x5(const float* block, float* out, int n) {
    const Interpolator& f = interpolator();
    for (int i = 0; i < n; ++i) {
        g_pos = (g_pos + 1) & (kInterpTaps - 1);
        g_line[g_pos] = block[i];
        g_line[g_pos + kInterpTaps] = block[i];
        // g_line[g_pos + kInterpTaps - j]: the input j samples old.
        const float* newest = &g_line[g_pos + kInterpTaps];
        for (int r = 0; r < kInterpPhases; ++r) {
            float acc = 0.0f;
            for (int j = 0; j < kInterpTaps; ++j) acc += f.phase[r][j] * newest[-j];
            *out++ = acc;
        }
    }
}

void snd_interp_clear() {
    for (float& v : g_line) v = 0.0f;
    g_pos = 0;
}
