// The plug-in radio library: a shared library that exports
//   extern "C" int EntryPoint(int command, void* argument);
// and drives a radio none of the station's command sets knows. The
// station hands it the channel to tune, keying, every reply line and the
// release at exit as numbered commands (RadioDllCommand).
//
// Calls into the library are serialised by one recursive lock: the
// library's reply callback runs inside command 7 and may itself send.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_file.h"
#include "platform/plat_notice.h"
#include "platform/plat_serial.h"
#include "platform/plat_sync.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

using EntryPointFn = int (*)(int, void*);

CriticalSection g_dll_lock;
EntryPointFn g_entry = nullptr;
char g_file_name[kRadioDllNameSize] = {};
bool g_name_read = false;  // the kept name has been read in this run

// The library's name is kept in a small text file beside the database
// file (whose image has no field for it): one line, the name.
constexpr const char* kNameFile = "DLLRADIO.TXT";

std::string name_file_path() {
    std::string db = db_file_name();
    const auto slash = db.rfind('/');
    if (slash == std::string::npos) return kNameFile;
    return db.substr(0, slash + 1) + kNameFile;
}

// A name as the dialog takes it: printable, shorter than the field.
bool name_ok(const std::string& n) {
    if (n.size() >= static_cast<std::size_t>(kRadioDllNameSize)) return false;
    for (unsigned char c : n) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Reads the kept name once the database is loaded (lock held).
void read_kept_name() {
    if (g_name_read || !db_loaded()) return;
    g_name_read = true;
    if (g_file_name[0] != '\0') return;  // set in this run already
    const std::string path = name_file_path();
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return;
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return;
    std::string n(line);
    while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
    if (!name_ok(n)) {
        con_print("* %s: the radio library name is not valid, not used\n", path.c_str());
        return;
    }
    std::snprintf(g_file_name, sizeof g_file_name, "%s", n.c_str());
}

// Writes the name to a temporary file renamed over the kept one (lock held).
void save_kept_name() {
    if (!db_loaded()) return;  // as the database: nothing is written before the load
    const std::string path = name_file_path();
    const std::string text = std::string(g_file_name) + "\n";
    const int err = plat_replace_file(path, text.data(), text.size(), 0644);
    if (err != 0) con_print("* %s COULD NOT BE WRITTEN: %s\n", path.c_str(), std::strerror(err));
}

// A name without a directory is taken from the working directory, not from
// the loader's search path, so that the library the operator named in the
// working directory is the one loaded.
std::string resolve(const char* name) {
    std::string n(name);
    if (n.empty() || n[0] == '/') return n;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return "./" + n;
    return std::string(cwd) + "/" + n;
}

}  // namespace

void radio_set_dll_file_name(const char* name) {
    CriticalLock lock(g_dll_lock);
    std::snprintf(g_file_name, sizeof g_file_name, "%s", name ? name : "");
    g_name_read = true;  // the name of this run wins over the kept one
    save_kept_name();
}

std::string radio_dll_file_name() {
    CriticalLock lock(g_dll_lock);
    read_kept_name();
    return std::string(g_file_name);
}

void radio_dll_load(const char* file_name) {
    CriticalLock lock(g_dll_lock);
    g_entry = nullptr;
    void* handle = nullptr;
    if (file_name != nullptr && file_name[0] != '\0') {
        handle = dlopen(resolve(file_name).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle != nullptr) {
        // Never closed: the library may keep threads and our callbacks.
        void* symbol = dlsym(handle, "EntryPoint");
        g_entry = reinterpret_cast<EntryPointFn>(symbol);
    }
    if (g_entry == nullptr) {
        const char* why = handle == nullptr ? dlerror() : "no EntryPoint";
        con_print("Radio DLL \"%s\": %s\n", file_name ? file_name : "", why ? why : "not loaded");
        plat_notice("Unable to load Radio DLL ");
    }
}

void radio_dll_reset_for_test() {
    CriticalLock lock(g_dll_lock);
    g_entry = nullptr;
    g_file_name[0] = '\0';
    g_name_read = false;
}

bool radio_dll_loaded() {
    CriticalLock lock(g_dll_lock);
    return g_entry != nullptr;
}

int radio_dll_call(int command, void* argument) {
    CriticalLock lock(g_dll_lock);
    if (g_entry == nullptr) return 0;
    return g_entry(command, argument);
}

void radio_dll_reply_callback(int ok) {
    if (ok == 1) radio_reply_done();
    else radio_reply_rejected();
}

bool radio_dll_setup() {
    radio_dll_load(radio_dll_file_name().c_str());
    if (!radio_dll_loaded()) return true;  // the notice is out; the CAT port stays closed

    // The library writes at most 39 characters and a NUL; whatever it
    // writes, the text ends within the buffer.
    char settings[kRadioDllSettingsSize] = {};
    radio_dll_call(DLL_CMD_GET_SETTINGS, settings);
    settings[sizeof settings - 1] = '\0';
    SerialSettings parsed;
    if (!plat_serial_parse_settings(settings, &parsed)) {
        con_print("Radio DLL: serial settings \"%s\" are not valid\n", settings);
        return false;
    }
    CommPort& cat = radio_cat_port();
    if (!cat.set_comm_port(db_get_radio_port()) || !cat.set_input_mode(kSerialInputBinary) ||
        !cat.set_settings(settings) || !cat.set_port_open(true)) {
        return false;
    }
    std::uint8_t terminator = 0;
    radio_dll_call(DLL_CMD_GET_TERMINATOR, &terminator);
    radio_dll_call(DLL_CMD_SEND_FUNCTION, reinterpret_cast<void*>(&radio_send));
    radio_dll_call(DLL_CMD_REPLY_CALLBACK, reinterpret_cast<void*>(&radio_dll_reply_callback));
    radio_set_reply_terminators(terminator, terminator);
    radio_dll_call(DLL_CMD_READY, nullptr);
    radio_dll_call(DLL_CMD_START, nullptr);
    radio_log("Radio Setup: DLL RADIO being initialized]");
    return true;
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return radio_dll_setup(); }

void op_tune(int, const ChannelRecord& ch) { radio_dll_call(DLL_CMD_TUNE, const_cast<ChannelRecord*>(&ch)); }

void op_ptt_on(int, bool) { radio_dll_call(DLL_CMD_PTT_ON, nullptr); }

void op_ptt_off(int, bool) { radio_dll_call(DLL_CMD_PTT_OFF, nullptr); }

void op_dispatch_reply(int, const char* line, int) {
    // The library gets the line with its NUL; the length is not passed.
    radio_dll_call(DLL_CMD_REPLY_LINE, const_cast<char*>(line));
}

void op_release(int) { radio_dll_call(DLL_CMD_RELEASE, nullptr); }

}  // namespace

constexpr RadioOps cat_dll_ops = {
    .family = "plug-in library",
    .setup = op_setup,
    .attenuator = RADIO_NO_OP,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = RADIO_NO_OP,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = op_ptt_on,
    .ptt_off = op_ptt_off,
    .atu_tune = RADIO_NO_OP,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = op_release,
};
static_assert(radio_ops_first_empty(cat_dll_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
