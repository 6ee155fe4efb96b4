#include "core/crc16.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr unsigned kPoly = 0x1021;

// kSlice[0][i]: the byte i followed by eight zero bits, divided through the
// polynomial (MSB first). kSlice[k][b]: the CRC contribution of byte b
// followed by k zero bytes, for eight bytes at a time.
struct SliceTables {
    std::uint16_t t[8][256];
};

constexpr SliceTables make_slices() {
    SliceTables s{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i << 8;
        for (int bit = 0; bit < 8; ++bit) v = (v & 0x8000u) ? ((v << 1) ^ kPoly) : (v << 1);
        s.t[0][i] = static_cast<std::uint16_t>(v & 0xFFFFu);
    }
    for (unsigned k = 1; k < 8; ++k)
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned prev = s.t[k - 1][b];
            s.t[k][b] = static_cast<std::uint16_t>(((prev << 8) ^ s.t[0][prev >> 8]) & 0xFFFFu);
        }
    return s;
}

constexpr SliceTables kSlices = make_slices();
constexpr const std::uint16_t* kTable = kSlices.t[0];
static_assert(kSlices.t[0][1] == 0x1021 && kSlices.t[0][2] == 0x2042 && kSlices.t[0][3] == 0x3063);
static_assert(kSlices.t[0][15] == 0xF1EF && kSlices.t[0][255] == 0x1EF0);

unsigned fold_bytes(const unsigned char* p, std::size_t len, unsigned c) {
    for (std::size_t i = 0; i < len; ++i) c = (kTable[(p[i] ^ (c >> 8)) & 0xFFu] ^ (c << 8)) & 0xFFFFu;
    return c;
}

unsigned fold_tables(const unsigned char* p, std::size_t len, unsigned c) {
    const auto& s = kSlices.t;
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        c = s[7][p[i] ^ (c >> 8)] ^ s[6][p[i + 1] ^ (c & 0xFFu)] ^ s[5][p[i + 2]] ^ s[4][p[i + 3]] ^ s[3][p[i + 4]] ^
            s[2][p[i + 5]] ^ s[1][p[i + 6]] ^ s[0][p[i + 7]];
    }
    return fold_bytes(p + i, len - i, c);
}

#if defined(__x86_64__)

// Long blocks by carry-less multiplication. The data is a polynomial over
// GF(2), most significant bit first, and the CRC state is the data times
// x^16 modulo the polynomial, the starting state added to the first 16
// bits. A 128-bit piece X = H x^64 + L that stands d bits before the end
// of what is read so far is worth H (x^(d+64) mod P) + L (x^d mod P): a
// product of under 80 bits, added to the piece d bits later. Four pieces
// run side by side, 512 bits apart; they are folded into one at the end,
// and the 16 bytes left over go through the table with a zero state.
constexpr std::uint64_t x_pow_mod(unsigned k) {
    unsigned r = 1;
    for (unsigned i = 0; i < k; ++i) {
        r <<= 1;
        if (r & 0x10000u) r ^= 0x10000u | kPoly;
    }
    return r;
}
constexpr std::uint64_t kX128 = x_pow_mod(128), kX192 = x_pow_mod(192);
constexpr std::uint64_t kX512 = x_pow_mod(512), kX576 = x_pow_mod(576);

__attribute__((target("pclmul,ssse3"), always_inline)) inline __m128i fold_by(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00));
}

// 16 bytes as a 128-bit number, the first byte the most significant.
__attribute__((target("pclmul,ssse3"), always_inline)) inline __m128i load_be(const unsigned char* p) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// len at least 64.
__attribute__((target("pclmul,ssse3"))) unsigned fold_clmul(const unsigned char* p, std::size_t len, unsigned c) {
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(kX192), static_cast<long long>(kX128));
    const __m128i by512 = _mm_set_epi64x(static_cast<long long>(kX576), static_cast<long long>(kX512));
    // 64 bytes are taken at a time into a local copy, and the pieces read
    // from fixed places in it.
    unsigned char in[64];
    std::memcpy(in, p, sizeof in);
    __m128i x0 = _mm_xor_si128(load_be(in), _mm_set_epi64x(static_cast<long long>(std::uint64_t{c} << 48), 0));
    __m128i x1 = load_be(in + 16);
    __m128i x2 = load_be(in + 32);
    __m128i x3 = load_be(in + 48);
    std::size_t i = 64;
    for (; i + 64 <= len; i += 64) {
        std::memcpy(in, p + i, sizeof in);
        x0 = _mm_xor_si128(fold_by(x0, by512), load_be(in));
        x1 = _mm_xor_si128(fold_by(x1, by512), load_be(in + 16));
        x2 = _mm_xor_si128(fold_by(x2, by512), load_be(in + 32));
        x3 = _mm_xor_si128(fold_by(x3, by512), load_be(in + 48));
    }
    __m128i x = _mm_xor_si128(fold_by(x0, by128), x1);
    x = _mm_xor_si128(fold_by(x, by128), x2);
    x = _mm_xor_si128(fold_by(x, by128), x3);
    for (; i + 16 <= len; i += 16) x = _mm_xor_si128(fold_by(x, by128), load_be(p + i));
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    unsigned char rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(x, reverse));
    return fold_bytes(p + i, len - i, fold_tables(rest, sizeof rest, 0));
}

bool have_clmul() {
    static const bool ok = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return ok;
}

#endif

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
    const unsigned c = static_cast<unsigned>(*crc) & 0xFFFFu;
#if defined(__x86_64__)
    if (len >= 64 && have_clmul()) {
        *crc = static_cast<int>(fold_clmul(p, len, c));
        return;
    }
#endif
    *crc = static_cast<int>(fold_tables(p, len, c));
}

void crc16_block_tables(const void* data, std::size_t len, int* crc) {
    *crc = static_cast<int>(
        fold_tables(static_cast<const unsigned char*>(data), len, static_cast<unsigned>(*crc) & 0xFFFFu));
}
