// Word success rate of the ALE receive chain on white noise, for the
// decoding-threshold test and benchmark.
//
// Frames of random words (basic characters, so that any of them can give
// word sync) are played as 8-FSK tones, decimated to 8 kHz as the sound
// card does, and white Gaussian noise is added there at an SNR measured in
// 3 kHz (the noise at 8 kHz is flat over 0-4 kHz, so 3/4 of its power lies
// in 3 kHz). The station's demodulator and word receiver decode them; a
// sent word counts when it comes out of its frame unchanged.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "ale/coding/ale_word.h"
#include "ale/words/ale_rx.h"
#include "audio/fsk.h"
#include "audio/snd_tones.h"
#include "channel_model.h"
#include "core/ale_events.h"
#include "core/db.h"

struct WerResult {
    int sent = 0;
    int correct = 0;
    double rate() const { return sent ? static_cast<double>(correct) / sent : 0.0; }
};

inline void wer_setup() {
    db_default_all();
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
    fsk_init();
    snd_build_tone_tables();
}

// fresh: each frame meets a receiver whose decoder windows were cleared
// (ale_rx_init), measuring the demodulator and word decoding alone; else
// the frame parser's reset (ale_rx_reset) ends each frame, as on the air.
inline WerResult wer_measure(double snr_db, int frames, int words_per_frame, std::uint64_t seed, bool fresh = true) {
    static const char kBasic[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@?";
    ChannelNoise g(seed);
    const double amplitude = 32766.0 * 0.25;
    const double noise_power_3k = amplitude * amplitude / 2.0 / std::pow(10.0, snr_db / 10.0);
    const double sigma = std::sqrt(noise_power_3k / 0.75);
    WerResult res;
    std::vector<std::int16_t> audio8;
    for (int f = 0; f < frames; ++f) {
        std::vector<AleWord> sent;
        audio8.assign(2000, 0);  // 250 ms before the frame
        for (int w = 0; w < words_per_frame; ++w) {
            const int pre = static_cast<int>(g.next_u32() % 8);
            const AleWord word =
                ale_make_word(pre, kBasic[g.next_u32() % 38], kBasic[g.next_u32() % 38], kBasic[g.next_u32() % 38]);
            sent.push_back(word);
            std::uint8_t sym[kSymbolsPerWord];
            ale_word_to_tribits(word, sym);
            for (std::uint8_t s : sym) {
                for (int i = 0; i < kToneTableSamples; i += 6) {
                    audio8.push_back(static_cast<std::int16_t>(std::lround(ToneTables[s][i] * 0.25)));
                }
            }
        }
        audio8.resize(audio8.size() + 4000, 0);  // 500 ms after it
        audio8.resize((audio8.size() + kFskBlock - 1) / kFskBlock * kFskBlock, 0);
        for (std::int16_t& v : audio8) {
            const long r = std::lround(v + g.gaussian() * sigma);
            v = static_cast<std::int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
        }
        for (std::size_t at = 0; at < audio8.size(); at += kFskBlock) fsk_demodulate_block(&audio8[at]);
        std::vector<AleWord> got;
        AleModemEvent ev{};
        while (ale_pop_modem_event(&ev)) {
            if (ev.id == EV_ALE_WORD) got.push_back(ev.record.word);
        }
        for (AleWord w : sent) {
            ++res.sent;
            for (AleWord d : got) {
                if (d == w) {
                    ++res.correct;
                    break;
                }
            }
        }
        if (fresh) {
            ale_rx_init(kRxWordRingSize);
        } else {
            ale_rx_reset();
        }
    }
    return res;
}
