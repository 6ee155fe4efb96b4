#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datalink/fs1052/fs1052_support.h"

namespace {

void set_text(char* field, int& length, const char* text) {
    std::memset(field, 0, kFs1052AddressMax + 1);
    std::strncpy(field, text, kFs1052AddressMax);
    length = static_cast<int>(std::strlen(field));
}

Fs1052ControlFrame sample_frame(int type, int address_mode, int control_mode) {
    Fs1052ControlFrame f;
    f.control_type = type;
    f.control_mode = control_mode;
    f.negotiation_mode = 1;
    f.address_mode = address_mode;
    set_text(f.source, f.source_length, "SOURCESTATION12");
    set_text(f.dest, f.dest_length, "DESTSTATION");
    f.link_state = FS_LS_CALL_ACK;
    f.link_timeout_code = 9;
    f.ack_type = FS_ACK_DATA;
    for (int i = 0; i < kFs1052MapBytes; ++i) f.ack_map[i] = static_cast<std::uint8_t>(i * 7 + 1);
    f.ack_map[31] &= 0x7F;
    f.ack_seq = 1;
    f.rate_relative = 1;
    f.rate_code = 5;
    f.interleaver_long = 1;
    f.bytes_per_frame = 1021;
    f.frames_in_series = 201;
    f.tx_message_id = 0xA5;
    f.tx_connection_id = 0x3C;
    f.tx_message_size_bits = 0xABCDEF;
    f.tx_next_byte = 0x1A2B3C;
    f.reserved_a = 5;
    f.tx_priority = 0x81;
    f.rx_next_byte = 0x0F1E2D;
    f.reserved_b = 6;
    f.user_id = 0x2ABC;
    f.function_bits_a = 0xDEAD0000u;
    f.function_bits_b = 0x12345678u;
    return f;
}

std::vector<std::uint8_t> control_transmission(Fs1052Link& writer, Fs1052ControlFrame f) {
    std::vector<std::uint8_t> out = {0x5C, 0x5C, 0x5C};
    std::uint8_t buf[80];
    const int n = writer.fs1052_write_control_frame(buf, f);
    out.insert(out.end(), buf, buf + n);
    return out;
}

struct RoundTrip {
    int type;
    int address_mode;
    int control_mode;
    int length;
};

TEST(Fs1052Frame, ControlFramesRoundTripInEveryTypeAndAddressMode) {
    const RoundTrip cases[] = {
        {1, FS_ADDR_2, FS_MODE_VARIABLE_ARQ, 10}, {1, FS_ADDR_18, FS_MODE_CIRCUIT, 10},
        {2, FS_ADDR_2, FS_MODE_VARIABLE_ARQ, 45}, {2, FS_ADDR_18, FS_MODE_VARIABLE_ARQ, 45},
        {3, FS_ADDR_2, FS_MODE_CIRCUIT, 57},      {3, FS_ADDR_18, FS_MODE_VARIABLE_ARQ, 57},
        {4, FS_ADDR_2, FS_MODE_VARIABLE_ARQ, 65}, {4, FS_ADDR_18, FS_MODE_BROADCAST, 65},
        {4, FS_ADDR_18, FS_MODE_FIXED_ARQ, 65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " address mode " + std::to_string(c.address_mode));
        Fs1052Link writer;
        const Fs1052ControlFrame f = sample_frame(c.type, c.address_mode, c.control_mode);
        auto bytes = control_transmission(writer, f);
        EXPECT_EQ(static_cast<int>(bytes.size()), 3 + c.length);
        EXPECT_EQ(fs1052_crc32(bytes.data() + 3, c.length), 0u);

        CapturedLink reader("NOBODY");
        reader.feed_with_flush(bytes);
        const Fs1052ControlFrame& r = reader.link.rx_control_frame();
        EXPECT_EQ(r.control_type, c.type);
        EXPECT_EQ(r.version, 0);
        EXPECT_EQ(r.control_mode, c.control_mode);
        EXPECT_EQ(r.negotiation_mode, 1);
        EXPECT_EQ(r.address_mode, c.address_mode);
        if (c.address_mode == FS_ADDR_18 && c.type >= 2) {
            EXPECT_STREQ(r.source, "SOURCESTATION12");
            EXPECT_STREQ(r.dest, "DESTSTATION");
            EXPECT_EQ(r.source_length, 15);
        } else {
            EXPECT_STREQ(r.source, "12");  // the last two characters travel
            EXPECT_STREQ(r.dest, "ON");
            EXPECT_EQ(r.dest_length, 2);
        }
        EXPECT_EQ(r.link_state, FS_LS_CALL_ACK);
        EXPECT_EQ(r.link_timeout_code, 9);
        EXPECT_EQ(r.ack_type, FS_ACK_DATA);
        EXPECT_EQ(r.herald_present, c.type >= 2);
        EXPECT_EQ(r.message_info_present, c.type >= 3);
        EXPECT_EQ(r.user_fields_present, c.type == 4);
        if (c.type >= 2) {
            if (c.address_mode == FS_ADDR_2) {
                EXPECT_EQ(std::memcmp(r.ack_map, f.ack_map, 32), 0);
            }
            EXPECT_EQ(r.ack_seq, 1);
            EXPECT_EQ(r.rate_relative, 1);
            EXPECT_EQ(r.rate_code, 5);
            EXPECT_EQ(r.interleaver_long, 1);
            EXPECT_EQ(r.bytes_per_frame, 1021);
            EXPECT_EQ(r.frames_in_series, 201);
        } else {
            EXPECT_EQ(r.frames_in_series, 0);
        }
        if (c.type >= 3) {
            EXPECT_EQ(r.tx_message_id, 0xA5);
            EXPECT_EQ(r.tx_connection_id, 0x3C);
            EXPECT_EQ(r.tx_message_size_bits, 0xABCDEFu);
            EXPECT_EQ(r.tx_next_byte, 0x1A2B3Cu);
            EXPECT_EQ(r.reserved_a, 5);
            EXPECT_EQ(r.tx_priority, 0x81);
            EXPECT_EQ(r.rx_next_byte, 0x0F1E2Du);
            EXPECT_EQ(r.reserved_b, 6);
        } else {
            EXPECT_EQ(r.tx_message_size_bits, 0u);
        }
        if (c.type == 4) {
            EXPECT_EQ(r.user_id, 0x2ABCu);
            EXPECT_EQ(r.function_bits_a, 0xDEAD0000u & 0xFFFFC000u);
            EXPECT_EQ(r.function_bits_b, 0x12345678u);
        } else {
            EXPECT_EQ(r.user_id, 0u);
        }
        EXPECT_EQ(reader.link.parser_state(), PS_HUNT);
    }
}

TEST(Fs1052Frame, ControlFrameBytesFieldByField) {
    Fs1052Link writer;
    Fs1052ControlFrame f;
    f.control_type = 2;
    f.control_mode = FS_MODE_VARIABLE_ARQ;
    f.address_mode = FS_ADDR_18;
    set_text(f.source, f.source_length, "ABCD");
    set_text(f.dest, f.dest_length, "X");
    f.link_state = FS_LS_LINK_UP;
    f.link_timeout_code = 15;
    f.ack_type = FS_ACK_HERALD;
    f.rate_code = 3;
    f.bytes_per_frame = 100;
    f.frames_in_series = 8;
    std::uint8_t b[80];
    ASSERT_EQ(writer.fs1052_write_control_frame(b, f), 45);
    EXPECT_EQ(b[0], 0x83);  // control, version 0, VARIABLE ARQ, only changes, 18-byte
    EXPECT_EQ(b[1], 'D');   // source, last character
    EXPECT_EQ(b[2], 'C');   // source, second-to-last
    EXPECT_EQ(b[3], 'X');   // destination, last
    EXPECT_EQ(b[4], 0);     // one-character destination
    EXPECT_EQ(b[5], 0xFE);  // LINK UP, timeout code 15, HERALD ACK
    EXPECT_EQ(b[6], 'B');   // source from the third-to-last back to the first
    EXPECT_EQ(b[7], 'A');
    EXPECT_EQ(b[8], 0);
    EXPECT_EQ(b[22], 0);     // nothing more of the destination
    EXPECT_EQ(b[38], 0x0C);  // ACK SEQ 0, absolute, code 3, short, bytes bits 0-1 = 0
    EXPECT_EQ(b[39], 25);    // 100 >> 2
    EXPECT_EQ(b[40], 8);     // frames in next series
}

TEST(Fs1052Frame, OneCharacterAddressComesBackAsOneCharacter) {
    Fs1052Link writer;
    Fs1052ControlFrame f = sample_frame(2, FS_ADDR_18, FS_MODE_VARIABLE_ARQ);
    set_text(f.source, f.source_length, "Q");
    set_text(f.dest, f.dest_length, "Z");
    CapturedLink reader("Z");
    reader.feed_with_flush(control_transmission(writer, f));
    EXPECT_STREQ(reader.link.rx_control_frame().source, "Q");
    EXPECT_EQ(reader.link.rx_control_frame().source_length, 1);
    EXPECT_STREQ(reader.link.rx_control_frame().dest, "Z");
}

TEST(Fs1052Frame, WritingAMapFrameReportsAndClearsTheReceiveMap) {
    Fs1052Link writer;
    writer.fs1052_mark_received(1);
    writer.fs1052_mark_received(255);
    EXPECT_EQ(writer.rx_map()[31], 0x40);  // sequence 1: byte 31, mask 1 << 6
    EXPECT_EQ(writer.rx_map()[0], 0x01);   // sequence 255: byte 0, bit 0
    std::uint8_t b[80];
    Fs1052ControlFrame f = sample_frame(1, FS_ADDR_2, FS_MODE_VARIABLE_ARQ);
    writer.fs1052_write_control_frame(b, f);  // type 1 carries no map
    EXPECT_EQ(writer.rx_map()[31], 0x40);
    f = sample_frame(2, FS_ADDR_18, FS_MODE_VARIABLE_ARQ);
    writer.fs1052_write_control_frame(b, f);  // 18-byte mode carries no map either
    EXPECT_EQ(writer.rx_map()[31], 0x40);
    f = sample_frame(2, FS_ADDR_2, FS_MODE_VARIABLE_ARQ);
    f.flow_control = 1;
    writer.fs1052_write_control_frame(b, f);
    EXPECT_EQ(writer.rx_map()[31], 0x00);
    EXPECT_EQ(writer.rx_map()[0], 0x00);
    EXPECT_EQ(b[6 + 31] & 0x80, 0x80);  // flow-control flag in map byte 31
}

TEST(Fs1052Frame, TypeOneIsKnownOnlyByItsCrcAtTheTenthByte) {
    // The type is never sent: bytes after a checking tenth byte end the
    // reception instead of extending the frame.
    Fs1052Link writer;
    Fs1052ControlFrame f = sample_frame(1, FS_ADDR_2, FS_MODE_VARIABLE_ARQ);
    std::uint8_t b[80];
    ASSERT_EQ(writer.fs1052_write_control_frame(b, f), 10);
    std::vector<std::uint8_t> tx = {0x5C, 0x5C, 0x5C};
    tx.insert(tx.end(), b, b + 10);
    CapturedLink reader("ON");
    reader.link.fs1052_set_debug(true);
    reader.feed(tx);
    EXPECT_EQ(reader.link.rx_control_frame().control_type, 1);
    EXPECT_EQ(reader.link.parser_state(), PS_AFTER_FRAME);
    EXPECT_EQ(reader.count("DSM STATE 0 EVENT 16\n"), 1);  // addressed to "...ON"
    reader.feed(std::vector<std::uint8_t>(35, 0x41));
    EXPECT_EQ(reader.link.parser_state(), PS_HUNT);
    EXPECT_EQ(reader.count("EVENT 16"), 3);  // still the one frame (MSM, DSM, LSM)
}

TEST(Fs1052Frame, BroadcastAndFixedArqFramesAreReadAsTypeFour) {
    // A type-1 frame in BROADCAST mode does not end at byte 9: the parser
    // reads on to 65 bytes and drops it when no CRC fits there.
    Fs1052Link writer;
    Fs1052ControlFrame f = sample_frame(1, FS_ADDR_2, FS_MODE_BROADCAST);
    std::uint8_t b[80];
    ASSERT_EQ(writer.fs1052_write_control_frame(b, f), 10);
    std::vector<std::uint8_t> tx = {0x5C, 0x5C, 0x5C};
    tx.insert(tx.end(), b, b + 10);
    tx.resize(tx.size() + 60, 0x11);
    CapturedLink reader("ON");
    reader.link.fs1052_set_debug(true);
    reader.feed(tx);
    EXPECT_EQ(reader.count("EVENT 16"), 0);
    EXPECT_EQ(reader.count("RX **** "), 0);
    EXPECT_EQ(reader.count(">>>> Parser Reset\r\n"), 1);
}

TEST(Fs1052Frame, AddressChecks) {
    struct Case {
        int address_mode;
        int control_mode;
        const char* dest;
        const char* local;
        bool accepted;
    };
    const Case cases[] = {
        {FS_ADDR_18, FS_MODE_VARIABLE_ARQ, "BRAVO", "BRAVO", true},
        {FS_ADDR_18, FS_MODE_VARIABLE_ARQ, "BRA", "BRAVO", false},  // a prefix is no match
        {FS_ADDR_18, FS_MODE_VARIABLE_ARQ, "BRAVO", "BRA", false},
        {FS_ADDR_18, FS_MODE_VARIABLE_ARQ, "BRAVO2", "BRAVO", false},
        {FS_ADDR_2, FS_MODE_VARIABLE_ARQ, "XXXVO", "BRAVO", true},  // last two characters
        {FS_ADDR_2, FS_MODE_VARIABLE_ARQ, "BRAVA", "BRAVO", false},
        {FS_ADDR_2, FS_MODE_VARIABLE_ARQ, "O", "O", true},
        {FS_ADDR_18, FS_MODE_BROADCAST, "@?@ALL", "BRAVO", true},
        {FS_ADDR_18, FS_MODE_VARIABLE_ARQ, "@?@ALL", "BRAVO", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dest) + " to " + c.local);
        Fs1052Link writer;
        Fs1052ControlFrame f = sample_frame(2, c.address_mode, c.control_mode);
        f.frames_in_series = 0;
        f.link_state = FS_LS_LINK_UP;
        set_text(f.dest, f.dest_length, c.dest);
        CapturedLink reader(c.local);
        reader.link.fs1052_set_debug(true);
        reader.feed_with_flush(control_transmission(writer, f));
        EXPECT_EQ(reader.count("RX **** "), 1);  // traced either way
        EXPECT_EQ(reader.count("MSM STATE 0 EVENT 16\n"), c.accepted ? 1 : 0);
    }
}

TEST(Fs1052Frame, CallingFrameSetsTheRemoteAddress) {
    Fs1052Link writer;
    Fs1052ControlFrame f = sample_frame(2, FS_ADDR_18, FS_MODE_VARIABLE_ARQ);
    f.link_state = FS_LS_CALLING;
    f.frames_in_series = 0;
    set_text(f.dest, f.dest_length, "ME");
    CapturedLink reader("ME", "OLDREMOTENAME");
    reader.feed_with_flush(control_transmission(writer, f));
    EXPECT_STREQ(reader.link.remote_address(), "SOURCESTATION12");
}

// A data series as a sender writes it: 0x5C, then 0x5C 0x5C and a frame each.
std::vector<std::uint8_t> data_series(Fs1052Link& writer, int frames, int n, int corrupt = -1) {
    writer.tx_series_mut().bytes_per_frame = n;
    std::vector<std::uint8_t> out = {0x5C};
    for (int i = 0; i < frames; ++i) {
        Fs1052DataFrame f;
        f.rate_code = 3;
        f.sequence = frames - i;
        f.offset = static_cast<std::uint32_t>(i * n);
        for (int k = 0; k < n; ++k) f.data[k] = static_cast<std::uint8_t>(i + k);
        std::vector<std::uint8_t> b(n + 9);
        EXPECT_EQ(writer.fs1052_write_data_frame(b.data(), f), n + 9);
        if (i == corrupt) b[5] ^= 0xFF;
        out.push_back(0x5C);
        out.push_back(0x5C);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

TEST(Fs1052Frame, DataFrameRoundTrip) {
    Fs1052Link writer;
    auto bytes = data_series(writer, 1, 56);
    CapturedLink reader;
    reader.link.fs1052_set_debug(true);
    reader.link.rx_series_mut().bytes_per_frame = 56;
    reader.link.rx_series_mut().frames = 1;
    reader.link.set_series_invited(true);  // as after its own HERALD ACK
    reader.feed(bytes);
    const Fs1052DataFrame& r = reader.link.rx_data_frame();
    EXPECT_EQ(r.sequence, 1);
    EXPECT_EQ(r.rate_code, 3);
    EXPECT_EQ(r.offset, 0u);
    EXPECT_EQ(r.data_length, 56);
    EXPECT_EQ(r.data[55], 55);
    EXPECT_EQ(reader.count("DSM STATE 0 EVENT 17\n"), 1);
    EXPECT_EQ(reader.count("DSM STATE 0 EVENT 18\n"), 1);
}

// The data frame's header as FED-STD-1052 lays it out: frame type 01 in
// bits 0-1 of the first byte, the rate format (relative) bit, the 3-bit
// rate, the interleaver bit and a reserved bit; the sequence number; a
// 21-bit byte offset least significant byte first with 3 reserved bits;
// the data; the CRC-32 least significant byte first.
TEST(Fs1052Frame, DataFrameHeaderBitByBit) {
    struct Case {
        int relative, code, interleaver_long, sequence;
        std::uint32_t offset;
        std::uint8_t byte0, byte2, byte3, byte4;
    } cases[] = {
        {0, 4, 0, 1, 0, 0x21, 0x00, 0x00, 0x00},           // 1200 bit/s, short
        {0, 0, 1, 255, 0x1FFFFF, 0x41, 0xFF, 0xFF, 0x1F},  // 75 bit/s long, the largest offset
        {1, 3, 0, 17, 0x012345, 0x1D, 0x45, 0x23, 0x01},   // relative SAME
        {0, 7, 1, 128, 0x100000, 0x79, 0x00, 0x00, 0x10},  // no recommendation
    };
    Fs1052Link link;
    link.fs1052_set_parameters([] {
        Fs1052LinkSettings p = fs1052_default_parameters();
        p.bytes_per_frame = 3;
        return p;
    }());
    for (const Case& c : cases) {
        Fs1052DataFrame f;
        f.rate_relative = c.relative;
        f.rate_code = c.code;
        f.interleaver_long = c.interleaver_long;
        f.sequence = c.sequence;
        f.offset = c.offset;
        f.data_length = 3;
        f.data[0] = 0xA1;
        f.data[1] = 0xB2;
        f.data[2] = 0xC3;
        link.tx_series_mut().bytes_per_frame = 3;
        std::uint8_t out[32] = {};
        ASSERT_EQ(link.fs1052_write_data_frame(out, f), 3 + 9);
        EXPECT_EQ(out[0], c.byte0) << c.sequence;
        EXPECT_EQ(out[1], c.sequence);
        EXPECT_EQ(out[2], c.byte2) << c.sequence;
        EXPECT_EQ(out[3], c.byte3) << c.sequence;
        EXPECT_EQ(out[4], c.byte4) << c.sequence;
        EXPECT_EQ(out[5], 0xA1);
        EXPECT_EQ(out[7], 0xC3);
        const std::uint32_t crc = fs1052_crc32(out, 8);
        EXPECT_EQ(out[8], crc & 0xFF);
        EXPECT_EQ(out[11], crc >> 24);
    }
}

TEST(Fs1052Frame, SeriesWithOneBadCrcGivesTheOtherFramesAndTheSeriesEnd) {
    Fs1052Link writer;
    auto bytes = data_series(writer, 5, 100, /*corrupt=*/2);
    CapturedLink reader;
    reader.link.fs1052_set_debug(true);
    reader.link.rx_series_mut().bytes_per_frame = 100;
    reader.link.rx_series_mut().frames = 5;
    reader.link.set_series_invited(true);  // as after its own HERALD ACK
    const int resets_before = reader.modem_resets;
    reader.feed(bytes);
    EXPECT_EQ(reader.count("MSM STATE 0 EVENT 17\n"), 4);
    EXPECT_EQ(reader.count("DSM STATE 0 EVENT 18\n"), 1);
    EXPECT_EQ(reader.count("SEQUENCE NUMBER         3\r\n"), 0);  // the corrupted one
    EXPECT_EQ(reader.count("SEQUENCE NUMBER         5\r\n"), 1);
    EXPECT_EQ(reader.count("SEQUENCE NUMBER         1\r\n"), 1);
    EXPECT_EQ(reader.modem_resets, resets_before + 1);  // after the last frame
    EXPECT_EQ(reader.link.parser_state(), PS_AFTER_FRAME);
    reader.link.fs1052_parse_byte(0x00);  // end of the reception
    EXPECT_EQ(reader.link.parser_state(), PS_HUNT);
}

TEST(Fs1052Frame, BytesBetweenDataFramesAreNotChecked) {
    Fs1052Link writer;
    auto bytes = data_series(writer, 3, 60);
    // Gap bytes after the first frame (offset 1 + 2 + 69).
    bytes[1 + 71] = 0x00;
    bytes[1 + 72] = 0xFF;
    CapturedLink reader;
    reader.link.fs1052_set_debug(true);
    reader.link.rx_series_mut().bytes_per_frame = 60;
    reader.link.rx_series_mut().frames = 3;
    reader.link.set_series_invited(true);  // as after its own HERALD ACK
    reader.feed(bytes);
    EXPECT_EQ(reader.count("DSM STATE 0 EVENT 17\n"), 3);
}

TEST(Fs1052Frame, FramingErrorsResetTheParserAndTheModem) {
    CapturedLink reader;
    reader.link.fs1052_set_debug(true);
    reader.feed({0x01, 0x02});  // hunting: the modem is reset, nothing logged
    EXPECT_EQ(reader.modem_resets, 2);
    EXPECT_EQ(reader.count(">>>> Parser Reset\r\n"), 0);
    reader.feed({0x5C, 0x00});  // bad second sync byte
    EXPECT_EQ(reader.count(">>>> Parser Reset\r\n"), 1);
    reader.feed({0x5C, 0x5C, 0x5C, 0x02});  // header without bit 0
    EXPECT_EQ(reader.count(">>>> Parser Reset\r\n"), 2);
    EXPECT_EQ(reader.link.parser_state(), PS_HUNT);
    EXPECT_EQ(reader.modem_resets, 4);
}

TEST(Fs1052Frame, OversizedHeraldValuesStayInsideTheBuffers) {
    // The largest frame size the field can carry, with a frame that runs on.
    CapturedLink reader;
    reader.link.rx_series_mut().bytes_per_frame = 1023;
    reader.link.rx_series_mut().frames = 1;
    reader.link.set_series_invited(true);  // as after its own HERALD ACK
    std::vector<std::uint8_t> bytes = {0x5C, 0x5C, 0x5C, 0x01};
    bytes.resize(3000, 0xAB);
    reader.feed(bytes);
    // A control frame full of non-zero address characters in 18-byte mode.
    std::vector<std::uint8_t> ctl = {0x5C, 0x5C, 0x5C, 0x83};
    ctl.resize(200, 'Z');
    reader.feed(ctl);
    EXPECT_LE(std::strlen(reader.link.rx_control_frame().source), 18u);
}

// ---------------------------------------------------------------- traces

TEST(Fs1052Trace, GoldenControlFrameEighteenByteAddress) {
    Fs1052Link link;
    Fs1052ControlFrame f;
    f.control_type = 3;
    f.address_mode = FS_ADDR_18;
    set_text(f.source, f.source_length, "ALPHA");
    set_text(f.dest, f.dest_length, "BRAVO");
    f.link_state = FS_LS_CALLING;
    f.link_timeout_code = 15;
    f.ack_type = FS_ACK_NULL;
    f.rate_code = 3;
    f.bytes_per_frame = 100;
    f.frames_in_series = 3;
    f.tx_message_id = 7;
    f.tx_message_size_bits = 2000;
    f.tx_priority = 5;
    const std::string expected =
        "\r\nTX **** \r\n"
        "FRAME TYPE                       CONTROL TYPE 3\r\n"
        "PROTOCOL VERSION                 0\r\n"
        "CONTROL MODE                     VARIABLE ARQ\r\n"
        "NEGOTIATION MODE                 ONLY NEGOTIATE CHANGES\r\n"
        "ADDRESS MODE                     18 BYTE ADDRESS\r\n"
        "SOURCE ADDRESS LENGTH            5\r\n"
        "SOURCE ADDRESS                   ALPHA\r\n"
        "DESTINATION ADDRESS LENGTH       5\r\n"
        "DESTINATION ADDRESS              BRAVO\r\n"
        "LINK STATE                       CALLING STATE\r\n"
        "LINK TIMEOUT SECS                480\r\n"
        "ACK NAK TYPE                     NULL ACK - HERALD\r\n"
        "FLOW CONTROL                     0\r\n"
        "ACK SEQ                          0\r\n"
        "DATA RATE ABSOLUTE               600bps\r\n"
        "INTERLEAVER LENGTH               SHORT\r\n"
        "NUMBER OF BYTES IN DATA FRAMES   100\r\n"
        "NUMBER OF FRAMES IN NEXT SERIES  3\r\n"
        "TX MESSAGE ID                    7\r\n"
        "TX CONNECTION ID                 0\r\n"
        "TX MESSAGE SIZE (BITS)           2000\r\n"
        "TX MESSAGE NEXT BYTE POSITION    0\r\n"
        "RESERVED A                       0\r\n"
        "TX MESSAGE PRIORITY              5\r\n"
        "RX MESSAGE NEXT BYTE POSITION    0\r\n"
        "RESERVED B                       0\r\n";
    EXPECT_EQ(link.fs1052_control_trace(f, true), expected);
}

TEST(Fs1052Trace, GoldenDataAckWithBitMapReceived) {
    Fs1052Link link;
    Fs1052ControlFrame f;
    f.control_type = 2;
    f.address_mode = FS_ADDR_2;
    set_text(f.source, f.source_length, "VO");
    set_text(f.dest, f.dest_length, "HA");
    f.link_state = FS_LS_LINK_UP;
    f.link_timeout_code = 1;
    f.ack_type = FS_ACK_DATA;
    f.ack_map[31] = 0x70;
    f.ack_seq = 1;
    f.rate_relative = 1;
    f.rate_code = 3;
    f.interleaver_long = 1;
    const std::string expected =
        "\r\nRX **** \r\n"
        "FRAME TYPE                       CONTROL TYPE 2\r\n"
        "PROTOCOL VERSION                 0\r\n"
        "CONTROL MODE                     VARIABLE ARQ\r\n"
        "NEGOTIATION MODE                 ONLY NEGOTIATE CHANGES\r\n"
        "ADDRESS MODE                     2 BYTE ADDRESS\r\n"
        "SOURCE ADDRESS LENGTH            2\r\n"
        "SOURCE ADDRESS                   VO\r\n"
        "DESTINATION ADDRESS LENGTH       2\r\n"
        "DESTINATION ADDRESS              HA\r\n"
        "LINK STATE                       LINK UP STATE\r\n"
        "LINK TIMEOUT SECS                60\r\n"
        "ACK NAK TYPE                     DATA ACK - NULL HERALD\r\n"
        "FLOW CONTROL                     0\r\n"
        "BIT MAP \n"
        "00 00 00 00 00 00 00 00 \r\n"
        "00 00 00 00 00 00 00 00 \r\n"
        "00 00 00 00 00 00 00 00 \r\n"
        "00 00 00 00 00 00 00 70 \r\n"
        "ACK SEQ                          1\r\n"
        "DATA RATE RELATIVE               3\r\n"
        "INTERLEAVER LENGTH               LONG\r\n"
        "NUMBER OF BYTES IN DATA FRAMES   0\r\n"
        "NUMBER OF FRAMES IN NEXT SERIES  0\r\n";
    EXPECT_EQ(link.fs1052_control_trace(f, false), expected);
}

TEST(Fs1052Trace, GoldenDataFrame) {
    Fs1052Link link;
    Fs1052DataFrame f;
    f.rate_code = 7;
    f.sequence = 2;
    f.offset = 100;
    f.data_length = 25;
    for (int i = 0; i < 25; ++i) f.data[i] = static_cast<std::uint8_t>(i);
    const std::string expected =
        "\r\nTX **** \r\n"
        "FRAME TYPE              DATA\r\n"
        "DATA RATE ABSOLUTE      NO RECOMENDATION\r\n"
        "INTERLEAVER LENGTH      SHORT\r\n"
        "RESERVED A              0\r\n"
        "SEQUENCE NUMBER         2\r\n"
        "MESSAGE BYTE OFFSET     100\r\n"
        "RESERVED B              0\r\n"
        "DATA LENGTH             25\r\n"
        "\r\n00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 "
        "\r\n14 15 16 17 18 "
        "\r\n\r\n";
    EXPECT_EQ(link.fs1052_data_trace(f, true), expected);
}

TEST(Fs1052Trace, TypeFourUserFields) {
    Fs1052Link link;
    Fs1052ControlFrame f;
    f.control_type = 4;
    f.address_mode = FS_ADDR_18;
    f.user_id = 0x12;
    f.function_bits_a = 0xC0000000u;
    f.function_bits_b = 0xAB;
    const std::string t = link.fs1052_control_trace(f, true);
    EXPECT_NE(t.find("USERD ID                         0012\r\n"), std::string::npos);
    EXPECT_NE(t.find("FUNCTION BITS                    000000AB  C0000000\r\n"), std::string::npos);
}

}  // namespace
