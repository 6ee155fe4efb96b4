#include "datalink/cipher.h"

#include <array>
#include <cstring>
#include <mutex>

#include "core/db.h"

namespace {

// Permutation tables as FIPS 46 prints them: entry i names the input bit
// (1 = most significant) that becomes output bit i + 1.
constexpr std::array<std::uint8_t, 64> kIp = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr std::array<std::uint8_t, 64> kFp = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
constexpr std::array<std::uint8_t, 48> kE = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr std::array<std::uint8_t, 32> kP = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr std::array<std::uint8_t, 56> kPc1 = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr std::array<std::uint8_t, 48> kPc2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Left shifts of C and D before rounds 1..16.
constexpr std::array<std::uint8_t, 16> kShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1..S8, each 4 rows of 16 columns.
constexpr std::uint8_t kS[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Output bit i + 1 (counted from the most significant of `out_bits`) is
// input bit table[i] (counted from the most significant of `in_bits`).
template <std::size_t N>
std::uint64_t permute(std::uint64_t in, int in_bits, const std::array<std::uint8_t, N>& table) {
    std::uint64_t out = 0;
    for (std::uint8_t src : table) out = (out << 1) | ((in >> (in_bits - src)) & 1u);
    return out;
}

std::uint64_t load64(const std::uint8_t b[8]) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
    return v;
}

void store64(std::uint64_t v, std::uint8_t b[8]) {
    for (int i = 7; i >= 0; --i) {
        b[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

// Lookup tables derived once from the tables above: the initial and final
// permutations by input byte, and each S-box merged with P, indexed by its
// six raw input bits. They make a block about twenty times faster than
// permuting bit by bit (a 500,000-byte transfer is three DES blocks per
// byte on the engine thread).
struct FastTables {
    std::uint64_t ip[8][256];
    std::uint64_t fp[8][256];
    std::uint32_t sp[8][64];
};

const FastTables& fast_tables() {
    static const FastTables tables = [] {
        FastTables t{};
        for (int pos = 0; pos < 8; ++pos) {
            for (int v = 0; v < 256; ++v) {
                const std::uint64_t in = static_cast<std::uint64_t>(v) << (56 - 8 * pos);
                t.ip[pos][v] = permute(in, 64, kIp);
                t.fp[pos][v] = permute(in, 64, kFp);
            }
        }
        for (int j = 0; j < 8; ++j) {
            for (unsigned b = 0; b < 64; ++b) {
                const unsigned row = ((b >> 4) & 2u) | (b & 1u);
                const unsigned col = (b >> 1) & 0xFu;
                const std::uint32_t s = static_cast<std::uint32_t>(kS[j][row * 16 + col]) << (28 - 4 * j);
                t.sp[j][b] = static_cast<std::uint32_t>(permute(s, 32, kP));
            }
        }
        return t;
    }();
    return tables;
}

std::uint64_t permute_bytes(std::uint64_t in, const std::uint64_t (&table)[8][256]) {
    std::uint64_t out = 0;
    for (int pos = 0; pos < 8; ++pos) out |= table[pos][(in >> (56 - 8 * pos)) & 0xFFu];
    return out;
}

std::uint32_t rotl32(std::uint32_t v, unsigned n) { return n == 0 ? v : (v << n) | (v >> (32 - n)); }

// E as rotations: group j, bit m is input bit (4j - 1 + m) mod 32 + 1.
constexpr bool expansion_is_rotations() {
    for (int j = 0; j < 8; ++j)
        for (int m = 0; m < 6; ++m)
            if (kE[static_cast<std::size_t>(6 * j + m)] != (4 * j + 31 + m) % 32 + 1) return false;
    return true;
}
static_assert(expansion_is_rotations());

// f(R, K): the expansion E takes, for S-box j, the six bits of R starting
// at bit 4j - 1 (0 = most significant, wrapping round), so each group is a
// rotation of R.
std::uint32_t feistel(std::uint32_t r, std::uint64_t round_key, const FastTables& t) {
    std::uint32_t out = 0;
    for (int j = 0; j < 8; ++j) {
        const unsigned start = static_cast<unsigned>((4 * j + 31) % 32);
        const unsigned e = rotl32(r, start) >> 26;
        const unsigned k = static_cast<unsigned>(round_key >> (42 - 6 * j)) & 0x3Fu;
        out |= t.sp[j][e ^ k];
    }
    return out;
}

void des_crypt(const std::uint8_t in[8], std::uint8_t out[8], const DesContext* ctx, bool decrypt) {
    const FastTables& t = fast_tables();
    const std::uint64_t ip = permute_bytes(load64(in), t.ip);
    std::uint32_t l = static_cast<std::uint32_t>(ip >> 32);
    std::uint32_t r = static_cast<std::uint32_t>(ip);
    for (int i = 0; i < kDesRounds; ++i) {
        const std::uint64_t k = ctx->round_key[decrypt ? kDesRounds - 1 - i : i];
        const std::uint32_t next = l ^ feistel(r, k, t);
        l = r;
        r = next;
    }
    // The halves are not swapped after the last round: R16 L16 goes to FP.
    store64(permute_bytes((static_cast<std::uint64_t>(r) << 32) | l, t.fp), out);
}

// Bytes 1..7 take the old byte 0, then byte 0 takes the ciphertext byte.
void feed_back(std::uint8_t reg[8], std::uint8_t cipher_byte) {
    std::memset(reg + 1, reg[0], 7);
    reg[0] = cipher_byte;
}

std::uint8_t des3_keystream(const std::uint8_t reg[8], DesContext ctx[3]) {
    std::uint8_t s[8];
    des_encrypt_block(reg, s, &ctx[0]);
    des_decrypt_block(s, s, &ctx[1]);
    des_encrypt_block(s, s, &ctx[2]);
    const std::uint8_t first = s[0];
    std::memset(s, 0, sizeof s);
    return first;
}

// Overwrites key material so that it does not linger on the stack.
void wipe(void* p, std::size_t n) {
    volatile std::uint8_t* v = static_cast<volatile std::uint8_t*>(p);
    while (n-- > 0) *v++ = 0;
}

void ftp_cipher(std::uint8_t* bytes, std::size_t count, bool encrypt) {
    std::uint8_t key[kTransferKeyBytes];
    {
        CriticalLock lock(db_lock());
        const StationConfig* cfg = db_config();
        if (cfg == nullptr || cfg->secure_transfer != 1) return;
        std::memcpy(key, cfg->transfer_key, sizeof key);
    }
    DesContext ctx[3];
    for (int i = 0; i < 3; ++i) des_key_schedule(key + 8 * i, &ctx[i]);
    des3_clear_register(ctx);
    for (std::size_t i = 0; i < count; ++i) {
        if (encrypt) des3_cfb8_encrypt_byte(bytes[i], &bytes[i], ctx);
        else des3_cfb8_decrypt_byte(bytes[i], &bytes[i], ctx);
    }
    wipe(ctx, sizeof ctx);
    wipe(key, sizeof key);
}

}  // namespace

void des_key_schedule(const std::uint8_t key[kDesBlockBytes], DesContext* ctx) {
    const std::uint64_t cd = permute(load64(key), 64, kPc1);
    std::uint32_t c = static_cast<std::uint32_t>(cd >> 28) & 0x0FFFFFFFu;
    std::uint32_t d = static_cast<std::uint32_t>(cd) & 0x0FFFFFFFu;
    for (int i = 0; i < kDesRounds; ++i) {
        for (int s = 0; s < kShifts[i]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFFu;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFFu;
        }
        ctx->round_key[i] = permute((static_cast<std::uint64_t>(c) << 28) | d, 56, kPc2);
    }
    std::memset(ctx->decrypt_register, 0, sizeof ctx->decrypt_register);
    std::memset(ctx->encrypt_register, 0, sizeof ctx->encrypt_register);
}

void des_encrypt_block(const std::uint8_t in[kDesBlockBytes], std::uint8_t out[kDesBlockBytes],
                       const DesContext* ctx) {
    des_crypt(in, out, ctx, false);
}

void des_decrypt_block(const std::uint8_t in[kDesBlockBytes], std::uint8_t out[kDesBlockBytes],
                       const DesContext* ctx) {
    des_crypt(in, out, ctx, true);
}

void des_set_iv(const std::uint8_t iv[kDesBlockBytes], DesContext* ctx) {
    std::memcpy(ctx->decrypt_register, iv, kDesBlockBytes);
    std::memcpy(ctx->encrypt_register, iv, kDesBlockBytes);
}

void des_cfb8_encrypt_byte(std::uint8_t in, std::uint8_t* out, DesContext* ctx) {
    std::uint8_t s[8];
    des_encrypt_block(ctx->encrypt_register, s, ctx);
    const std::uint8_t c = in ^ s[0];
    feed_back(ctx->encrypt_register, c);
    *out = c;
}

void des_cfb8_decrypt_byte(std::uint8_t in, std::uint8_t* out, DesContext* ctx) {
    std::uint8_t s[8];
    des_encrypt_block(ctx->decrypt_register, s, ctx);
    feed_back(ctx->decrypt_register, in);
    *out = in ^ s[0];
}

void des3_cfb8_encrypt_byte(std::uint8_t in, std::uint8_t* out, DesContext ctx[3]) {
    const std::uint8_t c = in ^ des3_keystream(ctx[0].encrypt_register, ctx);
    feed_back(ctx[0].encrypt_register, c);
    *out = c;
}

void des3_cfb8_decrypt_byte(std::uint8_t in, std::uint8_t* out, DesContext ctx[3]) {
    const std::uint8_t s0 = des3_keystream(ctx[0].decrypt_register, ctx);
    feed_back(ctx[0].decrypt_register, in);
    *out = in ^ s0;
}

void des3_clear_register(DesContext ctx[3]) {
    std::memset(ctx[0].encrypt_register + 1, 0, kDesBlockBytes - 1);
    ctx[1].round_key[0] &= ~(std::uint64_t{1} << 47);
}

void ftp_encrypt(std::uint8_t* bytes, std::size_t count) { ftp_cipher(bytes, count, true); }

void ftp_decrypt(std::uint8_t* bytes, std::size_t count) { ftp_cipher(bytes, count, false); }
