/*
 * Checks a 24-bit word cipher keyed by seven key bytes and an eight-byte seed built from date,
 * time, word number and frequency. A seed record is filled in, packed into its bytes, then loaded
 * beside the key into a context that the encrypt and decrypt calls use. Packing must come before
 * loading, since the context takes the bytes that packing produced. The later tests leave the
 * cipher aside and follow the record itself: how its fields are rounded and packed, and how word
 * counting moves its clock forward or back.
 */
#include "ale/coding/lp_cipher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/db.h"

namespace {

// The minute is the minute of the day, 0 to 1439, so 15:57 is passed as 957. The seed bytes are
// not filled here; lp_pack_seed has to run before they are read.
LpSeedRecord record(int level, int month, int day, int minute, int seconds, int word, unsigned hz) {
    LpSeedRecord r;
    r.level = level;
    r.month = month;
    r.day = day;
    r.minute = minute;
    r.seconds = seconds;
    r.word_number = word;
    r.frequency = hz;
    return r;
}

// The record is taken by value, so packing, which can also rewrite the seconds, leaves the
// caller's copy as it was.
LpCipherContext loaded(std::int32_t high, std::int32_t low, LpSeedRecord r) {
    LpCipherContext ctx;
    const LpKeySlot slot{high, low, 1, 1};
    lp_load_key(ctx, slot);
    lp_pack_seed(r);
    lp_load_seed(ctx, r);
    return ctx;
}

TEST(LpSubstitution, InverseUndoesTheTable) {
    // Passing for all 256 inputs also proves that the substitution table has no duplicate entries,
    // since two inputs sharing one output could not both be recovered.
    for (int x = 0; x < 256; ++x) EXPECT_EQ(kLpInverse[kLpSubstitution[x]], static_cast<std::uint32_t>(x));
}

// The reference vectors published with the standard's cipher, through the
// station's own key slot and seed record: the key slot 0xc2284a /
// 0x1ce7be2f, the seed of 8 May, 15:57:35 at AL2 on 1,755,000 Hz with word
// numbers 0 to 2. The rows of two and four rounds check the round
// structure on its own.
TEST(LpCipher, StandardReferenceVectors) {
    struct Row {
        int rounds;
        int word_number;
        std::array<int, 8> seed;
        int clear;
        int result;
    };
    // The three seeds differ in the fifth byte alone: the low two bits of the word number sit at
    // its top, so words 0, 1 and 2 give 0x00, 0x40 and 0x80.
    const std::array<int, 8> s0 = {0x54, 0x3b, 0xd8, 0x80, 0x00, 0x01, 0x75, 0x50};
    const std::array<int, 8> s1 = {0x54, 0x3b, 0xd8, 0x80, 0x40, 0x01, 0x75, 0x50};
    const std::array<int, 8> s2 = {0x54, 0x3b, 0xd8, 0x80, 0x80, 0x01, 0x75, 0x50};
    const Row rows[] = {
        {8, 0, s0, 0x2f0b8b, 0x8a058d}, {8, 1, s1, 0xf19945, 0x8efa10}, {8, 2, s2, 0x123456, 0xa23d4b},
        {4, 0, s0, 0x54e0cd, 0x987c6d}, {4, 1, s1, 0x54e0cd, 0x11a0a2}, {4, 2, s2, 0xb2a7c5, 0x53eda9},
        {2, 0, s0, 0x54e0cd, 0x1d483c}, {2, 1, s1, 0x54e0cd, 0x1d3def}, {2, 2, s2, 0xb2a7c5, 0x91bf83},
    };
    const LpKeySlot slot{0xc2284a, 0x1ce7be2f, 1 << LP_AL2, 1};
    // One context serves every row, and encryption and decryption follow each other without a
    // reload. The expected values therefore hold only if a call does not depend on the key and
    // seed positions left by the one before.
    LpCipherContext ctx;
    lp_load_key(ctx, slot);
    EXPECT_EQ(ctx.key, (std::array<int, 7>{0xc2, 0x28, 0x4a, 0x1c, 0xe7, 0xbe, 0x2f}));
    for (const Row& row : rows) {
        LpSeedRecord r = record(LP_AL2, 5, 8, 15 * 60 + 57, 35, row.word_number, 1755000);
        lp_pack_seed(r);
        EXPECT_EQ(r.seed, row.seed) << "word number " << row.word_number;
        lp_load_seed(ctx, r);
        if (row.rounds == kLpRounds) {
            EXPECT_EQ(lp_encrypt_word(row.clear, ctx), row.result) << "word number " << row.word_number;
            EXPECT_EQ(lp_decrypt_word(row.result, ctx), row.clear) << "word number " << row.word_number;
        }
        EXPECT_EQ(lp_encrypt_rounds(row.clear, ctx, row.rounds), row.result)
            << row.rounds << " rounds, word number " << row.word_number;
        EXPECT_EQ(lp_decrypt_rounds(row.result, ctx, row.rounds), row.clear)
            << row.rounds << " rounds, word number " << row.word_number;
    }
}

TEST(LpKey, BytesComeHighPartFirst) {
    LpCipherContext ctx;
    // The top byte of the high part is dropped, leaving three bytes from it and four from the low
    // part. The low part is negative as a 32-bit integer, so this also catches sign extension
    // leaking into the key bytes.
    lp_load_key(ctx, LpKeySlot{0x00ABCDEF, static_cast<std::int32_t>(0x89ABCDEFu), 1, 1});
    const std::array<int, 7> expected = {0xAB, 0xCD, 0xEF, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(ctx.key, expected);
}

// Seed bytes from a separate model of the packing that builds the seed as
// one 64-bit field string.
TEST(LpSeed, PackingMatchesTheReferenceModel) {
    struct Vector {
        LpSeedRecord seed;
        std::array<int, 8> seed_bytes;
    };
    // The fields run from the top bit down: month 4 bits, day 5, minute 11, seconds 6, word number
    // 8, then the frequency digits. In the third row, month 3 and day 15 (01111) give 0x37 with
    // one bit left over; that bit and the top seven bits of minute 754 (01011110010) give 0xAF.
    // The last four minute bits and four of the AL1 seconds' ones give 0x2F.
    const Vector vectors[] = {
        {record(LP_AL1, 1, 1, 0, 0, 0, 0), {0x10, 0x80, 0x0F, 0xC0, 0x00, 0x00, 0x00, 0x00}},
        {record(LP_AL2, 12, 31, 1439, 59, 0, 7073500), {0xCF, 0xD9, 0xFE, 0x80, 0x00, 0x07, 0x07, 0x35}},
        {record(LP_AL1, 3, 15, 754, 37, 5, 14109000), {0x37, 0xAF, 0x2F, 0xC1, 0x40, 0x14, 0x10, 0x90}},
        {record(LP_AL2, 7, 4, 600, 10, 153, 29999900), {0x72, 0x25, 0x82, 0xA6, 0x40, 0x29, 0x99, 0x99}},
    };
    for (const auto& v : vectors) {
        LpSeedRecord r = v.seed;
        lp_pack_seed(r);
        EXPECT_EQ(r.seed, v.seed_bytes);
        LpCipherContext ctx = loaded(0x123456, 0x789ABCDE, v.seed);
        lp_encrypt_word(0x4C2345, ctx);
        // These positions fit 24 bytes drawn from each array with wrap-around: 24 mod 7 is 3 and
        // 24 mod 8 is 0.
        EXPECT_EQ(ctx.key_position, 3);
        EXPECT_EQ(ctx.seed_position, 0);
    }
}

TEST(LpCipher, DecryptionUndoesEncryptionAndIgnoresTheTagBits) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 2000; ++trial) {
        // Days stop at 28 so that every random date exists in every month.
        LpCipherContext ctx = loaded(
            static_cast<std::int32_t>(rng() & 0xFFFFFF), static_cast<std::int32_t>(rng()),
            record(LP_AL2, 1 + rng() % 12, 1 + rng() % 28, rng() % 1440, rng() % 60, rng() % 6, rng() % 30000000));
        const int w = static_cast<int>(rng() & 0xFFFFFF);
        const int c = lp_encrypt_word(w, ctx);
        ASSERT_EQ(c & ~0xFFFFFF, 0);
        // The mask sets bits 24 to 30 at random and spares the sign bit, so the word stays a
        // non-negative int while its upper byte varies.
        ASSERT_EQ(lp_encrypt_word(w | static_cast<int>(rng() & 0x7F000000), ctx), c);
        ASSERT_EQ(lp_decrypt_word(c, ctx), w);
    }
}

TEST(LpCipher, AnotherKeyOrSeedGivesAnotherWord) {
    const LpSeedRecord seed = record(LP_AL1, 5, 20, 100, 0, 0, 7073500);
    LpCipherContext a = loaded(0x111111, 0x22222222, seed);
    // This key differs from the first in its lowest bit, and the third context differs in the
    // minute alone. Two keys may map a word to the same 24-bit result by chance, so the
    // inequalities hold for these fixed inputs, not as a general rule.
    LpCipherContext b = loaded(0x111111, 0x22222223, seed);
    LpCipherContext c = loaded(0x111111, 0x22222222, record(LP_AL1, 5, 20, 101, 0, 0, 7073500));
    const int w = 0x4C2345;
    EXPECT_NE(lp_encrypt_word(w, a), lp_encrypt_word(w, b));
    EXPECT_NE(lp_encrypt_word(w, a), lp_encrypt_word(w, c));
    EXPECT_NE(lp_decrypt_word(lp_encrypt_word(w, a), b), w);
}

TEST(LpSeed, PackingForcesTheSecondsByLevel) {
    LpSeedRecord al1 = record(LP_AL1, 6, 9, 700, 17, 0, 0);
    lp_pack_seed(al1);
    // AL1 replaces the seconds with 63, all six bits set, and writes that back to the record. The
    // field straddles two bytes: four bits end seed[2] and two begin seed[3].
    EXPECT_EQ(al1.seconds, 63);
    EXPECT_EQ(al1.seed[2] & 0x0F, 0x0F);
    EXPECT_EQ(al1.seed[3] >> 6, 3);

    LpSeedRecord odd = record(LP_AL2, 6, 9, 700, 37, 0, 0);
    LpSeedRecord even = record(LP_AL2, 6, 9, 700, 36, 0, 0);
    lp_pack_seed(odd);
    lp_pack_seed(even);
    // AL2 clears the lowest bit of the seconds, so 37 becomes 36 and both stations' clocks within
    // the same two-second span yield one seed.
    EXPECT_EQ(odd.seed, even.seed);
    EXPECT_EQ(odd.seconds, 36);
}

TEST(LpSeed, FrequencyPacksAsBcdDigits) {
    LpSeedRecord r = record(LP_AL2, 1, 1, 0, 0, 0, 7073500);
    lp_pack_seed(r);
    EXPECT_EQ(r.seed[4] & 0x3F, 0);
    EXPECT_EQ(r.seed[5], 0x07);
    EXPECT_EQ(r.seed[6], 0x07);
    EXPECT_EQ(r.seed[7], 0x35);
    r.frequency = 123456789;  // hundreds of MHz 1; the tens and units of Hz are dropped
    // Packing again must replace the old digits: merging 0x07 with 0x23 would leave 0x27 in
    // seed[5].
    lp_pack_seed(r);
    EXPECT_EQ(r.seed[4] & 0x3F, 1);
    EXPECT_EQ(r.seed[5], 0x23);
    EXPECT_EQ(r.seed[6], 0x45);
    EXPECT_EQ(r.seed[7], 0x67);
}

TEST(LpSeed, FromTimeTakesTheClockFields) {
    LpSeedRecord r = record(LP_AL2, 1, 1, 0, 0, 9, 5000000);
    // The month counts from zero here, so 1 becomes month 2 in the record. The starting word
    // number of 9 makes its reset to 0 visible, while level and frequency must survive.
    const AleTime t{987, 41, 7, 13, 28, 1, 126};
    lp_seed_from_time(r, t);
    EXPECT_EQ(r.month, 2);
    EXPECT_EQ(r.day, 28);
    EXPECT_EQ(r.minute, 13 * 60 + 7);
    EXPECT_EQ(r.seconds, 41);
    EXPECT_EQ(r.tick, 24);
    EXPECT_EQ(r.word_number, 0);
    EXPECT_EQ(r.level, LP_AL2);
    EXPECT_EQ(r.frequency, 5000000u);
}

struct Step {
    const char* name;
    LpSeedRecord from;
    bool forward;
    int month, day, minute, seconds;
};

TEST(LpSeed, StepsCrossDaysMonthsAndYears) {
    // The record holds no year, so February has 28 days in both directions. AL1 moves by a minute
    // and AL2 by two seconds: back from 1 May 00:00:00, AL2 lands on 30 April, minute 1439, second
    // 58.
    const Step steps[] = {
        {"AL1 new year", record(LP_AL1, 12, 31, 1439, 0, 7, 0), true, 1, 1, 0, 0},
        {"AL1 back to February", record(LP_AL1, 3, 1, 0, 0, 7, 0), false, 2, 28, 1439, 0},
        {"AL1 end of February", record(LP_AL1, 2, 28, 1439, 0, 7, 0), true, 3, 1, 0, 0},
        {"AL1 back over new year", record(LP_AL1, 1, 1, 0, 0, 7, 0), false, 12, 31, 1439, 0},
        {"AL1 end of April", record(LP_AL1, 4, 30, 1439, 0, 7, 0), true, 5, 1, 0, 0},
        {"AL2 two seconds", record(LP_AL2, 5, 5, 10, 20, 3, 0), true, 5, 5, 10, 22},
        {"AL2 into the next minute", record(LP_AL2, 5, 5, 10, 58, 3, 0), true, 5, 5, 11, 0},
        {"AL2 back into the last minute", record(LP_AL2, 5, 5, 10, 0, 3, 0), false, 5, 5, 9, 58},
        {"AL2 back over the day", record(LP_AL2, 5, 1, 0, 0, 3, 0), false, 4, 30, 1439, 58},
        {"AL0 unchanged", record(LP_AL0, 5, 5, 10, 20, 3, 0), true, 5, 5, 10, 20},
    };
    for (const auto& s : steps) {
        LpSeedRecord r = s.from;
        if (s.forward) lp_seed_forward(r);
        else lp_seed_back(r);
        EXPECT_EQ(r.month, s.month) << s.name;
        EXPECT_EQ(r.day, s.day) << s.name;
        EXPECT_EQ(r.minute, s.minute) << s.name;
        EXPECT_EQ(r.seconds, s.seconds) << s.name;
        // The rows start from a non-zero word number so that the reset shows; AL0 must keep its 3.
        EXPECT_EQ(r.word_number, s.from.level == LP_AL0 ? 3 : 0) << s.name;
    }
}

TEST(LpSeed, WordCountingMovesTheTimeAtTheLevelsPeriod) {
    LpSeedRecord al1 = record(LP_AL1, 5, 5, 10, 63, 0, 0);
    // The loop stops one word short of the period, and the next call wraps the word number and
    // moves the minute.
    for (int i = 1; i < kLpAl1WordsPerStep; ++i) {
        lp_step_seed(al1);
        ASSERT_EQ(al1.word_number, i);
        ASSERT_EQ(al1.minute, 10);
    }
    lp_step_seed(al1);
    EXPECT_EQ(al1.word_number, 0);
    EXPECT_EQ(al1.minute, 11);

    LpSeedRecord al2 = record(LP_AL2, 5, 5, 10, 30, 0, 0);
    // Five calls bring the word number to 5 with the time unchanged; the sixth resets it and moves
    // the seconds from 30 to 32.
    for (int i = 1; i < kLpAl2WordsPerStep; ++i) lp_step_seed(al2);
    EXPECT_EQ(al2.word_number, 5);
    EXPECT_EQ(al2.seconds, 30);
    lp_step_seed(al2);
    EXPECT_EQ(al2.word_number, 0);
    EXPECT_EQ(al2.seconds, 32);

    LpSeedRecord al0 = record(LP_AL0, 5, 5, 10, 30, 4, 0);
    lp_step_seed(al0);
    EXPECT_EQ(al0.word_number, 4);
}

TEST(LpSeed, UnknownLevelChangesNothingAndSaysSo) {
    LpSeedRecord r = record(7, 5, 5, 10, 30, 4, 0);
    testing::internal::CaptureStdout();
    lp_step_seed(r);
    // Fetching the captured text also ends the capture; without it, standard output would stay
    // redirected. The comparison is exact, newline included.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown LP Level.\n");
    EXPECT_EQ(r.word_number, 4);
    EXPECT_EQ(r.seconds, 30);
}

}  // namespace
