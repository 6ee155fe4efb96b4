// Immediate-mode send queue: a pool of 100 records, a RingQueue of them in
// arrival order (its head is being called or sent) and a four-state step.
#include "datalink/quelm/immq.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "ale/link/ale_call.h"
#include "ale/send/ale_tx.h"
#include "core/evt.h"
#include "core/queue.h"
#include "datalink/bridge.h"
#include "platform/plat_sync.h"

namespace {

// Steps run on the engine thread, confirmations and failures on the data
// link's indication thread: one lock for all of them.
struct Immq {
    CriticalSection lock;
    std::array<ImmqRecord, kImmqRecords> pool;
    RingQueue* queue = nullptr;
    ImmqState state = IMMQ_IDLE;
    ImmqCallback callback = nullptr;
    ImmqActions actions = immq_default_actions();
    // The head went to the data link and has not been confirmed or failed
    // yet: its verdict may come after the link went down.
    bool head_handed_over = false;
};
Immq& q() {
    static Immq* s = new Immq;  // lives until the process ends
    return *s;
}

ImmqRecord* head() { return static_cast<ImmqRecord*>(queue_peek(q().queue)); }

void notify(int event, const ImmqRecord* r) {
    if (q().callback != nullptr) q().callback(event, r->user_message_id);
}

void send(const ImmqRecord* r) {
    q().head_handed_over = true;
    q().actions.send_message(r->data.data(), r->length, 0, r->user_message_id, 0);
}

void call_next() {
    if (ImmqRecord* h = head()) {
        q().actions.set_tis_termination();
        q().actions.call_individual(h->address, "");
        q().state = IMMQ_CALLING;
    } else {
        q().state = IMMQ_IDLE;
    }
}

// Takes the head (for address A) out and drops every queued record for A;
// the others keep their order. The head is freed by the caller.
ImmqRecord* fail_all() {
    q().head_handed_over = false;
    ImmqRecord* failed = static_cast<ImmqRecord*>(queue_get(q().queue));
    notify(IMMQ_EV_FAILED, failed);
    const int n = queue_count(q().queue);
    for (int i = 0; i < n; ++i) {
        auto* r = static_cast<ImmqRecord*>(queue_get(q().queue));
        if (std::strcmp(r->address, failed->address) == 0) {
            notify(IMMQ_EV_FAILED, r);
            immq_free(r);
        } else {
            queue_put(q().queue, r);
        }
    }
    return failed;
}

void fail_head() {
    if (head() == nullptr) return;
    ImmqRecord* failed = fail_all();
    q().actions.clear_one(failed->address, "");
    immq_free(failed);
    q().state = IMMQ_CLEARING;
}

void confirmed() {
    q().head_handed_over = false;
    ImmqRecord* done = static_cast<ImmqRecord*>(queue_get(q().queue));
    if (done == nullptr) return;
    ImmqRecord* next = head();
    if (next == nullptr || std::strcmp(next->address, done->address) != 0) {
        q().actions.clear_one(done->address, "");
        q().state = IMMQ_CLEARING;
    } else {
        send(next);
    }
    immq_free(done);
}

// The data link's verdict on the head after the link it went over is gone
// (the link's teardown reports every message it held): the head ends as
// the verdict says, and the next address is called.
void late_verdict(int event) {
    if (event == IMMQ_EV_FAILED) {
        immq_free(fail_all());
    } else {
        q().head_handed_over = false;
        immq_free(static_cast<ImmqRecord*>(queue_get(q().queue)));
    }
    call_next();
}

void step(int event) {
    switch (q().state) {
        case IMMQ_IDLE:
            if (event == IMMQ_EV_LINKED) q().state = IMMQ_SENDING;
            if (event == IMMQ_EV_FIRST_QUEUED) call_next();
            if ((event == IMMQ_EV_FAILED || event == IMMQ_EV_CONFIRMED) && q().head_handed_over && head() != nullptr)
                late_verdict(event);
            break;
        case IMMQ_CALLING:
            if (event == IMMQ_EV_LINKED) {
                if (ImmqRecord* h = head()) {
                    send(h);
                    q().state = IMMQ_SENDING;
                }
            }
            if (event == IMMQ_EV_LINK_DOWN) q().state = IMMQ_IDLE;
            if (event == IMMQ_EV_LINK_FAILED) fail_head();
            break;
        case IMMQ_SENDING:
            if (event == IMMQ_EV_LINK_DOWN) q().state = IMMQ_IDLE;
            if (event == IMMQ_EV_CONFIRMED) confirmed();
            if (event == IMMQ_EV_FAILED) fail_head();
            break;
        case IMMQ_CLEARING:
            if (event == IMMQ_EV_LINK_DOWN) call_next();
            break;
    }
}

int default_send_message(const std::uint8_t* data, int length, int priority, int id, int broadcast) {
    return bridge_send_message(data, length, priority, id, broadcast);
}

}  // namespace

ImmqActions immq_default_actions() {
    return ImmqActions{ale_set_tis_termination, ale_call_individual, ale_clear_one, default_send_message};
}

void immq_set_actions(const ImmqActions& actions) {
    CriticalLock hold(q().lock);
    q().actions = actions;
}

void immq_init() {
    CriticalLock hold(q().lock);
    for (ImmqRecord& r : q().pool) immq_free(&r);
    q().callback = nullptr;
    queue_free(q().queue);
    q().queue = queue_create(kImmqRecords);
    q().state = IMMQ_IDLE;
    q().head_handed_over = false;
}

ImmqRecord* immq_alloc() {
    CriticalLock hold(q().lock);
    for (ImmqRecord& r : q().pool) {
        if (!r.in_use) {
            r.in_use = true;
            return &r;
        }
    }
    return nullptr;
}

void immq_free(ImmqRecord* r) {
    if (r == nullptr) return;
    CriticalLock hold(q().lock);
    r->in_use = false;
    r->length = 0;
    std::vector<std::uint8_t>().swap(r->data);
}

void immq_execute(const ApiEvent* ev) {
    if (ev == nullptr) return;
    CriticalLock hold(q().lock);
    ImmqRecord* r = immq_alloc();
    if (r == nullptr) return;
    std::memset(r->address, 0, sizeof r->address);
    std::memcpy(r->address, ev->params[0], strnlen(ev->params[0], sizeof r->address - 1));
    r->user_message_id = ev->id;
    const int length = std::max(ev->payload_length, 0);
    try {
        r->data.assign(ev->payload(), ev->payload() + length);
    } catch (const std::bad_alloc&) {
        immq_free(r);
        return;
    }
    r->length = length;
    if (queue_put(q().queue, r) == nullptr) {
        immq_free(r);
        return;
    }
    if (queue_count(q().queue) == 1) step(IMMQ_EV_FIRST_QUEUED);
}

void immq_event(int code) {
    CriticalLock hold(q().lock);
    step(code);
}

void immq_set_callback(ImmqCallback callback) {
    CriticalLock hold(q().lock);
    q().callback = callback;
}

ImmqState immq_state() {
    CriticalLock hold(q().lock);
    return q().state;
}

int immq_count() {
    CriticalLock hold(q().lock);
    return queue_count(q().queue);
}
