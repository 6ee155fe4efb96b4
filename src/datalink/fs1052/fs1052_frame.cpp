// Control and data frames on the air: writing them, grouping them into one
// modem transmission behind 0x5C sync bytes, and the byte-wise receive
// parser fed by the modem.
#include <algorithm>
#include <cstring>

#include "datalink/fs1052/fs1052.h"

namespace {

int bounded_length(const char* s) {
    // Reads at most kFs1052AddressMax characters, so an address that fills its array needs no
    // terminator here.
    int n = 0;
    while (n < kFs1052AddressMax && s[n] != '\0') ++n;
    return n;
}

// Character `back` places from the end of an address (0 = last), or 0.
std::uint8_t from_end(const char* s, int length, int back) {
    // For "ABC", back 0 gives 'C', back 2 gives 'A', and back 3 gives 0, which pads short
    // addresses on the air.
    const int i = length - 1 - back;
    return i >= 0 ? static_cast<std::uint8_t>(s[i]) : 0;
}

void put_le(std::uint8_t* d, std::uint32_t v, int n) {
    // Lowest byte first; bits above the n bytes are dropped, so callers pack flags into the top
    // bits of a 24-bit field before the call.
    for (int i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The received address arrives last character first: turn it round.
void reverse_address(char* s, int& length) {
    // The zero padding follows the characters on the air, so the first zero marks the length.
    // Reversing just that part keeps the padding at the end, where it terminates the string.
    length = bounded_length(s);
    std::reverse(s, s + length);
}

// Positions count from 0 at the header byte and include the four CRC bytes: type 1 has 6 field
// bytes plus 4, so its last byte is 9; type 4 has 61 plus 4, so 64. They must stay in step with
// the lengths returned by fs1052_write_control_frame.
constexpr int kControlEnd[5] = {0, 9, 44, 56, 64};  // last byte of control types 1..4

}  // namespace

// Each type extends the one before it, so the writer fills fields in order and stops with a CRC at
// the length of the wanted type. Returns the byte count including the CRC. Callers already hold
// cs_, so the lock must be re-entrant. With two-character addressing, types 2 to 4 also change
// state: the flow-control bit goes into the caller's map and rx_map_ is cleared.
int Fs1052Link::fs1052_write_control_frame(std::uint8_t* d, Fs1052ControlFrame& f) {
    CriticalLock lock(cs_);
    const int type = std::clamp(f.control_type, 1, 4);
    const int slen = bounded_length(f.source);
    const int dlen = bounded_length(f.dest);
    // The two low bits set mark a control frame; a data frame has 01 there. Bits 2 and 3, which
    // the parser reads as the version, stay 0.
    d[0] = static_cast<std::uint8_t>(0x03 | ((f.control_mode & 3) << 4) | ((f.negotiation_mode & 1) << 6) |
                                     ((f.address_mode & 1) << 7));
    d[1] = from_end(f.source, slen, 0);
    d[2] = from_end(f.source, slen, 1);
    d[3] = from_end(f.dest, dlen, 0);
    d[4] = from_end(f.dest, dlen, 1);
    d[5] = static_cast<std::uint8_t>((f.link_state & 3) | ((f.link_timeout_code & 15) << 2) | ((f.ack_type & 3) << 6));
    if (type == 1) return 6 + fs1052_append_crc32(d, 6);

    if (f.address_mode == FS_ADDR_2) {
        // The top bit of the last map byte doubles as the flow-control flag;
        // control_frame_received reads it back from there.
        if (f.flow_control) f.ack_map[31] |= 0x80;
        std::memcpy(d + 6, f.ack_map, kFs1052MapBytes);
        // The map has just been reported.
        std::memset(rx_map_, 0, sizeof rx_map_);
    } else {
        // The same 32 bytes carry the rest of both addresses here, 16 characters each after the
        // two already written, so 18 in total.
        for (int k = 0; k < 16; ++k) {
            d[6 + k] = from_end(f.source, slen, 2 + k);
            d[22 + k] = from_end(f.dest, dlen, 2 + k);
        }
    }
    // bytes_per_frame is split over two bytes: its low two bits go here, the next eight into
    // d[39]. For 233 that is 1 and 58, and the parser rebuilds 58 * 4 + 1 = 233.
    d[38] = static_cast<std::uint8_t>((f.ack_seq & 1) | ((f.rate_relative & 1) << 1) | ((f.rate_code & 7) << 2) |
                                      ((f.interleaver_long & 1) << 5) | ((f.bytes_per_frame & 3) << 6));
    d[39] = static_cast<std::uint8_t>((f.bytes_per_frame >> 2) & 0xFF);
    d[40] = static_cast<std::uint8_t>(f.frames_in_series & 0xFF);
    if (type == 2) return 41 + fs1052_append_crc32(d, 41);

    d[41] = static_cast<std::uint8_t>(f.tx_message_id);
    d[42] = static_cast<std::uint8_t>(f.tx_connection_id);
    put_le(d + 43, f.tx_message_size_bits & 0xFFFFFFu, 3);
    // A 21-bit byte position shares three bytes with three reserved bits on top; the parser
    // separates them after the third byte.
    put_le(d + 46, (f.tx_next_byte & 0x1FFFFFu) | (static_cast<std::uint32_t>(f.reserved_a & 7) << 21), 3);
    d[49] = static_cast<std::uint8_t>(f.tx_priority);
    put_le(d + 50, (f.rx_next_byte & 0x1FFFFFu) | (static_cast<std::uint32_t>(f.reserved_b & 7) << 21), 3);
    if (type == 3) return 53 + fs1052_append_crc32(d, 53);

    // One 32-bit word holds the user id in its low 14 bits and function_bits_a in the upper 18,
    // which keep their place in the word.
    put_le(d + 53, (f.user_id & 0x3FFFu) | (f.function_bits_a & 0xFFFFC000u), 4);
    put_le(d + 57, f.function_bits_b, 4);
    return 61 + fs1052_append_crc32(d, 61);
}

// The frame carries no length of its own. Its data size comes from tx_series_, and the receiver
// takes its size from rx_series_, so both ends must agree on bytes_per_frame before the series is
// sent. Returns data size plus 9.
int Fs1052Link::fs1052_write_data_frame(std::uint8_t* d, const Fs1052DataFrame& f) {
    CriticalLock lock(cs_);
    const int n = std::clamp(tx_series_.bytes_per_frame, 0, kFs1052DataMax);
    d[0] = static_cast<std::uint8_t>(0x01 | ((f.rate_relative & 1) << 2) | ((f.rate_code & 7) << 3) |
                                     ((f.interleaver_long & 1) << 6) | ((f.reserved_a & 1) << 7));
    d[1] = static_cast<std::uint8_t>(f.sequence);
    put_le(d + 2, f.offset & 0x1FFFFFu, 3);
    std::memcpy(d + 5, f.data, n);
    return 5 + n + fs1052_append_crc32(d, 5 + n);
}

// ------------------------------------------------------------ transmissions

void Fs1052Link::hand_over(const std::uint8_t* bytes, int count) {
    if (!send_hook_) return;
    // Counted before the hook runs, so anything the hook calls already sees this transmission in
    // the count. Without a hook nothing is sent and nothing is counted.
    ++tx_in_flight_;
    send_hook_(bytes, count);
}

void Fs1052Link::fs1052_send_control() {
    CriticalLock lock(cs_);
    if (rate_hook_) rate_hook_(control_rate_.name);
    std::uint8_t* b = tx_buffer_.data();
    int n = 0;
    // The parser uses up three bytes before a header: one to leave the hunt, one to confirm, and
    // one to restart the CRC.
    b[n++] = kFs1052Sync;
    b[n++] = kFs1052Sync;
    b[n++] = kFs1052Sync;
    n += fs1052_write_control_frame(b + n, pending_);
    pending_.pending = 0;
    if (log_on()) log_text(fs1052_control_trace(pending_, true));
    hand_over(b, n);
    fs1052_parser_reset();
    // Must follow the parser reset, which withdraws the invitation if a series was still arriving.
    // Data frames received while this is false are dropped.
    series_invited_ = pending_.data_series_expected;
}

void Fs1052Link::set_series_stamp_and_numbers(bool stamp) {
    // A copy is stepped down, so tx_data_rate_ itself stays as it was.
    Fs1052RateRecord answer = tx_data_rate_;
    if (stamp) fs1052_rate_step_down(answer);
    for (int i = 0; i < tx_series_.frames && i < kFs1052FrameSlots; ++i) {
        Fs1052DataFrame& f = frames_[i];
        if (stamp) {
            f.rate_relative = 0;
            f.rate_code = answer.rate_code;
            f.interleaver_long = answer.interleaver_long;
        }
        // Numbers count down by slot: with 5 frames, slot 0 gets 5 and slot 4 gets 1. Slots not in
        // use take a number too, so the numbers sent may have gaps.
        f.sequence = tx_series_.frames - i;
    }
}

void Fs1052Link::fs1052_send_data_series() {
    CriticalLock lock(cs_);
    if (rate_hook_) rate_hook_(control_rate_.name);
    // The receiver answers one rate step below what it received.
    set_series_stamp_and_numbers(true);
    std::uint8_t* b = tx_buffer_.data();
    // Two sync bytes, then 9 bytes of header, sequence, offset (3) and CRC (4), then the data: 200
    // data bytes make 211.
    const int frame_bytes = 2 + 9 + std::clamp(tx_series_.bytes_per_frame, 0, kFs1052DataMax);
    int n = 0;
    // With the two sync bytes before each frame, this one gives the first frame the three that a
    // hunting parser needs. Later frames need just two, for the gap states.
    b[n++] = kFs1052Sync;
    for (int i = 0; i < tx_series_.frames && i < kFs1052FrameSlots; ++i) {
        if (!frames_[i].in_use) continue;
        // Stops before a frame that would overrun the send buffer; that frame and those after it
        // are left out of this transmission.
        if (n + frame_bytes > kFs1052SendBuffer) break;
        b[n++] = kFs1052Sync;
        b[n++] = kFs1052Sync;
        n += fs1052_write_data_frame(b + n, frames_[i]);
        if (log_on()) log_text(fs1052_data_trace(frames_[i], true));
    }
    hand_over(b, n);
    fs1052_parser_reset();
    // Sending data withdraws any invitation for the peer to send a series.
    series_invited_ = false;
    series_sent_ = true;
    note_series_on_air();
}

// Whether every byte of the current message has now been on the air: no
// byte is left to put in a series, and no frame waits beyond this one.
void Fs1052Link::note_series_on_air() {
    if (current_tx_ < 0 || !tx_slots_[current_tx_].in_use) return;
    Fs1052MessageSlot& m = tx_slots_[current_tx_];
    if (m.next_position < m.size_bytes) return;
    for (int i = tx_series_.frames; i < kFs1052FrameSlots; ++i)
        if (frames_[static_cast<std::size_t>(i)].in_use) return;
    m.all_sent = true;
}

// One transmission at the data rate, with the control frame ahead of the data. Unlike
// fs1052_send_data_series it does not stamp or number the frames, so the rate fields and sequence
// numbers in the slots must be right before the call.
void Fs1052Link::fs1052_send_control_and_data() {
    CriticalLock lock(cs_);
    // In broadcast mode both rate records are set to the configured broadcast rate before the rate
    // hook is told which one to use.
    if (control_mode_ == FS_MODE_BROADCAST) {
        fs1052_set_rate_record(control_rate_, params_.broadcast_rate);
        fs1052_set_rate_record(tx_data_rate_, params_.broadcast_rate);
    }
    if (rate_hook_) rate_hook_(tx_data_rate_.name);
    std::uint8_t* b = tx_buffer_.data();
    const int frame_bytes = 2 + 9 + std::clamp(tx_series_.bytes_per_frame, 0, kFs1052DataMax);
    int n = 0;
    b[n++] = kFs1052Sync;
    b[n++] = kFs1052Sync;
    b[n++] = kFs1052Sync;
    if (pending_.pending) {
        n += fs1052_write_control_frame(b + n, pending_);
        pending_.pending = 0;
        if (log_on()) log_text(fs1052_control_trace(pending_, true));
    }
    for (int i = 0; i < tx_series_.frames && i < kFs1052FrameSlots; ++i) {
        if (!frames_[i].in_use) continue;
        if (n + frame_bytes > kFs1052SendBuffer) break;
        b[n++] = kFs1052Sync;
        b[n++] = kFs1052Sync;
        n += fs1052_write_data_frame(b + n, frames_[i]);
        if (log_on()) log_text(fs1052_data_trace(frames_[i], true));
    }
    hand_over(b, n);
    fs1052_parser_reset();
    series_invited_ = false;
    series_sent_ = true;
    note_series_on_air();
}

void Fs1052Link::fs1052_send_pending() {
    CriticalLock lock(cs_);
    const int choice = send_choice_;
    // Cleared before sending, so a choice made while the send runs is kept for the next call and
    // the same one is not sent twice.
    send_choice_ = 0;
    if (choice == 1) fs1052_send_control();
    else if (choice == 2) fs1052_send_data_series();
    else if (choice == 3) fs1052_send_control_and_data();
}

// ------------------------------------------------------------------ parser

void Fs1052Link::fs1052_parser_reset() {
    CriticalLock lock(cs_);
    // A reset before any data frame was accepted, such as one after a false sync, leaves the
    // invitation standing.
    if (series_arriving_) {
        // The reception that carried the series has ended.
        series_arriving_ = false;
        series_invited_ = false;
    }
    parser_count_ = 0;
    parser_state_ = PS_HUNT;
    if (parser_reset_hook_) parser_reset_hook_();
    fs1052_log(">>>> Parser Reset\r\n");
}

// A good CRC alone does not make a frame: zeros (the modem's flush, or a
// parser that started a byte late) pass a CRC preset to 0. Every field the
// format fixes must hold as well.
bool Fs1052Link::data_frame_fields_valid() const {
    // An all-zero frame fails here already, since its type bits are 0 and not 1.
    if (!parser_data_type_ok_) return false;
    if (rx_data_.reserved_a != 0 || rx_data_.reserved_b != 0) return false;
    // Sequence numbers run from the series' frame count down to 1.
    return rx_data_.sequence >= 1 && rx_data_.sequence <= rx_series_.frames;
}

void Fs1052Link::data_frame_received() {
    rx_data_.data_length = parser_frame_bytes_;
    if (log_on()) log_text(fs1052_data_trace(rx_data_, false));
    if (!series_invited_) {
        fs1052_log("DATA FRAME NOT ASKED FOR, DROPPED\n");
        return;
    }
    // From here on the next parser reset ends the invitation, so this is set before the state
    // machines run.
    series_arriving_ = true;
    fs1052_msm(FS_EV_DATA_FRAME);
    fs1052_dsm(FS_EV_DATA_FRAME);
    fs1052_lsm(FS_EV_DATA_FRAME);
}

void Fs1052Link::control_frame_received() {
    Fs1052ControlFrame& f = rx_control_;
    // Both addresses must be in reading order before the comparisons and set_remote below.
    reverse_address(f.source, f.source_length);
    reverse_address(f.dest, f.dest_length);
    // A frame count or message size of 0 means that part is present in the format but announces
    // nothing.
    f.herald_present = f.control_type >= 2 && f.frames_in_series != 0;
    f.message_info_present = f.control_type >= 3 && f.tx_message_size_bits != 0;
    f.user_fields_present = f.control_type == 4;
    if (f.control_type >= 2 && f.address_mode == FS_ADDR_2) f.flow_control = (f.ack_map[31] & 0x80) ? 1 : 0;
    if (log_on()) log_text(fs1052_control_trace(f, false));

    bool accepted;
    if (f.address_mode == FS_ADDR_18) {
        accepted = std::strcmp(f.dest, local_) == 0;
        // The caller's full address is known only with 18-character addressing, so the remote
        // address is taken from such a call and not from two-character frames.
        if (accepted && f.link_state == FS_LS_CALLING) set_remote(f.source, f.source_length);
    } else {
        // Compares with the last two characters of the local address: for "ABC1" the frame must
        // carry "C1". A one-character address is compared whole.
        const int tail = local_length_ < 2 ? local_length_ : 2;
        accepted = std::strcmp(f.dest, local_ + local_length_ - tail) == 0;
    }
    // Needs three characters, so a two-character destination cannot match it.
    if (!accepted && f.control_mode == FS_MODE_BROADCAST && std::strncmp(f.dest, "@?@", 3) == 0) accepted = true;
    // A refused frame leaves the invitation, the peer settings and the state machines untouched,
    // though rx_control_ already holds its fields.
    if (!accepted) return;
    // Any frame from the peer ends a request for a series it has not
    // answered; a broadcast herald brings its own series along.
    series_invited_ = f.control_mode == FS_MODE_BROADCAST && f.herald_present;
    series_arriving_ = false;
    // The peer's settings hold from this frame on, also for the data
    // machine's answer to it (its link timeout while receiving).
    peer_negotiation_mode_ = f.negotiation_mode;
    // Code 0 gives 30, code 15 gives 480.
    peer_link_timeout_ = 30.0f * static_cast<float>(f.link_timeout_code + 1);
    fs1052_msm(FS_EV_CONTROL_FRAME);
    fs1052_dsm(FS_EV_CONTROL_FRAME);
    fs1052_lsm(FS_EV_CONTROL_FRAME);
}

// Byte-driven state machine. parser_count_ is the position within the frame, 0 at the header, and
// the CRC runs over each byte, restarted just before a header. A frame start goes through hunt,
// second sync, third sync and header; later frames of a series are found by counting through the
// two gap bytes.
void Fs1052Link::fs1052_parse_byte(std::uint8_t b) {
    CriticalLock lock(cs_);
    parser_crc_ = fs1052_crc32_update(parser_crc_, b);
    const int c = parser_count_;
    switch (parser_state_) {
        case PS_HUNT:
            if (b == kFs1052Sync) parser_state_ = PS_SYNC2;
            else if (parser_reset_hook_) parser_reset_hook_();
            break;
        case PS_SYNC2:
            if (b == kFs1052Sync) {
                parser_expected_ = rx_series_.frames;
                parser_state_ = PS_SYNC3;
            } else {
                fs1052_parser_reset();
            }
            break;
        case PS_SYNC3:
            // The third byte is not compared, so damage to it does not lose the frame. Clearing
            // the CRC here makes the header the first byte it covers.
            parser_crc_ = 0;
            parser_state_ = PS_HEADER;
            break;
        // The two sync bytes between data frames are counted but not checked, so errors in them do
        // not cost the rest of the series.
        case PS_GAP1: parser_state_ = PS_GAP2; break;
        case PS_GAP2:
            parser_crc_ = 0;
            parser_state_ = PS_NEXT_DATA;
            break;
        case PS_HEADER:
            // Bit 0 is set in both frame kinds; bit 1 then tells control from data.
            if (!(b & 1)) {
                fs1052_parser_reset();
                break;
            }
            parser_count_ = 0;
            if (b & 2) {
                // Must start from zero: multi-byte fields are OR-ed together, and unfilled address
                // characters serve as terminators.
                rx_control_ = Fs1052ControlFrame{};
                rx_control_.version = (b >> 2) & 3;
                rx_control_.control_mode = (b >> 4) & 3;
                rx_control_.negotiation_mode = (b >> 6) & 1;
                rx_control_.address_mode = (b >> 7) & 1;
                // In these two modes a zero CRC at a shorter length is ignored, and the frame is
                // taken as type 4 only.
                parser_forced4_ =
                    rx_control_.control_mode == FS_MODE_BROADCAST || rx_control_.control_mode == FS_MODE_FIXED_ARQ;
                parser_state_ = PS_CONTROL;
                break;
            }
            [[fallthrough]];
        case PS_NEXT_DATA:
            parser_count_ = 0;
            rx_data_ = Fs1052DataFrame{};
            // A header reached through the gap states has had no type check yet; the result is
            // kept until the CRC is known.
            parser_data_type_ok_ = (b & 3) == 1;
            rx_data_.rate_relative = (b >> 2) & 1;
            rx_data_.rate_code = (b >> 3) & 7;
            rx_data_.interleaver_long = (b >> 6) & 1;
            rx_data_.reserved_a = (b >> 7) & 1;
            // Fixed at the frame's start, so a change of rx_series_ cannot move the CRC position
            // midway. The clamp bounds the index into the data array.
            parser_frame_bytes_ = std::clamp(rx_series_.bytes_per_frame, 0, kFs1052DataMax);
            parser_state_ = PS_DATA;
            break;
        case PS_DATA: {
            // With n = 200 the data is at positions 5 to 204 and the CRC at 205 to 208; the CRC
            // bytes are not stored, they just run through parser_crc_.
            const int n = parser_frame_bytes_;
            if (c == 1) {
                rx_data_.sequence = b;
            } else if (c >= 2 && c <= 4) {
                rx_data_.offset |= static_cast<std::uint32_t>(b) << (8 * (c - 2));
                if (c == 4) {
                    rx_data_.reserved_b = (b >> 5) & 7;
                    rx_data_.offset &= 0x1FFFFFu;
                }
            } else if (c >= 5 && c <= n + 4) {
                rx_data_.data[c - 5] = b;
            } else if (c == n + 8) {
                if (parser_crc_ == 0 && data_frame_fields_valid()) data_frame_received();
                // Damaged or refused frames count too, since the place of the next frame follows
                // from the byte count alone.
                if (--parser_expected_ > 0) {
                    parser_state_ = PS_GAP1;
                } else {
                    fs1052_parser_reset();
                    fs1052_dsm(FS_EV_SERIES_END);
                    // Set last because the reset above leaves the parser hunting; in this state a
                    // following frame needs only two sync bytes.
                    parser_state_ = PS_AFTER_FRAME;
                }
            }
            break;
        }
        case PS_CONTROL: {
            Fs1052ControlFrame& f = rx_control_;
            const bool map_mode = f.address_mode == FS_ADDR_2;
            if (c == 1) {
                f.source_length = f.dest_length = map_mode ? 2 : kFs1052AddressMax;
                f.source[0] = static_cast<char>(b);
            } else if (c == 2) {
                f.source[1] = static_cast<char>(b);
            } else if (c == 3) {
                f.dest[0] = static_cast<char>(b);
            } else if (c == 4) {
                f.dest[1] = static_cast<char>(b);
            } else if (c == 5) {
                f.link_state = b & 3;
                f.link_timeout_code = (b >> 2) & 15;
                f.ack_type = (b >> 6) & 3;
            } else if (c >= 6 && c <= 37) {
                if (map_mode) f.ack_map[c - 6] = b;
                else if (c <= 21) f.source[2 + c - 6] = static_cast<char>(b);
                else f.dest[2 + c - 22] = static_cast<char>(b);
            } else if (c == 38) {
                f.ack_seq = b & 1;
                f.rate_relative = (b >> 1) & 1;
                f.rate_code = (b >> 2) & 7;
                f.interleaver_long = (b >> 5) & 1;
                f.bytes_per_frame = (b >> 6) & 3;
            } else if (c == 39) {
                f.bytes_per_frame |= b << 2;
            } else if (c == 40) {
                f.frames_in_series = b;
            } else if (c == 41) {
                f.tx_message_id = b;
            } else if (c == 42) {
                f.tx_connection_id = b;
            } else if (c >= 43 && c <= 45) {
                f.tx_message_size_bits |= static_cast<std::uint32_t>(b) << (8 * (c - 43));
            } else if (c >= 46 && c <= 48) {
                f.tx_next_byte |= static_cast<std::uint32_t>(b) << (8 * (c - 46));
                if (c == 48) {
                    f.reserved_a = (b >> 5) & 7;
                    f.tx_next_byte &= 0x1FFFFFu;
                }
            } else if (c == 49) {
                f.tx_priority = b;
            } else if (c >= 50 && c <= 52) {
                f.rx_next_byte |= static_cast<std::uint32_t>(b) << (8 * (c - 50));
                if (c == 52) {
                    f.reserved_b = (b >> 5) & 7;
                    f.rx_next_byte &= 0x1FFFFFu;
                }
            } else if (c >= 53 && c <= 56) {
                f.user_id |= static_cast<std::uint32_t>(b) << (8 * (c - 53));
            } else if (c >= 57 && c <= 60) {
                f.function_bits_b |= static_cast<std::uint32_t>(b) << (8 * (c - 57));
            }

            // The frame has no type field. Its type is the length at which the CRC comes to 0,
            // tested at positions 9, 44 and 56; position 64 is the last chance, and a wrong CRC
            // there resets the parser.
            int type = 0;
            for (int t = 1; t <= 3; ++t)
                if (c == kControlEnd[t] && parser_crc_ == 0 && !parser_forced4_) type = t;
            if (c == kControlEnd[4]) {
                if (parser_crc_ != 0) {
                    fs1052_parser_reset();
                    break;
                }
                type = 4;
            }
            if (type == 0) break;
            // The bytes past the frame's end were its CRC, not fields.
            f.control_type = type;
            if (type == 1) {
                // A type 1 CRC sat at positions 6 to 9, which were stored as the first four map
                // bytes or as source[2] to source[5].
                if (map_mode) std::memset(f.ack_map, 0, 4);
                else std::memset(f.source + 2, 0, 4);
            }
            if (type == 2) {
                // Here the CRC at positions 41 to 44 had landed in the two ids and the low bytes
                // of the message size.
                f.tx_message_id = f.tx_connection_id = 0;
                f.tx_message_size_bits = 0;
            }
            if (type <= 3) {
                f.user_id = 0;
            } else {
                // The upper bits must be copied out before the next line masks them off.
                f.function_bits_a = f.user_id & 0xFFFFC000u;
                f.user_id &= 0x3FFFu;
            }
            control_frame_received();
            // Set after the handler, so it holds even if the handler has reset the parser.
            parser_state_ = PS_AFTER_FRAME;
            break;
        }
        case PS_AFTER_FRAME:
            if (b == kFs1052Sync) parser_state_ = PS_SYNC3;
            else fs1052_parser_reset();
            break;
        default: fs1052_parser_reset(); break;
    }
    // Also runs after the header, which set the count to 0, so the byte after it is seen as
    // position 1.
    ++parser_count_;
}
