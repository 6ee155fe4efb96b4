// Serial-tone transmit chain speed: coding, interleaving, randomising and
// modulation of 0.2 s steps at 9,600 samples/s. Target: at 2400 bps at least
// 50 times faster than real time on one core ("realtime" counter ≥ 50).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "audio/m110/m110_modem.h"

namespace {

void run_steps(benchmark::State& state, int32_t mode) {
    m110_carrier_hz = 1800;
    m110_sample_rate = 9600;
    auto modem = std::make_unique<SerialToneModem>();
    modem->set_tx_mode(mode);
    modem->latch_carrier();
    modem->set_tx_enable(true);
    const int32_t n = m110_bits_per_step(mode);
    std::mt19937 rng(1);
    std::vector<int32_t> bits(static_cast<std::size_t>(n) * 64);
    for (int32_t& b : bits) b = static_cast<int32_t>(rng() & 1);
    std::size_t at = 0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        modem->tx_step(&bits[at], n);
        at = (at + static_cast<std::size_t>(n)) % bits.size();
        while (M110TxBlock* b = modem->pop_tx_block()) {
            benchmark::DoNotOptimize(b->samples.data());
            SerialToneModem::free_tx_block(b);
        }
    }
    // Seconds of audio produced per second of computing.
    state.counters["realtime"] =
        benchmark::Counter(0.2 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_M110TxStep2400S(benchmark::State& state) { run_steps(state, M110_MODE_2400S); }
void BM_M110TxStep2400L(benchmark::State& state) { run_steps(state, M110_MODE_2400L); }
void BM_M110TxStep75NL(benchmark::State& state) { run_steps(state, M110_MODE_75NL); }

}  // namespace

BENCHMARK(BM_M110TxStep2400S);
BENCHMARK(BM_M110TxStep2400L);
BENCHMARK(BM_M110TxStep75NL);
