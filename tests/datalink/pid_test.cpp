/*
 * Feeds single data blocks to the PID layer in both directions and checks where they end up.
 * Received blocks go to pid_dispatch_received and show in the message pane or the log. Blocks to
 * send go through pid_send_over or pid_send_block, and land in an FS-1052 transmit slot, go out
 * through the modem as an async frame, or are refused with -1 and a log line. The fixture gives
 * each test a fresh database and station, and its helpers look at the two places where a block can
 * wait: the slots and the bridge's pending count.
 */
#include "datalink/pid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ale/link/ale_call.h"
#include "audio/m110/m110_modem.h"
#include "bridge_db.h"
#include "bridge_station.h"
#include "datalink/async.h"
#include "datalink/bridge.h"
#include "datalink/bridge_link.h"
#include "support/test_console.h"

namespace {

class PidTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat_set_sleeper([](int) {});
        bridge_test_db_fresh();
        bridge_test_fresh_station();
        bridge_setup();
    }
    // The bridge is stopped while the sleeper that returns at once is still in place; only then is
    // the sleeper cleared.
    void TearDown() override {
        bridge_stop();
        plat_set_sleeper(nullptr);
    }
    static bool contains(const std::vector<std::string>& lines, const std::string& text) {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Adds up the in_use flags, so 0 means that no FS-1052 slot holds a message.
    static int queued_messages() {
        int n = 0;
        for (int i = 0; i < kFs1052TxSlots; ++i) n += bridge_link().tx_slot(i).in_use;
        return n;
    }
    // Stands in for the sound output: it takes and frees blocks until the pending count is 0. The
    // count is read before each round of taking, so blocks can be left over when the loop ends.
    static void wait_for_worker() {
        // The modem's transmission ends once its blocks have been taken.
        while (bridge_tx_pending() > 0) {
            while (M110TxBlock* b = m110_pop_tx_block()) m110_free_tx_block(b);
            std::this_thread::yield();
        }
    }
    // Tests that expect an exact number of lines rely on SetUp logging nothing.
    RecordingConsole console;
};

TEST_F(PidTest, ReceivedBlocksGoByTheirFirstByte) {
    struct Case {
        std::vector<std::uint8_t> block;
        std::string message;  // what the message pane gets
        std::string line;     // what the log gets ("" nothing)
    };
    const Case cases[] = {
        {{PID_TEXT, 'H', 'I', '\n'}, "HI\n", ""},
        {{PID_TEXT}, "", ""},
        {{2, 'x'}, "", ""},
        {{3, 'x'}, "", ""},
        {{0x80, 'x'}, "", "Unknown PID received 80\n"},
        {{0x05}, "", "Unknown PID received 05\n"},
    };
    for (const Case& c : cases) {
        // Without this the "HI" of the first case would still be in the pane when the second
        // expects it empty.
        con_clear_screen();
        const std::size_t before = console.lines().size();
        pid_dispatch_received(c.block.data(), static_cast<int>(c.block.size()));
        EXPECT_EQ(con_message_text(), c.message) << int(c.block[0]);
        const auto lines = console.lines();
        if (c.line.empty()) {
            EXPECT_EQ(lines.size(), before) << int(c.block[0]);
        } else {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(), c.line);
        }
    }
}

TEST_F(PidTest, ReceivedEmptyBlockIsIgnoredWithoutReadingItsPid) {
    // 0x80 would log "Unknown PID received 80" if it were looked at, so an empty log shows that
    // the length is checked first.
    const std::uint8_t unknown = 0x80;
    pid_dispatch_received(&unknown, 0);
    pid_dispatch_received(nullptr, 0);
    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(con_message_text(), "");
}

TEST_F(PidTest, BlocksABearerCannotCarryAreNotSent) {
    struct Case {
        int bearer;
        int protocol;
        std::uint8_t pid;
        const char* over;
    };
    // The cause differs by row: the PID for DTM and DBM, the protocol for the modem, and the
    // bearer number itself in the last one. PID_TEXT goes over the modem under FS-1052, so it is
    // not what stops the last three.
    const Case cases[] = {
        {PID_BEARER_DTM, PID_DLP_FS1052, PID_FILE_DATA, "DTM"},
        {PID_BEARER_DTM, PID_DLP_FS1052, PID_FILE_STATUS, "DTM"},
        {PID_BEARER_DBM, PID_DLP_FS1052, 0x09, "DBM"},
        {PID_BEARER_MODEM, PID_DLP_S5066, PID_TEXT, "S5066"},
        {PID_BEARER_MODEM, 7, PID_TEXT, "an unknown data-link protocol"},
        {5, PID_DLP_FS1052, PID_TEXT, "UNKNOWN BEARER"},
    };
    for (const Case& c : cases) {
        bridge_test_db_set_protocol(c.protocol);
        const std::uint8_t block[] = {c.pid, 'A', 'B'};
        const std::size_t before = console.lines().size();
        EXPECT_EQ(pid_send_over(c.bearer, block, 3, 0), -1);
        const auto lines = console.lines();
        ASSERT_EQ(lines.size(), before + 1);
        // The longest text, with "an unknown data-link protocol", takes 94 bytes with its NUL. A
        // longer name would be cut, and the search below would then match only the start of the
        // line.
        char want[96];
        std::snprintf(want, sizeof want, "[LOCAL][ERROR] Data block PID %.2X cannot be sent over %s: not sent\n", c.pid,
                      c.over);
        EXPECT_NE(lines.back().find(want), std::string::npos) << lines.back();
    }
    EXPECT_EQ(queued_messages(), 0);
    EXPECT_EQ(bridge_tx_pending(), 0);
    // The selected bearer is the one used.
    ale_set_bearer_dtm();
    const std::uint8_t file[] = {PID_FILE_DATA, 'F'};
    EXPECT_EQ(pid_send_block(file, 2, 0), -1);
    EXPECT_NE(console.lines().back().find("cannot be sent over DTM"), std::string::npos);
}

TEST_F(PidTest, EmptyBlockToSendIsRefusedWithALine) {
    EXPECT_EQ(pid_send_over(PID_BEARER_MODEM, nullptr, 0, 0), -1);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_NE(console.lines()[0].find("Empty data block: not sent"), std::string::npos);
}

TEST_F(PidTest, ModemUnderFs1052QueuesTheWholeBlockAsOneMessage) {
    bridge_test_db_set_protocol(PID_DLP_FS1052);
    const std::uint8_t block[] = {PID_TEXT, 'T', 'E', 'X', 'T'};
    ale_set_bearer_modem();
    const int slot = pid_send_block(block, 5, 0);
    ASSERT_GE(slot, 0);
    const Fs1052MessageSlot& m = bridge_link().tx_slot(slot);
    // The PID stays in front of the text, so all 5 bytes are stored, not 4.
    EXPECT_EQ(m.data, std::vector<std::uint8_t>(block, block + 5));
    EXPECT_FALSE(m.broadcast);
    EXPECT_EQ(m.priority, 0);
    EXPECT_EQ(m.user_message_id, 0);
    // Broadcast only for a flag of exactly 1.
    EXPECT_TRUE(bridge_link().tx_slot(pid_send_over(PID_BEARER_MODEM, block, 5, 1)).broadcast);
    EXPECT_FALSE(bridge_link().tx_slot(pid_send_over(PID_BEARER_MODEM, block, 5, 2)).broadcast);
}

TEST_F(PidTest, ModemUnderAsyncSendsTheFramedBlockInTheConfiguredRate) {
    bridge_test_db_set_protocol(PID_DLP_ASYNC);
    bridge_test_db_set_data_rate("1200L");
    m110_carrier_hz = 1800;
    m110_sample_rate = 9600;
    std::vector<int> started_modes;
    m110_set_event_callback([&](std::int32_t code, const void*) {
        if (code == MODEM_EV_TX_START) started_modes.push_back(m110_tx_mode());
    });
    const std::uint8_t block[] = {PID_TEXT, 'A'};
    // The result is the frame's size in bytes, not the block's, with a started byte counted whole:
    // 41 bits would give 6.
    EXPECT_EQ(pid_send_over(PID_BEARER_MODEM, block, 2, 0), static_cast<int>((async_frame_bits(2) + 7) / 8));
    // The started modes are compared only after the transmission has ended.
    wait_for_worker();
    EXPECT_EQ(started_modes, std::vector<int>{M110_MODE_1200L});
    EXPECT_EQ(queued_messages(), 0);
    while (M110TxBlock* b = m110_pop_tx_block()) m110_free_tx_block(b);
}

TEST_F(PidTest, AsyncBlockPastTheModemLimitIsRefusedWithALine) {
    bridge_set_modem_mode("600S");
    // 600S: 176 flush bits and one 360-bit block besides the frame.
    const long room = kM110TxBitCapacity - kM110FlushBits - 360;
    // Each data byte costs 10 bits, and 40 are held back. A room of 1000 bits would give 96 bytes.
    const int fits = static_cast<int>((room - 40) / 10);  // whole bytes of frame rounded up stay inside
    // One byte more than fits, so the same buffer serves the refused call and the accepted one.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(fits) + 1, 'x');
    EXPECT_EQ(async_send(data.data(), fits + 1), -1);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_NE(console.lines()[0].find("ASYNC block of " + std::to_string(fits + 1) + " bytes needs"),
              std::string::npos);
    EXPECT_EQ(bridge_tx_pending(), 0);
    m110_carrier_hz = 0;  // the modem refuses at once: only the queueing is looked at
    EXPECT_GT(async_send(data.data(), fits), 0);
    // The accepted block is worked off here, before TearDown stops the bridge.
    wait_for_worker();
}

}  // namespace
