// Serial-tone receiver: speed against real time per mode, and bit error
// rate against SNR (in 3 kHz).
//
// Speed: BM_M110RxChain/<mode>/<channel> feeds one recorded transmission
// (preamble and about 6 s of data, 25 dB, the channels of the sweeps below)
// through a fresh receiver; x_realtime is seconds of audio per second of
// processing on one core.
//
// BER on the standard's table: BM_M110RxBer/<row>/<condition>/<seed set>,
// every row on the simulator's channels (described where it is
// registered, below). M110_FADING=sos in the environment runs the table on
// the simulator's sum-of-sinusoids fading model instead of its filtered
// Gaussian noise (M110_FADING=filtered, the default); any other value is
// refused before the first point.
//
// BER sweeps: BM_M110RxBerSweep/<mode>/<snr dB>/<channel>/<messages> sends
// that many messages of 10 s of random data (six on the sweeps) through
// this file's own two-path model and white noise at 9,600/s, all with fixed
// seeds, and counts bit errors over the decoded messages (a lost
// acquisition counts every bit as wrong); the counters show the BER and the
// bits measured, so the resolution is 1 / bits (on the sweeps about 7e-6 at
// 2,400 bps, 2e-4 at 75 bps). M110_SEED_OFFSET in the environment (a whole
// number) moves every message's data and channel seeds by that much, for
// another set of messages at the same points.
// Channels: 0 white noise only; 1 CCIR poor, two equal Rayleigh paths 2 ms
// apart with a Gaussian Doppler spread of 1 Hz; 2 two paths 5 ms apart with
// 5 Hz spread; 3 CCIR good, 0.5 ms and 0.1 Hz. The fading channels take
// the long-interleave modes at the SNRs around the standard's figures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "audio/snd_tones.h"
#if STATION_BENCH_CHANSIM
#include <optional>
#include <string>

#include "../tests/audio/m110/m110_air.h"
#include "chansim_channel.h"
#include "chansim_clock.h"
#include "chansim_rng.h"
#endif

namespace {

using Rng = M110AirRng;

std::vector<float> transmit(int mode, const std::vector<uint8_t>& data) { return m110_air_transmit(mode, data); }

// Analytic signal x + jH{x}: Hilbert filter of 127 taps, Hamming window.
void analytic(const std::vector<float>& x, std::vector<double>& re, std::vector<double>& im) {
    constexpr int kHalf = 63;
    double h[2 * kHalf + 1];
    for (int n = -kHalf; n <= kHalf; ++n)
        h[n + kHalf] = (n % 2 == 0) ? 0.0 : (0.54 + 0.46 * std::cos(M_PI * n / kHalf)) * 2.0 / (M_PI * n);
    re.assign(x.begin(), x.end());
    im.assign(x.size(), 0.0);
    for (size_t i = 0; i < x.size(); ++i) {
        double q = 0.0;
        for (int n = -kHalf; n <= kHalf; n += 2) {
            const long j = static_cast<long>(i) - n;
            if (j >= 0 && j < static_cast<long>(x.size())) q += h[n + kHalf] * x[static_cast<size_t>(j)];
        }
        im[i] = q;
    }
}

// One Rayleigh path's gain: 24 phasors at frequencies drawn from the Gaussian
// Doppler spectrum (standard deviation spread / 2), mean power 1.
struct FadingTap {
    double f[24], ph[24];
    FadingTap(double spread_hz, Rng& rng) {
        for (int i = 0; i < 24; ++i) {
            f[i] = 0.5 * spread_hz * rng.gauss();
            ph[i] = 2.0 * M_PI * static_cast<double>(rng.next() >> 11) * (1.0 / 9007199254740992.0);
        }
    }
    void at(double t, double& re, double& im) const {
        re = im = 0.0;
        for (int i = 0; i < 24; ++i) {
            re += std::cos(2.0 * M_PI * f[i] * t + ph[i]);
            im += std::sin(2.0 * M_PI * f[i] * t + ph[i]);
        }
        re /= std::sqrt(24.0);
        im /= std::sqrt(24.0);
    }
};

// Two equal-power paths `delay_ms` apart on the real signal at 9,600/s.
void watterson(std::vector<float>& x, double delay_ms, double spread_hz, Rng& rng) {
    std::vector<double> ar, ai;
    analytic(x, ar, ai);
    const FadingTap t1(spread_hz, rng), t2(spread_hz, rng);
    const double delay = delay_ms * 9.6;
    const long d0 = static_cast<long>(std::floor(delay));
    const double frac = delay - static_cast<double>(d0);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / 9600.0;
        double g1r, g1i, g2r, g2i;
        t1.at(t, g1r, g1i);
        t2.at(t, g2r, g2i);
        double v = g1r * ar[i] - g1i * ai[i];
        const long j = static_cast<long>(i) - d0;
        if (j >= 1) {
            const size_t p = static_cast<size_t>(j);
            const double dr = (1.0 - frac) * ar[p] + frac * ar[p - 1];
            const double di = (1.0 - frac) * ai[p] + frac * ai[p - 1];
            v += g2r * dr - g2i * di;
        }
        x[i] = static_cast<float>(std::sqrt(0.5) * v);
    }
}

std::vector<int16_t> to_pcm(const std::vector<float>& audio, double snr_db, Rng& rng, int channel = 0) {
    std::vector<float> line = audio;
    if (channel == 1) watterson(line, 2.0, 1.0, rng);
    else if (channel == 2) watterson(line, 5.0, 5.0, rng);
    else if (channel == 3) watterson(line, 0.5, 0.1, rng);
    double power = 0.0;
    for (float v : audio) power += static_cast<double>(v) * v;
    power /= static_cast<double>(audio.size());
    // White noise over 0 to 4,800 Hz; 3 kHz of it is 0.625 of its power.
    const double sigma = std::sqrt(power / (0.625 * std::pow(10.0, snr_db / 10.0)));
    std::vector<int16_t> pcm(audio.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        double x = 0.5 * (line[i] + sigma * rng.gauss());
        x = x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x);
        pcm[i] = x >= 0 ? static_cast<int16_t>(x * 32767.0) : static_cast<int16_t>(~static_cast<int16_t>(-x * 32767.0));
    }
    return pcm;
}

std::vector<uint8_t> receive(const std::vector<int16_t>& pcm) {
    auto rx = std::make_unique<SerialToneModem>();
    std::vector<uint8_t> got;
    rx->set_rx_enable(true);
    rx->set_byte_callback([&](uint8_t b) { got.push_back(b); });
    for (size_t i = 0; i < pcm.size(); i += 252)
        rx->rx_samples(pcm.data() + i, static_cast<int32_t>(std::min<size_t>(252, pcm.size() - i)));
    return got;
}

std::vector<uint8_t> message(int mode, double seconds, uint64_t seed) {
    Rng rng{seed};
    const size_t n = static_cast<size_t>(m110_bits_per_step(mode) * 5 * seconds / 8);
    std::vector<uint8_t> d(n);
    for (uint8_t& b : d) b = static_cast<uint8_t>(rng.next());
    return d;
}

void BM_M110RxChain(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const int channel = static_cast<int>(state.range(1));
    const std::vector<uint8_t> data = message(mode, 6.0, 11);
    Rng rng{5};
    const std::vector<int16_t> pcm = to_pcm(transmit(mode, data), 25.0, rng, channel);
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        state.PauseTiming();
        auto rx = std::make_unique<SerialToneModem>();
        size_t bytes = 0;
        rx->set_rx_enable(true);
        rx->set_byte_callback([&](uint8_t) { ++bytes; });
        state.ResumeTiming();
        for (size_t i = 0; i < pcm.size(); i += 252)
            rx->rx_samples(pcm.data() + i, static_cast<int32_t>(std::min<size_t>(252, pcm.size() - i)));
        benchmark::DoNotOptimize(bytes);
        state.PauseTiming();
        rx.reset();
        state.ResumeTiming();
    }
    const double seconds = static_cast<double>(pcm.size()) / 9600.0;
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(kM110Modes[static_cast<size_t>(mode)].name);
}
// BM_M110RxChain/<mode>/0 on white noise; /<mode>/2 on two paths 5 ms
// apart with 5 Hz spread, where the 2,400 and 4,800 bps receivers take the
// long equaliser span and channel fit.
BENCHMARK(BM_M110RxChain)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 13, 1), {0}})
    ->Args({10, 2})
    ->Args({11, 2})
    ->Args({13, 2})
    ->Unit(benchmark::kMillisecond);

// Listening with nothing on the channel (modem use ALWAYS, no signal): 60 s
// of white noise through a receiver that searches for a preamble in every
// block. core_percent is the share of one core this takes in real time.
void BM_M110Listen(benchmark::State& state) {
    Rng rng{21};
    std::vector<int16_t> pcm(9600 * 60);
    for (int16_t& v : pcm) v = static_cast<int16_t>(std::lround(3000.0 * rng.gauss()));
    auto rx = std::make_unique<SerialToneModem>();
    rx->set_rx_enable(true);
    size_t bytes = 0;
    rx->set_byte_callback([&](uint8_t) { ++bytes; });
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        for (size_t i = 0; i < pcm.size(); i += 252)
            rx->rx_samples(pcm.data() + i, static_cast<int32_t>(std::min<size_t>(252, pcm.size() - i)));
        benchmark::DoNotOptimize(bytes);
    }
    const double seconds = static_cast<double>(pcm.size()) / 9600.0;
    state.counters["core_percent"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()) / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_M110Listen)->Unit(benchmark::kMillisecond);

// False ends of message on random data: BM_M110EomFalseEnds feeds
// M110_EOM_BITS (10^9 unless set) random bits (splitmix64, fixed seed)
// through the receiver's byte assembly, where the end-of-message pattern is
// recognised, and counts the ends it finds: "exact" the pattern itself,
// "near" the pattern with 1 to 3 bits wrong confirmed by the flush after it
// (each end counted once, the assembly then started afresh). The counts are
// this benchmark's own, against bits it drew; false_per_bit is their sum
// over the bits.
void BM_M110EomFalseEnds(benchmark::State& state) {
    const char* bits_text = std::getenv("M110_EOM_BITS");
    const double want = bits_text ? std::strtod(bits_text, nullptr) : 1e9;
    auto modem = std::make_unique<SerialToneModem>();
    M110Receiver& rx = *modem->rx;
    uint64_t bytes = 0;
    rx.sink = M110RxSink{&bytes, [](void* ctx, uint8_t) { ++*static_cast<uint64_t*>(ctx); }, nullptr};
    double exact = 0.0;
    double near = 0.0;
    double bits = 0.0;
    Rng rng{20260101};
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        rx.bits_to_skip = 0;
        rx.sync_state = M110_RX_DATA;
        while (bits < want) {
            const uint64_t word = rng.next();
            for (int i = 63; i >= 0; --i) {
                m110_put_bit(rx, static_cast<int>(word >> i & 1));
                if (!rx.message_ended) continue;
                const bool whole = static_cast<uint32_t>(rx.eom_window) == kM110Eom;
                exact += whole ? 1.0 : 0.0;
                near += whole ? 0.0 : 1.0;
                rx.message_ended = false;
                rx.eom_window = 0;
                rx.eom_fill = 0;
                rx.sync_state = M110_RX_DATA;
            }
            bits += 64.0;
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["bits"] = bits;
    state.counters["exact"] = exact;
    state.counters["near"] = near;
    state.counters["false_per_bit"] = (exact + near) / bits;
}
BENCHMARK(BM_M110EomFalseEnds)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_M110RxBerSweep(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const double snr = static_cast<double>(state.range(1));
    const int channel = static_cast<int>(state.range(2));
    // Messages of 10 s: six, or as many as the fourth argument asks.
    const int runs = state.range(3) > 0 ? static_cast<int>(state.range(3)) : 6;
    const char* offset_text = std::getenv("M110_SEED_OFFSET");
    const uint64_t offset = offset_text ? std::strtoull(offset_text, nullptr, 10) : 0;
    double bits = 0.0;
    double errors = 0.0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            const std::vector<uint8_t> data = message(mode, 10.0, 100 + offset + static_cast<uint64_t>(run));
            Rng rng{1000 + offset + static_cast<uint64_t>(run)};
            const std::vector<uint8_t> got = receive(to_pcm(transmit(mode, data), snr, rng, channel));
            for (size_t i = 0; i < data.size(); ++i) {
                const int diff = i < got.size() ? (data[i] ^ got[i]) : 0xFF;
                errors += __builtin_popcount(static_cast<unsigned>(diff));
            }
            bits += 8.0 * static_cast<double>(data.size());
        }
    }
    state.counters["ber"] = errors / bits;
    state.counters["bits"] = bits;
    state.SetLabel(kM110Modes[static_cast<size_t>(mode)].name);
}
// White noise: the modes up to 600 bps from -10 to 10 dB, the faster ones
// from 0 to 20 dB.
BENCHMARK(BM_M110RxBerSweep)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), benchmark::CreateDenseRange(-10, 10, 2), {0}, {6}})
    ->ArgsProduct({benchmark::CreateDenseRange(8, 13, 1), benchmark::CreateDenseRange(0, 20, 2), {0}, {6}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Fading: the long-interleave modes the standard's table rates, around its
// figures.
BENCHMARK(BM_M110RxBerSweep)
    ->ArgsProduct({{7, 9, 11}, benchmark::CreateDenseRange(4, 26, 2), {1}, {6}})
    ->ArgsProduct({{1, 3, 5}, benchmark::CreateDenseRange(-4, 12, 2), {2}, {6}})
    ->ArgsProduct({{11}, benchmark::CreateDenseRange(8, 20, 2), {3}, {6}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

#if STATION_BENCH_CHANSIM
// The standard's table (../shared/data/m110-performance-table.txt), every
// row, on the air as the simulator makes it: the transmitter's 9,600/s audio
// through the sound card's x5 interpolator to 48 kHz, the row's channel
// (the simulator's fading paths, ChansimPath, on the analytic signal), white
// noise through the receiver's passband at the row's SNR in 3 kHz against
// the transmission's mean power, 16-bit samples, and the sound card's
// decimator back to 9,600/s.
//
// BM_M110RxBer/<row>/<condition>/<seed set>: row 0 to 10 in the table's
// order; condition 0 is 1 dB below the row's SNR with both clocks the
// same, condition 1 the row's own SNR with the transmitter's sound card
// clock 200 ppm fast (its audio taken to the air's clock by the simulator's
// resampler); seed sets 0 to 4 draw other data, fading and noise. Each
// point sends messages until at least 10^6 data bits have gone (10 s of data
// a message, 60 s at 300 bps and below), counts the bit errors over the
// messages (bytes missing count 8 errors each), and shows ber, bits, the
// row's target and met (1 when ber <= target).
struct TableRow {
    int mode;
    ChansimPresetId channel;
    double snr_db;
    double ber;
};
constexpr TableRow kTable[] = {
    {13, CHANSIM_PRESET_AWGN, 17.0, 1e-3},    {13, CHANSIM_PRESET_2MS_05HZ, 27.0, 1e-3},
    {11, CHANSIM_PRESET_AWGN, 10.0, 1e-5},    {11, CHANSIM_PRESET_POOR, 18.0, 1e-5},
    {11, CHANSIM_PRESET_2MS_5HZ, 30.0, 1e-3}, {11, CHANSIM_PRESET_5MS_1HZ, 30.0, 1e-5},
    {9, CHANSIM_PRESET_POOR, 11.0, 1e-5},     {7, CHANSIM_PRESET_POOR, 7.0, 1e-5},
    {5, CHANSIM_PRESET_5MS_5HZ, 7.0, 1e-5},   {3, CHANSIM_PRESET_5MS_5HZ, 5.0, 1e-5},
    {1, CHANSIM_PRESET_5MS_5HZ, 2.0, 1e-5},
};
constexpr int kTableRows = static_cast<int>(sizeof(kTable) / sizeof(kTable[0]));

// The fading model the table runs on: M110_FADING in the environment,
// "filtered" when unset. Exits on another value, so that a typing error
// never measures the other model under the wrong name.
ChansimFadingModel table_fading_model() {
    static const ChansimFadingModel model = [] {
        const char* text = std::getenv("M110_FADING");
        if (!text || !*text) return ChansimFadingModel::Filtered;
        const std::optional<ChansimFadingModel> m = chansim_find_fading_model(text);
        if (!m) {
            std::fprintf(stderr, "M110_FADING must be filtered or sos, not %s\n", text);
            std::exit(2);
        }
        return *m;
    }();
    return model;
}

// One message of a row over the air.
std::vector<int16_t> over_the_air(const std::vector<float>& audio, const TableRow& row, double snr_db, double tx_ppm,
                                  uint64_t seed) {
    return m110_over_the_air(audio, row.channel, table_fading_model(), snr_db, tx_ppm, seed);
}

void BM_M110RxBer(benchmark::State& state) {
    const TableRow& row = kTable[state.range(0)];
    const bool clock_off = state.range(1) == 1;
    const uint64_t set = static_cast<uint64_t>(state.range(2));
    const double snr = clock_off ? row.snr_db : row.snr_db - 1.0;
    const double seconds = row.mode <= 5 ? 60.0 : 10.0;
    // M110_TABLE_BITS in the environment: fewer (or more) bits a point, for
    // a quick look.
    const char* bits_text = std::getenv("M110_TABLE_BITS");
    const double want = bits_text ? std::strtod(bits_text, nullptr) : 1e6;
    // M110_TABLE_VERBOSE in the environment: each message that came back
    // short, long or with errors, on standard error.
    const bool verbose = std::getenv("M110_TABLE_VERBOSE") != nullptr;
    // M110_TABLE_RUN: the point's first message, to look at one message
    // alone (with M110_TABLE_BITS small).
    const char* run_text = std::getenv("M110_TABLE_RUN");
    const uint64_t first_run = run_text ? std::strtoull(run_text, nullptr, 10) : 0;
    double bits = 0.0;
    double errors = 0.0;
    // Bytes delivered past each message's length (the receiver ran on
    // past its end), and the messages that had any.
    double extra = 0.0;
    double long_messages = 0.0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        for (uint64_t run = first_run; bits < want; ++run) {
            const uint64_t seed = 1000000 * (set + 1) + 1000 * static_cast<uint64_t>(state.range(0)) + run;
            const std::vector<uint8_t> data = message(row.mode, seconds, seed);
            const std::vector<uint8_t> got =
                receive(over_the_air(transmit(row.mode, data), row, snr, clock_off ? 200.0 : 0.0, seed));
            double message_errors = 0.0;
            for (size_t i = 0; i < data.size(); ++i) {
                const int diff = i < got.size() ? (data[i] ^ got[i]) : 0xFF;
                message_errors += __builtin_popcount(static_cast<unsigned>(diff));
            }
            if (verbose && (message_errors > 0.0 || got.size() != data.size()))
                std::fprintf(stderr, "run %llu: %zu of %zu bytes, %.0f bit errors\n",
                             static_cast<unsigned long long>(run), got.size(), data.size(), message_errors);
            if (got.size() > data.size()) {
                std::fprintf(stderr, "run %llu: %zu bytes past the message's %zu\n",
                             static_cast<unsigned long long>(run), got.size() - data.size(), data.size());
                extra += static_cast<double>(got.size() - data.size());
                long_messages += 1.0;
            }
            errors += message_errors;
            bits += 8.0 * static_cast<double>(data.size());
        }
    }
    state.counters["ber"] = errors / bits;
    state.counters["bits"] = bits;
    state.counters["target"] = row.ber;
    state.counters["snr"] = snr;
    state.counters["met"] = errors / bits <= row.ber ? 1.0 : 0.0;
    state.counters["extra_bytes"] = extra;
    state.counters["long_messages"] = long_messages;
    state.SetLabel(std::string(kM110Modes[static_cast<size_t>(row.mode)].name) + " " +
                   std::string(kChansimPresets[static_cast<size_t>(row.channel)].name) + " " +
                   std::string(chansim_fading_model_name(table_fading_model())));
}
BENCHMARK(BM_M110RxBer)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kTableRows - 1, 1), {0, 1}, {0, 1, 2, 3, 4}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Whether the receiver ever delivers garbage: BM_M110RxRobust/<case> sends
// M110_ROBUST_MESSAGES (500 unless set) messages of 10 s of data over the
// air as the table does (seeds 7,000,000 + 1,000 × case + message), each
// after 0.3 to 0.7 s of noise, and
// counts, per message, from what the receiver delivered and raised:
// - missed: no MODEM_EV_SYNC at all;
// - garbage: more than 1 % of the message's bytes delivered wrong (a byte
//   delivered past the message's end counts as wrong; one missing does not);
// - failed: the reception ended without its end-of-message pattern
//   (reported through MODEM_EV_SYNC_LOST), whatever it delivered first;
// - short: fewer bytes delivered than sent; exact: every byte as sent.
// Case 0: 2400S (short preamble) on two paths 2 ms apart fading at 5 Hz, at
// 29 dB. Case 1: 2400L on CCIR poor at 18 dB, the transmitter's clock
// 300 ppm fast on even messages and 300 ppm slow on odd ones.
// M110_FADING chooses the fading model as for the table.
void BM_M110RxRobust(benchmark::State& state) {
    const bool long_case = state.range(0) == 1;
    const TableRow row =
        long_case ? TableRow{11, CHANSIM_PRESET_POOR, 18.0, 0.0} : TableRow{10, CHANSIM_PRESET_2MS_5HZ, 29.0, 0.0};
    const char* count_text = std::getenv("M110_ROBUST_MESSAGES");
    const uint64_t messages = count_text ? std::strtoull(count_text, nullptr, 10) : 500;
    const bool verbose = std::getenv("M110_TABLE_VERBOSE") != nullptr;
    // M110_ROBUST_FIRST: the first message, to look at one message alone
    // (with M110_ROBUST_MESSAGES=1).
    const char* first_text = std::getenv("M110_ROBUST_FIRST");
    const uint64_t first = first_text ? std::strtoull(first_text, nullptr, 10) : 0;
    double missed = 0.0;
    double garbage = 0.0;
    double failed = 0.0;
    double short_ = 0.0;
    double exact = 0.0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        for (uint64_t run = first; run < first + messages; ++run) {
            const uint64_t seed = 7000000 + 1000 * static_cast<uint64_t>(state.range(0)) + run;
            const double ppm = long_case ? (run % 2 == 0 ? 300.0 : -300.0) : 0.0;
            const std::vector<uint8_t> data = message(row.mode, 10.0, seed);
            // The transmission starts out of the noise, 0.3 to 0.7 s in, at
            // any phase of the receiver's 0.2 s blocks (the table's points
            // start at the first sample, where the receiver's history has
            // not filled yet and a short preamble's first segment is lost).
            std::vector<float> audio(2880 + Rng{seed}.next() % 3840, 0.0f);
            const std::vector<float> sent = transmit(row.mode, data);
            audio.insert(audio.end(), sent.begin(), sent.end());
            const std::vector<int16_t> pcm = over_the_air(audio, row, row.snr_db, ppm, seed);
            auto rx = std::make_unique<SerialToneModem>();
            std::vector<uint8_t> got;
            int syncs = 0;
            rx->set_rx_enable(true);
            rx->set_byte_callback([&](uint8_t b) { got.push_back(b); });
            rx->set_event_callback([&](int32_t code, const void*) { syncs += code == MODEM_EV_SYNC; });
            for (size_t i = 0; i < pcm.size(); i += 252)
                rx->rx_samples(pcm.data() + i, static_cast<int32_t>(std::min<size_t>(252, pcm.size() - i)));
            size_t wrong = 0;
            for (size_t i = 0; i < got.size(); ++i) wrong += i >= data.size() || got[i] != data[i];
            const bool is_garbage = wrong * 100 > data.size();
            missed += syncs == 0;
            garbage += is_garbage;
            failed += rx->rx->reception_failed;
            short_ += got.size() < data.size();
            exact += wrong == 0 && got.size() == data.size();
            if (verbose && (wrong > 0 || got.size() != data.size()))
                std::fprintf(stderr, "message %llu: %d syncs, %zu of %zu bytes, %zu wrong%s\n",
                             static_cast<unsigned long long>(run), syncs, got.size(), data.size(), wrong,
                             rx->rx->reception_failed ? ", failed" : "");
        }
    }
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["missed"] = missed;
    state.counters["garbage"] = garbage;
    state.counters["failed"] = failed;
    state.counters["short"] = short_;
    state.counters["exact"] = exact;
    state.SetLabel(std::string(kM110Modes[static_cast<size_t>(row.mode)].name) + " " +
                   std::string(kChansimPresets[static_cast<size_t>(row.channel)].name) + " " +
                   std::string(chansim_fading_model_name(table_fading_model())));
}
BENCHMARK(BM_M110RxRobust)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Whether a 75 bps long preamble is ever taken for a short one:
// BM_M110Rx75LongAsShort sends M110_75L_MESSAGES (1,000 unless set) 75NL
// transmissions of 20 bytes over two paths 5 ms apart fading at 5 Hz, at
// 1 dB (seeds 8,000,000 + message, M110_75L_FIRST the first), each after
// 0.3 to 0.7 s of noise, and counts from the receiver's events:
// - as_short: messages acquired as 75NS at least once (the failure sought);
// - acquired: messages acquired as 75NL;
// - exact: messages delivered whole and right with their end.
// M110_FADING chooses the fading model as for the table.
void BM_M110Rx75LongAsShort(benchmark::State& state) {
    const char* count_text = std::getenv("M110_75L_MESSAGES");
    const uint64_t messages = count_text ? std::strtoull(count_text, nullptr, 10) : 1000;
    const char* first_text = std::getenv("M110_75L_FIRST");
    const uint64_t first = first_text ? std::strtoull(first_text, nullptr, 10) : 0;
    const bool verbose = std::getenv("M110_TABLE_VERBOSE") != nullptr;
    const TableRow row{1, CHANSIM_PRESET_5MS_5HZ, 1.0, 0.0};
    double as_short = 0.0;
    double acquired = 0.0;
    double exact = 0.0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        for (uint64_t run = first; run < first + messages; ++run) {
            const uint64_t seed = 8000000 + run;
            Rng rng{seed};
            std::vector<uint8_t> data(20);
            for (uint8_t& b : data) b = static_cast<uint8_t>(rng.next());
            std::vector<float> audio(2880 + Rng{seed}.next() % 3840, 0.0f);
            const std::vector<float> sent = transmit(row.mode, data);
            audio.insert(audio.end(), sent.begin(), sent.end());
            const std::vector<int16_t> pcm = over_the_air(audio, row, row.snr_db, 0.0, seed);
            auto rx = std::make_unique<SerialToneModem>();
            std::vector<uint8_t> got;
            int shorts = 0;
            int longs = 0;
            rx->set_rx_enable(true);
            rx->set_byte_callback([&](uint8_t b) { got.push_back(b); });
            rx->set_event_callback([&](int32_t code, const void*) {
                if (code != MODEM_EV_SYNC) return;
                shorts += rx->rx->rx_mode == 0;
                longs += rx->rx->rx_mode == 1;
            });
            for (size_t i = 0; i < pcm.size(); i += 252)
                rx->rx_samples(pcm.data() + i, static_cast<int32_t>(std::min<size_t>(252, pcm.size() - i)));
            as_short += shorts > 0;
            acquired += longs > 0;
            const bool whole = got == data && !rx->rx->reception_failed;
            exact += whole;
            if (verbose && (shorts > 0 || !whole))
                std::fprintf(stderr, "message %llu: %d as 75NS, %d as 75NL, %zu of %zu bytes%s\n",
                             static_cast<unsigned long long>(run), shorts, longs, got.size(), data.size(),
                             whole ? "" : ", not whole");
        }
    }
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["as_short"] = as_short;
    state.counters["acquired"] = acquired;
    state.counters["exact"] = exact;
    state.SetLabel(std::string(chansim_fading_model_name(table_fading_model())));
}
BENCHMARK(BM_M110Rx75LongAsShort)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
