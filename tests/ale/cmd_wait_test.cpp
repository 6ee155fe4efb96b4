/*
 * Checks two kinds of command word against fixed tables: the wait time, coded as a unit and a
 * count, and the time exchange, three words carrying a clock reading. Encoding, decoding and
 * setting a wait all overwrite one stored wait, so a check of cmd_wait_tw belongs to the call just
 * before it. The time tests freeze the platform clock and fill the symbol queue by hand, since
 * both decide the time sent.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "ale/coding/ale_word.h"
#include "ale/frames/cmd_wait.h"
#include "ale/send/ale_compose.h"
#include "ale/send/ale_txq.h"
#include "ale_test_settings.h"
#include "core/crc16.h"
#include "platform/plat_time.h"

namespace {

class WaitTime : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        ale_txq_init();
        ale_flush_tx_queues();
        cmd_clear_wait();
    }
    void TearDown() override {
        ale_flush_tx_queues();
        cmd_clear_wait();
    }
};

// A code is 32 times the unit's index plus a count, with units of 1, 9, 1377 and 82656 Tw. 16 Tw
// exceeds 15 single ones, so it becomes two nines: code 32 + 2 = 34, stored as 18. Counts stop at
// 15 here, which makes 15 x 82656 = 1239840 the ceiling.
TEST_F(WaitTime, EncodeRoundsUpToTheNextUnit) {
    const struct {
        int tw;
        int code;
        int stored_tw;
    } cases[] = {
        {0, 0, 0},
        {1, 1, 1},
        {15, 15, 15},
        {16, 34, 18},
        {20, 35, 27},
        {135, 47, 135},
        {136, 65, 1377},
        {20655, 79, 20655},
        {20656, 97, 82656},
        {1239840, 111, 1239840},
        {5000000, 111, 1239840},  // beyond the code's reach: the longest wait
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cmd_encode_wait_time(c.tw), c.code) << c.tw;
        EXPECT_EQ(cmd_wait_tw(), c.stored_tw) << c.tw;
    }
}

// Decoding accepts counts up to 31, more than the encoder gives: 127 is 3 x 32 + 31. The fraction
// of a millisecond is cut off, not rounded.
TEST_F(WaitTime, DecodeGivesWholeMillisecondsOfTw) {
    const struct {
        int code;
        int tw;
        int ms;
    } cases[] = {
        {0, 0, 0},
        {1, 1, 130},
        {15, 15, 1959},    // 1,959.99999
        {47, 135, 17639},  // 17,639.99991
        {35, 27, 3527},
        {65, 1377, 179927},  // 179,927.99908
        {127, 82656 * 31, 334811902},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cmd_decode_wait_time(c.code), c.ms) << c.code;
        EXPECT_EQ(cmd_wait_tw(), c.tw) << c.code;
        EXPECT_EQ(cmd_wait_ms(), c.ms) << c.code;
    }
}

TEST_F(WaitTime, CallsWithLongAddressesQueueTheWaitWord) {
    cmd_set_wait_for_call(1, 1);
    EXPECT_EQ(cmd_wait_flag(), 0);
    cmd_queue_wait_item();
    EXPECT_EQ(queue_count(ale_tx_call_queue()), 0);

    cmd_set_wait_for_call(2, 1);
    EXPECT_EQ(cmd_wait_flag(), 1);
    EXPECT_EQ(cmd_wait_tw(), 20);
    // Queueing encodes the 20 Tw as 35, three units of 9, which raises the stored wait to 27.
    cmd_queue_wait_item();
    EXPECT_EQ(cmd_wait_tw(), 27) << "the stored wait is the one the code carries";
    auto* item = static_cast<AleTxItem*>(queue_peek(ale_tx_call_queue()));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->type, ITEM_WORDS);
    ASSERT_EQ(ale_item_int(item, 0), 1);
    EXPECT_EQ(ale_item_word_list(item)[0], ale_make_word(PRE_CMD, 't', 'x', 35));

    cmd_clear_wait();
    EXPECT_EQ(cmd_wait_flag(), 0);
    EXPECT_EQ(cmd_wait_tw(), 0);
    EXPECT_EQ(cmd_wait_ms(), 0);
}

class TimeExchange : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
        ale_flush_tx_symbols();
        // 5 March 2026, 12:34:56 UTC.
        std::tm tm{};
        tm.tm_year = 126;
        tm.tm_mon = 2;
        tm.tm_mday = 5;
        tm.tm_hour = 12;
        tm.tm_min = 34;
        tm.tm_sec = 56;
        const std::time_t t = timegm(&tm);
        // The callback keeps its own copy of t because it runs after SetUp has returned.
        plat_set_clock([t] { return t; });
        db_config()->clock_age_min = 50;  // quality 2
    }
    void TearDown() override {
        plat_set_clock(nullptr);
        ale_flush_tx_symbols();
    }
};

TEST_F(TimeExchange, WordsCarryTheMomentTheyAreOnTheAir) {
    const struct {
        int form;
        int queued_words;   // already waiting in the symbol queue
        int seconds, tick;  // of the moment on the air
        int tag;
    } cases[] = {
        {0, 0, 56, 392 / 40, TAG_MESSAGE},  // 12:34:56.392
        {2, 0, 56, 392 / 40, TAG_MESSAGE},
        {3, 0, 56, 392 / 40, TAG_NONE},
        {5, 3, 57, 568 / 40, TAG_NONE},  // 12:34:56 + 4 x 392 ms = 12:34:57.568
    };
    for (const auto& c : cases) {
        ale_flush_tx_symbols();
        for (int i = 0; i < c.queued_words; ++i) ale_encode_word(0);
        AleTxItem* item = ale_item_time_exchange(c.form);
        AleWord w[3];
        ale_crc_reset();
        ASSERT_EQ(cmd_time_exchange_words(item, w), 3);
        ale_item_free(item);
        const int q = 2;
        // Quality, seconds and 40 ms ticks are packed together: the first case adds 4096 + 1792 +
        // 9 = 5897 to the base.
        EXPECT_EQ(w[0], ale_word_with_tag(kTimeWord1Base + (q << 11) + (c.seconds << 5) + c.tick, c.tag)) << c.form;
        EXPECT_EQ(ale_word_char1(w[0]), '~');
        // Month, day and minute of the day, 12 x 60 + 34 = 754.
        EXPECT_EQ(w[1], ale_word_with_tag((3 << 16) + (5 << 11) + 754, c.tag));
        EXPECT_EQ(w[2], ale_word_with_tag(ale_make_word(PRE_REP, 0, 0, 0), c.tag));
        int crc = 0xFFFF;
        // The tag is masked off first, as the running CRC covers only the word's own bits.
        for (AleWord x : w) crc16_24bit(x & kAleWordMask, &crc);
        EXPECT_EQ(ale_crc_value(), crc);
    }
}

}  // namespace
