#include "datalink/bridge.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ale/coding/ale_timers.h"
#include "ale/link/ale_call.h"
#include "audio/m110/m110_modem.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/timer.h"
#include "datalink/bridge_link.h"
#include "datalink/pid.h"
#include "platform/plat_time.h"
#include "platform/plat_wake.h"

namespace {

// The immediate-mode queue's events (4 a message confirmed, 5 failed),
// installed at start-up by the station's wiring.
std::atomic<void (*)(int)> g_queue_event{nullptr};

void queue_event(int code) {
    if (void (*hook)(int) = g_queue_event.load()) hook(code);
}

// One modem transmission: its own copy of the bytes and the transmit mode
// that was selected when it was queued ("" keeps the modem's mode).
struct TxJob {
    std::vector<std::uint8_t> bytes;
    std::string mode;
};

// The transmit worker's queue, under its mutex. Shared with the worker, so
// that a worker left inside a transmission at the station's exit never
// reaches a bridge that is gone.
struct TxQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<TxJob> jobs;
    bool busy = false;  // the worker is inside m110_transmit
};

struct Bridge {
    std::shared_ptr<TxQueue> tx = std::make_shared<TxQueue>();
    std::mutex& tx_mutex = tx->mutex;
    std::condition_variable& tx_cv = tx->cv;
    std::deque<TxJob>& jobs = tx->jobs;
    bool& tx_busy = tx->busy;
    // Stop flag of the running worker; a worker started after a stop gets a
    // fresh one, so a late send never meets a worker that is leaving.
    std::shared_ptr<bool> tx_stop = std::make_shared<bool>(false);
    std::string next_mode;  // mode of the transmissions queued from now on
    std::thread tx_thread;
    // The station is shutting down: the stop that follows leaves a
    // transmission under way to itself instead of waiting for its end.
    std::atomic<bool> exiting{false};

    // The indication thread.
    std::mutex life_mutex;  // starting and ending the threads
    std::mutex ind_mutex;
    std::condition_variable ind_cv;
    std::atomic<bool> ind_run{false};
    std::atomic<int> ind_starts{0};
    std::thread ind_thread;

    // The transfer report the serial-tone message window arms.
    std::mutex report_mutex;
    bool transfer_pending = false;
    std::string clear_address;

    // The modem status texts, under status_mutex.
    std::mutex status_mutex;
    std::string rx_text;
    std::string tx_text;

    Bridge() {
        // The modem and the link outlive the threads that use them.
        m110_modem();
        bridge_link();
    }
    ~Bridge() { stop(); }

    void stop();
    // Waits for a transmission under way to end, dropping its blocks (no
    // sound card takes them).
    void drain_transmission();
};

Bridge& bridge() {
    static Bridge b;
    return b;
}

// Set while this thread resets the modem receiver or the link's parser:
// each reset raises the other (the receiver's reset reports sync lost, the
// parser's reset resets the receiver), and one round is enough.
thread_local bool tl_resetting = false;

void tx_worker(std::shared_ptr<TxQueue> q, std::shared_ptr<bool> stop) {
    plat_thread_name("modem tx");
    std::unique_lock<std::mutex> lock(q->mutex);
    for (;;) {
        q->cv.wait(lock, [&] { return *stop || !q->jobs.empty(); });
        if (*stop) break;
        TxJob job = std::move(q->jobs.front());
        q->jobs.pop_front();
        q->busy = true;
        lock.unlock();
        // No other transmission runs here, so the mode change is not refused.
        if (!job.mode.empty()) m110_set_mode_by_name(job.mode.c_str());
        m110_transmit(job.bytes.data(), static_cast<std::int32_t>(job.bytes.size()));
        lock.lock();
        q->busy = false;
        q->cv.notify_all();
    }
}

void indication_thread() {
    plat_thread_name("modem events");
    Bridge& b = bridge();
    while (b.ind_run.load()) {
        {
            std::unique_lock<std::mutex> lock(b.ind_mutex);
            b.ind_cv.wait_for(lock, std::chrono::milliseconds(1000), [&] { return !b.ind_run.load(); });
        }
        if (!b.ind_run.load()) break;
        bridge_indication_pass();
    }
}

void Bridge::stop() {
    std::lock_guard<std::mutex> life(life_mutex);
    {
        std::lock_guard<std::mutex> lock(ind_mutex);
        ind_run.store(false);
    }
    ind_cv.notify_all();
    if (ind_thread.joinable()) ind_thread.join();
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(tx_mutex);
        *tx_stop = true;
        tx_stop = std::make_shared<bool>(false);
        jobs.clear();
        worker = std::move(tx_thread);
    }
    tx_cv.notify_all();
    if (exiting.load()) {
        // The modem makes a transmission's blocks at four times the speed
        // of the air, and a series may take minutes on the air: waiting for
        // its end would hold the exit for as long as a quarter of that. It
        // runs out on its own, reporting to no one (the process ends
        // first); the worker's queue is its own.
        m110_set_event_callback(nullptr);
        m110_set_byte_callback(nullptr);
        if (worker.joinable()) worker.detach();
        return;
    }
    drain_transmission();
    if (worker.joinable()) worker.join();
}

void Bridge::drain_transmission() {
    // A transmission under way ends only once its blocks have been taken,
    // and the sound card no longer takes them: they are dropped here.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(tx_mutex);
            if (!tx_busy) break;
        }
        while (M110TxBlock* block = m110_pop_tx_block()) m110_free_tx_block(block);
        plat_sleep_ms(1);
    }
}

// The armed transfer report, once.
void report_transfer() {
    Bridge& b = bridge();
    std::string address;
    {
        std::lock_guard<std::mutex> lock(b.report_mutex);
        if (!b.transfer_pending) return;
        b.transfer_pending = false;
        address = b.clear_address;
    }
    ale_transfer_done(address.c_str());
}

void show_modem_status() {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.status_mutex);
    con_set_modem_status(b.rx_text.c_str(), b.tx_text.c_str());
}

void set_rx_text(std::string text) {
    {
        std::lock_guard<std::mutex> lock(bridge().status_mutex);
        bridge().rx_text = std::move(text);
    }
    show_modem_status();
}

void set_tx_text(std::string text) {
    {
        std::lock_guard<std::mutex> lock(bridge().status_mutex);
        bridge().tx_text = std::move(text);
    }
    show_modem_status();
}

}  // namespace

void bridge_set_queue_event_hook(void (*hook)(int code)) { g_queue_event.store(hook); }

Fs1052Link& bridge_link() {
    static Fs1052Link link;
    return link;
}

void bridge_setup() {
    // A transmission left to itself at a shutdown (the engine started again
    // in this process) ends before the modem is set up anew, or its blocks
    // would go on the air ahead of the next.
    bridge().exiting.store(false);
    bridge().drain_transmission();
    m110_set_block_size(4000);
    m110_set_byte_callback(bridge_modem_byte);
    m110_set_event_callback(bridge_modem_event);
    m110_set_tx_mode(M110_MODE_600S);
    {
        std::lock_guard<std::mutex> lock(bridge().tx_mutex);
        bridge().next_mode.clear();
    }
    bridge_set_transfer_pending(false);
    bridge_enable_modem_tx();
    bridge_enable_modem_rx();

    Fs1052Link& link = bridge_link();
    link.fs1052_set_parser_reset_callback(bridge_parser_reset);
    link.fs1052_set_log_callback(bridge_log_text);
    link.fs1052_set_send_callback(bridge_start_tx_thread);
    link.fs1052_set_rate_callback(bridge_set_modem_rate);
    link.fs1052_set_debug(true);
    link.fs1052_set_tick_hooks(timer_tick_count, timer_tick_hook_due);

    Bridge& b = bridge();
    {
        std::lock_guard<std::mutex> life(b.life_mutex);
        if (!b.ind_thread.joinable()) {
            b.ind_run.store(true);
            try {
                b.ind_thread = std::thread(indication_thread);
                b.ind_starts.fetch_add(1);
            } catch (const std::system_error&) {
                b.ind_run.store(false);
                con_print("[%s][FS-1052 Indication thread failed to start]\r\n", con_time_text().c_str());
            }
        }
    }
    // The stored trace setting replaces the one switched on above.
    bridge_load_parameters();
}

void bridge_shutdown() { bridge().exiting.store(true); }

void bridge_stop() {
    bridge().stop();
    // Nothing more can be sent: each message still queued is reported
    // failed, and every indication the thread had not taken yet (those
    // failures among them) is reported now rather than never.
    bridge_link().fs1052_fail_queued();
    while (bridge_indication_pass()) {}
}

void bridge_tick() { bridge_link().fs1052_tick(); }

void bridge_link_up() { bridge_link().fs1052_enable(); }
void bridge_link_down() { bridge_link().fs1052_disable(); }
void bridge_abort_link() { bridge_link().fs1052_abort(); }
void bridge_kill_link() { bridge_link().fs1052_disable(); }
void bridge_call_failed() { bridge_link().fs1052_call_failed(); }

void bridge_set_local_address(const char* text) {
    const int n = text != nullptr ? static_cast<int>(std::char_traits<char>::length(text)) : 0;
    bridge_link().fs1052_set_local_address(text, n);
}

void bridge_set_remote_address(const char* text) {
    const int n = text != nullptr ? static_cast<int>(std::char_traits<char>::length(text)) : 0;
    bridge_link().fs1052_set_remote_address(text, n);
}

int bridge_send_message(const std::uint8_t* data, int length, int priority, int user_message_id, int broadcast) {
    return bridge_link().fs1052_queue_message(data, length, priority, user_message_id, broadcast == 1);
}

void bridge_set_parameters(std::int32_t immediate_mode, std::int32_t negotiation_mode, std::int32_t arq_mode,
                           std::int32_t start_mode, std::int32_t bytes_per_frame, std::int32_t retries,
                           std::int32_t trace, std::int32_t broadcast_rate, std::int32_t broadcast_transmissions,
                           std::int32_t min_arq_rate) {
    Fs1052LinkSettings p{};
    p.immediate_mode = immediate_mode;
    p.negotiation_mode = negotiation_mode;
    p.arq_mode = arq_mode;
    p.start_mode = start_mode;
    p.bytes_per_frame = bytes_per_frame;
    p.retries = retries;
    p.trace = trace;
    p.broadcast_rate = broadcast_rate;
    p.broadcast_transmissions = broadcast_transmissions;
    p.min_arq_rate = min_arq_rate;
    bridge_link().fs1052_set_parameters(p);
}

void bridge_set_transfer_pending(bool on) {
    std::lock_guard<std::mutex> lock(bridge().report_mutex);
    bridge().transfer_pending = on;
}

void bridge_set_clear_address(const char* address) {
    std::lock_guard<std::mutex> lock(bridge().report_mutex);
    bridge().clear_address = address != nullptr ? address : "";
}

bool bridge_transfer_pending() {
    std::lock_guard<std::mutex> lock(bridge().report_mutex);
    return bridge().transfer_pending;
}

void bridge_set_modem_mode(const char* name) { bridge_set_modem_rate(name); }

void bridge_enable_modem_tx() { m110_set_tx_enable(true); }
void bridge_enable_modem_rx() { m110_set_rx_enable(true); }

void bridge_start_tx_thread(const std::uint8_t* bytes, int count) {
    if (bytes == nullptr || count <= 0) return;
    Bridge& b = bridge();
    // Called under the data link's lock: only the queue's lock is taken.
    std::lock_guard<std::mutex> lock(b.tx_mutex);
    if (!b.tx_thread.joinable()) {
        try {
            b.tx_thread = std::thread(tx_worker, b.tx, b.tx_stop);
        } catch (const std::system_error&) {
            // Dropped: the link's timers recover it like a lost frame.
            return;
        }
    }
    b.jobs.push_back(TxJob{std::vector<std::uint8_t>(bytes, bytes + count), b.next_mode});
    b.tx_cv.notify_all();
}

void bridge_parser_reset() {
    if (tl_resetting) return;
    tl_resetting = true;
    m110_rx_reset();
    tl_resetting = false;
}

void bridge_set_modem_rate(const char* name) {
    if (name == nullptr) return;
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.tx_mutex);
    b.next_mode = name;
    // With nothing on the way the mode is set now, so the status shows it;
    // otherwise the worker sets it before the transmission it belongs to.
    if (!b.tx_busy && b.jobs.empty()) m110_set_mode_by_name(name);
}

void bridge_log_text(const char* text) { con_print("%s", text != nullptr ? text : ""); }

void bridge_modem_byte(std::uint8_t byte) { bridge_link().fs1052_parse_byte(byte); }

void bridge_modem_event(std::int32_t code, const void* arg) {
    switch (code) {
        case MODEM_EV_SYNC:
            set_rx_text(std::string("RX ") + m110_rx_mode_name());
            ale_start_twa();
            break;
        case MODEM_EV_SYNC_LOST:
            set_rx_text("");
            con_set_freq_offset(0.0f);
            // A parser left inside a frame by a corrupted header would read
            // the next transmission as data.
            if (!tl_resetting) {
                tl_resetting = true;
                bridge_link().fs1052_parser_reset();
                tl_resetting = false;
            }
            break;
        case MODEM_EV_TX_START: set_tx_text(std::string("TX ") + m110_tx_mode_name()); break;
        case MODEM_EV_TX_DONE: set_tx_text(""); break;
        case MODEM_EV_FREQ_OFFSET:
            if (arg != nullptr) con_set_freq_offset(*static_cast<const float*>(arg));
            break;
        case MODEM_EV_ERROR_TEXT:
            if (arg != nullptr) con_print("%s", static_cast<const char*>(arg));
            break;
        default: break;
    }
}

void bridge_tx_finished() { bridge_link().fs1052_tx_finished(); }

void bridge_restart_twt_timer() { timer_start(EV_TWT_TIMER, ale_twt_period()); }

bool bridge_indication_pass() {
    Fs1052Indication* ind = bridge_link().fs1052_pop_indication();
    if (ind == nullptr) return false;
    const std::string now = con_time_text();
    const char* when = now.c_str();
    char remote[sizeof ind->remote + 1] = {};
    std::copy(std::begin(ind->remote), std::end(ind->remote), remote);
    switch (ind->type) {
        case FS_IND_CONNECT_CONFIRM: con_print("[%s][FS-1052 Connect Confirm %s]\r\n", when, remote); break;
        case FS_IND_CONNECT_INDICATION: con_print("[%s][FS-1052 Connect Indication %s]\r\n", when, remote); break;
        case FS_IND_DISCONNECT_INDICATION: con_print("[%s][FS-1052 Disconnect Indication %s]\r\n", when, remote); break;
        case FS_IND_DISCONNECT_CONFIRM: con_print("[%s][FS-1052 Disconnect Confirm %s]\r\n", when, remote); break;
        case FS_IND_MESSAGE_RECEIVED: {
            const int n = std::clamp(ind->data_length, 0, static_cast<int>(ind->data.size()));
            // A file-transfer reply goes back the way the block came.
            ale_set_bearer_modem();
            pid_dispatch_received(ind->data.data(), n);
            bridge_restart_twt_timer();
            break;
        }
        case FS_IND_MESSAGE_CONFIRM:
            con_print("[%s][FS-1052 Message Confirm ID %d %s]\r\n", when, ind->user_message_id, remote);
            queue_event(4);  // the immediate-mode queue may go on
            report_transfer();
            break;
        case FS_IND_MESSAGE_FAILED:
            con_print("[%s][FS-1052 Message ID %d failed %s]\r\n", when, ind->user_message_id, remote);
            queue_event(5);
            report_transfer();
            break;
        default: break;
    }
    Fs1052Link::fs1052_free_indication(ind);
    return true;
}

int bridge_tx_pending() {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.tx_mutex);
    return static_cast<int>(b.jobs.size()) + (b.tx_busy ? 1 : 0);
}

int bridge_next_tx_mode() {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.tx_mutex);
    for (const ModemModeInfo& m : kM110Modes)
        if (!b.next_mode.empty() && b.next_mode == m.name) return static_cast<int>(&m - kM110Modes.data());
    return m110_tx_mode();
}

bool bridge_indication_running() { return bridge().ind_run.load(); }
int bridge_indication_starts() { return bridge().ind_starts.load(); }
