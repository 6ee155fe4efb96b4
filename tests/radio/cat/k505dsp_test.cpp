// Kachina 505DSP frames, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ale_events.h"
#include "core/timer.h"
#include "radio/cat/family_fixture_support.h"
#include "radio/cat/k505dsp.h"
#include "radio/radio.h"

namespace {

using K505 = FamilyFixture;

TEST_F(K505, Frames) {
    struct Case {
        const char* what;
        std::function<void()> build;
        std::vector<std::string> expect;
    };
    const std::vector<Case> cases = {
        // STX, letter, data, ETX
        {"rx 7,000,000", [] { cat_k505dsp_set_freq(7000000); }, {"02 52 4A EE EE EE 03"}},
        {"rx 14,070,500", [] { cat_k505dsp_set_freq(14070500); }, {"02 52 4B E0 45 E7 03"}},
        {"tx 7,000,000", [] { cat_k505dsp_set_tx_freq(7000000); }, {"02 54 4A EE EE EE 03"}},
        {"LSB: filter 2.7 kHz first", [] { cat_k505dsp_set_mode(0); }, {"02 42 02 03", "02 4D 05 03"}},
        {"USB", [] { cat_k505dsp_set_mode(1); }, {"02 42 02 03", "02 4D 04 03"}},
        {"CW", [] { cat_k505dsp_set_mode(2); }, {"02 4D 02 03"}},
        {"CW_R", [] { cat_k505dsp_set_mode(8); }, {"02 4D 02 03"}},
        {"FM", [] { cat_k505dsp_set_mode(3); }, {"02 4D 03 03"}},
        {"AM", [] { cat_k505dsp_set_mode(5); }, {"02 4D 01 03"}},
        {"FSK: USB with 3.5 kHz", [] { cat_k505dsp_set_mode(6); }, {"02 42 01 03", "02 4D 04 03"}},
        {"att",
         [] {
             cat_k505dsp_set_att_on();
             cat_k505dsp_set_att_off();
         },
         {"02 47 01 03", "02 47 00 03"}},
        {"preamp",
         [] {
             cat_k505dsp_set_preamp_on();
             cat_k505dsp_set_preamp_off();
         },
         {"02 70 01 03", "02 70 00 03"}},
        {"ptt",
         [] {
             cat_k505dsp_ptt_on();
             cat_k505dsp_ptt_off();
         },
         {"02 78 01 03", "02 78 00 03"}},
        {"volume 100", [] { cat_k505dsp_set_volume(100); }, {"02 56 FE 03"}},
        {"power 1 W", [] { cat_k505dsp_set_power(1); }, {"02 57 01 03"}},
        {"poll", cat_k505dsp_poll, {"02 64 00 03"}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 47;
        c.build();
        EXPECT_EQ(radio_queue_count(), 0) << c.what << ": never queued";
        EXPECT_EQ(sent_hex(), c.expect) << c.what;
    }
    const int codes[][2] = {{35, 1}, {27, 2}, {24, 3}, {21, 4}, {17, 5}, {10, 6}, {5, 7}, {2, 8}, {1, 9}, {30, 1}};
    for (const auto& c : codes) EXPECT_EQ(cat_k505dsp_filter_code(c[0]), c[1]) << c[0];
}

TEST_F(K505, TuneOrderAndAttenuator) {
    cfg().radio_model = 47;
    ChannelRecord ch{};
    ch.rx_freq = 7000000;
    ch.tx_freq = 14070500;
    ch.rx_mode = 0;
    ch.attn = 0;
    radio_tune_channel_number(ch, 2);
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{"02 47 00 03", "02 52 4A EE EE EE 03", "02 54 4B E0 45 E7 03",
                                                    "02 42 02 03", "02 4D 05 03"}));
}

TEST_F(K505, RepliesAreLogged) {
    struct Case {
        std::string line;
        int errors;
        int accepted;
    };
    const Case cases[] = {
        {std::string(" \xA6\x03"), 1, 0},
        {std::string("\xA0\x03"), 0, 1},
        {std::string("\x02\xA6\x03"), 0, 0},
        {std::string("  \x03"), 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 47;
        radio_dispatch_reply(c.line.c_str(), static_cast<int>(c.line.size()));
        EXPECT_EQ(lines_with("[Error returned from KACHINA 505DSP]\n"), c.errors);
        EXPECT_EQ(lines_with("[Code accepted by KACHINA 505DSP]\n"), c.accepted);
    }
}

TEST_F(K505, SetupPollsEvery15Seconds) {
    cfg().radio_model = 47;
    radio_setup();
    EXPECT_EQ(sent_hex(),
              (std::vector<std::string>{"02 64 00 03", "02 57 01 03", "02 70 00 03", "02 47 00 03", "02 78 00 03"}));
    EXPECT_EQ(radio_reply_terminators().first, 0x03);
    EXPECT_TRUE(timer_running(EV_RADIO_TX_POLL_TIMER));
    // In ticks: 15 s less the 0.8 s of set-up pauses after the poll.
    EXPECT_EQ(timer_remaining(EV_RADIO_TX_POLL_TIMER) * kTickMs, kK505PollMs - 800);
    EXPECT_EQ(setup_lines().back(), "KACHINA 505DSP initialization completed]\n");
    radio_tx_poll();
    EXPECT_EQ(sent_hex().back(), "02 64 00 03");
    EXPECT_TRUE(timer_running(EV_RADIO_TX_POLL_TIMER));
}

}  // namespace
