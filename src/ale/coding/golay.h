// Extended Golay (24,12) code of the ALE word.
//
// A codeword is 12 data bits above 12 check bits. The check bits are the
// 11-bit remainder of d(x)·x^11 divided by g(x) = x^11 + x^9 + x^7 + x^6 +
// x^5 + x + 1 (0xAE3), shifted up one place, with an overall parity bit as
// the lowest bit that makes the 24-bit codeword of even weight. The code
// corrects every pattern of up to three bit errors and detects four.
#pragma once

#include <cstdint>

// Generator polynomial, x^11 the top bit.
constexpr std::uint32_t kGolayGenerator = 0xAE3;

// The 12 check bits of 12 data bits (bits above 11 are ignored).
int golay_encode(int data);

struct GolayResult {
    int data;    // corrected 12 data bits
    int errors;  // 0 to 3 corrected; 4 when the error was not correctable
};

// Corrects 12 data bits against their 12 received check bits. An
// uncorrectable pattern (errors 4) still returns the data with the mask of
// the numerically smallest weight-4 pattern of its syndrome applied.
GolayResult golay_decode(int data, int check);

// Syndrome table entry: bits 12-15 the error count, bits 0-11 the
// correction mask of the data bits (exposed for tests).
int golay_syndrome_entry(int syndrome);
