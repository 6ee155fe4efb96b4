// The text command interpreter: command lines as the operator, a command
// file or the TCP interface give them (first byte even), or the same bytes
// as a command file run by LOAD CONFIG (first byte odd). QUIT and EXIT go
// to a shutdown hook that does nothing here, so the process runs on.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_station.h"

namespace {

void run_line(const std::string& line) {
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back('\0');
    mmi_execute_line(buf.data());
    fuzz_engine_step();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_station_init();
    static bool hooked = false;
    if (!hooked) {
        mmi_set_quit_hook([] {});
        hooked = true;
    }
    if (size < 1) return 0;
    fuzz_restore_defaults();
    mmi_reset_text_mode();
    if ((data[0] & 1) == 0) {
        fuzz_for_each_line(data + 1, size - 1, run_line);
    } else {
        if (FILE* f = std::fopen("FUZZ.QRG", "wb")) {
            std::fwrite(data + 1, 1, size - 1, f);
            std::fclose(f);
        }
        run_line("LOAD CONFIG FUZZ.QRG");
    }
    mmi_reset_text_mode();
    fuzz_engine_step(1000);
    return 0;
}
