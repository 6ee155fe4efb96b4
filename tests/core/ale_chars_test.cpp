#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "core/ale_chars.h"

namespace {

std::uint32_t word(int preamble, int c1, int c2, int c3) {
    return (static_cast<std::uint32_t>(preamble) << 21) | (static_cast<std::uint32_t>(c1) << 14) |
           (static_cast<std::uint32_t>(c2) << 7) | static_cast<std::uint32_t>(c3);
}

TEST(AleChars, ClassesOverAllCodes) {
    for (int c = -1; c < 300; ++c) {
        const bool basic = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '@' || c == '?';
        const bool expanded = c >= 0x20 && c <= 0x5F;
        EXPECT_EQ(ale_char_is_basic(c) != 0, basic) << c;
        EXPECT_EQ(ale_char_is_expanded(c) != 0, expanded) << c;
    }
    EXPECT_TRUE(ale_char_is_null(0));
    EXPECT_FALSE(ale_char_is_null(' '));
}

TEST(AleChars, TextAndCmdWords) {
    EXPECT_TRUE(ale_word_is_text(word(0, 'H', 'I', ' ')));
    EXPECT_TRUE(ale_word_is_text(word(6, '[', '_', '!')));
    EXPECT_TRUE(ale_word_is_text(word(7, 'A', 'B', 'C')));
    EXPECT_FALSE(ale_word_is_text(word(0, 'a', 'b', 'c')));  // lower case
    EXPECT_FALSE(ale_word_is_text(word(2, 'A', 'B', 'C')));  // TO preamble
    EXPECT_FALSE(ale_word_is_text(word(0, 'A', 'B', 0)));    // NUL is not text

    for (const int c : {int{'x'}, int{'y'}, int{'z'}, int{'{'}})
        EXPECT_TRUE(ale_is_cmd_x_word(word(6, c, 'A', 'A'))) << c;
    EXPECT_FALSE(ale_is_cmd_x_word(word(6, 'w', 'A', 'A')));
    EXPECT_FALSE(ale_is_cmd_x_word(word(6, '|', 'A', 'A')));
    EXPECT_FALSE(ale_is_cmd_x_word(word(0, 'x', 'A', 'A')));
}

TEST(AleChars, Addresses) {
    struct Case {
        const char* text;
        int valid;
        int words;
        int wildcard;
    };
    const Case cases[] = {
        {"ABC123", 1, 2, 0},
        {"ABCD", 1, 2, 0},
        {"A", 1, 1, 0},
        {"ABCDEFGHIJKLMNO", 1, 5, 0},   // 15 characters
        {"ABCDEFGHIJKLMNOP", 0, 6, 0},  // 16 characters
        {"", 0, 0, 0},
        {"abc", 0, 1, 0},
        {"AB C", 0, 2, 0},
        {"A?B", 1, 1, 1},
        {"@?@", 1, 1, 0},  // allcall form: no wildcard
        {"?AB", 1, 1, 1},
        {" ?", 0, 1, 0},  // first character not basic
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ale_address_is_valid(c.text), c.valid) << c.text;
        EXPECT_EQ(ale_address_words(c.text), c.words) << c.text;
        EXPECT_EQ(ale_address_has_wildcard(c.text) != 0, c.wildcard != 0) << c.text;
    }
    EXPECT_FALSE(ale_address_is_valid(nullptr));
    EXPECT_TRUE(ale_address_equal("ABC", "ABC"));
    EXPECT_FALSE(ale_address_equal("", ""));
    EXPECT_FALSE(ale_address_equal("ABC", "ABD"));
    // 6 x 2 + 3 x 1 + 8, less 3 without the flag.
    EXPECT_EQ(ale_call_words("ABCD", "XY", 1), 23);
    EXPECT_EQ(ale_call_words("ABCD", "XY", 0), 20);
}

TEST(AleChars, LqaTexts) {
    struct Case {
        int v;
        const char* ber;
        const char* lqa;
    };
    const Case cases[] = {
        {5, " 5", " 5"},  {0, " 0", " 0"},  {17, "17", "17"},  {49, " -", " -"},
        {50, " F", "50"}, {99, "99", "99"}, {100, "??", "??"}, {-1, "??", "??"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(ale_ber_text(c.v), c.ber) << c.v;
        EXPECT_STREQ(ale_lqa_value_text(c.v), c.lqa) << c.v;
    }
    // Several texts in one printf stay apart.
    char line[32];
    std::snprintf(line, sizeof line, "%s|%s|%s", ale_ber_text(1), ale_ber_text(22), ale_lqa_value_text(49));
    EXPECT_STREQ(line, " 1|22| -");
    // Another thread's calls leave this thread's text alone.
    const char* mine = ale_ber_text(12);
    std::thread([] {
        for (int i = 0; i < 100; ++i) ale_ber_text(i);
    }).join();
    EXPECT_STREQ(mine, "12");
}

TEST(AleChars, ClampAndComplement) {
    EXPECT_EQ(ale_clamp_0_30(12.9), 12);
    EXPECT_EQ(ale_clamp_0_30(-3.0), 0);
    EXPECT_EQ(ale_clamp_0_30(0.0), 0);
    EXPECT_EQ(ale_clamp_0_30(30.0), 30);
    EXPECT_EQ(ale_clamp_0_30(31.0), 30);
    EXPECT_EQ(ale_lqa_complement(0), 30);
    EXPECT_EQ(ale_lqa_complement(29), 1);
    EXPECT_EQ(ale_lqa_complement(30), 0);
    EXPECT_EQ(ale_lqa_complement(49), 0);
}

}  // namespace
