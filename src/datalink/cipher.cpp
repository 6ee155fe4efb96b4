#include "datalink/cipher.h"

// The DES block operations are OpenSSL's (libcrypto's DES routines, which
// take a key schedule that can be adjusted: the transfer cipher holds one
// bit of K2's schedule at 0, which no higher-level interface can express).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/des.h>

#include <array>
#include <cstring>
#include <mutex>

#include "core/db.h"

static_assert(sizeof(DES_key_schedule) == sizeof(DesContext::schedule), "room for libcrypto's key schedule");

namespace {

// The round keys as FIPS 46 states them (the context's round_key view):
// entry i of a table names the input bit (1 = most significant) that
// becomes output bit i + 1.
constexpr std::array<std::uint8_t, 56> kPc1 = {
    57, 49, 41, 33, 25, 17, 9,  1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};
constexpr std::array<std::uint8_t, 48> kPc2 = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                               26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                               51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Left shifts of C and D before rounds 1..16.
constexpr std::array<std::uint8_t, 16> kShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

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

DES_key_schedule* schedule_of(DesContext* ctx) { return reinterpret_cast<DES_key_schedule*>(ctx->schedule); }
// libcrypto's block call takes the schedule as writable; it only reads it.
DES_key_schedule* schedule_of(const DesContext* ctx) {
    return reinterpret_cast<DES_key_schedule*>(const_cast<unsigned char*>(ctx->schedule));
}

// Where libcrypto keeps the first bit that PC-2 selects for round 1: the
// lowest bit of the six that round 1 feeds into S1.
constexpr DES_LONG kRound1FirstBit = 0x4;

// Bytes 1..7 take the old byte 0, then byte 0 takes the ciphertext byte.
void feed_back(std::uint8_t reg[8], std::uint8_t cipher_byte) {
    std::memset(reg + 1, reg[0], 7);
    reg[0] = cipher_byte;
}

std::uint8_t des3_keystream(const std::uint8_t reg[8], DesContext ctx[3]) {
    DES_cblock in;
    DES_cblock s;
    std::memcpy(in, reg, sizeof in);
    // E_K3(D_K2(E_K1(R))).
    DES_ecb3_encrypt(&in, &s, schedule_of(&ctx[0]), schedule_of(&ctx[1]), schedule_of(&ctx[2]), DES_ENCRYPT);
    const std::uint8_t first = s[0];
    OPENSSL_cleanse(s, sizeof s);
    return first;
}

// Overwrites key material so that it does not linger on the stack.
void wipe(void* p, std::size_t n) { OPENSSL_cleanse(p, n); }

// The three schedules of the transfer key, made when a block first needs
// them and again only when the key changes: a file arrives in many blocks
// under one key, and the schedules cost more than a short block's bytes.
// Each block starts from a copy, so its registers start from zero.
struct ScheduleCache {
    std::mutex lock;
    bool valid = false;
    std::uint8_t key[kTransferKeyBytes];
    DesContext ctx[3];
};

ScheduleCache& schedule_cache() {
    static ScheduleCache cache;
    return cache;
}

void transfer_schedules(const std::uint8_t key[kTransferKeyBytes], DesContext ctx[3]) {
    ScheduleCache& cache = schedule_cache();
    std::lock_guard<std::mutex> lock(cache.lock);
    if (!cache.valid || CRYPTO_memcmp(cache.key, key, kTransferKeyBytes) != 0) {
        for (int i = 0; i < 3; ++i) des_key_schedule(key + 8 * i, &cache.ctx[i]);
        des3_clear_register(cache.ctx);
        std::memcpy(cache.key, key, kTransferKeyBytes);
        cache.valid = true;
    }
    std::memcpy(ctx, cache.ctx, sizeof cache.ctx);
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
    transfer_schedules(key, ctx);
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
    DES_cblock k;
    std::memcpy(k, key, sizeof k);
    // Parity bits are ignored, and no key is refused as weak.
    DES_set_key_unchecked(&k, schedule_of(ctx));
    OPENSSL_cleanse(k, sizeof k);
    std::memset(ctx->decrypt_register, 0, sizeof ctx->decrypt_register);
    std::memset(ctx->encrypt_register, 0, sizeof ctx->encrypt_register);
}

void des_encrypt_block(const std::uint8_t in[kDesBlockBytes], std::uint8_t out[kDesBlockBytes], const DesContext* ctx) {
    DES_cblock i;
    DES_cblock o;
    std::memcpy(i, in, sizeof i);
    DES_ecb_encrypt(&i, &o, schedule_of(ctx), DES_ENCRYPT);
    std::memcpy(out, o, sizeof o);
}

void des_decrypt_block(const std::uint8_t in[kDesBlockBytes], std::uint8_t out[kDesBlockBytes], const DesContext* ctx) {
    DES_cblock i;
    DES_cblock o;
    std::memcpy(i, in, sizeof i);
    DES_ecb_encrypt(&i, &o, schedule_of(ctx), DES_DECRYPT);
    std::memcpy(out, o, sizeof o);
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
    schedule_of(&ctx[1])->ks[0].deslong[0] &= ~kRound1FirstBit;
}

void ftp_encrypt(std::uint8_t* bytes, std::size_t count) { ftp_cipher(bytes, count, true); }

void ftp_decrypt(std::uint8_t* bytes, std::size_t count) { ftp_cipher(bytes, count, false); }
