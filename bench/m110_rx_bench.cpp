// Serial-tone receiver: speed against real time per mode, and bit error
// rate against SNR (in 3 kHz) on white noise.
//
// Speed: BM_M110RxChain/<mode> feeds one recorded transmission (preamble and
// about 6 s of data) through a fresh receiver; x_realtime is seconds of
// audio per second of processing on one core.
//
// BER: BM_M110RxBer/<mode>/<snr dB> sends random data through white noise
// with a fixed seed and counts bit errors over the decoded message (a lost
// acquisition counts every bit as wrong); the counters show the BER and the
// bits measured.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "audio/m110/m110_modem.h"

namespace {

struct Rng {
    uint64_t s;
    uint64_t next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double gauss()
    {
        double u1 = static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
        const double u2 = static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
        if (u1 < 1e-300)
            u1 = 1e-300;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }
};

std::vector<float> transmit(int mode, const std::vector<uint8_t>& data)
{
    m110_carrier_hz = 1200;
    m110_sample_rate = 6400;
    auto m = std::make_unique<SerialToneModem>();
    m->set_tx_enable(true);
    m->set_tx_mode(mode);
    m->latch_carrier();
    m->put_tx_bytes(data.data(), static_cast<int32_t>(data.size()));
    for (int i = 0; i < kM110FlushBits + m110_bits_per_block(mode); ++i)
        m->put_tx_bit(0);
    std::vector<float> audio(4000, 0.0f);
    for (int guard = 0; guard < 4000; ++guard) {
        m->tx_tick();
        while (M110TxBlock* b = m->pop_tx_block()) {
            audio.insert(audio.end(), b->samples.begin(), b->samples.end());
            SerialToneModem::free_tx_block(b);
        }
        if (m->tx_state() == M110_TX_IDLE)
            break;
    }
    audio.resize(audio.size() + 9600 * 6, 0.0f);
    return audio;
}

std::vector<int16_t> to_pcm(const std::vector<float>& audio, double snr_db, Rng& rng)
{
    double power = 0.0;
    for (float v : audio)
        power += static_cast<double>(v) * v;
    power /= static_cast<double>(audio.size());
    // White noise over 0 to 4,800 Hz; 3 kHz of it is 0.625 of its power.
    const double sigma = std::sqrt(power / (0.625 * std::pow(10.0, snr_db / 10.0)));
    std::vector<int16_t> pcm(audio.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        double x = 0.5 * (audio[i] + sigma * rng.gauss());
        x = x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x);
        pcm[i] = x >= 0 ? static_cast<int16_t>(x * 32767.0) : static_cast<int16_t>(~static_cast<int16_t>(-x * 32767.0));
    }
    return pcm;
}

std::vector<uint8_t> receive(const std::vector<int16_t>& pcm)
{
    auto rx = std::make_unique<SerialToneModem>();
    std::vector<uint8_t> got;
    rx->set_rx_enable(true);
    rx->set_byte_callback([&](uint8_t b) { got.push_back(b); });
    for (size_t i = 0; i < pcm.size(); i += 252)
        rx->rx_samples(pcm.data() + i, static_cast<int32_t>(std::min<size_t>(252, pcm.size() - i)));
    return got;
}

std::vector<uint8_t> message(int mode, double seconds, uint64_t seed)
{
    Rng rng{seed};
    const size_t n = static_cast<size_t>(m110_bits_per_step(mode) * 5 * seconds / 8);
    std::vector<uint8_t> d(n);
    for (uint8_t& b : d)
        b = static_cast<uint8_t>(rng.next());
    return d;
}

void BM_M110RxChain(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const std::vector<uint8_t> data = message(mode, 6.0, 11);
    Rng rng{5};
    const std::vector<int16_t> pcm = to_pcm(transmit(mode, data), 25.0, rng);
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
BENCHMARK(BM_M110RxChain)->DenseRange(0, 13)->Unit(benchmark::kMillisecond);

void BM_M110RxBer(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const double snr = static_cast<double>(state.range(1));
    double bits = 0.0;
    double errors = 0.0;
    for (auto _ : state) {
        // Long modes spend 4.8 s in the preamble; send more data there.
        for (int run = 0; run < 3; ++run) {
            const std::vector<uint8_t> data = message(mode, 10.0, 100 + static_cast<uint64_t>(run));
            Rng rng{1000 + static_cast<uint64_t>(run)};
            const std::vector<uint8_t> got = receive(to_pcm(transmit(mode, data), snr, rng));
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
BENCHMARK(BM_M110RxBer)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 13, 1), {0, 3, 6, 9, 12, 15, 18, 21, 24}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
