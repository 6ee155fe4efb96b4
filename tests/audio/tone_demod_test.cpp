// The ALE tone demodulator on synthetic tones: single tones, silence, 8-FSK
// symbol streams through the simulated channel with seeded noise, the
// timing tracker's corrections, the idle reset, and the station instance's
// cross-thread reset requests and carrier detect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/channel_model.h"
#include "audio/fsk.h"
#include "audio/snd_link.h"
#include "audio/snd_tones.h"

namespace {

constexpr int kBlock48 = 1260;

// 48 kHz audio of a tribit sequence (one tone table per symbol).
std::vector<std::int16_t> tone_audio(const std::vector<int>& symbols) {
    snd_build_tone_tables();
    std::vector<std::int16_t> out;
    out.reserve(symbols.size() * kToneTableSamples + kBlock48);
    for (int s : symbols) out.insert(out.end(), ToneTables[s].begin(), ToneTables[s].end());
    return out;
}

// 8 kHz samples of a steady tone of frequency f Hz and amplitude a.
std::vector<std::int16_t> steady_tone(double f, double a, int n) {
    std::vector<std::int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<std::int16_t>(std::lround(a * std::cos(2 * M_PI * f * i / 8000)));
    return v;
}

// Runs 48 kHz audio through decimation and the demodulator block by block
// (the receive chain of the sound card); the hook records, once per
// symbol period, the decision of the window that ended one sample before.
// The 8 kHz stream's low-pass delays it by about 26 samples: a symbol
// that ends one sample before a period start at 48 kHz ends at history
// index 24 of the next period at 8 kHz.
constexpr int kDecimatorDelay8k = 26;

struct Recorder {
    AleToneDemodulator demod;
    std::vector<int> decided;
    std::vector<float> metric;
    int index = 62;
    Recorder() {
        demod.set_symbol_hook(
            [](void* ctx) {
                auto* r = static_cast<Recorder*>(ctx);
                std::uint8_t s = 0;
                float m = 0.0f;
                r->demod.history_entry(r->index, &s, &m);
                r->decided.push_back(s);
                r->metric.push_back(m);
            },
            this);
    }
    void feed48(std::vector<std::int16_t> audio) {
        audio.resize((audio.size() + kBlock48 - 1) / kBlock48 * kBlock48 + kBlock48, 0);
        std::int16_t d8[kFskBlock];
        snd_decimator_reset();
        index = 62 + kDecimatorDelay8k - kFskWindow;
        // The timing loop holds the metric peak just before the sync
        // offset: put it where the delayed symbols end.
        demod.set_sync_offset(kDecimatorDelay8k);
        for (std::size_t at = 0; at < audio.size(); at += kBlock48) {
            int n8 = 0;
            snd_decimate_input(&audio[at], kBlock48, d8, &n8, nullptr, nullptr);
            demod.demodulate_block(d8, n8);
        }
        // Each decision came one period later than at 8 kHz.
        if (!decided.empty()) {
            decided.erase(decided.begin());
            metric.erase(metric.begin());
        }
    }
    void feed8(const std::vector<std::int16_t>& s) {
        for (std::size_t at = 0; at + kFskBlock <= s.size(); at += kFskBlock) demod.demodulate_block(&s[at], kFskBlock);
    }
};

// Symbol error rate of decisions against the sent symbols: period j's
// decision belongs to symbol j - 1 (the tracker moves it by a sample or
// two at most, never by a symbol).
double symbol_error_rate(const std::vector<int>& sent, const std::vector<int>& decided, int skip) {
    int errors = 0;
    int counted = 0;
    for (std::size_t j = skip + 1; j < decided.size() && j - 1 < sent.size(); ++j) {
        ++counted;
        if (decided[j] != sent[j - 1]) ++errors;
    }
    return counted ? static_cast<double>(errors) / counted : 1.0;
}

TEST(ToneDemod, EachToneDecidesItsTribit) {
    struct Case {
        double hz;
        int tribit;
    };
    const Case cases[] = {{750, 0}, {1000, 1}, {1250, 3}, {1500, 2}, {1750, 6}, {2000, 7}, {2250, 5}, {2500, 4}};
    for (const Case& c : cases) {
        Recorder r;
        r.feed8(steady_tone(c.hz, 8000, 4 * kFskBlock));
        ASSERT_FALSE(r.decided.empty());
        EXPECT_EQ(r.decided.back(), c.tribit) << c.hz << " Hz";
        EXPECT_GT(r.metric.back(), 0.0f);
    }
}

TEST(ToneDemod, ToneOutsideDecisionBinsCountsInSumsOnly) {
    // 2,750 Hz is bin 22: added to the totals but never the decision, so
    // its smoothed metric stays far below that of 2,500 Hz (bin 20).
    const double a = 8000;
    Recorder r22;
    r22.feed8(steady_tone(2750, a, 40 * kFskBlock));
    Recorder r20;
    r20.feed8(steady_tone(2500, a, 40 * kFskBlock));
    EXPECT_LT(r22.metric.back(), r20.metric.back() * 0.05f);
    const double bin = a / 32768 * 32;  // |X| of a bin-centred tone: A N / 2
    EXPECT_NEAR(r22.demod.block_lqa_sum() / r22.demod.block_lqa_count(), bin, bin * 0.01);
    EXPECT_NEAR(r20.demod.block_lqa_sum() / r20.demod.block_lqa_count(), bin, bin * 0.01);
}

TEST(ToneDemod, SilenceDecidesNoToneWithZeroMetric) {
    Recorder r;
    r.feed8(std::vector<std::int16_t>(3 * kFskBlock, 0));
    ASSERT_FALSE(r.decided.empty());
    for (std::size_t i = 2; i < r.decided.size(); ++i) {  // past the unwritten start
        EXPECT_EQ(r.decided[i], kFskNoTone);
        EXPECT_EQ(r.metric[i], 0.0f);
    }
    EXPECT_EQ(r.demod.block_lqa_sum(), 0.0);
}

TEST(ToneDemod, BinTribitTableIsInverseOfToneAssignment) {
    for (int t = 0; t < 8; ++t) EXPECT_EQ(fsk_bin_tribit(kToneMultiplier[t]), t);
    int tones = 0;
    for (int b = 0; b < kFskBins; ++b) tones += fsk_bin_tribit(b) != kFskNoTone;
    EXPECT_EQ(tones, 8);
}

std::vector<int> random_symbols(std::uint64_t seed, int n) {
    ChannelNoise g(seed);
    std::vector<int> v(n);
    for (int& s : v) s = static_cast<int>(g.next_u32() % 8);
    return v;
}

// Symbol error rate against SNR in 3 kHz, seeded: a floor catches lost
// sensitivity, a ceiling catches a demodulator that ignores its input.
TEST(ToneDemod, SymbolErrorRateOnNoisyChannel) {
    struct Case {
        double snr_db;
        double max_ser;
        double min_ser;
    };
    const Case cases[] = {
        {20.0, 0.0, 0.0},
        {0.0, 0.02, 0.0},
        {-6.0, 0.15, 0.005},
        {-15.0, 0.85, 0.3},
    };
    const std::uint64_t seed = 141;
    for (const Case& c : cases) {
        const std::vector<int> sent = random_symbols(seed, 3000);
        std::vector<std::int16_t> audio = tone_audio(sent);
        AudioChannel ch(seed, c.snr_db);
        ch.apply(audio.data(), static_cast<int>(audio.size()));
        Recorder r;
        r.feed48(audio);
        const double ser = symbol_error_rate(sent, r.decided, 2);
        EXPECT_LE(ser, c.max_ser) << "SNR " << c.snr_db << " dB, seed " << seed;
        EXPECT_GE(ser, c.min_ser) << "SNR " << c.snr_db << " dB, seed " << seed;
    }
}

// Alternating tones put the metric peak just before the period start
// (history index 62). With sync offset 0 that is in the second half
// (A < B): the counter climbs and past +16 the next block is processed
// with 211 samples. With offset 32 it is in the first half (A >= B): the
// counter falls and past -16 the next block has 209 samples.
TEST(ToneDemod, TimingTrackerCorrectsOneSample) {
    struct Case {
        int offset;
        int correction;
        int samples;
    };
    const Case cases[] = {{0, 1, 211}, {32, -1, 209}};
    std::vector<int> alt(600);
    for (std::size_t i = 0; i < alt.size(); ++i) alt[i] = i % 2 ? 4 : 0;
    const std::vector<std::int16_t> audio = tone_audio(alt);
    for (const Case& c : cases) {
        AleToneDemodulator d;
        d.set_sync_offset(c.offset);
        std::int16_t d8[kFskBlock];
        bool seen = false;
        for (std::size_t at = 0; at + kBlock48 <= audio.size() && !seen; at += kBlock48) {
            // Every sixth sample: the tones' timing as sent, without the
            // low-pass's delay.
            const int n8 = kFskBlock;
            for (int i = 0; i < n8; ++i) d8[i] = audio[at + 6 * static_cast<std::size_t>(i)];
            const int before = d.pending_correction();
            d.demodulate_block(d8, n8);
            if (before != 0) {
                EXPECT_EQ(before, c.correction) << "offset " << c.offset;
                EXPECT_EQ(d.last_block_samples(), c.samples) << "offset " << c.offset;
                seen = true;
            } else {
                EXPECT_EQ(d.last_block_samples(), kFskBlock);
            }
            EXPECT_LE(std::abs(d.timing_counter()), 16);
        }
        EXPECT_TRUE(seen) << "offset " << c.offset << ": no correction, counter " << d.timing_counter();
    }
}

TEST(ToneDemod, IdleResetOnlyWhileUnsynchronised) {
    const std::vector<std::int16_t> tone = steady_tone(1000, 8000, kFskBlock);
    AleToneDemodulator d;
    d.set_idle_count(kFskIdleLimit);
    d.demodulate_block(tone.data(), kFskBlock);
    EXPECT_LT(d.idle_count(), 5u);  // reset at the first period, then counting again

    AleToneDemodulator s;
    s.set_synchronised();
    s.set_idle_count(kFskIdleLimit);
    s.demodulate_block(tone.data(), kFskBlock);
    EXPECT_GT(s.idle_count(), kFskIdleLimit);
}

TEST(ToneDemod, SignalQualityFallsWithNoise) {
    const std::uint64_t seed = 7;
    float previous = 1e30f;
    for (double snr : {30.0, 10.0, 0.0, -10.0}) {
        const std::vector<int> sent = random_symbols(seed, 400);
        std::vector<std::int16_t> audio = tone_audio(sent);
        AudioChannel ch(seed, snr);
        ch.apply(audio.data(), static_cast<int>(audio.size()));
        Recorder r;
        r.feed48(audio);
        const float q = r.demod.signal_quality();
        EXPECT_LT(q, previous) << "SNR " << snr;
        EXPECT_GT(q, 0.0f);
        previous = q;
    }
}

TEST(FskStation, SignalPresentMeasuresSinceLastCall) {
    fsk_init();
    // The station's demodulator and its sums live as long as the process:
    // start from what a fresh one holds, out of sync.
    fsk_reset_sync();
    fsk_reset();
    fsk_signal_present();
    const std::vector<std::int16_t> tone = steady_tone(1250, 8000, kFskBlock);
    fsk_demodulate_block(tone.data());
    fsk_demodulate_block(tone.data());
    EXPECT_TRUE(fsk_signal_present());
    EXPECT_FALSE(fsk_signal_present());  // both sums were cleared
    const std::vector<std::int16_t> quiet(kFskBlock, 0);
    fsk_reset_dft();  // on this thread: at once
    fsk_demodulate_block(quiet.data());
    EXPECT_FALSE(fsk_signal_present());  // exactly zero bins: no noise sum at all
    // The word receiver lives as long as the process too, and its decoders
    // may still hold words earlier tests fed it, which mark sync seen
    // (level 2) at each tribit: cleared here, the level is the
    // demodulator's own.
    if (int (*sync_seen)() = snd_link_hooks().word_sync_seen) sync_seen();
    EXPECT_EQ(fsk_dcd_level(), 0);
    fsk_set_synchronised();
    EXPECT_EQ(fsk_dcd_level(), 3);
}

TEST(FskStation, ResetsFromOtherThreadsWaitForTheAudioThread) {
    fsk_init();
    const std::vector<std::int16_t> tone = steady_tone(1500, 8000, kFskBlock);
    fsk_demodulate_block(tone.data());  // this thread now processes audio
    fsk_set_synchronised();
    ASSERT_EQ(fsk_is_synchronised(), 1);
    ASSERT_GT(fsk_display_levels()[12], 0.0f);

    std::thread engine([] { fsk_reset_sync(); });
    engine.join();
    // The request is visible at once, but the DFT is untouched until the
    // audio thread carries it out.
    EXPECT_EQ(fsk_is_synchronised(), 0);
    EXPECT_GT(fsk_demodulator().display_levels()[12], 0.0f);
    fsk_apply_requests();
    EXPECT_EQ(fsk_demodulator().display_levels()[12], 0.0f);
    EXPECT_FALSE(fsk_demodulator().synchronised());
    fsk_release_audio_thread();
}

}  // namespace

namespace {

// The tone display repaints at most 15 times a second: blocks every
// 26.25 ms, blocks in a burst (stream input ahead of real time), and a
// clock that steps back.
TEST(ToneDemod, DisplayRepaintsAtMostFifteenTimesASecond) {
    struct Case {
        double block_ms;
        int seconds;
        int min_repaints;
        int max_repaints;
    };
    const Case cases[] = {
        {26.25, 10, 120, 150},  // real time: every third block
        {0.0, 1, 1, 1},         // a burst at one instant
        {1.0, 2, 29, 30},       // 26 times faster than real time
    };
    for (const Case& c : cases) {
        DisplayPacer pacer;
        int repaints = 0;
        const int blocks = c.block_ms > 0 ? static_cast<int>(c.seconds * 1000 / c.block_ms) : 500;
        for (int i = 0; i < blocks; ++i) repaints += pacer.due(1000 + static_cast<long long>(i * c.block_ms));
        EXPECT_GE(repaints, c.min_repaints) << c.block_ms << " ms blocks";
        EXPECT_LE(repaints, c.max_repaints) << c.block_ms << " ms blocks";
    }
    DisplayPacer pacer;
    EXPECT_TRUE(pacer.due(5000));
    EXPECT_TRUE(pacer.due(4000));  // the clock went back: repaint, start again
    EXPECT_FALSE(pacer.due(4010));
}

}  // namespace
