// The 25 software timers and the 10 ms tick that counts them down.
#include "core/timer.h"

#include <algorithm>
#include <atomic>

#include "ale/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/evt.h"
#include "datalink/bridge.h"
#include "platform/plat_sync.h"
#include "platform/plat_tick.h"

namespace {

// Guards the slots. Taken before the ApiQueue's lock, never after it.
CriticalSection g_timer_lock;
TimerSlot g_slots[kTimerSlots];

PeriodicTick& tick() {
    static PeriodicTick* t = new PeriodicTick;  // stopped by timer_shutdown
    return *t;
}

// Ticks the slots are counted down to (the tick's count; g_timer_lock).
// While no slot is near its end the tick thread sleeps through ticks, and
// whoever looks at the slots next counts those ticks off first.
long g_slots_at = 0;
// The tick count at which the tick hook (the data link) next has work; 0
// until it says: then it runs every tick.
std::atomic<long> g_hook_due{0};
// Most ticks slept through at once.
constexpr long kMaxQuietTicks = 10000;

// Counts the slots down by the ticks slept through since they were last
// counted. Those ticks were planned quiet, so none of them ends a slot;
// should the plan have been wrong, a slot stops at 1 and ends on the
// next tick the thread runs.
void catch_up_locked() {
    const long n = tick().ticks() - g_slots_at;
    if (n <= 0) return;  // counted already (the tick in progress, or ticks driven by hand)
    g_slots_at += n;
    for (auto& slot : g_slots) {
        if (slot.mode == TIMER_FREE) continue;
        slot.remaining = slot.remaining - n > 0 ? slot.remaining - n : 1;
    }
}

// Ticks from now that certainly end no slot and need no hook.
long quiet_ticks() {
    CriticalLock lock(g_timer_lock);
    catch_up_locked();
    long quiet = kMaxQuietTicks;
    for (const auto& slot : g_slots) {
        if (slot.mode != TIMER_FREE) quiet = std::min<long>(quiet, slot.remaining - 1);
    }
    quiet = std::min(quiet, g_hook_due.load() - g_slots_at - 1);
    return std::max(0L, quiet);
}

// Received audio blocks left before EV_SCAN_TIMER; 0 is not running.
std::atomic<int> g_scan_dwell{0};

int ms_to_ticks(int ms) { return static_cast<int>(static_cast<unsigned>(ms) / kTickMs); }

void post_expiry(int id) {
    ApiEvent* ev = evt_alloc(0);
    if (!ev) return;
    ev->type = API_TIMER;
    ev->id = id;
    evt_post(ev);
}

}  // namespace

void timer_init_no_tick() {
    CriticalLock lock(g_timer_lock);
    for (auto& slot : g_slots) slot = TimerSlot{0, 0, 0, TIMER_FREE};
    g_slots_at = tick().ticks();
}

void timer_init() {
    timer_init_no_tick();
    {
        CriticalLock lock(g_timer_lock);
        g_slots_at = tick().ticks();  // the count goes on from where a previous run left it
        g_hook_due = 0;
    }
    if (!tick().start(kTickMs, timer_tick, quiet_ticks)) con_print("Tick failed to start\n");
}

void timer_shutdown() { tick().stop(); }

bool timer_tick_running() { return tick().running(); }

void timer_alloc(int id, int ticks, int mode) {
    CriticalLock lock(g_timer_lock);
    for (auto& slot : g_slots) {
        if (slot.mode == TIMER_FREE) {
            catch_up_locked();
            slot = TimerSlot{id, ticks, ticks, mode};
            tick().wake_before(g_slots_at + ticks);
            return;
        }
    }
    con_print("No Timers left\n");
}

void timer_start(int id, int ms) {
    CriticalLock lock(g_timer_lock);
    timer_cancel(id);
    int ticks = ms_to_ticks(ms);
    timer_alloc(id, ticks < 1 ? 1 : ticks, TIMER_ONE_SHOT);
}

void timer_start_periodic(int id, int ms) {
    CriticalLock lock(g_timer_lock);
    timer_cancel(id);
    int ticks = ms_to_ticks(ms);
    if (ticks > 0) timer_alloc(id, ticks, TIMER_PERIODIC);
}

void timer_cancel(int id) {
    CriticalLock lock(g_timer_lock);
    for (auto& slot : g_slots) {
        if (slot.mode != TIMER_FREE && slot.id == id) slot.mode = TIMER_FREE;
    }
    // Also drops the expiry of a one-shot timer that fired and freed its
    // slot but has not been executed yet: a cancelled timer never delivers.
    evt_purge_timer(id);
}

void timer_cancel_id(int id) { timer_cancel(id); }

bool timer_running(int id) {
    CriticalLock lock(g_timer_lock);
    for (const auto& slot : g_slots) {
        if (slot.mode != TIMER_FREE && slot.id == id) return true;
    }
    return false;
}

void timer_extend(int id, int ms) {
    CriticalLock lock(g_timer_lock);
    catch_up_locked();
    int ticks = ms_to_ticks(ms);
    for (auto& slot : g_slots) {
        if (slot.mode != TIMER_FREE && slot.id == id) slot.remaining += ticks;
    }
}

int timer_remaining(int id) {
    CriticalLock lock(g_timer_lock);
    catch_up_locked();
    for (const auto& slot : g_slots) {
        if (slot.mode != TIMER_FREE && slot.id == id) return slot.remaining;
    }
    return -1;
}

void timer_tick() {
    {
        CriticalLock lock(g_timer_lock);
        catch_up_locked();
        ++g_slots_at;
        for (auto& slot : g_slots) {
            if (slot.mode == TIMER_FREE) continue;
            if (--slot.remaining > 0) continue;
            post_expiry(slot.id);
            if (slot.mode == TIMER_PERIODIC) slot.remaining = slot.reload;
            else slot.mode = TIMER_FREE;
        }
    }
    // The data link's own timers and machines run on this thread.
    bridge_tick();
}

long timer_tick_count() { return tick().ticks(); }

void timer_tick_hook_due(long tick_count) {
    g_hook_due.store(tick_count);
    tick().wake_before(tick_count);
}

void timer_start_scan_dwell() {
    // Dwell in received audio blocks of 26.25 ms, truncated.
    g_scan_dwell = db_scan_dwell_ms() * 4 / 105;
}

void timer_stop_scan_dwell() { g_scan_dwell = 0; }

void timer_scan_dwell_block() {
    int left = g_scan_dwell.load();
    while (left > 0) {
        if (g_scan_dwell.compare_exchange_weak(left, left - 1)) {
            if (left == 1) post_expiry(EV_SCAN_TIMER);
            return;
        }
    }
}

int timer_scan_dwell_left() { return g_scan_dwell.load(); }
