/*
 * Codes the low 24 bits of a word for the air: two Golay codewords are interleaved bit by bit,
 * closed with a stuff bit, sent three times and cut into tribits.
 */
#include "ale/coding/ale_word.h"

#include "ale/coding/golay.h"

void ale_word_to_bits(AleWord w, std::uint8_t bits[kCodedBitsPerWord]) {
    const int a = (w >> 12) & 0xFFF;
    const int b = w & 0xFFF;
    const int code_a = (a << 12) | golay_encode(a);
    // The second codeword's check bits go out inverted, its data bits not.
    const int code_b = (b << 12) | (golay_encode(b) ^ 0xFFF);
    int n = 0;
    for (int k = 23; k >= 0; --k) {
        bits[n++] = static_cast<std::uint8_t>((code_a >> k) & 1);
        bits[n++] = static_cast<std::uint8_t>((code_b >> k) & 1);
    }
    bits[n++] = 0;  // stuff bit
    // As 49 is one more than a multiple of 3, each copy puts a bit at another place in its tribit:
    // bit 0 comes first in tribit 0, second in 16 and third in 32.
    for (int i = 0; i < 49; ++i) {
        bits[49 + i] = bits[i];
        bits[98 + i] = bits[i];
    }
}

void ale_bits_to_tribits(const std::uint8_t bits[kCodedBitsPerWord], std::uint8_t symbols[kSymbolsPerWord]) {
    for (int j = 0; j < kSymbolsPerWord; ++j) {
        symbols[j] =
            static_cast<std::uint8_t>(((bits[3 * j] & 1) << 2) | ((bits[3 * j + 1] & 1) << 1) | (bits[3 * j + 2] & 1));
    }
}

void ale_word_to_tribits(AleWord w, std::uint8_t symbols[kSymbolsPerWord]) {
    std::uint8_t bits[kCodedBitsPerWord];
    ale_word_to_bits(w, bits);
    ale_bits_to_tribits(bits, symbols);
}
