// A periodic callback on its own thread, on absolute deadlines.
//
// The ticks lie on a fixed grid (a period apart from the start), so the
// period does not drift with the callback's run time. A late tick (the
// machine was busy, or the callback overran) is not repeated to catch up:
// the callback runs once, and the grid is moved to one period after now,
// so a stall never turns into a burst.
//
// An owner whose coming ticks are known to do nothing (no count reaches
// zero within them) can let the thread sleep through them: quiet() says
// how many of the coming ticks may pass without a call. Those ticks still
// pass on the grid and are counted (ticks()); the owner applies them to
// its counts itself when it next looks, and fn runs at the first tick that
// was not quiet, on its grid deadline. An owner that makes a nearer tick
// matter (a new count) calls wake_before() so that the thread plans again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/plat_wake.h"

class PeriodicTick {
public:
    PeriodicTick() = default;
    ~PeriodicTick();
    PeriodicTick(const PeriodicTick&) = delete;
    PeriodicTick& operator=(const PeriodicTick&) = delete;

    // Starts calling fn every period_ms on a new thread. quiet (may be
    // empty: fn every tick) is asked before each sleep. False when running.
    bool start(int period_ms, std::function<void()> fn, std::function<long()> quiet = {});
    // Stops the thread and waits for it; a callback in progress finishes.
    void stop();
    bool running() const { return running_.load(); }
    // Ticks that were late by more than one period (for the log).
    long late_ticks() const { return late_.load(); }

    // Ticks passed since the first start (the count goes on across a stop
    // and a start): those fn ran for before the current
    // one, and the quiet ones whose time has come. While fn runs for tick
    // n this is n - 1.
    long ticks() const;
    // Tick n (counted as ticks() counts) needs fn: wakes the thread when it
    // sleeps towards a later tick. Never blocks; nothing on the thread itself.
    void wake_before(long n);

private:
    void run();
    std::int64_t grid_ns(long n) const { return origin_ns_ + static_cast<std::int64_t>(n) * period_ns_; }
    long passed_locked(std::int64_t now_ns) const;

    std::thread thread_;
    std::function<void()> fn_;
    std::function<long()> quiet_fn_;
    std::atomic<bool> running_{false};
    std::atomic<long> late_{0};
    PlatWake wake_;

    mutable std::mutex lock_;  // the plan below; taken last, held briefly
    std::thread::id owner_;
    std::int64_t period_ns_ = 0;
    std::int64_t origin_ns_ = 0;  // the grid: tick n is due at origin + n periods
    long done_ = 0;               // ticks passed and accounted for
    long quiet_ = 0;              // of the ticks after done_, those slept through
    bool awake_ = true;           // not sleeping on a published plan
};
