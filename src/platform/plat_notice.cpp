#include "platform/plat_notice.h"

#include <mutex>

#include "core/con.h"

namespace {

std::mutex g_lock;
std::function<void(const std::string&)> g_handler;

}  // namespace

void plat_notice(const std::string& text) {
    con_print("%s\n", text.c_str());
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
