#include "datalink/svc.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_file.h"
#include "platform/plat_socket.h"

namespace {

std::atomic<int> g_idle_ms{-1};
std::atomic<int> g_command_ms{-1};
std::atomic<int> g_connection_ms{-1};

std::string line_head() { return "[" + con_time_text() + "][" + con_channel_text(db_current_channel()) + "]["; }

int seconds_from_environment(const char* variable, int default_s) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') return default_s * 1000;
    const char* end = text + std::strlen(text);
    int s = 0;
    auto [p, ec] = std::from_chars(text, end, s);
    if (ec != std::errc() || p != end || s < 1 || s > 86400) {
        con_print("%s%s=\"%.20s\" is not 1 to 86400 seconds; %d used]\n", line_head().c_str(), variable, text,
                  default_s);
        return default_s * 1000;
    }
    return s * 1000;
}

int setting_ms(std::atomic<int>& setting, const char* variable, int default_s) {
    int ms = setting.load();
    if (ms < 0) {
        ms = seconds_from_environment(variable, default_s);
        setting = ms;
    }
    return ms;
}

}  // namespace

int svc_idle_timeout_ms() { return setting_ms(g_idle_ms, "HFSTATION_IDLE_TIMEOUT_S", kSvcDefaultIdleTimeoutS); }
int svc_command_timeout_ms() {
    return setting_ms(g_command_ms, "HFSTATION_COMMAND_TIMEOUT_S", kSvcDefaultCommandTimeoutS);
}
int svc_connection_timeout_ms() {
    return setting_ms(g_connection_ms, "HFSTATION_CONNECTION_TIMEOUT_S", kSvcDefaultConnectionTimeoutS);
}

void svc_set_idle_timeout_ms(int ms) { g_idle_ms = ms < 0 ? -1 : ms; }
void svc_set_command_timeout_ms(int ms) { g_command_ms = ms < 0 ? -1 : ms; }
void svc_set_connection_timeout_ms(int ms) { g_connection_ms = ms < 0 ? -1 : ms; }

void svc_make_folders() {
    bool made = false;
    for (const char* folder : {"download", "email"}) {
        std::error_code ec;
        made = std::filesystem::create_directory(folder, ec) || made;
        if (ec || !std::filesystem::is_directory(folder, ec))
            con_print("%sCannot make the folder %s: %s]\n", line_head().c_str(), folder,
                      ec ? ec.message().c_str() : "a file of that name is in the way");
    }
    // A folder just made is there after a crash only once the station's
    // folder that holds it is synced: the mail and files kept in it later
    // would be lost with it.
    if (made) {
        if (const int err = plat_sync_parent_dir("download"))
            con_print("%sCannot sync the station folder: %s]\n", line_head().c_str(), std::strerror(err));
    }
}

void svc_report_listening(const char* service, std::uint32_t address_be, int port) {
    con_print("%s%s listening on %s port %d]\n", line_head().c_str(), service, plat_ipv4_text(address_be).c_str(),
              port);
}
