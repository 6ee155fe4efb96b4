// CRC-32 of the data-link frames: the IEEE 802.3 polynomial processed
// bit-reflected (0xEDB88320), register preset to 0 and no final inversion,
// so the CRC run over a frame followed by its own CRC gives 0.
#include "datalink/fs1052/fs1052.h"

namespace {

// Byte-wise table of the bit-serial rule, built at compile time.
constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        for (int b = 0; b < 8; ++b) r = (r & 1u) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        t[i] = r;
    }
    return t;
}
constexpr auto kCrcTable = make_table();

}  // namespace

std::uint32_t fs1052_crc32_update(std::uint32_t crc, std::uint8_t byte) {
    return (crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFFu];
}

std::uint32_t fs1052_crc32(const std::uint8_t* bytes, int count) {
    std::uint32_t crc = 0;
    for (int i = 0; i < count; ++i) crc = fs1052_crc32_update(crc, bytes[i]);
    return crc;
}

int fs1052_append_crc32(std::uint8_t* buffer, int count) {
    const std::uint32_t crc = fs1052_crc32(buffer, count);
    for (int i = 0; i < 4; ++i) buffer[count + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return 4;
}
