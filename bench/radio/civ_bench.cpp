// Building and queueing a CI-V tune (frequency and mode frames): target
// under 5 microseconds. The CAT port is closed, so the queue's writes are
// skipped; each iteration also releases both frames as the radio's
// replies would, so the queue never fills.
#include <benchmark/benchmark.h>

#include "core/db.h"
#include "core/timer.h"
#include "radio/cat/civ.h"
#include "radio/radio.h"

static void BM_CivTuneQueued(benchmark::State& state) {
    timer_init_no_tick();
    db_default_all();
    db_config()->radio_model = 31;  // IC7800
    radio_queues_clear_for_test();
    long long hz = 14070500;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        cat_civ_set_freq(hz);
        cat_civ_set_mode(1);
        radio_reply_done();
        radio_reply_done();
        hz += 10;
    }
    radio_queues_clear_for_test();
}
BENCHMARK(BM_CivTuneQueued);
