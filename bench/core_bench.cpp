// Station core: console printing, the event path and the tick's accuracy.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/con.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "platform/plat_tick.h"
#include "platform/plat_time.h"
#include "station/dispatch.h"
#include "station/wiring.h"

namespace {

// The benchmarks run the areas wired together, as the station does.
const bool g_wired = (station_wire(), true);

class NullConsole : public ConsoleSink {
public:
    void invalidate() override {}
    void post(int, std::intptr_t, std::intptr_t) override {}
};

// One 80-character line into a log that already holds 100,000 lines:
// the cost must not grow with the log.
void BM_ConPrintIntoLongLog(benchmark::State& state) {
    static NullConsole console;
    con_attach(&console);
    con_clear_screen();
    const std::string line(79, 'x');
    for (int i = 0; i < 100000; ++i) con_print("%s\n", line.c_str());
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) benchmark::DoNotOptimize(con_print("%s\n", line.c_str()));
    con_clear_screen();
    con_attach(nullptr);
}
BENCHMARK(BM_ConPrintIntoLongLog)->Iterations(200000);

void BM_PostAndDispatchNop(benchmark::State& state) {
    evt_queue_create();
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        ApiEvent* ev = evt_alloc(0);
        ev->type = API_NOP;
        evt_post(ev);
        evt_dispatch(static_cast<ApiEvent*>(queue_get(evt_queue())));
    }
}
BENCHMARK(BM_PostAndDispatchNop);

// A periodic 100 ms software timer over 10 s of the real 10 ms tick:
// reports the expiries seen (100 expected) and the spread of the last one.
void BM_TickPeriodic100msFor10s(benchmark::State& state) {
    evt_queue_create();
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) evt_free(ev);
        timer_init();
        long long start = plat_monotonic_ms();
        timer_start_periodic(2222, 100);
        int fired = 0;
        long long last = start;
        while (plat_monotonic_ms() - start < 10005) {
            while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) {
                if (ev->type == API_TIMER && ev->id == 2222) {
                    ++fired;
                    last = plat_monotonic_ms();
                }
                evt_free(ev);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        timer_cancel(2222);
        timer_shutdown();
        state.counters["expiries"] = fired;
        state.counters["last_expiry_error_ms"] = static_cast<double>(last - start - 100LL * fired);
    }
}
BENCHMARK(BM_TickPeriodic100msFor10s)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
