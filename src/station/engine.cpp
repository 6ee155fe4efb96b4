// The engine thread, and the start-up and shutdown of the whole station.
#include "station/engine.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "ale/coding/ale_word.h"
#include "ale/frames/ale_parser.h"
#include "ale/frames/amd.h"
#include "ale/frames/data_msg.h"
#include "ale/frames/dbm.h"
#include "ale/frames/dtm.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/protection/lp_air.h"
#include "ale/send/ale_tx.h"
#include "ale/words/ale_rx.h"
#include "audio/rec.h"
#include "audio/snd.h"
#include "commands/mmi.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "datalink/bridge.h"
#include "datalink/mail/mail.h"
#include "datalink/quelm/immq.h"
#include "datalink/quelm/quelm.h"
#include "platform/plat_serial.h"
#include "platform/plat_wake.h"
#include "radio/radio.h"
#include "station/wiring.h"

namespace {

std::atomic<int> g_running{0};
std::thread g_engine;
CommandLineInfo g_command_line;

constexpr std::size_t kMaxSwitches = 20;

}  // namespace

CommandLineInfo engine_parse_command_line(int argc, const char* const* argv) {
    CommandLineInfo info;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || !*arg) continue;
        if (arg[0] == '/' || arg[0] == '-') {
            if (info.switches.size() < kMaxSwitches) info.switches.emplace_back(arg + 1);
        } else if (!info.has_plain) {
            info.plain = arg;
            info.has_plain = true;
        }
    }
    return info;
}

void engine_set_command_line(const CommandLineInfo& info) { g_command_line = info; }

void engine_apply_command_line() {
    for (const std::string& sw : g_command_line.switches) {
        if (!sw.empty() && (sw[0] == 'P' || sw[0] == 'p')) {
            std::size_t digits = 0;
            while (1 + digits < sw.size() && sw[1 + digits] >= '0' && sw[1 + digits] <= '9') ++digits;
            if (digits == 0) {
                con_print("* TCP PORT SWITCH %s HAS NO PORT NUMBER: IGNORED\n", sw.c_str());
                continue;
            }
            unsigned long port = 0;
            for (std::size_t i = 0; i < digits && port <= 65535; ++i) port = port * 10 + (sw[1 + i] - '0');
            if (port > 65535) {
                con_print("* TCP PORT %s IS ABOVE 65535: IGNORED\n", sw.c_str() + 1);
                continue;
            }
            // Stored in network byte order, as the TCP interface binds it.
            auto low = static_cast<std::uint16_t>(port);
            db_set_tcp_port(static_cast<std::uint16_t>((low >> 8) | (low << 8)));
            db_set_tcp_enabled(1);
        } else {
            con_print("%s\r\n", sw.c_str());
        }
    }
    if (g_command_line.has_plain) con_print("%s\r\n", g_command_line.plain.c_str());
}

void engine_dispatch_modem_event(const AleModemEvent& record) {
    if (record.id <= EV_MIN_EVENT || record.id >= EV_MAX_EVENT) {
        con_print("ILLEGAL EVENT ID %d\n", record.id);
        return;
    }
    switch (record.id) {
        case EV_ALE_WORD: ale_on_word(record.record); break;
        case EV_ALE_TX_UNDERUN: ale_dispatch_event(EV_TRANSMISSION_COMPLETE); break;
        default:
            con_print("UNKNOWN EVENT ID %.8lX\n", static_cast<unsigned long>(static_cast<unsigned>(record.id)));
            break;
    }
}

void engine_thread() {
    plat_thread_name("engine");
    ale_kill();
    PlatWake& wake = evt_engine_wake();
    AleModemEvent modem_event;
    // Descriptor wakes that found no input (a port in hang-up polls
    // readable for ever): the ports are then looked at every 10 ms for a
    // second instead of waited on.
    bool fd_wake = false;
    int empty_fd_wakes = 0;
    std::int64_t fds_off_until = 0;
    while (g_running.load()) {
        const PlatWakeToken token = wake.prepare();
        bool worked = false;
        if (ale_pop_modem_event(&modem_event)) {
            engine_dispatch_modem_event(modem_event);
            worked = true;
        }
        if (evt_run_one()) worked = true;
        const bool input = radio_poll_input();
        if (!g_running.load()) break;
        if (input || worked) {
            empty_fd_wakes = 0;
        } else if (fd_wake && ++empty_fd_wakes > 3) {
            empty_fd_wakes = 0;
            fds_off_until = plat_monotonic_ns() + 1000000000LL;
        }
        fd_wake = false;
        if (worked) {
            // While work is queued the loop keeps its pace: one modem event
            // and one API event per millisecond at most.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Nothing queued: sleep until a post, a word from the receiver,
        // radio input, or engine_stop.
        int fds[4];
        int n = radio_input_fds(fds, 4);
        std::int64_t deadline = -1;
        const std::int64_t now = plat_monotonic_ns();
        if (n < 0) {
            n = 0;
            deadline = now + 1000000;  // a port without a descriptor: look every 1 ms
        } else if (n > 0 && now < fds_off_until) {
            n = 0;
            deadline = now + 10000000;
        }
        const bool early = wake.wait(token, deadline, fds, n);
        fd_wake = n > 0 && early && wake.signals() == token;
    }
    evt_detach_consumer();
}

void engine_init_protocol_state() {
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
}

void engine_start() {
    station_wire();
    log_open_daily();
    engine_init_protocol_state();
    snd_open();
    timer_init();
    atu_queue_create();
    antsw_queue_create();
    radio_set_reply_handler(radio_dispatch_reply);
    radio_queue_create();
    db_set_scanning_off();
    rec_init();
    engine_apply_command_line();
    quelm_start_if_enabled();
    mail_start();
    immq_init();
    amd_init();
    timer_start_periodic(EV_LQA_AGE_TIMER, 60000);
    // Opening or closing a radio port changes what the engine waits on.
    plat_serial_set_state_hook([] { evt_engine_wake().signal(); });
    // Set before the thread starts, so that an engine_stop that comes
    // before the thread's first pass is not lost.
    g_running = 1;
    g_engine = std::thread(engine_thread);
    // Attached here, not by the thread itself, so that a command source
    // started right after this (standard input, a command file) already
    // finds the engine to wait for.
    evt_attach_consumer(g_engine.get_id());
}

void engine_stop() {
    g_running = 0;
    evt_engine_wake().signal();
    // Posters waiting for room or for their event are released now: the
    // engine takes nothing more.
    evt_detach_consumer();
    quelm_stop();
    mail_stop();
    // The sound card closes next: a modem transmission under way must not
    // hold the exit.
    bridge_shutdown();
}

void engine_join() {
    if (g_engine.joinable() && g_engine.get_id() != std::this_thread::get_id()) g_engine.join();
}

bool engine_running() { return g_running.load() != 0; }
