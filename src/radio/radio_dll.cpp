// The plug-in radio library: a shared library that exports
//   extern "C" int EntryPoint(int command, void* argument);
// and drives a radio none of the station's command sets knows. The
// station hands it the channel to tune, keying, every reply line and the
// release at exit as numbered commands (RadioDllCommand).
//
// Calls into the library are serialised by one recursive lock: the
// library's reply callback runs inside command 7 and may itself send.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_notice.h"
#include "platform/plat_serial.h"
#include "platform/plat_sync.h"
#include "radio/radio.h"

namespace {

using EntryPointFn = int (*)(int, void*);

CriticalSection g_dll_lock;
EntryPointFn g_entry = nullptr;
char g_file_name[kRadioDllNameSize] = {};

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
}

std::string radio_dll_file_name() {
    CriticalLock lock(g_dll_lock);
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
