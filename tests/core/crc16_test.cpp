// CRC-16/CCITT-FALSE against values computed independently with Python
// (binascii.crc_hqx for whole bytes, a bit-by-bit division for the 12-bit
// and nibble folds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/crc16.h"

namespace {

struct ByteCase {
    std::string data;
    int init;
    int expected;
};

std::string all_bytes() {
    std::string s(256, '\0');
    for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(i);
    return s;
}

const std::vector<ByteCase>& byte_cases() {
    static const std::vector<ByteCase> cases = {
        {"123456789", 0xFFFF, 0x29B1},  // the published check value
        {"", 0xFFFF, 0xFFFF},
        {"A", 0xFFFF, 0xB915},
        {std::string(1, '\0'), 0xFFFF, 0xE1F0},
        {"\xff\xff", 0xFFFF, 0x0000},
        {all_bytes(), 0xFFFF, 0x3FBD},
        {"123456789", 0x0000, 0x31C3},
        {"123456789", 0x1D0F, 0xE5CC},
        {"ALE STATION", 0xFFFF, 0xF99D},
        {std::string("\x40\x43\x00\x02\x6b\x6e\x54\x55\x94\xa0\x65\x68\x5d\x64\xc4", 15), 0xFFFF,
         0x8959},  // 8 + 7 bytes
    };
    return cases;
}

TEST(Crc16, BytesMatchReference) {
    for (const auto& c : byte_cases()) {
        int byte_crc = c.init;
        for (unsigned char b : c.data) crc16_byte(b, &byte_crc);
        int block_crc = c.init;
        crc16_block(c.data.data(), c.data.size(), &block_crc);
        EXPECT_EQ(byte_crc, c.expected) << "byte by byte, " << c.data.size() << " bytes";
        EXPECT_EQ(block_crc, c.expected) << "block, " << c.data.size() << " bytes";
    }
}

TEST(Crc16, InitAndHighBitsOfInput) {
    int crc = 0;
    crc16_init(&crc);
    EXPECT_EQ(crc, 0xFFFF);
    // Only the low 8 bits of the argument are folded.
    int a = 0xFFFF, b = 0xFFFF;
    crc16_byte(0x141, &a);
    crc16_byte(0x41, &b);
    EXPECT_EQ(a, b);
}

TEST(Crc16, TwelveBitAndNibbleMatchBitwiseReference) {
    struct Case {
        int bits;
        int value;
        int expected;
    };
    const Case cases[] = {
        {12, 0xABC, 0x7752}, {12, 0x000, 0xFECE}, {12, 0xFFF, 0xF000}, {12, 0x123, 0xD9FE},
        {4, 0x0, 0x0E1F},    {4, 0x5, 0x5EBA},    {4, 0xF, 0xFFF0},
    };
    for (const auto& c : cases) {
        int crc = 0xFFFF;
        if (c.bits == 12) crc16_12bit(c.value, &crc);
        else crc16_nibble(c.value, &crc);
        EXPECT_EQ(crc, c.expected) << c.bits << " bits of 0x" << std::hex << c.value;
    }
    // 12 bits = a byte of bits 4..11, then the nibble of bits 0..3.
    int twelve = 0xFFFF, split = 0xFFFF;
    crc16_12bit(0xABC, &twelve);
    crc16_byte(0xAB, &split);
    crc16_nibble(0xC, &split);
    EXPECT_EQ(twelve, split);
}

TEST(Crc16, TwentyFourBitWordIsThreeBytesHighFirst) {
    struct Case {
        std::uint32_t word;
        int expected;
    };
    // The tag bits above bit 23 are not folded.
    const Case cases[] = {{0xC12345, 0x968F}, {0x000000, 0xCC9C}, {0xFFFFFF, 0x1EF0}, {0x7C12345, 0x968F}};
    for (const auto& c : cases) {
        int crc = 0xFFFF;
        crc16_24bit(c.word, &crc);
        EXPECT_EQ(crc, c.expected) << std::hex << c.word;
    }
}

// One bit at a time, straight from the definition.
int crc16_bitwise(const unsigned char* p, std::size_t len, int crc) {
    unsigned c = static_cast<unsigned>(crc) & 0xFFFFu;
    for (std::size_t i = 0; i < len; ++i) {
        c ^= static_cast<unsigned>(p[i]) << 8;
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x8000u) ? ((c << 1) ^ 0x1021u) : (c << 1);
        c &= 0xFFFFu;
    }
    return static_cast<int>(c);
}

// Blocks of every length up to a few hundred bytes, at every alignment,
// from any starting state, by both the block routine (carry-less
// multiplication where there is one) and the tables alone.
TEST(Crc16, BlocksMatchBitwiseReference) {
    std::mt19937 rng(16);
    std::vector<unsigned char> buf(700);
    for (int round = 0; round < 3; ++round) {
        for (auto& b : buf) b = static_cast<unsigned char>(rng());
        if (round == 2) std::fill(buf.begin(), buf.begin() + 300, 0xFF);  // long runs of ones
        for (std::size_t len = 0; len <= 600; ++len) {
            const std::size_t at = rng() % 16;
            const int init = static_cast<int>(rng() % 0x10000);
            const int expected = crc16_bitwise(buf.data() + at, len, init);
            int block = init, tables = init;
            crc16_block(buf.data() + at, len, &block);
            crc16_block_tables(buf.data() + at, len, &tables);
            ASSERT_EQ(block, expected) << len << " bytes at " << at << ", state " << init;
            ASSERT_EQ(tables, expected) << len << " bytes at " << at << ", state " << init;
        }
    }
}

// A database-sized block and two pieces of it, against Python's
// binascii.crc_hqx over the same bytes.
TEST(Crc16, DatabaseSizedBlockMatchesReference) {
    std::vector<unsigned char> buf(563728);
    for (std::size_t i = 0; i < buf.size(); ++i)
        buf[i] = static_cast<unsigned char>((i * 31 + (i >> 8) * 7 + (i >> 16)) & 0xFF);
    struct Case {
        std::size_t at, len;
        int init, expected;
    };
    const Case cases[] = {{0, 563728, 0xFFFF, 0xFE44}, {0, 100003, 0x1234, 0x85E4}, {5, 65, 0, 0x8341}};
    for (const Case& c : cases) {
        int block = c.init, tables = c.init;
        crc16_block(buf.data() + c.at, c.len, &block);
        crc16_block_tables(buf.data() + c.at, c.len, &tables);
        EXPECT_EQ(block, c.expected) << c.len << " bytes";
        EXPECT_EQ(tables, c.expected) << c.len << " bytes";
    }
    // In pieces, the state carried between them.
    int pieces = 0xFFFF;
    for (std::size_t at = 0; at < buf.size(); at += 70001)
        crc16_block(buf.data() + at, std::min<std::size_t>(70001, buf.size() - at), &pieces);
    EXPECT_EQ(pieces, 0xFE44);
}

}  // namespace
