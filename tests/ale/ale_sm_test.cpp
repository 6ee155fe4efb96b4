// The link state machine event by event: the controller is put into a
// state, one event is dispatched, and the next state, the timers and the
// lines written are checked. Timers are looked at, never ticked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ale/coding/ale_frame_mode.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "ale/words/ale_rx.h"
#include "ale_test_settings.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "support/test_console.h"

namespace {

class StateMachine : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings settings;
        settings.channel = 1;
        settings.apply();
        put_scan_channels(3);
        db_put_own("KLM", 0);
        db_select_channel(1);
        OtherAddressRecord r{};
        std::strcpy(r.name, "XYZ");
        r.twr_ms = 1000;
        r.tt_ms = 500;
        db_add_other(&r);
        evt_queue_create();
        drain();
        ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
        ale_rx_set_frame_mode(FRAME_NORMAL);
        ale_set_frame_mode(FRAME_NORMAL);
        timer_init_no_tick();
        ale_tx_init();
        ale_flush_tx_queues();
        ale_parser_reset();
        ale_ctrl_reset_for_test();
        ale_call_reset_for_test();
        ale_controller_init();
    }
    void TearDown() override {
        ale_set_event_sink(nullptr);
        timer_init_no_tick();
        drain();
        ale_flush_tx_queues();
        ale_flush_tx_symbols();
        while (ale_next_tx_symbol() != kTxIdle) {}
    }
    static std::vector<int> drain() {
        std::vector<int> types;
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) {
            types.push_back(ev->type);
            evt_free(ev);
        }
        return types;
    }
    static void put(int state, int return_state, int scan = SCAN_STOPPED) {
        ale_ctrl().link_state = state;
        ale_ctrl().return_state = return_state;
        ale_ctrl().scan_state = scan;
        if (scan == SCAN_RUNNING) {
            db_set_scanning_on();
        } else {
            db_set_scanning_off();
        }
    }
    // Parses a frame as the word receiver and the parser would hand it over.
    static void hear(const std::vector<AleWord>& words) {
        ale_rx_frame_event(EV_RX_FRAME_BEGIN);
        for (AleWord w : words) {
            RxWordRecord r{};
            r.word = static_cast<std::int32_t>(w);
            r.signal_quality = 20.0;
            ale_parse_word(r);
        }
        RxWordRecord end{};
        end.poor = 1;
        end.golay_errors = 4;
        end.vote_errors = 36;  // noise after the frame
        ale_parse_word(end);
    }
    int lines_with(const std::string& text) {
        int n = 0;
        for (const auto& l : console.lines()) n += l.find(text) != std::string::npos;
        return n;
    }
    RecordingConsole console;
};

TEST_F(StateMachine, ScanStartAndStopFromTheIdleStates) {
    struct Case {
        int state, event, next, scan;
    };
    const Case cases[] = {
        {ST_NULL_STATE, EV_STOP_SCAN, ST_SCANNING_STOPPED, SCAN_STOPPED},
        {ST_SCANNING_STOPPED, EV_TOGGLE_SCANNING, ST_SCANNING, SCAN_RUNNING},
        {ST_SCANNING, EV_TOGGLE_SCANNING, ST_SCANNING_STOPPED, SCAN_STOPPED},
        {ST_PAUSE_SCAN_LISTEN, EV_STOP_SCAN, ST_SCANNING_STOPPED, SCAN_STOPPED},
        {ST_PAUSE_SCAN_AFTER_SYNC, EV_TOGGLE_SCANNING, ST_SCANNING_STOPPED, SCAN_STOPPED},
    };
    for (const auto& c : cases) {
        put(c.state, ST_SCANNING, c.state == ST_SCANNING_STOPPED ? SCAN_STOPPED : SCAN_RUNNING);
        ale_dispatch_event(c.event);
        EXPECT_EQ(ale_link_state(), c.next) << c.state;
        EXPECT_EQ(ale_scan_state(), c.scan) << c.state;
        EXPECT_EQ(db_get_scanning(), c.scan == SCAN_RUNNING ? 1 : 0) << c.state;
    }
}

TEST_F(StateMachine, TwaInLinkedIdleTimesOutAndTearsDown) {
    put(ST_LINKED_IDLE, ST_SCANNING_STOPPED);
    ale_linked_add("XYZ");
    ale_dispatch_event(EV_TWA_TIMER);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_EQ(lines_with("TIME OUT"), 1);
    EXPECT_EQ(ale_linked_count(), 0);
    EXPECT_EQ(drain(), (std::vector<int>{API_LINK_DOWN}));
}

TEST_F(StateMachine, ClearMeetingAFrameInLinkedIdleIsRetriedLater) {
    put(ST_LINKED_IDLE, ST_SCANNING_STOPPED);
    for (int i = 0; i < 40; ++i) {
        ale_ctrl().link_state = ST_LINKED_IDLE;
        ale_set_frame_flag(EV_RX_FRAME_BEGIN);
        ale_dispatch_event(EV_INITIATE_CLEAR);
        EXPECT_EQ(ale_link_state(), ST_LINKED_IDLE);
        const int ticks = timer_remaining(EV_INITIATE_CLEAR);
        EXPECT_GE(ticks, 500);
        EXPECT_LE(ticks, 650);
        EXPECT_EQ(ticks % 10, 0);
    }
    ale_set_frame_flag(EV_RX_FRAME_END);
    ale_dispatch_event(EV_INITIATE_CLEAR);
    EXPECT_EQ(ale_link_state(), ST_LINKED_BRINGING_DOWN_LINK);
    EXPECT_TRUE(timer_running(EV_KEYDOWN_TIMER));
}

TEST_F(StateMachine, TwanDuringAFrameWaitsForItsEnd) {
    put(ST_NET_WAIT_ACK, ST_SCANNING_STOPPED);
    ale_set_frame_flag(EV_RX_FRAME_BEGIN);
    ale_dispatch_event(EV_TWAN_TIMER);
    EXPECT_EQ(ale_link_state(), ST_NET_WAIT_ACK);
    ale_dispatch_event(EV_FRAME_NOT_FOR_ME);
    EXPECT_EQ(ale_link_state(), ST_NET_WAIT_ACK);
    ale_dispatch_event(EV_RX_FRAME_END);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
}

TEST_F(StateMachine, TwanInNetResponseKeepsTheReturnState) {
    put(ST_NET_WAIT_COMPLETION_OF_RESPONSE, ST_SCANNING_STOPPED);
    ale_dispatch_event(EV_TWAN_TIMER);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
}

TEST_F(StateMachine, BusyChannelBeforeACallStepsWhileScanningAndFailsOtherwise) {
    AleController& c = ale_ctrl();
    put(ST_LISTEN_BEFORE_CALL, ST_SCANNING, SCAN_RUNNING);
    c.call_channels[0] = 3;
    c.call_channels[1] = 2;
    c.call_channel_count = 2;
    c.call_attempts = 1;
    ale_tx_set_called_one("XYZ");
    ale_dispatch_event(EV_VOICE_DETECTED);
    EXPECT_EQ(ale_link_state(), ST_LISTEN_BEFORE_CALL);
    EXPECT_EQ(db_current_channel(), 3);
    EXPECT_TRUE(timer_running(EV_TWT_TIMER));

    put(ST_LISTEN_BEFORE_CALL, ST_SCANNING_STOPPED, SCAN_STOPPED);
    ale_dispatch_event(EV_VOICE_DETECTED);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_EQ(lines_with("FAILED"), 1);
    EXPECT_FALSE(timer_running(EV_TWT_TIMER));
}

TEST_F(StateMachine, KillReachesTheMachineButNoStateActsOnIt) {
    for (int s : {ST_SCANNING_STOPPED, ST_LISTEN_BEFORE_CALL, ST_LINKED_IDLE, ST_NET_WAIT_RESPONSE}) {
        put(s, ST_SCANNING_STOPPED);
        ale_dispatch_event(EV_INITIATE_KILL);
        EXPECT_EQ(ale_link_state(), s);
    }
}

TEST_F(StateMachine, UnansweredNetCallStepsAndUnansweredAnycallFails) {
    AleController& c = ale_ctrl();
    put(ST_NET_WAIT_RESPONSE, ST_SCANNING, SCAN_RUNNING);
    c.pending_kind = PEND_NET;
    c.call_channels[0] = 2;
    c.call_channel_count = 1;
    c.call_attempts = 1;
    ale_dispatch_event(EV_TWRN_TIMER);
    EXPECT_EQ(ale_link_state(), ST_LISTEN_BEFORE_CALL);
    EXPECT_EQ(db_current_channel(), 2);

    drain();
    put(ST_NET_WAIT_RESPONSE, ST_SCANNING, SCAN_RUNNING);
    c.pending_kind = PEND_ANYCALL;
    ale_dispatch_event(EV_TWRN_TIMER);
    EXPECT_EQ(ale_link_state(), ST_SCANNING);
    EXPECT_EQ(drain(), (std::vector<int>{API_LINK_FAILED}));
}

TEST_F(StateMachine, NetResponsesAreAcknowledgedToTheLinkedStations) {
    put(ST_NET_WAIT_RESPONSE, ST_SCANNING_STOPPED);
    ale_ctrl().pending_kind = PEND_NET;
    ale_linked_add("XYZ");
    ale_dispatch_event(EV_TWRN_TIMER);
    EXPECT_EQ(ale_link_state(), ST_NET_WAIT_COMPLETION_OF_ACK);
    EXPECT_EQ(ale_tx_called_text(), "XYZ ");
    EXPECT_TRUE(timer_running(EV_KEYDOWN_TIMER));
}

TEST_F(StateMachine, CallInitiationWhileScanningStopsTheDwellAndListens) {
    put(ST_SCANNING, ST_SCANNING_STOPPED, SCAN_RUNNING);
    timer_start_scan_dwell();
    ale_dispatch_event(EV_INITIATE_GROUP_CALL);
    EXPECT_EQ(ale_link_state(), ST_LISTEN_BEFORE_CALL);
    EXPECT_EQ(ale_return_state(), ST_SCANNING);
    EXPECT_EQ(ale_pending_kind(), PEND_GROUP);
    EXPECT_EQ(timer_scan_dwell_left(), 0);
    // Channel usage both: 2352 ms.
    EXPECT_EQ(timer_remaining(EV_TWT_TIMER), 235);
    ale_dispatch_event(EV_TWT_TIMER);
    EXPECT_EQ(ale_link_state(), ST_NET_WAIT_COMPLETION_OF_CALL);
}

TEST_F(StateMachine, TransmitPatternKeyupOnlyInTransmitStates) {
    put(ST_IND_WAIT_RESPONSE, ST_SCANNING_STOPPED);
    ale_dispatch_event(EV_TRANSMISSION_COMPLETE);
    EXPECT_FALSE(timer_running(EV_KEYUP_TIMER));
    put(ST_IND_WAIT_COMPLETION_OF_CALL, ST_SCANNING_STOPPED);
    ale_dispatch_event(EV_TRANSMISSION_COMPLETE);
    EXPECT_EQ(timer_remaining(EV_KEYUP_TIMER), 1);
    ale_set_tws_termination();
    ale_dispatch_event(EV_KEYUP_TIMER);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    ale_set_tis_termination();
}

TEST_F(StateMachine, CallFromAStationWithoutRecordIsAnsweredAsHeard) {
    db_set_rx_auto_fill(0);  // the caller is not learned as a dynamic station
    hear({ale_make_word(PRE_TO, 'K', 'L', 'M'), ale_make_word(PRE_TIS, 'U', 'N', 'K')});
    EXPECT_EQ(ale_link_state(), ST_IND_WAIT_COMPLETION_OF_RESPONSE);
    EXPECT_EQ(ale_other_station(), nullptr);
    EXPECT_STREQ(ale_tx_called(0), "UNK");
    EXPECT_STREQ(ale_tx_own_address(), "KLM");
    ale_dispatch_event(EV_KEYDOWN_TIMER);
    EXPECT_GT(ale_tx_queued_buffers(), 0);
    ale_dispatch_event(EV_TRANSMISSION_COMPLETE);
    ale_dispatch_event(EV_KEYUP_TIMER);
    EXPECT_EQ(ale_link_state(), ST_IND_WAIT_ACK);
    // Default TWR + TT without a record: 3093 ms.
    EXPECT_EQ(timer_remaining(EV_TWR_TIMER), 309);
    hear({ale_make_word(PRE_TO, 'K', 'L', 'M'), ale_make_word(PRE_TIS, 'U', 'N', 'K')});
    EXPECT_EQ(ale_link_state(), ST_LINKED_IDLE);
    EXPECT_EQ(lines_with("LINKED"), 1);
    EXPECT_NE(console.lines().back().find("UNK"), std::string::npos);
}

TEST_F(StateMachine, CallFromAKnownStationUsesItsWaitTimes) {
    hear({ale_make_word(PRE_TO, 'K', 'L', 'M'), ale_make_word(PRE_TIS, 'X', 'Y', 'Z')});
    ASSERT_EQ(ale_link_state(), ST_IND_WAIT_COMPLETION_OF_RESPONSE);
    ASSERT_NE(ale_other_station(), nullptr);
    ale_dispatch_event(EV_KEYDOWN_TIMER);
    ale_dispatch_event(EV_TRANSMISSION_COMPLETE);
    ale_dispatch_event(EV_KEYUP_TIMER);
    EXPECT_EQ(timer_remaining(EV_TWR_TIMER), 150);
}

TEST_F(StateMachine, ClearHeardInLinkedIdleEndsTheLinkWithTheLastStation) {
    put(ST_LINKED_IDLE, ST_SCANNING_STOPPED);
    ale_linked_add("XYZ");
    hear({ale_make_word(PRE_TO, 'K', 'L', 'M'), ale_make_word(PRE_TWS, 'X', 'Y', 'Z')});
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_EQ(lines_with("CLEARED"), 1);
    EXPECT_EQ(ale_linked_count(), 0);
}

TEST_F(StateMachine, TraceShowsEachNewState) {
    set_trace(TRACE_STATES, 1);
    put(ST_SCANNING_STOPPED, ST_SCANNING_STOPPED);
    ale_ctrl().last_shown = ST_SCANNING_STOPPED;
    ale_dispatch_event(EV_INITIATE_INDIVIDUAL_CALL);
    ale_dispatch_event(EV_TWT_TIMER);
    ale_dispatch_event(EV_SCAN_TIMER);
    EXPECT_EQ(lines_with("State = "), 2);
}

}  // namespace

namespace {

TEST_F(StateMachine, GroupCallPlacedCollectsResponsesAndAcknowledges) {
    OtherAddressRecord r{};
    std::strcpy(r.name, "ABC");
    db_add_other(&r);
    const char* list[] = {"XYZ", "ABC"};
    ale_call_new(list, 2, "");
    ASSERT_TRUE(timer_running(EV_INITIATE_GROUP_CALL));
    ale_dispatch_event(EV_INITIATE_GROUP_CALL);
    ale_dispatch_event(EV_TWT_TIMER);
    ASSERT_EQ(ale_link_state(), ST_NET_WAIT_COMPLETION_OF_CALL);
    ale_dispatch_event(EV_KEYDOWN_TIMER);
    ale_dispatch_event(EV_TRANSMISSION_COMPLETE);
    ale_dispatch_event(EV_KEYUP_TIMER);
    ASSERT_EQ(ale_link_state(), ST_NET_WAIT_RESPONSE);
    EXPECT_TRUE(timer_running(EV_TWRN_TIMER));
    // One of the two answers in its slot.
    hear({ale_make_word(PRE_TO, 'K', 'L', 'M'), ale_make_word(PRE_TIS, 'A', 'B', 'C')});
    EXPECT_EQ(ale_link_state(), ST_NET_WAIT_RESPONSE);
    EXPECT_TRUE(ale_linked_find("ABC"));
    ale_dispatch_event(EV_TWRN_TIMER);
    ASSERT_EQ(ale_link_state(), ST_NET_WAIT_COMPLETION_OF_ACK);
    EXPECT_EQ(ale_tx_called_text(), "ABC ");
    ale_dispatch_event(EV_KEYDOWN_TIMER);
    ale_dispatch_event(EV_TRANSMISSION_COMPLETE);
    ale_dispatch_event(EV_KEYUP_TIMER);
    EXPECT_EQ(ale_link_state(), ST_LINKED_IDLE);
    EXPECT_EQ(lines_with("LINKED"), 1);
}

TEST_F(StateMachine, AqcFrameEventsEndAnInLinkWaitInLinkedIdle) {
    for (int s :
         {ST_IND_LINKED_WAIT_ACK, ST_IND_LINKED_WAIT_RESPONSE, ST_NET_LINKED_WAIT_ACK, ST_NET_LINKED_WAIT_RESPONSE}) {
        put(s, ST_SCANNING_STOPPED);
        ale_dispatch_event(EV_AQC_INLINK);
        EXPECT_EQ(ale_link_state(), ST_LINKED_IDLE) << s;
    }
}

}  // namespace
