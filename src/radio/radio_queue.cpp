// The paced send queues of the CAT, tuner and antenna-switch ports, the
// radio timer routing and the input poll.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/timer.h"
#include "platform/plat_serial.h"
#include "platform/plat_sync.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_models.h"
#include "radio/radio_ops.h"

namespace {

// One output queue: kPacedSlots slots of slot_size bytes (a length byte and
// the command), used as a ring. The oldest command is the one in flight:
// written to the port and kept at the head until a reply or its pacing
// timer releases it. Commands are copied in, and a slot is taken only from
// the free ones, so no slot is reused while its command waits.
//
// Every operation runs under the queue's own lock. Order of taking: this
// lock, then the timer-table lock, then the console lock.
// Commands written to the CAT port so far, and when the last one was.
std::atomic<long> g_cat_writes{0};
std::atomic<long long> g_cat_write_ms{0};

class PacedSendQueue {
public:
    PacedSendQueue(const char* name, int slot_size, int timer_id, RadioPortId port)
        : name_(name),
          slot_size_(slot_size),
          timer_id_(timer_id),
          port_(port),
          block_(static_cast<std::size_t>(kPacedSlots) * slot_size) {}

    void send(const void* data, int len) {
        CriticalLock lock(lock_);
        if (!fits(len)) return;
        if (count_ == kPacedSlots) {
            con_print("ERROR %s Queue Overflowed\n", name_);
            return;
        }
        std::uint8_t* slot = slot_at(count_);
        slot[0] = static_cast<std::uint8_t>(len);
        if (len > 0) std::memcpy(slot + 1, data, static_cast<std::size_t>(len));
        ++count_;
        if (count_ == 1) write_head();
    }

    void send_now(const void* data, int len) {
        CriticalLock lock(lock_);
        if (!fits(len)) return;
        write_bytes(static_cast<const std::uint8_t*>(data), len);
    }

    // Reply: release the command in flight and write the next. A reply
    // while nothing is in flight releases nothing.
    // rejected: the radio refused the command in flight; its bytes are
    // copied to *refused. With nothing in flight the answer is late: it
    // belongs to the oldest command that left unanswered on its pacing
    // timer within kLateAnswerMs, which *refused gets (else it stays
    // empty), and which no later answer is taken for.
    void release_on_reply(std::vector<std::uint8_t>* refused = nullptr) {
        CriticalLock lock(lock_);
        if (count_ == 0) {
            const long long now = plat_monotonic_ms();
            while (!orphans_.empty() && now - orphans_.front().ms > kLateAnswerMs) orphans_.pop_front();
            if (!orphans_.empty()) {
                if (refused) *refused = std::move(orphans_.front().bytes);
                orphans_.pop_front();
            }
            return;
        }
        if (refused) {
            const std::uint8_t* slot = slot_at(0);
            refused->assign(slot + 1, slot + 1 + slot[0]);
        }
        timer_cancel(timer_id_);
        orphans_.clear();
        drop_head_and_send_next();
    }

    // Pacing expiry. An expiry that comes after its command was released
    // by a reply releases nothing: cancelling drops queued expiries, and a
    // stale one that slipped past finds the pacing timer of the current
    // head still running (an expired one-shot has freed its slot).
    // True when it emptied the queue.
    bool release_on_timeout() {
        CriticalLock lock(lock_);
        if (count_ == 0 || timer_running(timer_id_)) return false;
        keep_unanswered_head();
        drop_head_and_send_next();
        return count_ == 0;
    }

    // A sender waiting for room paces the queue itself, one call per 10 ms
    // of its waiting: the command in flight leaves after five calls (its
    // 50 ms), and its timer is held off meanwhile, so that no expiry piles
    // up in the event queue while no engine thread takes them (start-up).
    // True when it emptied the queue.
    bool release_if_due() {
        CriticalLock lock(lock_);
        if (count_ == 0) return false;
        if (++waited_steps_ * kTickMs < kPacingMs) {
            timer_extend(timer_id_, kPacingMs);
            return false;
        }
        timer_cancel(timer_id_);
        keep_unanswered_head();
        drop_head_and_send_next();
        return count_ == 0;
    }

    int count() {
        CriticalLock lock(lock_);
        return count_;
    }

    void clear() {
        CriticalLock lock(lock_);
        timer_cancel(timer_id_);
        head_ = 0;
        count_ = 0;
        orphans_.clear();
    }

private:
    // A refusal can come after its command left on the pacing timer (a
    // slow radio, or replies read late at start-up, when the engine thread
    // takes the expiries that piled up before the input): that command is
    // kept, so that a refusal coming with nothing in flight names it. The
    // answers come in the order of their commands: the first such refusal
    // at start-up names the first command that went unanswered.
    static constexpr long long kLateAnswerMs = 5000;
    static constexpr std::size_t kOrphansKept = 32;
    struct Orphan {
        std::vector<std::uint8_t> bytes;
        long long ms;  // when it left
    };

    void keep_unanswered_head() {
        const std::uint8_t* slot = slot_at(0);
        if (orphans_.size() >= kOrphansKept) orphans_.pop_front();
        orphans_.push_back({std::vector<std::uint8_t>(slot + 1, slot + 1 + slot[0]), plat_monotonic_ms()});
    }

    bool fits(int len) {
        if (len >= 0 && len < slot_size_) return true;
        con_print("ERROR %s command of %d bytes not sent (at most %d)\n", name_, len, slot_size_ - 1);
        return false;
    }

    std::uint8_t* slot_at(int k) {
        int index = (head_ + k) % kPacedSlots;
        return block_.data() + static_cast<std::size_t>(index) * slot_size_;
    }

    void drop_head_and_send_next() {
        head_ = (head_ + 1) % kPacedSlots;
        --count_;
        if (count_ > 0) write_head();
    }

    void write_head() {
        const std::uint8_t* slot = slot_at(0);
        write_bytes(slot + 1, slot[0]);
        waited_steps_ = 0;
        timer_start(timer_id_, kPacingMs);
    }

    // A closed port skips the write; the command still counts as written
    // and paces the queue.
    void write_bytes(const std::uint8_t* bytes, int len) {
        CommPort& port = radio_port(port_);
        if (!port.port_open() || len <= 0) return;
        port.output(bytes, static_cast<std::size_t>(len));
        if (port_ == RADIO_PORT_CAT) {
            g_cat_write_ms.store(plat_monotonic_ms());
            g_cat_writes.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    const char* name_;
    int slot_size_;
    int timer_id_;
    RadioPortId port_;
    CriticalSection lock_;
    std::vector<std::uint8_t> block_;
    int head_ = 0;                // slot of the command in flight
    int count_ = 0;               // commands held, the one in flight included
    int waited_steps_ = 0;        // calls of release_if_due since the head was written
    std::deque<Orphan> orphans_;  // the commands that left unanswered, oldest first
};

PacedSendQueue& cat_queue() {
    static PacedSendQueue q("CAT", kCatSlotSize, EV_RADIO_TIMEOUT, RADIO_PORT_CAT);
    return q;
}
PacedSendQueue& atu_queue() {
    static PacedSendQueue q("ATU", kAuxSlotSize, EV_ATU_TIMEOUT, RADIO_PORT_ATU);
    return q;
}
PacedSendQueue& antsw_queue() {
    static PacedSendQueue q("ANT SW", kAuxSlotSize, EV_ANT_TIMEOUT, RADIO_PORT_ANTSW);
    return q;
}

CriticalSection g_term_lock;
ReplyTerminators g_cat_terms;
ReplyTerminators g_atu_terms;
ReplyTerminators g_antsw_terms;

std::atomic<RadioReplyHandler> g_reply_handler{nullptr};

// Touched by the engine thread only.
ReplyLineCutter g_cat_line;
std::vector<std::uint8_t> g_poll_bytes;

// Scratch buffers for builders: a small ring per thread, so that a builder
// that composes one command while another thread composes its own never
// shares a buffer with it.
constexpr int kScratchBuffers = 4;

}  // namespace

void atu_queue_create() { atu_queue(); }
void antsw_queue_create() { antsw_queue(); }

void radio_send(const void* data, int len) { cat_queue().send(data, len); }
void radio_send_now(const void* data, int len) { cat_queue().send_now(data, len); }

std::uint8_t* radio_next_slot() {
    thread_local std::uint8_t buffers[kScratchBuffers][kCatSlotSize - 1];
    thread_local int next = 0;
    std::uint8_t* b = buffers[next];
    next = (next + 1) % kScratchBuffers;
    return b;
}

void radio_reply_done() {
    radio_heard();
    cat_queue().release_on_reply();
}

namespace {
std::atomic<long> g_rejections{0};

// The same refusal over and over (a radio that refuses everything) is
// logged once; its repeats are counted and told in one line at most every
// kFoldReportMs while they go on, and before the next other refusal.
constexpr long long kFoldReportMs = 10000;
CriticalSection g_fold_lock;
std::string g_last_refusal;       // the last refusal logged
long g_refusal_repeats = 0;       // its repeats not yet told
long long g_refusal_told_ms = 0;  // when it or its repeats were last told

void tell_repeats_locked() {
    if (g_refusal_repeats > 0) con_print("%s %ld times more\n", g_last_refusal.c_str(), g_refusal_repeats);
    g_refusal_repeats = 0;
}

void log_refusal(const std::string& line) {
    CriticalLock lock(g_fold_lock);
    const long long now = plat_monotonic_ms();
    if (line == g_last_refusal) {
        ++g_refusal_repeats;
        if (now - g_refusal_told_ms >= kFoldReportMs) {
            tell_repeats_locked();
            g_refusal_told_ms = now;
        }
        return;
    }
    tell_repeats_locked();
    con_print("%s\n", line.c_str());
    g_last_refusal = line;
    g_refusal_told_ms = now;
}

}  // namespace

// The radio said no: the command is released like an answered one, and
// the log names the model and the command it refused. Every refusal is
// counted and logged, also one whose command is no longer known (the same
// one repeated is folded into a count).
namespace {

void log_rejected(const std::vector<std::uint8_t>& refused) {
    g_rejections.fetch_add(1, std::memory_order_acq_rel);
    const int model = db_get_radio_model();
    char head[96];
    std::snprintf(head, sizeof head, "RADIO: %s (model %d) rejected ", radio_model_name(model), model);
    if (refused.empty()) {
        log_refusal(std::string(head) + "a command");
        return;
    }
    std::string text;
    char hex[4];
    for (std::uint8_t b : refused) {
        std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", b);
        text += hex;
    }
    log_refusal(std::string(head) + "the command " + text);
}

}  // namespace

void radio_reply_rejected() {
    radio_heard();
    std::vector<std::uint8_t> refused;
    cat_queue().release_on_reply(&refused);
    log_rejected(refused);
}

void radio_reply_rejected_command(const std::uint8_t* bytes, int len) {
    radio_heard();
    log_rejected(len > 0 ? std::vector<std::uint8_t>(bytes, bytes + len) : std::vector<std::uint8_t>{});
}

// ---- Whether the radio answers -------------------------------------------------

namespace {

enum AnswerWatch : int {
    WATCH_OFF = 0,     // a family that is not watched, or judged and heard
    WATCH_SETUP = 1,   // the set-up runs
    WATCH_JUDGE = 2,   // the set-up is done: judged when its commands have left
    WATCH_SILENT = 3,  // told "no answer"
};
std::atomic<int> g_watch{WATCH_OFF};
std::atomic<bool> g_heard{false};
std::atomic<long> g_watch_writes{0};  // CAT commands written when the set-up began
// A radio's answer may take this long after the last command it was sent.
constexpr long long kAnswerSettleMs = 300;

bool watched_family(int model) {
    // The Pegasus answers only its reset, once it has started: its own
    // start cycle says when it does not (radio_no_answer).
    if (radio_model_family(model) == FAMILY_TT550) return false;
    return radio_model_ops(model).dispatch_reply.fn != nullptr;
}

void log_no_answer() {
    char text[96];
    std::snprintf(text, sizeof text, "RADIO: no answer from the radio on port %d]", db_get_radio_port());
    radio_log(text);
}

// After the set-up, once its commands have all left the queue: nothing
// heard and nothing waiting to be read means the radio did not answer.
void judge_answer() {
    if (g_watch.load() != WATCH_JUDGE || cat_queue().count() != 0) return;
    CommPort& cat = radio_cat_port();
    if (g_heard.load() || !cat.port_open() || cat.in_buffer_count() > 0) {
        if (g_heard.load()) g_watch.store(WATCH_OFF);
        return;
    }
    // Written outside the queue, or just now: the answer may be on its way.
    if (plat_monotonic_ms() - g_cat_write_ms.load() < kAnswerSettleMs) return;
    int expected = WATCH_JUDGE;
    if (g_watch.compare_exchange_strong(expected, WATCH_SILENT)) log_no_answer();
}

}  // namespace

void radio_no_answer() {
    if (g_watch.exchange(WATCH_SILENT) != WATCH_SILENT) log_no_answer();
}

void radio_answer_watch_begin(int model) {
    // A radio already told silent is not told again by the next set-up.
    if (g_watch.load() == WATCH_SILENT && watched_family(model)) return;
    g_heard.store(false);
    g_watch_writes.store(radio_cat_writes());
    g_watch.store(watched_family(model) ? WATCH_SETUP : WATCH_OFF);
}

void radio_answer_watch_setup_done() {
    int expected = WATCH_SETUP;
    // A set-up that sent nothing asked nothing: there is nothing to judge.
    if (radio_cat_writes() == g_watch_writes.load()) {
        g_watch.compare_exchange_strong(expected, WATCH_OFF);
        return;
    }
    if (g_watch.compare_exchange_strong(expected, WATCH_JUDGE)) judge_answer();
}

bool radio_answer_watched(int model) { return watched_family(model); }

void radio_heard() {
    g_heard.store(true);
    int expected = WATCH_SILENT;
    if (!g_watch.compare_exchange_strong(expected, WATCH_OFF)) return;
    char text[96];
    std::snprintf(text, sizeof text, "RADIO: radio on port %d answers]", db_get_radio_port());
    radio_log(text);
}

bool radio_silent() { return g_watch.load() == WATCH_SILENT; }
bool radio_heard_since_setup() { return g_heard.load(); }

long radio_rejected_count() { return g_rejections.load(std::memory_order_acquire); }
long radio_cat_writes() { return g_cat_writes.load(std::memory_order_acquire); }

void atu_send(const void* data, int len) { atu_queue().send(data, len); }
void antsw_send(const void* data, int len) { antsw_queue().send(data, len); }

int radio_queue_count() { return cat_queue().count(); }
int atu_queue_count() { return atu_queue().count(); }
int antsw_queue_count() { return antsw_queue().count(); }

void radio_queues_clear_for_test() {
    {
        CriticalLock lock(g_fold_lock);
        g_last_refusal.clear();
        g_refusal_repeats = 0;
    }
    g_watch.store(WATCH_OFF);
    g_heard.store(false);
    cat_queue().clear();
    atu_queue().clear();
    antsw_queue().clear();
    g_cat_line.reset();
}

void radio_queue_release_if_due() {
    if (cat_queue().release_if_due()) judge_answer();
}

bool radio_queue_wait_drained(int limit_ms) {
    constexpr int kStepMs = 10;
    for (int waited = 0; cat_queue().count() > 0; waited += kStepMs) {
        if (waited >= limit_ms) return false;
        plat_sleep_ms(kStepMs);
        if (cat_queue().release_if_due()) judge_answer();
    }
    return true;
}

void radio_on_timer(int id) {
    if (id == EV_RADIO_TIMEOUT) {
        if (cat_queue().release_on_timeout()) judge_answer();
        return;
    }
    // EV_RADIO_CONFIG_TIMER, EV_SKANTI_TIMER and EV_SKANTI_TX_POLL_TIMER
    // belong to the command sets' own timer handlers.
    int model = db_get_radio_model();
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.on_timer, model, "run its timers")) ops.on_timer.fn(model, id);
}

void atu_on_timer(int id) {
    if (id == EV_ATU_TIMEOUT) atu_queue().release_on_timeout();
}

void antsw_on_timer(int id) {
    if (id == EV_ANT_TIMEOUT) antsw_queue().release_on_timeout();
}

void radio_set_reply_terminators(std::uint8_t a, std::uint8_t b) {
    CriticalLock lock(g_term_lock);
    g_cat_terms = ReplyTerminators{a, b};
}
ReplyTerminators radio_reply_terminators() {
    CriticalLock lock(g_term_lock);
    return g_cat_terms;
}
void atu_set_reply_terminators(std::uint8_t a, std::uint8_t b) {
    CriticalLock lock(g_term_lock);
    g_atu_terms = ReplyTerminators{a, b};
}
ReplyTerminators atu_reply_terminators() {
    CriticalLock lock(g_term_lock);
    return g_atu_terms;
}
void antsw_set_reply_terminators(std::uint8_t a, std::uint8_t b) {
    CriticalLock lock(g_term_lock);
    g_antsw_terms = ReplyTerminators{a, b};
}
ReplyTerminators antsw_reply_terminators() {
    CriticalLock lock(g_term_lock);
    return g_antsw_terms;
}

void radio_set_reply_handler(RadioReplyHandler handler) { g_reply_handler = handler; }

bool radio_poll_input() {
    bool got = false;
    CommPort& cat = radio_cat_port();
    if (cat.port_open() && cat.in_buffer_count() > 0) {
        got = true;
        g_poll_bytes.clear();
        cat.input(&g_poll_bytes);
        RadioReplyHandler handler = g_reply_handler.load();
        g_cat_line.feed(g_poll_bytes.data(), g_poll_bytes.size(), radio_reply_terminators(),
                        [handler](const char* line, int length) {
                            if (handler) handler(line, length);
                        });
    }
    CommPort& atu = radio_atu_port();
    if (atu.port_open() && atu.in_buffer_count() > 0) {
        got = true;
        g_poll_bytes.clear();
        atu.input(&g_poll_bytes);
    }
    // A set-up's last commands may have left long enough ago to judge.
    judge_answer();
    return got;
}

int radio_input_fds(int* fds, int max) {
    int n = 0;
    for (CommPort* port : {&radio_cat_port(), &radio_atu_port()}) {
        if (!port->port_open()) continue;
        const int fd = port->wait_fd();
        if (fd < 0) return -1;
        if (n < max) fds[n++] = fd;
    }
    return n;
}
