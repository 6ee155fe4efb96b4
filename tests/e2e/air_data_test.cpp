// The data link on the air between two station processes: once ALE has
// linked them, a text block goes over the serial-tone modem under FS-1052
// (call, data series and acknowledgement, the drop of the idle link) or in
// ASYNC framing, and the other station shows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "e2e/air_steps.h"
#include "e2e/air_support.h"

namespace {

// The data link's handshake, one series at 600 bits/s and its
// acknowledgement, through noise with its retries.
constexpr AirMs kTransferTime(150000);
// The link drops at its idle timeout, 30 s after its last message; the
// test station brings the timeout forward, and the drop's handshake
// follows within seconds.
constexpr AirMs kDropTime(40000);

const char kText[] = "TEXT BLOCK OVER THE SERIAL-TONE MODEM, ACKNOWLEDGED BY THE DATA LINK";

class AirData : public AirPair {
protected:
    void link_for_data(const std::vector<std::string>& channel, const char* protocol) {
        ASSERT_NO_FATAL_FAILURE(start_pair(channel, false, {}, "air_station"));
        for (AirStation* s : {a_.get(), b_.get()}) {
            ASSERT_NO_FATAL_FAILURE(air_select_channel(*s));
            // LINKED: the modem sends and listens only while the ALE
            // link is up.
            s->command("@MODEM USE 1");
            ASSERT_NE(s->console().wait_for("@MODEM USE 1", AirMs(5000)), "");
            s->command("@TRACE");
            ASSERT_NE(s->console().wait_for("@TRACE ON", AirMs(5000)), "");
            s->command("@BEARER MODEM");
            ASSERT_NE(s->console().wait_for("@BEARER MODEM", AirMs(5000)), "");
            // Not in immediate mode: the data link calls, and drops the
            // link 30 s after its last message.
            s->command("@IMMEDIATE 0");
            ASSERT_NE(s->console().wait_for("@IMMEDIATE 0", AirMs(5000)), "");
            s->command(std::string("@PROTOCOL ") + protocol);
            ASSERT_NE(s->console().wait_for("@PROTOCOL", AirMs(5000)), "");
        }
        a_->command("CALL BBB");
        ASSERT_NO_FATAL_FAILURE(expect_linked_pair());
    }
};

class AirDataThrough : public AirData, public ::testing::WithParamInterface<const char*> {};

TEST_P(AirDataThrough, Fs1052TextBlockArrivesIsConfirmedAndTheLinkDrops) {
    std::vector<std::string> channel{"--seed", "5"};
    if (std::string(GetParam()) != "Clean") channel.insert(channel.end(), {"--snr", "12"});
    ASSERT_NO_FATAL_FAILURE(link_for_data(channel, "FS1052"));
    a_->command(std::string("@TEXT ") + kText);
    ASSERT_NE(a_->console().wait_for("@TEXT ", AirMs(5000)), "");
    EXPECT_EQ(a_->console().count_lines("@TEXT -1"), 0) << a_->console().text();
    EXPECT_NE(a_->console().wait_for("[FS-1052 Message Confirm ID 0 BBB]", kTransferTime), "")
        << a_->console().text() << "----\n"
        << b_->console().text();
    // The data link up at both ends: the link machine traced in LINK UP.
    for (AirStation* s : {a_.get(), b_.get()})
        EXPECT_NE(s->console().wait_for("LSM STATE 3 EVENT", AirMs(1000), true), "") << s->console().text();
    // The idle timeout starts once the confirmed message counts as sent.
    std::string idle = "@IDLE DROP NONE";
    for (int i = 0; i < 100 && idle.find("NONE") != std::string::npos; ++i) {
        if (i > 0) std::this_thread::sleep_for(AirMs(200));
        a_->command("@IDLE DROP");
        idle = a_->console().wait_for("@IDLE DROP", AirMs(5000));
    }
    int left = -1;
    ASSERT_EQ(std::sscanf(idle.c_str(), "@IDLE DROP %d", &left), 1) << idle << "\n" << a_->console().text();
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 30000);
    EXPECT_NE(a_->console().wait_for("[FS-1052 Disconnect Confirm BBB]", kDropTime), "") << a_->console().text();
    EXPECT_NE(b_->console().wait_for("[FS-1052 Disconnect Indication AAA]", kDropTime), "") << b_->console().text();
    EXPECT_EQ(b_->console().stop(), 0);
    EXPECT_NE(air_data_log(*b_).find(kText), std::string::npos) << "text not shown\n" << air_data_log(*b_);
}

INSTANTIATE_TEST_SUITE_P(Channels, AirDataThrough, ::testing::Values("Clean", "WhiteNoise12dB"),
                         [](const auto& info) { return std::string(info.param); });

// ASYNC framing has no data link: the block goes once, in the configured
// rate. The receiving station's own modem bytes go to its FS-1052 parser,
// so the test station hands them to the ASYNC receiver instead.
TEST_F(AirData, AsyncTextBlockIsReadByTheAsyncReceiver) {
    ASSERT_NO_FATAL_FAILURE(link_for_data({"--seed", "6"}, "ASYNC 1200S"));
    b_->command("@ASYNC RX");
    ASSERT_NE(b_->console().wait_for("@ASYNC RX", AirMs(5000)), "");
    a_->command(std::string("@TEXT ") + kText);
    ASSERT_NE(a_->console().wait_for("@TEXT ", AirMs(5000)), "");
    EXPECT_EQ(a_->console().count_lines("@TEXT -1"), 0) << a_->console().text();
    // About 2 s of preamble and 1 s of data at 1,200 bits/s, then the
    // receiver's delay.
    std::string shown;
    for (int i = 0; i < 40 && shown.find(kText) == std::string::npos; ++i) {
        std::this_thread::sleep_for(AirMs(500));
        b_->command("@MESSAGES");
        shown = b_->console().wait_for("@MESSAGES", AirMs(5000));
    }
    EXPECT_NE(shown.find(kText), std::string::npos) << "text not shown\n"
                                                    << b_->console().text() << "\n----\n"
                                                    << a_->console().text();
    // Nothing reached the data link.
    EXPECT_EQ(b_->console().count_lines("FS-1052 Connect"), 0);
}

}  // namespace
