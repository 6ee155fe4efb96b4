// ASYNC framing: a data block over the serial-tone modem without a data
// link. Each byte goes as an asynchronous serial character (start bit 0,
// eight data bits least significant first, stop bit 1) after eight 1 bits,
// and the end-of-message pattern of the modem standard closes the whole.
#pragma once

#include <cstdint>
#include <vector>

// The end-of-message pattern, sent most significant bit first.
inline constexpr std::uint8_t kAsyncEom[4] = {0x4B, 0x65, 0xA5, 0xB2};

// Bits of the framed string of `count` data bytes: 8 + 10 per byte + 32.
constexpr long async_frame_bits(long count) { return 8 + 10 * count + 32; }

// Packs the framed bit string into bytes, first bit in the most significant
// bit, the last byte filled with 0 bits; the bytes used.
int async_frame(const std::uint8_t* bytes, int count, std::vector<std::uint8_t>& out);

// Frames the block and hands it to the bridge's transmit worker in the
// transmit mode selected last. A block whose transmission would pass the
// modem's bit limit is refused with a line. The bytes handed over, or -1.
int async_send(const std::uint8_t* bytes, int count);

// What one received bit produced.
struct AsyncRxOutput {
    bool flush = false;  // eight 0 bits in a row: show the collected text
    int character = -1;  // a completed byte, or -1
};

// The bit-level receiver: counts 0 bits and reads start, data and stop bits.
class AsyncReceiver {
public:
    AsyncRxOutput receive_bit(int bit);
    int state() const { return state_; }

private:
    int zeros_ = 0;  // consecutive 0 bits, 0..7
    int state_ = 0;  // 0 idle, 1..8 data bit 0..7 next, 9 stop bit
    std::uint8_t byte_ = 0;
};

// The station's receiver: the byte's bits, most significant first.
void async_receive_byte(std::uint8_t byte);
void async_receive_bit(int bit);
