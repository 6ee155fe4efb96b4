#include "ale/lp_cipher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/db.h"

namespace {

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

LpCipherContext loaded(std::int32_t high, std::int32_t low, LpSeedRecord r) {
    LpCipherContext ctx;
    const LpKeySlot slot{high, low, 1, 1};
    lp_load_key(ctx, slot);
    lp_pack_seed(r);
    lp_load_seed(ctx, r);
    return ctx;
}

TEST(LpSubstitution, IsTheAesSBoxAndItsInverse) {
    // FIPS-197 figure 7, first and last rows.
    const std::uint32_t row0[16] = {0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5,
                                    0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76};
    const std::uint32_t row15[16] = {0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68,
                                     0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(kLpSubstitution[i], row0[i]) << i;
        EXPECT_EQ(kLpSubstitution[0xF0 + i], row15[i]) << i;
    }
    EXPECT_EQ(kLpSubstitution[0x53], 0xEDu);
    for (int x = 0; x < 256; ++x) EXPECT_EQ(kLpInverse[kLpSubstitution[x]], static_cast<std::uint32_t>(x));
}

TEST(LpKey, BytesComeHighPartFirst) {
    LpCipherContext ctx;
    lp_load_key(ctx, LpKeySlot{0x00ABCDEF, static_cast<std::int32_t>(0x89ABCDEFu), 1, 1});
    const std::array<int, 7> expected = {0xAB, 0xCD, 0xEF, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(ctx.key, expected);
}

// Seed bytes and ciphertexts from a separate model of the cipher that
// packs the seed as one 64-bit field string.
struct Vector {
    std::int32_t key_high;
    std::uint32_t key_low;
    LpSeedRecord seed;
    std::array<int, 8> seed_bytes;
    int clear;
    int protected_word;
};

TEST(LpCipher, MatchesTheReferenceModel) {
    const Vector vectors[] = {
        {0x000000, 0x00000000, record(LP_AL1, 1, 1, 0, 0, 0, 0),
         {0x10, 0x80, 0x0F, 0xC0, 0x00, 0x00, 0x00, 0x00}, 0x000000, 0x7EB361},
        {0xABCDEF, 0x01234567, record(LP_AL2, 12, 31, 1439, 59, 0, 7073500),
         {0xCF, 0xD9, 0xFE, 0x80, 0x00, 0x07, 0x07, 0x35}, 0x5A4B3C, 0x9C00E9},
        {0x123456, 0x789ABCDE, record(LP_AL1, 3, 15, 754, 37, 5, 14109000),
         {0x37, 0xAF, 0x2F, 0xC1, 0x40, 0x14, 0x10, 0x90}, 0x4C2345, 0xBCCE1E},
        {0xFFFFFF, 0xFFFFFFFF, record(LP_AL2, 7, 4, 600, 10, 153, 29999900),
         {0x72, 0x25, 0x82, 0xA6, 0x40, 0x29, 0x99, 0x99}, 0xFFFFFF, 0xDA956D},
    };
    for (const auto& v : vectors) {
        LpSeedRecord r = v.seed;
        lp_pack_seed(r);
        EXPECT_EQ(r.seed, v.seed_bytes);
        LpCipherContext ctx = loaded(v.key_high, static_cast<std::int32_t>(v.key_low), v.seed);
        EXPECT_EQ(lp_encrypt_word(v.clear, ctx), v.protected_word);
        EXPECT_EQ(ctx.key_position, 3);
        EXPECT_EQ(ctx.seed_position, 0);
        EXPECT_EQ(lp_decrypt_word(v.protected_word, ctx), v.clear);
    }
}

TEST(LpCipher, DecryptionUndoesEncryptionAndIgnoresTheTagBits) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 2000; ++trial) {
        LpCipherContext ctx = loaded(static_cast<std::int32_t>(rng() & 0xFFFFFF), static_cast<std::int32_t>(rng()),
                                     record(LP_AL2, 1 + rng() % 12, 1 + rng() % 28, rng() % 1440, rng() % 60,
                                            rng() % 6, rng() % 30000000));
        const int w = static_cast<int>(rng() & 0xFFFFFF);
        const int c = lp_encrypt_word(w, ctx);
        ASSERT_EQ(c & ~0xFFFFFF, 0);
        ASSERT_EQ(lp_encrypt_word(w | static_cast<int>(rng() & 0x7F000000), ctx), c);
        ASSERT_EQ(lp_decrypt_word(c, ctx), w);
    }
}

TEST(LpCipher, AnotherKeyOrSeedGivesAnotherWord) {
    const LpSeedRecord seed = record(LP_AL1, 5, 20, 100, 0, 0, 7073500);
    LpCipherContext a = loaded(0x111111, 0x22222222, seed);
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
    EXPECT_EQ(al1.seconds, 63);
    EXPECT_EQ(al1.seed[2] & 0x0F, 0x0F);
    EXPECT_EQ(al1.seed[3] >> 6, 3);

    LpSeedRecord odd = record(LP_AL2, 6, 9, 700, 37, 0, 0);
    LpSeedRecord even = record(LP_AL2, 6, 9, 700, 36, 0, 0);
    lp_pack_seed(odd);
    lp_pack_seed(even);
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
    lp_pack_seed(r);
    EXPECT_EQ(r.seed[4] & 0x3F, 1);
    EXPECT_EQ(r.seed[5], 0x23);
    EXPECT_EQ(r.seed[6], 0x45);
    EXPECT_EQ(r.seed[7], 0x67);
}

TEST(LpSeed, FromTimeTakesTheClockFields) {
    LpSeedRecord r = record(LP_AL2, 1, 1, 0, 0, 9, 5000000);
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
        if (s.forward) lp_seed_forward(r); else lp_seed_back(r);
        EXPECT_EQ(r.month, s.month) << s.name;
        EXPECT_EQ(r.day, s.day) << s.name;
        EXPECT_EQ(r.minute, s.minute) << s.name;
        EXPECT_EQ(r.seconds, s.seconds) << s.name;
        EXPECT_EQ(r.word_number, s.from.level == LP_AL0 ? 3 : 0) << s.name;
    }
}

TEST(LpSeed, WordCountingMovesTheTimeAtTheLevelsPeriod) {
    LpSeedRecord al1 = record(LP_AL1, 5, 5, 10, 63, 0, 0);
    for (int i = 1; i < kLpAl1WordsPerStep; ++i) {
        lp_step_seed(al1);
        ASSERT_EQ(al1.word_number, i);
        ASSERT_EQ(al1.minute, 10);
    }
    lp_step_seed(al1);
    EXPECT_EQ(al1.word_number, 0);
    EXPECT_EQ(al1.minute, 11);

    LpSeedRecord al2 = record(LP_AL2, 5, 5, 10, 30, 0, 0);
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
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown LP Level.\n");
    EXPECT_EQ(r.word_number, 4);
    EXPECT_EQ(r.seconds, 30);
}

}  // namespace
