// The word layer's two hand-overs between threads: the transmit symbol
// queue (producers and a flusher against the audio thread) and the
// received-word ring (the audio thread against the engine thread).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "ale/coding/ale_word.h"
#include "ale/words/ale_rx.h"
#include "ale_test_settings.h"
#include "core/ale_events.h"

namespace {

// Buffers come out whole: a flush from another thread removes only queued
// buffers, the one being played always runs to its 49th symbol.
TEST(WordLayerThreads, FlushNeverCutsThePlayingBuffer) {
    AleTestSettings{}.apply();
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
    ale_flush_tx_symbols();
    while (ale_next_tx_symbol() != kTxIdle) {}
    std::atomic<bool> producing{true};
    std::thread producer([&] {
        for (int i = 0; i < 3000; ++i) {
            if (i % 2) {
                ale_queue_tune_word();
            } else {
                ale_queue_psk_burst();
            }
        }
        producing = false;
    });
    std::thread flusher([&] {
        while (producing) {
            ale_flush_tx_symbols();
            std::this_thread::yield();
        }
    });
    long symbols = 0;
    int run = 0, value = -1;
    while (producing || ale_tx_symbols_pending() == kTxStateSending) {
        const int s = ale_next_tx_symbol();
        if (s == kTxIdle) {
            ASSERT_EQ(run, 0) << "idle inside a buffer";
            continue;
        }
        ASSERT_TRUE(s == kTxTune || s == kTxPskBurst);
        if (run == 0) value = s;
        ASSERT_EQ(s, value) << "buffer mixed after " << run << " symbols";
        run = (run + 1) % kSymbolsPerWord;
        ++symbols;
    }
    producer.join();
    flusher.join();
    EXPECT_EQ(run, 0);
    EXPECT_EQ(symbols % kSymbolsPerWord, 0);
    EXPECT_EQ(ale_tx_remaining_ms(), 0);
}

// The engine thread never sees a record half written: every record it
// takes is whole, in order, and every posted word is either taken or
// counted as dropped.
TEST(WordLayerThreads, RingRecordsArriveWholeAndInOrder) {
    AleTestSettings{}.apply();
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
    AleModemEvent ev;
    while (ale_pop_modem_event(&ev)) {}
    const long dropped_before = ale_rx_dropped_words();
    constexpr int kWords = 20000;
    std::atomic<bool> posting{true};
    std::thread audio([&] {
        RxWordRecord r{};
        for (int i = 1; i <= kWords; ++i) {
            r.word = i;
            r.vote_errors = i % 49;
            r.golay_errors = i % 5;
            r.signal_quality = i;
            std::memset(r.raw_bits, i & 1, sizeof r.raw_bits);
            ale_post_rx_word(r);
            if (i % 64 == 0) std::this_thread::yield();
        }
        posting = false;
    });
    long taken = 0;
    int last = 0;
    for (;;) {
        if (!ale_pop_modem_event(&ev)) {
            if (!posting) {
                if (!ale_pop_modem_event(&ev)) break;
            } else {
                std::this_thread::yield();
                continue;
            }
        }
        const RxWordRecord& r = ev.record;
        ASSERT_EQ(ev.id, EV_ALE_WORD);
        ASSERT_GT(r.word, last);
        last = r.word;
        ASSERT_EQ(r.vote_errors, r.word % 49);
        ASSERT_EQ(r.golay_errors, r.word % 5);
        ASSERT_EQ(r.signal_quality, r.word);
        for (auto b : r.raw_bits) ASSERT_EQ(b, r.word & 1);
        ++taken;
    }
    audio.join();
    EXPECT_EQ(taken + (ale_rx_dropped_words() - dropped_before), kWords);
    EXPECT_GT(taken, 0);
}

}  // namespace
