// The voice detector block by block: its counting window, the posted event,
// and what it makes of speech-like audio against ALE tones and noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "audio/vad.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 8000.0;

using Block = std::vector<float>;

class VoiceDetector : public ::testing::Test {
protected:
    void SetUp() override {
        db_default_all();
        db_enable_voice_detect();
        evt_queue_create();
        drain();
        align_window();
    }
    void TearDown() override { drain(); }

    // Detections posted since the last call.
    static int drain() {
        int n = 0;
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) {
            n += ev->type == API_VOICE_DETECTED;
            evt_free(ev);
        }
        return n;
    }
    // Runs quiet blocks until the 50-block window restarts, then clears the
    // filters, so every test starts at block count 0 with the filters at rest.
    static void align_window() {
        while (vad_block_count() != 0) {
            Block zero(kVadBlock, 0.0f);
            vad_process_block(zero.data());
        }
        vad_reset();
        drain();
    }
    // Feeds a signal block by block; returns the detections.
    static int feed(const std::vector<float>& x) {
        for (std::size_t at = 0; at + kVadBlock <= x.size(); at += kVadBlock) {
            Block b(x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at + kVadBlock));
            vad_process_block(b.data());
        }
        return drain();
    }
    static std::vector<float> tone(double hz, int blocks, double amplitude = 0.5) {
        std::vector<float> x(static_cast<std::size_t>(blocks) * kVadBlock);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(amplitude * std::sin(2 * kPi * hz * i / kRate));
        return x;
    }
    static std::vector<float> zeros(int blocks) {
        return std::vector<float>(static_cast<std::size_t>(blocks) * kVadBlock);
    }
};

// A second-order section that is a plain delay line (b2 = 1) shows the
// state's order; a feedback-only section shows the recursion's signs.
TEST_F(VoiceDetector, BiquadStepIsDirectFormTwo) {
    VadBiquadState s;
    const VadBiquad delay2{0, 0, 0, 0, 1};
    EXPECT_EQ(vad_biquad_step(s, delay2, 1.0), 0.0f);
    EXPECT_EQ(vad_biquad_step(s, delay2, 2.0), 0.0f);
    EXPECT_EQ(vad_biquad_step(s, delay2, 3.0), 1.0f);
    EXPECT_EQ(vad_biquad_step(s, delay2, 0.0), 2.0f);

    VadBiquadState r;
    const VadBiquad feedback{-0.5, 0.25, 1, 0, 0};  // w = x + 0.5 w1 - 0.25 w2
    EXPECT_EQ(vad_biquad_step(r, feedback, 1.0), 1.0f);
    EXPECT_EQ(vad_biquad_step(r, feedback, 0.0), 0.5f);
    EXPECT_EQ(vad_biquad_step(r, feedback, 0.0), 0.0f);
    EXPECT_EQ(vad_biquad_step(r, feedback, 0.0), -0.125f);
}

TEST_F(VoiceDetector, OffLeavesEverythingAlone) {
    db_disable_voice_detect();
    Block b(kVadBlock, 0.5f);
    EXPECT_EQ(feed(tone(550, 60)), 0);
    vad_process_block(b.data());
    EXPECT_EQ(b[0], 0.5f);  // not even filtered in place
    EXPECT_EQ(vad_block_count(), 0);
    EXPECT_EQ(vad_hit_count(), 0);
}

TEST_F(VoiceDetector, AllZeroBlockIsNoHit) {
    EXPECT_EQ(feed(zeros(1)), 0);
    EXPECT_EQ(vad_block_count(), 1);
    EXPECT_EQ(vad_hit_count(), 0);
}

// From rest the envelope needs one block to rise past the hit level, so
// the hits start with the second block: detection at block 22, and again
// 22 blocks after the reset that follows it.
TEST_F(VoiceDetector, SteadyToneAt550HzDetectsOnceTwentyOneBlocksHaveHit) {
    EXPECT_EQ(feed(tone(550, 1)), 0);
    EXPECT_EQ(vad_hit_count(), 0);
    EXPECT_EQ(feed(tone(550, 20)), 0);
    EXPECT_EQ(vad_hit_count(), 20);
    EXPECT_EQ(feed(tone(550, 1)), 1);
    EXPECT_EQ(vad_hit_count(), 0);     // the filters and hits restart
    EXPECT_EQ(vad_block_count(), 22);  // the window runs on
    EXPECT_EQ(feed(tone(550, 21)), 0);
    EXPECT_EQ(feed(tone(550, 1)), 1);
    EXPECT_EQ(vad_block_count(), 44);
    // Block 51 restarts the window before its hit is tested.
    EXPECT_EQ(feed(tone(550, 7)), 0);
    EXPECT_EQ(vad_block_count(), 0);
    EXPECT_EQ(vad_hit_count(), 0);
}

// Twenty hits and then quiet up to block 50: the 51st block, a hit, first
// restarts both counts, so there is no detection.
TEST_F(VoiceDetector, WindowRestartComesBeforeTheHitTest) {
    // The envelope takes a few blocks to fall below the hit level after a
    // tone stops; measure that tail first.
    feed(tone(550, 5));
    feed(zeros(10));
    const int tail = vad_hit_count() - 5;
    ASSERT_GE(tail, 0);
    ASSERT_LT(tail, 5);
    align_window();

    feed(tone(550, 20 - tail));
    feed(zeros(30 + tail));
    ASSERT_EQ(vad_block_count(), 50);
    ASSERT_EQ(vad_hit_count(), 20);
    EXPECT_EQ(feed(tone(550, 1)), 0);
    EXPECT_EQ(vad_block_count(), 0);
    EXPECT_EQ(vad_hit_count(), 0);
}

TEST_F(VoiceDetector, ResetClearsHitsButNotTheWindow) {
    feed(tone(550, 10));
    vad_reset();
    EXPECT_EQ(vad_hit_count(), 0);
    EXPECT_EQ(vad_block_count(), 10);
}

// ---- Signals ----

// Voiced speech: a glottal pulse train with a wandering pitch through two
// formant resonators whose frequencies drift, under a syllable envelope.
std::vector<float> speech_like(double seconds, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> x(n);
    double phase = 0.0;
    struct Resonator {
        double y1 = 0, y2 = 0;
        double step(double in, double f, double bw) {
            const double r = std::exp(-kPi * bw / kRate);
            const double a1 = -2 * r * std::cos(2 * kPi * f / kRate), a2 = r * r;
            const double y = (1 - r) * in - a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    } f1, f2;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = i / kRate;
        const double pitch = 120 + 25 * std::sin(2 * kPi * 0.7 * t);
        phase += pitch / kRate;
        double pulse = 0.0;
        if (phase >= 1.0) {
            phase -= 1.0;
            pulse = 1.0;
        }
        const double formant1 = 560 + 120 * std::sin(2 * kPi * 1.3 * t);
        const double formant2 = 1500 + 300 * std::sin(2 * kPi * 0.9 * t);
        const double voiced = f1.step(pulse, formant1, 90) + 0.5 * f2.step(pulse, formant2, 120);
        const double syllable = 0.2 + 0.8 * std::max(0.0, std::sin(2 * kPi * 2.5 * t));
        x[i] = static_cast<float>(3.0 * syllable * voiced + noise(rng));
    }
    return x;
}

// ALE 8-FSK: a random tribit every 64 samples, tones 750 to 2500 Hz in
// 250 Hz steps, phase-continuous, in white noise at the given SNR.
std::vector<float> ale_tones(double seconds, double snr_db, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> tribit(0, 7);
    const double amplitude = 0.5;
    std::normal_distribution<double> noise(0.0, amplitude / std::sqrt(2.0) / std::pow(10.0, snr_db / 20.0));
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> x(n);
    double phase = 0.0, hz = 750;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 64 == 0) hz = 750 + 250 * tribit(rng);
        phase += 2 * kPi * hz / kRate;
        x[i] = static_cast<float>(amplitude * std::sin(phase) + noise(rng));
    }
    return x;
}

std::vector<float> white_noise(double seconds, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
    for (float& v : x) v = static_cast<float>(noise(rng));
    return x;
}

// Receiver noise through an SSB filter: white noise with two one-pole
// high-passes at 300 Hz and two one-pole low-passes at 2700 Hz.
std::vector<float> ssb_noise(double seconds, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double ah = std::exp(-2 * kPi * 300 / kRate), al = std::exp(-2 * kPi * 2700 / kRate);
    double h1 = 0, x1 = 0, h2 = 0, x2 = 0, l1 = 0, l2 = 0;
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
    for (float& v : x) {
        const double in = noise(rng);
        h1 = ah * (h1 + in - x1);
        x1 = in;
        h2 = ah * (h2 + h1 - x2);
        x2 = h1;
        l1 = al * l1 + (1 - al) * h2;
        l2 = al * l2 + (1 - al) * l1;
        v = static_cast<float>(l2);
    }
    return x;
}

TEST_F(VoiceDetector, SpeechLikeAudioIsDetected) {
    for (unsigned seed : {1u, 2u, 3u}) {
        align_window();
        EXPECT_GE(feed(speech_like(4.0, seed)), 1) << "seed " << seed;
    }
}

TEST_F(VoiceDetector, AleTonesAndNoiseAreNot) {
    for (unsigned seed : {1u, 2u}) {
        EXPECT_EQ(feed(ale_tones(20.0, 30.0, seed)), 0) << "clean tones, seed " << seed;
        EXPECT_EQ(feed(ale_tones(20.0, 6.0, seed)), 0) << "tones at 6 dB, seed " << seed;
        EXPECT_EQ(feed(white_noise(20.0, seed)), 0) << "noise, seed " << seed;
        EXPECT_EQ(feed(ssb_noise(20.0, seed)), 0) << "SSB noise, seed " << seed;
    }
    // A steady tone, as an ALE tone held for seconds would be. The highest
    // tone, 2500 Hz, is left out: once hard-limited at 8 kHz its third
    // harmonic (7500 Hz) folds to 500 Hz, inside the detector's band.
    for (double hz : {750.0, 1000.0, 1250.0, 1500.0, 1750.0, 2000.0, 2250.0}) {
        EXPECT_EQ(feed(tone(hz, 200)), 0) << hz << " Hz";
    }
}

}  // namespace
