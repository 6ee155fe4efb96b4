// DTM data messages: the words of each form, the acknowledgement word, and
// pieces received through the word layer, checked, rebuilt from the best
// copies and reassembled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ale/coding/ale_frame_mode.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "core/timer.h"
#include "data_msg_fixture.h"
#include "support/test_console.h"

namespace {

constexpr std::int32_t kText = kDtmHeaderBase | kDataFlagT;

int crc_char(AleWord w) { return ale_word_char1(w); }

class DtmTest : public DataRxFixture {};

TEST_F(DtmTest, WordsOfEachForm) {
    struct Case {
        std::int32_t flags;
        int length;
        int words;  // header + data + CRC
        int field;  // form field of the header
    };
    const std::vector<Case> cases = {
        {kText, 5, 4, 2 + 24 * 32},  // HELLO: short text, 14 valid bits
        {kText, 6, 4, 2 + 31 * 32},
        {kText, 93, 33, 31 + 31 * 32},
        {kText, 96, 34, 32},                     // long text: whole words
        {kDtmHeaderBase, 81, 33, 31 + 28 * 32},  // 648 - 630 = 18 valid bits
        {kDtmHeaderBase, 82, 34, 32},
        {kDtmHeaderBase, 189, 74, 72},
        {kText | kDataFlagK, 0, 1, 0},  // empty
    };
    const std::string data(200, 'M');
    for (const auto& c : cases) {
        const AleTxItem* item = piece(ITEM_DTM, c.flags, data.data(), c.length);
        EXPECT_EQ(ale_item_word_count(item), c.words) << c.length;
        const std::vector<AleWord> w = dtm_words(item);
        ASSERT_EQ(static_cast<int>(w.size()), c.words) << c.length;
        EXPECT_EQ(w[0] & kAleWordMask, c.flags | c.field) << c.length;
        EXPECT_EQ(ale_word_tag(w[0]), TAG_MESSAGE);
        for (int i = 1; i + 1 < c.words; ++i) {
            EXPECT_EQ(ale_word_preamble(w[i]), i % 2 == 1 ? PRE_DATA : PRE_REP);
            EXPECT_EQ(ale_word_tag(w[i]), TAG_NONE);
        }
        if (c.words > 1) {
            EXPECT_GE(crc_char(w.back()), 'x');
            EXPECT_LE(crc_char(w.back()), '{');
        }
        EXPECT_EQ(ale_tx_no_reply(), (c.flags & kDataFlagK) ? 0 : 1);
    }
}

TEST_F(DtmTest, HelloAndBinaryTailsAsTheyGoOut) {
    const AleTxItem* hello = piece(ITEM_DTM, kText, "HELLO", 5);
    const std::vector<AleWord> w = dtm_words(hello);
    EXPECT_EQ(w[1] & kAleWordMask, ale_make_word(PRE_DATA, 'H', 'E', 'L'));
    EXPECT_EQ(w[2] & kAleWordMask, ale_make_word(PRE_REP, 'L', 'O', 0x7F));
    // One byte: 8 bits, the rest of the word 1s.
    const std::uint8_t b = 0xA5;
    const std::vector<AleWord> one = dtm_words(piece(ITEM_DTM, kDtmHeaderBase, &b, 1));
    EXPECT_EQ(one[1] & kAleWordMask, (PRE_DATA << 21) | (0xA5 << 13) | 0x1FFF);
}

TEST_F(DtmTest, AcknowledgementWord) {
    AleWord w[2];
    EXPECT_EQ(dtm_build_ack(kDataFlagA | kDataFlagK, w), 1);
    EXPECT_EQ(w[0] & kAleWordMask, kDtmHeaderBase + 352 + kDataFlagA + kDataFlagK);
    ale_set_frame_mode(FRAME_ALTERNATE);
    ale_clear_data_ack_flag();
    ale_tx_set_no_reply(0);
    EXPECT_EQ(dtm_build_ack(kDataFlagB, w), 2);
    EXPECT_EQ(crc_char(w[1]), 'x' + ((w[1] >> 14) & 3));
    EXPECT_TRUE(ale_data_ack_flag());
    EXPECT_EQ(ale_tx_no_reply(), 1);
    ale_set_frame_mode(FRAME_NORMAL);
}

TEST_F(DtmTest, TextPieceOverTheAirIsShownAndAcknowledged) {
    RecordingConsole console;
    air_frame({piece(ITEM_DTM, kText | kDataFlagK | kDataFlagB, "HELLO", 5)});
    EXPECT_EQ(con_message_text(), "HELLO");
    EXPECT_EQ(acks(), (std::vector<int>{ITEM_DTM_ACK * 0x10000 + kDataFlagB}));
    const auto lines = console.lines();
    EXPECT_EQ(count_containing(lines, "[@ dtm_crc_word]"), 1);
    EXPECT_EQ(count_containing(lines, "[@ DB_NORMAL_ALE]"), 1);
    EXPECT_EQ(count_containing(lines, "[@ Good Msg]"), 1);
}

// A PID 4 block in a long binary piece, then a short one of the next
// block: the first is handed on when the second begins, the second when
// the link ends.
TEST_F(DtmTest, BinaryPiecesOverTheAirReachThePidDispatcherWhole) {
    RecordingConsole console;
    std::string first(189, ' ');
    first[0] = 4;
    for (std::size_t i = 1; i < first.size(); ++i) first[i] = static_cast<char>('a' + i % 26);
    const std::string second = std::string(1, '\x04') + "SECOND BLOCK";
    air_frame({piece(ITEM_DTM, kDtmHeaderBase, first.data(), 189)});
    EXPECT_EQ(con_message_text(), "");
    air_frame(
        {piece(ITEM_DTM, kDtmHeaderBase | kDataFlagA | kDataFlagB, second.data(), static_cast<int>(second.size()))});
    EXPECT_EQ(con_message_text(), first.substr(1));
    ale_set_bearer_dtm();
    dtm_rx_reset();
    EXPECT_EQ(con_message_text(), first.substr(1) + "SECOND BLOCK");
    EXPECT_EQ(ale_data_bearer(), 1);
    EXPECT_TRUE(acks().empty());  // broadcast pieces
}

// Two receptions of a piece, each with a different word too damaged: the
// second check passes on the merged best copy; a third (its ACK was lost)
// is acknowledged again but shown once.
TEST_F(DtmTest, DamagedReceptionsAreRebuiltFromTheBestCopies) {
    RecordingConsole console;
    const std::string text = "THE QUICK BROWN FOX";
    const std::vector<AleWord> w =
        dtm_words(piece(ITEM_DTM, kText | kDataFlagK | kDataFlagA, text.data(), static_cast<int>(text.size())));
    auto receive = [&](int damaged) {
        frame_start();
        for (int i = 0; i < static_cast<int>(w.size()); ++i) {
            if (i == damaged) {
                feed_word(w[i] ^ 0x4010, 30);
            } else {
                feed_word(w[i]);
            }
        }
        frame_end();
    };
    const int nak = ITEM_DTM_ACK * 0x10000 + kDataFlagA + kDataFlagK;
    const int ack = ITEM_DTM_ACK * 0x10000 + kDataFlagA;

    receive(2);
    EXPECT_FALSE(console.lines().empty());
    EXPECT_EQ(count_containing(console.lines(), "[@ Failed Msg]"), 1);
    EXPECT_EQ(count_containing(console.lines(), "[@ Still Bad]"), 1);
    EXPECT_EQ(acks(), (std::vector<int>{nak}));
    EXPECT_EQ(con_message_text(), "");

    receive(4);
    EXPECT_EQ(count_containing(console.lines(), "[@ Good Rebuilt]"), 1);
    EXPECT_EQ(acks(), (std::vector<int>{nak, ack}));
    EXPECT_EQ(con_message_text(), text);

    receive(-1);
    EXPECT_EQ(count_containing(console.lines(), "[@ Good Msg]"), 1);
    EXPECT_EQ(acks(), (std::vector<int>{nak, ack, ack}));
    EXPECT_EQ(con_message_text(), text);
}

TEST_F(DtmTest, EmptyTextWithArqIsAcknowledgedAndAFrameForAnotherStationIsIgnored) {
    RecordingConsole console;
    const std::vector<AleWord> w = dtm_words(piece(ITEM_DTM, kText, "NOT FOR US", 10));
    begin();
    for (int i = 0; i < 2; ++i) feed_word(ale_make_word(PRE_TO, 'A', 'B', 'C'));
    for (AleWord x : w) feed_word(x);
    frame_end();
    EXPECT_EQ(con_message_text(), "");
    EXPECT_EQ(count_containing(console.lines(), "[@ "), 0);

    frame_start();
    feed_word(kText | kDataFlagK);
    frame_end();
    EXPECT_EQ(acks(), (std::vector<int>{ITEM_DTM_ACK * 0x10000}));
}

TEST_F(DtmTest, ReceivedAcknowledgementFinishesThePieceInFlight) {
    data_msg_queues_init();
    timer_init_no_tick();
    db_set_dtm_arq();
    ale_tx_set_data_source("XYZ");
    dtm_queue_text("HI", 2);
    ale_data_message_poll();
    ASSERT_NE(data_msg_dtm_in_flight(), nullptr);
    frame_start();
    feed_word(kDtmHeaderBase + 352);
    frame_end();
    EXPECT_EQ(data_msg_dtm_in_flight(), nullptr);
    data_msg_flush();
}

}  // namespace
