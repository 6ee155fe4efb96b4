// The link's own timers, counted down by the station's 10 ms tick. Each
// timer event has a slot of its own; starting an event that runs replaces
// it. An expiry drives the three machines on the tick's thread.
#include "datalink/fs1052/fs1052.h"

namespace {

constexpr int kTickMs = 10;
constexpr int kPollMs = 5001;  // the message machine's poll: every 5.01 s

int slot_of(int event) {
    for (int i = 0; i < kFs1052TimerSlots; ++i)
        if (kFs1052TimerEvents[i] == event) return i;
    return -1;
}

}  // namespace

void Fs1052Link::fs1052_start_timer(float seconds, int event) {
    CriticalLock lock(cs_);
    fs1052_cancel_timer(event);
    const int i = slot_of(event);
    if (i < 0) return;
    timers_[i] = {1, event, 0, fs1052_period_ms(seconds)};
}

void Fs1052Link::fs1052_start_periodic_timer(float seconds, int event) {
    CriticalLock lock(cs_);
    const int i = slot_of(event);
    if (i < 0) return;
    const int ms = fs1052_period_ms(seconds);
    timers_[i] = {1, event, ms, ms};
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
    for (auto& t : timers_) {
        if (!t.in_use) continue;
        t.remaining_ms -= kTickMs;
        if (t.remaining_ms >= 0) continue;
        const int event = t.event;
        if (t.reload_ms > 0)
            t.remaining_ms = t.reload_ms;
        else
            t.in_use = 0;
        deliver_timer_event(event);
    }
    poll_ms_ += kTickMs;
    if (poll_ms_ >= kPollMs) {
        poll_ms_ = 0;
        fs1052_msm(FS_EV_POLL);
    }
}
