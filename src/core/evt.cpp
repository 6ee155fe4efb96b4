// The ApiQueue and the dispatcher that runs each request on the engine thread.
#include "core/evt.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "ale/ale_events.h"
#include "ale/ale_call.h"
#include "ale/ale_ctrl.h"
#include "ale/ale_tx.h"
#include "ale/data_msg.h"
#include "core/con.h"
#include "core/db.h"
#include "core/db_age.h"
#include "core/queue.h"
#include "core/timer.h"
#include "datalink/ftp.h"
#include "datalink/quelm/immq.h"
#include "platform/plat_wake.h"
#include "radio/radio.h"

namespace {

RingQueue* g_api_queue = nullptr;

// Flow between the command sources and the engine thread: a poster that
// finds the queue full, or waits for its event to be executed, sleeps on
// g_flow_cv; the engine thread wakes it after each take and each event run.
std::mutex g_flow_lock;
std::condition_variable g_flow_cv;
std::atomic<int> g_flow_waiters{0};
std::atomic<bool> g_consumer{false};
std::atomic<std::thread::id> g_consumer_id{};
// Events put into the ApiQueue (counted under its lock, so the count is
// each event's place in the order) and events the engine thread has run.
std::uint64_t g_put_count = 0;
std::atomic<std::uint64_t> g_done_count{0};

PlatWake& engine_wake() {
    static PlatWake* w = new PlatWake;  // lives as long as the process
    return *w;
}

// Puts ev; its place in the order, or 0 when the queue holds `limit`
// events or more (or is full).
std::uint64_t put_counted(ApiEvent* ev, int limit = kApiQueueSize) {
    RingQueue* q = g_api_queue;
    if (!q) return 0;
    CriticalLock lock(q->lock);
    if (q->count >= limit || !queue_put(q, ev)) return 0;
    return ++g_put_count;
}

void overflow(ApiEvent* ev) {
    evt_free(ev);
    con_print("ERROR API Queue Overflowed\n");
}

bool may_wait() {
    return g_consumer.load(std::memory_order_acquire) &&
           g_consumer_id.load(std::memory_order_acquire) != std::this_thread::get_id();
}

void wake_flow_waiters() {
    if (g_flow_waiters.load(std::memory_order_seq_cst) == 0) return;
    { std::lock_guard<std::mutex> hold(g_flow_lock); }
    g_flow_cv.notify_all();
}

// Posts, waiting for room while the engine thread runs; the event's place
// in the order, 0 when it was lost.
std::uint64_t post_waiting(ApiEvent* ev) {
    if (!ev) return 0;
    if (!may_wait()) {
        if (std::uint64_t seq = put_counted(ev)) return seq;
        overflow(ev);
        return 0;
    }
    // Command sources leave the last slots to the posters that never wait
    // (the tick's expiries, the sound threads, the engine itself), so that a
    // long burst of commands holding the queue full costs them nothing.
    if (std::uint64_t seq = put_counted(ev, kApiQueueCommandRoom)) return seq;
    std::unique_lock<std::mutex> hold(g_flow_lock);
    g_flow_waiters.fetch_add(1, std::memory_order_seq_cst);
    std::uint64_t seq = 0;
    while ((seq = put_counted(ev, kApiQueueCommandRoom)) == 0 && may_wait()) {
        // Bounded, so a detach that slips past the notify is still seen.
        g_flow_cv.wait_for(hold, std::chrono::milliseconds(100));
    }
    g_flow_waiters.fetch_sub(1, std::memory_order_seq_cst);
    hold.unlock();
    if (seq == 0 && (seq = put_counted(ev)) == 0) overflow(ev);
    return seq;
}

// The event's addresses as the list the call interface takes.
int param_list(const ApiEvent* ev, const char** list) {
    int n = ev->param_count < 0 ? 0 : ev->param_count > kApiParams ? kApiParams : ev->param_count;
    for (int i = 0; i < n; ++i) list[i] = ev->params[i];
    return n;
}

// The payload as a text: a NUL after its length.
const char* terminated_payload(ApiEvent* ev) {
    if (ev->payload_length < 0) ev->payload_length = 0;
    ev->payload()[ev->payload_length] = '\0';
    return ev->payload();
}

}  // namespace

ApiEvent* evt_alloc(std::size_t n) {
    auto* ev = static_cast<ApiEvent*>(std::malloc(sizeof(ApiEvent) + n + 1));
    if (!ev) return nullptr;
    std::memset(ev, 0, sizeof(ApiEvent));
    ev->payload()[n] = '\0';
    return ev;
}

void evt_free(ApiEvent* ev) { std::free(ev); }

void evt_queue_create() {
    if (!g_api_queue) g_api_queue = queue_create(kApiQueueSize);
    if (g_api_queue) g_api_queue->waker = &engine_wake();
}

RingQueue* evt_queue() { return g_api_queue; }

void evt_post(ApiEvent* ev) {
    if (!ev) return;
    if (!put_counted(ev)) overflow(ev);
}

void evt_post_wait(ApiEvent* ev) { post_waiting(ev); }

void evt_post_sync(ApiEvent* ev) {
    const std::uint64_t seq = post_waiting(ev);
    if (seq == 0 || !may_wait()) return;
    std::unique_lock<std::mutex> hold(g_flow_lock);
    g_flow_waiters.fetch_add(1, std::memory_order_seq_cst);
    while (g_done_count.load(std::memory_order_seq_cst) < seq && may_wait()) {
        g_flow_cv.wait_for(hold, std::chrono::milliseconds(100));
    }
    g_flow_waiters.fetch_sub(1, std::memory_order_seq_cst);
}

void evt_attach_consumer(std::thread::id consumer) {
    if (RingQueue* q = g_api_queue) {
        CriticalLock lock(q->lock);
        // Events already queued count as not yet run.
        g_done_count.store(g_put_count - static_cast<std::uint64_t>(q->count), std::memory_order_release);
    }
    g_consumer_id.store(consumer, std::memory_order_release);
    g_consumer.store(true, std::memory_order_release);
}

void evt_detach_consumer() {
    g_consumer.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> hold(g_flow_lock);
        g_consumer_id.store(std::thread::id{}, std::memory_order_release);
    }
    g_flow_cv.notify_all();
}

bool evt_run_one() {
    auto* ev = static_cast<ApiEvent*>(queue_get(g_api_queue));
    if (!ev) return false;
    wake_flow_waiters();  // room for one more
    evt_dispatch(ev);
    g_done_count.fetch_add(1, std::memory_order_seq_cst);
    wake_flow_waiters();
    return true;
}

PlatWake& evt_engine_wake() { return engine_wake(); }

void evt_dispatch(ApiEvent* ev) {
    if (!ev) return;
    switch (ev->type) {
        case API_NOP:
            break;
        case API_TIMER:
            evt_dispatch_timer(ev->id);
            break;
        case API_START_SCAN:
            timer_start(EV_START_SCAN, 100);
            break;
        case API_STOP_SCAN:
            timer_start(EV_STOP_SCAN, 100);
            break;
        case API_CHANNEL:
            if (ev->sub_operation == API_SUB_ADD && ev->payload_length >= static_cast<int>(sizeof(ChannelRecord))) {
                ChannelRecord record;
                std::memcpy(&record, ev->payload(), sizeof record);
                // Radios that keep channel memories get the new channel.
                if (const ChannelRecord* added = db_add_channel(&record)) radio_program_channel(*added);
            } else if (ev->sub_operation == API_SUB_DELETE) {
                db_delete_channel(ev->id);
            }
            break;
        case API_OWN_ADDRESS:
            if (ev->sub_operation == API_SUB_ADD && ev->payload_length >= static_cast<int>(sizeof(OwnAddressRecord))) {
                OwnAddressRecord record;
                std::memcpy(&record, ev->payload(), sizeof record);
                db_add_own(&record);
            } else if (ev->sub_operation == API_SUB_DELETE) {
                db_delete_own(ev->id);
            }
            break;
        case API_OTHER_ADDRESS:
            if (ev->sub_operation == API_SUB_ADD && ev->payload_length >= static_cast<int>(sizeof(OtherAddressRecord))) {
                db_add_other(reinterpret_cast<const OtherAddressRecord*>(ev->payload()));
            } else if (ev->sub_operation == API_SUB_DELETE) {
                db_delete_other(ev->id);
            }
            break;
        case API_NET:
            if (ev->sub_operation == API_SUB_ADD && ev->payload_length >= static_cast<int>(sizeof(NetRecord))) {
                NetRecord record;
                std::memcpy(&record, ev->payload(), sizeof record);
                db_put_net(&record);
            } else if (ev->sub_operation == API_SUB_DELETE && ev->payload_length >= 1) {
                db_delete_net(static_cast<unsigned char>(ev->payload()[0]));
            }
            break;
        case API_CALL:
        case API_CLEAR: {
            const char* list[kApiParams];
            int n = param_list(ev, list);
            if (ev->type == API_CALL) ale_call_new(list, n, "");
            else ale_clear_link(list, n, "");
            break;
        }
        case API_GLOBAL_ALLCALL:
            ale_start_global_allcall(ev->id, terminated_payload(ev));
            break;
        case API_SELECTIVE_ALLCALL:
            ale_start_selective_allcall(ev->id, ev->params[0], terminated_payload(ev));
            break;
        case API_GLOBAL_ANYCALL:
            ale_start_global_anycall(ev->id, "");
            break;
        case API_SELECTIVE_ANYCALL:
            ale_start_selective_anycall(ev->id, ev->params[0], "");
            break;
        case API_AMD: {
            const char* list[kApiParams];
            int n = param_list(ev, list);
            ale_call(list, n, terminated_payload(ev));
            break;
        }
        case API_TOGGLE_SCAN:
            ale_toggle_scanning();
            break;
        case API_VOICE_DETECTED:
            ale_dispatch_event(EV_VOICE_DETECTED);
            break;
        // DTM and DBM texts, the immediate-mode queue and the file transfer
        // are routed here by the areas that execute them.
        case API_FILE_TRANSFER:
            ftp_send_file(ev);
            break;
        case API_IMMEDIATE_MESSAGE:
            immq_execute(ev);
            break;
        case API_LINK_UP:
            immq_event(0);
            break;
        case API_LINK_DOWN:
            immq_event(1);
            break;
        case API_LINK_FAILED:
            immq_event(2);
            break;
        case API_DTM:
        case API_DBM: {
            const bool dtm = ev->type == API_DTM;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(ev->payload());
            if (ev->sub_operation == 0) {
                if (dtm) dtm_queue_text(ev->payload(), ev->payload_length);
                else dbm_queue_text(ev->payload(), ev->payload_length);
            } else if (ev->sub_operation == 1) {
                if (dtm) dtm_queue_binary(bytes, ev->payload_length);
                else dbm_queue_binary(bytes, ev->payload_length);
            }
            break;
        }
        case 18:
        case 19:
            break;
        default:
            con_print("Unknown API event %d\n", ev->type);
            break;
    }
    evt_free(ev);
}

void evt_dispatch_timer(int id) {
    switch (id) {
        case 1:
            break;
        case EV_INITIATE_FRAME: case EV_INITIATE_DATA_FRAME: case EV_INITIATE_CLEAR:
        case EV_INITIATE_THIS_WAS_SOUND: case EV_INITIATE_THIS_IS_SOUND:
        case EV_INITIATE_INDIVIDUAL_CALL: case EV_INITIATE_NET_CALL: case EV_INITIATE_GROUP_CALL:
        case EV_INITIATE_ALLCALL: case EV_INITIATE_ANYCALL: case EV_INITIATE_INLINKCALL:
        case EV_INITIATE_POLL: case EV_STOP_SCAN: case EV_START_SCAN:
        case EV_SCAN_TIMER: case EV_DWELL_TIMER: case EV_SM_POLL_TIMER: case EV_TWRT_TIMER:
        case EV_TWR_TIMER: case EV_TWT_TIMER: case EV_SWT_TIMER: case EV_TWAN_TIMER:
        case EV_TWRN_TIMER: case EV_TWA_TIMER: case EV_KEYDOWN_TIMER: case EV_KEYUP_TIMER:
        case EV_TWACK_TIMER: case EV_TWACK_RESP_TIMER: case EV_RADIO_SCAN_COMMAND_SENT:
        case EV_INACTIVITY_TIMEOUT:
            ale_dispatch_event(id);
            break;
        case EV_VOICE_ID_TIMER:
            ale_voice_id_due();
            break;
        case EV_RADIO_TX_POLL_TIMER:
            radio_tx_poll();
            break;
        case EV_LQA_AGE_TIMER:
            db_age_minute();
            ale_sound_due_channel(db_sounding_tick());
            break;
        case EV_RADIO_TIMEOUT: case EV_RADIO_CONFIG_TIMER: case EV_SKANTI_TIMER:
        case EV_SKANTI_TX_POLL_TIMER:
            radio_on_timer(id);
            break;
        case EV_ATU_TIMEOUT: case EV_ATU_CONFIG_TIMER:
            atu_on_timer(id);
            break;
        case EV_ANT_TIMEOUT: case 1045:
            antsw_on_timer(id);
            break;
        default:
            con_print("UNKNOWN TIMER EVENT ID %d\n", id);
            break;
    }
}

void evt_purge_timer(int id) {
    RingQueue* q = g_api_queue;
    if (!q) return;
    // Held for the whole walk, so the engine thread cannot take and free
    // an event in between.
    CriticalLock lock(q->lock);
    int count = queue_count(q);
    for (int i = 0; i < count; ++i) {
        auto* ev = static_cast<ApiEvent*>(queue_peek_at(q, i));
        if (ev && ev->type == API_TIMER && ev->id == id) ev->type = API_NOP;
    }
}

namespace {

void post_simple(int type) {
    ApiEvent* ev = evt_alloc(0);
    if (!ev) return;
    ev->type = type;
    evt_post(ev);
}

}  // namespace

void evt_post_link_up() { post_simple(API_LINK_UP); }
void evt_post_link_down() { post_simple(API_LINK_DOWN); }
void evt_post_link_failed() { post_simple(API_LINK_FAILED); }
