// CRC-16/CCITT-FALSE against values computed independently with Python
// (binascii.crc_hqx for whole bytes, a bit-by-bit division for the 12-bit
// and nibble folds).
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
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
        {std::string("\x40\x43\x00\x02\x6b\x6e\x54\x55\x94\xa0\x65\x68\x5d\x64\xc4", 15), 0xFFFF, 0x8959},  // 8 + 7 bytes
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
        if (c.bits == 12)
            crc16_12bit(c.value, &crc);
        else
            crc16_nibble(c.value, &crc);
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

}  // namespace
