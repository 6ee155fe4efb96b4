// The call interface: classification of destination lists, what each
// operation prepares and which initiating timer it arms, and the refusals
// (unknown addresses, bad message texts, a call while another runs).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/lqa.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/cmd_wait.h"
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

using List = char[kCallListMax][16];

class CallInterface : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings settings;
        settings.channel = 1;
        settings.apply();
        put_scan_channels(3);
        ChannelRecord other_group{};
        other_group.in_use = 1;
        other_group.groups = 2;
        other_group.permission = kPermTxRx;
        db_put_channel(&other_group, 9);
        db_put_own("KLM", 0);
        db_select_channel(1);
        for (const char* n : {"XYZ", "ABCDEFGHI", "ABCD"}) station(n);
        evt_queue_create();
        drain();
        ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
        timer_init_no_tick();
        ale_tx_init();
        ale_flush_tx_queues();
        ale_set_frame_mode(FRAME_NORMAL);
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
    static OtherAddressRecord* station(const char* name) {
        OtherAddressRecord r{};
        std::strncpy(r.name, name, sizeof r.name - 1);
        return db_add_other(&r);
    }
    static std::vector<int> drain() {
        std::vector<int> types;
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) {
            types.push_back(ev->type);
            evt_free(ev);
        }
        return types;
    }
    static int classify(std::vector<std::string> names, std::vector<std::string>* out = nullptr) {
        List list{};
        for (std::size_t i = 0; i < names.size(); ++i) std::strncpy(list[i], names[i].c_str(), 15);
        int count = static_cast<int>(names.size());
        const int cls = ale_classify_targets(&count, list);
        if (out) {
            out->clear();
            for (int i = 0; i < count; ++i) out->push_back(list[i]);
        }
        return cls;
    }
    static bool armed(int id) { return timer_running(id); }
    static std::string first_text(RingQueue* q) {
        auto* item = static_cast<AleTxItem*>(queue_peek_at(q, 0));
        return item != nullptr && item->type == ITEM_AMD_TEXT ? ale_item_text_of(item) : "";
    }
    int lines_with(const std::string& text) {
        int n = 0;
        for (const auto& l : console.lines()) n += l.find(text) != std::string::npos;
        return n;
    }
    RecordingConsole console;
};

TEST_F(CallInterface, ClassifiesDestinationLists) {
    const std::pair<const char*, int> singles[] = {
        {"@@@", TARGET_AT_AT_AT}, {"@@?", TARGET_ANYCALL},    {"@@X", TARGET_ANYCALL},
        {"@?@", TARGET_ALLCALL},  {"@ABC", TARGET_ALLCALL},   {"@X@", TARGET_ALLCALL},
        {"?@?", TARGET_INLINK},   {"XYZ", TARGET_INDIVIDUAL}, {"NOBODY", TARGET_UNKNOWN},
    };
    for (const auto& [name, cls] : singles) EXPECT_EQ(classify({name}), cls) << name;
    EXPECT_EQ(classify({}), TARGET_UNKNOWN);

    std::vector<std::string> kept;
    EXPECT_EQ(classify({"XYZ", "NOBODY", "ABCD"}, &kept), TARGET_GROUP);
    EXPECT_EQ(kept, (std::vector<std::string>{"XYZ", "ABCD"}));
    EXPECT_EQ(console.count_lines("UNKNOWN OTHER ADDRESS -NOBODY-\n"), 1);
    EXPECT_EQ(classify({"NOONE", "NOBODY"}, &kept), TARGET_UNKNOWN);
    EXPECT_TRUE(kept.empty());
}

TEST_F(CallInterface, NetIsReplacedByItsMembersWithoutTheOwnSlot) {
    const char* names[] = {"NETA", "XYZ", "KLM", "ABCD"};
    ASSERT_EQ(db_add_net_from_names(names, 4), 1);
    std::vector<std::string> members;
    EXPECT_EQ(classify({"NETA"}, &members), TARGET_NET);
    EXPECT_EQ(members, (std::vector<std::string>{"XYZ", "ABCD"}));
}

TEST_F(CallInterface, IndividualCallCarriesItsMessageByTermination) {
    ale_set_tis_termination();
    ale_call_individual("XYZ", "hello");
    EXPECT_TRUE(armed(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_EQ(timer_remaining(EV_INITIATE_INDIVIDUAL_CALL), 10);
    EXPECT_EQ(ale_call_class(), TARGET_INDIVIDUAL);
    EXPECT_STREQ(ale_tx_called(0), "XYZ");
    EXPECT_EQ(first_text(ale_tx_ack_queue()), "HELLO");
    EXPECT_EQ(queue_count(ale_tx_call_queue()), 0);

    timer_init_no_tick();
    ale_flush_tx_queues();
    ale_set_tws_termination();
    ale_call_individual("XYZ", "HELLO");
    EXPECT_EQ(first_text(ale_tx_call_queue()), "HELLO");
    EXPECT_EQ(queue_count(ale_tx_ack_queue()), 0);
    ale_set_tis_termination();
}

TEST_F(CallInterface, GroupCallWaitsForItsLongestAddress) {
    const char* list[] = {"ABCDEFGHI", "ABCD"};
    ale_call_new(list, 2, "");
    EXPECT_TRUE(armed(EV_INITIATE_GROUP_CALL));
    EXPECT_EQ(ale_tx_called_text(), "ABCDEFGHI ABCD ");
    // Own address 1 word, longest called address 3 words: 6 + 9 + 5 Tw.
    EXPECT_EQ(cmd_wait_tw(), 20);
}

TEST_F(CallInterface, BadMessagesAreRefusedAndNothingGoesOut) {
    const std::string long_text(91, 'A');
    for (const std::string& text : {long_text, std::string("NO {BRACES}"), std::string("TAB\tS")}) {
        console.lines();
        ale_call_individual("XYZ", text.c_str());
        EXPECT_FALSE(armed(EV_INITIATE_INDIVIDUAL_CALL)) << text;
        EXPECT_EQ(ale_tx_items_waiting(), 0) << text;
    }
    EXPECT_EQ(lines_with("NOT SENT"), 3);
    ale_call_individual("XYZ", std::string(90, 'a').c_str());
    EXPECT_TRUE(armed(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_EQ(first_text(ale_tx_ack_queue()), std::string(90, 'A'));
}

TEST_F(CallInterface, UnknownAddressIsLoggedAndNothingIsArmed) {
    ale_call_individual("NOBODY", "");
    EXPECT_EQ(lines_with("UNKNOWN ADDRESS NOBODY"), 1);
    EXPECT_FALSE(armed(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_TRUE(drain().empty());
}

TEST_F(CallInterface, CallWhileAnotherRunsIsRefusedAndKeepsTheRunningOne) {
    ale_call_individual("XYZ", "FIRST");
    ale_call_individual("ABCD", "SECOND");
    EXPECT_STREQ(ale_tx_called(0), "XYZ");
    EXPECT_EQ(queue_count(ale_tx_ack_queue()), 1);
    EXPECT_EQ(lines_with("REFUSED"), 1);

    timer_init_no_tick();
    ale_ctrl().link_state = ST_IND_WAIT_RESPONSE;
    ale_call_individual("ABCD", "");
    const char* list[] = {"XYZ"};
    ale_call(list, 1, "");
    ale_start_global_allcall(1, "");
    ale_poll_station("ABCD", 2);
    EXPECT_STREQ(ale_tx_called(0), "XYZ");
    EXPECT_EQ(db_current_channel(), 1);
    EXPECT_EQ(lines_with("REFUSED"), 5);
    EXPECT_EQ(ale_link_state(), ST_IND_WAIT_RESPONSE);
}

TEST_F(CallInterface, PreparingACallWhileScanningStopsTheScanDwellAndTunesTheBestChannel) {
    ale_dispatch_event(EV_START_SCAN);
    ASSERT_EQ(ale_link_state(), ST_SCANNING);
    ASSERT_GT(timer_scan_dwell_left(), 0);
    ale_call_individual("XYZ", "");
    EXPECT_EQ(timer_scan_dwell_left(), 0);
    // No link quality known: highest receive frequency first.
    EXPECT_EQ(db_current_channel(), 3);
}

TEST_F(CallInterface, AllcallInLinkGoesToTheClearQueueAndOutsideTunesTheBestChannel) {
    ale_ctrl().link_state = ST_LINKED_IDLE;
    const char* allcall[] = {"@?@"};
    ale_call(allcall, 1, "TO ALL");
    EXPECT_TRUE(armed(EV_INITIATE_ALLCALL));
    EXPECT_EQ(first_text(ale_tx_clear_queue()), "TO ALL");
    EXPECT_STREQ(ale_special_station()->name, "@?@");

    timer_init_no_tick();
    ale_flush_tx_queues();
    ale_ctrl().link_state = ST_SCANNING_STOPPED;
    db_select_channel(2);
    ale_call(allcall, 1, "TO ALL");
    EXPECT_TRUE(armed(EV_INITIATE_ALLCALL));
    EXPECT_EQ(first_text(ale_tx_call_queue()), "TO ALL");
    EXPECT_EQ(db_current_channel(), lqa_best_channel());
}

TEST_F(CallInterface, InLinkCallToEveryLinkedStationArmsTheInlinkCall) {
    ale_ctrl().link_state = ST_LINKED_IDLE;
    ale_call_one("?@?", "");
    EXPECT_TRUE(armed(EV_INITIATE_INLINKCALL));
    EXPECT_EQ(ale_tx_termination(), TERM_TIS);
    timer_init_no_tick();
    ale_call_one("@@@", "");
    EXPECT_TRUE(armed(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_EQ(ale_special_station()->twr_ms, 2048);
    EXPECT_EQ(ale_special_station()->tt_ms, 1045);
}

TEST_F(CallInterface, SelectiveStartersBuildTheirAddresses) {
    struct Case {
        bool any;
        const char* selector;
        const char* called;
    };
    const Case cases[] = {
        {false, "K", "@K@"},
        {true, "K", "@@K"},
        {true, "KL", "@KL"},
        {true, "KLM", "@@@"},
    };
    for (const auto& c : cases) {
        ale_ctrl().link_state = ST_SCANNING_STOPPED;
        if (c.any) {
            ale_start_selective_anycall(2, c.selector, "");
        } else {
            ale_start_selective_allcall(2, c.selector, "");
        }
        EXPECT_STREQ(ale_tx_called(0), c.called) << c.selector;
        EXPECT_EQ(db_current_channel(), 2);
        EXPECT_EQ(ale_link_state(), ST_LISTEN_BEFORE_CALL);
        EXPECT_EQ(ale_pending_kind(), c.any ? PEND_ANYCALL : PEND_ALLCALL);
    }
    ale_ctrl().link_state = ST_SCANNING_STOPPED;
    ale_start_global_anycall(9, "");
    EXPECT_EQ(console.count_lines("* CHANNEL NOT IN USE\n"), 1);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
}

TEST_F(CallInterface, ClearRemovesTheStationAndArmsTheClear) {
    ale_ctrl().link_state = ST_LINKED_IDLE;
    ale_linked_add("XYZ");
    ale_linked_add("ABCD");
    timer_start(EV_SM_POLL_TIMER, 100);
    ale_clear_one("XYZ", "");
    EXPECT_TRUE(armed(EV_INITIATE_CLEAR));
    EXPECT_FALSE(armed(EV_SM_POLL_TIMER));
    EXPECT_FALSE(ale_linked_find("XYZ"));
    EXPECT_TRUE(ale_linked_find("ABCD"));
    EXPECT_STREQ(ale_tx_called(0), "XYZ");
}

TEST_F(CallInterface, TransferDoneClearsOnlyWhenAsked) {
    ale_transfer_done("XYZ");
    EXPECT_EQ(lines_with("MSG SENT"), 1);
    EXPECT_FALSE(armed(EV_INITIATE_CLEAR));
    ale_set_clear_after_transfer(1);
    ale_transfer_done("XYZ");
    EXPECT_TRUE(armed(EV_INITIATE_CLEAR));
}

TEST_F(CallInterface, PollAndItsLqaRequest) {
    ale_poll_station("XYZ", 2);
    EXPECT_TRUE(armed(EV_INITIATE_POLL));
    EXPECT_EQ(db_current_channel(), 2);
    EXPECT_EQ(ale_tx_poll_pending(), 1);
    ale_tx_set_called_one("OTHER");
    ale_queue_lqa_request();
    EXPECT_EQ(ale_tx_poll_pending(), 0);
    EXPECT_STREQ(ale_tx_called(0), "XYZ");
    auto* item = static_cast<AleTxItem*>(queue_peek_at(ale_tx_ack_queue(), 0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, ITEM_LQA_REQUEST);
    EXPECT_STREQ(ale_item_called(item), "XYZ");
    EXPECT_EQ(ale_item_ka1(item), 0);
}

TEST_F(CallInterface, AttachMessageInPlainAndCountedForm) {
    EXPECT_EQ(ale_attach_message("", ale_queue_call_item), 1);
    EXPECT_EQ(queue_count(ale_tx_call_queue()), 0);
    EXPECT_EQ(ale_attach_message("abc", ale_queue_call_item), 1);
    EXPECT_EQ(first_text(ale_tx_call_queue()), "ABC");
    ale_set_counted_message(1);
    const char codes[] = {'\x61', '\x20', '\x7F', 0};
    EXPECT_EQ(ale_attach_message(codes, ale_queue_response_item), 1);
    auto* item = static_cast<AleTxItem*>(queue_peek_at(ale_tx_response_queue(), 0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, ITEM_AMD_CODED);
    EXPECT_EQ(ale_item_int(item, 0), 3);
    ale_set_counted_message(0);
}

TEST_F(CallInterface, KillDropsEverythingQueuedAndReturns) {
    ale_ctrl().link_state = ST_LINKED_IDLE;
    ale_linked_add("XYZ");
    ale_queue_linked_text("WAITING");
    ale_send_word(ale_make_word(PRE_TO, 'X', 'Y', 'Z'));
    drain();
    ale_kill();
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_EQ(ale_linked_count(), 0);
    EXPECT_EQ(ale_tx_linked_items_waiting(), 0);
    EXPECT_EQ(ale_tx_queued_buffers(), 0);
    EXPECT_EQ(drain(), (std::vector<int>{API_LINK_DOWN}));
}

TEST_F(CallInterface, KillAbortsACallArmedButNotStarted) {
    ale_call_individual("XYZ", "MSG");
    ASSERT_TRUE(armed(EV_INITIATE_INDIVIDUAL_CALL));
    ale_kill();
    EXPECT_FALSE(armed(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_EQ(ale_tx_items_waiting(), 0);
}

TEST_F(CallInterface, BearerSelection) {
    EXPECT_EQ(ale_data_bearer(), 0);
    ale_set_bearer_modem();
    EXPECT_EQ(ale_data_bearer(), 2);
    ale_set_bearer_dbm();
    EXPECT_EQ(ale_data_bearer(), 1);
    ale_set_bearer_dtm();
    EXPECT_EQ(ale_data_bearer(), 0);
}

}  // namespace
