// The SMTP dialogue: the chunks one client sends (split at 0xFF bytes), as
// the SMTP thread hands them on, then the client goes.
#include <string>

#include "datalink/mail/mail.h"
#include "fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_station_init();
    smtp_greet();
    std::size_t from = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0xFF) {
            // The thread's buffer ends every chunk with a NUL.
            const std::string chunk(reinterpret_cast<const char*>(data + from), i - from);
            if (!chunk.empty() && !smtp_receive(chunk.c_str(), chunk.size())) break;
            from = i + 1;
        }
    }
    smtp_client_gone();
    fuzz_engine_step();
    return 0;
}
