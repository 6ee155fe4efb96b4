/*
 * Follows a word from a preamble and three characters to the bits and symbols sent on the air, and
 * back through a word decoder. The coded layout is two 12-bit halves, each with 12 Golay check
 * bits, interleaved into 48 bits plus a stuff bit and sent three times: 147 bits in 49 symbols.
 * The early tests hold the coder to values worked out here, and the last one holds coder and
 * decoder to each other with random words.
 */
#include "ale/coding/ale_word.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ale/coding/golay.h"
#include "ale/words/ale_rx.h"

namespace {

TEST(AleWord, PackingMasksEachCharacterToSevenBits) {
    EXPECT_EQ(ale_pack_chars('A', 'B', 'C'), ('A' << 14) | ('B' << 7) | 'C');
    // A byte of 0x80 or above can reach neither the preamble nor the tag bits.
    EXPECT_EQ(ale_pack_chars(0xC1, 0x80 | 'B', 0xFF), ale_pack_chars('A', 'B', 0x7F));
    // Unmasked, 0xFF << 14 would spill into bit 21, the lowest preamble bit.
    const AleWord w = ale_make_word(PRE_TIS, 0xFF, 0xFF, 0xFF);
    EXPECT_EQ(ale_word_preamble(w), PRE_TIS);
    EXPECT_EQ(ale_word_tag(w), 0);
}

// The word 0 codes to codeword A = 0 and B = 0xFFF (only the inverted
// check bits of the second half are ones).
TEST(AleWord, WordZeroInterleavesAsPublished) {
    std::uint8_t bits[kCodedBitsPerWord];
    ale_word_to_bits(0, bits);
    for (int copy = 0; copy < 3; ++copy) {
        const std::uint8_t* b = bits + 49 * copy;
        // k = 23 sits at places 0 and 1, and k = 11, the first check bit, at 24 and 25, so the
        // ones begin at place 25.
        for (int k = 23, i = 0; k >= 0; --k, i += 2) {
            EXPECT_EQ(b[i], 0) << "A bit " << k << " copy " << copy;
            EXPECT_EQ(b[i + 1], k <= 11 ? 1 : 0) << "B bit " << k << " copy " << copy;
        }
        EXPECT_EQ(b[48], 0) << "stuff bit, copy " << copy;
    }
}

TEST(AleWord, InterleavingTakesBothCodewordsMostSignificantFirst) {
    const AleWord w = ale_make_word(PRE_TO, 'K', '4', 'Z');
    const int a = (w >> 12) & 0xFFF, b = w & 0xFFF;
    const int code_a = (a << 12) | golay_encode(a);
    // The XOR touches only the low 12 bits; the data bits of the second half go out as they are.
    const int code_b = (b << 12) | (golay_encode(b) ^ 0xFFF);
    std::uint8_t bits[kCodedBitsPerWord];
    ale_word_to_bits(w, bits);
    for (int k = 0; k < 24; ++k) {
        EXPECT_EQ(bits[2 * (23 - k)], (code_a >> k) & 1) << k;
        EXPECT_EQ(bits[2 * (23 - k) + 1], (code_b >> k) & 1) << k;
    }
    std::uint8_t t[kSymbolsPerWord];
    ale_bits_to_tribits(bits, t);
    EXPECT_EQ(t[0], 4 * bits[0] + 2 * bits[1] + bits[2]);
    // Symbol 48 ends on bit 146, the stuff bit of the third copy (49 * 2 + 48).
    EXPECT_EQ(t[48], 4 * bits[144] + 2 * bits[145] + bits[146]);
}

TEST(AleWord, TagBitsNeverReachTheAir) {
    const AleWord w = ale_make_word(PRE_TO, 'A', 'B', 'C');
    std::uint8_t plain[kSymbolsPerWord], tagged[kSymbolsPerWord];
    ale_word_to_tribits(w, plain);
    for (int tag = 1; tag <= 5; ++tag) {
        ale_word_to_tribits(ale_word_with_tag(w, tag), tagged);
        EXPECT_EQ(0, std::memcmp(plain, tagged, sizeof plain)) << tag;
    }
}

// Random words through tribits and back through one word decoder.
TEST(AleWord, TribitRoundTripThroughTheDecoder) {
    std::mt19937 rng(2026);
    for (int n = 0; n < 2000; ++n) {
        const AleWord w = static_cast<AleWord>(rng() & kAleWordMask);
        std::uint8_t t[kSymbolsPerWord];
        ale_word_to_tribits(w, t);
        // Each word gets a new decoder, and decoding waits until all 49 symbols are in.
        WordDecoder d;
        for (auto s : t) word_decoder_push(d, s, 1.0f);
        word_decoder_decode(d);
        ASSERT_EQ(d.codeword_a, w) << std::hex << w;
        ASSERT_EQ(d.vote_errors, 0);
        ASSERT_EQ(d.golay_errors, 0);
        EXPECT_TRUE(d.sync_seen);
        std::uint8_t window[kCodedBitsPerWord], bits[kCodedBitsPerWord];
        word_decoder_window(d, window);
        ale_word_to_bits(w, bits);
        ASSERT_EQ(0, std::memcmp(window, bits, sizeof bits));
    }
}

}  // namespace
