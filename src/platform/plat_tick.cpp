#include "platform/plat_tick.h"

#include <algorithm>

PeriodicTick::~PeriodicTick() { stop(); }

bool PeriodicTick::start(int period_ms, std::function<void()> fn, std::function<long()> quiet) {
    if (running_.load() || period_ms <= 0 || !fn) return false;
    fn_ = std::move(fn);
    quiet_fn_ = std::move(quiet);
    {
        std::lock_guard<std::mutex> hold(lock_);
        period_ns_ = static_cast<std::int64_t>(period_ms) * 1000000;
        // The count goes on across a stop and a start; the first tick is a
        // period from now.
        origin_ns_ = plat_monotonic_ns() - static_cast<std::int64_t>(done_) * period_ns_;
        quiet_ = 0;
        awake_ = true;
    }
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void PeriodicTick::stop() {
    running_ = false;
    wake_.signal();
    if (thread_.joinable()) thread_.join();
}

long PeriodicTick::passed_locked(std::int64_t now_ns) const {
    const std::int64_t first = grid_ns(done_ + 1);
    if (now_ns < first) return 0;
    return static_cast<long>((now_ns - first) / period_ns_) + 1;
}

long PeriodicTick::ticks() const {
    std::lock_guard<std::mutex> hold(lock_);
    if (awake_ || !running_.load()) return done_;
    return done_ + std::min(quiet_, passed_locked(plat_monotonic_ns()));
}

void PeriodicTick::wake_before(long n) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!running_.load() || std::this_thread::get_id() == owner_) return;  // it plans again after fn
        if (!awake_ && n >= done_ + quiet_ + 1) return;
    }
    wake_.signal();
}

void PeriodicTick::run() {
    plat_thread_name("tick");
    {
        std::lock_guard<std::mutex> hold(lock_);
        owner_ = std::this_thread::get_id();
    }
    while (running_.load()) {
        // Taken before the plan is made: a wake_before() from here on ends
        // the sleep below at once, so a count added meanwhile is not missed.
        const PlatWakeToken token = wake_.prepare();
        const long quiet = quiet_fn_ ? std::max(0L, quiet_fn_()) : 0;
        long target;
        std::int64_t deadline;
        {
            std::lock_guard<std::mutex> hold(lock_);
            quiet_ = quiet;
            target = done_ + quiet + 1;
            deadline = grid_ns(target);
            awake_ = false;
        }
        const bool early = wake_.wait(token, deadline);
        if (!running_.load()) break;
        {
            std::lock_guard<std::mutex> hold(lock_);
            awake_ = true;
            const std::int64_t now = plat_monotonic_ns();
            if (early && now < deadline) {
                // Asked to plan again: the quiet ticks passed so far count.
                done_ += std::min(quiet_, passed_locked(now));
                quiet_ = 0;
                continue;
            }
            done_ = target - 1;
            quiet_ = 0;
        }
        fn_();
        std::lock_guard<std::mutex> hold(lock_);
        done_ = target;
        const std::int64_t now = plat_monotonic_ns();
        if (grid_ns(target + 1) < now) {
            // More than a period behind: skip the missed ticks.
            ++late_;
            origin_ns_ = now + period_ns_ - static_cast<std::int64_t>(target + 1) * period_ns_;
        }
    }
}
