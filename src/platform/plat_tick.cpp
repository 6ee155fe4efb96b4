#include "platform/plat_tick.h"

#include "platform/plat_wake.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr long kNanosPerSecond = 1000000000L;

void add_ns(timespec& t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= kNanosPerSecond) {
        t.tv_nsec -= kNanosPerSecond;
        ++t.tv_sec;
    }
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

PeriodicTick::~PeriodicTick() { stop(); }

bool PeriodicTick::start(int period_ms, std::function<void()> fn) {
    if (running_.load() || period_ms <= 0 || !fn) return false;
    fn_ = std::move(fn);
    running_ = true;
    thread_ = std::thread([this, period_ms] { run(period_ms); });
    return true;
}

void PeriodicTick::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void PeriodicTick::run(int period_ms) {
    plat_thread_name("tick");
    const long period_ns = static_cast<long>(period_ms) * 1000000L;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    add_ns(next, period_ns);
    while (running_.load()) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        if (!running_.load()) break;
        fn_();
        add_ns(next, period_ns);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (before(next, now)) {
            // More than a period behind: skip the missed ticks.
            ++late_;
            next = now;
            add_ns(next, period_ns);
        }
    }
}
