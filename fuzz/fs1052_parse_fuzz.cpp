// The data link's byte parser. Random bytes seldom pass a CRC-32, so the
// input describes a reception piece by piece and the harness closes each
// frame with its right CRC: a control frame of each type, a data frame of
// the announced size, sync runs, or raw bytes (which may be anything).
// The first three bytes set the announced series (bytes per frame, frames)
// and the addresses' mode.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "datalink/fs1052/fs1052.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    Fs1052Link link;
    link.fs1052_set_local_address("ME", 2);
    link.fs1052_set_remote_address("PEER", 4);
    link.fs1052_set_send_callback([](const std::uint8_t*, int) {});
    link.fs1052_set_log_callback([](const char*) {});
    link.fs1052_set_debug((data[2] & 0x80) != 0);
    const int bpf = (data[0] | (data[1] << 8)) & 0x3FF;
    link.rx_series_mut().bytes_per_frame = bpf;
    link.rx_series_mut().frames = data[2] & 0x7F;
    if (data[1] & 0x80) link.fs1052_enable();

    std::vector<std::uint8_t> stream;
    std::size_t i = 3;
    auto take = [&](std::size_t n) {
        const std::size_t from = stream.size();
        for (std::size_t k = 0; k < n; ++k) stream.push_back(i < size ? data[i++] : 0);
        return from;
    };
    while (i < size) {
        const std::uint8_t op = data[i++];
        std::size_t length = 0;
        switch (op & 7) {
            case 0: take(1 + (op >> 3)); continue;                     // raw bytes
            case 1: stream.insert(stream.end(), 3, 0x5C); continue;    // the sync run
            case 2: stream.insert(stream.end(), 2, 0x5C); continue;    // a gap
            case 3: length = 6; break;                                 // control, type 1
            case 4: length = 41; break;                                // type 2
            case 5: length = 53; break;                                // type 3
            case 6: length = 61; break;                                // type 4
            case 7: length = 5 + static_cast<std::size_t>(bpf); break; // a data frame
        }
        const std::size_t from = take(length);
        // The header's type bits as the kind says, unless the op asks for raw.
        if (!(op & 0x80)) {
            stream[from] = static_cast<std::uint8_t>((stream[from] & 0xFC) | ((op & 7) == 7 ? 0x01 : 0x03));
        }
        stream.resize(stream.size() + 4);
        fs1052_append_crc32(stream.data() + from, static_cast<int>(length));
    }
    for (std::size_t k = 0; k < stream.size(); ++k) {
        link.fs1052_parse_byte(stream[k]);
        if ((k & 63) == 0) link.fs1052_tick();
    }
    return 0;
}
