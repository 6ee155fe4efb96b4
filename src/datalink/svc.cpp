#include "datalink/svc.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <filesystem>
#include <string>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_socket.h"

namespace {

std::atomic<int> g_idle_ms{-1};

std::string line_head() {
    return "[" + con_time_text() + "][" + con_channel_text(db_current_channel()) + "][";
}

int idle_from_environment() {
    const char* text = std::getenv("HFSTATION_IDLE_TIMEOUT_S");
    if (text == nullptr || *text == '\0') return kSvcDefaultIdleTimeoutS * 1000;
    const char* end = text + std::strlen(text);
    int s = 0;
    auto [p, ec] = std::from_chars(text, end, s);
    if (ec != std::errc() || p != end || s < 1 || s > 86400) {
        con_print("%sHFSTATION_IDLE_TIMEOUT_S=\"%.20s\" is not 1 to 86400 seconds; %d used]\n", line_head().c_str(),
                  text, kSvcDefaultIdleTimeoutS);
        return kSvcDefaultIdleTimeoutS * 1000;
    }
    return s * 1000;
}

}  // namespace

int svc_idle_timeout_ms() {
    int ms = g_idle_ms.load();
    if (ms < 0) {
        ms = idle_from_environment();
        g_idle_ms = ms;
    }
    return ms;
}

void svc_set_idle_timeout_ms(int ms) { g_idle_ms = ms < 0 ? -1 : ms; }

void svc_make_folders() {
    for (const char* folder : {"download", "email"}) {
        std::error_code ec;
        std::filesystem::create_directory(folder, ec);
        if (ec || !std::filesystem::is_directory(folder, ec))
            con_print("%sCannot make the folder %s: %s]\n", line_head().c_str(), folder,
                      ec ? ec.message().c_str() : "a file of that name is in the way");
    }
}

void svc_report_listening(const char* service, std::uint32_t address_be, int port) {
    con_print("%s%s listening on %s port %d]\n", line_head().c_str(), service, plat_ipv4_text(address_be).c_str(),
              port);
}
