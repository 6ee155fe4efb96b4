#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ale/coding/ale_word.h"
#include "ale/send/ale_trace.h"
#include "ale_test_settings.h"
#include "support/test_console.h"

namespace {

class TxSymbols : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
        ale_flush_tx_symbols();
        while (ale_next_tx_symbol() != kTxIdle) {}
    }
    void TearDown() override { SetUp(); }

    // Takes n symbols off the queue.
    std::vector<int> take(int n) {
        std::vector<int> out;
        out.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) out.push_back(ale_next_tx_symbol());
        return out;
    }
};

TEST_F(TxSymbols, WordComesOutAsItsFortyNineTribitsThenIdle) {
    const AleWord w = ale_make_word(PRE_TIS, 'X', 'Y', 'Z');
    ale_send_word(w);
    std::uint8_t expected[kSymbolsPerWord];
    ale_word_to_tribits(w, expected);
    const auto got = take(kSymbolsPerWord + 1);
    for (int j = 0; j < kSymbolsPerWord; ++j) EXPECT_EQ(got[j], expected[j]) << j;
    EXPECT_EQ(got[kSymbolsPerWord], kTxIdle);
}

TEST_F(TxSymbols, TuneWordAndPskBurstFillWholeWordPeriods) {
    ale_queue_tune_word();
    ale_queue_psk_burst();
    const auto got = take(2 * kSymbolsPerWord + 1);
    for (int j = 0; j < kSymbolsPerWord; ++j) {
        EXPECT_EQ(got[j], kTxTune);
        EXPECT_EQ(got[kSymbolsPerWord + j], kTxPskBurst);
    }
    EXPECT_EQ(got.back(), kTxIdle);
}

TEST_F(TxSymbols, TuneWordsFollowTheSetting) {
    const struct { int setting, buffers; } cases[] = {{0, 0}, {1, 1}, {27, 27}, {28, 27}, {-5, 0}, {1000000, 27}};
    for (const auto& c : cases) {
        db_config()->atu_tune_words = c.setting;
        ale_queue_tune_symbols();
        EXPECT_EQ(ale_tx_queued_buffers(), c.buffers) << c.setting;
        ale_flush_tx_symbols();
    }
}

TEST_F(TxSymbols, CodedBitsAreGroupedLikeAWord) {
    std::uint8_t bits[kCodedBitsPerWord];
    ale_word_to_bits(ale_make_word(PRE_DATA, 'A', '1', '?'), bits);
    ale_send_coded_block(bits);
    std::uint8_t expected[kSymbolsPerWord];
    ale_bits_to_tribits(bits, expected);
    const auto got = take(kSymbolsPerWord);
    for (int j = 0; j < kSymbolsPerWord; ++j) EXPECT_EQ(got[j], expected[j]);
}

TEST_F(TxSymbols, PendingAndRemainingTimeFollowTheConsumer) {
    EXPECT_EQ(ale_tx_symbols_pending(), kTxStateIdle);
    EXPECT_EQ(ale_tx_remaining_ms(), 0);
    for (int i = 0; i < 3; ++i) ale_encode_word(ale_make_word(PRE_TO, 'A', 'B', 'C'));
    EXPECT_EQ(ale_tx_symbols_pending(), kTxStateSending);
    EXPECT_EQ(ale_tx_remaining_ms(), 3 * 392);
    take(1);
    EXPECT_EQ(ale_tx_remaining_ms(), 3 * 392 + 384);
    take(48);  // first buffer played to its end
    EXPECT_EQ(ale_tx_remaining_ms(), 3 * 392);
    take(49);  // second buffer
    take(49);  // third buffer: its last symbol taken
    EXPECT_EQ(ale_tx_symbols_pending(), kTxStateSending);
    EXPECT_EQ(ale_tx_remaining_ms(), 392);
    EXPECT_EQ(ale_next_tx_symbol(), kTxIdle);
    EXPECT_EQ(ale_tx_symbols_pending(), kTxStateIdle);
    EXPECT_EQ(ale_tx_remaining_ms(), 0);
}

TEST_F(TxSymbols, FlushLeavesThePlayingBufferToFinish) {
    ale_queue_tune_word();
    for (int i = 0; i < 5; ++i) ale_encode_word(ale_make_word(PRE_TO, 'A', 'B', 'C'));
    take(10);
    ale_flush_tx_symbols();
    EXPECT_EQ(ale_tx_queued_buffers(), 0);
    EXPECT_EQ(ale_tx_remaining_ms(), 392 + 8 * 39);
    const auto rest = take(40);
    for (int j = 0; j < 39; ++j) EXPECT_EQ(rest[j], kTxTune);
    EXPECT_EQ(rest[39], kTxIdle);
    EXPECT_EQ(ale_tx_symbols_pending(), kTxStateIdle);
}

TEST_F(TxSymbols, WordBeyondTheQueueIsLostWithALine) {
    RecordingConsole console;
    for (int i = 0; i < kTxSymbolQueueSize; ++i) ale_queue_tune_word();
    EXPECT_TRUE(console.lines().empty());
    ale_encode_word(ale_make_word(PRE_TO, 'A', 'B', 'C'));
    EXPECT_EQ(ale_tx_queued_buffers(), kTxSymbolQueueSize);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0], "ERROR ALE TX Symbol Queue Overflowed, word lost\n");
    // Every queued buffer is a tune word: the lost word never plays.
    for (int i = 0; i < kTxSymbolQueueSize * kSymbolsPerWord; ++i) {
        ASSERT_EQ(ale_next_tx_symbol(), kTxTune) << i;
    }
    EXPECT_EQ(ale_next_tx_symbol(), kTxIdle);
}

TEST_F(TxSymbols, SendWordTracesItUnderTheSwitch) {
    RecordingConsole console;
    set_trace(TRACE_TX_WORDS, 1);
    ale_tx_start_trace();
    ale_send_word(ale_make_word(PRE_TO, 'A', 'B', 'C'));
    ale_send_word(ale_make_word(PRE_CMD, 'a', 0x00, 0x7F));
    ale_tx_end_trace();
    set_trace(TRACE_TX_WORDS, 0);
    ale_send_word(ale_make_word(PRE_TIS, 'A', 'B', 'C'));
    const std::vector<std::string> expected = {"[TX START]\n", "[TO  ABC]\n", "[CMD 61 00 7F]\n", "[TX END]\n"};
    EXPECT_EQ(console.lines(), expected);
    EXPECT_EQ(ale_tx_queued_buffers(), 3);
}

}  // namespace
