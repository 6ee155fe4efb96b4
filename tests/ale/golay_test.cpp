#include "ale/coding/golay.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <random>

namespace {

// Remainder of a polynomial over GF(2) by the generator, written without
// the coder's tables: bit i is the coefficient of x^i.
std::uint32_t poly_mod(std::uint32_t v, std::uint32_t g) {
    const int gdeg = std::bit_width(g) - 1;
    for (int bit = 31; bit >= gdeg; --bit) {
        if (v & (1u << bit)) v ^= g << (bit - gdeg);
    }
    return v;
}

std::uint32_t codeword(int d) { return (static_cast<std::uint32_t>(d) << 12) | golay_encode(d); }

TEST(Golay, GeneratorIsThePublishedPolynomial) {
    // g(x) = x^11 + x^9 + x^7 + x^6 + x^5 + x + 1.
    const std::uint32_t g = (1u << 11) | (1u << 9) | (1u << 7) | (1u << 6) | (1u << 5) | (1u << 1) | 1u;
    EXPECT_EQ(kGolayGenerator, g);
    // g(x) divides x^23 + 1: it generates the cyclic (23,12) Golay code.
    EXPECT_EQ(poly_mod((1u << 23) | 1u, g), 0u);
    EXPECT_EQ(golay_encode(1), 0x5C7);
    EXPECT_EQ(golay_encode(0), 0);
}

TEST(Golay, EveryCodewordIsAMultipleOfTheGeneratorWithEvenParity) {
    for (int d = 0; d < 4096; ++d) {
        const std::uint32_t cw = codeword(d);
        // Drop the parity bit: the 23 bits d(x)·x^11 + r(x) are divisible by g(x).
        ASSERT_EQ(poly_mod(cw >> 1, kGolayGenerator), 0u) << "data " << d;
        ASSERT_EQ(std::popcount(cw) % 2, 0) << "data " << d;
    }
}

TEST(Golay, WeightDistributionOfTheExtendedCode) {
    std::map<int, int> by_weight;
    for (int d = 0; d < 4096; ++d) ++by_weight[std::popcount(codeword(d))];
    const std::map<int, int> published = {{0, 1}, {8, 759}, {12, 2576}, {16, 759}, {24, 1}};
    EXPECT_EQ(by_weight, published);
}

TEST(Golay, SyndromeClassSizes) {
    std::map<int, int> by_count;
    for (int s = 0; s < 4096; ++s) ++by_count[golay_syndrome_entry(s) >> 12];
    const std::map<int, int> expected = {{0, 1}, {1, 24}, {2, 276}, {3, 2024}, {4, 1771}};
    EXPECT_EQ(by_count, expected);
}

// Every pattern of one, two and three errors over the 24 bits, each on a
// different data word.
TEST(Golay, CorrectsEveryPatternOfUpToThreeErrors) {
    std::mt19937 rng(24);
    int patterns = 0;
    for (int a = 0; a < 24; ++a) {
        for (int b = a; b < 24; ++b) {
            for (int c = b; c < 24; ++c) {
                std::uint32_t e = (1u << a) | (1u << b) | (1u << c);
                const int weight = std::popcount(e);
                if ((weight == 1 && !(a == b && b == c)) || (weight == 2 && b == c && a != b)) {
                    // a pattern already covered by another (a, b, c)
                    continue;
                }
                const int d = static_cast<int>(rng() & 0xFFF);
                const std::uint32_t rx = codeword(d) ^ e;
                const GolayResult r = golay_decode(static_cast<int>(rx >> 12), static_cast<int>(rx & 0xFFF));
                ASSERT_EQ(r.data, d) << std::hex << "pattern " << e;
                ASSERT_EQ(r.errors, weight) << std::hex << "pattern " << e;
                ++patterns;
            }
        }
    }
    EXPECT_EQ(patterns, 24 + 276 + 2024);
}

TEST(Golay, FourErrorsAreDetected) {
    std::mt19937 rng(4);
    for (int n = 0; n < 2000; ++n) {
        std::uint32_t e = 0;
        while (std::popcount(e) < 4) e |= 1u << (rng() % 24);
        const int d = static_cast<int>(rng() & 0xFFF);
        const std::uint32_t rx = codeword(d) ^ e;
        ASSERT_EQ(golay_decode(static_cast<int>(rx >> 12), static_cast<int>(rx & 0xFFF)).errors, 4);
    }
}

TEST(Golay, UncorrectableSyndromeUsesTheSmallestWeightFourPattern) {
    // Brute force in ascending order over the 24-bit patterns, for every
    // 300th uncorrectable syndrome.
    int checked = 0, seen = 0;
    for (int s = 0; s < 4096; ++s) {
        if ((golay_syndrome_entry(s) >> 12) != 4 || seen++ % 300 != 0) continue;
        ++checked;
        std::uint32_t smallest = 0xFFFFFFFF;
        for (std::uint32_t e = 0; e < (1u << 24); ++e) {
            if (std::popcount(e) != 4) continue;
            if ((((e & 0xFFF) ^ golay_encode(static_cast<int>(e >> 12))) & 0xFFF) == static_cast<std::uint32_t>(s)) {
                smallest = e;
                break;
            }
        }
        ASSERT_NE(smallest, 0xFFFFFFFFu);
        EXPECT_EQ(golay_syndrome_entry(s) & 0xFFF, static_cast<int>(smallest >> 12)) << s;
    }
    EXPECT_EQ(checked, 6);
}

}  // namespace
