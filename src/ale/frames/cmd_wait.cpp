/*
 * Converts wait durations between Tw and a 7-bit code of unit and count, and keeps the current
 * wait as a flag, a Tw value and its milliseconds. A call sets the duration and flag first;
 * queueing the wait word then encodes that duration, which also replaces the stored value with the
 * rounded one.
 */
#include "ale/frames/cmd_wait.h"

#include <atomic>
#include <cmath>

#include "ale/coding/ale_timers.h"
#include "ale/send/ale_txq.h"

namespace {

// Units of the duration code's bits 5-6, in Tw.
constexpr int kWaitUnits[4] = {1, 9, 1377, 82656};
constexpr int kMaxCount = 15;

// Set by the call interface (its thread) and the CMD parser (engine
// thread); read by the protocol timers.
std::atomic<int> g_wait_flag{0};
std::atomic<int> g_wait_tw{0};
std::atomic<int> g_wait_ms{0};

int ceil_div(int a, int b) { return (a + b - 1) / b; }

}  // namespace

int cmd_wait_code_tw(int code) { return kWaitUnits[(code >> 5) & 3] * (code & 31); }

int cmd_wait_code_ms(int code) { return static_cast<int>(std::floor(cmd_wait_code_tw(code) * kTw)); }

int cmd_decode_wait_time(int code) {
    g_wait_tw.store(cmd_wait_code_tw(code));
    g_wait_ms.store(cmd_wait_code_ms(code));
    return g_wait_ms.load();
}

int cmd_encode_wait_time(int tw) {
    if (tw > kWaitUnits[3] * kMaxCount) tw = kWaitUnits[3] * kMaxCount;
    int code;
    if (tw <= 0) {
        code = 0;
    } else if (tw <= kMaxCount) {
        code = tw;
    } else {
        // Takes the smallest unit whose 15 counts cover the duration, then rounds the count up so
        // the wait is never shorter than asked: 20 Tw becomes unit 1 (9 Tw) with count 3, code 35,
        // stored as 27 Tw.
        int unit = 1;
        while (unit < 3 && tw > kWaitUnits[unit] * kMaxCount) ++unit;
        const int count = ceil_div(tw, kWaitUnits[unit]);
        code = (unit << 5) | (count > kMaxCount ? kMaxCount : count);
    }
    cmd_decode_wait_time(code);
    return code;
}

void cmd_set_wait_for_call(int a, int b) {
    if (a > 1 || b > 1) {
        const int tw = 6 * a + 3 * b + 5;
        g_wait_tw.store(tw);
        g_wait_ms.store(static_cast<int>(std::floor(tw * kTw)));
        g_wait_flag.store(1);
    } else {
        // Only the flag drops; the old duration stays stored.
        g_wait_flag.store(0);
    }
}

void cmd_clear_wait() {
    g_wait_tw.store(0);
    g_wait_ms.store(0);
    g_wait_flag.store(0);
}

void cmd_set_wait_flag(int on) { g_wait_flag.store(on ? 1 : 0); }
int cmd_wait_flag() { return g_wait_flag.load(); }
int cmd_wait_tw() { return g_wait_tw.load(); }
int cmd_wait_ms() { return g_wait_ms.load(); }

void cmd_queue_wait_item() {
    if (!g_wait_flag.load()) return;
    const AleWord w = kWaitTimeWordBase + cmd_encode_wait_time(g_wait_tw.load());
    AleTxItem* item = ale_item_words(&w, 1);
    // An item the call queue refuses still belongs to this function and must be freed here.
    if (item != nullptr && ale_queue_call_item(item) == nullptr) ale_item_free(item);
}
