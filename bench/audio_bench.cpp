// Speed of the ALE sound chains and the decoding threshold of the word
// receiver on white noise.
//
//   station_bench --benchmark_filter=Audio
//
// x_realtime is seconds of audio processed per second of CPU time (targets:
// receive at least 300, transmit at least 1,000). The threshold sweep prints
// the share of words decoded without error at each SNR (3 kHz, white noise,
// fixed seeds) and the SNRs where 50 % and 95 % are reached.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../tests/audio/channel_model.h"
#include "../tests/audio/wer_model.h"
#include "ale/coding/ale_word.h"
#include "audio/fsk.h"
#include "audio/snd.h"
#include "audio/snd_tones.h"
#include "idle_inputs.h"
#if defined(STATION_BENCH_CHANSIM)
#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/frames/data_msg.h"
#include "ale/frames/dbm.h"
#include "ale/send/ale_compose.h"
#include "chansim_channel.h"
#endif

namespace {

// 48 kHz input of the whole receive chain: decimation, demodulator, timing
// tracker and the word receiver's four decoders (noise only, so the
// receiver stays unsynchronised and runs all four every symbol).
// Argument 0: as the station listens for calls, the 9.6 kHz stream's
// filter advancing only; 1: that stream made too, as while the serial-tone
// receiver is fed.
void BM_AudioReceiveChain(benchmark::State& state) {
    wer_setup();
    const bool both = state.range(0) != 0;
    const int seconds = 10;
    std::vector<std::int16_t> audio(static_cast<std::size_t>(seconds) * kSndRate, 0);
    AudioChannel ch(42, -10.0);
    ch.apply(audio.data(), static_cast<int>(audio.size()));
    std::int16_t d8[kSnd8kBlock];
    std::int16_t d9k6[kSnd9k6Block];
    double audio_seconds = 0.0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        for (std::size_t at = 0; at + kSndInputSamples <= audio.size(); at += kSndInputSamples) {
            int n8 = 0;
            int n9k6 = 0;
            snd_decimate_input(&audio[at], kSndInputSamples, d8, &n8, both ? d9k6 : nullptr, &n9k6);
            fsk_demodulate_block(d8);
        }
        audio_seconds += seconds;
        AleModemEvent ev{};
        while (ale_pop_modem_event(&ev)) {}
    }
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioReceiveChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The receive chain (as /0 above) on the inputs of a channel with no
// signal (idle_inputs.h): 0 noise, 1 digital silence, 2 DC, 3 hum, 4 a
// carrier on the lowest tone. Each should cost no more than noise.
void BM_AudioReceiveChainIdle(benchmark::State& state) {
    wer_setup();
    const auto kind = static_cast<IdleInput>(state.range(0));
    const int seconds = 10;
    const std::vector<double> input = idle_input(kind, static_cast<std::size_t>(seconds) * kSndRate, 42);
    std::vector<std::int16_t> audio(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        audio[i] = static_cast<std::int16_t>(std::lround(std::clamp(input[i], -32768.0, 32767.0)));
    }
    ale_rx_init(kRxWordRingSize);
    std::int16_t d8[kSnd8kBlock];
    double audio_seconds = 0.0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        for (std::size_t at = 0; at + kSndInputSamples <= audio.size(); at += kSndInputSamples) {
            int n8 = 0;
            int n9k6 = 0;
            snd_decimate_input(&audio[at], kSndInputSamples, d8, &n8, nullptr, &n9k6);
            fsk_demodulate_block(d8);
        }
        audio_seconds += seconds;
        AleModemEvent ev{};
        while (ale_pop_modem_event(&ev)) {}
    }
    state.SetLabel(idle_input_name(kind));
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioReceiveChainIdle)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The decimation alone, one 26.25 ms block at a time (arguments as above).
void BM_AudioDecimation(benchmark::State& state) {
    const bool both = state.range(0) != 0;
    std::vector<std::int16_t> audio(static_cast<std::size_t>(kSndRate), 0);
    AudioChannel ch(42, -10.0);
    ch.apply(audio.data(), static_cast<int>(audio.size()));
    std::int16_t d8[kSnd8kBlock];
    std::int16_t d9k6[kSnd9k6Block];
    std::size_t at = 0;
    double audio_seconds = 0.0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        int n8 = 0;
        int n9k6 = 0;
        snd_decimate_input(&audio[at], kSndInputSamples, d8, &n8, both ? d9k6 : nullptr, &n9k6);
        benchmark::DoNotOptimize(d8);
        benchmark::DoNotOptimize(d9k6);
        at = at + 2 * kSndInputSamples <= audio.size() ? at + kSndInputSamples : 0;
        audio_seconds += static_cast<double>(kSndInputSamples) / kSndRate;
    }
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioDecimation)->Arg(0)->Arg(1);

// Tribits from the transmit symbol queue to 48 kHz word periods.
void BM_AudioTransmitChain(benchmark::State& state) {
    wer_setup();
    std::vector<std::int16_t> out(kSndWordPeriodSamples);
    const AleWord w = ale_make_word(2, 'K', 'L', 'M');
    double audio_seconds = 0.0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            ale_encode_word(w);
            snd_build_word_period(ale_next_tx_symbol(), out.data());
            benchmark::DoNotOptimize(out.data());
        }
        audio_seconds += 100 * 0.392;
    }
    ale_flush_tx_symbols();
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioTransmitChain)->Unit(benchmark::kMillisecond);

// Share of words decoded without error against SNR: 2,000 words per point
// in frames of 10, seed 2026 + SNR step. Argument 1: a fresh receiver for
// each frame (demodulator and word decoding alone); 0: frames ended by the
// receiver reset the frame parser uses.
void BM_AudioDecodingThreshold(benchmark::State& state) {
    wer_setup();
    const bool fresh = state.range(0) != 0;
    struct Point {
        double snr;
        double rate;
    };
    std::vector<Point> points;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        points.clear();
        for (int step = 0; step <= 16; ++step) {
            const double snr = -12.0 + step;
            const WerResult r = wer_measure(snr, 200, 10, 2026 + static_cast<std::uint64_t>(step), fresh);
            points.push_back({snr, r.rate()});
        }
    }
    auto crossing = [&](double level) {
        for (std::size_t i = 1; i < points.size(); ++i) {
            if (points[i - 1].rate < level && points[i].rate >= level) {
                const double t = (level - points[i - 1].rate) / (points[i].rate - points[i - 1].rate);
                return points[i - 1].snr + t * (points[i].snr - points[i - 1].snr);
            }
        }
        return points.empty() || points.front().rate >= level ? -99.0 : 99.0;
    };
    std::printf("\nWords decoded without error, white noise, SNR in 3 kHz (%s):\n",
                fresh ? "fresh receiver per frame" : "frames ended by ale_rx_reset");
    for (const Point& p : points) std::printf("  %+5.1f dB  %6.2f %%\n", p.snr, 100.0 * p.rate);
    const double s50 = crossing(0.50);
    const double s95 = crossing(0.95);
    std::printf("  50 %% at %+.1f dB, 95 %% at %+.1f dB\n\n", s50, s95);
    state.counters["snr_50pct_db"] = s50;
    state.counters["snr_95pct_db"] = s95;
}
BENCHMARK(BM_AudioDecodingThreshold)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

// Words the receiver makes of pure noise: 10 hours of white Gaussian
// noise at 8 kHz (at the level of a -7 dB signal's noise, which the
// receiver never sees otherwise), through the demodulator and word
// receiver, the receiver reset after every word as the frame parser's end
// of frame would. Counts word syncs (frame begins), words not marked
// poor and the hunt's second readings (kRereadTribits), per hour.
void BM_AudioFalseWords(benchmark::State& state) {
    wer_setup();
    const int hours = 10;
    const double amplitude = 32766.0 * 0.25;
    const double sigma = std::sqrt(amplitude * amplitude / 2.0 / std::pow(10.0, -0.7) / 0.75);
    long syncs = 0;
    long good = 0;
    const long rereads_before = ale_rx_rereads();
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        ChannelNoise g(99);
        ale_rx_init(kRxWordRingSize);
        std::int16_t block[kFskBlock];
        const long blocks = static_cast<long>(hours) * 3600 * 8000 / kFskBlock;
        bool was_synced = false;
        for (long b = 0; b < blocks; ++b) {
            for (std::int16_t& v : block) {
                const long r = std::lround(g.gaussian() * sigma);
                v = static_cast<std::int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
            }
            fsk_demodulate_block(block);
            const bool synced = fsk_is_synchronised() != 0;
            if (synced && !was_synced) ++syncs;
            was_synced = synced;
            AleModemEvent ev{};
            bool any = false;
            while (ale_pop_modem_event(&ev)) {
                if (ev.id != EV_ALE_WORD) continue;
                any = true;
                if (!ev.record.poor) ++good;
            }
            if (any) ale_rx_reset();
        }
    }
    state.counters["syncs_per_hour"] = static_cast<double>(syncs) / hours;
    state.counters["good_words_per_hour"] = static_cast<double>(good) / hours;
    state.counters["rereads_per_hour"] = static_cast<double>(ale_rx_rereads() - rereads_before) / hours;
}
BENCHMARK(BM_AudioFalseWords)->Iterations(1)->Unit(benchmark::kSecond);

// The frame limits on pure noise, as a tracked frame meets it after its
// last word: 10 hours of white Gaussian noise at 8 kHz (the level of a
// -7 dB signal's noise) through the demodulator, one word decoder at each
// of the four timings fed the tone magnitudes, and every window decoded
// at every tribit (1.8 million words an hour). Counts the windows that
// pass the Frame Errors and Frame Votes limits (the defaults, 3 and 20)
// as the vote count alone judges them and as the receiver now judges them
// (a word read with no correction, or corrected and read by two of its
// copies each decoded alone, allows kSoftVoteAllowance more votes), and, for
// the margin, the windows whose votes lie within the wider limit.
void BM_AudioWholeWordsOnNoise(benchmark::State& state) {
    wer_setup();
    const int hours = 10;
    const double amplitude = 32766.0 * 0.25;
    const double sigma = std::sqrt(amplitude * amplitude / 2.0 / std::pow(10.0, -0.7) / 0.75);
    struct Count {
        long decoded = 0;
        long votes_only = 0;
        long now = 0;
        long within_wider_votes = 0;
        long uncorrected = 0;
    } n;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        ChannelNoise g(1234);
        AleToneDemodulator demod;
        struct Ctx {
            AleToneDemodulator* demod;
            WordDecoder d[kDecoderCount];
            Count* n;
        } ctx{&demod, {}, &n};
        demod.set_symbol_hook(
            [](void* p) {
                auto* c = static_cast<Ctx*>(p);
                const int errors = db_get_frame_errors();
                const int votes = db_get_frame_votes();
                for (int i = 0; i < kDecoderCount; ++i) {
                    float tones[8];
                    c->demod->history_tones(kDecoderOffsets[i], tones);
                    int best = 0;
                    for (int k = 1; k < 8; ++k)
                        if (tones[k] > tones[best]) best = k;
                    WordDecoder& d = c->d[i];
                    word_decoder_push(d, best, 0.0f, tones);
                    word_decoder_decode(d, votes + kSoftVoteAllowance);
                    ++c->n->decoded;
                    if (d.vote_errors > votes + kSoftVoteAllowance) continue;
                    ++c->n->within_wider_votes;
                    if (d.golay_errors == 0) ++c->n->uncorrected;
                    if (d.golay_errors <= errors && d.vote_errors <= votes) ++c->n->votes_only;
                    if (!word_decoder_poor(d, errors, votes)) ++c->n->now;
                }
            },
            &ctx);
        std::int16_t block[kFskBlock];
        const long blocks = static_cast<long>(hours) * 3600 * 8000 / kFskBlock;
        for (long b = 0; b < blocks; ++b) {
            for (std::int16_t& v : block) {
                const long r = std::lround(g.gaussian() * sigma);
                v = static_cast<std::int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
            }
            demod.demodulate_block(block, kFskBlock);
        }
    }
    std::printf(
        "\nNoise windows decoded: %ld; whole by the vote count alone: %ld, by the receiver now: %ld; "
        "votes within %d: %ld, of them needing no correction: %ld\n\n",
        n.decoded, n.votes_only, n.now, db_get_frame_votes() + kSoftVoteAllowance, n.within_wider_votes, n.uncorrected);
    state.counters["decoded"] = static_cast<double>(n.decoded);
    state.counters["whole_votes_only"] = static_cast<double>(n.votes_only);
    state.counters["whole_now"] = static_cast<double>(n.now);
}
BENCHMARK(BM_AudioWholeWordsOnNoise)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

namespace {

// The tone demodulator alone: 8 kHz blocks of noise through the sliding
// DFT, the decision, the metric history and the timing tracker (no word
// receiver behind it).
void BM_AleToneDemodulator(benchmark::State& state) {
    const int seconds = 10;
    std::vector<std::int16_t> audio(static_cast<std::size_t>(seconds) * 8000, 0);
    AudioChannel ch(7, -10.0);
    ch.apply(audio.data(), static_cast<int>(audio.size()));
    AleToneDemodulator demod;
    double audio_seconds = 0.0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        for (std::size_t at = 0; at + kFskBlock <= audio.size(); at += kFskBlock) {
            demod.demodulate_block(&audio[at], kFskBlock);
        }
        benchmark::DoNotOptimize(demod.block_tone_sum());
        audio_seconds += seconds;
    }
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AleToneDemodulator)->Unit(benchmark::kMillisecond);

}  // namespace

#if defined(STATION_BENCH_CHANSIM)
namespace {

// Share of words decoded without error on a simulated channel: 1,000 frames
// (10,000 words a point: at 2,000 a point the 95 % crossing still moved by
// a tenth of a dB from one set of noise to the next) of 10 random
// basic-character words at 48 kHz, each behind 0.5 s of
// silence, through the channel simulator (Gaussian noise shaped by the
// receiver's passband, SNR in 3 kHz against the keyed signal), then the
// station's decimation, demodulator and word receiver, a fresh receiver
// per frame. Arguments: the simulator's preset (0 white noise only, 1 CCIR
// good, 3 CCIR poor) and the frequency offset in Hz (the receiver tuned
// that far off the transmitter). Beside each point the offset estimate
// the demodulator held through the frames (mean and spread, at the first
// word sync of each frame). The environment may narrow the sweep to the
// points around a crossing, so that one (channel, offset) pair runs in
// each of several processes: STATION_WORD_BENCH_SNR="first,last" (dB, in
// 1 dB steps; the noise seeds stay those of the full sweep's points) and
// STATION_WORD_BENCH_FRAMES (frames a point).
void BM_AudioDecodingThresholdChannel(benchmark::State& state) {
    wer_setup();
    const auto& preset = kChansimPresets[static_cast<std::size_t>(state.range(0))];
    static const char kBasic[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@?";
    int frames = 1000;
    if (const char* e = std::getenv("STATION_WORD_BENCH_FRAMES")) frames = std::max(1, std::atoi(e));
    const int words_per_frame = 10;
    struct Point {
        double snr;
        double rate;
        double held_mean;
        double held_sd;
    };
    std::vector<Point> points;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        points.clear();
        const double first = preset.id == CHANSIM_PRESET_AWGN ? -11.0 : -6.0;
        const int steps = preset.id == CHANSIM_PRESET_AWGN ? 9 : 19;
        double lo = first;
        double hi = first + steps - 1;
        if (const char* e = std::getenv("STATION_WORD_BENCH_SNR")) std::sscanf(e, "%lf,%lf", &lo, &hi);
        for (int step = 0; step < steps; ++step) {
            const double snr = first + step;
            if (snr < lo - 0.01 || snr > hi + 0.01) continue;
            double held_sum = 0.0;
            double held_sq = 0.0;
            int held_n = 0;
            ChansimConfig c;
            chansim_apply_preset(c, preset);
            c.noise = true;
            c.snr_db = snr;
            c.seed = 77 + static_cast<std::uint64_t>(step);
            c.offset_hz = static_cast<double>(state.range(1));
            ChansimMixer mixer(c, 2);
            ChansimRng g(2026 + static_cast<std::uint64_t>(step));
            int sent_total = 0;
            int correct = 0;
            std::vector<std::int16_t> tx, rx0, rx1;
            std::vector<std::int16_t> silent;
            for (int f = 0; f < frames; ++f) {
                std::vector<AleWord> sent;
                tx.assign(24000, 0);
                for (int w = 0; w < words_per_frame; ++w) {
                    const AleWord word = ale_make_word(static_cast<int>(g.next_u64() % 8), kBasic[g.next_u64() % 38],
                                                       kBasic[g.next_u64() % 38], kBasic[g.next_u64() % 38]);
                    sent.push_back(word);
                    std::uint8_t sym[kSymbolsPerWord];
                    ale_word_to_tribits(word, sym);
                    for (std::uint8_t s : sym) tx.insert(tx.end(), ToneTables[s].begin(), ToneTables[s].end());
                }
                tx.resize(tx.size() + 24000, 0);
                tx.resize((tx.size() + kSndInputSamples - 1) / kSndInputSamples * kSndInputSamples, 0);
                silent.assign(kSndInputSamples, 0);
                rx0.resize(kSndInputSamples);
                rx1.resize(kSndInputSamples);
                std::int16_t d8[kSnd8kBlock];
                bool held = false;
                for (std::size_t at = 0; at < tx.size(); at += kSndInputSamples) {
                    const std::int16_t* txs[] = {&tx[at], silent.data()};
                    std::int16_t* rxs[] = {rx0.data(), rx1.data()};
                    mixer.process(txs, rxs, kSndInputSamples);
                    int n8 = 0;
                    snd_decimate_input(rx1.data(), kSndInputSamples, d8, &n8, nullptr, nullptr);
                    fsk_demodulate_block(d8);
                    if (!held && fsk_demodulator().synchronised()) {
                        held = true;
                        const double hz = fsk_demodulator().offset_hz();
                        held_sum += hz;
                        held_sq += hz * hz;
                        ++held_n;
                    }
                }
                std::vector<AleWord> got;
                AleModemEvent ev{};
                while (ale_pop_modem_event(&ev)) {
                    if (ev.id == EV_ALE_WORD) got.push_back(ev.record.word);
                }
                for (AleWord w : sent) {
                    ++sent_total;
                    for (AleWord d : got) {
                        if (d == w) {
                            ++correct;
                            break;
                        }
                    }
                }
                ale_rx_init(kRxWordRingSize);
            }
            const double mean = held_n > 0 ? held_sum / held_n : 0.0;
            const double sd = held_n > 1 ? std::sqrt(std::max(0.0, held_sq / held_n - mean * mean)) : 0.0;
            points.push_back({snr, static_cast<double>(correct) / sent_total, mean, sd});
        }
    }
    auto crossing = [&](double level) {
        for (std::size_t i = 1; i < points.size(); ++i) {
            if (points[i - 1].rate < level && points[i].rate >= level) {
                const double t = (level - points[i - 1].rate) / (points[i].rate - points[i - 1].rate);
                return points[i - 1].snr + t * (points[i].snr - points[i - 1].snr);
            }
        }
        return points.empty() || points.front().rate >= level ? -99.0 : 99.0;
    };
    std::printf("\nWords decoded without error through the channel simulator, %s, offset %+d Hz, SNR in 3 kHz:\n",
                std::string(preset.name).c_str(), static_cast<int>(state.range(1)));
    for (const Point& p : points)
        std::printf("  %+5.1f dB  %6.2f %%  (offset held %+.1f Hz, sd %.1f Hz)\n", p.snr, 100.0 * p.rate, p.held_mean,
                    p.held_sd);
    const double s50 = crossing(0.50);
    const double s95 = crossing(0.95);
    std::printf("  50 %% at %+.1f dB, 95 %% at %+.1f dB\n\n", s50, s95);
    state.counters["snr_50pct_db"] = s50;
    state.counters["snr_95pct_db"] = s95;
}
BENCHMARK(BM_AudioDecodingThresholdChannel)
    ->ArgsProduct({{CHANSIM_PRESET_AWGN, CHANSIM_PRESET_GOOD, CHANSIM_PRESET_POOR}, {0, 20, -20, 50, -50, 80, -80}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
namespace {

// Soundings as the station's own composer makes them (TIS ABCDE, that is
// TIS ABC and DATA DE@, repeated as for a scan of five channels), coded and
// played through the tone tables at 48 kHz, 100 of them 2 s apart, through
// CCIR poor at -2 to 18 dB (SNR in 3 kHz; the SINAD the station measures
// for the soundings it logs, 20 log10 of the frame's mean peak ratio, is
// printed beside), then the receive chain,
// the frame parser and the received-frame handler of a station that is
// not scanning. Counts the soundings logged with the right caller and with
// any other; then one hour of the simulator's white noise alone and one
// of its noise through CCIR poor (no transmitter), the station scanning,
// and the frames begun and the soundings or calls logged from them.
// STATION_SOUNDING_BENCH_TRACE prints the words and the parser's events of
// each sounding logged with another caller (=all: of each sounding missed
// too); STATION_SOUNDING_BENCH_SEED=n moves every noise seed by n
// (another set of noise).
std::vector<AleWord> g_sounding;
void capture_word(AleWord w) { g_sounding.push_back(w & kAleWordMask); }
int g_right = 0;
int g_wrong = 0;
int g_calls = 0;
int g_frames = 0;
int g_scan_state = 1;  // 1 stopped, 2 scanning
double g_sinad_sum = 0.0;
// Where the receiver is (48 kHz samples) and how the soundings lie, so
// that each log is put down to the sounding it came from.
std::size_t g_at = 0;
std::size_t g_first = 0;
std::size_t g_span = 1;
std::vector<bool> g_heard_right;
std::vector<bool> g_heard_wrong;
std::vector<std::string> g_wrong_callers;
// The caller of the soundings sent.
std::string g_sounding_caller = "ABCDE";
void on_dispatch(int id) {
    if (id == EV_RX_FRAME_BEGIN) ++g_frames;
    if (id == EV_RX_THIS_IS_SOUND || id == EV_RX_THIS_WAS_SOUND) {
        const std::string caller = ale_rx_caller();
        if (caller == g_sounding_caller) {
            ++g_right;
            const std::size_t i = g_at > g_first ? (g_at - g_first) / g_span : 0;
            if (i < g_heard_right.size()) g_heard_right[i] = true;
        } else {
            ++g_wrong;
            g_wrong_callers.push_back(caller);
            const std::size_t i = g_at > g_first ? (g_at - g_first) / g_span : 0;
            if (i < g_heard_wrong.size()) g_heard_wrong[i] = true;
        }
        g_sinad_sum += ale_rx_frame_sinad();
    } else if (id == EV_FRAME_FOR_ME || id == EV_FRAME_NOT_FOR_ME || id == EV_FRAME_FOR_ME_CLEAR ||
               id == EV_FRAME_NOT_FOR_ME_CLEAR || id == EV_FRAME_GLOBAL_CLEAR) {
        ++g_calls;
    }
}
int scan_state() { return g_scan_state; }

// Sees every word the receiver posts before the frame parser does (null:
// none), with the index of the 48 kHz block it came in.
void (*g_word_tap)(const RxWordRecord& record) = nullptr;

// The words of each transmission (call or sounding) the receiver posted,
// and the parser's events among them, for the benchmarks' traces.
std::vector<std::string> g_call_trace;
std::size_t call_index() { return g_at > g_first ? (g_at - g_first) / g_span : 0; }
void trace_line(const std::string& line) {
    const std::size_t i = call_index();
    if (i < g_call_trace.size()) g_call_trace[i] += line;
}
void trace_call_word(const RxWordRecord& r) {
    static const char* const kPre[] = {"DATA", "THRU", "TO", "TWS", "FROM", "TIS", "CMD", "REP"};
    const AleWord w = r.word & kAleWordMask;
    const auto ch = [](int c) { return c >= 32 && c < 127 ? static_cast<char>(c) : '.'; };
    // When the word was taken, in ms from the start of its transmission.
    const long ms = g_at >= g_first ? static_cast<long>((g_at - g_first) % g_span / 48) : -1;
    char line[160];
    std::snprintf(line, sizeof line, "  %s %c%c%c v%d g%d%s lv%.0f n%.1f%s at %ld ms\n", kPre[ale_word_preamble(w)],
                  ch(ale_word_char1(w)), ch(ale_word_char2(w)), ch(ale_word_char3(w)), r.vote_errors, r.golay_errors,
                  r.poor ? " POOR" : "", static_cast<double>(r.level), static_cast<double>(r.noise),
                  r.lost ? " LOST" : "", ms);
    trace_line(line);
}
void trace_call_event(int event, const char* text) {
    trace_line("    event " + std::to_string(event) + " \"" + text + "\"\n");
}

void run_through(ChansimMixer& mixer, const std::vector<std::int16_t>& tx) {
    std::vector<std::int16_t> silent(kSndInputSamples, 0), rx0(kSndInputSamples), rx1(kSndInputSamples);
    std::int16_t d8[kSnd8kBlock];
    for (std::size_t at = 0; at + kSndInputSamples <= tx.size(); at += kSndInputSamples) {
        g_at = at;
        const std::int16_t* txs[] = {&tx[at], silent.data()};
        std::int16_t* rxs[] = {rx0.data(), rx1.data()};
        mixer.process(txs, rxs, kSndInputSamples);
        int n8 = 0;
        snd_decimate_input(rx1.data(), kSndInputSamples, d8, &n8, nullptr, nullptr);
        fsk_demodulate_block(d8);
        AleModemEvent ev{};
        while (ale_pop_modem_event(&ev)) {
            if (ev.id != EV_ALE_WORD) continue;
            if (g_word_tap != nullptr) g_word_tap(ev.record);
            ale_on_word(ev.record);
        }
    }
}

// The soundings through the preset's channel at each SNR, then, with
// noise_hours, the hours of noise alone. The soundings are the station's
// own, of `caller` (THIS IS, or THIS WAS with tws) for a scan of
// `channels` channels.
struct SoundingShape {
    const char* caller = "ABCDE";
    bool tws = false;
    int channels = 5;
};
void run_soundings(benchmark::State& state, int preset, const std::vector<double>& snrs, int soundings,
                   bool noise_hours, const SoundingShape& shape = SoundingShape{}) {
    wer_setup();
    snd_decimator_reset();
    ale_parser_reset();
    // A scan group of five channels: the sounding repeats the address
    // for as long as a scanning station takes to come round to it.
    for (int n = 1; n <= kDbChannels; ++n) {
        ChannelRecord* ch = db_channel(n);
        if (ch == nullptr) continue;
        const int bit = 1 << (db_config()->scan_group & 31);
        ch->in_use = n <= shape.channels ? 1 : 0;
        ch->groups = n <= shape.channels ? (ch->groups | bit) : (ch->groups & ~bit);
    }
    g_sounding.clear();
    g_sounding_caller = shape.caller;
    ale_set_word_sender(capture_word);
    if (shape.tws) {
        ale_compose_tws_sounding(shape.caller);
    } else {
        ale_compose_tis_sounding(shape.caller);
    }
    ale_set_word_sender(nullptr);
    static AleLinkSink sink;
    sink.dispatch_event = on_dispatch;
    sink.scan_state = scan_state;
    g_scan_state = 1;
    ale_set_event_sink(&sink);
    std::vector<std::int16_t> tx(48000, 0);
    g_first = tx.size();
    g_span = g_sounding.size() * kSymbolsPerWord * kToneTableSamples + 96000;
    for (int i = 0; i < soundings; ++i) {
        for (AleWord w : g_sounding) {
            std::uint8_t sym[kSymbolsPerWord];
            ale_word_to_tribits(w, sym);
            for (std::uint8_t t : sym) tx.insert(tx.end(), ToneTables[t].begin(), ToneTables[t].end());
        }
        tx.resize(tx.size() + 96000, 0);
    }
    tx.resize((tx.size() + kSndInputSamples - 1) / kSndInputSamples * kSndInputSamples, 0);
    // STATION_SOUNDING_BENCH_TRACE set: the words and the parser's events
    // of each sounding logged with another caller (=all: and of each missed).
    const char* trace_env = std::getenv("STATION_SOUNDING_BENCH_TRACE");
    const bool trace = trace_env != nullptr;
    const bool trace_missed = trace && std::strcmp(trace_env, "all") == 0;
    std::uint64_t seed_offset = 0;
    if (const char* e = std::getenv("STATION_SOUNDING_BENCH_SEED")) seed_offset = std::strtoull(e, nullptr, 10);
    if (trace) {
        g_word_tap = trace_call_word;
        ale_parser_set_tap(trace_call_event);
    }
    std::printf("\nSoundings of %zu words, %d a point, %s:\n", g_sounding.size(), soundings,
                std::string(kChansimPresets[static_cast<std::size_t>(preset)].name).c_str());
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        for (const double snr : snrs) {
            ChansimConfig c;
            chansim_apply_preset(c, kChansimPresets[static_cast<std::size_t>(preset)]);
            c.noise = true;
            c.snr_db = snr;
            c.seed = 31 + static_cast<std::uint64_t>(snr) + seed_offset;
            ChansimMixer mixer(c, 2);
            g_right = g_wrong = g_calls = 0;
            g_sinad_sum = 0.0;
            g_heard_right.assign(soundings, false);
            g_wrong_callers.clear();
            g_heard_wrong.assign(soundings, false);
            g_call_trace.assign(static_cast<std::size_t>(soundings), std::string());
            ale_rx_init(kRxWordRingSize);
            run_through(mixer, tx);
            int share = 0;
            for (bool b : g_heard_right) share += b ? 1 : 0;
            std::printf(
                "  %4.1f dB (SINAD as measured: %4.1f dB): %3d of %d logged with the right caller (%d logs), %d "
                "logs with another caller",
                snr, g_right + g_wrong > 0 ? g_sinad_sum / (g_right + g_wrong) : 0.0, share, soundings, g_right,
                g_wrong);
            for (const std::string& w : g_wrong_callers) std::printf(" \"%s\"", w.c_str());
            std::printf(", %d calls\n", g_calls);
            for (std::size_t i = 0; trace && i < g_call_trace.size(); ++i) {
                if (g_heard_wrong[i]) std::printf(" sounding %zu, another caller:\n%s", i, g_call_trace[i].c_str());
                if (trace_missed && !g_heard_right[i] && !g_heard_wrong[i])
                    std::printf(" sounding %zu, missed:\n%s", i, g_call_trace[i].c_str());
            }
            state.counters["right_" + std::to_string(static_cast<int>(snr)) + "dB"] = share;
            state.counters["wrong_" + std::to_string(static_cast<int>(snr)) + "dB"] = g_wrong;
        }
        if (!noise_hours) continue;
        // An hour of noise alone, white and through the fading channel, at
        // the 0 dB point's level, the station scanning.
        g_scan_state = 2;
        int identities = 0;
        int frames = 0;
        for (const int preset : {CHANSIM_PRESET_AWGN, CHANSIM_PRESET_POOR}) {
            ChansimConfig c;
            chansim_apply_preset(c, kChansimPresets[preset]);
            c.noise = true;
            c.snr_db = 0.0;
            c.seed = 97 + seed_offset;
            ChansimMixer mixer(c, 2);
            g_right = g_wrong = g_calls = g_frames = 0;
            ale_rx_init(kRxWordRingSize);
            ale_parser_reset();
            const std::vector<std::int16_t> quiet(static_cast<std::size_t>(60) * kSndRate, 0);
            for (int minute = 0; minute < 60; ++minute) run_through(mixer, quiet);
            std::printf("  an hour of noise (%s), scanning: %d frames begun, %d soundings, %d calls logged\n",
                        preset == CHANSIM_PRESET_AWGN ? "white" : "CCIR poor", g_frames, g_right + g_wrong, g_calls);
            identities += g_right + g_wrong + g_calls;
            frames += g_frames;
        }
        std::printf("\n");
        g_scan_state = 1;
        state.counters["noise_hours_identities"] = identities;
        state.counters["noise_hours_frames"] = frames;
    }
    g_word_tap = nullptr;
    ale_parser_set_tap(nullptr);
    ale_set_event_sink(nullptr);
}
void BM_AleSoundingsOnCcirPoor(benchmark::State& state) {
    run_soundings(state, CHANSIM_PRESET_POOR, {-2.0, 2.0, 6.0, 10.0, 14.0, 18.0}, 100, true);
}
BENCHMARK(BM_AleSoundingsOnCcirPoor)->Iterations(1)->Unit(benchmark::kSecond);

// Three-character soundings (THIS WAS ABC, the caller repeated as for a
// scan of the argument's channels) through CCIR poor at 0, -3 and -6 dB,
// 60 a point: the soundings logged with the right caller, and any other.
void BM_AleThreeLetterSoundingsOnCcirPoor(benchmark::State& state) {
    run_soundings(state, CHANSIM_PRESET_POOR, {0.0, -3.0, -6.0}, 60, false,
                  SoundingShape{"ABC", true, static_cast<int>(state.range(0))});
}
BENCHMARK(BM_AleThreeLetterSoundingsOnCcirPoor)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

// The link-quality SINAD the station measures for soundings on white noise
// at known SNRs (in 3 kHz), 30 a point: the figure against the SNR.
void BM_AleSoundingsSinadOnWhiteNoise(benchmark::State& state) {
    run_soundings(state, CHANSIM_PRESET_AWGN, {0.0, 5.0, 10.0, 15.0, 20.0, 25.0, 30.0}, 30, false);
}
BENCHMARK(BM_AleSoundingsSinadOnWhiteNoise)->Iterations(1)->Unit(benchmark::kSecond);

// Calls of nine words to a station that is not scanning (TO KLM six times,
// as a scanning call's first part, the called section's two TO KLM, then
// TIS XYZ), 1.5 s between them, through white noise at a frequency offset (the
// first argument, Hz) and the receiver's passband (the second: 0 the SSB
// filter, 1 the wide one, 2 none), 60 a point at -8 dB and 30 at -7 dB (SNR in
// 3 kHz), then
// the receive chain, the frame parser and the received-frame handler of a
// station whose own address is KLM. Counts the calls the handler reports
// as for this station with the caller XYZ (each counted once, by where the
// receiver stood when it was reported) and the reports with another
// caller, and the calls reported with the caller XYZ whose called
// addresses (the received-call log's list) hold any but KLM: a wrong
// to-address. STATION_CALL_BENCH_SEED=n moves every noise seed by n (another
// set of noise); STATION_CALL_BENCH_TRACE prints the words and the
// parser's events of each call lost.
int g_call_right = 0;
int g_call_wrong = 0;
std::vector<bool> g_call_heard;
std::vector<bool> g_call_wrong_to;
std::vector<std::string> g_wrong_to_texts;
void on_call_dispatch(int id) {
    const bool report = id == EV_FRAME_FOR_ME || id == EV_FRAME_NOT_FOR_ME || id == EV_FRAME_FOR_ME_CLEAR ||
                        id == EV_FRAME_NOT_FOR_ME_CLEAR || id == EV_FRAME_GLOBAL_CLEAR;
    if (report && std::string(ale_rx_caller()) == "XYZ" && std::string(ale_rx_called_text()) != "KLM ") {
        const std::size_t i = g_at > g_first ? (g_at - g_first) / g_span : 0;
        if (i < g_call_wrong_to.size() && !g_call_wrong_to[i]) {
            g_call_wrong_to[i] = true;
            g_wrong_to_texts.emplace_back(ale_rx_called_text());
        }
    }
    if (id != EV_FRAME_FOR_ME) return;
    if (std::string(ale_rx_caller()) != "XYZ") {
        ++g_call_wrong;
        return;
    }
    ++g_call_right;
    const std::size_t i = g_at > g_first ? (g_at - g_first) / g_span : 0;
    if (i < g_call_heard.size()) g_call_heard[i] = true;
}

void BM_AleCallsOnWhiteNoise(benchmark::State& state) {
    wer_setup();
    snd_decimator_reset();
    ale_parser_reset();
    db_clear_own();
    OwnAddressRecord own{};
    std::strncpy(own.name, "KLM", sizeof own.name - 1);
    db_add_own(&own);
    std::vector<AleWord> call(8, ale_make_word(PRE_TO, 'K', 'L', 'M'));
    call.push_back(ale_make_word(PRE_TIS, 'X', 'Y', 'Z'));
    static AleLinkSink sink;
    sink.dispatch_event = on_call_dispatch;
    sink.scan_state = scan_state;
    g_scan_state = 1;
    ale_set_event_sink(&sink);
    const double offset = static_cast<double>(state.range(0));
    const auto passband = static_cast<ChansimPassbandKind>(state.range(1));
    // STATION_CALL_BENCH_SEED moves the noise seeds (another set of noise).
    std::uint64_t seed_offset = 0;
    if (const char* e = std::getenv("STATION_CALL_BENCH_SEED")) seed_offset = std::strtoull(e, nullptr, 10);
    const char* trace = std::getenv("STATION_CALL_BENCH_TRACE");
    if (trace != nullptr) {
        g_word_tap = trace_call_word;
        ale_parser_set_tap(trace_call_event);
    }
    std::printf("\nCalls of %zu words, white noise, offset %+d Hz, passband %s:\n", call.size(),
                static_cast<int>(offset), std::string(chansim_passband_name(passband)).c_str());
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        for (const auto& [snr, calls] : {std::pair{-8.0, 60}, std::pair{-7.0, 30}}) {
            std::vector<std::int16_t> tx(48000, 0);
            g_first = tx.size();
            g_span = call.size() * kSymbolsPerWord * kToneTableSamples + 72000;
            for (int i = 0; i < calls; ++i) {
                const std::size_t start = tx.size();
                for (AleWord w : call) {
                    std::uint8_t sym[kSymbolsPerWord];
                    ale_word_to_tribits(w, sym);
                    for (std::uint8_t t : sym) tx.insert(tx.end(), ToneTables[t].begin(), ToneTables[t].end());
                }
                tx.resize(start + g_span, 0);
            }
            tx.resize((tx.size() + kSndInputSamples - 1) / kSndInputSamples * kSndInputSamples, 0);
            ChansimConfig c;
            chansim_apply_preset(c, kChansimPresets[CHANSIM_PRESET_AWGN]);
            c.noise = true;
            c.snr_db = snr;
            c.offset_hz = offset;
            c.passband = passband;
            c.seed = 501 + static_cast<std::uint64_t>(-snr) + seed_offset;
            ChansimMixer mixer(c, 2);
            g_call_right = g_call_wrong = 0;
            g_call_heard.assign(static_cast<std::size_t>(calls), false);
            g_call_wrong_to.assign(static_cast<std::size_t>(calls), false);
            g_wrong_to_texts.clear();
            g_call_trace.assign(static_cast<std::size_t>(calls), std::string());
            ale_rx_init(kRxWordRingSize);
            ale_parser_reset();
            run_through(mixer, tx);
            int heard = 0;
            for (bool b : g_call_heard) heard += b ? 1 : 0;
            std::printf(
                "  %4.1f dB: %2d of %d logged with the right caller, %d with another, %zu with the right caller "
                "and a wrong to-address",
                snr, heard, calls, g_call_wrong, g_wrong_to_texts.size());
            for (const std::string& t : g_wrong_to_texts) std::printf(" \"%s\"", t.c_str());
            std::printf("\n");
            for (std::size_t i = 0; trace != nullptr && i < g_call_trace.size(); ++i) {
                if (g_call_heard[i] && !g_call_wrong_to[i] && std::strcmp(trace, "all") != 0) continue;
                std::printf(" call %zu at %.1f dB%s%s:\n%s", i, snr, g_call_heard[i] ? "" : ", lost",
                            g_call_wrong_to[i] ? ", a wrong to-address" : "", g_call_trace[i].c_str());
            }
            state.counters["right_" + std::to_string(static_cast<int>(-snr)) + "dB_below"] = heard;
            state.counters["wrong_to_" + std::to_string(static_cast<int>(-snr)) + "dB_below"] =
                static_cast<double>(g_wrong_to_texts.size());
        }
    }
    g_word_tap = nullptr;
    ale_parser_set_tap(nullptr);
    ale_set_event_sink(nullptr);
    db_clear_own();
}
// How long a DBM header leaves the station deaf. A frame TO ABC (another
// station) or TO KLM (this one) from XYZ whose DBM header claims 20
// blocks (the argument 0 and 1; 2: 445 blocks, to ABC) while one block's
// slots follow, then its TIS XYZ; from 1 s after it, a call to KLM from
// XYZ (TO KLM eight times, TIS XYZ) every 5 s for 80 s. Through white
// noise at 5 dB (SNR in 3 kHz), to a station whose own address is KLM,
// not scanning. Reports the time from the frame's end to the first call
// reported for this station (the deaf time), and the calls heard.
std::size_t g_dbm_first_heard = 0;
int g_dbm_heard = 0;
std::vector<bool> g_dbm_call_heard;
void on_dbm_dispatch(int id) {
    if (id != EV_FRAME_FOR_ME || std::string(ale_rx_caller()) != "XYZ") return;
    if (g_dbm_first_heard == 0) g_dbm_first_heard = g_at;
    const std::size_t i = g_at > g_first ? (g_at - g_first) / g_span : 0;
    if (i < g_dbm_call_heard.size() && !g_dbm_call_heard[i]) {
        g_dbm_call_heard[i] = true;
        ++g_dbm_heard;
    }
}

void BM_AleDbmDeafTime(benchmark::State& state) {
    wer_setup();
    snd_decimator_reset();
    ale_parser_reset();
    db_clear_own();
    OwnAddressRecord own{};
    std::strncpy(own.name, "KLM", sizeof own.name - 1);
    db_add_own(&own);
    static AleLinkSink sink;
    sink.dispatch_event = on_dbm_dispatch;
    sink.scan_state = scan_state;
    g_scan_state = 1;
    ale_set_event_sink(&sink);
    const int kind = static_cast<int>(state.range(0));
    const char* to = kind == 1 ? "KLM" : "ABC";
    const int blocks = kind == 2 ? 445 : 20;
    auto play = [](std::vector<std::int16_t>& tx, const std::uint8_t* sym) {
        for (int i = 0; i < kSymbolsPerWord; ++i)
            tx.insert(tx.end(), ToneTables[sym[i]].begin(), ToneTables[sym[i]].end());
    };
    auto play_word = [&](std::vector<std::int16_t>& tx, AleWord w) {
        std::uint8_t sym[kSymbolsPerWord];
        ale_word_to_tribits(w, sym);
        play(tx, sym);
    };
    std::vector<std::int16_t> tx(48000, 0);
    for (int i = 0; i < 2; ++i) play_word(tx, ale_make_word(PRE_TO, to[0], to[1], to[2]));
    play_word(tx, kDbmHeaderBase | kDataFlagT | blocks);
    const std::vector<std::uint8_t> slots = dbm_encode_slots(std::vector<std::uint8_t>(140, 1), 1);
    for (std::size_t at = 0; at < slots.size(); at += kCodedBitsPerWord) {
        std::uint8_t sym[kSymbolsPerWord];
        ale_bits_to_tribits(&slots[at], sym);
        play(tx, sym);
    }
    play_word(tx, ale_make_word(PRE_TIS, 'X', 'Y', 'Z'));
    const std::size_t frame_end = tx.size();
    tx.resize(tx.size() + 48000, 0);
    g_first = tx.size();
    g_span = 5 * 48000;
    constexpr int kCalls = 16;
    for (int c = 0; c < kCalls; ++c) {
        const std::size_t start = tx.size();
        for (int i = 0; i < 8; ++i) play_word(tx, ale_make_word(PRE_TO, 'K', 'L', 'M'));
        play_word(tx, ale_make_word(PRE_TIS, 'X', 'Y', 'Z'));
        tx.resize(start + g_span, 0);
    }
    tx.resize((tx.size() + kSndInputSamples - 1) / kSndInputSamples * kSndInputSamples, 0);
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        ChansimConfig c;
        chansim_apply_preset(c, kChansimPresets[CHANSIM_PRESET_AWGN]);
        c.noise = true;
        c.snr_db = 5.0;
        c.seed = 71;
        ChansimMixer mixer(c, 2);
        g_dbm_first_heard = 0;
        g_dbm_heard = 0;
        g_dbm_call_heard.assign(kCalls, false);
        ale_rx_init(kRxWordRingSize);
        ale_parser_reset();
        run_through(mixer, tx);
        const double deaf =
            g_dbm_first_heard > frame_end ? static_cast<double>(g_dbm_first_heard - frame_end) / 48000.0 : -1.0;
        std::printf(
            "\nDBM header claiming %d blocks to %s, one block sent: the first call to KLM heard %.1f s after "
            "the frame (the first call ends %.1f s after it), %d of %d calls heard\n\n",
            blocks, to, deaf, 1.0 + 9 * kSymbolsPerWord * kToneTableSamples / 48000.0, g_dbm_heard, kCalls);
        state.counters["deaf_s"] = deaf;
        state.counters["calls_heard"] = g_dbm_heard;
    }
    ale_set_event_sink(nullptr);
    db_clear_own();
}
BENCHMARK(BM_AleDbmDeafTime)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK(BM_AleCallsOnWhiteNoise)
    ->ArgsProduct({{0, 50, -50, 80, -80},
                   {static_cast<int>(ChansimPassbandKind::Ssb), static_cast<int>(ChansimPassbandKind::Wide),
                    static_cast<int>(ChansimPassbandKind::None)}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
#endif
