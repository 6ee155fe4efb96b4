// The TCP command interface: each input is the chunks one client sends,
// split where the input holds a 0xFF byte. The station's operations are
// recorders, so the interface's own parsing and replies are what runs.
#include <string>

#include "datalink/quelm/quelm.h"
#include "fuzz_station.h"

namespace {

QuelmActions recorders() {
    QuelmActions a{};
    a.is_linked_quiet = [] { return false; };
    a.call_one = [](const char*, const char*) {};
    a.call_individual = [](const char*, const char*) {};
    a.call = [](const char* const*, int, const char*) {};
    a.clear_one = [](const char*, const char*) {};
    a.set_tis_termination = [] {};
    a.set_tws_termination = [] {};
    a.open_cat_port = [](int) { return -1; };
    a.execute_line = [](char*) { return 1; };
    a.post_start_scan = [] {};
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_station_init();
    static bool set = false;
    if (!set) {
        quelm_set_actions(recorders());
        set = true;
    }
    quelm_reset_state();
    std::size_t from = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0xFF) {
            if (i > from) quelm_handle_command(reinterpret_cast<const char*>(data + from), i - from);
            from = i + 1;
        }
    }
    fuzz_engine_step();
    return 0;
}
