// What the fuzz targets share: one station set up once per process in a
// fresh working folder of its own (no sound card, no tick thread, no
// listeners), a console that keeps nothing, and a bounded engine step that
// dispatches what the input made the station post.
// The process works in that folder from its first input on: give the
// fuzzer absolute paths for its corpus and artifacts.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "ale/link/ale_ctrl.h"
#include "core/ale_events.h"
#include "ale/frames/ale_parser.h"
#include "ale/words/ale_rx.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "ale/coding/ale_word.h"
#include "ale/frames/data_msg.h"
#include "ale/frames/dbm.h"
#include "ale/frames/dtm.h"
#include "ale/protection/lp_air.h"
#include "audio/fsk.h"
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

inline std::string& fuzz_work_dir() {
    static std::string dir;
    return dir;
}

// The working folders are named hfstation-fuzz.<pid>.XXXXXX. A process
// removes its own at exit; one that died (a crash ends the fuzzer with
// _Exit) leaves it, and the next process removes it.
inline void fuzz_remove_work_dir() {
    std::error_code ec;
    if (!fuzz_work_dir().empty()) std::filesystem::remove_all(fuzz_work_dir(), ec);
}

inline void fuzz_remove_stale_dirs(const std::string& parent) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(parent, ec)) {
        const std::string name = e.path().filename().string();
        const std::string prefix = "hfstation-fuzz.";
        if (name.rfind(prefix, 0) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || end == nullptr || *end != '.') continue;  // not of this form
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code rm;
        std::filesystem::remove_all(e.path(), rm);
    }
}

// The tone demodulator's resets are requests its audio thread carries out
// at its next block. Here a thread stands for that audio thread and takes
// no blocks, so what the controller asks of the demodulator (new twiddles
// at every return to scan) waits and costs nothing; the words the targets
// feed do not pass through it.
inline void fuzz_park_audio_thread() {
    // Nothing here has a destructor that exit() would run under the
    // waiting thread.
    static std::atomic<bool> claimed{false};
    std::thread([] {
        fsk_apply_requests();
        claimed.store(true, std::memory_order_release);
        for (;;) ::pause();
    }).detach();
    while (!claimed.load(std::memory_order_acquire)) std::this_thread::yield();
}

// The database as the defaults leave it, taken once: putting it back is a
// copy, where building the defaults again touches every record.
inline StationDatabase& fuzz_default_image() {
    static StationDatabase image;
    return image;
}

inline void fuzz_restore_defaults() {
    CriticalLock guard(db_lock());
    std::memcpy(&db_image(), &fuzz_default_image(), sizeof(StationDatabase));
}

// Once per process: a working folder under /dev/shm or /tmp, the database
// defaults and the queues the engine would create. Time stands still and
// sleeps return at once.
inline void fuzz_station_init() {
    static bool done = false;
    if (done) return;
    done = true;
    station_wire();
    // In memory where there is a tmpfs: the loader's target writes a whole
    // database file per input.
    const std::string parent = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    fuzz_remove_stale_dirs(parent);
    std::string dir = parent + "/hfstation-fuzz." + std::to_string(::getpid()) + ".XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr || ::chdir(dir.c_str()) != 0) std::abort();
    fuzz_work_dir() = dir;
    std::atexit(fuzz_remove_work_dir);
    fuzz_park_audio_thread();
    static FuzzConsole console;
    con_attach(&console);
    plat_set_clock([] { return static_cast<std::time_t>(1797595200); });
    plat_set_sleeper([](int) {});
    db_set_file_name("ALE.DAT");
    db_load();
    engine_init_protocol_state();
    timer_init_no_tick();
    std::memcpy(&fuzz_default_image(), &db_image(), sizeof(StationDatabase));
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
    // The log pane is emptied as it goes: at its 4 MB cap every line would
    // also free the oldest, and what the station printed is never read here.
    con_clear_screen();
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
