// Frames from the senders through the word layer and back: each
// transmission is coded into tribits on the transmit symbol queue, played
// into the word receiver through a model of the tone demodulator, and the
// decoded words must be the composed words in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ale/coding/ale_frame_mode.h"
#include "ale/send/ale_compose.h"
#include "ale/send/ale_trace.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "ale/words/ale_rx.h"
#include "core/ale_events.h"
#include "fake_demod.h"
#include "support/test_console.h"
#include "tx_capture.h"

namespace {

class OnTheAir : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings settings;
        settings.trace_tx = 1;
        settings.apply();
        demod.attach();
        ale_rx_set_frame_mode(FRAME_NORMAL);
        ale_flush_tx_symbols();
        ale_tx_init();
        ale_flush_tx_queues();
        ale_set_frame_mode(FRAME_NORMAL);
        lay_out_channels(4, 1);
        db_put_own("K9OWN", 0);
        db_set_channel_self(1, 0);
        db_select_channel(1);
        db_set_scan_rate(1);
        db_set_sclc(2);
        db_enable_lqa();
        db_set_scanning_off();
        add_station("W1AW");
        ale_tx_refresh_own_address();
        ale_tx_set_called_one("W1AW");
    }
    void TearDown() override {
        ale_flush_tx_queues();
        ale_flush_tx_symbols();
    }

    // Runs a sender twice: once into a word list, once onto the symbol
    // queue, whose tribits then go through the receiver.
    struct Result {
        std::vector<AleWord> sent;
        std::vector<AleWord> received;
    };
    Result play(void (*sender)(), void (*queue_items)()) {
        Result r;
        if (queue_items) queue_items();
        {
            WordCapture capture;
            sender();
            for (AleWord w : capture.words()) r.sent.push_back(w & kAleWordMask);
        }
        if (queue_items) queue_items();
        ale_rx_reset();
        sender();
        for (int s; (s = ale_next_tx_symbol()) != kTxIdle;) {
            demod.tribit(s, 0);
            for (const auto& ev : drain_ring()) r.received.push_back(ev.record.word);
        }
        for (const auto& ev : drain_ring()) r.received.push_back(ev.record.word);
        return r;
    }

    RecordingConsole console;
    FakeDemod demod;
};

TEST_F(OnTheAir, CallSoundingAndInLinkFrameComeBackWordForWord) {
    const struct {
        const char* name;
        void (*sender)();
        void (*queue_items)();
        std::size_t words;
    } cases[] = {
        // 5 scanning-call words, 4 TO, LQA, 2 AMD, TIS 2.
        {"call", ale_tx_call, [] { ale_queue_call_item(ale_item_text("QSL?")); }, 5 + 4 + 1 + 2 + 2},
        // (2 x 4 + 2) / 2 = 5 repetitions of the two-word own address.
        {"sounding", ale_tx_sound_tis, nullptr, 10},
        {"in-link frame", ale_tx_linked_frame,
         [] {
             ale_queue_linked_item(ale_item_text("HELLO WORLD"));
             ale_queue_clear_item(ale_item_crc());
         },
         4 + 4 + 1 + 2},
    };
    for (const auto& c : cases) {
        const auto before = console.lines().size();
        const Result r = play(c.sender, c.queue_items);
        EXPECT_EQ(r.sent.size(), c.words) << c.name;
        EXPECT_EQ(r.received, r.sent) << c.name;

        // The trace shows the transmission between its start and end lines
        // (the captured run has its start and end lines only).
        const auto lines = console.lines();
        std::vector<std::string> second(lines.begin() + before + 2, lines.end());
        ASSERT_EQ(second.size(), r.sent.size() + 2) << c.name;
        EXPECT_EQ(second.front(), "[TX START]\n");
        for (std::size_t i = 0; i < r.sent.size(); ++i) {
            EXPECT_EQ(second[i + 1], ale_trace_word(r.sent[i]) + "\n") << c.name << " " << i;
        }
        EXPECT_EQ(second.back(), "[TX END]\n");
        for (const auto& l : second) std::printf("%s", l.c_str());
    }
}

}  // namespace
