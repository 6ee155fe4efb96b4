// The link's own timers, counted down by the station's 10 ms tick. Each
// timer event has a slot of its own; starting an event that runs replaces
// it. An expiry drives the three machines on the tick's thread.
#include "datalink/fs1052/fs1052.h"

#include <algorithm>

namespace {

constexpr int kTickMs = 10;
constexpr int kPollMs = 5001;  // the message machine's poll: every 5.01 s

int slot_of(int event) {
    for (int i = 0; i < kFs1052TimerSlots; ++i)
        if (kFs1052TimerEvents[i] == event) return i;
    return -1;
}

}  // namespace

// Ticks from now in which no timer runs out and no poll is due.
int Fs1052Link::quiet_ticks_locked() const {
    int quiet = (kPollMs - 1 - poll_ms_) / kTickMs;
    for (const auto& t : timers_) {
        if (t.in_use) quiet = std::min(quiet, t.remaining_ms / kTickMs);
    }
    return std::max(0, quiet);
}

void Fs1052Link::catch_up_ticks_locked() {
    if (!tick_count_) return;
    const long now = tick_count_();
    const long passed = now - ticks_at_;
    if (passed <= 0) return;  // counted already (the tick in progress)
    ticks_at_ = now;
    // Those ticks were reported quiet; counted off without any expiry.
    const int n = static_cast<int>(std::min<long>(passed, quiet_ticks_locked()));
    for (auto& t : timers_) {
        if (t.in_use) t.remaining_ms -= n * kTickMs;
    }
    poll_ms_ += n * kTickMs;
}

void Fs1052Link::report_due_locked() {
    if (tick_due_) tick_due_(ticks_at_ + quiet_ticks_locked() + 1);
}

void Fs1052Link::fs1052_set_tick_hooks(TickCountHook count, TickDueHook due) {
    CriticalLock lock(cs_);
    tick_count_ = std::move(count);
    tick_due_ = std::move(due);
    ticks_at_ = tick_count_ ? tick_count_() : 0;
    report_due_locked();
}

void Fs1052Link::fs1052_start_timer(float seconds, int event) {
    CriticalLock lock(cs_);
    catch_up_ticks_locked();
    fs1052_cancel_timer(event);
    const int i = slot_of(event);
    if (i < 0) return;
    timers_[i] = {1, event, 0, fs1052_period_ms(seconds)};
    report_due_locked();
}

void Fs1052Link::fs1052_start_periodic_timer(float seconds, int event) {
    CriticalLock lock(cs_);
    catch_up_ticks_locked();
    const int i = slot_of(event);
    if (i < 0) return;
    const int ms = fs1052_period_ms(seconds);
    timers_[i] = {1, event, ms, ms};
    report_due_locked();
}

void Fs1052Link::fs1052_cancel_timer(int event) {
    CriticalLock lock(cs_);
    for (auto& t : timers_)
        if (t.in_use && t.event == event) t.in_use = 0;
}

void Fs1052Link::fs1052_clear_timers() {
    CriticalLock lock(cs_);
    for (auto& t : timers_) t = Fs1052TimerSlot{};
}

int Fs1052Link::fs1052_timer_remaining(int event) {
    CriticalLock lock(cs_);
    catch_up_ticks_locked();
    const int i = slot_of(event);
    if (i < 0 || !timers_[i].in_use) return -1;
    return timers_[i].remaining_ms;
}

void Fs1052Link::deliver_timer_event(int event) {
    fs1052_lsm(event);
    fs1052_dsm(event);
    fs1052_msm(event);
}

void Fs1052Link::fs1052_tick() {
    CriticalLock lock(cs_);
    catch_up_ticks_locked();
    if (tick_count_) ticks_at_ = tick_count_() + 1;  // this tick (the count is one behind while it runs)
    for (auto& t : timers_) {
        if (!t.in_use) continue;
        t.remaining_ms -= kTickMs;
        if (t.remaining_ms >= 0) continue;
        const int event = t.event;
        if (t.reload_ms > 0) t.remaining_ms = t.reload_ms;
        else t.in_use = 0;
        deliver_timer_event(event);
    }
    poll_ms_ += kTickMs;
    if (poll_ms_ >= kPollMs) {
        poll_ms_ = 0;
        fs1052_msm(FS_EV_POLL);
    }
    report_due_locked();
}
