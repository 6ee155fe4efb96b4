#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datalink/fs1052/fs1052_support.h"

namespace {

TEST(Fs1052Link, ResetDefaults) {
    Fs1052Link link;
    EXPECT_STREQ(link.control_rate().name, "600S");
    EXPECT_STREQ(link.tx_data_rate().name, "600S");
    EXPECT_STREQ(link.rx_data_rate().name, "600S");
    EXPECT_STREQ(link.receive_rate().name, "600S");
    EXPECT_EQ(link.parameters().bytes_per_frame, 100);
    EXPECT_EQ(link.parameters().retries, 20);
    EXPECT_EQ(link.parameters().immediate_mode, 0);
    EXPECT_EQ(link.rx_series().bytes_per_frame, 100);
    EXPECT_EQ(link.tx_series().rate_code, 3);
    EXPECT_EQ(link.lsm_state(), LSM_IDLE);
    EXPECT_EQ(link.dsm_state(), DSM_IDLE);
    EXPECT_EQ(link.msm_state(), MSM_IDLE);
    EXPECT_EQ(link.current_tx(), -1);
    EXPECT_EQ(link.current_rx(), -1);
    EXPECT_EQ(link.parser_state(), PS_HUNT);
    EXPECT_EQ(link.indication_count(), 0);
}

TEST(Fs1052Link, ParametersSetTheStartRate) {
    Fs1052Link link;
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.start_mode = 7;
    p.bytes_per_frame = 512;
    link.fs1052_set_parameters(p);
    EXPECT_STREQ(link.tx_data_rate().name, "600L");
    EXPECT_STREQ(link.control_rate().name, "600S");
    EXPECT_EQ(link.parameters().bytes_per_frame, 512);
    EXPECT_EQ(link.parameters().trace, 1);
    link.fs1052_set_debug(false);
    EXPECT_EQ(link.parameters().trace, 0);
}

TEST(Fs1052Link, AddressesAreCutTo18Characters) {
    Fs1052Link link;
    link.fs1052_set_remote_address("ABCDEFGHIJKLMNOPQRST", 20);
    EXPECT_STREQ(link.remote_address(), "ABCDEFGHIJKLMNOPQR");
    link.fs1052_set_local_address("ME", 2);
    EXPECT_STREQ(link.local_address(), "ME");
    link.fs1052_set_local_address("LONGERNAME", 4);
    EXPECT_STREQ(link.local_address(), "LONG");
    link.fs1052_set_local_address(nullptr, 5);
    EXPECT_STREQ(link.local_address(), "");
}

TEST(Fs1052Link, LogOnlyWithTraceOnAndAHook) {
    CapturedLink cl;
    cl.link.fs1052_log("A %d\n", 1);
    EXPECT_EQ(cl.log, "");
    cl.link.fs1052_set_debug(true);
    cl.link.fs1052_log("A %d\n", 2);
    EXPECT_EQ(cl.log, "A 2\n");
    // Long lines are cut to 10,000 characters.
    const std::string big(12000, 'x');
    cl.log.clear();
    cl.link.fs1052_log("%s", big.c_str());
    EXPECT_EQ(cl.log.size(), 10000u);

    Fs1052Link bare;  // no hook installed: nothing happens
    bare.fs1052_set_debug(true);
    bare.fs1052_log("nothing\n");
}

TEST(Fs1052Link, TraceOffLogsNothingEvenForFramesAndMachines) {
    CapturedLink cl;
    cl.link.pending_frame_mut().control_type = 1;
    cl.link.fs1052_send_control();
    cl.link.fs1052_start_timer(0.0f, FS_EV_LINK_IDLE);
    cl.link.fs1052_tick();
    cl.feed({0x5C, 0x00});
    EXPECT_EQ(cl.log, "");
    EXPECT_EQ(cl.sent.size(), 1u);
}

TEST(Fs1052Link, SendControlFrame) {
    CapturedLink cl("ALPHA", "BRAVO");
    cl.link.fs1052_set_debug(true);
    fs1052_set_rate_record(cl.link.tx_data_rate_mut(), 2);
    Fs1052ControlFrame& f = cl.link.pending_frame_mut();
    f.pending = 1;
    f.control_type = 2;
    f.address_mode = FS_ADDR_18;
    std::strcpy(f.source, "ALPHA");
    std::strcpy(f.dest, "BRAVO");
    cl.feed({0x5C});  // the parser was part-way into something
    const int resets = cl.modem_resets;
    cl.link.fs1052_send_control();
    ASSERT_EQ(cl.sent.size(), 1u);
    const auto& tx = cl.sent[0];
    ASSERT_EQ(tx.size(), 48u);
    EXPECT_EQ(tx[0], 0x5C);
    EXPECT_EQ(tx[1], 0x5C);
    EXPECT_EQ(tx[2], 0x5C);
    EXPECT_EQ(fs1052_crc32(tx.data() + 3, 45), 0u);
    EXPECT_EQ(cl.rates, std::vector<std::string>{"600S"});  // the control rate
    EXPECT_EQ(cl.link.pending_frame().pending, 0);
    EXPECT_EQ(cl.count("\r\nTX **** \r\nFRAME TYPE                       CONTROL TYPE 2\r\n"), 1);
    EXPECT_EQ(cl.link.parser_state(), PS_HUNT);
    EXPECT_EQ(cl.modem_resets, resets + 1);
    EXPECT_EQ(cl.count(">>>> Parser Reset\r\n"), 1);
}

// Puts n frames of b bytes into the transmit slots as a built series.
void load_series(Fs1052Link& link, int n, int b) {
    link.tx_series_mut().frames = n;
    link.tx_series_mut().bytes_per_frame = b;
    for (int i = 0; i < n; ++i) {
        Fs1052DataFrame& f = link.frame_slot_mut(i);
        f = Fs1052DataFrame{};
        f.in_use = 1;
        f.offset = static_cast<std::uint32_t>(i * b);
        f.data_length = b;
        f.rate_code = 7;
    }
}

TEST(Fs1052Link, DataSeriesIsStampedOneRateStepDownAndNumbered) {
    CapturedLink sender;
    fs1052_set_rate_record(sender.link.tx_data_rate_mut(), 8);  // 1200S
    load_series(sender.link, 3, 100);
    sender.link.fs1052_send_data_series();
    ASSERT_EQ(sender.sent.size(), 1u);
    const auto& tx = sender.sent[0];
    ASSERT_EQ(tx.size(), 1u + 3 * (2 + 109));
    EXPECT_EQ(tx[0], 0x5C);
    for (int i = 0; i < 3; ++i) {
        const std::uint8_t* frame = tx.data() + 1 + i * 111 + 2;
        EXPECT_EQ(frame[-2], 0x5C);
        EXPECT_EQ(frame[-1], 0x5C);
        EXPECT_EQ((frame[0] >> 3) & 7, 3) << "answer at 600 bit/s";
        EXPECT_EQ(frame[1], 3 - i) << "sequence numbers count down to 1";
        EXPECT_EQ(fs1052_crc32(frame, 109), 0u);
    }
    // Received back, the three frames and the series end arrive.
    CapturedLink receiver;
    receiver.link.fs1052_set_debug(true);
    receiver.link.rx_series_mut().frames = 3;
    receiver.link.set_series_invited(true);  // as after its own HERALD ACK
    receiver.link.rx_series_mut().bytes_per_frame = 100;
    receiver.feed(tx);
    EXPECT_EQ(receiver.count("DSM STATE 0 EVENT 17\n"), 3);
    EXPECT_EQ(receiver.count("DSM STATE 0 EVENT 18\n"), 1);
}

TEST(Fs1052Link, ControlAndDataInBroadcastSendAtTheBroadcastRate) {
    CapturedLink sender;
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.broadcast_rate = 4;  // 300S
    sender.link.fs1052_set_parameters(p);
    sender.link.set_control_mode(FS_MODE_BROADCAST);
    Fs1052ControlFrame& f = sender.link.pending_frame_mut();
    f.pending = 1;
    f.control_type = 4;
    f.control_mode = FS_MODE_BROADCAST;
    f.address_mode = FS_ADDR_18;
    load_series(sender.link, 2, 64);
    sender.link.fs1052_send_control_and_data();
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.rates, std::vector<std::string>{"300S"});
    EXPECT_STREQ(sender.link.control_rate().name, "300S");
    EXPECT_STREQ(sender.link.tx_data_rate().name, "300S");
    EXPECT_EQ(sender.sent[0].size(), 3u + 65 + 2 * (2 + 73));
    // Without a pending control frame only the data follow the three syncs.
    load_series(sender.link, 2, 64);
    sender.link.fs1052_send_control_and_data();
    EXPECT_EQ(sender.sent[1].size(), 3u + 2 * (2 + 73));
}

TEST(Fs1052Link, TxFinishedActsOnlyForTheLinksOwnTransmissions) {
    CapturedLink cl;
    cl.link.fs1052_set_debug(true);
    cl.link.fs1052_tx_finished();  // an ALE transmission ended
    EXPECT_EQ(cl.count("EVENT 22"), 0);
    cl.link.pending_frame_mut().control_type = 1;
    cl.link.fs1052_send_control();
    cl.link.fs1052_tx_finished();
    EXPECT_EQ(cl.count("LSM STATE 0 EVENT 22\nDSM STATE 0 EVENT 22\nMSM STATE 0 EVENT 22\n"), 1);
    cl.link.fs1052_tx_finished();
    EXPECT_EQ(cl.count("EVENT 22"), 3);
}

}  // namespace
