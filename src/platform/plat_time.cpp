#include "platform/plat_time.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

std::mutex g_hook_lock;
std::function<std::time_t()> g_clock;
std::function<void(int)> g_sleeper;

}  // namespace

std::time_t plat_utc_now() {
    std::function<std::time_t()> clock;
    {
        std::lock_guard<std::mutex> lock(g_hook_lock);
        clock = g_clock;
    }
    return clock ? clock() : std::time(nullptr);
}

std::tm plat_utc_tm(std::time_t t) {
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

long long plat_monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void plat_sleep_ms(int ms) {
    std::function<void(int)> sleeper;
    {
        std::lock_guard<std::mutex> lock(g_hook_lock);
        sleeper = g_sleeper;
    }
    if (sleeper) {
        sleeper(ms);
        return;
    }
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void plat_set_clock(std::function<std::time_t()> clock) {
    std::lock_guard<std::mutex> lock(g_hook_lock);
    g_clock = std::move(clock);
}

void plat_set_sleeper(std::function<void(int)> sleeper) {
    std::lock_guard<std::mutex> lock(g_hook_lock);
    g_sleeper = std::move(sleeper);
}
