// Composing the scanning call of a 20-channel scan group (61 words at the
// 1,000 ms dwell) and queueing its tribits on the transmit symbol queue:
// target under 1 ms.
#include <benchmark/benchmark.h>

#include "ale/coding/ale_word.h"
#include "ale/send/ale_compose.h"
#include "core/db.h"

namespace {

void BM_ScanningCallTwentyChannels(benchmark::State& state) {
    db_default_all();
    db_clear_channels();
    db_set_scan_group(0);
    for (int c = 1; c <= 20; ++c) {
        ChannelRecord r{};
        r.groups = 1;
        r.permission = kPermTxRx;
        db_put_channel(&r, c);
    }
    db_set_scan_rate(0);
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
    const char* called[] = {"K1ABCDEFG"};
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        ale_compose_scan_group_call(1, called);
        state.PauseTiming();
        ale_flush_tx_symbols();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScanningCallTwentyChannels)->Unit(benchmark::kMicrosecond);

}  // namespace
