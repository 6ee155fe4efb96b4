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

#include "core/con.h"
#include "core/queue.h"
#include "platform/plat_wake.h"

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

// The engine's handler, installed by the station's wiring.
std::atomic<void (*)(ApiEvent*)> g_dispatcher{nullptr};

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
    if (void (*dispatch)(ApiEvent*) = g_dispatcher.load()) dispatch(ev);
    else evt_free(ev);
    g_done_count.fetch_add(1, std::memory_order_seq_cst);
    wake_flow_waiters();
    return true;
}

PlatWake& evt_engine_wake() { return engine_wake(); }

void evt_set_dispatcher(void (*dispatch)(ApiEvent*)) { g_dispatcher.store(dispatch); }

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
