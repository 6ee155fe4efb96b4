#include <vector>

#include "core/ale_events.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "radio/radio.h"

void dlg_test_take_events(std::vector<int>* kept) {
    while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) {
        if (ev->type == API_TIMER) {
            if (ev->id == EV_RADIO_TIMEOUT) radio_on_timer(ev->id);
        } else {
            kept->push_back(ev->type);
        }
        evt_free(ev);
    }
}

void dlg_test_run_ticks(int n, std::vector<int>* kept) {
    for (int i = 0; i < n; ++i) {
        timer_tick();
        dlg_test_take_events(kept);
    }
}
