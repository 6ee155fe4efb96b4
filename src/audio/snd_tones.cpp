#include "audio/snd_tones.h"

#include <cmath>

#include "audio/fsk.h"

std::array<ToneTable, kToneTables> ToneTables{};

namespace {

constexpr float kPiF = 3.1415927f;          // pi as the tables are worked
constexpr float kTwoPiF = 6.2831855f;       // 2 pi in single precision
constexpr double kTwoPi = 6.283185307179586;
constexpr float kToneScale = 0.999999f;     // keeps cos 0 just under full scale

// Tone angle of sample i for multiplier m: (i m 2) pi 125 / 48000 rad,
// worked in double from the single-precision pi and rounded to single.
float tone_angle(int i, int m) {
    return static_cast<float>(static_cast<double>(i * m * 2) * static_cast<double>(kPiF) * 125.0 /
                              48000.0);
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

void snd_decimate_input(const std::int16_t* in, int n, std::int16_t* out8k, int* n8k,
                        std::int16_t* out9k6, int* n9k6) {
    int a = 0;
    int b = 0;
    for (int i = 0; i < n; i += 6) {
        if (out8k) out8k[a] = in[i];
        ++a;
    }
    for (int i = 0; i < n; i += 5) {
        if (out9k6) out9k6[b] = in[i];
        ++b;
    }
    if (n8k) *n8k = a;
    if (n9k6) *n9k6 = b;
}

void snd_interp_push(float x) {
    g_pos = (g_pos + 1) & (kInterpTaps - 1);
    g_line[g_pos] = x;
    g_line[g_pos + kInterpTaps] = x;
}

float snd_interp_output() {
    const float* d = &g_line[g_pos + 1];
    float acc = 0.0f;
    for (int k = 0; k < kInterpTaps; ++k) acc += kInterpTaps32[k] * d[k];
    return 0.75f * acc;
}

void snd_interpolate_x5(const float* block, float* out, int n) {
    for (int i = 0; i < n; ++i) {
        for (int r = 0; r < 5; ++r) {
            snd_interp_push(block[i]);
            *out++ = snd_interp_output();
        }
    }
}

void snd_interp_clear() {
    for (float& v : g_line) v = 0.0f;
    g_pos = 0;
}
