// Transfer cipher: DES and triple DES in the station's 8-bit cipher
// feedback, byte by byte and in place, for file-transfer blocks.
//
// Both stations must run exactly this: the feedback register is not the
// shift register of standard CFB-8 (see des3_cfb8_encrypt_byte), each block
// starts from a zero register, and the first bit of K2's first round key is
// held at 0 for the whole block.
//
// Key material never leaves these functions: nothing here logs or prints.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kDesRounds = 16;
constexpr int kDesBlockBytes = 8;
constexpr int kTransferKeyBytes = 24;  // K1, K2, K3, 8 bytes each

// One DES key's schedule and the two feedback registers that go with it.
struct DesContext {
    // Round keys 1..16 in [0..15], 48 bits each, bit 47 the first bit that
    // PC-2 selects (as FIPS 46 states them; the blocks are computed by
    // libcrypto from `schedule`, which holds the same keys in its own form).
    std::uint64_t round_key[kDesRounds];
    alignas(8) unsigned char schedule[128];
    std::uint8_t decrypt_register[kDesBlockBytes];
    std::uint8_t encrypt_register[kDesBlockBytes];
};

// The 16 round keys of an 8-byte key (parity bits ignored); both registers
// cleared.
void des_key_schedule(const std::uint8_t key[kDesBlockBytes], DesContext* ctx);
// One block, in and out may be the same buffer.
void des_encrypt_block(const std::uint8_t in[kDesBlockBytes], std::uint8_t out[kDesBlockBytes], const DesContext* ctx);
void des_decrypt_block(const std::uint8_t in[kDesBlockBytes], std::uint8_t out[kDesBlockBytes], const DesContext* ctx);

// Both registers of one context.
void des_set_iv(const std::uint8_t iv[kDesBlockBytes], DesContext* ctx);
// Single-DES byte operations: keystream E_K(R), register update as below.
void des_cfb8_encrypt_byte(std::uint8_t in, std::uint8_t* out, DesContext* ctx);
void des_cfb8_decrypt_byte(std::uint8_t in, std::uint8_t* out, DesContext* ctx);

// Triple-DES byte operations over ctx[0..2] (K1, K2, K3), using only
// ctx[0]'s registers. Keystream S = E_K3(D_K2(E_K1(R))); the output is the
// input XOR S[0]; then bytes 1..7 of R all take the old R[0] and R[0] takes
// the ciphertext byte.
void des3_cfb8_encrypt_byte(std::uint8_t in, std::uint8_t* out, DesContext ctx[3]);
void des3_cfb8_decrypt_byte(std::uint8_t in, std::uint8_t* out, DesContext ctx[3]);
// Bytes 1..7 of ctx[0]'s encryption register := 0, and the first bit of
// K2's first round key := 0.
void des3_clear_register(DesContext ctx[3]);

// Whole-block use by the file transfer with the TransferKey of the
// StationConfig; nothing happens unless secure transfers are on (1).
void ftp_encrypt(std::uint8_t* bytes, std::size_t count);
void ftp_decrypt(std::uint8_t* bytes, std::size_t count);
