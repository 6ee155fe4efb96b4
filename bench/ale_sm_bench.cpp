// One event through ale_dispatch_event without a transmission: target
// under 20 microseconds. The linked poll restarts its timer (timer-table
// lock, status refresh skipped since the state does not change); the
// frame begin in LINKED IDLE only clears a flag.
#include <benchmark/benchmark.h>

#include "ale/coding/ale_word.h"
#include "ale/frames/ale_frame.h"
#include "ale/link/ale_ctrl.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"

namespace {

void linked_station() {
    db_default_all();
    evt_queue_create();
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
    timer_init_no_tick();
    ale_ctrl_reset_for_test();
    ale_controller_init();
    ale_ctrl().link_state = ST_LINKED_IDLE;
    ale_ctrl().last_shown = ST_LINKED_IDLE;
}

void BM_LinkedPollEvent(benchmark::State& state) {
    linked_station();
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) ale_dispatch_event(EV_SM_POLL_TIMER);
    timer_init_no_tick();
    ale_set_event_sink(nullptr);
}
BENCHMARK(BM_LinkedPollEvent)->Unit(benchmark::kMicrosecond);

void BM_FrameBeginWhileLinked(benchmark::State& state) {
    linked_station();
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) ale_dispatch_event(EV_RX_FRAME_BEGIN);
    ale_set_event_sink(nullptr);
}
BENCHMARK(BM_FrameBeginWhileLinked)->Unit(benchmark::kMicrosecond);

}  // namespace
