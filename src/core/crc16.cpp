#include "core/crc16.h"

#include <array>

namespace {

// Entry i: the byte i followed by eight zero bits, divided through the
// polynomial 0x1021 (MSB first).
constexpr std::array<std::uint16_t, 256> make_table() {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        unsigned v = static_cast<unsigned>(i) << 8;
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 0x8000u) ? ((v << 1) ^ 0x1021u) : (v << 1);
        t[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(v & 0xFFFFu);
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> kTable = make_table();
static_assert(kTable[1] == 0x1021 && kTable[2] == 0x2042 && kTable[3] == 0x3063);
static_assert(kTable[15] == 0xF1EF && kTable[255] == 0x1EF0);

// Tables for eight bytes at a time (the database image is folded on every
// load and save): kSlice[k][b] is the CRC contribution of byte b followed
// by k zero bytes.
using SliceTables = std::array<std::array<std::uint16_t, 256>, 8>;
constexpr SliceTables make_slices() {
    SliceTables t{};
    t[0] = kTable;
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t b = 0; b < 256; ++b) {
            const unsigned prev = t[k - 1][b];
            t[k][b] = static_cast<std::uint16_t>(((prev << 8) ^ kTable[prev >> 8]) & 0xFFFFu);
        }
    return t;
}
constexpr SliceTables kSlice = make_slices();

}  // namespace

void crc16_init(int* crc) { *crc = 0xFFFF; }

void crc16_byte(int b, int* crc) {
    const unsigned c = static_cast<unsigned>(*crc) & 0xFFFFu;
    const unsigned idx = (static_cast<unsigned>(b) ^ (c >> 8)) & 0xFFu;
    *crc = static_cast<int>((kTable[idx] ^ (c << 8)) & 0xFFFFu);
}

void crc16_nibble(int n, int* crc) {
    // The nibble table is the first 16 entries of the byte table.
    const unsigned c = static_cast<unsigned>(*crc) & 0xFFFFu;
    const unsigned idx = ((c >> 12) ^ static_cast<unsigned>(n)) & 0xFu;
    *crc = static_cast<int>((kTable[idx] ^ (c << 4)) & 0xFFFFu);
}

void crc16_12bit(int v, int* crc) {
    crc16_byte((v >> 4) & 0xFF, crc);
    crc16_nibble(v & 0xF, crc);
}

void crc16_24bit(std::uint32_t w, int* crc) {
    crc16_byte(static_cast<int>((w >> 16) & 0xFFu), crc);
    crc16_byte(static_cast<int>((w >> 8) & 0xFFu), crc);
    crc16_byte(static_cast<int>(w & 0xFFu), crc);
}

void crc16_block(const void* data, std::size_t len, int* crc) {
    const auto* p = static_cast<const unsigned char*>(data);
    unsigned c = static_cast<unsigned>(*crc) & 0xFFFFu;
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        c = kSlice[7][p[i] ^ (c >> 8)] ^ kSlice[6][p[i + 1] ^ (c & 0xFFu)] ^ kSlice[5][p[i + 2]] ^
            kSlice[4][p[i + 3]] ^ kSlice[3][p[i + 4]] ^ kSlice[2][p[i + 5]] ^ kSlice[1][p[i + 6]] ^
            kSlice[0][p[i + 7]];
    }
    for (; i < len; ++i)
        c = (kTable[(p[i] ^ (c >> 8)) & 0xFFu] ^ (c << 8)) & 0xFFFFu;
    *crc = static_cast<int>(c);
}
