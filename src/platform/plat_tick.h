// A periodic callback on its own thread, on absolute deadlines.
//
// The thread sleeps with clock_nanosleep(TIMER_ABSTIME) until each next
// deadline, so the period does not drift with the callback's run time.
// A late tick (the machine was busy, or the callback overran) is not
// repeated to catch up: the callback runs once, and the next deadline is
// moved to one period after now, so a stall never turns into a burst.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class PeriodicTick {
public:
    PeriodicTick() = default;
    ~PeriodicTick();
    PeriodicTick(const PeriodicTick&) = delete;
    PeriodicTick& operator=(const PeriodicTick&) = delete;

    // Starts calling fn every period_ms on a new thread. False when running.
    bool start(int period_ms, std::function<void()> fn);
    // Stops the thread and waits for it; a callback in progress finishes.
    void stop();
    bool running() const { return running_.load(); }
    // Ticks that were late by more than one period (for the log).
    long late_ticks() const { return late_.load(); }

private:
    void run(int period_ms);

    std::thread thread_;
    std::function<void()> fn_;
    std::atomic<bool> running_{false};
    std::atomic<long> late_{0};
};
