// A single station run on an engine thread of its own with the station's
// software timers, ticked by the test (10 ms per tick, no real sleeping).
//
// The engine loop does what the station's engine thread does, with the
// link protocol's routes in place: received words go to the frame parser,
// the end of a transmission to the state machine as
// EV_TRANSMISSION_COMPLETE, the state machine's timer expiries to
// ale_dispatch_event, and every other API event to evt_dispatch. The
// test stands in for the audio thread: it raises the frame begin of a
// received frame, posts received words to the received-word ring, and
// plays the transmit symbol queue, decoding each word period with the
// word receiver's own decoder, then reports the end of the transmission.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/ale_word.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "ale/words/ale_rx.h"
#include "ale_test_settings.h"
#include "core/ale_events.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "station/dispatch.h"
#include "support/test_console.h"

// The ids the engine hands to the state machine.
inline bool station_sm_timer(int id) {
    return (id >= EV_INITIATE_FRAME && id <= EV_INITIATE_GROUP_CALL) ||
           (id >= EV_INITIATE_ALLCALL && id <= EV_START_SCAN) || (id >= EV_SCAN_TIMER && id <= EV_KEYUP_TIMER) ||
           id == EV_TWACK_TIMER || id == EV_TWACK_RESP_TIMER || id == EV_RADIO_SCAN_COMMAND_SENT ||
           id == EV_INACTIVITY_TIMEOUT;
}

// One transmission as it left the symbol queue.
struct Transmission {
    std::vector<AleWord> words;  // decoded, tags dropped
    int channel;                 // current channel when it was played
    int link_state;              // link state when it was played
};

class StationFixture : public ::testing::Test {
protected:
    static constexpr const char* kOwn = "KLM";
    static constexpr const char* kOther = "XYZ";

    void SetUp() override {
        AleTestSettings settings;
        settings.channel = 1;
        settings.apply();
        lay_out(3);
        db_put_own(kOwn, 0);
        for (int ch = 1; ch <= 3; ++ch) db_set_channel_self(ch, 0);
        db_select_channel(1);
        OtherAddressRecord r{};
        std::strncpy(r.name, kOther, sizeof r.name - 1);
        r.twr_ms = 2048;
        r.tt_ms = 1045;
        db_add_other(&r);
        db_set_twa(180);

        evt_queue_create();
        drain_api_queue();
        ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
        ale_rx_set_frame_mode(FRAME_NORMAL);
        ale_set_frame_mode(FRAME_NORMAL);
        ale_flush_tx_symbols();
        while (ale_next_tx_symbol() != kTxIdle) {}
        ale_tx_init();
        ale_flush_tx_queues();
        ale_parser_reset();
        timer_init_no_tick();
        ale_ctrl_reset_for_test();
        ale_call_reset_for_test();
        ale_controller_init();

        running_ = true;
        engine_ = std::thread([this] { engine_loop(); });
    }

    void TearDown() override {
        running_ = false;
        engine_.join();
        ale_set_event_sink(nullptr);
        timer_init_no_tick();
        drain_api_queue();
        ale_flush_tx_queues();
        ale_flush_tx_symbols();
        while (ale_next_tx_symbol() != kTxIdle) {}
    }

    static void lay_out(int n) {
        db_clear_channels();
        db_set_scan_group(0);
        for (int ch = 1; ch <= n; ++ch) {
            ChannelRecord r{};
            r.number = static_cast<std::uint8_t>(ch);
            r.in_use = 1;
            r.groups = 1;
            r.permission = kPermTxRx;
            r.rx_freq = r.tx_freq = 5000000 + ch * 1000;
            db_put_channel(&r, ch);
        }
    }

    static void drain_api_queue() {
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) evt_free(ev);
    }

    // ---- The engine thread --------------------------------------------------------

    void engine_loop() {
        while (running_) {
            bool worked = false;
            {
                std::lock_guard<std::mutex> pass(pass_lock_);
                AleModemEvent rec;
                if (ale_pop_modem_event(&rec)) {
                    worked = true;
                    ++handled_;
                    if (rec.id == EV_ALE_WORD) ale_on_word(rec.record);
                    if (rec.id == EV_ALE_TX_UNDERUN) ale_dispatch_event(EV_TRANSMISSION_COMPLETE);
                }
                if (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) {
                    worked = true;
                    route(ev);
                }
            }
            if (!worked) std::this_thread::yield();
        }
    }

    void route(ApiEvent* ev) {
        if (ev->type == API_LINK_UP || ev->type == API_LINK_DOWN || ev->type == API_LINK_FAILED) {
            std::lock_guard<std::mutex> hold(record_lock_);
            api_posts_.push_back(ev->type);
        }
        if (ev->type == API_TIMER && station_sm_timer(ev->id)) {
            ale_dispatch_event(ev->id);
            evt_free(ev);
            return;
        }
        evt_dispatch(ev);
    }

    // ---- The test's side: clock, audio, air ---------------------------------------------

    // Until the engine has nothing left to do, playing every transmission.
    void settle() {
        for (;;) {
            wait_engine_idle();
            if (ale_tx_symbols_pending() != kTxStateSending) return;
            play();
        }
    }

    void wait_engine_idle() {
        for (;;) {
            {
                std::lock_guard<std::mutex> pass(pass_lock_);
                if (queue_count(evt_queue()) == 0 && handled_.load() == posted_.load()) return;
            }
            std::this_thread::yield();
        }
    }

    void play() {
        Transmission t;
        t.channel = db_current_channel();
        t.link_state = ale_link_state();
        std::vector<std::uint8_t> period;
        for (int s; (s = ale_next_tx_symbol()) != kTxIdle;) {
            period.push_back(static_cast<std::uint8_t>(s));
            if (period.size() < kSymbolsPerWord) continue;
            bool word = true;
            for (auto sym : period) word = word && sym < 8;
            if (word) {
                WordDecoder d;
                for (auto sym : period) word_decoder_push(d, sym, 1.0f);
                word_decoder_decode(d);
                t.words.push_back(d.codeword_a & kAleWordMask);
            }
            period.clear();
        }
        {
            std::lock_guard<std::mutex> hold(record_lock_);
            sent_.push_back(t);
        }
        ++posted_;
        ale_post_tx_underrun();
    }

    void advance_ms(int ms) {
        for (int i = 0; i < ms / kTickMs; ++i) {
            timer_tick();
            settle();
        }
    }

    // Advances until the link state is `state`, at most `limit_ms`.
    bool run_until_state(int state, int limit_ms) {
        for (int t = 0; t < limit_ms; t += kTickMs) {
            if (ale_link_state() == state) return true;
            timer_tick();
            settle();
        }
        return ale_link_state() == state;
    }

    // A received frame: the frame begin (as the audio thread raises it at
    // word sync), its words through the ring, and a poor word that ends it.
    void receive(const std::vector<AleWord>& words) {
        ale_rx_frame_event(EV_RX_FRAME_BEGIN);
        for (AleWord w : words) {
            post_word(w, false);
            wait_engine_idle();
        }
        post_word(ale_make_word(PRE_DATA, '@', '@', '@'), true);
        settle();
    }

    void post_word(AleWord w, bool poor) {
        RxWordRecord r{};
        r.word = static_cast<std::int32_t>(w);
        r.signal_quality = 20.0;
        r.poor = poor ? 1 : 0;
        if (poor) {
            r.golay_errors = 4;
            r.vote_errors = 36;  // noise after the frame
        }
        ++posted_;
        ale_post_rx_word(r);
    }

    // TO (called) then TIS (caller): a call, a response or an acknowledgement.
    static std::vector<AleWord> handshake_frame(const char* to, const char* from, int conclusion = PRE_TIS) {
        return {ale_make_word(PRE_TO, to[0], to[1], to[2]), ale_make_word(conclusion, from[0], from[1], from[2])};
    }

    std::vector<Transmission> sent() {
        std::lock_guard<std::mutex> hold(record_lock_);
        return sent_;
    }
    std::vector<int> api_posts() {
        std::lock_guard<std::mutex> hold(record_lock_);
        return api_posts_;
    }
    int count_posts(int type) {
        int n = 0;
        for (int t : api_posts()) n += t == type;
        return n;
    }
    int lines_with(const std::string& text) {
        int n = 0;
        for (const auto& l : console.lines()) n += l.find(text) != std::string::npos;
        return n;
    }

    static bool has_word(const Transmission& t, int preamble, const char* chars) {
        const AleWord w = ale_make_word(preamble, chars[0], chars[1], chars[2]);
        for (AleWord x : t.words)
            if (x == w) return true;
        return false;
    }

    RecordingConsole console;

private:
    std::atomic<bool> running_{false};
    // Records put into the received-word ring, and those the engine took.
    std::atomic<long> posted_{0};
    std::atomic<long> handled_{0};
    std::thread engine_;
    std::mutex pass_lock_;
    std::mutex record_lock_;
    std::vector<Transmission> sent_;
    std::vector<int> api_posts_;
};
