// Received frames: a call carrying a 30-word AMD (the longest reported)
// parsed word by word through the frame parser and the received-frame
// handler, from the frame begin to its end (target under 50 us per frame).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/words/ale_rx.h"
#include "core/db.h"

namespace {

RxWordRecord record(AleWord w, int poor = 0) {
    RxWordRecord r{};
    r.word = w;
    r.signal_quality = 12.5;
    r.poor = poor;
    return r;
}

void BM_ParseAmdFrameThroughTheHandler(benchmark::State& state) {
    db_default_all();
    OwnAddressRecord own{};
    std::strncpy(own.name, "KLM", sizeof own.name - 1);
    db_add_own(&own);
    std::vector<RxWordRecord> frame;
    frame.reserve(35);
    for (int i = 0; i < 3; ++i) frame.push_back(record(ale_make_word(PRE_TO, 'K', 'L', 'M')));
    frame.push_back(record(ale_make_word(PRE_CMD, 'M', 'S', 'G')));
    for (int i = 1; i < 30; ++i) frame.push_back(record(ale_make_word(i % 2 ? PRE_DATA : PRE_REP, 'A', 'B', ' ')));
    frame.push_back(record(ale_make_word(PRE_TIS, 'X', 'Y', 'Z')));
    frame.push_back(record(ale_make_word(PRE_TIS, 'X', 'Y', 'Z')));
    frame.push_back(record(ale_make_word(PRE_DATA, '#', '#', '#'), 1));
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        ale_rx_frame_event(EV_RX_FRAME_BEGIN);
        for (const auto& r : frame) ale_on_word(r);
        benchmark::DoNotOptimize(ale_rx_addressed_here());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAmdFrameThroughTheHandler)->Unit(benchmark::kMicrosecond);

}  // namespace
