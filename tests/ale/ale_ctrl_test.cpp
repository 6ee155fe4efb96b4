// The link controller's record, its tables and its composite steps, run
// directly (no engine thread): timers are only looked at, never ticked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ale/coding/ale_frame_mode.h"
#include "ale/frames/ale_frame.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "ale_test_settings.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "support/test_console.h"

namespace {

class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings settings;
        settings.channel = 1;
        settings.apply();
        db_clear_channels();
        for (int ch = 1; ch <= 4; ++ch) {
            ChannelRecord r{};
            r.in_use = 1;
            r.groups = 1;
            r.permission = kPermTxRx;
            r.rx_freq = r.tx_freq = 7000000 + ch;
            db_put_channel(&r, ch);
        }
        db_select_channel(1);
        evt_queue_create();
        drain();
        timer_init_no_tick();
        ale_tx_init();
        ale_ctrl_reset_for_test();
        ale_call_reset_for_test();
        ale_controller_init();
    }
    void TearDown() override {
        ale_set_event_sink(nullptr);
        timer_init_no_tick();
        drain();
    }
    static std::vector<int> drain() {
        std::vector<int> types;
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) {
            types.push_back(ev->type);
            evt_free(ev);
        }
        return types;
    }
    static OtherAddressRecord* station(const std::string& name) {
        OtherAddressRecord r{};
        name.copy(r.name, sizeof r.name - 1);
        return db_add_other(&r);
    }
    RecordingConsole console;
};

TEST_F(Controller, StartsStoppedAndInitialised) {
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_EQ(ale_return_state(), ST_SCANNING_STOPPED);
    EXPECT_EQ(ale_scan_state(), SCAN_STOPPED);
    EXPECT_TRUE(ale_is_idle());
    EXPECT_FALSE(ale_is_linked());
}

TEST_F(Controller, ReturnToScanWhileStoppedTakesTheReturnStateAndLeavesTheRadio) {
    ale_ctrl().link_state = ST_IND_WAIT_ACK;
    ale_ctrl().return_state = ST_SCANNING_STOPPED;
    timer_start(EV_TWR_TIMER, 2000);
    timer_start(EV_TWA_TIMER, 2000);
    ale_queue_call_item(ale_item_text("ABC"));
    ale_return_to_scan();
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_EQ(db_current_channel(), 1);
    EXPECT_FALSE(timer_running(EV_TWR_TIMER));
    EXPECT_FALSE(timer_running(EV_TWA_TIMER));
    EXPECT_FALSE(timer_running(EV_RADIO_SCAN_COMMAND_SENT));
    EXPECT_EQ(ale_tx_items_waiting(), 0);
    EXPECT_EQ(timer_scan_dwell_left(), 0);
}

TEST_F(Controller, ReturnToScanWhileScanningStepsAndRestartsTheDwell) {
    db_set_scanning_on();
    ale_ctrl().scan_state = SCAN_RUNNING;
    ale_ctrl().return_state = ST_SCANNING;
    ale_ctrl().link_state = ST_IND_WAIT_RESPONSE;
    ale_return_to_scan();
    EXPECT_EQ(ale_link_state(), ST_SCANNING);
    EXPECT_GT(timer_scan_dwell_left(), 0);
    EXPECT_TRUE(timer_running(EV_RADIO_SCAN_COMMAND_SENT));
}

TEST_F(Controller, CallStepWhileNotScanningNeverTunes) {
    AleController& c = ale_ctrl();
    c.call_channels[0] = 3;
    c.call_channel_count = 1;
    c.call_attempts = 1;
    EXPECT_EQ(ale_call_step_channel(), 0);
    EXPECT_EQ(db_current_channel(), 1);
    EXPECT_EQ(c.call_channel_pos, 0);
}

TEST_F(Controller, CallStepVisitsEveryRankedChannelOncePerAttempt) {
    AleController& c = ale_ctrl();
    c.scan_state = SCAN_RUNNING;
    c.link_state = ST_LISTEN_BEFORE_CALL;
    const int ranked[] = {2, 4, 3};
    for (int i = 0; i < 3; ++i) c.call_channels[i] = ranked[i];
    c.call_channel_count = 3;
    c.call_attempts = 2;
    std::vector<int> visited;
    while (ale_call_step_channel() == 0 && visited.size() < 10) visited.push_back(db_current_channel());
    EXPECT_EQ(visited, (std::vector<int>{2, 4, 3, 2, 4, 3}));
}

TEST_F(Controller, CallStepFailsOnAChannelWithoutRecord) {
    AleController& c = ale_ctrl();
    c.scan_state = SCAN_RUNNING;
    c.call_channels[0] = 300;
    c.call_channel_count = 1;
    c.call_attempts = 1;
    EXPECT_EQ(ale_call_step_channel(), 1);
}

TEST_F(Controller, LinkedTableKeepsHolesAndRefusesDuplicatesAndOverflow) {
    for (int i = 0; i < 21; ++i) station("ST" + std::to_string(i));
    station("LATE");
    for (int i = 0; i < 5; ++i) ale_linked_add(("ST" + std::to_string(i)).c_str());
    ale_linked_add("ST5");
    for (int i = 0; i < 5; ++i) ale_linked_remove(("ST" + std::to_string(i)).c_str());
    EXPECT_TRUE(ale_linked_find("ST5"));
    EXPECT_EQ(ale_linked_count(), 1);
    ale_linked_add("ST5");
    EXPECT_EQ(ale_linked_count(), 1);
    ale_linked_add("NOSUCH");
    EXPECT_EQ(ale_linked_count(), 1);

    for (int i = 0; i < 21; ++i) ale_linked_add(("ST" + std::to_string(i)).c_str());
    EXPECT_EQ(ale_linked_count(), kLinkedStations);
    EXPECT_FALSE(ale_linked_find("ST20"));
    ale_linked_clear();
    EXPECT_EQ(ale_linked_count(), 0);
}

TEST_F(Controller, PrintsTheLinkedStations) {
    ale_print_linked_stations();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"* SORRY NOT LINKED\n"}));
    station("W1AW");
    station("K9XY");
    ale_linked_add("W1AW");
    ale_linked_add("K9XY");
    ale_linked_as_called();
    EXPECT_EQ(ale_tx_called_text(), "W1AW K9XY ");
    ale_print_linked_stations();
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "* CURRENTLY LINKED WITH\n");
    EXPECT_EQ(lines[2], "[W1AW           ]\n");
    EXPECT_EQ(lines[3], "[K9XY           ]\n");
}

TEST_F(Controller, FrameFlagFollowsTheFrameEvents) {
    const std::pair<int, bool> cases[] = {
        {EV_RX_FRAME_BEGIN, true},  {EV_TWT_TIMER, true},         {EV_FRAME_FOR_ME, false},
        {EV_AQC_FRAME_BEGIN, true}, {EV_FRAME_NOT_FOR_ME, false}, {EV_RX_FRAME_BEGIN, true},
        {EV_RESET_MODEM, false},    {EV_RX_FRAME_BEGIN, true},    {EV_FRAME_FOR_ME_CLEAR, false},
    };
    for (const auto& [event, expected] : cases) {
        ale_set_frame_flag(event);
        EXPECT_EQ(ale_frame_in_progress(), expected) << event;
    }
}

TEST_F(Controller, AqcExchangeByFrameModeAndState) {
    ale_set_frame_mode(FRAME_ALTERNATE);
    for (int s : {0, 10, 18, 22}) {
        ale_ctrl().link_state = s;
        EXPECT_TRUE(ale_aqc_exchange_active()) << s;
    }
    for (int s : {11, 17, 23, 31}) {
        ale_ctrl().link_state = s;
        EXPECT_FALSE(ale_aqc_exchange_active()) << s;
    }
    ale_set_frame_mode(FRAME_NORMAL);
    ale_ctrl().link_state = 30;
    EXPECT_FALSE(ale_aqc_exchange_active());
    db_config()->aqc_mode = 1;
    EXPECT_TRUE(ale_aqc_exchange_active());
    ale_ctrl().link_state = 29;
    EXPECT_FALSE(ale_aqc_exchange_active());
}

TEST_F(Controller, ForceLinkedPostsLinkUpAndResumeDoesNot) {
    drain();
    ale_pending_tune_arm();
    ale_force_linked();
    EXPECT_EQ(ale_link_state(), ST_LINKED_IDLE);
    EXPECT_TRUE(timer_running(EV_TWA_TIMER));
    EXPECT_EQ(timer_remaining(EV_SM_POLL_TIMER), 10);
    EXPECT_EQ(ale_ctrl().pending_tune, TUNE_NONE);
    EXPECT_EQ(drain(), (std::vector<int>{API_LINK_UP}));

    ale_ctrl().link_state = ST_IND_LINKED_WAIT_ACK;
    ale_pending_tune_arm();
    ale_resume_linked();
    EXPECT_EQ(ale_link_state(), ST_LINKED_IDLE);
    EXPECT_EQ(timer_remaining(EV_SM_POLL_TIMER), 2);
    EXPECT_EQ(ale_ctrl().pending_tune, TUNE_ARMED);
    EXPECT_TRUE(drain().empty());
}

TEST_F(Controller, LinkDownPostsLinkDownEmptiesTheTableAndReturns) {
    station("W1AW");
    ale_force_linked();
    ale_linked_add("W1AW");
    drain();
    ale_link_down();
    EXPECT_EQ(drain(), (std::vector<int>{API_LINK_DOWN}));
    EXPECT_EQ(ale_linked_count(), 0);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_FALSE(timer_running(EV_TWA_TIMER));
}

TEST_F(Controller, CallFailedPostsAndLogsTheCalledAddresses) {
    drain();
    ale_tx_set_called_one("W1AW");
    ale_call_failed();
    EXPECT_EQ(drain(), (std::vector<int>{API_LINK_FAILED}));
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_NE(console.lines()[0].find("FAILED"), std::string::npos);
    EXPECT_NE(console.lines()[0].find("W1AW"), std::string::npos);
}

TEST_F(Controller, MotdGoesToTheResponseQueueOnlyWhenOn) {
    db_set_motd("GOOD MORNING");
    ale_attach_motd();
    EXPECT_EQ(queue_count(ale_tx_response_queue()), 0);
    db_enable_motd();
    ale_attach_motd();
    EXPECT_EQ(queue_count(ale_tx_response_queue()), 1);
    ale_flush_tx_queues();
}

}  // namespace
