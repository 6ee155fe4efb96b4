// The ASYNC deframer: received bytes as the modem hands them on (first
// byte even), or single bits (odd), in both cases fed to the station's
// receiver and to a receiver of its own whose output is checked.
#include <cstdlib>

#include "datalink/async.h"
#include "fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_station_init();
    if (size < 1) return 0;
    AsyncReceiver own;
    for (std::size_t i = 1; i < size; ++i) {
        if ((data[0] & 1) == 0) {
            async_receive_byte(data[i]);
        } else {
            for (int b = 7; b >= 0; --b) async_receive_bit((data[i] >> b) & 1);
        }
        for (int b = 7; b >= 0; --b) {
            const AsyncRxOutput out = own.receive_bit((data[i] >> b) & 1);
            if (out.character < -1 || out.character > 255) std::abort();
            if (own.state() < 0 || own.state() > 9) std::abort();
        }
    }
    fuzz_engine_step();
    return 0;
}
