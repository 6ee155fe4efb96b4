/*
 * Encodes and decodes 24-bit Golay codewords of 12 data and 12 check bits through two tables built
 * at compile time. Decoding re-encodes the received data, XORs that with the received check bits
 * and uses the resulting syndrome to look up which data bits to flip. The syndrome table is built
 * from the encode table, so their order matters.
 */
#include "ale/coding/golay.h"

#include <array>
#include <bit>
#include <cstdint>

namespace {

constexpr int kGolayEntries = 4096;

constexpr std::uint16_t encode_rule(std::uint32_t d) {
    // Long division of d(x)·x^11 by g(x), data bit 11 the highest coefficient.
    std::uint32_t r = d << 11;
    // Clears bits 22 down to 11, leaving an 11-bit remainder. For d = 1 that is 0x2E3, shifted to
    // 0x5C6; the codeword so far has seven ones, so parity makes it 0x5C7.
    for (int bit = 22; bit >= 11; --bit) {
        if (r & (1u << bit)) r ^= kGolayGenerator << (bit - 11);
    }
    const std::uint32_t check = r << 1;
    const std::uint32_t parity = std::popcount((d << 12) | check) & 1u;
    return static_cast<std::uint16_t>(check | parity);
}

constexpr std::array<std::uint16_t, kGolayEntries> make_encode_table() {
    std::array<std::uint16_t, kGolayEntries> t{};
    for (std::uint32_t d = 0; d < kGolayEntries; ++d) t[d] = encode_rule(d);
    return t;
}

constexpr std::array<std::uint16_t, kGolayEntries> kEncode = make_encode_table();
static_assert(kEncode[1] == 0x5C7, "check bits of data 1");

// The code is linear, so the syndrome depends on the errors alone, not on the data sent.
constexpr std::uint32_t syndrome_of(std::uint32_t pattern) { return (pattern & 0xFFF) ^ kEncode[pattern >> 12]; }

// For each syndrome the lowest-weight error pattern; among the six weight-4
// patterns of a syndrome, the numerically smallest.
constexpr std::array<std::uint16_t, kGolayEntries> make_syndrome_table() {
    std::array<std::uint16_t, kGolayEntries> t{};
    std::array<std::uint32_t, kGolayEntries> best{};
    std::array<bool, kGolayEntries> set{};
    // Syndrome 0 keeps its zero entry: no error, nothing to flip.
    set[0] = true;
    auto offer = [&](std::uint32_t pattern, int weight) {
        const std::uint32_t s = syndrome_of(pattern);
        // The first pattern offered keeps the entry, except that a smaller weight-4 pattern
        // replaces another of weight 4.
        if (set[s] && !(weight == 4 && (t[s] >> 12) == 4 && pattern < best[s])) return;
        set[s] = true;
        best[s] = pattern;
        // The weight goes in bits 12 to 14 and the data half of the pattern below; errors in check
        // bits are counted but not kept.
        t[s] = static_cast<std::uint16_t>((weight << 12) | (pattern >> 12));
    };
    // Weights 1 to 3 first, so a weight-4 pattern never displaces them.
    for (int a = 0; a < 24; ++a) offer(1u << a, 1);
    for (int a = 0; a < 24; ++a)
        for (int b = a + 1; b < 24; ++b) offer((1u << a) | (1u << b), 2);
    for (int a = 0; a < 24; ++a)
        for (int b = a + 1; b < 24; ++b)
            for (int c = b + 1; c < 24; ++c) offer((1u << a) | (1u << b) | (1u << c), 3);
    for (int a = 0; a < 24; ++a)
        for (int b = a + 1; b < 24; ++b)
            for (int c = b + 1; c < 24; ++c)
                for (int d = c + 1; d < 24; ++d) offer((1u << a) | (1u << b) | (1u << c) | (1u << d), 4);
    return t;
}

constexpr std::array<std::uint16_t, kGolayEntries> kSyndrome = make_syndrome_table();

}  // namespace

int golay_encode(int data) { return kEncode[static_cast<unsigned>(data) & 0xFFF]; }

GolayResult golay_decode(int data, int check) {
    const unsigned d = static_cast<unsigned>(data) & 0xFFF;
    const unsigned s = (static_cast<unsigned>(check) & 0xFFF) ^ kEncode[d];
    const unsigned entry = kSyndrome[s];
    // Data 0 with check 0x5C7 gives data 1 and one error. A count of 4 means detected only: the
    // flipped bits are one choice among six equally near.
    return {static_cast<int>(d ^ (entry & 0xFFF)), static_cast<int>(entry >> 12)};
}

int golay_syndrome_entry(int syndrome) { return kSyndrome[static_cast<unsigned>(syndrome) & 0xFFF]; }
