// Linking-protection word cipher: a 24-bit ALE word scrambled under a
// 56-bit key and a 64-bit seed (date, time of day, word number and channel
// frequency), and the seed record with its packing and time stepping.
//
// Pure functions on records the caller owns; the one cipher context is
// shared by the senders and the receiving thread, and lp_air.cpp serialises
// every seed load with the cipher call that uses it.
#pragma once

#include <array>
#include <cstdint>

#include "core/ale_time.h"

struct LpKeySlot;

// Protection levels. AL3 and AL4 exist as names and key-slot flags only;
// no seed is ever built at those levels.
enum LpLevel : int {
    LP_AL0 = 0,  // no protection
    LP_AL1 = 1,  // one seed per minute, seconds field all ones
    LP_AL2 = 2,  // one seed per two seconds
};

constexpr int kLpKeyBytes = 7;
constexpr int kLpSeedBytes = 8;

struct LpCipherContext {
    std::array<int, kLpKeyBytes> key{};    // K0..K6, each 0..255
    std::array<int, kLpSeedBytes> seed{};  // S0..S7 of the record in use, each 0..255
    int key_position = 0;                  // 0..6, key byte of the next substitution
    int seed_position = 0;                 // 0..7, seed byte of the next substitution
};

struct LpSeedRecord {
    int level = LP_AL0;                    // LpLevel 0..2; 0 protects nothing
    int month = 1;                         // 1..12 (UTC)
    int day = 1;                           // 1..31
    int minute = 0;                        // minute of the UTC day, 0..1439
    int seconds = 0;                       // 0..59 from the clock; packing forces 63 (AL1) or even (AL2)
    int tick = 0;                          // clock milliseconds / 40, 0..24; not part of the seed
    int word_number = 0;                   // words sent or received with this time, 0..255
    unsigned frequency = 0;                // channel frequency in Hz
    int last_word = 0;                     // last result of lp_apply_decrypt with this record
    std::array<int, kLpSeedBytes> seed{};  // S0..S7 as last packed
};

// Words per seed time: AL1 moves a minute every 154 words (60.4 s at 392 ms
// a word), AL2 two seconds every 6 words (2.35 s).
constexpr int kLpAl1WordsPerStep = 154;
constexpr int kLpAl2WordsPerStep = 6;

// The substitution table and its inverse (Q[P[x]] = x).
extern const std::array<std::uint32_t, 256> kLpSubstitution;
extern const std::array<std::uint32_t, 256> kLpInverse;

void lp_load_key(LpCipherContext& ctx, const LpKeySlot& slot);
void lp_load_seed(LpCipherContext& ctx, const LpSeedRecord& record);
// Bits 0 to 23 of w only; the key and seed must have been loaded.
int lp_encrypt_word(int w, LpCipherContext& ctx);
int lp_decrypt_word(int w, LpCipherContext& ctx);
// The same with another number of rounds, to check the round structure on
// its own; every word on the air takes kLpRounds.
constexpr int kLpRounds = 8;
int lp_encrypt_rounds(int w, LpCipherContext& ctx, int rounds);
int lp_decrypt_rounds(int w, LpCipherContext& ctx, int rounds);

void lp_seed_from_time(LpSeedRecord& record, const AleTime& t);
void lp_set_level(LpSeedRecord& record, int level);
void lp_set_frequency(LpSeedRecord& record, unsigned hz);
void lp_pack_seed(LpSeedRecord& record);
void lp_seed_forward(LpSeedRecord& record);
void lp_seed_back(LpSeedRecord& record);
void lp_step_seed(LpSeedRecord& record);
