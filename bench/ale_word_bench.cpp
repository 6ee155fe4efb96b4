// ALE word layer: coding one word into its 49 tribits (target under
// 0.5 us median) and the word receiver's work per tribit over four
// decoders and the four half a spacing later while hunting for sync
// (target under 0.5 us on noise and on silence alike: eight windows a
// tribit, where the earlier target of 0.3 us was set for four; one tribit
// arrives every 8 ms of audio).
#include <benchmark/benchmark.h>

#include <random>

#include "ale/coding/ale_word.h"
#include "ale/words/ale_rx.h"
#include "core/db.h"

namespace {

void BM_EncodeWordToTribits(benchmark::State& state) {
    std::uint8_t symbols[kSymbolsPerWord];
    AleWord w = 0x2A1B3C;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        ale_word_to_tribits(w, symbols);
        benchmark::DoNotOptimize(symbols);
        w = (w + 0x10101) & kAleWordMask;
    }
}
BENCHMARK(BM_EncodeWordToTribits);

std::uint8_t g_symbols[64];
float g_metrics[64];
void history_entry(int p, std::uint8_t* s, float* m) {
    *s = g_symbols[p];
    *m = g_metrics[p];
}
bool never_synchronised() { return false; }
void nothing() {}
void ignore_offset(int) {}
float quality() { return 0.0f; }
const AleRxDemodulator kNoise = {history_entry, never_synchronised, nothing, ignore_offset, quality, nothing, nullptr};

// The word receiver's work per tribit while it hunts, over its four
// decoders and the four half a spacing later. /0: random tribits at every
// history position (noise: the vote count rejects most windows at once);
// /1: tribit 0 everywhere, as the demodulator decides a silent input, DC,
// hum or a carrier on the lowest tone (copies that always agree).
void BM_RxSymbolHuntingFourDecoders(benchmark::State& state) {
    db_default_all();
    ale_rx_attach_demodulator(&kNoise);
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
    std::mt19937 rng(5);
    std::uint8_t stream[4096];
    for (auto& s : stream) s = state.range(0) == 0 ? static_cast<std::uint8_t>(rng() & 7) : 0;
    for (float& m : g_metrics) m = 0.5f;
    unsigned i = 0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        for (unsigned p = 0; p < 64; ++p) g_symbols[p] = stream[(i + p) & 4095];
        ale_rx_symbol();
        i += 64;
    }
    ale_rx_attach_demodulator(nullptr);
}
BENCHMARK(BM_RxSymbolHuntingFourDecoders)->Arg(0)->Arg(1);

}  // namespace
