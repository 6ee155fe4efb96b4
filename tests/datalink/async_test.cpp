#include "datalink/async.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ale/frames/data_msg.h"
#include "core/con.h"
#include "support/test_console.h"

namespace {

// Bits of packed bytes, most significant bit first.
std::vector<int> bits_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<int> bits;
    for (std::uint8_t b : bytes)
        for (int k = 7; k >= 0; --k) bits.push_back((b >> k) & 1);
    return bits;
}

TEST(AsyncFrame, OneByteIsFiftyBitsInSevenBytes) {
    const std::uint8_t data[] = {0x41};
    std::vector<std::uint8_t> out;
    ASSERT_EQ(async_frame(data, 1, out), 7);
    const std::vector<std::uint8_t> expected = {
        0xFF,  // eight 1 bits
        0x41,  // start 0, data 1 0 0 0 0 0 1 (LSB first) ...
        0x52,  // ... 0, stop 1, then the pattern's 0x4B from its MSB
        0xD9, 0x69, 0x6C,
        0x80,  // the last 2 pattern bits, 6 fill bits
    };
    EXPECT_EQ(out, expected);
    EXPECT_EQ(async_frame_bits(1), 50);
}

TEST(AsyncFrame, EmptyBlockIsOnesThenThePattern) {
    std::vector<std::uint8_t> out;
    ASSERT_EQ(async_frame(nullptr, 0, out), 5);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFF, 0x4B, 0x65, 0xA5, 0xB2}));
}

TEST(AsyncFrame, ByteCountFollowsTheBlockLengthPastTheOldFixedBuffer) {
    std::vector<std::uint8_t> data(12000, 0x55);
    std::vector<std::uint8_t> out;
    const int n = async_frame(data.data(), static_cast<int>(data.size()), out);
    EXPECT_EQ(n, static_cast<int>((async_frame_bits(12000) + 7) / 8));
    EXPECT_EQ(static_cast<int>(out.size()), n);
    // The pattern closes the string right behind the last stop bit.
    const std::vector<int> bits = bits_of(out);
    const long end = 8 + 10L * 12000;
    std::uint32_t eom = 0;
    for (long i = end; i < end + 32; ++i) eom = (eom << 1) | static_cast<std::uint32_t>(bits[i]);
    EXPECT_EQ(eom, 0x4B65A5B2u);
}

TEST(AsyncReceiver, ReadsBackEveryFramedByte) {
    std::mt19937 rng(20261219);
    std::vector<std::uint8_t> data(300);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> out;
    async_frame(data.data(), static_cast<int>(data.size()), out);
    AsyncReceiver rx;
    std::vector<std::uint8_t> got;
    for (int bit : bits_of(out)) {
        const AsyncRxOutput o = rx.receive_bit(bit);
        if (o.character >= 0) got.push_back(static_cast<std::uint8_t>(o.character));
    }
    // The pattern's bits are read as characters too; the data come first.
    ASSERT_GE(got.size(), data.size());
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + 300), data);
}

TEST(AsyncReceiver, EightZeroBitsInARowFlushTheText) {
    AsyncReceiver rx;
    // A framed NUL: start bit and eight 0 data bits make nine 0 bits.
    const int bits[] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    std::vector<int> flush_at;
    int character = -1;
    for (int i = 0; i < 12; ++i) {
        const AsyncRxOutput o = rx.receive_bit(bits[i]);
        if (o.flush) flush_at.push_back(i);
        if (o.character >= 0) character = o.character;
    }
    EXPECT_EQ(flush_at, std::vector<int>{9});
    EXPECT_EQ(character, 0);
    EXPECT_EQ(rx.state(), 0);
}

TEST(AsyncReceiver, MissingStopBitWaitsForAOne) {
    AsyncReceiver rx;
    for (int bit : {0, 1, 1, 1, 1, 1, 1, 1, 1}) rx.receive_bit(bit);  // start and 0xFF
    EXPECT_EQ(rx.state(), 9);
    rx.receive_bit(0);
    EXPECT_EQ(rx.state(), 9);
    rx.receive_bit(1);
    EXPECT_EQ(rx.state(), 0);
}

// The station's receiver collects the characters and shows them in the
// message pane when the modem's trailing 0 bits come; the end-of-message
// pattern is read as characters as well and follows the text.
TEST(AsyncReceiver, StationReceiverShowsTheTextAtTheTrailingZeros) {
    RecordingConsole console;
    data_rx_reset();
    const std::string text = "ASYNC TEXT 1200S";
    std::vector<std::uint8_t> out;
    async_frame(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()), out);
    for (std::uint8_t b : out) async_receive_byte(b);
    EXPECT_EQ(con_message_text(), "");
    async_receive_byte(0);
    async_receive_byte(0);
    const std::string shown = con_message_text();
    EXPECT_EQ(shown.substr(0, text.size()), text) << shown;
    data_rx_reset();
}

}  // namespace
