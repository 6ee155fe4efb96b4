// The radio reply dispatch: replies of any model's CAT port. The first
// byte chooses the radio model (every code 0 to 121), the second the byte
// that separates one reply from the next in the rest of the input (replies
// are binary for some models); each reply is cut to the reply line's size.
#include <algorithm>

#include "fuzz_station.h"
#include "radio/radio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_station_init();
    if (size < 2) return 0;
    db_set_radio_model(data[0] % 122);
    const std::uint8_t separator = data[1];
    std::size_t from = 2;
    for (std::size_t i = 2; i <= size; ++i) {
        if (i == size || data[i] == separator) {
            const std::size_t n = std::min<std::size_t>(i - from, kReplyLineSize);
            if (n > 0) radio_dispatch_reply(reinterpret_cast<const char*>(data + from), static_cast<int>(n));
            from = i + 1;
        }
    }
    fuzz_engine_step();
    return 0;
}
