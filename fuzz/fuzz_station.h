// What the fuzz targets share: one station set up once per process in a
// fresh working folder of its own (no sound card, no tick thread, no
// listeners), a console that keeps nothing, and a bounded engine step that
// dispatches what the input made the station post.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ale/ale_ctrl.h"
#include "core/ale_events.h"
#include "ale/ale_parser.h"
#include "ale/ale_rx.h"
#include "ale/ale_tx.h"
#include "ale/ale_txq.h"
#include "ale/ale_word.h"
#include "ale/data_msg.h"
#include "ale/dbm.h"
#include "ale/dtm.h"
#include "ale/lp_air.h"
#include "core/con.h"
#include "core/db.h"
#include "station/dispatch.h"
#include "station/engine.h"
#include "station/wiring.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "platform/plat_time.h"
#include "commands/mmi.h"

class FuzzConsole : public ConsoleSink {
public:
    void invalidate() override {}
    void post(int, std::intptr_t, std::intptr_t) override {}
    void line_added(std::string_view) override {}
};

// Once per process: a working folder under /tmp, the database defaults and
// the queues the engine would create. Time stands still and sleeps return
// at once.
inline void fuzz_station_init() {
    static bool done = false;
    if (done) return;
    done = true;
    station_wire();
    // In memory where there is a tmpfs: the loader's target writes a whole
    // database file per input.
    std::string dir = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    dir += "/hfstation-fuzz.XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr || ::chdir(dir.c_str()) != 0) std::abort();
    static FuzzConsole console;
    con_attach(&console);
    plat_set_clock([] { return static_cast<std::time_t>(1797595200); });
    plat_set_sleeper([](int) {});
    db_set_file_name("ALE.DAT");
    db_load();
    evt_queue_create();
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
    ale_tx_init();
    mmi_reset_text_mode();
    con_init_echo();
    con_style_human();
    ale_controller_init();
    data_msg_queues_init();
    dtm_rx_init();
    dbm_rx_init();
    data_rx_reset();
    lp_alloc_context();
    timer_init_no_tick();
}

// What the engine thread would do with what the input caused: the API
// events and received words posted, at most `limit` of each, and the
// transmit symbols played out.
inline void fuzz_engine_step(int limit = 64) {
    for (int i = 0; i < limit; ++i) {
        auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()));
        if (ev == nullptr) break;
        evt_dispatch(ev);
    }
    AleModemEvent rec;
    for (int i = 0; i < limit && ale_pop_modem_event(&rec); ++i) engine_dispatch_modem_event(rec);
    for (int i = 0; i < 100000 && ale_next_tx_symbol() != kTxIdle; ++i) {
    }
}

// Lines of an input: split at CR or LF, NULs turned to blanks.
template <class F>
void fuzz_for_each_line(const std::uint8_t* data, std::size_t size, F&& f) {
    std::string line;
    for (std::size_t i = 0; i <= size; ++i) {
        const char c = i < size ? static_cast<char>(data[i]) : '\n';
        if (c == '\n' || c == '\r') {
            if (!line.empty()) f(line);
            line.clear();
        } else {
            line.push_back(c == '\0' ? ' ' : c);
            if (line.size() >= kMmiTextBufferSize - 1) {
                f(line);
                line.clear();
            }
        }
    }
}
