// libFuzzer target for the data link's byte parser: the first three bytes
// set the announced series (bytes per frame, frame count), the rest is the
// byte stream the modem would deliver.
#include <cstddef>
#include <cstdint>

#include "datalink/fs1052/fs1052.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    Fs1052Link link;
    link.fs1052_set_local_address("ME", 2);
    link.fs1052_set_remote_address("PEER", 4);
    link.fs1052_set_send_callback([](const std::uint8_t*, int) {});
    link.fs1052_set_log_callback([](const char*) {});
    link.fs1052_set_debug(true);
    link.rx_series_mut().bytes_per_frame = (data[0] | (data[1] << 8)) & 0x3FF;
    link.rx_series_mut().frames = data[2];
    for (std::size_t i = 3; i < size; ++i) {
        link.fs1052_parse_byte(data[i]);
        if ((i & 63) == 0) link.fs1052_tick();
    }
    return 0;
}
