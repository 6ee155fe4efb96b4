// Data-message transmit rings, the poll with its retries and
// acknowledgements, and the two received-data assemblers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ale/frames/data_msg.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "ale_test_settings.h"
#include "core/ale_events.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "support/test_console.h"

namespace {

// Empties the rings, queues and timers around each test. The tests call ale_data_message_poll by
// hand, so every poll is one exact step and the number of polls can be checked.
class DataMsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings settings;
        settings.apply();
        evt_queue_create();
        timer_init_no_tick();
        ale_tx_init();
        ale_flush_tx_queues();
        ale_ctrl_reset_for_test();
        ale_call_reset_for_test();
        data_msg_queues_init();
        data_rx_reset();
        // This name comes back as the destination of the queued pieces and in the [MSG SENT] line.
        ale_tx_set_data_source("XYZ");
    }
    void TearDown() override {
        data_msg_flush();
        ale_flush_tx_queues();
        timer_init_no_tick();
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) evt_free(ev);
    }

    // Values copied out of a record, so that they can be compared after the polls have moved past
    // it.
    struct Piece {
        std::string destination;
        std::int32_t flags;
        int length;
        int more;
    };
    // Pieces as the polls take them (broadcast mode: each one is done at
    // the poll after it started, the next one starts at the poll after that).
    static std::vector<Piece> in_flight_sequence(const DataMsgRecord* (*flight)()) {
        std::vector<Piece> out;
        // Three pieces take four rounds: the first poll starts piece 1; in round two one poll
        // finishes it and the next starts piece 2; round three does the same for piece 3; in round
        // four both polls leave nothing in flight and the loop ends. The limit of 200 only stops a
        // sequence that would not end.
        for (int i = 0; i < 200; ++i) {
            ale_flush_tx_queues();
            ale_data_message_poll();
            if (const DataMsgRecord* r = flight()) {
                out.push_back({r->destination, r->flags, r->length, r->more_follows});
                continue;
            }
            ale_data_message_poll();
            if (flight() == nullptr) break;
            out.push_back({flight()->destination, flight()->flags, flight()->length, flight()->more_follows});
        }
        return out;
    }
    // The length comes from the record, so the data needs no terminating zero.
    static std::string text_of(const DataMsgRecord* r) {
        return std::string(reinterpret_cast<const char*>(data_msg_data(r)), static_cast<std::size_t>(r->length));
    }
};

// Each size function is given what is left of the block and returns the next piece. DBM sizes
// follow from the coded blocks, which hold 588 bits each, less 16 check bits per piece: 586 bytes
// are 4688 + 16 = 4704 bits, exactly eight blocks, and 837 characters of 7 bits are 5859 + 16 =
// 5875 of the 5880 bits in ten.
TEST_F(DataMsgTest, PieceSizesAtTheDefaultFrameTime) {
    struct Case {
        int (*size)(int);
        std::vector<int> block_to_pieces;  // block length, then the expected pieces
    };
    const std::vector<Case> cases = {
        {dtm_text_piece, {300, 207, 93}},
        {dtm_text_piece, {1000, 228, 228, 228, 225, 91}},
        {dtm_text_piece, {93, 93}},
        {dtm_binary_piece, {300, 189, 105, 6}},
        {dtm_binary_piece, {81, 81}},
        {dbm_binary_piece, {145, 145}},
        {dbm_binary_piece, {100, 71, 29}},
        {dbm_binary_piece, {2000, 586, 586, 586, 145, 71, 26}},
        {dbm_text_piece, {165, 165}},
        // 163 characters fill no whole number of long-form blocks: short pieces.
        {dbm_text_piece, {1000, 837, 81, 81, 1}},
    };
    for (const auto& c : cases) {
        int left = c.block_to_pieces[0];
        std::vector<int> got;
        // The cap on the number of pieces ends the loop even if a size function returns 0.
        while (left > 0 && got.size() < 20) {
            const int p = c.size(left);
            got.push_back(p);
            left -= p;
        }
        EXPECT_EQ(got, std::vector<int>(c.block_to_pieces.begin() + 1, c.block_to_pieces.end()))
            << "block " << c.block_to_pieces[0];
    }
}

// Long DTM pieces never outgrow one frame's word array, whatever the
// maximum frame time says.
TEST_F(DataMsgTest, LongFrameTimeKeepsDtmPiecesInsideOneFrame) {
    // The expected sizes are the same largest pieces that the default frame time gives in the
    // table above.
    db_config()->dtm_max_frame_s = 1800;
    EXPECT_EQ(dtm_text_piece(3000), 228);
    EXPECT_EQ(dtm_binary_piece(3000), 189);
}

// The 300 characters split into 207 and 93, and "AB" is a second block. Bit A changes with every
// piece (0, 1, 0), while bit B changes only with the block (0, 0, 1). The more-follows mark is set
// on the first piece alone, as the other two each end their block.
TEST_F(DataMsgTest, PiecesCarryAlternatingPieceBitsAndOneMessageBitPerBlock) {
    db_set_dtm_broadcast();
    const std::string block(300, 'Q');
    EXPECT_EQ(dtm_queue_text(block.c_str(), 300), 0);
    EXPECT_EQ(timer_running(EV_SM_POLL_TIMER), true);
    EXPECT_EQ(dtm_queue_text("AB", 2), 0);

    std::vector<std::int32_t> flags;
    std::vector<int> lengths, more;
    for (const auto& p : in_flight_sequence(data_msg_dtm_in_flight)) {
        flags.push_back(p.flags);
        lengths.push_back(p.length);
        more.push_back(p.more);
        EXPECT_EQ(p.destination, "XYZ");
    }
    const std::int32_t t = kDtmHeaderBase | kDataFlagT;
    EXPECT_EQ(flags, (std::vector<std::int32_t>{t, t | kDataFlagA, t | kDataFlagB}));
    EXPECT_EQ(lengths, (std::vector<int>{207, 93, 2}));
    EXPECT_EQ(more, (std::vector<int>{1, 0, 0}));
}

// The blocks are queued in the reverse of the order they must leave in, so the result can't come
// from queueing order. DTM text goes first, then the DBM piece, and the DTM binary piece comes
// last, known by its clear T flag.
TEST_F(DataMsgTest, TextGoesBeforeBinaryAndDtmBeforeDbm) {
    db_set_dtm_broadcast();
    db_set_dbm_broadcast();
    const std::uint8_t bin[3] = {1, 2, 3};
    dbm_queue_binary(bin, 3);
    dtm_queue_binary(bin, 3);
    dtm_queue_text("HI", 2);
    ale_data_message_poll();
    ASSERT_NE(data_msg_dtm_in_flight(), nullptr);
    EXPECT_EQ(text_of(data_msg_dtm_in_flight()), "HI");
    EXPECT_EQ(data_msg_dbm_in_flight(), nullptr);  // waits while a DTM piece starts
    ale_flush_tx_queues();
    ale_data_message_poll();  // "HI" done; the DBM piece starts
    EXPECT_EQ(data_msg_dtm_in_flight(), nullptr);
    ASSERT_NE(data_msg_dbm_in_flight(), nullptr);
    EXPECT_EQ(data_msg_dbm_in_flight()->flags, kDbmHeaderBase);
    ale_flush_tx_queues();
    ale_data_message_poll();
    ASSERT_NE(data_msg_dtm_in_flight(), nullptr);
    EXPECT_EQ(data_msg_dtm_in_flight()->flags & kDataFlagT, 0);
}

// A null pointer is accepted with length 0. The K flag is set because ARQ mode asks for an answer;
// the broadcast DBM piece in the test above goes without it.
TEST_F(DataMsgTest, EmptyBlockQueuesOneEmptyPiece) {
    db_set_dbm_arq();
    dbm_queue_binary(nullptr, 0);
    ale_data_message_poll();
    const DataMsgRecord* r = data_msg_dbm_in_flight();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->length, 0);
    EXPECT_EQ(r->flags, kDbmHeaderBase | kDataFlagK);
    EXPECT_EQ(r->more_follows, 0);
}

// The queue is emptied after each poll, so the sum counts every sending once. Polls one to three
// send "HELLO", and the fourth finds the retries used up and reports the failure. "MORE" is
// dropped without having been sent.
TEST_F(DataMsgTest, UnansweredArqPieceGoesOutThreeTimesThenFails) {
    RecordingConsole console;
    db_set_dtm_arq();
    db_set_dtm_retries(3);
    dtm_queue_text("HELLO", 5);
    dtm_queue_text("MORE", 4);
    int sent = 0;
    for (int poll = 0; poll < 4; ++poll) {
        ale_data_message_poll();
        sent += queue_count(ale_tx_linked_queue());
        ale_flush_tx_queues();
    }
    EXPECT_EQ(sent, 3);
    const auto lines = console.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("[DTM FAIL]") != std::string::npos; }),
              1);
    // The failure drops every waiting piece too.
    EXPECT_EQ(data_msg_ring_count(0), 0);
    EXPECT_EQ(data_msg_dtm_in_flight(), nullptr);
}

TEST_F(DataMsgTest, OnlyTheMatchingPositiveAcknowledgementFinishesAPiece) {
    RecordingConsole console;
    db_set_dtm_arq();
    dtm_queue_text("HELLO", 5);  // A 0, B 0
    ale_data_message_poll();
    ASSERT_NE(data_msg_dtm_in_flight(), nullptr);
    // The resend waits in the in-link data queue when the answer comes.
    ASSERT_EQ(queue_count(ale_tx_linked_queue()), 1);

    dtm_accept_ack(kDtmHeaderBase | 352 | kDataFlagA);  // other piece bit
    EXPECT_NE(data_msg_dtm_in_flight(), nullptr);
    // In an acknowledgement the K flag means a refusal, whereas in a piece it asks for an answer.
    dtm_accept_ack(kDtmHeaderBase | 352 | kDataFlagK);  // NAK
    EXPECT_NE(data_msg_dtm_in_flight(), nullptr);
    dtm_accept_ack(kDtmHeaderBase | 352);
    EXPECT_EQ(data_msg_dtm_in_flight(), nullptr);
    // The acknowledged record left the in-link data queue with it.
    EXPECT_EQ(queue_count(ale_tx_linked_queue()), 0);
    const auto lines = console.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("[MSG SENT][XYZ") != std::string::npos; }),
              1);
}

TEST_F(DataMsgTest, NearlyFullRingWarnsAndAFullRingDropsPieces) {
    db_set_dtm_broadcast();
    int warned_at = -1;
    // No poll runs in between, so nothing leaves the ring. The return value 1 is the warning, and
    // index 95 is the 96th call.
    for (int i = 0; i < 105; ++i) {
        if (dtm_queue_text("X", 1) == 1 && warned_at < 0) warned_at = i;
    }
    EXPECT_EQ(warned_at, 95);  // the 96th record
    EXPECT_EQ(data_msg_ring_count(0), kDataRingSize);
}

TEST_F(DataMsgTest, TextAssemblerShowsCharactersAndSplitsLongTexts) {
    RecordingConsole console;
    // "AB" as 7-bit characters, 14 bits spread over two 12-bit values.
    const int bits = ('A' << 7) | 'B';
    // The bits sit at the top of each 12-bit value. 'A' and 'B' join to 8386: the first call
    // passes its upper 12 bits, 2096, and the second the last two, binary 10, shifted up to 2048.
    data_rx_char_bits(bits >> 2, 12);
    data_rx_char_bits((bits & 3) << 10, 2);
    data_rx_text_char('C');
    data_rx_text_flush();
    EXPECT_EQ(con_message_text(), "ABC");

    con_clear_screen();
    // Going five characters past the limit forces a split, and the full count on the screen shows
    // that none were lost at it.
    for (int i = 0; i < kDataRxTextMax + 5; ++i) data_rx_text_char('a' + i % 26);
    data_rx_text_flush();
    EXPECT_EQ(con_message_text().size(), static_cast<std::size_t>(kDataRxTextMax + 5));
}

TEST_F(DataMsgTest, ByteAssemblerHandsBlocksToThePidDispatcherOverDbm) {
    RecordingConsole console;
    // Starting from the DTM bearer proves that the 1 read below was set by the delivery.
    ale_set_bearer_dtm();
    // PID 4 (text) "OK" = 04 4F 4B: 24 bits as 21 + 3.
    const std::int32_t stream = 0x044F4B;
    // data_rx_bits takes its 21 bits at the low end of the value, but data_rx_byte_bits takes them
    // from the top of 12, so the last three are shifted up by 9.
    data_rx_bits(stream >> 3, 21);
    data_rx_byte_bits((stream & 7) << 9, 3);
    data_rx_flush();
    EXPECT_EQ(ale_data_bearer(), 1);
    EXPECT_EQ(con_message_text(), "OK");
    // Nothing held: nothing delivered, the bearer stays.
    ale_set_bearer_dtm();
    data_rx_flush();
    EXPECT_EQ(ale_data_bearer(), 0);
}

TEST_F(DataMsgTest, RepeatedPiecesAreDeliveredOnce) {
    RecordingConsole console;
    DataRxSeq s;
    const std::int32_t t = kDtmHeaderBase | kDataFlagT;
    std::string shown;
    auto piece = [&](std::int32_t header, char c) {
        // A repeat is refused here, and then neither the character nor the closing call may
        // follow.
        if (data_seq_text_begin(s, header)) {
            data_rx_text_char(c);
            data_seq_text_end(s);
        }
    };
    piece(t, 'a');
    piece(t, 'a');  // repeat: its ACK was lost
    piece(t | kDataFlagA, 'b');
    // An empty piece moves the sequence on as well. Without that, 'c' would carry the same header
    // as the last piece taken, 'b', and be dropped as a repeat.
    data_seq_empty(s, t);  // empty piece, then the same again
    data_seq_empty(s, t);
    piece(t | kDataFlagA, 'c');
    EXPECT_EQ(con_message_text(), "abc");
}

}  // namespace
