// The first word of a frame received off frequency: the demodulator's
// offset estimate starts each acquisition near 0 and comes onto the tones'
// offset while the first word is on the air, so that word's first copies
// are read off their bins. Frames of seeded random words through the
// station's demodulator and word receiver, shifted as an SSB receiver tuned
// off the transmitter shifts them, in seeded white noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/channel_model.h"
#include "audio/wer_model.h"

namespace {

constexpr int kToneHz[8] = {750, 1000, 1500, 1250, 2500, 2250, 1750, 2000};

struct Frame {
    std::vector<AleWord> words;
    std::vector<std::int16_t> samples;  // 8 kHz, whole blocks
};

// `count` random words of basic characters after half a second of the
// noise alone and before 300 ms more, each symbol's tone starting at phase
// 0 as the tone tables have it, the whole stream shifted by offset_hz,
// with Gaussian noise at snr_db in 3 kHz.
Frame frame(std::uint64_t seed, int count, double offset_hz, double snr_db) {
    static const char kBasic[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@?";
    ChannelNoise g(seed);
    const double a = 8000.0;
    const double sigma = std::sqrt(a * a / 2.0 / std::pow(10.0, snr_db / 10.0) / 0.75);
    Frame f;
    long n = 0;
    auto put = [&](double v) {
        v += sigma * g.gaussian();
        f.samples.push_back(static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v)))));
        ++n;
    };
    for (int i = 0; i < 4000; ++i) put(0.0);
    for (int w = 0; w < count; ++w) {
        const AleWord word = ale_make_word(static_cast<int>(g.next_u32() % 8), kBasic[g.next_u32() % 38],
                                           kBasic[g.next_u32() % 38], kBasic[g.next_u32() % 38]);
        f.words.push_back(word);
        std::uint8_t sym[kSymbolsPerWord];
        ale_word_to_tribits(word, sym);
        for (const std::uint8_t t : sym) {
            for (int i = 0; i < kFskWindow; ++i)
                put(a * std::cos(2 * M_PI * (kToneHz[t] * i + offset_hz * static_cast<double>(n)) / 8000.0));
        }
    }
    for (int i = 0; i < 2400; ++i) put(0.0);
    while (f.samples.size() % kFskBlock != 0) put(0.0);
    return f;
}

struct Reading {
    int first = 0;  // frames whose first word came out
    int later = 0;  // the other words that came out
};

// Each frame from a fresh receiver.
Reading read_frames(int frames, int words, double offset_hz, double snr_db) {
    wer_setup();
    Reading r;
    for (int s = 0; s < frames; ++s) {
        const Frame f = frame(700 + static_cast<std::uint64_t>(s), words, offset_hz, snr_db);
        ale_rx_init(kRxWordRingSize);
        std::vector<AleWord> got;
        for (std::size_t at = 0; at < f.samples.size(); at += kFskBlock) {
            fsk_demodulate_block(&f.samples[at]);
            AleModemEvent ev{};
            while (ale_pop_modem_event(&ev)) {
                if (ev.id == EV_ALE_WORD && !ev.record.poor) got.push_back(ev.record.word);
            }
        }
        for (std::size_t w = 0; w < f.words.size(); ++w) {
            bool found = false;
            for (const AleWord d : got) found = found || d == f.words[w];
            if (found) (w == 0 ? r.first : r.later) += 1;
        }
    }
    ale_rx_init(kRxWordRingSize);
    return r;
}

// 80 Hz off either way at -5 dB, where on frequency every first word of
// these frames comes out: off frequency too (the estimate comes onto 80 Hz
// only some 150 to 250 ms into the frame; 10 of these 80 first words were
// lost while the hunt read each tribit once, at the estimate as it stood).
TEST(ToneFirstWord, FirstWordOfAFrameReadEightyHertzOff) {
    constexpr int kFrames = 40;
    constexpr int kWords = 3;
    const Reading on = read_frames(kFrames, kWords, 0.0, -5.0);
    ASSERT_EQ(on.first, kFrames);
    for (const double offset : {80.0, -80.0}) {
        SCOPED_TRACE(testing::Message() << offset << " Hz");
        const Reading off = read_frames(kFrames, kWords, offset, -5.0);
        EXPECT_EQ(off.first, kFrames);
        EXPECT_GE(off.later, on.later - 1);
    }
}

}  // namespace
