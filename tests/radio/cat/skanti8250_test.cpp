// SKANTI-8250: the family's own byte queue, paced by EV_SKANTI_TIMER, and
// its NAK resynchronisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/skanti8250.h"
#include "radio/radio.h"

namespace {

// One byte on the wire and the tick (10 ms) of the run in which it went out.
struct Sent {
    int tick;
    std::string byte;
    bool operator==(const Sent&) const = default;
};

class Skanti : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        use_model(114);
        cat_skanti8250_reset_for_test();
        radio_set_reply_terminators(0x06, 0x15);
        seen_ = 0;
    }
    void TearDown() override {
        cat_skanti8250_reset_for_test();
        CatSet::TearDown();
    }
    // Runs the tick until the wire is quiet (at most 5 s); tick 0 holds
    // what was written before the run.
    std::vector<Sent> run() {
        std::vector<Sent> out;
        auto collect = [&](int tick) {
            std::vector<std::string> w = ports.cat->writes();
            for (; seen_ < w.size(); ++seen_) out.push_back({tick, shown(w[seen_])});
        };
        collect(0);
        for (int t = 1; t <= 500; ++t) {
            radio_test_run_ticks(1);
            collect(t);
        }
        return out;
    }
    std::size_t seen_ = 0;
    static std::vector<std::string> bytes(const std::vector<Sent>& s) {
        std::vector<std::string> out;
        out.reserve(s.size());
        for (const Sent& x : s) out.push_back(x.byte);
        return out;
    }
};

TEST_F(Skanti, SetUpPacesItsBytes) {
    radio_setup();
    EXPECT_EQ(ports.cat->settings(), "2400,O,7,1");
    EXPECT_EQ(radio_reply_terminators().first, 0x06);
    EXPECT_EQ(radio_reply_terminators().second, 0x15);
    // 40 ms inside a command, 200 ms after its last byte, each counted from
    // the byte's hand-over; the second byte reaches the wire only with the
    // CAT queue's 50 ms release of the first, a tick after its hand-over.
    const std::vector<Sent> s = run();
    EXPECT_EQ(s, (std::vector<Sent>{{0, "<01>"}, {5, "<02>"}, {24, "l"}, {44, "K"}, {64, "X"}, {84, "B"}, {104, "l"}}));
    EXPECT_EQ(ports.cat->writes().size(), 7u);
}

TEST_F(Skanti, CommandPauses) {
    cat_skanti8250_mute();
    cat_skanti8250_unmute();
    std::vector<Sent> s = run();
    EXPECT_EQ(s, (std::vector<Sent>{{0, "l"}, {20, "k"}}));
    const ChannelRecord& ch = channel(5, 14070000, 14070000, 1, 1);
    cat_skanti8250_set_freq(ch);
    cat_skanti8250_unmute();  // appended while the frequency goes out
    s = run();
    ASSERT_EQ(s.size(), 9u);
    EXPECT_EQ(bytes(s), (std::vector<std::string>{":", "1", "4", "0", "7", "0", "0", "<CR>", "k"}));
    EXPECT_EQ(s[1].tick - s[0].tick, 5);  // 40 ms, then held to the CAT queue's 50 ms
    // Seven bytes handed over 40 ms apart, then 200 ms after the CR.
    EXPECT_EQ(s[8].tick - s[0].tick, 7 * 4 + 20);
}

TEST_F(Skanti, FrequencyDigitsAndTheTxFollowUp) {
    radio_tune_channel(channel(5, 7050000, 7050000, 1, 1));
    radio_sync_tx_freq();
    EXPECT_EQ(bytes(run()), (std::vector<std::string>{":", "0", "7", "0", "5", "0", "0", "<CR>", ";", "0", "7", "0",
                                                      "5", "0", "0", "<CR>"}));
    radio_tune_channel(channel(6, 0, 0, 1, 1));
    EXPECT_EQ(run(), std::vector<Sent>{});
    EXPECT_EQ(cat_skanti8250_last_rx_hz(), 7050000);
}

TEST_F(Skanti, NakFlushesAndResynchronises) {
    cat_skanti8250_set_freq(channel(5, 14070000, 14070000, 1, 1));
    radio_test_run_ticks(11);  // ':' '1' '4' out, nothing waiting in the CAT queue
    radio_says("\x15");
    const std::vector<Sent> sent = run();
    EXPECT_EQ(bytes(sent), (std::vector<std::string>{":", "1", "4", "<01>", "<CR>", "<02>", "<CR>"}));
    // The resynchronisation waits its gap after the NAK.
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_GE(sent[3].tick, 40);
    radio_says("\x06");
    EXPECT_EQ(run(), std::vector<Sent>{});
}

// A radio that refuses every byte at once: a few resyncs a second, and the
// refusals, all of the same byte, logged as one line and a count.
TEST_F(Skanti, ARadioThatRefusesEveryByteCostsABoundedRate) {
    cat_skanti8250_mute();
    std::size_t bytes_out = 0;
    for (int t = 0; t < 1600; ++t) {  // 16 s
        const std::size_t n = ports.cat->writes().size();
        if (n > bytes_out) {
            bytes_out = n;
            radio_says("\x15");
        }
        radio_test_run_ticks(1);
    }
    EXPECT_LT(bytes_out, 16u * 4u) << "bytes written in 16 s";
    EXPECT_GT(bytes_out, 16u) << "the resyncs go on";
    EXPECT_LT(lines_with("rejected"), 20);
    std::printf("16 s of a radio refusing every byte: %zu bytes written, %d refusal lines\n", bytes_out,
                lines_with("rejected"));
    EXPECT_GE(lines_with("SKANTI-8250 (model 114) rejected the command 01"), 1);
}

TEST_F(Skanti, FullQueueRefusesWholeCommands) {
    std::vector<std::uint8_t> big(995, 'L');
    cat_skanti8250_queue_bytes(big.data(), 995);
    EXPECT_EQ(cat_skanti8250_queued(), 995);
    cat_skanti8250_set_freq(channel(5, 14070000, 14070000, 1, 1));
    EXPECT_EQ(cat_skanti8250_queued(), 995);
    cat_skanti8250_mute();
    EXPECT_EQ(cat_skanti8250_queued(), 996);
}

TEST_F(Skanti, KeyingByRtsMuteAndRelease) {
    cfg().rts_ptt = 0;
    channel(5, 7050000, 7050000, 1, 1);
    db_select_channel(5);
    ports.cat->clear_journal();
    radio_ptt_on();
    radio_ptt_off();
    std::vector<std::string> j = ports.cat->journal();
    EXPECT_NE(std::find(j.begin(), j.end(), "rts 1"), j.end());
    EXPECT_EQ(j.back(), "rts 0");
    radio_scan_mute();
    radio_link_unmute();
    radio_release_at_exit();
    std::vector<std::string> all;
    for (const Sent& x : run()) all.push_back(x.byte);
    EXPECT_EQ(all, (std::vector<std::string>{"l", "k", "<10>"}));
}

}  // namespace
