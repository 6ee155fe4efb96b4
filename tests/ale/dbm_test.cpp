// DBM data messages: block coding and interleaving, the header and ACK
// words, and pieces received through the word layer and as captured
// slots, checked, rebuilt from the best copies and reassembled.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/golay.h"
#include "ale/frames/ale_parser.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "core/crc16.h"
#include "data_msg_fixture.h"
#include "support/test_console.h"
#include "tx_capture.h"

namespace {

constexpr std::int32_t kText = kDbmHeaderBase | kDataFlagT;

std::vector<std::uint8_t> bits_of(const std::string& bytes, int width) {
    std::vector<std::uint8_t> out;
    for (unsigned char c : bytes)
        for (int b = width - 1; b >= 0; --b) out.push_back(static_cast<std::uint8_t>((c >> b) & 1));
    return out;
}

// Codeword g of an interleaved slot stream of n codewords.
int codeword(const std::vector<std::uint8_t>& stream, int n, int g) {
    int v = 0;
    for (int bit = 23; bit >= 0; --bit) v = (v << 1) | stream[static_cast<std::size_t>((23 - bit) * n + g)];
    return v;
}

class DbmTest : public DataRxFixture {
protected:
    // The header word and the coded slots dbm_build sends.
    struct Sent {
        std::vector<AleWord> words;
        std::vector<std::uint8_t> slots;  // 147 bits each
    };
    Sent send(const AleTxItem* item) {
        WordCapture capture;
        ale_flush_tx_symbols();
        while (ale_next_tx_symbol() != kTxIdle) {}
        AleWord unused[kAleFrameWords];
        EXPECT_EQ(ale_build_item(item, unused, kAleFrameWords), 0);
        Sent s{capture.words(), {}};
        for (int sym = ale_next_tx_symbol(); sym != kTxIdle; sym = ale_next_tx_symbol()) {
            for (int b = 2; b >= 0; --b) s.slots.push_back(static_cast<std::uint8_t>((sym >> b) & 1));
        }
        return s;
    }
};

TEST_F(DbmTest, HeaderFieldsAndBlockCounts) {
    struct Case {
        std::int32_t flags;
        int length;
        int field;
        int slots;
    };
    const std::vector<Case> cases = {
        {kDbmHeaderBase, 71, 448 + 568, 8},
        {kDbmHeaderBase, 145, 2, 16},
        {kDbmHeaderBase, 586, 8, 64},
        {kText, 81, 448 + 567, 8},
        {kText, 165, 2, 16},
        {kDbmHeaderBase | kDataFlagK | kDataFlagA, 0, 0, 0},
    };
    const std::string data(600, 'Z');
    for (const auto& c : cases) {
        const Sent s = send(piece(ITEM_DBM, c.flags, data.data(), c.length));
        ASSERT_EQ(s.words.size(), 1u) << c.length;
        EXPECT_EQ(s.words[0] & kAleWordMask, c.flags | c.field) << c.length;
        EXPECT_EQ(ale_word_tag(s.words[0]), TAG_MESSAGE);
        EXPECT_EQ(s.slots.size(), static_cast<std::size_t>(c.slots * kCodedBitsPerWord)) << c.length;
        EXPECT_EQ(ale_tx_no_reply(), (c.flags & kDataFlagK) ? 0 : 1);
    }
}

// Every codeword is a Golay codeword of its 12 data bits; the data is the
// bits sent, 1-filled, and the last 16 bits the complemented CRC-16.
TEST_F(DbmTest, SlotsCarryGolayCodedInterleavedDataAndCrc) {
    const std::string text = "CODED BLOCK";
    const std::vector<std::uint8_t> stream = dbm_encode_slots(bits_of(text, 7), 5);
    const int n = 5 * kDbmCodewordsPerBlock;
    ASSERT_EQ(stream.size(), static_cast<std::size_t>(40 * kCodedBitsPerWord));
    // The first slot carries bit 23 of codewords 0 to 146.
    for (int g = 0; g < kCodedBitsPerWord; ++g)
        EXPECT_EQ(stream[static_cast<std::size_t>(g)], (codeword(stream, n, g) >> 23) & 1);
    std::vector<std::uint8_t> bits;
    for (int g = 0; g < n; ++g) {
        const int cw = codeword(stream, n, g);
        ASSERT_EQ(cw & 0xFFF, golay_encode(cw >> 12)) << g;
        for (int b = 11; b >= 0; --b) bits.push_back(static_cast<std::uint8_t>((cw >> (12 + b)) & 1));
    }
    const std::vector<std::uint8_t> sent = bits_of(text, 7);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), bits.begin()));
    for (std::size_t i = sent.size(); i + 16 < bits.size(); ++i) ASSERT_EQ(bits[i], 1) << i;
    // The CRC-16 over the body's bits (2,924: no whole number of bytes),
    // bit by bit, complemented.
    int crc = 0xFFFF;
    for (std::size_t i = 0; i + 16 < bits.size(); ++i) {
        crc ^= bits[i] << 15;
        crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    int sent_crc = 0;
    for (std::size_t i = bits.size() - 16; i < bits.size(); ++i) sent_crc = (sent_crc << 1) | bits[i];
    EXPECT_EQ(sent_crc, crc ^ 0xFFFF);
}

TEST_F(DbmTest, AcknowledgementWord) {
    WordCapture capture;
    ale_clear_data_ack_flag();
    dbm_send_ack(kDataFlagB | kDataFlagK);
    ASSERT_EQ(capture.words().size(), 1u);
    EXPECT_EQ(capture.words()[0] & kAleWordMask, kDbmHeaderBase + 1021 + kDataFlagB + kDataFlagK);
    EXPECT_TRUE(ale_data_ack_flag());
    EXPECT_EQ(ale_tx_no_reply(), 1);
    ale_set_frame_mode(FRAME_ALTERNATE);
    capture.words().clear();
    dbm_send_ack(0);
    EXPECT_EQ(capture.words().size(), 2u);
    ale_set_frame_mode(FRAME_NORMAL);
}

// The header word and 16 raw slots through the word receiver, then a short
// text piece; the binary block goes on when the link ends.
TEST_F(DbmTest, PiecesOverTheAirAreReassembledAndAcknowledged) {
    RecordingConsole console;
    std::string block(145, ' ');
    block[0] = 4;
    for (std::size_t i = 1; i < block.size(); ++i) block[i] = static_cast<char>('A' + i % 26);
    air_frame({piece(ITEM_DBM, kDbmHeaderBase | kDataFlagK, block.data(), 145)});
    EXPECT_FALSE(ale_rx_capture());
    EXPECT_EQ(acks(), (std::vector<int>{ITEM_DBM_ACK * 0x10000}));
    air_frame({piece(ITEM_DBM, kText | kDataFlagB, "SHORT TEXT", 10)});
    EXPECT_EQ(con_message_text(), "SHORT TEXT");
    ale_set_bearer_dtm();
    dbm_rx_reset();
    EXPECT_EQ(con_message_text(), "SHORT TEXT" + block.substr(1));
    EXPECT_EQ(ale_data_bearer(), 1);
}

// Two captures of a two-block piece, each with a different codeword beyond
// correction: the merged copy passes; a third capture is a repeat.
TEST_F(DbmTest, DamagedCapturesAreRebuiltFromTheBestCopies) {
    RecordingConsole console;
    std::string block(145, ' ');
    block[0] = 4;
    for (std::size_t i = 1; i < block.size(); ++i) block[i] = static_cast<char>('0' + i % 10);
    const std::int32_t flags = kDbmHeaderBase | kDataFlagK | kDataFlagA;
    const Sent s = send(piece(ITEM_DBM, flags, block.data(), 145));
    const int n = 2 * kDbmCodewordsPerBlock;
    auto receive = [&](int damaged) {
        std::vector<std::uint8_t> slots = s.slots;
        if (damaged >= 0) {
            for (int bit : {0, 5, 13, 22}) slots[static_cast<std::size_t>((23 - bit) * n + damaged)] ^= 1;
        }
        frame_start();
        feed_word(s.words[0]);
        ASSERT_TRUE(ale_rx_capture());
        for (std::size_t at = 0; at < slots.size(); at += kCodedBitsPerWord) feed_slot(slots.data() + at);
        EXPECT_FALSE(ale_rx_capture());
        frame_end();
    };
    const int nak = ITEM_DBM_ACK * 0x10000 + kDataFlagA + kDataFlagK;
    const int ack = ITEM_DBM_ACK * 0x10000 + kDataFlagA;
    receive(7);
    EXPECT_EQ(acks(), (std::vector<int>{nak}));
    receive(60);
    EXPECT_EQ(acks(), (std::vector<int>{nak, ack}));
    receive(-1);
    EXPECT_EQ(acks(), (std::vector<int>{nak, ack, ack}));
    dbm_rx_reset();
    EXPECT_EQ(con_message_text(), block.substr(1));
}

// The slots of a DBM are taken in place of words only behind a header read
// well and meant for this station. A header that claims 20 blocks (64 s of
// slots) while one block follows must not leave the station deaf: the call
// to it after the slots is heard.
TEST_F(DbmTest, OnlyAWellReadHeaderForThisStationStartsACapture) {
    struct Case {
        const char* name;
        const char* to;
        bool poor_header;
        bool captured;
        int other_station_lines;
    };
    const std::vector<Case> cases = {
        {"for another station", "ABC", false, false, 1},
        {"torn, for this station", "KLM", true, false, 0},
        {"torn, for another station", "ABC", true, false, 0},
        {"for this station", "KLM", false, true, 0},
    };
    const Sent s = send(piece(ITEM_DBM, kText | kDataFlagK, "NOT FOR US", 10));
    const AleWord header = (s.words[0] & kAleWordMask & ~0x3FF) | 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingConsole console;
        begin();
        for (int i = 0; i < 2; ++i) feed_word(ale_make_word(PRE_TO, c.to[0], c.to[1], c.to[2]));
        RxWordRecord h{};
        h.word = header;
        h.poor = c.poor_header ? 1 : 0;
        h.vote_errors = c.poor_header ? 26 : 0;
        h.golay_errors = c.poor_header ? 3 : 0;
        ale_on_word(h);
        EXPECT_EQ(ale_rx_capture(), c.captured);
        for (std::size_t at = 0; at < s.slots.size(); at += kCodedBitsPerWord) feed_slot(s.slots.data() + at);
        EXPECT_EQ(count_containing(console.lines(), "DBM for another station"), c.other_station_lines);
        // The next call to this station, after the slots.
        begin();
        frame_start();
        frame_end();
        EXPECT_FALSE(ale_rx_capture());
        EXPECT_NE(std::find(dispatched.begin(), dispatched.end(), EV_FRAME_FOR_ME), dispatched.end())
            << ::testing::PrintToString(dispatched_names());
        EXPECT_EQ(con_message_text(), "");
        EXPECT_TRUE(acks().empty());
    }
}

// A capture ends as soon as the slots stop being the message's: at a call
// to this station read whole in place of a slot (the call is parsed), or,
// in the half of the slots that carries the check bits, at two slots whose
// bits mostly disagree with the data already taken. Slots with bit errors
// the code can correct keep it going to the end.
TEST_F(DbmTest, CaptureEndsWhereTheMessageStops) {
    std::string block(145, ' ');
    block[0] = 4;
    for (std::size_t i = 1; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    const Sent s = send(piece(ITEM_DBM, kDbmHeaderBase | kDataFlagK, block.data(), 145));
    ASSERT_EQ(s.slots.size(), 16u * kCodedBitsPerWord);
    const AleWord claims_20 = (s.words[0] & kAleWordMask & ~0x3FF) | 20;
    std::mt19937 noise_bits(5);
    std::uint8_t noise_slot[kCodedBitsPerWord];
    auto feed_noise = [&] {
        for (auto& b : noise_slot) b = static_cast<std::uint8_t>(noise_bits() & 1);
        feed_slot(noise_slot);
    };

    // A call to this station in place of the 20 blocks' ninth slot.
    frame_start();
    feed_word(claims_20);
    for (int i = 0; i < 8; ++i) feed_slot(s.slots.data() + i * kCodedBitsPerWord);
    ASSERT_TRUE(ale_rx_capture());
    dispatched.clear();
    frame_start();
    EXPECT_FALSE(ale_rx_capture());
    frame_end();
    EXPECT_NE(std::find(dispatched.begin(), dispatched.end(), EV_FRAME_FOR_ME), dispatched.end())
        << ::testing::PrintToString(dispatched_names());

    // A call to another station does not end it.
    frame_start();
    feed_word(claims_20);
    feed_word(ale_make_word(PRE_TO, 'A', 'B', 'C'));
    EXPECT_TRUE(ale_rx_capture());
    ale_parser_reset();

    // Noise in place of the second half of a two-block message: the
    // capture ends at its second slot of check bits unlike the data's.
    frame_start();
    feed_word(s.words[0]);
    for (int i = 0; i < 8; ++i) feed_slot(s.slots.data() + i * kCodedBitsPerWord);
    feed_noise();
    EXPECT_TRUE(ale_rx_capture());
    feed_noise();
    EXPECT_FALSE(ale_rx_capture());
    EXPECT_TRUE(acks().empty()) << "nothing decoded";
    ale_parser_reset();

    // One bit in 40 wrong over the whole message: every codeword still
    // within the code's three corrections, the capture runs to the end and
    // the message is taken.
    std::vector<std::uint8_t> damaged = s.slots;
    const int n = 2 * kDbmCodewordsPerBlock;
    for (int g = 0; g < n; ++g) {
        const int bit = (g * 7) % 24;
        damaged[static_cast<std::size_t>((23 - bit) * n + g)] ^= 1;
    }
    frame_start();
    feed_word(s.words[0]);
    for (std::size_t at = 0; at < damaged.size(); at += kCodedBitsPerWord) {
        ASSERT_TRUE(ale_rx_capture()) << at / kCodedBitsPerWord;
        feed_slot(damaged.data() + at);
    }
    EXPECT_FALSE(ale_rx_capture());
    frame_end();
    EXPECT_EQ(acks(), (std::vector<int>{ITEM_DBM_ACK * 0x10000}));
}

TEST_F(DbmTest, EmptyPieceMarksTheEndOfABinaryBlock) {
    RecordingConsole console;
    const std::string block = std::string(1, '\x04') + "END";
    air_frame({piece(ITEM_DBM, kDbmHeaderBase, block.data(), 4),
               piece(ITEM_DBM, kDbmHeaderBase | kDataFlagA | kDataFlagB | kDataFlagK, nullptr, 0)});
    EXPECT_EQ(con_message_text(), "END");
    EXPECT_EQ(acks(), (std::vector<int>{ITEM_DBM_ACK * 0x10000 + kDataFlagA + kDataFlagB}));
}

}  // namespace
