#include "datalink/bridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ale/link/ale_call.h"
#include "ale/send/ale_tx.h"
#include "audio/m110/m110_modem.h"
#include "bridge_db.h"
#include "bridge_station.h"
#include "core/ale_events.h"
#include "core/timer.h"
#include "datalink/bridge_link.h"
#include "support/test_console.h"

namespace {

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat_set_sleeper([](int) {});
        bridge_test_db_fresh();
        timer_init_no_tick();
        bridge_test_fresh_station();
        bridge_setup();
    }
    void TearDown() override {
        bridge_stop();
        timer_shutdown();
        plat_set_sleeper(nullptr);
    }
    int count_with(const std::string& text) {
        int n = 0;
        for (const auto& l : console.lines()) n += l.find(text) != std::string::npos;
        return n;
    }
    RecordingConsole console;
};

TEST_F(BridgeTest, SetUpConnectsTheModemAndTheLink) {
    EXPECT_EQ(m110_tx_mode(), M110_MODE_600S);
    EXPECT_TRUE(m110_modem().tx_enabled());
    EXPECT_TRUE(m110_modem().rx_enabled());
    EXPECT_EQ(m110_modem().block_size(), 4000);
    // The link's log reaches the console once its trace is on.
    bridge_link().fs1052_set_debug(true);
    bridge_link().fs1052_log("LINE %d\n", 7);
    EXPECT_EQ(console.count_lines("LINE 7\n"), 1);
}

TEST_F(BridgeTest, StoredSettingsReachTheLinkFieldByField) {
    const std::int32_t stored[10] = {0, 1, 3, 7, 512, 33, 1, 9, 12, 300};
    bridge_test_db_store_fs1052(stored);
    bridge_setup();
    const Fs1052LinkSettings& p = bridge_link().parameters();
    EXPECT_EQ(p.immediate_mode, 0);
    EXPECT_EQ(p.negotiation_mode, 1);
    EXPECT_EQ(p.arq_mode, 3);
    EXPECT_EQ(p.start_mode, 7);
    EXPECT_EQ(p.bytes_per_frame, 512);
    EXPECT_EQ(p.retries, 33);
    EXPECT_EQ(p.trace, 1);  // its byte alone: the reserved bytes behind it are not read
    EXPECT_EQ(p.broadcast_rate, 9);
    EXPECT_EQ(p.broadcast_transmissions, 12);
    EXPECT_EQ(p.min_arq_rate, 300);

    // The stored trace switch replaces the one set-up switched on.
    const std::int32_t quiet[10] = {1, 1, 0, 6, 100, 10, 0, 4, 1, 150};
    bridge_test_db_store_fs1052(quiet);
    bridge_setup();
    EXPECT_EQ(bridge_link().parameters().trace, 0);
    EXPECT_EQ(bridge_link().tx_data_rate().mode_index, 6);
}

TEST_F(BridgeTest, RepeatedSetUpLeavesOneIndicationThreadAndCloseEndsIt) {
    const int starts = bridge_indication_starts();
    EXPECT_TRUE(bridge_indication_running());
    for (int i = 0; i < 5; ++i) bridge_setup();
    EXPECT_EQ(bridge_indication_starts(), starts);
    bridge_stop();
    EXPECT_FALSE(bridge_indication_running());
    bridge_setup();
    EXPECT_TRUE(bridge_indication_running());
    EXPECT_EQ(bridge_indication_starts(), starts + 1);
}

TEST_F(BridgeTest, ModemEventsSetTheStatusTexts) {
    bridge_modem_event(MODEM_EV_TX_START, nullptr);
    EXPECT_EQ(con_status().modem_tx, "TX 600 BPS SHORT");
    m110_modem().rx_mode_ = M110_MODE_1200S;
    bridge_modem_event(MODEM_EV_SYNC, nullptr);
    EXPECT_EQ(con_status().modem_rx, "RX 1200 BPS SHORT");
    EXPECT_EQ(con_status().modem_tx, "TX 600 BPS SHORT");
    EXPECT_TRUE(timer_running(EV_TWA_TIMER));
    const float offset = 12.5f;
    bridge_modem_event(MODEM_EV_FREQ_OFFSET, &offset);
    EXPECT_EQ(con_status().freq_offset, con_freq_offset_text(12.5));
    bridge_modem_event(MODEM_EV_SYNC_LOST, nullptr);
    EXPECT_EQ(con_status().modem_rx, "");
    EXPECT_EQ(con_status().freq_offset, con_freq_offset_text(0.0));
    bridge_modem_event(MODEM_EV_TX_DONE, nullptr);
    EXPECT_EQ(con_status().modem_tx, "");
    bridge_modem_event(MODEM_EV_ERROR_TEXT, "ERROR! something\n");
    EXPECT_EQ(console.count_lines("ERROR! something\n"), 1);
}

TEST_F(BridgeTest, SyncLostReturnsAParserCaughtInsideAFrameToTheHunt) {
    // Three sync bytes and the start of a header: the parser reads a frame.
    for (std::uint8_t b : {0x5C, 0x5C, 0x5C, 0x01, 0x02}) bridge_modem_byte(b);
    ASSERT_NE(bridge_link().parser_state(), PS_HUNT);
    bridge_modem_event(MODEM_EV_SYNC_LOST, nullptr);
    EXPECT_EQ(bridge_link().parser_state(), PS_HUNT);
}

TEST_F(BridgeTest, ReceiverResetFromTheParserEndsWithoutLooping) {
    // The receiver's reset reports sync lost, which resets the parser,
    // which resets the receiver: once round, from inside a block as well.
    int lost = 0;
    m110_set_event_callback([&](std::int32_t code, const void* arg) {
        lost += code == MODEM_EV_SYNC_LOST;
        bridge_modem_event(code, arg);
    });
    bridge_parser_reset();
    bridge_link().fs1052_parser_reset();
    EXPECT_LE(lost, 2);
    EXPECT_EQ(bridge_link().parser_state(), PS_HUNT);
}

TEST_F(BridgeTest, IndicationsAreReportedOneAPass) {
    Fs1052Link& link = bridge_link();
    bridge_set_remote_address("BRAVO");
    const int types[] = {FS_IND_CONNECT_CONFIRM,    FS_IND_CONNECT_INDICATION, FS_IND_DISCONNECT_INDICATION,
                         FS_IND_DISCONNECT_CONFIRM, FS_IND_MESSAGE_CONFIRM,    FS_IND_MESSAGE_FAILED};
    for (int t : types) link.fs1052_post_indication(t, nullptr, 0, 0, 42);
    const char* lines[] = {"][FS-1052 Connect Confirm ",       "][FS-1052 Connect Indication ",
                           "][FS-1052 Disconnect Indication ", "][FS-1052 Disconnect Confirm ",
                           "][FS-1052 Message Confirm ID 42 ", "][FS-1052 Message ID 42 failed "};
    for (const char* want : lines) {
        const std::size_t before = console.lines().size();
        ASSERT_TRUE(bridge_indication_pass());
        ASSERT_EQ(console.lines().size(), before + 1);
        const std::string got = console.lines().back();
        EXPECT_EQ(got.front(), '[');
        EXPECT_NE(got.find(want), std::string::npos) << got;
        EXPECT_EQ(got.substr(got.size() - 3), "]\r\n") << got;
    }
    EXPECT_FALSE(bridge_indication_pass());
}

// The serial-tone message window arms a transfer report: the next
// confirmation or failure reports it once ("MSG SENT" for the clear
// address); a new set-up disarms it.
TEST_F(BridgeTest, ArmedTransferIsReportedOnceAtTheNextConfirmationOrFailure) {
    bridge_stop();  // the test takes the indications itself
    ale_set_clear_after_transfer(0);
    for (int type : {FS_IND_MESSAGE_CONFIRM, FS_IND_MESSAGE_FAILED}) {
        bridge_set_transfer_pending(true);
        bridge_set_clear_address("@?@");
        bridge_link().fs1052_post_indication(type, nullptr, 0, 0, 7);
        bridge_link().fs1052_post_indication(type, nullptr, 0, 0, 8);
        const int before = count_with("[MSG SENT]");
        ASSERT_TRUE(bridge_indication_pass());
        EXPECT_EQ(count_with("[MSG SENT]"), before + 1);
        EXPECT_FALSE(bridge_transfer_pending());
        ASSERT_TRUE(bridge_indication_pass());
        EXPECT_EQ(count_with("[MSG SENT]"), before + 1) << "reported twice";
    }
    bridge_set_transfer_pending(true);
    bridge_setup();
    EXPECT_FALSE(bridge_transfer_pending());
}

TEST_F(BridgeTest, ReceivedMessageGoesToThePidDispatchAndRestartsTwt) {
    const std::uint8_t block[] = {4, 'H', 'E', 'L', 'L', 'O'};
    bridge_link().fs1052_post_indication(FS_IND_MESSAGE_RECEIVED, block, 6, 0, 0);
    ale_set_bearer_dbm();
    EXPECT_FALSE(timer_running(EV_TWT_TIMER));
    ASSERT_TRUE(bridge_indication_pass());
    EXPECT_EQ(con_message_text(), "HELLO");
    EXPECT_EQ(ale_data_bearer(), 2);  // the serial-tone modem
    EXPECT_TRUE(timer_running(EV_TWT_TIMER));
}

TEST_F(BridgeTest, AleLinkCallsDriveTheDataLink) {
    Fs1052Link& link = bridge_link();
    bridge_link_up();
    EXPECT_TRUE(link.send_enabled());
    const std::uint8_t msg[] = {4, 'X'};
    ASSERT_GE(bridge_send_message(msg, 2, 0, 0, 0), 0);
    link.fs1052_start_timer(10.0f, FS_EV_LINK_TIMEOUT);
    bridge_abort_link();  // slots and timers go, sending stays enabled
    EXPECT_TRUE(link.send_enabled());
    EXPECT_FALSE(link.tx_slot(0).in_use);
    EXPECT_EQ(link.fs1052_timer_remaining(FS_EV_LINK_TIMEOUT), -1);
    ASSERT_GE(bridge_send_message(msg, 2, 0, 0, 0), 0);
    bridge_link_down();
    EXPECT_FALSE(link.send_enabled());
    EXPECT_FALSE(link.tx_slot(0).in_use);
    bridge_link_up();
    bridge_kill_link();
    EXPECT_FALSE(link.send_enabled());
}

int g_failed_events = 0;
void count_failed(int code) { g_failed_events += code == 5; }

// However the link ends under a queued message, its user hears of it: the
// operator's line and the send queue's failure event, once each.
TEST_F(BridgeTest, EveryEndingReportsAQueuedMessageFailed) {
    struct Case {
        const char* what;
        void (*end)();
    } cases[] = {
        {"ALE link timed out or cleared", bridge_abort_link},
        {"ALE link down", bridge_link_down},
        {"link killed", bridge_kill_link},
        {"sound card closed, station shut down", bridge_stop},
    };
    int id = 30;
    for (const Case& c : cases) {
        bridge_setup();
        bridge_stop();  // the test takes the indications itself (bridge_stop reports what it holds)
        bridge_link_up();
        g_failed_events = 0;
        bridge_set_queue_event_hook(count_failed);
        const std::uint8_t msg[] = {4, 'X'};
        ASSERT_GE(bridge_send_message(msg, 2, 0, ++id, 0), 0) << c.what;
        c.end();
        while (bridge_indication_pass()) {}
        bridge_set_queue_event_hook(nullptr);
        const std::string line = "[FS-1052 Message ID " + std::to_string(id) + " failed";
        EXPECT_EQ(count_with(line), 1) << c.what;
        EXPECT_EQ(g_failed_events, 1) << c.what;
        EXPECT_FALSE(bridge_link().fs1052_message_waiting()) << c.what;
    }
}

// A file or text handed over before its call (the file transfer calls
// first when not linked) waits in the data link for the link: when the call
// fails it is reported failed then, and does not go out on whichever link
// comes next. A failed call while a link stands leaves that link's messages.
TEST_F(BridgeTest, AFailedCallReportsTheMessagesQueuedForItFailed) {
    for (const bool linked : {false, true}) {
        bridge_setup();
        bridge_stop();
        bridge_link_down();
        while (bridge_indication_pass()) {}
        if (linked) bridge_link_up();
        g_failed_events = 0;
        bridge_set_queue_event_hook(count_failed);
        const std::uint8_t msg[] = {0, 'F', 0, 1, 2};
        const int id = linked ? 61 : 60;
        ASSERT_GE(bridge_send_message(msg, 5, 0, id, 0), 0);
        bridge_call_failed();
        while (bridge_indication_pass()) {}
        bridge_set_queue_event_hook(nullptr);
        const std::string line = "[FS-1052 Message ID " + std::to_string(id) + " failed";
        EXPECT_EQ(count_with(line), linked ? 0 : 1) << linked;
        EXPECT_EQ(g_failed_events, linked ? 0 : 1) << linked;
        EXPECT_EQ(bridge_link().fs1052_message_waiting(), linked) << linked;
        // Reported once: the link coming up later finds nothing to send.
        bridge_link_up();
        bridge_call_failed();
        while (bridge_indication_pass()) {}
        EXPECT_EQ(count_with(line), linked ? 0 : 1) << linked;
        bridge_link_down();
        while (bridge_indication_pass()) {}
    }
}

TEST_F(BridgeTest, AddressesComeFromTheChannelAndTheCalledStation) {
    bridge_test_db_set_channel_own("ALPHA");
    ASSERT_EQ(ale_tx_set_called_one("BRAVO"), 1);
    bridge_set_addresses_from_channel();
    EXPECT_STREQ(bridge_link().local_address(), "ALPHA");
    EXPECT_STREQ(bridge_link().remote_address(), "BRAVO");
    bridge_set_local_address("CHARLIE");
    EXPECT_STREQ(bridge_link().local_address(), "CHARLIE");
}

TEST_F(BridgeTest, TransmissionsGoOneAfterAnotherEachInTheModeItWasQueuedWith) {
    m110_carrier_hz = 1800;
    m110_sample_rate = 9600;
    std::vector<int> modes;
    m110_set_event_callback([&](std::int32_t code, const void*) {
        if (code == MODEM_EV_TX_START) modes.push_back(m110_tx_mode());
    });
    std::vector<std::uint8_t> bytes(40, 0x5A);
    // A worker already busy: the later modes must wait for their turn.
    bridge_set_modem_rate("150S");
    bridge_start_tx_thread(bytes.data(), 40);
    bridge_set_modem_rate("2400S");
    bridge_start_tx_thread(bytes.data(), 40);
    std::memset(bytes.data(), 0, bytes.size());  // the copies are already taken
    bridge_set_modem_rate("300L");
    bridge_start_tx_thread(bytes.data(), 40);
    while (bridge_tx_pending() > 0) {
        while (M110TxBlock* b = m110_pop_tx_block()) m110_free_tx_block(b);
        std::this_thread::yield();
    }
    EXPECT_EQ(modes, (std::vector<int>{M110_MODE_150S, M110_MODE_2400S, M110_MODE_300L}));
    EXPECT_EQ(m110_tx_mode(), M110_MODE_300L);
    while (M110TxBlock* b = m110_pop_tx_block()) m110_free_tx_block(b);
}

}  // namespace
