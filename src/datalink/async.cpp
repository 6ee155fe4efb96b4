#include "datalink/async.h"

#include "ale/frames/data_msg.h"
#include "audio/m110/m110_modem.h"
#include "core/con.h"
#include "datalink/bridge.h"

namespace {

struct BitWriter {
    std::vector<std::uint8_t>& out;
    long bits = 0;
    void put(int bit) {
        if (bits % 8 == 0) out.push_back(0);
        if (bit) out.back() = static_cast<std::uint8_t>(out.back() | (0x80 >> (bits % 8)));
        ++bits;
    }
};

AsyncReceiver g_receiver;

}  // namespace

int async_frame(const std::uint8_t* bytes, int count, std::vector<std::uint8_t>& out) {
    out.clear();
    if (count < 0 || (count > 0 && bytes == nullptr)) return 0;
    out.reserve(static_cast<std::size_t>((async_frame_bits(count) + 7) / 8));
    BitWriter w{out};
    for (int i = 0; i < 8; ++i) w.put(1);
    for (int i = 0; i < count; ++i) {
        w.put(0);
        for (int k = 0; k < 8; ++k) w.put((bytes[i] >> k) & 1);
        w.put(1);
    }
    for (std::uint8_t b : kAsyncEom)
        for (int k = 7; k >= 0; --k) w.put((b >> k) & 1);
    return static_cast<int>(out.size());
}

int async_send(const std::uint8_t* bytes, int count) {
    if (count < 0 || (count > 0 && bytes == nullptr)) return -1;
    const long framed = (async_frame_bits(count) + 7) / 8 * 8;
    const long needed = framed + kM110FlushBits + m110_bits_per_block(bridge_next_tx_mode());
    if (needed > kM110TxBitCapacity) {
        con_print("[%s][LOCAL][ERROR] ASYNC block of %d bytes needs %ld modem bits, more than %d: not sent\n",
                  con_time_text().c_str(), count, needed, kM110TxBitCapacity);
        return -1;
    }
    std::vector<std::uint8_t> frame;
    const int n = async_frame(bytes, count, frame);
    bridge_start_tx_thread(frame.data(), n);
    return n;
}

AsyncRxOutput AsyncReceiver::receive_bit(int bit) {
    AsyncRxOutput out;
    bit = bit != 0;
    if (bit) {
        zeros_ = 0;
    } else if (++zeros_ == 8) {
        zeros_ = 0;
        out.flush = true;
    }
    if (state_ == 0) {
        if (!bit) {
            byte_ = 0;
            state_ = 1;
        }
    } else if (state_ <= 8) {
        if (bit) byte_ = static_cast<std::uint8_t>(byte_ | (1u << (state_ - 1)));
        if (state_ == 8) out.character = byte_;
        ++state_;
    } else if (bit) {
        state_ = 0;
    }
    return out;
}

void async_receive_byte(std::uint8_t byte) {
    for (int k = 7; k >= 0; --k) async_receive_bit((byte >> k) & 1);
}

void async_receive_bit(int bit) {
    // The flush comes first: it is decided before the bit is read as part
    // of a character.
    const AsyncRxOutput out = g_receiver.receive_bit(bit);
    if (out.flush) data_rx_text_flush();
    if (out.character >= 0) data_rx_text_char(out.character);
}
