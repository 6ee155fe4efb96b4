// Tone tables, PSK burst, sample conversion and rate converters, checked
// against values computed independently in Python (single precision
// emulated with struct 'f' round trips) when these tests were written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "audio/fsk.h"
#include "audio/snd_tones.h"

namespace {

struct Pcm16Case {
    float in;
    int out;
};

TEST(SndFloatToPcm16, ConversionAndSaturation) {
    const Pcm16Case cases[] = {
        {0.0f, 0},
        {1.0f, 32767},
        {-1.0f, -32768},
        {0.5f, 16383},
        {-0.5f, -16384},
        {0.999999f, 32766},
        {-0.999999f, -32767},
        {1e-6f, 0},
        {-1e-6f, -1},   // complement of trunc(0.03): the rule maps tiny negatives to -1
        {1.5f, 32767},  // overload saturates instead of wrapping
        {-1.5f, -32768},
        {4.0f, 32767},
        {-100.0f, -32768},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Pcm16Case& c : cases) {
        EXPECT_EQ(snd_float_to_pcm16(c.in), c.out) << "x = " << c.in;
    }
}

TEST(FskScaleSample, InverseOfComplementRule) {
    EXPECT_FLOAT_EQ(fsk_scale_sample(0), 0.0f);
    EXPECT_FLOAT_EQ(fsk_scale_sample(-1), 0.0f);
    EXPECT_FLOAT_EQ(fsk_scale_sample(-32768), -32767 * 3.05176e-5f);
    EXPECT_FLOAT_EQ(fsk_scale_sample(32767), 32767 * 3.05176e-5f);
}

// Fingerprints of each table: sum, sum of i * sample, and four samples.
struct TableRef {
    int code;
    long sum;
    long weighted;
    int s1, s37, s200, s383;
};

TEST(SndToneTables, MatchIndependentReference) {
    snd_build_tone_tables();
    const TableRef refs[] = {
        {0, -193, -6328208, 32609, -28898, 23169, 32609}, {1, -193, -6327892, 32486, 4276, 16383, 32486},
        {2, -191, -6327464, 32137, 18204, -1, 32137},     {3, -196, -6328787, 32329, 31910, 8480, 32329},
        {4, -191, -6327183, 31028, 29387, -28378, 31028}, {5, -188, -6326810, 31356, -3212, -23170, 31356},
        {6, -197, -6328971, 31910, -19087, -8481, 31910}, {7, -191, -6327302, 31650, -31651, -16384, 31650},
        {8, -193, -3182672, 16304, -14449, 11584, 16304},
    };
    for (const TableRef& r : refs) {
        const ToneTable& t = ToneTables[r.code];
        long sum = 0;
        long weighted = 0;
        for (int i = 0; i < kToneTableSamples; ++i) {
            sum += t[i];
            weighted += static_cast<long>(i) * t[i];
        }
        SCOPED_TRACE("table " + std::to_string(r.code));
        EXPECT_EQ(sum, r.sum);
        EXPECT_EQ(weighted, r.weighted);
        EXPECT_EQ(t[1], r.s1);
        EXPECT_EQ(t[37], r.s37);
        EXPECT_EQ(t[200], r.s200);
        EXPECT_EQ(t[383], r.s383);
    }
    EXPECT_EQ(ToneTables[0][0], 32766);
    EXPECT_EQ(ToneTables[8][0], 16383);
    for (int i = 0; i < kToneTableSamples; ++i) ASSERT_EQ(ToneTables[9][i], 0);
}

// Whole cycles per 8 ms table, counted as rising zero crossings of the
// periodic table (so consecutive symbols join without a phase step).
TEST(SndToneTables, WholeCyclesAtToneFrequency) {
    snd_build_tone_tables();
    const int expected[] = {6, 8, 12, 10, 20, 18, 14, 16, 6};
    for (int code = 0; code < 9; ++code) {
        const ToneTable& t = ToneTables[code];
        int rising = 0;
        for (int i = 0; i < kToneTableSamples; ++i) {
            const int a = t[i];
            const int b = t[(i + 1) % kToneTableSamples];
            if (a < 0 && b >= 0) ++rising;
        }
        EXPECT_EQ(rising, expected[code]) << "table " << code;
    }
}

struct BurstRef {
    int carrier, rate;
    long sum, weighted;
    int s384, s385, s404, s1000, s1663;
};

TEST(SndPskBurst, MatchesReferenceAndLayout) {
    const BurstRef refs[] = {
        {1200, 6400, -891660, -873647256, 23169, 17120, -32767, 32363, 17120},
        {1800, 9600, -891660, -873647256, 23169, 17120, -32767, 32363, 17120},
        {1500, 7200, -671725, -701142814, 23169, 16383, -32767, 31650, 28377},
    };
    for (const BurstRef& r : refs) {
        std::vector<std::int16_t> b(kPskBurstSamples, 77);
        ASSERT_TRUE(snd_build_psk_burst(b.data(), r.carrier, r.rate));
        SCOPED_TRACE(std::to_string(r.carrier) + "/" + std::to_string(r.rate));
        long sum = 0;
        long weighted = 0;
        for (int i = 0; i < kPskBurstSamples; ++i) {
            sum += b[i];
            weighted += static_cast<long>(i) * b[i];
        }
        EXPECT_EQ(sum, r.sum);
        EXPECT_EQ(weighted, r.weighted);
        EXPECT_EQ(b[384], r.s384);
        EXPECT_EQ(b[385], r.s385);
        EXPECT_EQ(b[404], r.s404);
        EXPECT_EQ(b[1000], r.s1000);
        EXPECT_EQ(b[1663], r.s1663);
        for (int i = 0; i < 384; ++i) ASSERT_EQ(b[i], 0) << i;
        for (int i = 1664; i < kPskBurstSamples; ++i) ASSERT_EQ(b[i], 0) << i;
    }
}

TEST(SndPskBurst, NotBuiltWithoutModemRate) {
    std::vector<std::int16_t> b(kPskBurstSamples, 77);
    EXPECT_FALSE(snd_build_psk_burst(b.data(), 1200, 0));
    EXPECT_FALSE(snd_build_psk_burst(b.data(), 0, -5));
    for (std::int16_t v : b) ASSERT_EQ(v, 77);
}

TEST(SndDecimate, CountsAndPhaseCarryAcrossBlocks) {
    // The same input in one piece and in uneven pieces gives the same
    // samples: the sample count and the delay lines carry across calls.
    std::vector<std::int16_t> in(3 * 1260 + 77);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<std::int16_t>(std::lround(9000.0 * std::sin(0.013 * i * i / 50.0)));
    }
    snd_decimator_reset();
    std::vector<std::int16_t> a(in.size() / 6 + 2), b(in.size() / 5 + 2);
    int na = 0;
    int nb = 0;
    snd_decimate_input(in.data(), 1260, a.data(), &na, b.data(), &nb);
    ASSERT_EQ(na, 210);
    ASSERT_EQ(nb, 252);
    snd_decimate_input(in.data() + 1260, static_cast<int>(in.size()) - 1260, a.data() + na, &na, b.data() + nb, &nb);
    snd_decimator_reset();
    std::vector<std::int16_t> a2, b2;
    std::size_t at = 0;
    int total_a = 0;
    int total_b = 0;
    const int pieces[] = {7, 1253, 1, 600, 660, 1260, 13, 63};
    for (int p : pieces) {
        const int m = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(p), in.size() - at));
        std::int16_t oa[300], ob[300];
        int ma = 0, mb = 0;
        // A null 9.6 kHz output skips its filtering, not its delay line.
        snd_decimate_input(in.data() + at, m, oa, &ma, p == 600 ? nullptr : ob, &mb);
        a2.insert(a2.end(), oa, oa + ma);
        if (p == 600) {
            b2.insert(b2.end(), b.begin() + total_b, b.begin() + total_b + mb);
        } else {
            b2.insert(b2.end(), ob, ob + mb);
        }
        total_a += ma;
        total_b += mb;
        at += static_cast<std::size_t>(m);
    }
    ASSERT_EQ(at, in.size());
    ASSERT_EQ(static_cast<std::size_t>(total_a), (in.size() + 5) / 6);
    ASSERT_EQ(static_cast<std::size_t>(total_b), (in.size() + 4) / 5);
    EXPECT_EQ(std::vector<std::int16_t>(a.begin(), a.begin() + 1260 / 6 + (static_cast<int>(in.size()) - 1260 + 5) / 6),
              a2);
    // Samples after the skipped stretch, once its delay line has refilled.
    for (int i = 0; i < total_b; ++i) ASSERT_EQ(b[i], b2[i]) << "9.6 kHz sample " << i;
}

// Amplitude of frequency f (Hz) in x sampled at rate, over a span holding
// a whole number of cycles.
double tone_amplitude(const float* x, int n, double f, double rate) {
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = 2.0 * M_PI * f * i / rate;
        re += x[i] * std::cos(w);
        im -= x[i] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / n;
}

// Gain (dB) of one stream for a steady tone of f Hz at 48 kHz: the RMS of
// the output once the filters have settled against the input's.
double stream_gain_db(double f, bool stream8k) {
    snd_decimator_reset();
    const int n = 24000;
    std::vector<std::int16_t> in(n);
    for (int i = 0; i < n; ++i)
        in[i] = static_cast<std::int16_t>(std::lround(20000.0 * std::cos(2 * M_PI * f * i / 48000)));
    std::vector<std::int16_t> a(n / 6 + 1), b(n / 5 + 1);
    int na = 0, nb = 0;
    snd_decimate_input(in.data(), n, a.data(), &na, b.data(), &nb);
    const std::vector<std::int16_t>& o = stream8k ? a : b;
    const int m = stream8k ? na : nb;
    double sum = 0.0;
    int count = 0;
    for (int i = m / 4; i < m; ++i) {
        sum += static_cast<double>(o[i]) * o[i];
        ++count;
    }
    const double rms = std::sqrt(sum / count);
    return 20.0 * std::log10(std::max(rms, 1e-3) / (20000.0 / std::sqrt(2.0)));
}

TEST(SndDecimate, FlatInTheToneBandAndDeepAboveTheNewNyquist) {
    for (bool s8 : {true, false}) {
        const int nyquist = s8 ? 4000 : 4800;
        for (int f = 300; f <= 3300; f += 100) {
            EXPECT_NEAR(stream_gain_db(f, s8), 0.0, 0.05) << (s8 ? "8 kHz" : "9.6 kHz") << " stream, " << f << " Hz";
        }
        // Every component from the new Nyquist rate to the card's: at
        // least 60 dB down whatever it folds onto.
        for (int f = nyquist; f <= 23950; f += f < nyquist + 1500 ? 37 : 251) {
            EXPECT_LT(stream_gain_db(f, s8), -60.0) << (s8 ? "8 kHz" : "9.6 kHz") << " stream, " << f << " Hz";
        }
    }
}

TEST(SndDecimate, FiltersAreLinearPhaseWithUnitGain) {
    for (int stage = 0; stage < 3; ++stage) {
        int taps = 0;
        const float* h = snd_decimator_taps(stage, &taps);
        double sum = 0.0;
        for (int k = 0; k < taps; ++k) {
            sum += h[k];
            EXPECT_EQ(h[k], h[taps - 1 - k]) << "stage " << stage << " tap " << k;
        }
        EXPECT_NEAR(sum, 1.0, 1e-5) << "stage " << stage;
    }
}

TEST(SndDecimate, InBandToneKeepsFrequencyAndAmplitude) {
    // 1 s of a 1,500 Hz tone at 48 kHz, amplitude 10,000.
    snd_decimator_reset();
    std::vector<std::int16_t> in(48000);
    for (int i = 0; i < 48000; ++i) {
        in[i] = static_cast<std::int16_t>(std::lround(10000.0 * std::sin(2 * M_PI * 1500.0 * i / 48000)));
    }
    std::vector<std::int16_t> a(8000), b(9600);
    int na = 0;
    int nb = 0;
    snd_decimate_input(in.data(), 48000, a.data(), &na, b.data(), &nb);
    ASSERT_EQ(na, 8000);
    ASSERT_EQ(nb, 9600);
    // Half a second after the filters have filled (whole cycles of 1.5 kHz).
    std::vector<float> fa(a.begin() + 4000, a.end()), fb(b.begin() + 4800, b.end());
    EXPECT_NEAR(tone_amplitude(fa.data(), 4000, 1500, 8000), 10000.0, 25.0);  // 0.02 dB
    EXPECT_NEAR(tone_amplitude(fb.data(), 4800, 1500, 9600), 10000.0, 25.0);
}

// The prototype is a symmetric low-pass whose five phases each sum to
// the transmit gain, so a constant settles at 0.75 whatever the phase.
TEST(SndInterpolate, PhasesEachCarryTheGain) {
    for (int n = 0; n < kInterpPhases * kInterpTaps; ++n) {
        EXPECT_FLOAT_EQ(snd_interp_coefficient(n), snd_interp_coefficient(kInterpPhases * kInterpTaps - 1 - n));
    }
    for (int r = 0; r < kInterpPhases; ++r) {
        double sum = 0.0;
        for (int j = 0; j < kInterpTaps; ++j) sum += snd_interp_coefficient(r + kInterpPhases * j);
        EXPECT_NEAR(sum, kInterpGain, 2e-3) << "phase " << r;
    }
}

TEST(SndInterpolate, ConstantSettlesAtFilterGain) {
    snd_interp_clear();
    std::vector<float> in(40, 1.0f), out(200);
    snd_interpolate_x5(in.data(), out.data(), 40);
    EXPECT_NEAR(out[0], snd_interp_coefficient(0), 1e-7);  // only the newest stage filled
    for (int i = 160; i < 200; ++i) EXPECT_NEAR(out[i], 0.75f, 2e-3) << i;
}

// Gain at the tone and at its images after x5 interpolation: the modem's
// band (to 3.2 kHz) passes at 0.75 within 0.1 dB, and every image of a
// 9.6 kHz signal lies at least 75 dB below it.
TEST(SndInterpolate, FrequencyResponse) {
    struct Case {
        double f;
        double gain;
        std::vector<double> images;
    };
    const Case cases[] = {
        {1800.0, 0.75, {7800.0, 11400.0, 17400.0}},
        {3200.0, 0.75, {6400.0, 12800.0}},
        {500.0, 0.75, {9100.0, 10100.0}},
    };
    for (const Case& c : cases) {
        snd_interp_clear();
        std::vector<float> in(9600), out(48000);
        for (int i = 0; i < 9600; ++i) in[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * c.f * i / 9600));
        snd_interpolate_x5(in.data(), out.data(), 9600);
        const float* span = out.data() + 4800;  // past the filter's settling
        const int n = 38400;                    // 0.8 s: whole cycles of every frequency used
        const double a = tone_amplitude(span, n, c.f, 48000) / 0.5;
        EXPECT_NEAR(a, c.gain, 0.009) << c.f << " Hz";
        for (double img : c.images) {
            const double g = tone_amplitude(span, n, img, 48000) / 0.5;
            EXPECT_LT(20 * std::log10(g / c.gain), -75.0) << c.f << " Hz image at " << img;
        }
    }
}

}  // namespace
