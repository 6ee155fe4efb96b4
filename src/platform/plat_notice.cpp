#include "platform/plat_notice.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex g_lock;
std::function<void(const std::string&)> g_handler;
std::atomic<void (*)(const std::string&)> g_log{nullptr};

}  // namespace

void plat_notice(const std::string& text) {
    if (void (*log)(const std::string&) = g_log.load()) log(text);
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        handler = g_handler;
    }
    if (handler) handler(text);
}

void plat_set_notice_handler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_handler = std::move(handler);
}

void plat_set_notice_log(void (*log)(const std::string&)) { g_log.store(log); }
